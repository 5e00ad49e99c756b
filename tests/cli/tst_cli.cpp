// `lumitra scan` and `lumitra generate`, run as processes of their own, with the real engine and
// no display, against a loopback forum served here.

#include "support/files.h"
#include "support/httpserver.h"
#include "support/program.h"
#include "support/scripteddialogs.h"
#include "support/testmain.h"
#include "support/wait.h"
#include "core/files/codepage.h"
#include "core/stores/history.h"
#include "ui/bbskit.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

using namespace lumitra;

namespace {

using Run = ProgramRun;

} // namespace

// Runs the built program as a child process for each test. All tests share one loopback server and
// one temporary folder, so routes added by one test stay served for later ones, and the history
// database in that folder builds up across tests. Tests that check history take the first search
// listed as the one they just ran.
class TestCommandLine : public QObject
{
    Q_OBJECT

    HttpServer m_server;
    // Holds the program copy, every list and keyword file, the cookies and the history. Nothing is
    // written outside it except the stale profile copy made in cookiesOnAFreshProfile.
    QTemporaryDir m_dir;
    QString m_program; // a copy of the program in m_dir, so its history lives there
    // The two-line list of /list/1 and /list/2 written by initTestCase. It is shared by formats
    // and by the piped-list case in listsFromAnywhere.
    QString m_list;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // The timeout is in milliseconds, so the default of 120000 allows two minutes per run. The
    // result carries the exit code and the raw bytes of standard output and standard error.
    Run run(const QStringList &arguments, int timeout = 120000)
    {
        return runProgram(m_program, arguments, headlessEnvironment(), timeout);
    }

