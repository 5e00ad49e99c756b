// lumitra watch and the service, run as processes of their own with the real engine and no display,
// against a loopback forum served here.

#include "support/files.h"
#include "support/httpserver.h"
#include "support/program.h"
#include "support/testmain.h"
#include "support/wait.h"
#include "core/stores/history.h"
#include "core/watches/watchstore.h"
#include "service/watchservice.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <signal.h>

using namespace lumitra;

class TestWatchCommandLine : public QObject
{
    Q_OBJECT

    HttpServer m_server;
    QTemporaryDir m_dir;
    QString m_program;
    int m_boardHits = 0;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString appDir() const { return m_dir.path() + QLatin1Char('/'); }

    QProcessEnvironment environment() const { return headlessEnvironment(); }
    // The default timeout is 120000 ms.
    ProgramRun run(const QStringList &arguments, int timeout = 120000)
    {
        return runProgram(m_program, arguments, environment(), timeout);
    }
    QVariant sql(const QString &statement) { return historyValue(appDir(), statement); }

private Q_SLOTS:
    void initTestCase()
    {
        m_program = path(QStringLiteral("lumitra"));
        QVERIFY(copyPrograms(m_dir.path()));
        // A board that gains a thread after its first two answers.
        HttpServer::Route board;
        // Receives the request number. From the third request on, the board lists two more
        // threads. So the first round of each of the two watches sees two threads, and later
        // rounds see four.
        board.dynamicBody = [this](int hit) {
            m_boardHits = hit;
            QString html = QStringLiteral("<meta charset=utf-8><div><a href=\"/t/1\">投票评选 甲</a></div>"
                                          "<div><a href=\"/t/2\">闲聊 乙</a></div>");
            if (hit > 2)
                html += QStringLiteral("<div><a href=\"/t/3\">投票评选 丙</a></div><div><a href=\"/t/4\">闲聊 丁</a></div>");
            return html.toUtf8();
        };
        m_server.route("/board", board);
        // A list line is the address followed by a label after a space.
        writeBytes(path(QStringLiteral("board.txt")), m_server.url("/board").toEncoded() + " 版面\n");
    }

