// The walk by host with pages the test completes by hand, and the pace of hosts on a steady
// clock (lower bounds only: a slow machine makes gaps longer, never shorter).

#include "core/search/hostwalk.h"
#include "core/stores/history.h"
#include "core/watches/round.h"
#include "support/files.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace lumitra;

namespace {

struct Log
{
    // What the pages hold, where a test says: their links' addresses, their next-page link.
    QHash<QString, QStringList> linksOf;
    QHash<QString, QString> nextOf;
    bool askedForNext = false, askedForEveryLink = true;
    QStringList navigated;
    int loading = 0, mostLoading = 0;
    QHash<QString, int> perHost, mostPerHost;
};

class ManualBrowser : public Browser
{
public:
    explicit ManualBrowser(Log &log) : m_log(log) {}
    QString location;
    bool complete = false;
    int status = 200;

    void navigate(const QString &address) override
    {
        location = address;
        complete = false;
        m_log.navigated << address;
        m_log.mostLoading = std::max(m_log.mostLoading, ++m_log.loading);
        const QString host = pacingHost(address);
        m_log.mostPerHost[host] = std::max(m_log.mostPerHost[host], ++m_log.perHost[host]);
    }
    QString locationUrl() const override { return location; }
    bool pageComplete() const override { return complete; }
    LoadReport loadReport() const override
    {
        LoadReport r;
        r.state = status >= 400 ? LoadReport::State::Failed : LoadReport::State::Succeeded;
        r.httpStatus = status;
        return r;
    }
    void readLinks(const LinkPrefilter &prefilter, std::function<void(LinkRead)> done) override
    {
        --m_log.loading;
        --m_log.perHost[pacingHost(location)];
        m_log.askedForNext = m_log.askedForNext || prefilter.findNext;
        m_log.askedForEveryLink = m_log.askedForEveryLink && !prefilter.enabled;
        LinkRead read;
        if (m_log.linksOf.contains(location)) {
            for (const QString &href : m_log.linksOf.value(location))
                read.links << Link{QStringLiteral("t ") + href, href};
        } else {
            read.links = {{QStringLiteral("t ") + location, location + QStringLiteral("/t")}};
        }
        read.total = read.links.size();
        if (prefilter.findNext)
            read.nextPage = m_log.nextOf.value(location);
        done(read);
    }
    void clearHistoryAndCache() override {}
    void finishLoad(int httpStatus = 200)
    {
        status = httpStatus;
        complete = true;
        documentCompleted();
    }

private:
    Log &m_log;
};

class ManualBrowsers : public BrowserFactory
{
public:
    Log log;
    QList<ManualBrowser *> made;
    std::unique_ptr<Browser> newBrowser() override
    {
        auto b = std::make_unique<ManualBrowser>(log);
        made << b.get();
        return b;
    }
    // Completes every page under way; answers how many.
    int finishAll(const QHash<QString, int> &statusByAddress = {})
    {
        int n = 0;
        for (ManualBrowser *b : made)
            if (!b->location.isEmpty() && !b->complete) {
                b->finishLoad(statusByAddress.value(b->location, 200));
                ++n;
            }
        return n;
    }
};

// Grants at once (on the event loop), and counts what it was told.
class OpenPacer : public HostPacer
{
public:
    QList<int> statuses;
    quint64 request(const QString &, qint64, std::function<void()> granted) override
    {
        QTimer::singleShot(0, [granted] { granted(); });
        return ++m_tickets;
    }
    void release(quint64, const HostFeedback &feedback) override { statuses << feedback.httpStatus; }

private:
    quint64 m_tickets = 0;
};

QStringList lines(const QStringList &addresses) { return addresses; }

} // namespace

class TestHostWalk : public QObject
{
    Q_OBJECT