    // Each page has four links, and each one tests a rule. For page 1 they are `第1页 投票评选 "精华", 一`
    // at /t/1-1, `闲聊`, `投票评选 2010` and `第1页 重复` at /T/1-1. The first title has a quote and a
    // comma, which forces CSV quoting. The last link differs from the first only in the case of
    // its path. With --no-filter, listsFromAnywhere still expects only three lines a page.
    QString listPage(int page) const
    {
        return QStringLiteral("<!DOCTYPE html><meta charset=utf-8><div>"
                              "<a href=\"/t/%1-1\">第%1页 投票评选 \"精华\", 一</a></div>"
                              "<div><a href=\"/t/%1-2\">闲聊</a></div>"
                              "<div><a href=\"/t/%1-3\">投票评选 2010</a></div>"
                              "<div><a href=\"/T/%1-1\">第%1页 重复</a></div>")
            .arg(page);
    }

private Q_SLOTS:
    // Runs once before all tests. The program copy, both list pages and the list file must exist
    // before any test starts.
    void initTestCase()
    {
        m_program = path(QStringLiteral("lumitra"));
        // The test binary is expected to sit one folder below the built program. The copy keeps
        // its history and profile inside m_dir, away from the user's own.
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/../lumitra"), m_program));
        // Gives read, write and execute to the owner only, so the copy can be started as a
        // process.
        QFile::setPermissions(m_program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (int p = 1; p <= 2; ++p)
            m_server.page("/list/" + QByteArray::number(p), listPage(p));
        m_list = path(QStringLiteral("list.txt"));
        // The first line has text after the address, separated by a space, and the program must
        // accept it. The second line is a bare address. Both lines end in a lone line feed.
        writeBytes(m_list, m_server.url("/list/1").toEncoded() + " 第一页\n" + m_server.url("/list/2").toEncoded() + "\n");
    }

    // The expected bytes, per format, for two pages. txt writes `title|address` with line feeds.
    // csv writes a header row, then title, address, page and list line, each row ending in CRLF.
    // The title is quoted and its inner quotes are doubled because it contains both a quote and a
    // comma.
    void formats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray base = m_server.url("").toEncoded();
        QTest::newRow("txt") << "txt"
                             << QByteArray("第1页 投票评选 \"精华\", 一|" + base + "/t/1-1\n"
                                           "第2页 投票评选 \"精华\", 一|" + base + "/t/2-1\n");
        QTest::newRow("csv") << "csv"
                             << QByteArray("\xEF\xBB\xBF" "标题,网址,所在页面,列表行号\r\n"
                                           "\"第1页 投票评选 \"\"精华\"\", 一\"," + base + "/t/1-1," + base + "/list/1,1\r\n"
                                           "\"第2页 投票评选 \"\"精华\"\", 一\"," + base + "/t/2-1," + base + "/list/2,2\r\n");
    }
    void formats()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, expected);
        // Traced for page 1: 闲聊 lacks both words, `投票评选 2010` is dropped by --not, and `第1页 重复`
        // lacks 投票. That leaves one result a page. --interval 0 skips the wait between pages, and
        // --no-history keeps these runs out of the shared history.
        const Run r = run({QStringLiteral("scan"), m_list, QStringLiteral("--must"), QStringLiteral("投票"),
                           QStringLiteral("--must"), QStringLiteral("评选"), QStringLiteral("--not"),
                           QStringLiteral("2010"), QStringLiteral("--interval"), QStringLiteral("0"),
                           QStringLiteral("--format"), format, QStringLiteral("--no-history")});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.out, expected);
        QVERIFY2(r.err.contains("第 2/2 行"), r.err.constData()); // progress on standard error
    }

    // The second run reuses the first run's history, so --new-only can tell the thread already
    // seen from the one added since.
    void jsonLinesAndNewOnly()
    {
        // Keywords from a file in code page 936; the first run lists both threads as new.
        writeBytes(path(QStringLiteral("must.txt")), toCp936(QStringLiteral("投票\r\n评选\r\n")));
        HttpServer::Route board;
        // The body grows with the request count. The first scan, which sees hit 1, gets only 甲.
        // Every later request also gets 乙.
        board.dynamicBody = [](int hit) {
            QString html = QStringLiteral("<meta charset=utf-8><div><a href=\"/t/a\">投票评选 甲</a></div>");
            if (hit > 1)
                html += QStringLiteral("<div><a href=\"/t/b\">投票评选 乙</a></div>");
            return html.toUtf8();
        };
        m_server.route("/board", board);
        const QString list = path(QStringLiteral("board.txt"));
        writeBytes(list, m_server.url("/board").toEncoded() + "\n");
        const QStringList args = {QStringLiteral("scan"), list, QStringLiteral("--must-file"), path(QStringLiteral("must.txt")),
                                  QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--format"),
                                  QStringLiteral("jsonl"), QStringLiteral("--quiet")};
        Run first = run(args);
        QCOMPARE(first.exitCode, 0);
        QVERIFY2(first.err.isEmpty(), first.err.constData()); // --quiet: nothing but results
        // Splitting on line feeds gives one JSON document, then an empty piece after the final
        // line feed.
        QList<QByteArray> lines = first.out.split('\n');
        QCOMPARE(lines.size(), 2); // one result and the final line break
        const QJsonObject o = QJsonDocument::fromJson(lines[0]).object();
        QCOMPARE(o.value(QStringLiteral("title")).toString(), QStringLiteral("投票评选 甲"));
        QCOMPARE(o.value(QStringLiteral("address")).toString(), m_server.url("/t/a").toString());
        QCOMPARE(o.value(QStringLiteral("page")).toString(), m_server.url("/board").toString());
        QCOMPARE(o.value(QStringLiteral("line")).toInt(), 1);
        QCOMPARE(o.value(QStringLiteral("new")).toBool(), true);
        // first_seen must be an ISO 8601 timestamp with milliseconds, or the parsed date is
        // invalid.
        QVERIFY(QDateTime::fromString(o.value(QStringLiteral("first_seen")).toString(), Qt::ISODateWithMs).isValid());

        // The same arguments keep history on. 甲 is now recorded, so --new-only leaves only 乙,
        // which the second request added.
        Run second = run(args + QStringList{QStringLiteral("--new-only")});
        QCOMPARE(second.exitCode, 0);
        lines = second.out.split('\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(QJsonDocument::fromJson(lines[0]).object().value(QStringLiteral("title")).toString(), QStringLiteral("投票评选 乙"));
    }

    // Exit code 1 means the run itself failed, here a list file that does not exist. Exit code 2
    // means a usage error. The message column is a substring that standard error must contain. For
    // a value left out after --to, only the command prefix is checked.
    void usageAndMissingList_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing list") << QStringList{"scan", "/no/such/list.txt"} << 1 << QStringLiteral("网址列表文件不存在：/no/such/list.txt");
        QTest::newRow("unknown option") << QStringList{"scan", "x.txt", "--bogus"} << 2 << QStringLiteral("bogus");
        QTest::newRow("bad interval") << QStringList{"scan", "x.txt", "--interval", "5s"} << 2 << QStringLiteral("--interval: '5s'");
        // 61 is refused even though it is a valid integer, so there is an upper bound on the
        // interval.
        QTest::newRow("interval too long") << QStringList{"scan", "x.txt", "--interval", "61"} << 2 << QStringLiteral("--interval: 61");
        QTest::newRow("bad format") << QStringList{"scan", "x.txt", "--format", "xml"} << 2 << QStringLiteral("--format: 'xml'");
        // --new-only depends on history, so combining it with --no-history is refused.
        QTest::newRow("new-only without history") << QStringList{"scan", "x.txt", "--new-only", "--no-history"} << 2 << QStringLiteral("--new-only");
        QTest::newRow("no list") << QStringList{"scan"} << 2 << QStringLiteral("lumitra scan LIST");
        QTest::newRow("bad generator count") << QStringList{"generate", "--to", "$1G"} << 2
                                             << QStringLiteral("lumitra generate: --to: “$1G”不是整数");
        QTest::newRow("generator value missing") << QStringList{"generate", "--to"} << 2
                                                 << QStringLiteral("lumitra generate: ");
        QTest::newRow("mixed generator forms") << QStringList{"generate", "--to", "3", "--first-to", "3"} << 2 << QStringLiteral("不能同用");
    }
    // Every usage row names x.txt, which does not exist. Getting exit code 2 rather than 1
    // therefore shows that arguments are checked before the list file is opened.
    void usageAndMissingList()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const Run r = run(arguments);
        QCOMPARE(r.exitCode, exitCode);
        const QString err = QString::fromUtf8(r.err);
        QVERIFY2(err.contains(message), qPrintable(err));
        QCOMPARE(err.count(QLatin1Char('\n')), 1); // one clear line, no engine output
        QVERIFY(r.out.isEmpty());
    }

    // Ctrl+C stops after the current page: what was found is written, the search is recorded as
    // stopped, and standard error prints the command that resumes it; that command, run as is,
    // adds the remaining pages' results to the same file.
    void interruptedScanResumes()
    {
        // Thirty lines alternate between the two pages: i=0 gives /list/1, i=1 gives /list/2, and
        // so on. With the filter below each page yields one thread, so the count of results equals
        // the count of pages done.
        QByteArray bytes;
        for (int i = 0; i < 30; ++i)
            bytes += m_server.url("/list/" + QByteArray::number(i % 2 + 1)).toEncoded() + "\n";
        const QString list = path(QStringLiteral("long list.txt"));
        writeBytes(list, bytes);
        const QString out = path(QStringLiteral("found.txt"));
        QProcess p;
        p.setProcessEnvironment(headlessEnvironment());
        p.setWorkingDirectory(m_dir.path());
        p.start(m_program, {QStringLiteral("scan"), list, QStringLiteral("--must"), QStringLiteral("投票评选"),
                            QStringLiteral("--not=2010"), QStringLiteral("--interval"), QStringLiteral("1"),
                            QStringLiteral("--from"), QStringLiteral("0"), QStringLiteral("--output"), out});
        QVERIFY(p.waitForStarted());
        QByteArray err;
        // readAllStandardError consumes what it returns, so the text is appended to err on each
        // poll. That keeps the progress line from being lost between polls.
        QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains("第 3/30 行"), 60000);
        QVERIFY(QFile::exists(out + QStringLiteral(".part"))); // written page by page
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(waitUntil([&p] { return p.state() == QProcess::NotRunning; }, 60000));
        err += p.readAllStandardError();
        // 128 + SIGINT is the shell's convention for an exit caused by that signal: 130 where
        // SIGINT is 2.
        QCOMPARE(p.exitCode(), 128 + SIGINT);
        const QString text = QString::fromUtf8(err);
        const QString marker = QStringLiteral("从这里继续：");
        const qsizetype at = text.indexOf(marker);
        QVERIFY2(at > 0, qPrintable(text));
        // The resume command is the rest of the line after the marker.
        const QString resume = text.mid(at + marker.size()).section(QLatin1Char('\n'), 0, 0);
        const int resumeAt = resume.section(QStringLiteral("--from "), 1).section(QLatin1Char(' '), 0, 0).toInt();
        QVERIFY2(resumeAt >= 3 && resumeAt < 30, qPrintable(text));
        // With one thread a page, a file holding resumeAt lines means --from counts the lines
        // already done. Stopping after 5 pages prints --from 5.
        QCOMPARE(readAll(out).count('\n'), resumeAt); // one thread a page
        QVERIFY(!QFile::exists(out + QStringLiteral(".part")));

        // historyPath is given the folder with a trailing slash. The history lives next to the
        // program copy.
        auto history = HistoryStore::open(historyPath(m_dir.path() + QLatin1Char('/'))).store;
        QVERIFY(history);
        const auto last = history->searches().value().first();
        QCOMPARE(last.ended, std::optional<SearchEnd>(SearchEnd::Stopped));
        QCOMPARE(last.pages, resumeAt);
        QCOMPARE(last.lastLine, resumeAt);

        // The printed line, run by a shell as a user would paste it.
        QProcess shell;
        shell.setProcessEnvironment(headlessEnvironment());
        shell.setWorkingDirectory(m_dir.path());
        // The line is run through /bin/sh exactly as printed, so it must quote the list name "long
        // list.txt", which contains a space. A later --interval 0 is appended to speed up the
        // rest, and the test expects that repeat to be accepted.
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), resume + QStringLiteral(" --interval 0")});
        QVERIFY(waitUntil([&shell] { return shell.state() == QProcess::NotRunning; }, 120000));
        QVERIFY2(shell.exitCode() == 0, shell.readAllStandardError().constData());
        const QList<QByteArray> found = readAll(out).split('\n');
        // resumeAt lines came from the stopped run and 30 − resumeAt from the resumed one. Both
        // were appended to the same file.
        QCOMPARE(found.size() - 1, 30); // the stopped search's threads, then the rest
        // Line i must come from page i % 2 + 1, so the resumed results follow the earlier ones in
        // list order.
        for (int line = 0; line < 30; ++line)
            QVERIFY2(found[line].startsWith("第" + QByteArray::number(line % 2 + 1) + "页 投票评选"), found[line].constData());
        // The resumed run is recorded as a search of its own, covering only the pages it did.
        QCOMPARE(history->searches().value().first().pages, 30 - resumeAt);
    }

    // A list read from a pipe is read once (not counted from the pipe, then found empty); a
    // pipe that never ends stops at the first Ctrl+C; a list named in code page 936 is found and
    // remembered by that name; a line of megabytes is recorded as an address too long, without
    // bringing the program down, and the next line is searched.
    void listsFromAnywhere()
    {
        const QProcessEnvironment env = headlessEnvironment();
        const auto finished = [](QProcess &p) { return waitUntil([&p] { return p.state() == QProcess::NotRunning; }, 120000); };
        {
            QProcess p;
            p.setProcessEnvironment(env);
            // The list comes through a pipe. Closing the write channel gives the program end of
            // input. Without that, this run would be the endless-pipe case that follows.
            p.start(m_program, {QStringLiteral("scan"), QStringLiteral("/dev/stdin"), QStringLiteral("--no-filter"),
                                QStringLiteral("--interval"), QStringLiteral("0")});
            QVERIFY(p.waitForStarted());
            p.write(readAll(m_list));
            p.closeWriteChannel();
            QVERIFY(finished(p));
            const QByteArray out = p.readAllStandardOutput();
            QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
            QCOMPARE(out.count('\n'), 6); // every link of both pages, each address once a page
            auto history = HistoryStore::open(historyPath(m_dir.path() + QLatin1Char('/'))).store;
            // History keeps the list path as typed, even for a pipe.
            QCOMPARE(history->searches().value().first().settings.listPath, QStringLiteral("/dev/stdin"));
        }
        {
            QProcess p; // a pipe that never ends: the first Ctrl+C ends the wait
            p.setProcessEnvironment(env);
            p.start(m_program, {QStringLiteral("scan"), QStringLiteral("/dev/stdin"), QStringLiteral("--no-history")});
            QVERIFY(p.waitForStarted());
            // The half-second pause lets the program reach its blocking read before the signal
            // arrives.
            QTest::qWait(500);
            ::kill(pid_t(p.processId()), SIGINT);
            QVERIFY(p.waitForFinished(10000));
            QCOMPARE(p.exitCode(), 128 + SIGINT);
        }
        {
            // /dev/zero never ends and holds no line breaks. The program must give up with exit
            // code 1 and a message, not read forever.
            const Run r = run({QStringLiteral("scan"), QStringLiteral("/dev/zero"), QStringLiteral("--no-history")});
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(QString::fromUtf8(r.err).contains(QStringLiteral("不像是网址列表")), r.err.constData());
        }
        {
            const QByteArray gbkName = m_dir.path().toUtf8() + "/\xc2\xdb\xcc\xb3.txt"; // 论坛.txt in code page 936
            QFile named(QFile::decodeName(gbkName));
            // The file is created with ::open so that its name is exactly these bytes, whatever
            // the locale makes of them.
            const int fd = ::open(gbkName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            QVERIFY(fd >= 0);
            // 10 << 20 is 10,485,760 zero bytes on the first line. The second line is the /list/1
            // address.
            const QByteArray lines = QByteArray(10 << 20, '\0') + "\n" + m_server.url("/list/1").toEncoded() + "\n";
            QCOMPARE(::write(fd, lines.constData(), size_t(lines.size())), ssize_t(lines.size()));
            ::close(fd);
            QProcess p;
            p.setProcessEnvironment(env);
            // The name's bytes as a shell passes them: not text in this locale.
            p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"),
                                                QStringLiteral("exec \"$0\" scan \"$(printf '%1/\\302\\333\\314\\263.txt')\" --no-filter --interval 0")
                                                    .arg(m_dir.path()),
                                                m_program});
            QVERIFY(finished(p));
            const QByteArray err = p.readAllStandardError();
            // Exit code 3 means the scan ran but at least one line failed. The unreachable page
            // case uses it too.
            QCOMPARE(p.exitCode(), 3); // the first line failed
            QVERIFY2(QString::fromUtf8(err).contains(QStringLiteral("网址太长")), err.constData());
            // Three lines are the links of /list/1 under --no-filter.
            QCOMPARE(p.readAllStandardOutput().count('\n'), 3); // the second line was searched
            auto history = HistoryStore::open(historyPath(m_dir.path() + QLatin1Char('/'))).store;
            const auto last = history->searches().value().first();
            // The odd name is recorded as text, 论坛.txt, not as raw bytes.
            QCOMPARE(last.settings.listPath, m_dir.path() + QStringLiteral("/论坛.txt"));
            const auto pages = history->pages(last.id).value();
            QCOMPARE(pages.size(), 2);
            QCOMPARE(pages.first().outcome, PageOutcome::BadAddress);
            // The stored address is cut to at most 201 characters rather than keeping the 10 MB
            // line.
            QVERIFY(pages.first().address.size() <= 201);
            ::unlink(gbkName.constData());
        }
    }

    // Matching as a Chinese reader means it, when asked: traditional titles for a simplified
    // keyword, full-width letters; the title listed as the page has it. A pattern that does not
    // compile is refused before anything runs, naming its line.
    void matchOptions()
    {
        // The page uses the traditional form 評選 and full-width ＰＳ５. The simplified keyword 评选 and
        // the plain ps5 match none of it exactly.
        m_server.page("/trad", QStringLiteral("<meta charset=utf-8><a href=\"/t/1\">年度評選 ＰＳ５</a><a href=\"/t/2\">閒聊</a>"));
        const QString list = path(QStringLiteral("trad.txt"));
        writeBytes(list, m_server.url("/trad").toEncoded() + "\n");
        const QStringList scan{QStringLiteral("scan"), list, QStringLiteral("--must"), QStringLiteral("评选"), QStringLiteral("--must"),
                               QStringLiteral("ps5"), QStringLiteral("--interval"), QStringLiteral("0")};
        Run r = run(scan);
        QCOMPARE(r.exitCode, 0);
        // No match still exits 0: an empty result is not a failure.
        QCOMPARE(r.out, QByteArray()); // exact: nothing
        r = run(scan + QStringList{QStringLiteral("--fold-chinese"), QStringLiteral("--fold-width"), QStringLiteral("--ignore-case")});
        QCOMPARE(r.exitCode, 0);
        // The output keeps the title as the page spells it, not its folded form.
        QCOMPARE(QString::fromUtf8(r.out), QStringLiteral("年度評選 ＰＳ５|") + m_server.url("/t/1").toString() + QLatin1Char('\n'));
        auto history = HistoryStore::open(historyPath(m_dir.path() + QLatin1Char('/'))).store;
        // The designated initializers follow the declared order that C++ requires. The test
        // expects all three switches to be stored with the search.
        QCOMPARE(history->searches().value().first().settings.match,
                 (MatchOptions{.ignoreCase = true, .foldWidth = true, .foldChinese = true}));
        // The --must pattern is a valid alternation. The --not pattern has an unbalanced
        // parenthesis, so it must be refused with exit code 2 before any page is fetched.
        r = run({QStringLiteral("scan"), list, QStringLiteral("--regex"), QStringLiteral("--must"), QStringLiteral("評選|评选"),
                 QStringLiteral("--not"), QStringLiteral("(2010")});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(QString::fromUtf8(r.err).contains(QStringLiteral("“不包含”第 1 行不是有效的正则表达式")), r.err.constData());
    }

    // A page with no answer is recorded failed and lists nothing: not the links of the engine's
    // own error page.
    void unreachablePageListsNothing()
    {
        const QString list = path(QStringLiteral("refused.txt"));
        // Judging by the expected network error, nothing answers on this port.
        writeBytes(list, "http://127.0.0.1:" + QByteArray::number(HttpServer::closedPort()) + "/\n");
        const Run r = run({QStringLiteral("scan"), list, QStringLiteral("--no-filter"), QStringLiteral("--interval"),
                           QStringLiteral("0")});
        // Exit code 3 with empty output: the failed page adds no links, and the history records
        // zero results with a NetworkError outcome.
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(QString::fromUtf8(r.err).contains(QStringLiteral("网络错误")), r.err.constData());
        auto history = HistoryStore::open(historyPath(m_dir.path() + QLatin1Char('/'))).store;
        const auto last = history->searches().value().first();
        QCOMPARE(last.results, 0);
        QCOMPARE(history->pages(last.id).value().first().outcome, PageOutcome::NetworkError);
    }

    // On a first run ever, cookies imported and kept are sent, kept, and counted as the engine's
    // store confirms them.
    void cookiesOnAFreshProfile()
    {
        // A second folder with its own program copy, so the profile and history start out absent.
        QTemporaryDir fresh;
        const QString program = fresh.filePath(QStringLiteral("lumitra"));
        QVERIFY(QFile::copy(m_program, program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        HttpServer::Route board;
        board.handler = [](const HttpServer::Request &r) {
            HttpServer::Response answer;
            answer.body = (r.cookie("session") == "fr3sh" ? QStringLiteral("<meta charset=utf-8><a href=\"/t/1\">会员帖</a>")
                                                          : QStringLiteral("<meta charset=utf-8><a href=\"/login\">请先登录</a>"))
                              .toUtf8();
            return answer;
        };
        m_server.route("/fresh", board);
        const QString list = fresh.filePath(QStringLiteral("list.txt"));
        writeBytes(list, m_server.url("/fresh").toEncoded() + "\n");
        const QString cookies = fresh.filePath(QStringLiteral("cookies.txt"));
        // A Netscape cookie file line: domain, subdomain flag, path, secure flag, expiry 0, name
        // and value, separated by tabs.
        writeBytes(cookies, "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tfr3sh\n");
        // What a power cut leaves: a lock file with garbage in it, and a killed program's copy of
        // the profile in the temporary folder. Neither is another program.
        writeBytes(fresh.filePath(QStringLiteral("tibrexprofile.lock")), QByteArray("\0\0garbage", 9));
        // `true` exits at once, so its process id belongs to no running program. The stale copy
        // below embeds that id, and the program is expected to remove it.
        QProcess gone;
        gone.start(QStringLiteral("true"));
        QVERIFY(gone.waitForFinished());
        const QString staleCopy = QDir::tempPath() + QStringLiteral("/lumitra-profile-%1-Ab12Cd").arg(gone.processId());
        QVERIFY(QDir().mkpath(staleCopy + QStringLiteral("/profile")));
        writeBytes(staleCopy + QStringLiteral("/profile/Cookies"), "secret");
        // run() uses m_program, so it is pointed at the fresh copy. It is restored before the
        // first check because a failing QVERIFY returns at once, which would otherwise leave later
        // tests running the wrong copy.
        const QString saved = m_program;
        m_program = program;
        const QStringList scan = {QStringLiteral("scan"), list, QStringLiteral("--interval"), QStringLiteral("0"),
                                  QStringLiteral("--no-history")};
        // The first run imports and keeps the cookie. The second run has no --cookies and must
        // still be signed in from the profile.
        const Run first = run(scan + QStringList{QStringLiteral("--cookies"), cookies, QStringLiteral("--keep-cookies")});
        const Run again = run(scan);
        m_program = saved;
        QVERIFY2(first.exitCode == 0, first.err.constData()); // the profile itself, not a copy
        QVERIFY(!QFileInfo::exists(staleCopy));
        QVERIFY2(first.out.startsWith(QStringLiteral("会员帖").toUtf8()), first.out.constData());
        QVERIFY2(QString::fromUtf8(first.err).contains(QStringLiteral("已导入 1 个Cookie。")), first.err.constData());
        QVERIFY2(again.out.startsWith(QStringLiteral("会员帖").toUtf8()), again.out.constData());
    }

    // Imported cookies count for that run only, unless they are to be kept.
    void cookiesForOneRunOrKept()
    {
        // Uses the shared profile in m_dir. The test must run after any test that expects to be
        // signed out there.
        HttpServer::Route board;
        board.handler = [](const HttpServer::Request &r) {
            HttpServer::Response answer;
            answer.body = r.cookie("session") == "k33p"
                              ? QStringLiteral("<meta charset=utf-8><a href=\"/t/1\">会员帖</a>").toUtf8()
                              : QStringLiteral("<meta charset=utf-8><a href=\"/login\">请先登录</a>").toUtf8();
            return answer;
        };
        m_server.route("/members", board);
        const QString list = path(QStringLiteral("members.txt"));
        writeBytes(list, m_server.url("/members").toEncoded() + "\n");
        const QString cookies = path(QStringLiteral("cookies.txt"));
        writeBytes(cookies, "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tk33p\nbroken line\n");
        const QStringList scan = {QStringLiteral("scan"), list, QStringLiteral("--interval"), QStringLiteral("0"),
                                  QStringLiteral("--no-history")};
        // The text before the first `|` of standard output, which is the first result's title.
        const auto titles = [](const Run &r) { return QString::fromUtf8(r.out).section(QLatin1Char('|'), 0, 0); };

        QCOMPARE(titles(run(scan)), QStringLiteral("请先登录"));
        Run once = run(scan + QStringList{QStringLiteral("--cookies"), cookies});
        QCOMPARE(titles(once), QStringLiteral("会员帖"));
        QVERIFY2(QString::fromUtf8(once.err).contains(QStringLiteral("已导入 1 个Cookie。跳过了 1 行格式不对的内容（第 2 行）。")),
                 once.err.constData());
        QVERIFY(!once.err.contains("k33p")); // a cookie's value is never shown
        QCOMPARE(titles(run(scan)), QStringLiteral("请先登录")); // not kept
        QCOMPARE(titles(run(scan + QStringList{QStringLiteral("--cookies"), cookies, QStringLiteral("--keep-cookies")})),
                 QStringLiteral("会员帖"));
        QCOMPARE(titles(run(scan)), QStringLiteral("会员帖")); // kept in the profile
        // The kept profile folder must be unreadable by group and others.
        QCOMPARE(QFile::permissions(path(QStringLiteral("tibrexprofile"))) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }

    // The same bytes as the generator window writes.
    void generateMatchesTheWindow_data()
    {
        QTest::addColumn<QStringList>("window"); // Edit1..Edit4, Edit12 or Edit5,6,7,9,10,8
        QTest::addColumn<QStringList>("arguments");
        // The window's rate field holds 1, while the command gives no --rate. The command's
        // default must therefore write the same bytes as 1.
        QTest::newRow("one counter") << QStringList{"http://bbs/list-", "1", "5", ".htm", "1"}
                                     << QStringList{"--prefix", "http://bbs/list-", "--from", "1", "--to", "5", "--suffix", ".htm"};
        // Both counters are written in hex forms, `$A` and `0xC`, which the window and the command
        // must read alike. The suffix is empty.
        QTest::newRow("rate and hex") << QStringList{QStringLiteral("论坛"), "$A", "0xC", "", "20"}
                                      << QStringList{"--prefix", QStringLiteral("论坛"), "--from", "$A", "--to", "0xC", "--rate", "20"};
        QTest::newRow("two counters") << QStringList{"two:", "a", "1", "3", "-b-", "10", ".c"}
                                      << QStringList{"--front", "a", "--first-from", "1", "--first-to", "3", "--middle", "-b-",
                                                     "--second-from", "10", "--back", ".c"};
        // Counters start below zero and the back part is empty, so both sides must agree on signs
        // and on an empty field.
        QTest::newRow("negative") << QStringList{"two:", "p", "-2", "0", "q", "-1", ""}
                                  << QStringList{"--front", "p", "--first-from", "-2", "--first-to", "0", "--middle", "q",
                                                 "--second-from", "-1"};
    }
    void generateMatchesTheWindow()
    {
        QFETCH(QStringList, window);
        QFETCH(QStringList, arguments);
        // The scripted dialogs answer the window's save prompt with fromWindow. The window's list
        // is written there.
        ScriptedDialogs dialogs;
        lumitra::ui::TbbsForm form(dialogs);
        const QString fromWindow = path(QStringLiteral("window.txt"));
        dialogs.fileAnswers = {fromWindow};
        // A first entry of "two:" selects the two-counter fields and button. Any other row fills
        // the one-counter fields.
        if (window.first() == QLatin1String("two:")) {
            form.Edit5->setText(window[1]);
            form.Edit6->setText(window[2]);
            form.Edit7->setText(window[3]);
            form.Edit9->setText(window[4]);
            form.Edit10->setText(window[5]);
            form.Edit8->setText(window[6]);
            form.SpeedButton2Click();
        } else {
            form.Edit1->setText(window[0]);
            form.Edit2->setText(window[1]);
            form.Edit3->setText(window[2]);
            form.Edit4->setText(window[3]);
            form.Edit12->setText(window[4]);
            form.SpeedButton1Click();
        }
        // The check fails if the window showed any error dialog.
        QVERIFY(dialogs.texts(QStringLiteral("error")).isEmpty());
        const QString fromCommand = path(QStringLiteral("command.txt"));
        const Run r = run(QStringList{QStringLiteral("generate")} + arguments + QStringList{QStringLiteral("--output"), fromCommand});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(readAll(fromCommand), readAll(fromWindow));
        QCOMPARE(r.out, QByteArray()); // nothing but the list goes to standard output
        // The line count the program reports must equal the CRLF count in the window's file. This
        // shows that both write CRLF line ends.
        QVERIFY2(r.err.contains("已写入 " + QByteArray::number(readAll(fromWindow).count("\r\n")) + " 行"), r.err.constData());
    }

    // A range that yields no line leaves an existing list alone and says so (the window writes an
    // empty list: a command run by mistake must not).
    void generateEmptyRangeLeavesTheList()
    {
        const QString list = path(QStringLiteral("existing.txt"));
        writeBytes(list, "http://bbs/1\r\n");
        // A range from 10 down to 5 yields no lines. The test expects exit code 2 and the file
        // left byte for byte.
        const Run r = run({QStringLiteral("generate"), QStringLiteral("--from"), QStringLiteral("10"), QStringLiteral("--to"),
                           QStringLiteral("5"), QStringLiteral("--output"), list});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(QString::fromUtf8(r.err).contains(QStringLiteral("未改动")), r.err.constData());
        QCOMPARE(readAll(list), QByteArray("http://bbs/1\r\n"));
    }

    // A stopped generate keeps the old list and leaves no temporary file; one killed outright
    // leaves a temporary file that the next run in that folder removes.
    void generateStoppedLeavesNothing()
    {
        // A folder of its own, so temporaries() sees only this test's files.
        QTemporaryDir folder;
        const QString list = folder.filePath(QStringLiteral("big.txt"));
        writeBytes(list, "old\r\n");
        // Two billion lines keep the program writing long enough to be signalled mid-run.
        const QStringList big{QStringLiteral("generate"), QStringLiteral("--prefix"), QStringLiteral("http://bbs/"),
                              QStringLiteral("--to"), QStringLiteral("2000000000"), QStringLiteral("--output"), list};
        const auto temporaries = [&folder] {
            return QDir(folder.path()).entryList({QStringLiteral("*.lumitra-*")}, QDir::Files);
        };
        // SIGTERM can be caught: the program must remove its temporary file, say so, and exit 128
        // + SIGTERM. SIGKILL cannot be caught, so exactly one temporary file is left behind.
        for (const int signal : {SIGTERM, SIGKILL}) {
            QProcess p;
            p.start(m_program, big);
            QVERIFY(p.waitForStarted());
            // The test waits until the temporary file exists and holds bytes, so the signal
            // arrives while it is being written.
            QVERIFY(waitUntil([&] { return !temporaries().isEmpty() && QFileInfo(folder.filePath(temporaries().first())).size() > 0; }, 30000));
            ::kill(pid_t(p.processId()), signal);
            QVERIFY(p.waitForFinished(30000));
            // With either signal, the old list stays as it was.
            QCOMPARE(readAll(list), QByteArray("old\r\n"));
            if (signal == SIGTERM) {
                QCOMPARE(p.exitCode(), 128 + SIGTERM);
                QVERIFY2(p.readAllStandardError().contains("未改动"), "the stop is told");
                QCOMPARE(temporaries(), QStringList());
            } else {
                QCOMPARE(temporaries().size(), 1);
            }
        }
        // A later run in the same folder, even with another output name, must remove the leftover
        // from the killed run.
        const Run r = run({QStringLiteral("generate"), QStringLiteral("--to"), QStringLiteral("2"), QStringLiteral("--output"),
                           folder.filePath(QStringLiteral("small.txt"))});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(temporaries(), QStringList());
    }
};

LUMITRA_TEST_MAIN(TestCommandLine)
#include "tst_cli.moc"
