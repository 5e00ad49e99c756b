// A whole search in the real main window with the real engine, against forum-like listing
// pages served on 127.0.0.1.

#include "support/files.h"
#include "browser/webbrowser.h"
#include "core/files/codepage.h"
#include "core/files/statefiles.h"
#include "support/httpserver.h"
#include "support/scripteddialogs.h"
#include "support/testmain.h"
#include "ui/DelIECache.h"
#include "ui/Unit1.h"
#include "ui/resultmodel.h"
#include "core/watches/watchstore.h"
#include "core/watches/scheduler.h"
#include "service/watchservice.h"

#include <QSpinBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QToolButton>

#include <signal.h>

using namespace lumitra;
using namespace lumitra::ui;

namespace {

QString listingPage(int page)
{
    // Each page: two topics that pass the default keywords (one of them twice), one that
    // holds only one keyword, one that holds the forbidden "2010", and navigation links.
    return QStringLiteral(
               "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>论坛 第%1页</title></head><body>"
               "<table>"
               "<tr><td><a href=\"/thread/%1-1\">第%1页 年度人气投票评选</a></td></tr>"
               "<tr><td><a href=\"/thread/%1-2\">求助：投票插件怎么用</a></td></tr>"
               "<tr><td><a href=\"/thread/%1-3\">2010年评选投票回顾</a></td></tr>"
               "<tr><td><a href=\"/thread/%1-4\">评选结果公布（投票已截止）</a></td></tr>"
               "<tr><td><a href=\"/THREAD/%1-1\">第%1页 年度人气投票评选（重复）</a></td></tr>"
               "</table><a href=\"/list/%2\">下一页</a></body></html>")
        .arg(page)
        .arg(page + 1);
}

} // namespace

// The test slots run in the order they are declared and share one window, browser and server, so
// each one leaves the window as the next expects; the slots that load another list load m_list
// again before they return.
class TestEndToEnd : public QObject
{
    Q_OBJECT

    HttpServer m_server;
    // The temporary directory serves as the application directory, so the list files written by
    // the tests and the progress file compared in searchWholeList, continueFromLineOne and
    // stopMidwaySavesTheBreakpoint all live here.
    QTemporaryDir m_dir;
    // Answers queued here stand in for the file and input dialogs: fileAnswers picks the list that
    // N1Click opens, inputAnswers the line typed for SpeedButton4, and an empty queue acts as a
    // cancel.
    ScriptedDialogs m_dialogs;
    std::unique_ptr<TForm1> m_form;
    // The cleaner reaches the browser through the form, so it must be destroyed before the form;
    // cleanupTestCase resets them in that order.
    std::unique_ptr<Tdelform> m_cleaner;
    // Path of the three-line listing file written in initTestCase, used as the default list by
    // every test.
    QString m_list;

    QString appDir() const { return m_dir.path() + QLatin1Char('/'); }

