// The search driven by hand: a fake browser, a fake window and a timer that the test steps.

#include "support/files.h"
#include "core/files/codepage.h"
#include "core/search/session.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace lumitra;

namespace {

class FakeBrowser : public Browser
{
public:
    QStringList navigated;
    QHash<QString, QList<Link>> pages;
    QHash<QString, LoadReport> reports;     // how each address loads; succeeded with 200 if absent
    QHash<QString, LinkRead::Status> reads; // how each address's read ends; Read if absent
    QHash<QString, QList<RowDescription>> rows; // the thread rows each address shows when asked
    bool answerAtOnce = true;
    std::function<void(LinkRead)> pendingRead;
    QString location;
    bool complete = false;
    int cleanerRuns = 0;

    void navigate(const QString &address) override
    {
        navigated.append(address);
        location = address;
        complete = false;
    }
    QString locationUrl() const override { return location; }
    bool pageComplete() const override { return complete; }
    // The loaded document completes.
    void completeDocument()
    {
        complete = true;
        documentCompleted();
    }
    LoadReport loadReport() const override
    {
        LoadReport ok;
        ok.state = LoadReport::State::Succeeded;
        ok.httpStatus = 200;
        ok.finalUrl = location;
        ok.loadMs = 10;
        return reports.value(location, ok);
    }
    LinkRead currentRead(bool rowsAsked = false) const
    {
        LinkRead read;
        read.rowsAsked = rowsAsked;
        read.rows = rows.value(location);
        if (rowsAsked && read.rows.isEmpty())
            read.noRows = QStringLiteral("没有重复的行");
        read.status = reads.value(location, LinkRead::Status::Read);
        if (read.status == LinkRead::Status::Read)
            read.links = pages.value(location);
        read.total = read.links.size();
        return read;
    }
    void readLinks(const LinkPrefilter &asked, std::function<void(LinkRead)> done) override
    {
        if (answerAtOnce)
            done(currentRead(asked.rows));
        else
            pendingRead = std::move(done);
    }
    void answer()
    {
        auto done = std::exchange(pendingRead, nullptr);
        done(currentRead());
    }
    void clearHistoryAndCache() override { ++cleanerRuns; }
};

// Remembers searches in memory, and can be told to fail.
class FakeRecorder : public SearchRecorder
{
public:
    QStringList calls;
    QSet<QString> seen; // addresses listed by earlier searches
    std::optional<QString> failBegin, failPage;

    Done beginSearch(const SearchStart &start) override
    {
        calls << QStringLiteral("begin %1 line %2").arg(start.settings.listPath.section(QLatin1Char('/'), -1)).arg(start.firstLine);
        return failBegin ? Done(problem(*failBegin)) : Done();
    }
    Done recordPage(const PageRecord &page, QList<ResultEntry> &results) override
    {
        if (failPage)
            return problem(*failPage);
        calls << QStringLiteral("page %1 %2 %3").arg(page.line).arg(outcomeName(page.outcome)).arg(results.size());
        for (ResultEntry &r : results)
            r.isNew = !seen.contains(r.address);
        for (const ResultEntry &r : results)
            seen.insert(r.address);
        return {};
    }
    Done endSearch(SearchEnd end) override
    {
        calls << QStringLiteral("end ") + searchEndName(end);
        return {};
    }
};

// The window's side of a search: its controls as plain values, what it was told, and the
// answers a person would give.
class FakeFrontEnd : public SearchEvents, public SearchPrompts
{
public:
    QString path;
    int interval = 5;
    bool web = false;
    bool filter = true;
    QString must = QStringLiteral("投票\n评选\n");
    QString mustNot = QStringLiteral("2010\n");
    QHash<StatusField, QString> status;
    Toolbar toolbar = Toolbar::IdleButtons;
    QStringList results;
    QStringList dialogs; // "kind: text"
    QList<std::optional<QString>> answers;
    QString askedCaption, askedPrompt, askedValue;
    QList<int> pauses;
    bool online = true;

    SearchSettings settings() const
    {
        SearchSettings s;
        s.listPath = path;
        s.intervalSeconds = interval;
        s.mustContain = must;
        s.mustNot = mustNot;
        s.filterEnabled = filter;
        s.siteLinksOnly = web;
        return s;
    }
    void settingsRestored(const SearchSettings &s) override
    {
        path = s.listPath;
        interval = std::clamp(s.intervalSeconds, 1, 60);
        must = s.mustContain;
        mustNot = s.mustNot;
        filter = s.filterEnabled;
        web = s.siteLinksOnly;
    }
    void statusChanged(StatusField field, const QString &text) override { status[field] = text; }
    void toolbarChanged(Toolbar t) override { toolbar = t; }
    void resultsCleared() override { results.clear(); }
    void resultsListed(const QList<ResultEntry> &e) override
    {
        for (const ResultEntry &r : e)
            results.append(r.caption());
    }
    void information(const QString &t) override { dialogs << QStringLiteral("information: ") + t; }
    void message(const QString &t) override { dialogs << QStringLiteral("message: ") + t; }
    void showError(const QString &m) override { dialogs << QStringLiteral("error: ") + m; }
    std::optional<QString> askText(const QString &c, const QString &p, const QString &v) override
    {
        askedCaption = c;
        askedPrompt = p;
        askedValue = v;
        dialogs << QStringLiteral("input: ") + v;
        return answers.isEmpty() ? std::nullopt : answers.takeFirst();
    }
    void pause(int ms) override { pauses << ms; }