    // Runs the walk to its end, completing pages as they come.
    QList<Harvest> walk(HostWalk &walk, ManualBrowsers &browsers, const QHash<QString, int> &statuses = {})
    {
        QList<Harvest> told;
        connect(&walk, &HostWalk::pageHarvested, this, [&told](const Harvest &h) { told << h; });
        QSignalSpy finished(&walk, &HostWalk::finished);
        walk.start();
        for (int round = 0; round < 200 && finished.isEmpty(); ++round) {
            QCoreApplication::processEvents();
            browsers.finishAll(statuses);
        }
        return told;
    }

private Q_SLOTS:
    // Four hosts in a shuffled list: never two pages of one host at once, at most the limit of
    // hosts at once, and every page told in list order.
    void hostsSideBySideToldInListOrder()
    {
        QStringList list;
        for (int i = 0; i < 12; ++i)
            list << QStringLiteral("http://127.0.0.%1/p%2 第%2页").arg(2 + (i * 7) % 4).arg(i);
        list.insert(5, QString()); // a blank line keeps its place
        ManualBrowsers browsers;
        OpenPacer pacer;
        HostWalk::Options options;
        options.parallelHosts = 3;
        SearchSettings unfiltered;
        unfiltered.filterEnabled = false;
        options.filter = PageFilter(unfiltered);
        HostWalk w(list, 1, browsers, pacer, options);
        const QList<Harvest> told = walk(w, browsers);
        QCOMPARE(told.size(), 13);
        for (int i = 0; i < told.size(); ++i)
            QCOMPARE(told[i].page.line, i + 1);
        QCOMPARE(told[5].page.outcome, PageOutcome::BlankLine);
        QCOMPARE(told[0].listed.first().address, QStringLiteral("http://127.0.0.2/p0/t"));
        QCOMPARE(browsers.log.navigated.size(), 12);
        QCOMPARE(browsers.log.mostLoading, 3);
        for (int most : std::as_const(browsers.log.mostPerHost))
            QCOMPARE(most, 1);
        QCOMPARE(w.lastLine(), 13);
    }

    // A page its site answers 429 is tried again twice, then told as it ended; the pacer hears of
    // each answer.
    void throttledPageRetriedThenTold()
    {
        ManualBrowsers browsers;
        OpenPacer pacer;
        HostWalk w(lines({QStringLiteral("http://a.example/1"), QStringLiteral("http://b.example/1")}), 1, browsers,
                   pacer, {});
        const QList<Harvest> told = walk(w, browsers, {{QStringLiteral("http://a.example/1"), 429}});
        QCOMPARE(told.size(), 2);
        QCOMPARE(told[0].page.outcome, PageOutcome::HttpError);
        QCOMPARE(told[0].page.httpStatus, 429);
        QCOMPARE(browsers.log.navigated.count(QStringLiteral("http://a.example/1")), 3);
        QCOMPARE(pacer.statuses.count(429), 3);
    }

    // Stopped: pages under way are harvested, nothing new begins, and the breakpoint is the
    // last line told without a gap.
    void stopFinishesWhatIsUnderWay()
    {
        ManualBrowsers browsers;
        OpenPacer pacer;
        HostWalk::Options options;
        options.parallelHosts = 1;
        HostWalk w(lines({QStringLiteral("http://a.example/1"), QStringLiteral("http://a.example/2"),
                          QStringLiteral("http://a.example/3")}), 10, browsers, pacer, options);
        QList<Harvest> told;
        connect(&w, &HostWalk::pageHarvested, this, [&](const Harvest &h) {
            told << h;
            w.stop();
        });
        QSignalSpy finished(&w, &HostWalk::finished);
        w.start();
        QTRY_COMPARE(browsers.log.navigated.size(), 1);
        browsers.finishAll();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(told.size(), 1);
        QCOMPARE(browsers.log.navigated.size(), 1);
        QCOMPARE(w.lastLine(), 10);
    }

    // A line's page leads on through its next-page links, up to the cap and never in a circle;
    // followed pages are told after their line's page, with its line number, before the next
    // line of the list.
    void followsNextPages_data()
    {
        QTest::addColumn<int>("cap");
        QTest::addColumn<QStringList>("expected");
        const QString a = QStringLiteral("http://a.example/"), b = QStringLiteral("http://b.example/");
        QTest::newRow("up to the cap") << 2 << QStringList{a + "1", a + "2", a + "3", b + "1", b + "2"};
        QTest::newRow("to the end of the chain") << 10 << QStringList{a + "1", a + "2", a + "3", a + "4", b + "1", b + "2"};
        QTest::newRow("not asked") << 0 << QStringList{a + "1", b + "1"};
    }
    void followsNextPages()
    {
        QFETCH(int, cap);
        QFETCH(QStringList, expected);
        const QString a = QStringLiteral("http://a.example/"), b = QStringLiteral("http://b.example/");
        ManualBrowsers browsers;
        // a: 1 → 2 → 3 → 4 → back to 2 (a circle); b: 1 → 2, whose next is on host a's page 1.
        browsers.log.nextOf = {{a + "1", a + "2"}, {a + "2", a + "3"}, {a + "3", a + "4"}, {a + "4", a + "2"},
                               {b + "1", b + "2"}, {b + "2", a + "1"}};
        OpenPacer pacer;
        HostWalk::Options options;
        options.followNext = cap;
        options.parallelHosts = 2;
        HostWalk w(lines({a + "1", b + "1"}), 1, browsers, pacer, options);
        const QList<Harvest> told = walk(w, browsers);
        QStringList addresses;
        QList<int> lineNumbers;
        for (const Harvest &h : told) {
            addresses << h.page.address;
            lineNumbers << h.page.line;
        }
        QCOMPARE(addresses, expected);
        for (int i = 0; i < told.size(); ++i)
            QCOMPARE(lineNumbers[i], told[i].page.address.startsWith(a) ? 1 : 2);
        QCOMPARE(w.followedPages(), int(expected.size()) - 2);
        QCOMPARE(browsers.log.askedForNext, cap > 0);
        QCOMPARE(browsers.log.mostPerHost.value(QStringLiteral("a.example")), 1);
    }