    void usageAndRefusals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // The expected status is 2 for a malformed command line and 1 for a well-formed command
        // that names an unknown watch.
        QTest::newRow("add without a list") << QStringList{"watch", "add", "x"} << 2 << QStringLiteral("需要 --list FILE");
        QTest::newRow("every out of range") << QStringList{"watch", "add", "x", "--list", "board.txt", "--every", "0"} << 2
                                            << QStringLiteral("--every: 0 不在 1 到 10080 之间");
        QTest::newRow("unknown watch") << QStringList{"watch", "edit", "nobody", "--every", "5"} << 1 << QStringLiteral("没有名为“nobody”");
        QTest::newRow("unknown watch command") << QStringList{"watch", "rnu"} << 2 << QStringLiteral("未知命令");
        QTest::newRow("a mistyped command") << QStringList{"scna", "list.txt"} << 2 << QStringLiteral("未知命令");
        QTest::newRow("an unknown option") << QStringList{"--bogus"} << 2 << QStringLiteral("未知选项");
        QTest::newRow("a short unknown option") << QStringList{"-x"} << 2 << QStringLiteral("未知选项");
    }
    void usageAndRefusals()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        // QProcess is used directly so the working directory is the temporary folder, where the
        // relative board.txt resolves. Standard output must stay empty.
        QProcess p;
        p.setProcessEnvironment(environment());
        p.setWorkingDirectory(m_dir.path());
        p.start(m_program, arguments);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), exitCode);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(message), qPrintable(err));
        QVERIFY(p.readAllStandardOutput().isEmpty());
    }

    // A list line that is not an address is named before anything is saved.
    void badListIsRefusedWithItsLine()
    {
        writeBytes(path(QStringLiteral("bad.txt")), m_server.url("/board").toEncoded() + "\nbbs.example/list-2\n");
        const ProgramRun r = run({QStringLiteral("watch"), QStringLiteral("add"), QStringLiteral("坏的"), QStringLiteral("--list"),
                           path(QStringLiteral("bad.txt"))});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(QString::fromUtf8(r.err).contains(QStringLiteral("第 2 行不是网址：bbs.example/list-2")), r.err.constData());
        // Nothing was saved, so the list of watches prints nothing.
        QCOMPARE(run({QStringLiteral("watch"), QStringLiteral("list")}).out, QByteArray());
    }

    // The service without a display: two watches of one board with different keywords. Each round
    // is recorded as its watch's; the first records what is there, and a thread added between
    // rounds is the only new one.
    void serviceRunsTheWatches()
    {
        // Two watches of one board, each requiring its own keyword.
        for (const auto &[name, keyword] : {std::pair{"投票", "投票"}, std::pair{"闲聊", "闲聊"}}) {
            const ProgramRun added = run({QStringLiteral("watch"), QStringLiteral("add"), QString::fromUtf8(name), QStringLiteral("--list"),
                                   path(QStringLiteral("board.txt")), QStringLiteral("--must"), QString::fromUtf8(keyword),
                                   QStringLiteral("--interval"), QStringLiteral("1"), QStringLiteral("--every"), QStringLiteral("60")});
            QVERIFY2(added.exitCode == 0, added.err.constData());
        }
        QProcess service;
        service.setProcessEnvironment(environment());
        service.start(m_program, {QStringLiteral("watch"), QStringLiteral("daemon")});
        QVERIFY(service.waitForStarted());
        // Both are due at once. A round is over for the scheduler when it has set the watch's next
        // run, which comes a moment after the round's own process has recorded its end.
        QVERIFY(waitUntil([&] { return sql(QStringLiteral("SELECT count(*) FROM searches WHERE ended = 'finished'")).toInt() == 2; }, 90000));
        QVERIFY(waitUntil([&] { return sql(QStringLiteral("SELECT count(*) FROM watches WHERE next_run_at IS NOT NULL")).toInt() == 2; }, 30000));
        // A second scheduler of the same folder leaves it to the first.
        const ProgramRun second = run({QStringLiteral("watch"), QStringLiteral("daemon")});
        QCOMPARE(second.exitCode, 1);
        QVERIFY2(QString::fromUtf8(second.err).contains(QStringLiteral("另一个调度程序")), second.err.constData());

        // Due again now, as another program may make it: the service sees the change by itself.
        sql(QStringLiteral("UPDATE watches SET next_run_at = NULL"));
        // Two more finished rounds make four. By now the board has served more than two requests,
        // so the added threads are present.
        QVERIFY(waitUntil([&] { return sql(QStringLiteral("SELECT count(*) FROM searches WHERE ended = 'finished'")).toInt() == 4; }, 90000));
        ::kill(pid_t(service.processId()), SIGTERM);
        QVERIFY(waitUntil([&] { return service.state() == QProcess::NotRunning; }, 60000));
        QCOMPARE(service.exitCode(), 0);

        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM searches WHERE watch_id IS NULL")).toInt(), 0);
        // The first query reaches the watch through the search and the second through the result's
        // own watch_id. Each watch has exactly one new thread, the one that matches its keyword.
        QCOMPARE(sql(QStringLiteral("SELECT group_concat(r.title, ',') FROM results r JOIN searches s ON s.id = r.search_id"
                                    " JOIN watches w ON w.id = s.watch_id WHERE r.is_new AND w.name = '投票' ORDER BY r.id")).toString(),
                 QStringLiteral("投票评选 丙"));
        QCOMPARE(sql(QStringLiteral("SELECT group_concat(r.title, ',') FROM results r JOIN watches w ON w.id = r.watch_id"
                                    " WHERE r.is_new AND w.name = '闲聊' ORDER BY r.id")).toString(),
                 QStringLiteral("闲聊 丁"));
        const ProgramRun results = run({QStringLiteral("watch"), QStringLiteral("results"), QStringLiteral("投票"), QStringLiteral("--new-only")});
        // Each results line is the title, a bar, then the address.
        QCOMPARE(results.out, QByteArray("投票评选 丙|" + m_server.url("/t/3").toEncoded() + "\n"));
        const ProgramRun list = run({QStringLiteral("watch"), QStringLiteral("list"), QStringLiteral("--format"), QStringLiteral("jsonl")});
        const QList<QByteArray> lines = list.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        const QJsonObject o = QJsonDocument::fromJson(lines.first()).object();
        for (const char *field : {"name", "enabled", "every_minutes", "next_run_at", "last_run_at", "last_new", "last_failed", "health"})
            QVERIFY2(o.contains(QLatin1String(field)), field);
        // The last round of the watch found one new thread, and its health is ok.
        QCOMPARE(o.value(QStringLiteral("last_new")).toInt(), 1);
        QCOMPARE(o.value(QStringLiteral("health")).toString(), QStringLiteral("ok"));
    }

    // A scheduler killed during a round: the round is found interrupted at the next start, and
    // its watch runs again.
    void killedSchedulerLosesNoRound()
    {
        // A route set to hang, so the round started on it never finishes.
        HttpServer::Route slow;
        slow.hang = true;
        m_server.route("/slow", slow);
        writeBytes(path(QStringLiteral("slow.txt")), m_server.url("/slow").toEncoded() + "\n");
        QCOMPARE(run({QStringLiteral("watch"), QStringLiteral("add"), QStringLiteral("慢"), QStringLiteral("--list"),
                      path(QStringLiteral("slow.txt")), QStringLiteral("--interval"), QStringLiteral("1")}).exitCode, 0);
        // Pausing the two earlier watches leaves the slow one as the only watch to run.
        QCOMPARE(run({QStringLiteral("watch"), QStringLiteral("edit"), QStringLiteral("投票"), QStringLiteral("--paused")}).exitCode, 0);
        QCOMPARE(run({QStringLiteral("watch"), QStringLiteral("edit"), QStringLiteral("闲聊"), QStringLiteral("--paused")}).exitCode, 0);
        QProcess service;
        service.setProcessEnvironment(environment());
        service.start(m_program, {QStringLiteral("watch"), QStringLiteral("daemon")});
        QVERIFY(waitUntil([&] { return m_server.hits("/slow") == 1; }, 60000));
        // Killing the service leaves the round's search with no end recorded, which the next wait
        // confirms.
        service.kill();
        QVERIFY(service.waitForFinished());
        QVERIFY(waitUntil([&] { return sql(QStringLiteral("SELECT count(*) FROM searches s JOIN watches w ON w.id = s.watch_id"
                                                         " WHERE w.name = '慢' AND s.ended IS NULL")).toInt() == 1; }, 10000));
        service.start(m_program, {QStringLiteral("watch"), QStringLiteral("daemon")});
        // A second request to /slow shows the watch was run again after restart.
        QVERIFY(waitUntil([&] { return m_server.hits("/slow") == 2; }, 60000)); // runs again
        // The earliest search of the slow watch was marked interrupted when the new scheduler
        // started.
        QCOMPARE(sql(QStringLiteral("SELECT ended FROM searches s JOIN watches w ON w.id = s.watch_id WHERE w.name = '慢' ORDER BY s.id")).toString(),
                 QStringLiteral("interrupted"));
        service.kill();
        service.waitForFinished();
    }

    // One document round-trips every watch; a broken one changes nothing and says why.
    void exportAndImport()
    {
        // Exports the three watches: the two keyword watches and the slow one.
        const QString file = path(QStringLiteral("watches.json"));
        QCOMPARE(run({QStringLiteral("watch"), QStringLiteral("export"), file}).exitCode, 0);
        // Only the first 40 bytes are kept, making JSON that does not parse. The import must
        // report that it imported no watches.
        writeBytes(path(QStringLiteral("broken.json")), readAll(file).left(40));
        const ProgramRun broken = run({QStringLiteral("watch"), QStringLiteral("import"), path(QStringLiteral("broken.json"))});
        QCOMPARE(broken.exitCode, 1);
        QVERIFY2(QString::fromUtf8(broken.err).contains(QStringLiteral("没有导入任何监视任务")), broken.err.constData());
        // Removing one watch makes the import add 1 and replace the other 2.
        QCOMPARE(run({QStringLiteral("watch"), QStringLiteral("remove"), QStringLiteral("闲聊")}).exitCode, 0);
        const ProgramRun imported = run({QStringLiteral("watch"), QStringLiteral("import"), file});
        QVERIFY2(QString::fromUtf8(imported.err).contains(QStringLiteral("新增 1，替换 2")), imported.err.constData());
        QCOMPARE(run({QStringLiteral("watch"), QStringLiteral("list")}).out.count('\n'), 3);
    }

    // A service started while the window runs the watches takes them over: the window's
    // scheduler yields once its rounds have ended, and the service runs the folder from then on.
    void serviceTakesOverFromTheWindow()
    {
        // Every watch is disabled, so no round is running and the window's scheduler can yield at
        // once.
        sql(QStringLiteral("UPDATE watches SET enabled = 0"));
        // An in-process scheduler registered as the window's, set to yield when a service starts.
        WatchService window(appDir(), m_program, QLatin1String(kWindowScheduler));
        window.setYieldsToService(true);
        QSignalSpy handedOver(&window, &WatchService::handedOver);
        // start() returns true when this scheduler took the folder.
        QCOMPARE(window.start().value_or(false), true);
        QProcess service;
        service.setProcessEnvironment(environment());
        service.start(m_program, {QStringLiteral("watch"), QStringLiteral("daemon")});
        QVERIFY(service.waitForStarted());
        QVERIFY(waitUntil([&] { return handedOver.size() == 1; }, 30000));
        QVERIFY(!window.isRunning());
        // The lock file names the service once the handover is done.
        QVERIFY(waitUntil([&] { return readAll(appDir() + QLatin1String(kSchedulerLock)).contains("lumitra-watchd"); }, 30000));
        QCOMPARE(service.state(), QProcess::Running);
        // Starting the window's scheduler again now returns false, because the service holds the
        // folder.
        QCOMPARE(window.start().value_or(true), false); // the service holds the folder now
        ::kill(pid_t(service.processId()), SIGTERM);
        const bool ended = waitUntil([&] { return service.state() == QProcess::NotRunning; }, 30000);
        const QByteArray said = service.readAllStandardError();
        QVERIFY2(ended, said.constData());
        QCOMPARE(service.exitCode(), 0);
        // The service's standard error must contain the message it printed while waiting for the
        // window's scheduler to hand over.
        QVERIFY2(QString::fromUtf8(said).contains(QStringLiteral("等它交出")), said.constData());
    }
};

LUMITRA_TEST_MAIN(TestWatchCommandLine)
#include "tst_watchcli.moc"