    QList<PageRecord> pages;
    QList<SearchSummary> ended;
    QStringList historyProblems;
    void pageHarvested(const PageRecord &page, const QList<ResultEntry> &) override { pages << page; }
    void searchEnded(const SearchSummary &summary) override { ended << summary; }
    void historyProblem(const QString &problem) override { historyProblems << problem; }
};

Link link(const QString &text, const QString &href) { return {text, href}; }

} // namespace

class TestSearch : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeBrowser> m_browser;
    std::unique_ptr<FakeFrontEnd> m_surface;
    std::unique_ptr<QTimer> m_timer; // stepped by hand: the tests call tick()
    std::unique_ptr<SearchSession> m_search;

    QString appDir() const { return m_dir->path() + QLatin1Char('/'); }
    QString file(const char *name) const { return appDir() + QLatin1String(name); }

    // A list file of the given lines, chosen with 网址.
    QString chooseList(const QStringList &lines)
    {
        const QString path = appDir() + QStringLiteral("list.txt");
        QByteArray bytes;
        for (const QString &l : lines)
            bytes += toCp936(l) + "\r\n";
        writeBytes(path, bytes);
        m_search->listChosen(path);
        return path;
    }

    // Ticks until the search has finished or `limit` ticks went by; every third tick finds the
    // page complete. Returns the ticks.
    int tickUntilIdle(int limit = 200)
    {
        int ticks = 0;
        while (m_timer->isActive() && ticks < limit) {
            if (ticks % 3 == 2)
                m_browser->complete = true;
            m_search->tick();
            ++ticks;
        }
        return ticks;
    }