    // With a memory of links: each host's walk stops after its first page with nothing unseen
    // (the first page is always read), later pages of that host are told skipped, other hosts go
    // on, and every link read is remembered for the next round.
    void stopsWhereNothingIsUnseen()
    {
        const QString a = QStringLiteral("http://a.example/"), b = QStringLiteral("http://b.example/");
        ManualBrowsers browsers;
        for (int page = 1; page <= 4; ++page) {
            browsers.log.linksOf.insert(a + QString::number(page), {a + QStringLiteral("t%1").arg(page)});
            browsers.log.linksOf.insert(b + QString::number(page), {b + QStringLiteral("t%1").arg(page)});
        }
        browsers.log.linksOf[a + "1"] << a + "new"; // a: page 1 holds news, page 2 nothing unseen
        LinkMemory memory;
        QList<quint64> seen;
        for (const QString &link : {a + "t1", a + "t2", a + "t3", b + "t1", b + "t2"})
            seen << LinkMemory::keyOf(link.toUpper()); // the key ignores letter case
        memory.remember(seen, 100);
        OpenPacer pacer;
        HostWalk::Options options;
        options.memory = &memory;
        options.stopWhenSeen = true;
        options.today = 200;
        HostWalk w(lines({a + "1", b + "1", a + "2", b + "2", a + "3", b + "3", a + "4", b + "4"}), 1, browsers, pacer, options);
        const QList<Harvest> told = walk(w, browsers);
        QCOMPARE(told.size(), 8);
        QStringList loaded, skipped;
        for (const Harvest &h : told)
            (h.skipped ? skipped : loaded) << h.page.address;
        // b's first page has nothing unseen: the rest of b is not loaded.
        QCOMPARE(loaded, (QStringList{a + "1", b + "1", a + "2"}));
        QCOMPARE(skipped, (QStringList{b + "2", a + "3", b + "3", a + "4", b + "4"}));
        QCOMPARE(w.skippedPages(), 5);
        QCOMPARE(w.lastLine(), 8);
        QVERIFY(browsers.log.askedForEveryLink); // every link is read, not only the matches
        QVERIFY(memory.contains(LinkMemory::keyOf(a + "new")));
        QVERIFY(!memory.contains(LinkMemory::keyOf(a + "t4")));
    }