    // Captions come out in the order the result model holds them, and each has the form
    // "title|address", which is how expectedFor builds its lines.
    QStringList resultLines() const
    {
        QStringList out;
        for (const ResultEntry &e : m_form->results()->entries())
            out << e.caption();
        return out;
    }
    // For each listed page number, in the given order, the expected captions are topic 1 and then
    // topic 4: the only two that pass the default keywords. The one holding a single keyword, the
    // one holding "2010" and the upper-case duplicate are expected to be absent. For {2, 3} this
    // gives four lines.
    QStringList expectedFor(const QList<int> &pages) const
    {
        QStringList out;
        const QString base = m_server.url("").toString();
        for (int p : pages) {
            out << QStringLiteral("第%1页 年度人气投票评选|%2/thread/%1-1").arg(p).arg(base);
            out << QStringLiteral("评选结果公布（投票已截止）|%2/thread/%1-4").arg(p).arg(base);
        }
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (int p = 1; p <= 3; ++p) {
            HttpServer::Route route; // cacheable for a day: only the cleaner makes a second fetch
            route.body = listingPage(p).toUtf8();
            route.extraHeaders = "Cache-Control: max-age=86400\r\n";
            m_server.route("/list/" + QByteArray::number(p), route);
        }
        m_list = appDir() + QStringLiteral("论坛列表.txt");
        QFile list(m_list);
        QVERIFY(list.open(QIODevice::WriteOnly));
        for (int p = 1; p <= 3; ++p)
            list.write(m_server.url("/list/" + QByteArray::number(p)).toEncoded() + " 第" + toCp936(QString::number(p)) + "\r\n");
        list.close();

        m_form = std::make_unique<TForm1>(appDir(), m_dialogs);
        // The online check is replaced by one that always answers true, so the search never
        // depends on real connectivity.
        m_form->setOnlineCheck([] { return true; });
        // The browser is looked up through a lambda each time it is needed, rather than fetched
        // once here.
        m_cleaner = std::make_unique<Tdelform>([this] { return m_form->browser(); });
        m_form->setCleaner(m_cleaner.get());
        m_form->resize(900, 600);
        m_form->show();
        // Waiting until the window is exposed lets the clicks and visibility checks that follow
        // act on a shown window.
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

    void cleanupTestCase()
    {
        m_cleaner.reset();
        m_form.reset();
    }

    void searchWholeList()
    {
        m_dialogs.fileAnswers = {m_list};
        // N1Click takes the file from the scripted dialogs and loads it, and the Total field then
        // reports its line count.
        m_form->N1Click();
        QCOMPARE(m_form->statusText(StatusField::Total), QStringLiteral("3"));
        m_form->findChild<QSpinBox *>(QStringLiteral("SpinEdit1"))->setValue(1);

        m_form->findChild<QToolButton *>(QStringLiteral("SpeedButton2"))->click();
        // The message changes at once, before any page has loaded; the search itself continues on
        // the event loop, hence the timed wait on the next line.
        QCOMPARE(m_form->statusText(StatusField::Message), QStringLiteral("正在搜索..."));
        QTRY_COMPARE_WITH_TIMEOUT(m_form->statusText(StatusField::Message), QStringLiteral("搜索已经结束!"), 60000);

        QCOMPARE(resultLines(), expectedFor({1, 2, 3}));
        // Six links: two matching topics on each of the three pages. Progress 3 means all three
        // list lines are done.
        QCOMPARE(m_form->statusText(StatusField::Links), QStringLiteral("6"));
        QCOMPARE(m_form->statusText(StatusField::Progress), QStringLiteral("3"));
        // The expected progress file holds the list path in code page 936, then 3, 3, webno, 1 and
        // filteryes, each ended by CRLF.
        QCOMPARE(readAll(appDir() + kProgressFile),
                 toCp936(m_list) + "\r\n3\r\n3\r\nwebno\r\n1\r\nfilteryes\r\n");
        QVERIFY(m_dialogs.texts(QStringLiteral("error")).isEmpty());
        QVERIFY(m_form->findChild<QToolButton *>(QStringLiteral("SpeedButton2"))->isEnabled());
        QVERIFY(!m_form->findChild<QToolButton *>(QStringLiteral("SpeedButton3"))->isEnabled());
        // A full search fetches each listing page exactly once.
        QCOMPARE(m_server.hits("/list/1"), 1);
    }

    void continueFromLineOne()
    {
        // The input dialog is answered with "1"; the check on lastInputValue shows it offered "3",
        // the number of lines already finished.
        m_dialogs.inputAnswers = {QStringLiteral("1")};
        m_form->findChild<QToolButton *>(QStringLiteral("SpeedButton4"))->click();
        QCOMPARE(m_dialogs.lastInputValue, QStringLiteral("3"));
        QCOMPARE(m_form->statusText(StatusField::Progress), QStringLiteral("2"));
        QCOMPARE(m_form->statusText(StatusField::Message), QStringLiteral("继续搜索..."));
        QTRY_COMPARE_WITH_TIMEOUT(m_form->statusText(StatusField::Message), QStringLiteral("搜索已经结束!"), 60000);
        QCOMPARE(resultLines(), expectedFor({2, 3}));
        QCOMPARE(m_server.hits("/list/1"), 1);
        QCOMPARE(m_server.hits("/list/2"), 2); // the cleaner emptied the cache: fetched again
        QCOMPARE(m_server.hits("/list/3"), 2);
        // Continuing leaves the progress file exactly as the full search wrote it.
        QCOMPARE(readAll(appDir() + kProgressFile),
                 toCp936(m_list) + "\r\n3\r\n3\r\nwebno\r\n1\r\nfilteryes\r\n");
    }

    void searchGoesOnWhileHidden()
    {
        // The tray must be reported available for N18Click to hide the window; the test resets it
        // to false afterwards.
        m_form->setTrayAvailable(true);
        m_form->findChild<QToolButton *>(QStringLiteral("SpeedButton2"))->click();
        m_form->N18Click();
        // The search is started first and the window hidden while it runs, so the check below
        // shows the search finished without a visible window.
        QVERIFY(!m_form->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(m_form->statusText(StatusField::Message), QStringLiteral("搜索已经结束!"), 60000);
        QCOMPARE(resultLines(), expectedFor({1, 2, 3}));
        m_form->N17Click();
        QVERIFY(m_form->isVisible());
        m_form->setTrayAvailable(false);
    }

    // A page whose script never ends, and one whose renderer is killed, cost only themselves:
    // the pages after them are harvested, and each shows as failed, not as a page without matches.
    void brokenPagesCostOnlyThemselves()
    {
        // The script starts an endless loop 100 ms after loading, so this page can only end
        // through the link read timeout.
        m_server.page("/stuck", QStringLiteral("<a href=\"/s\">投票评选 stuck</a><script>setTimeout(function () { for (;;) {} }, 100);</script>"));
        m_server.page("/killed", QStringLiteral("<a href=\"/k\">投票评选 killed</a>"));
        const QString list = appDir() + QStringLiteral("broken.txt");
        QByteArray bytes;
        for (const QByteArray &path : {QByteArray("/list/1"), QByteArray("/stuck"), QByteArray("/list/2"),
                                       QByteArray("/killed"), QByteArray("/list/3")})
            bytes += m_server.url(path).toEncoded() + "\r\n";
        writeBytes(list, bytes);
        m_dialogs.fileAnswers = {list};
        m_form->N1Click();
        WebBrowser *browser = m_form->browser();
        // A 3 s timeout keeps the stuck page from holding the run for long; it is set to 15000
        // again once the search ends.
        browser->setLinkReadTimeout(3000);
        // Once /killed has finished loading, its render process is killed with SIGKILL; the
        // connection is dropped after the search so later loads are left alone.
        auto killer = connect(browser, &WebBrowser::documentComplete, this, [browser] {
            if (browser->url().path() == QLatin1String("/killed"))
                ::kill(pid_t(browser->page()->renderProcessPid()), SIGKILL);
        });
        m_form->findChild<QToolButton *>(QStringLiteral("SpeedButton2"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_form->statusText(StatusField::Message), QStringLiteral("搜索已经结束!"), 90000);
        disconnect(killer);
        browser->setLinkReadTimeout(15000);
        QCOMPARE(resultLines(), expectedFor({1, 2, 3}));
        const SearchSummary &summary = m_form->search().summary();
        QCOMPARE(summary.pages, 5);
        QCOMPARE(summary.failedLines, (QList<qint32>{2, 4}));
        // Loading m_list again restores the three-line list for the tests that follow.
        m_dialogs.fileAnswers = {m_list};
        m_form->N1Click();
    }

    // Two rounds of a watch the window schedules, over a board that gains a thread between them:
    // its first round records what is there and tells nothing, then only that thread is new, the
    // out-of-sight window raises a message naming the watch, and the history records how each
    // page ended.
    void watchRoundsMarkWhatIsNew()
    {
        HttpServer::Route board;
        // The body depends on the request count: the first fetch lists threads 甲 and 乙, and every
        // later fetch adds 丙.
        board.dynamicBody = [](int hit) {
            QString html = QStringLiteral("<meta charset=utf-8><a href=\"/t/a\">投票评选 甲</a><a href=\"/t/b\">投票评选 乙</a>");
            if (hit > 1)
                html += QStringLiteral("<a href=\"/t/c\">投票评选 丙</a>");
            return html.toUtf8();
        };
        m_server.route("/board", board);
        // A port with nothing listening on it makes the third watched address fail as a network
        // error.
        const quint16 closedPort = HttpServer::closedPort();
        HistoryStore *history = m_form->history();
        QVERIFY(history);
        WatchStore watches(*history);
        Watch w;
        w.name = QStringLiteral("看板");
        // The watch covers three addresses, one per line: the board, a path with no route
        // (answered 404) and the closed port.
        w.pages = QString::fromUtf8(m_server.url("/board").toEncoded() + "\n" + m_server.url("/missing").toEncoded()
                                    + "\nhttp://127.0.0.1:" + QByteArray::number(closedPort) + "/\n");
        w.mustContain = QStringLiteral("投票\n评选\n");
        w.intervalSeconds = 1;
        // value() is taken without a check, so a failed save stops the test here.
        const qint64 id = watches.save(w).value();

        QStringList messages;
        // Each notification is recorded as "title|text" so the message below can be compared as a
        // single string.
        m_form->setNotifier([&messages](const QString &title, const QString &text) { messages << title + QLatin1Char('|') + text; });
        m_form->setTrayAvailable(true);
        m_form->N18Click(); // out of sight, in the notification area
        m_form->startWatches(QCoreApplication::applicationDirPath() + QStringLiteral("/../lumitra"));
        QVERIFY(m_form->watchService() && m_form->watchService()->scheduler());
        // The history lists a watch's rounds newest first: after the second round, searches[0] is
        // that round and searches[1] the baseline.
        const auto rounds = [&] { return history->searches(id).value(); };
        WatchScheduler *scheduler = m_form->watchService()->scheduler();
        // The round must be ended and the scheduler idle before its rows are read, so the baseline
        // and the news count below are final.
        QTRY_VERIFY_WITH_TIMEOUT(rounds().size() == 1 && rounds().first().ended && !scheduler->isRunning(id), 90000);
        // A new watch's first round records what is there: nothing of it is news.
        QVERIFY(rounds().first().baseline);
        QCOMPARE(m_form->unseenNews(), 0);
        // runWatchNow starts the next round without waiting out intervalSeconds; its fetch of
        // /board is the second, which adds 丙.
        m_form->runWatchNow(id); // the next round at once
        QTRY_VERIFY_WITH_TIMEOUT(rounds().size() == 2 && rounds().first().ended && !scheduler->isRunning(id), 90000);
        QVERIFY(m_form->unseenNews() > 0); // the tray says news is waiting
        QTRY_COMPARE(messages.size(), 1);
        m_form->N17Click();
        m_form->setTrayAvailable(false);
        m_form->setNotifier({});

        const auto searches = rounds();
        const auto round2 = searches[0];
        QCOMPARE(round2.results, 3);
        QCOMPARE(round2.newResults, 1);
        // The baseline round found 甲 and 乙 and marked neither as new.
        QCOMPARE(searches[1].newResults, 0);
        QCOMPARE(searches[1].results, 2);
        const auto results = history->results(round2.id).value();
        QCOMPARE(results.size(), 3);
        QCOMPARE(results[2].title, QStringLiteral("投票评选 丙"));
        // Only 丙, third in the result list, is flagged new; 甲 and 乙 carry over from the baseline.
        QVERIFY(results[2].isNew && !results[0].isNew && !results[1].isNew);

        // Only the news, naming the watch: the new thread, the keywords it matched, its address.
        QCOMPARE(messages[0], QStringLiteral("Lumitra：看板 新帖 1 条|投票评选 丙　〔投票、评选〕\n") + m_server.url("/t/c").toString());

        // The page rows come in this order: the 404 from /missing, the network error from the
        // closed port, then the loaded board with its three links.
        const auto pages = history->pages(round2.id).value();
        QCOMPARE(pages.size(), 3);
        QCOMPARE(pages[0].outcome, PageOutcome::HttpError);
        QCOMPARE(pages[0].httpStatus, 404);
        QCOMPARE(pages[1].outcome, PageOutcome::NetworkError);
        QCOMPARE(pages[2].outcome, PageOutcome::Loaded);
        QCOMPARE(pages[2].linksRead, 3);

        // A cancelled 继续 clears the list, but the results stay in the history.
        m_dialogs.inputAnswers = {};
        // With no answer queued, the input dialog counts as cancelled.
        m_form->findChild<QToolButton *>(QStringLiteral("SpeedButton4"))->click();
        QCOMPARE(m_form->statusText(StatusField::Message), QStringLiteral("取消继续搜索..."));
        QCOMPARE(m_form->results()->rowCount(), 0);
        QCOMPARE(history->results(round2.id).value().size(), 3);
        // Disabling the watch stops the scheduler from starting further rounds while the later
        // tests run.
        QVERIFY(watches.setEnabled(id, false));
    }

    // A list in UTF-8 (with or without its mark), in code page 936, or with blanks before the
    // address: the server receives the same path each time.
    void listEncodings_data()
    {
        QTest::addColumn<QByteArray>("list"); // %1 stands for the server's address
        // Each row writes the same address and path in another form, with a blank and trailing
        // text after it on some rows.
        QTest::newRow("code page 936") << QByteArray("%1/\xc2\xdb\xcc\xb3/\xb5\xda" "1" "\xd2\xb3 \xb5\xda\xd2\xbb\xd2\xb3\r\n");
        QTest::newRow("UTF-8") << QByteArray("%1/\xe8\xae\xba\xe5\x9d\x9b/\xe7\xac\xac" "1" "\xe9\xa1\xb5 \xe7\xac\xac\xe4\xb8\x80\xe9\xa1\xb5\n");
        QTest::newRow("UTF-8 with its mark") << QByteArray("\xef\xbb\xbf%1/\xe8\xae\xba\xe5\x9d\x9b/\xe7\xac\xac" "1" "\xe9\xa1\xb5\n");
        QTest::newRow("leading blanks and a tab") << QByteArray("  \t%1/\xe8\xae\xba\xe5\x9d\x9b/\xe7\xac\xac" "1" "\xe9\xa1\xb5  x\n");
    }
    void listEncodings()
    {
        QFETCH(QByteArray, list);
        const QByteArray path = "/%E8%AE%BA%E5%9D%9B/%E7%AC%AC1%E9%A1%B5"; // /论坛/第1页
        m_server.page(path, QStringLiteral("<a href=\"/t\">投票评选</a>"));
        // The count is taken before the search because the same route is registered again and hit
        // once in every row.
        const int before = m_server.hits(path);
        const QString file = appDir() + QStringLiteral("encoded.txt");
        // Every %1 is replaced with the server's root address in encoded form before the bytes are
        // written unchanged.
        writeBytes(file, list.replace("%1", m_server.url("").toEncoded()));
        m_dialogs.fileAnswers = {file};
        m_form->N1Click();
        QCOMPARE(m_form->statusText(StatusField::Total), QStringLiteral("1"));
        m_form->findChild<QToolButton *>(QStringLiteral("SpeedButton2"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_form->statusText(StatusField::Message), QStringLiteral("搜索已经结束!"), 30000);
        // Exactly one new request must reach the decoded path; on failure the message lists every
        // path the server received.
        QVERIFY2(m_server.hits(path) == before + 1, m_server.paths().join(' ').constData());
        QCOMPARE(resultLines(), QStringList{QStringLiteral("投票评选|") + m_server.url("/t").toString()});
        // Loading m_list again restores the three-line list for the tests that follow.
        m_dialogs.fileAnswers = {m_list};
        m_form->N1Click();
    }

    void stopMidwaySavesTheBreakpoint()
    {
        m_form->findChild<QToolButton *>(QStringLiteral("SpeedButton2"))->click();
        // Progress shows 1 as soon as the search starts, so the stop click lands while the first
        // line is in progress.
        QCOMPARE(m_form->statusText(StatusField::Progress), QStringLiteral("1"));
        m_form->findChild<QToolButton *>(QStringLiteral("SpeedButton3"))->click();
        QCOMPARE(m_form->statusText(StatusField::Message), QStringLiteral("终止搜索..."));
        QTRY_COMPARE_WITH_TIMEOUT(m_form->statusText(StatusField::Message), QStringLiteral("搜索已经结束!"), 60000);
        // Only page 1 is harvested, and the progress file records 1 finished line out of 3, so a
        // later continue can resume from there.
        QCOMPARE(resultLines(), expectedFor({1}));
        QCOMPARE(readAll(appDir() + kProgressFile),
                 toCp936(m_list) + "\r\n1\r\n3\r\nwebno\r\n1\r\nfilteryes\r\n");
    }
};

LUMITRA_TEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