private Q_SLOTS:
    void init()
    {
        m_search.reset(); // a session goes before the browser and timer it drives
        m_dir = std::make_unique<QTemporaryDir>();
        m_browser = std::make_unique<FakeBrowser>();
        m_surface = std::make_unique<FakeFrontEnd>();
        m_timer = std::make_unique<QTimer>();
        FakeFrontEnd &front = *m_surface;
        m_search = std::make_unique<SearchSession>(appDir(), *m_browser, *m_timer,
                                                   [&front] { return front.settings(); }, front, front);
        m_search->setOnlineCheck([&front] { return front.online; });
    }

    void startWithoutListOrOffline()
    {
        m_search->start();
        QCOMPARE(m_surface->dialogs, QStringList{QStringLiteral("information: 您还没有选择网址列表文件！")});
        m_surface->path = m_dir->path(); // a directory is no list
        m_search->start();
        QCOMPARE(m_surface->dialogs.size(), 2);
        chooseList({QStringLiteral("http://a/")});
        m_surface->online = false;
        m_search->start();
        QCOMPARE(m_surface->dialogs.last(), QStringLiteral("information: 您还没有连接到网上！"));
        QCOMPARE(m_browser->cleanerRuns, 0);
        QVERIFY(m_browser->navigated.isEmpty());
    }

    void emptyListFinishesAtOnce()
    {
        m_surface->results = {QStringLiteral("old|x")};
        const QString list = chooseList({});
        QCOMPARE(m_surface->status[StatusField::Total], QStringLiteral("0"));
        m_search->start();
        QCOMPARE(m_browser->cleanerRuns, 1);
        QCOMPARE(m_surface->pauses, QList<int>{500});
        QVERIFY(m_browser->navigated.isEmpty());
        QVERIFY(m_surface->results.isEmpty());
        QCOMPARE(m_surface->status[StatusField::Message], QStringLiteral("搜索已经结束!"));
        QCOMPARE(m_surface->toolbar, Toolbar::IdleButtons);
        QVERIFY(!m_timer->isActive());
        QCOMPARE(readAll(file(kProgressFile)),
                 toCp936(list) + "\r\n0\r\n0\r\nwebno\r\n5\r\nfilteryes\r\n");
        QCOMPARE(readAll(file(kMustContainFile)), QByteArray("\xcd\xb6\xc6\xb1\r\n\xc6\xc0\xd1\xa1\r\n"));
        QCOMPARE(readAll(file(kMustNotFile)), QByteArray("2010\r\n"));
    }

    void oneLineList()
    {
        const QString list = chooseList({QStringLiteral("http://forum.example/1 第一页")});
        m_browser->pages[QStringLiteral("http://forum.example/1")] = {
            link(QStringLiteral("投票评选活动"), QStringLiteral("http://forum.example/t1")),
            link(QStringLiteral("闲聊"), QStringLiteral("http://forum.example/t2")),
        };
        m_surface->interval = 3;
        m_search->start();
        QCOMPARE(m_browser->navigated, QStringList{QStringLiteral("http://forum.example/1")});
        QCOMPARE(m_surface->status[StatusField::Progress], QStringLiteral("1"));
        QCOMPARE(m_surface->status[StatusField::Links], QStringLiteral("0"));
        QCOMPARE(m_surface->status[StatusField::Message], QStringLiteral("正在搜索..."));
        QCOMPARE(m_surface->toolbar, Toolbar::RunningButtons);
        QCOMPARE(m_timer->interval(), 3000);
        QVERIFY(m_timer->isActive());

        m_browser->complete = true;
        m_search->tick();
        QCOMPARE(m_surface->results, QStringList{QStringLiteral("投票评选活动|http://forum.example/t1")});
        QCOMPARE(m_search->linkCount(), 1);
        QCOMPARE(m_surface->status[StatusField::Links], QStringLiteral("1"));
        QCOMPARE(m_surface->status[StatusField::Message], QStringLiteral("搜索已经结束!"));
        QCOMPARE(m_surface->toolbar, Toolbar::IdleButtons);
        QVERIFY(!m_timer->isActive());
        QCOMPARE(readAll(file(kProgressFile)),
                 toCp936(list) + "\r\n1\r\n1\r\nwebno\r\n3\r\nfilteryes\r\n");
    }

    void pageThatNeverCompletesIsHarvestedAtTheSixthTick()
    {
        chooseList({QStringLiteral("http://a/1"), QStringLiteral("http://a/2")});
        m_search->start();
        for (int i = 1; i <= 5; ++i) {
            m_search->tick();
            QCOMPARE(m_search->waitTicks(), i);
            QVERIFY(m_timer->isActive());
            QCOMPARE(m_browser->navigated.size(), 1);
        }
        m_search->tick(); // the sixth harvests whatever is there and goes on
        QCOMPARE(m_search->waitTicks(), 0);
        QCOMPARE(m_browser->navigated.size(), 2);
        QVERIFY(!m_browser->complete);
        QCOMPARE(m_surface->status[StatusField::Progress], QStringLiteral("2"));
    }

    void intervalIsReadAgainAtEveryTick()
    {
        chooseList({QStringLiteral("http://a/1")});
        m_search->start();
        m_surface->interval = 17;
        m_search->tick();
        QCOMPARE(m_timer->interval(), 17000);
    }

    void stopWhileLoadingHarvestsThatPageThenFinishes()
    {
        const QString list = chooseList({QStringLiteral("http://a/1"), QStringLiteral("http://a/2"),
                                         QStringLiteral("http://a/3")});
        m_surface->filter = false;
        m_browser->pages[QStringLiteral("http://a/1")] = {link(QString(), QStringLiteral("http://a/x"))};
        m_search->start();
        m_search->stop();
        QCOMPARE(m_surface->status[StatusField::Message], QStringLiteral("终止搜索..."));
        QCOMPARE(m_surface->toolbar, Toolbar::StopPendingButtons);
        m_search->start(); // no second search while the first has not finished
        m_search->resume();
        m_search->listChosen(appDir() + QStringLiteral("other.txt"));
        QCOMPARE(m_surface->path, list);
        QCOMPARE(m_browser->navigated.size(), 1);
        QCOMPARE(m_browser->cleanerRuns, 1);

        m_search->tick(); // still loading: waits
        QCOMPARE(m_search->waitTicks(), 1);
        m_browser->complete = true;
        m_search->tick();
        QCOMPARE(m_surface->results, QStringList{QStringLiteral("|http://a/x")});
        QCOMPARE(m_browser->navigated.size(), 1);
        QCOMPARE(m_surface->status[StatusField::Message], QStringLiteral("搜索已经结束!"));
        QCOMPARE(m_surface->toolbar, Toolbar::IdleButtons);
        QCOMPARE(readAll(file(kProgressFile)),
                 toCp936(list) + "\r\n1\r\n3\r\nwebno\r\n5\r\nfilterno\r\n");
    }

    void stopWithoutSearchOnlyChangesStatusAndToolbar()
    {
        m_search->stop();
        QCOMPARE(m_surface->status[StatusField::Message], QStringLiteral("终止搜索..."));
        QCOMPARE(m_surface->toolbar, Toolbar::IdleButtons);
        QVERIFY(!QFile::exists(file(kProgressFile)));
    }

    void harvestFiltersAndDeduplicatesPerPage()
    {
        chooseList({QStringLiteral("http://a/1"), QStringLiteral("http://a/2")});
        m_browser->pages[QStringLiteral("http://a/1")] = {
            link(QStringLiteral("投票"), QStringLiteral("http://a/t")),          // rejected
            link(QStringLiteral("评选投票"), QStringLiteral("http://a/T")),      // listed
            link(QStringLiteral("投票评选 again"), QStringLiteral("http://A/t")), // same address
            link(QStringLiteral("投票评选2010"), QStringLiteral("http://a/u")),   // forbidden
            link(QStringLiteral("a|投票评选|b"), QStringLiteral("http://a/v")),
        };
        m_browser->pages[QStringLiteral("http://a/2")] = {
            link(QStringLiteral("评选投票"), QStringLiteral("http://a/T")), // listed again on a new page
        };
        m_search->start();
        m_browser->complete = true;
        m_search->tick();
        m_browser->complete = true;
        m_search->tick();
        QCOMPARE(m_surface->results,
                 (QStringList{QStringLiteral("评选投票|http://a/T"), QStringLiteral("a|投票评选|b|http://a/v"),
                              QStringLiteral("评选投票|http://a/T")}));
        QCOMPARE(m_search->linkCount(), 3);
        QCOMPARE(m_surface->status[StatusField::Links], QStringLiteral("3"));
    }

    // Rows of which not one reads as a thread (bare links taken for rows): the page is read by its
    // links, and its record says so.
    void rowsThatAreNoThreadsFallBackToLinks()
    {
        m_browser->location = QStringLiteral("http://a/1");
        m_browser->complete = true;
        m_browser->pages[m_browser->location] = {link(QStringLiteral("投票评选 甲"), QStringLiteral("http://a/t/1")),
                                                 link(QStringLiteral("投票评选 乙"), QStringLiteral("http://a/t/2"))};
        RowDescription bare;
        bare.items = {RowItem{RowItem::Kind::Text, QStringLiteral("3"), {}, {}}};
        m_browser->rows[m_browser->location] = {bare, bare};
        SearchSettings settings;
        settings.filterEnabled = false;
        settings.threads = true;
        std::optional<Harvest> got;
        harvestPage(*m_browser, PageFilter(settings), m_browser->location, 1, [&got](Harvest h) { got = std::move(h); });
        QVERIFY(got);
        QCOMPARE(got->listed.size(), 2);
        QCOMPARE(got->listed[0].title, QStringLiteral("投票评选 甲"));
        QVERIFY(!got->listed[0].thread);
        QCOMPARE(got->page.threadRows, 0);
        QCOMPARE(got->page.note, QStringLiteral("按链接读取：2 行没有可读的标题"));

        // One readable row among them: the page is read as threads.
        RowDescription row;
        row.items = {RowItem{RowItem::Kind::Title, QStringLiteral("投票评选 丙"), QStringLiteral("http://a/t/3"), {}}};
        m_browser->rows[m_browser->location] = {bare, row};
        got.reset();
        harvestPage(*m_browser, PageFilter(settings), m_browser->location, 1, [&got](Harvest h) { got = std::move(h); });
        QVERIFY(got);
        QCOMPARE(got->listed.size(), 1);
        QVERIFY(got->listed[0].thread);
        QCOMPARE(got->page.threadRows, 2);
        QCOMPARE(got->page.note, QStringLiteral("1 行没有可读的标题"));
    }

    void emptyLocationIsNotHarvested()
    {
        chooseList({QString(), QStringLiteral("http://a/2")});
        m_browser->pages[QString()] = {link(QStringLiteral("投票评选"), QStringLiteral("http://a/t"))};
        m_search->start();
        QCOMPARE(m_browser->navigated, QStringList{QString()}); // an empty address still counts
        QCOMPARE(m_surface->status[StatusField::Progress], QStringLiteral("1"));
        m_browser->complete = true;
        m_search->tick();
        QVERIFY(m_surface->results.isEmpty());
        QCOMPARE(m_browser->navigated.size(), 2);
    }

    void asyncLinkReadKeepsTimerOffUntilLinksArrive()
    {
        chooseList({QStringLiteral("http://a/1"), QStringLiteral("http://a/2")});
        m_browser->answerAtOnce = false;
        m_search->start();
        m_browser->complete = true;
        m_search->tick();
        QVERIFY(m_search->isHarvesting());
        QVERIFY(!m_timer->isActive());
        m_search->tick(); // a stray tick changes nothing
        QCOMPARE(m_browser->navigated.size(), 1);
        m_search->stop();
        m_browser->answer();
        QVERIFY(!m_search->isHarvesting());
        QCOMPARE(m_surface->status[StatusField::Message], QStringLiteral("搜索已经结束!"));
        QCOMPARE(m_browser->navigated.size(), 1);
    }

    void continueFromBreakpoint_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("navigated");
        QTest::addColumn<QString>("panel3");
        QTest::addColumn<QString>("panel6");
        QTest::newRow("saved breakpoint") << "1" << QStringList{"http://a/2"} << "2" << QStringLiteral("继续搜索...");
        QTest::newRow("typed 2") << "2" << QStringList{"http://a/3"} << "3" << QStringLiteral("继续搜索...");
        QTest::newRow("zero resumes at line 1") << "0" << QStringList{"http://a/1"} << "1" << QStringLiteral("继续搜索...");
        QTest::newRow("negative resumes at line 1") << "-4" << QStringList{"http://a/1"} << "1" << QStringLiteral("继续搜索...");
        QTest::newRow("at the end") << "3" << QStringList{} << "" << QStringLiteral("网址列表搜索完毕...");
        QTest::newRow("past the end") << "99" << QStringList{} << "" << QStringLiteral("网址列表搜索完毕...");
    }
    void continueFromBreakpoint()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, navigated);
        QFETCH(QString, panel3);
        QFETCH(QString, panel6);
        const QString list = chooseList({QStringLiteral("http://a/1"), QStringLiteral("http://a/2"),
                                         QStringLiteral("http://a/3")});
        const QByteArray progress = toCp936(list) + "\r\n1\r\n3\r\nwebyes\r\n7\r\nfilterno\r\n";
        writeBytes(file(kProgressFile), progress);
        m_surface->path.clear();
        m_surface->answers = {answer};
        m_search->resume();
        QCOMPARE(m_surface->askedCaption, QStringLiteral("继续搜索提示"));
        QCOMPARE(m_surface->askedPrompt, QStringLiteral("请输入您上次搜索断点位置        "));
        QCOMPARE(m_surface->askedValue, QStringLiteral("1"));
        QCOMPARE(m_surface->path, list);
        QVERIFY(m_surface->web);
        QCOMPARE(m_surface->interval, 7);
        QVERIFY(!m_surface->filter);
        QCOMPARE(m_surface->status[StatusField::Total], QStringLiteral("3"));
        QCOMPARE(m_browser->navigated, navigated);
        QCOMPARE(m_surface->status[StatusField::Progress], panel3);
        QCOMPARE(m_surface->status[StatusField::Message], panel6);
        if (navigated.isEmpty()) {
            QCOMPARE(m_browser->cleanerRuns, 0);
            QCOMPARE(m_surface->toolbar, Toolbar::IdleButtons);
            QCOMPARE(readAll(file(kProgressFile)), progress); // nothing written
            QVERIFY(!QFile::exists(file(kMustContainFile)));
        } else {
            QCOMPARE(m_browser->cleanerRuns, 1);
            QCOMPARE(m_surface->pauses, (QList<int>{1000, 500}));
            QCOMPARE(m_surface->toolbar, Toolbar::RunningButtons);
            QVERIFY(m_timer->isActive());
        }
    }

    void continueCancelled()
    {
        chooseList({QStringLiteral("http://a/1")});
        m_surface->filter = false;
        m_search->start();
        m_browser->complete = true;
        m_browser->pages[QStringLiteral("http://a/1")] = {link(QStringLiteral("t"), QStringLiteral("http://a/t"))};
        m_search->tick();
        QCOMPARE(m_surface->results.size(), 1);
        m_surface->filter = true;
        m_search->resume();
        QVERIFY(m_surface->results.isEmpty());
        QCOMPARE(m_surface->status[StatusField::Progress], QString());
        QCOMPARE(m_surface->status[StatusField::Links], QString());
        QCOMPARE(m_surface->status[StatusField::Message], QStringLiteral("取消继续搜索..."));
        QCOMPARE(m_surface->toolbar, Toolbar::IdleButtons);
        QVERIFY(!m_surface->filter); // the settings read from the progress file stay applied
    }

    void continueWithNonNumber()
    {
        chooseList({QStringLiteral("http://a/1")});
        m_search->start();
        m_browser->complete = true;
        m_search->tick();
        m_surface->answers = {QStringLiteral("abc")};
        m_search->resume();
        QCOMPARE(m_surface->dialogs.last(), QStringLiteral("error: 'abc' is not a valid integer value"));
        QCOMPARE(m_surface->toolbar, Toolbar::RunningButtons);
        QVERIFY(!m_timer->isActive());
        QCOMPARE(m_browser->navigated.size(), 1);
        m_search->stop();
        QCOMPARE(m_surface->toolbar, Toolbar::IdleButtons);
    }

    void continueRefusals()
    {
        m_search->resume();
        QCOMPARE(m_surface->dialogs, QStringList{QStringLiteral("message: 您还没有搜索或上次搜索没有保存！")});
        writeBytes(file(kProgressFile), "/no/such/list.txt\r\n2\r\n5\r\nwebno\r\n9\r\nfilteryes\r\n");
        m_search->resume();
        QCOMPARE(m_surface->dialogs.last(), QStringLiteral("information: 网址列表文件不存在！"));
        QCOMPARE(m_surface->interval, 9); // already applied
        writeBytes(file(kProgressFile), "/no/such/list.txt\r\nx\r\n");
        m_search->resume();
        QCOMPARE(m_surface->dialogs.last(), QStringLiteral("error: 'x' is not a valid integer value"));
        const QString list = chooseList({QStringLiteral("http://a/1")});
        writeBytes(file(kProgressFile), toCp936(list) + "\r\n0\r\n1\r\nwebno\r\n5\r\nfilteryes\r\n");
        m_surface->online = false;
        m_search->resume();
        QCOMPARE(m_surface->dialogs.last(), QStringLiteral("information: 您还没有连接到网上！"));
        QCOMPARE(m_browser->cleanerRuns, 0);
    }

    void restoreAtStartup()
    {
        writeBytes(file(kMustContainFile), "\xb9\xab\xb8\xe6\nA\r\n");
        writeBytes(file(kMustNotFile), "");
        writeBytes(file(kProgressFile), "/x/list.txt\r\n12\r\n40\r\nwebyes\r\n99\r\nfilterno\r\n");
        m_search->restoreAtStartup();
        QCOMPARE(m_surface->must, QStringLiteral("公告\nA\n"));
        QCOMPARE(m_surface->mustNot, QString());
        QCOMPARE(m_surface->path, QStringLiteral("/x/list.txt"));
        QCOMPARE(m_search->progressIndex(), 12);
        QCOMPARE(m_search->urlTotal(), 40);
        QVERIFY(m_surface->web);
        QCOMPARE(m_surface->interval, 60);
        QVERIFY(!m_surface->filter);
        QVERIFY(m_surface->dialogs.isEmpty());
        QVERIFY(m_surface->status.isEmpty());
    }

    void restoreStopsAtBadLine()
    {
        writeBytes(file(kProgressFile), "/x/list.txt\r\n12\r\n\r\nwebyes\r\n9\r\nfilterno\r\n");
        m_search->restoreAtStartup();
        QCOMPARE(m_surface->dialogs, QStringList{QStringLiteral("error: '' is not a valid integer value")});
        QCOMPARE(m_surface->path, QStringLiteral("/x/list.txt"));
        QCOMPARE(m_search->progressIndex(), 12);
        QVERIFY(!m_surface->web);
        QCOMPARE(m_surface->interval, 5);
        QVERIFY(m_surface->filter);
    }

    void finishFailureInTickIsReported()
    {
        chooseList({QStringLiteral("http://a/1")});
        m_search->start();
        QDir(appDir()).mkdir(QLatin1String(kMustNotFile)); // a directory where the file belongs
        m_browser->complete = true;
        m_search->tick();
        QCOMPARE(m_surface->dialogs.size(), 1);
        QVERIFY(m_surface->dialogs.first().startsWith(QStringLiteral("error: ")));
        QVERIFY(m_surface->dialogs.first().contains(QLatin1String(kMustNotFile)));
        QCOMPARE(m_surface->status[StatusField::Message], QStringLiteral("正在搜索..."));
        QCOMPARE(m_surface->toolbar, Toolbar::IdleButtons); // nothing runs any more: the toolbar is given back
        QVERIFY(QFile::exists(file(kMustContainFile)));
        QVERIFY(!QFile::exists(file(kProgressFile)));
        QVERIFY(!m_timer->isActive());
        m_search->stop();
        QCOMPARE(m_surface->toolbar, Toolbar::IdleButtons);
    }

    void finishFailureAtStartIsReportedToo()
    {
        chooseList({});
        QDir(appDir()).mkdir(QLatin1String(kMustContainFile));
        m_search->start();
        QCOMPARE(m_surface->dialogs.size(), 1);
        QVERIFY(m_surface->dialogs.first().contains(QLatin1String(kMustContainFile)));
    }

    void listPathWithLineBreakIsRefused()
    {
        m_search->listChosen(appDir() + QStringLiteral("a\nb.txt"));
        QCOMPARE(m_surface->dialogs.size(), 1);
        QVERIFY(m_surface->path.isEmpty());
    }

    // A page that says it is a check or a wall is challenged only where it holds no forum of its
    // own: a browser or script check always, the others on an error status, without thread rows
    // when rows were asked for, or with few links.
    void challengedPages_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("http");
        QTest::addColumn<bool>("rowsAsked");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("links");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("browser check, 503") << "browser_check" << 503 << false << 0 << 3 << "challenged";
        QTest::newRow("browser check, 200, many links") << "browser_check" << 200 << false << 0 << 300 << "challenged";
        QTest::newRow("captcha, few links") << "captcha" << 200 << false << 0 << 5 << "challenged";
        QTest::newRow("captcha beside a list of links") << "captcha" << 200 << false << 0 << 120 << "loaded";
        QTest::newRow("rate limit, 429") << "rate_limit" << 429 << false << 0 << 200 << "challenged";
        QTest::newRow("guest wall, no rows") << "guest_wall" << 200 << true << 0 << 200 << "challenged";
        QTest::newRow("a login hint above thread rows") << "guest_wall" << 200 << true << 30 << 200 << "loaded";
        QTest::newRow("no challenge, 503") << "" << 503 << false << 0 << 3 << "http_error";
    }
    void challengedPages()
    {
        QFETCH(QString, kind);
        QFETCH(int, http);
        QFETCH(bool, rowsAsked);
        QFETCH(int, rows);
        QFETCH(int, links);
        QFETCH(QString, outcome);
        LoadReport load;
        load.state = LoadReport::State::Succeeded;
        load.httpStatus = http;
        LinkRead read;
        read.total = links;
        read.rowsAsked = rowsAsked;
        read.rows.resize(rows);
        read.challenge = kind.isEmpty() ? QString() : kind + QStringLiteral("\t页面上的话");
        QCOMPARE(outcomeName(pageOutcome(QStringLiteral("http://a/1"), load, read)), outcome);
        if (outcome == QLatin1String("challenged"))
            QVERIFY(challengeNote(read.challenge).startsWith(QStringLiteral("需要人工验证（")));
    }

    // Every page's outcome reaches the core: a failed page never looks like one without matches.
    void pageOutcomes_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("http");
        QTest::addColumn<bool>("rendererGone");
        QTest::addColumn<int>("read");
        QTest::addColumn<QString>("outcome");
        using S = LoadReport::State;
        using R = LinkRead::Status;
        QTest::newRow("loaded") << int(S::Succeeded) << 200 << false << int(R::Read) << "loaded";
        QTest::newRow("404") << int(S::Failed) << 404 << false << int(R::Read) << "http_error";
        QTest::newRow("500 with a page") << int(S::Succeeded) << 500 << false << int(R::Read) << "http_error";
        QTest::newRow("refused") << int(S::Failed) << 0 << false << int(R::Read) << "network_error";
        QTest::newRow("never answered") << int(S::Pending) << 0 << false << int(R::Read) << "timed_out";
        QTest::newRow("stuck script") << int(S::Succeeded) << 200 << false << int(R::TimedOut) << "read_failed";
        QTest::newRow("stuck while loading") << int(S::Pending) << 0 << false << int(R::TimedOut) << "read_failed";
        QTest::newRow("renderer killed") << int(S::Succeeded) << 200 << true << int(R::RendererGone) << "renderer_gone";
        QTest::newRow("the engine's own error page") << int(S::Succeeded) << 0 << false << int(R::Read) << "network_error";
    }
    void pageOutcomes()
    {
        QFETCH(int, state);
        QFETCH(int, http);
        QFETCH(bool, rendererGone);
        QFETCH(int, read);
        QFETCH(QString, outcome);
        chooseList({QStringLiteral("http://a/1"), QString(), QStringLiteral("http://a/3")});
        LoadReport report;
        report.state = LoadReport::State(state);
        report.httpStatus = http;
        report.rendererGone = rendererGone;
        if (http == 0 && state == int(LoadReport::State::Succeeded))
            report.finalUrl = QStringLiteral("chrome-error://chromewebdata/");
        m_browser->reports[QStringLiteral("http://a/1")] = report;
        m_browser->reads[QStringLiteral("http://a/1")] = LinkRead::Status(read);
        m_browser->pages[QStringLiteral("http://a/1")] = {link(QStringLiteral("投票评选"), QStringLiteral("http://a/t"))};
        m_search->start();
        for (int i = 0; i < 3; ++i) {
            m_browser->complete = true;
            m_search->tick();
        }
        QCOMPARE(m_surface->pages.size(), 3);
        QCOMPARE(outcomeName(m_surface->pages[0].outcome), outcome);
        QCOMPARE(outcomeName(m_surface->pages[1].outcome), QStringLiteral("blank_line"));
        QCOMPARE(outcomeName(m_surface->pages[2].outcome), QStringLiteral("loaded"));
        QCOMPARE(m_surface->ended.size(), 1);
        const bool failed = outcome != QLatin1String("loaded");
        QCOMPARE(m_surface->ended[0].failedPages, failed ? 1 : 0);
        QCOMPARE(m_surface->ended[0].failedLines, failed ? QList<qint32>{1} : QList<qint32>{});
        QCOMPARE(m_surface->ended[0].pages, 3);
        QCOMPARE(m_surface->ended[0].end, SearchEnd::Finished);
        // Only a page that loaded lists its links: an error page's are not the forum's.
        QCOMPARE(m_surface->results.size(), failed ? 0 : 1);
    }

    void searchesAreRecordedPageByPage()
    {
        FakeRecorder recorder;
        m_search->setRecorder(&recorder);
        chooseList({QStringLiteral("http://a/1"), QStringLiteral("http://a/2"), QStringLiteral("http://a/3")});
        m_browser->pages[QStringLiteral("http://a/1")] = {link(QStringLiteral("投票评选 1"), QStringLiteral("http://a/t1"))};
        m_browser->pages[QStringLiteral("http://a/2")] = {link(QStringLiteral("投票评选 2"), QStringLiteral("http://a/t2"))};
        m_search->start();
        m_browser->complete = true;
        m_search->tick();
        m_search->stop();
        m_browser->complete = true;
        m_search->tick();
        QCOMPARE(recorder.calls, (QStringList{"begin list.txt line 1", "page 1 loaded 1", "page 2 loaded 1", "end stopped"}));
        QCOMPARE(m_surface->ended.last().newResults, 2);
        QCOMPARE(m_surface->ended.last().newTitles, (QStringList{QStringLiteral("投票评选 1"), QStringLiteral("投票评选 2")}));
        QVERIFY(m_surface->ended.last().recorded);

        // The next search: Continue from 1, page 2's thread is no longer new.
        recorder.calls.clear();
        m_surface->answers = {QStringLiteral("1")};
        m_search->resume();
        m_browser->complete = true;
        m_search->tick();
        m_browser->complete = true;
        m_search->tick();
        QCOMPARE(recorder.calls, (QStringList{"begin list.txt line 2", "page 2 loaded 1", "page 3 loaded 0", "end finished"}));
        QCOMPARE(m_surface->ended.last().newResults, 0);
        QCOMPARE(m_surface->ended.last().results, 1);
    }

    void unusableHistoryLetsTheSearchRun()
    {
        FakeRecorder recorder;
        recorder.failBegin = QStringLiteral("database is locked");
        m_search->setRecorder(&recorder);
        chooseList({QStringLiteral("http://a/1")});
        m_browser->pages[QStringLiteral("http://a/1")] = {link(QStringLiteral("投票评选"), QStringLiteral("http://a/t"))};
        m_search->start();
        m_browser->complete = true;
        m_search->tick();
        QCOMPARE(m_surface->historyProblems, QStringList{QStringLiteral("database is locked")});
        QCOMPARE(m_surface->results.size(), 1);
        QCOMPARE(m_surface->status[StatusField::Message], QStringLiteral("搜索已经结束!"));
        QVERIFY(!m_surface->ended.last().recorded);

        recorder.failBegin.reset();
        recorder.failPage = QStringLiteral("disk full");
        m_search->start();
        m_browser->complete = true;
        m_search->tick();
        QCOMPARE(m_surface->historyProblems.last(), QStringLiteral("disk full"));
        QCOMPARE(m_surface->results.size(), 1);
        QVERIFY(!m_surface->ended.last().recorded);
    }

    void intervalZeroHarvestsAsSoonAsComplete()
    {
        chooseList({QStringLiteral("http://a/1"), QStringLiteral("http://a/2")});
        m_surface->interval = 0;
        m_search->start();
        QCOMPARE(m_timer->interval(), 1000); // a page that does not complete waits in 1 s ticks
        QVERIFY(m_timer->isActive());
        m_browser->completeDocument();
        QCOMPARE(m_timer->interval(), 0); // the tick comes at once
        m_search->tick();
        QCOMPARE(m_browser->navigated.size(), 2);
        QCOMPARE(m_timer->interval(), 1000);

        m_surface->interval = 5; // the window's intervals never tick early
        m_browser->completeDocument();
        QCOMPARE(m_timer->interval(), 1000);
    }

    void breakpointIsDecimalOnly()
    {
        const QString list = chooseList({QStringLiteral("http://a/1"), QStringLiteral("http://a/2")});
        writeBytes(file(kProgressFile), toCp936(list) + "\r\n1\r\n2\r\nwebno\r\n5\r\nfilteryes\r\n");
        m_surface->answers = {QStringLiteral("x1")};
        m_search->resume();
        QCOMPARE(m_surface->dialogs.last(), QStringLiteral("error: 'x1' is not a valid integer value"));
        QVERIFY(m_browser->navigated.isEmpty());
        writeBytes(file(kProgressFile), toCp936(list) + "\r\n$1\r\n2\r\nwebno\r\n5\r\nfilteryes\r\n");
        m_search->resume();
        QCOMPARE(m_surface->dialogs.last(), QStringLiteral("error: '$1' is not a valid integer value"));
    }

    void largeListIsCountedInTheBackground()
    {
        const QString path = appDir() + QStringLiteral("big.txt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray line = "http://a/page.htm\r\n";
        const qint64 lines = SearchSession::kCountInBackgroundFrom / line.size() + 1000;
        QByteArray chunk;
        for (int i = 0; i < 1000; ++i)
            chunk += line;
        for (qint64 i = 0; i < lines / 1000; ++i)
            f.write(chunk);
        f.close();
        QSignalSpy counted(m_search.get(), &SearchSession::linesCounted);
        m_search->listChosen(path);
        QVERIFY(m_search->isCountingLines());
        m_search->start(); // waits for the count
        QVERIFY(m_browser->navigated.isEmpty());
        QTRY_COMPARE(counted.size(), 1);
        QCOMPARE(m_surface->status[StatusField::Total], QString::number(lines / 1000 * 1000));
        QCOMPARE(m_browser->navigated, QStringList{QStringLiteral("http://a/page.htm")});
    }

    void wholeListWalk()
    {
        QStringList lines;
        for (int i = 1; i <= 20; ++i)
            lines << QStringLiteral("http://a/%1").arg(i);
        chooseList(lines);
        m_surface->filter = false;
        for (int i = 1; i <= 20; ++i)
            m_browser->pages[QStringLiteral("http://a/%1").arg(i)] = {link(QStringLiteral("t"), QStringLiteral("http://t/%1").arg(i))};
        m_search->start();
        // Two waiting ticks a page, the third harvests: 20 pages, 60 ticks.
        QCOMPARE(tickUntilIdle(), 60);
        QCOMPARE(m_browser->navigated, lines);
        QCOMPARE(m_surface->results.size(), 20);
        QCOMPARE(m_search->progressIndex(), 20);
        QCOMPARE(m_surface->status[StatusField::Message], QStringLiteral("搜索已经结束!"));
    }
};

QTEST_GUILESS_MAIN(TestSearch)
#include "tst_search.moc"