    // A watch's round in process, with pages of its own: recorded as the watch's round (told
    // begun with its search), its memory of links saved; the next round stops where nothing is
    // unseen and notes the pages it did not load; an unreadable memory walks everything, said.
    void roundOfAWatchInProcess()
    {
        QTemporaryDir dir;
        const QString appDir = dir.path() + QLatin1Char('/');
        auto history = HistoryStore::openInDataFolder(appDir).store;
        QVERIFY(history);
        Watch w;
        w.name = QStringLiteral("论坛");
        w.pages = QStringLiteral("http://a.example/1\nhttp://a.example/2\nhttp://a.example/3\n");
        w.filterEnabled = false;
        w.intervalSeconds = 1;
        w.stopWhenSeen = true;
        w.fullEvery = 10;
        w.id = WatchStore(*history).save(w).value();
        struct Quiet : SearchEvents, SearchPrompts
        {
            QList<SearchSummary> ended;
            void searchEnded(const SearchSummary &s) override { ended << s; }
            void information(const QString &) override {}
            void message(const QString &) override {}
            void showError(const QString &) override {}
            std::optional<QString> askText(const QString &, const QString &, const QString &) override { return {}; }
        };
        const auto runRound = [&](ManualBrowsers &browsers) {
            Quiet events;
            OpenPacer pacer;
            WatchRound round(*history, WatchStore(*history).watch(w.id).value(), appDir, events, events);
            QSignalSpy begun(&round, &WatchRound::begun);
            QSignalSpy ended(&round, &WatchRound::ended);
            round.start(browsers, pacer, 1);
            for (int i = 0; i < 200 && ended.isEmpty(); ++i) {
                QCoreApplication::processEvents();
                browsers.finishAll();
            }
            const qint64 search = begun.isEmpty() ? 0 : begun.first().first().toLongLong();
            return std::tuple{search, events.ended.value(0), round.walksEverything()};
        };
        ManualBrowsers first;
        const auto [search1, summary1, full1] = runRound(first);
        QVERIFY(search1 > 0);
        QVERIFY(full1); // its first round: no memory yet
        QCOMPARE(summary1.pages, 3);
        QCOMPARE(history->search(search1)->watchId, w.id);
        QVERIFY(QFile::exists(linkMemoryPath(appDir, w.id)));

        ManualBrowsers second;
        const auto [search2, summary2, full2] = runRound(second);
        QVERIFY(!full2);
        QCOMPARE(second.log.navigated, QStringList{QStringLiteral("http://a.example/1")});
        QCOMPARE(summary2.skippedPages, 2);
        QVERIFY2(history->search(search2)->note.contains(QStringLiteral("2 个页面未载入")), qPrintable(history->search(search2)->note));

        writeBytes(linkMemoryPath(appDir, w.id), "not a memory");
        ManualBrowsers third;
        const auto [search3, summary3, full3] = runRound(third);
        QVERIFY(full3);
        QCOMPARE(third.log.navigated.size(), 3);
        QVERIFY(history->search(search3)->note.contains(QStringLiteral("本轮搜索全部页面")));
        QCOMPARE(summary3.pages, 3);
    }

    // Without the stop, the memory only learns: every page is read.
    void memoryWithoutStopReadsEverything()
    {
        ManualBrowsers browsers;
        LinkMemory memory;
        memory.remember({LinkMemory::keyOf(QStringLiteral("http://a.example/1/t")),
                         LinkMemory::keyOf(QStringLiteral("http://a.example/2/t"))}, 1);
        OpenPacer pacer;
        HostWalk::Options options;
        options.memory = &memory;
        HostWalk w(lines({QStringLiteral("http://a.example/1"), QStringLiteral("http://a.example/2"),
                          QStringLiteral("http://a.example/3")}), 1, browsers, pacer, options);
        const QList<Harvest> told = walk(w, browsers);
        QCOMPARE(told.size(), 3);
        QCOMPARE(browsers.log.navigated.size(), 3);
        QVERIFY(memory.contains(LinkMemory::keyOf(QStringLiteral("http://a.example/3/t"))));
    }

    // One page of a host at a time, the gap between starts; 429 doubles the gap, a page served
    // relaxes it again.
    void pacerKeepsEachHostsGap()
    {
        PaceKeeper pacer; // in this process only
        QElapsedTimer clock;
        clock.start();
        QList<qint64> startsA, startsB;
        QList<quint64> ticketsA;
        for (int i = 0; i < 3; ++i) {
            ticketsA << pacer.request(QStringLiteral("a"), 150, [&] { startsA << clock.elapsed(); });
            pacer.request(QStringLiteral("b"), 150, [&] { startsB << clock.elapsed(); });
        }
        QTRY_COMPARE(startsA.size(), 1);
        QTest::qWait(300);
        QCOMPARE(startsA.size(), 1); // the first page of a is still under way
        pacer.release(ticketsA[0], {429});
        QCOMPARE(pacer.gapOf(QStringLiteral("a"), 150), 300);
        QTRY_COMPARE(startsA.size(), 2);
        QVERIFY2(startsA[1] - startsA[0] >= 300, qPrintable(QString::number(startsA[1] - startsA[0])));
        pacer.release(ticketsA[1], {200});
        QCOMPARE(pacer.gapOf(QStringLiteral("a"), 150), 150);
        QTRY_COMPARE(startsA.size(), 3);
        QVERIFY(startsA[2] - startsA[1] >= 150);
        QCOMPARE(startsB.size(), 1); // b goes on by itself: its first page was never released
    }

    // Two pacers on one folder stand for two programs: one page of a host at a time between
    // them, the gap kept from the other's start, and a 429 one of them met slows the other too.
    void pacersOfOneFolderShareEachHost()
    {
        QTemporaryDir dir;
        PaceKeeper first(dir.path()), second(dir.path());
        QElapsedTimer clock;
        clock.start();
        QList<qint64> starts;
        QList<int> who;
        quint64 firstTicket = first.request(QStringLiteral("a"), 200, [&] { starts << clock.elapsed(); who << 1; });
        QTRY_COMPARE(starts.size(), 1);
        quint64 secondTicket = second.request(QStringLiteral("a"), 200, [&] { starts << clock.elapsed(); who << 2; });
        QTest::qWait(400);
        QCOMPARE(starts.size(), 1); // the first one's page is still under way
        first.release(firstTicket, {429});
        QCOMPARE(second.gapOf(QStringLiteral("a"), 200), 400); // the other program reads the slower pace
        QTRY_COMPARE(starts.size(), 2);
        QCOMPARE(who, (QList<int>{1, 2}));
        QVERIFY2(starts[1] - starts[0] >= 400, qPrintable(QString::number(starts[1] - starts[0])));
        // Another host is no one's business but its own.
        bool otherHost = false;
        first.request(QStringLiteral("b"), 200, [&] { otherHost = true; });
        QTRY_VERIFY(otherHost);
        second.release(secondTicket, {200});
        QCOMPARE(first.gapOf(QStringLiteral("a"), 200), 200); // a page served: relaxed again
        // A request withdrawn before its turn lets the host go.
        bool never = false;
        const quint64 withdrawn = second.request(QStringLiteral("a"), 60000, [&] { never = true; });
        second.release(withdrawn);
        bool granted = false;
        first.request(QStringLiteral("a"), 0, [&] { granted = true; });
        QTRY_VERIFY(granted);
        QVERIFY(!never);
    }

    // A pace file written before the clock was set back (or by no keeper at all) holds times
    // ahead of now: they are read as now, so the host keeps its gap and no more.
    void paceFileAheadOfTheClock_data()
    {
        QTest::addColumn<QByteArray>("line"); // since, back-off, retry-after-until; "@" is now
        QTest::newRow("a start 90 s ahead") << QByteArray("@+90000 0 -1");
        QTest::newRow("a start centuries ahead") << QByteArray("9000000000000000 0 -1");
        QTest::newRow("a wait past the longest back-off") << QByteArray("@ 0 9000000000000000");
    }
    void paceFileAheadOfTheClock()
    {
        QFETCH(QByteArray, line);
        QTemporaryDir dir;
        PaceKeeper pacer(dir.path());
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QByteArray text = line;
        if (text.startsWith("@+"))
            text = QByteArray::number(now + text.mid(2, text.indexOf(' ') - 2).toLongLong()) + text.mid(text.indexOf(' '));
        else if (text.startsWith('@'))
            text = QByteArray::number(now) + text.mid(1);
        QFile file(pacer.fileOf(QStringLiteral("a")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text + '\n');
        file.close();
        bool granted = false;
        pacer.request(QStringLiteral("a"), 200, [&] { granted = true; });
        QTRY_VERIFY_WITH_TIMEOUT(granted, 5000); // one gap of 200 ms, not the time ahead
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
        QVERIFY(fields.value(0).toLongLong() <= QDateTime::currentMSecsSinceEpoch());
        QVERIFY(fields.value(2).toLongLong() <= QDateTime::currentMSecsSinceEpoch() + HostPace::kMostGapMs);
    }

    void retryAfter_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("seconds") << QByteArray("120") << qint64(120000);
        QTest::newRow("blanks around") << QByteArray(" 5 ") << qint64(5000);
        QTest::newRow("longer than ten minutes") << QByteArray("86400") << HostPace::kMostGapMs;
        QTest::newRow("a date") << QByteArray("Sun, 13 Dec 2026 10:01:30 GMT") << qint64(90000);
        QTest::newRow("a date gone by") << QByteArray("Sun, 13 Dec 2026 09:00:00 GMT") << qint64(0);
        QTest::newRow("nonsense") << QByteArray("soon") << qint64(-1);
        QTest::newRow("negative") << QByteArray("-5") << qint64(-1);
        QTest::newRow("empty") << QByteArray() << qint64(-1);
    }
    void retryAfter()
    {
        QFETCH(QByteArray, value);
        QFETCH(qint64, ms);
        QCOMPARE(retryAfterMs(value, QDateTime(QDate(2026, 12, 13), QTime(10, 0), Qt::UTC)), ms);
    }

    // The memory on disk: ten bytes a link, read back as it was, links unseen for 90 days gone,
    // what another program saved meanwhile kept, a file that is not one refused with the reason.
    void linkMemoryOnDisk()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("seen/watch-1.seen"));
        QVERIFY(LinkMemory::load(path)->isEmpty()); // none yet: nothing seen
        LinkMemory memory;
        QList<quint64> keys;
        for (int i = 0; i < 1000; ++i)
            keys << LinkMemory::keyOf(QStringLiteral("http://bbs.example/t/%1").arg(i));
        memory.remember(keys.mid(0, 900), 1000);
        memory.remember(keys.mid(900), 900); // a hundred last seen a hundred days ago
        // Meanwhile another round of the watch saved a link of its own.
        LinkMemory other;
        other.remember({LinkMemory::keyOf(QStringLiteral("http://bbs.example/other"))}, 1000);
        QVERIFY(other.save(path, 1000));
        QVERIFY(memory.save(path, 1000));
        QCOMPARE(QFileInfo(path).size(), qint64(8 + 901 * LinkMemory::kBytesPerLink));
        const auto back = LinkMemory::load(path);
        QVERIFY(back);
        QCOMPARE(back->size(), qsizetype(901));
        QVERIFY(back->contains(keys[0]) && back->contains(keys[899]));
        QVERIFY(!back->contains(keys[900]));
        QVERIFY(back->contains(LinkMemory::keyOf(QStringLiteral("HTTP://BBS.EXAMPLE/OTHER"))));
        QVERIFY(!back->anyUnseen(keys.mid(0, 900)));
        QVERIFY(back->anyUnseen(keys.mid(899, 2)));
        QVERIFY(!back->anyUnseen({})); // an empty page has nothing unseen

        // A thread is one key however its address is spelled.
        QCOMPARE(LinkMemory::keyOf(QStringLiteral("https://f.example/viewtopic.php?f=2&t=9&sid=0123456789abcdef0123456789abcdef#p3")),
                 LinkMemory::keyOf(QStringLiteral("https://f.example/viewtopic.php?t=9")));
        QVERIFY(LinkMemory::keyOf(QStringLiteral("https://f.example/viewtopic.php?t=9"))
                != LinkMemory::keyOf(QStringLiteral("https://f.example/viewtopic.php?t=90")));

        // A memory of the first form (addresses as they were) is never read as threads.
        QFile first(dir.filePath(QStringLiteral("first.seen")));
        QVERIFY(first.open(QIODevice::WriteOnly));
        first.write(QByteArray("LUMSEEN1") + QByteArray(LinkMemory::kBytesPerLink, '\1'));
        first.close();
        const auto old = LinkMemory::load(first.fileName());
        QVERIFY(!old);
        QVERIFY2(old.problem().contains(QStringLiteral("旧版")), qPrintable(old.problem()));

        QFile broken(dir.filePath(QStringLiteral("broken.seen")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("LUMSEEN2abc");
        broken.close();
        const auto refused = LinkMemory::load(broken.fileName());
        QVERIFY(!refused);
        QVERIFY2(refused.problem().contains(QStringLiteral("不是 Lumitra 的链接记录")), qPrintable(refused.problem()));
    }

    // The first round, a lost memory and every Nth round walk everything.
    void whenEverythingIsWalked_data()
    {
        QTest::addColumn<qint64>("finished");
        QTest::addColumn<int>("fullEvery");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<bool>("everything");
        QTest::newRow("first round") << qint64(0) << 24 << true << true;
        QTest::newRow("second round") << qint64(1) << 24 << false << false;
        QTest::newRow("23rd") << qint64(23) << 24 << false << false;
        QTest::newRow("24th") << qint64(24) << 24 << false << true;
        QTest::newRow("memory lost") << qint64(5) << 24 << true << true;
        QTest::newRow("always") << qint64(5) << 1 << false << true;
        QTest::newRow("every 3rd, 6") << qint64(6) << 3 << false << true;
    }
    void whenEverythingIsWalked()
    {
        QFETCH(qint64, finished);
        QFETCH(int, fullEvery);
        QFETCH(bool, empty);
        QFETCH(bool, everything);
        QCOMPARE(walksEverything(finished, fullEvery, empty), everything);
    }
};

QTEST_GUILESS_MAIN(TestHostWalk)
#include "tst_hostwalk.moc"
