// Forums read as threads by the program run as a process: listing pages shaped after the common
// engines, in two rounds (two threads posted, three bumped with new replies, one moved to the
// second page). `scan --threads` finds every thread once with its title, author, replies and pin;
// a watch's second round tells exactly the posted threads as new.

#include "support/files.h"
#include "support/forums.h"
#include "support/httpserver.h"
#include "support/program.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <map>

using namespace forums;

// Registering the enum lets Engine serve as the type of a QTest data column.
Q_DECLARE_METATYPE(forums::Engine)

class TestThreadsCommandLine : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Points to the copy of the program placed in the temporary folder by initTestCase.
    QString m_program;
    HttpServer m_server;
    // serve() is given this field's address, so the pages it answers follow whatever round is set
    // here. It must be set before each run to choose which board the program sees.
    int m_round = 1;
    // What `scan --threads` listed in each round, by the page it came from.
    std::map<int, QHash<QString, QList<QJsonObject>>> m_scans;
    // Standard error of each round's scan, shown when a page's threads do not match.
    std::map<int, QByteArray> m_errors;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Each run is allowed up to 300000 ms.
    ProgramRun run(const QStringList &arguments) { return runProgram(m_program, arguments, headlessEnvironment(), 300000); }
    // The history store is read from the temporary folder; the trailing slash is part of the
    // folder path historyValue expects.
    QVariant sql(const QString &statement) { return historyValue(m_dir.path() + QLatin1Char('/'), statement); }

    // Every engine's listing page addresses, in the order engines() gives. initTestCase writes
    // them, one per line, as the scan list.
    QStringList allPages() const
    {
        QStringList out;
        for (const Engine e : engines())
            out << pageAddresses(m_server, e);
        return out;
    }

    // The program runs at most once per round. The first data row of a round starts the scan, and
    // the other rows reuse the cached output. Each output line is a JSON object, and blank lines
    // are skipped. Objects are grouped under their "page" field so each listing page can be
    // checked by itself.
    const QHash<QString, QList<QJsonObject>> &scan(int round)
    {
        if (!m_scans.count(round)) {
            // The round is set before the run so the server answers with that round's board.
            m_round = round;
            const ProgramRun r = run({QStringLiteral("scan"), path(QStringLiteral("forums.txt")), QStringLiteral("--threads"),
                                      QStringLiteral("--no-filter"), QStringLiteral("--format"), QStringLiteral("jsonl"),
                                      QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--no-history")});
            m_errors[round] = r.err;
            QHash<QString, QList<QJsonObject>> byPage;
            for (const QByteArray &line : r.out.split('\n'))
                if (!line.trimmed().isEmpty()) {
                    const QJsonObject o = QJsonDocument::fromJson(line).object();
                    byPage[o.value(QStringLiteral("page")).toString()] << o;
                }
            m_scans[round] = byPage;
        }
        return m_scans[round];
    }

    // A thread as a line to compare: what its row must show exactly.
    static QString shown(const QString &title, const QString &author, qint64 replies, bool sticky)
    {
        // The title and author fill %1 and %2 first, then the replies and the sticky marker fill
        // the rest. For example, ("a", "b", 3, false) gives "a | b | 3 | -".
        return QStringLiteral("%1 | %2 | %3 | %4").arg(title, author).arg(replies).arg(sticky ? "置顶" : "-");
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_program = path(QStringLiteral("lumitra"));
        QVERIFY(copyPrograms(m_dir.path()));
        // The server must be serving before the list is written, because the page addresses come
        // from it.
        serve(m_server, &m_round);
        writeBytes(path(QStringLiteral("forums.txt")), allPages().join(QLatin1Char('\n')).toUtf8() + "\n");
    }

    void everyThreadOnce_data()
    {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<int>("round");
        // One row for each engine and round, so every engine is checked against both boards.
        for (const Engine e : engines())
            for (int round = 1; round <= 2; ++round)
                QTest::addRow("%s, round %d", qPrintable(engineName(e)), round) << e << round;
    }
    void everyThreadOnce()
    {
        QFETCH(Engine, engine);
        QFETCH(int, round);
        // Only the first row of each round pays for a program run; see scan().
        const auto &byPage = scan(round);
        const QStringList pages = pageAddresses(m_server, engine);
        for (int number = 1; number <= 2; ++number) {
            // pageAddresses lists page 1 first, so number 1 reads index 0.
            const QList<QJsonObject> listed = byPage.value(pages[number - 1]);
            QStringList got, wanted;
            QHash<QString, int> views;
            for (const QJsonObject &o : listed) {
                // A replies value that is missing or not an integer shows as -1, so it can never
                // match a real count.
                got << shown(o.value(QStringLiteral("title")).toString(), o.value(QStringLiteral("author")).toString(),
                             o.value(QStringLiteral("replies")).toInteger(-1), o.value(QStringLiteral("sticky")).toBool());
                // A null views value is stored as -1, which is what the Views::None case expects.
                views.insert(o.value(QStringLiteral("title")).toString(),
                             o.value(QStringLiteral("views")).isNull() ? -1 : o.value(QStringLiteral("views")).toInt());
            }
            for (const Thread &t : page(round, number))
                wanted << shown(t.title, t.author, t.replies, t.sticky);
            // Both lists are sorted so that row order on the page does not matter. Duplicates are
            // kept, so a thread listed twice still fails the comparison.
            got.sort();
            wanted.sort();
            QVERIFY2(got == wanted, qPrintable(QStringLiteral("page %1\ngot:\n%2\nwanted:\n%3\nerrors:\n%4")
                                                   .arg(number)
                                                   .arg(got.join(QLatin1Char('\n')), wanted.join(QLatin1Char('\n')),
                                                        QString::fromUtf8(m_errors[round]))));
            for (const Thread &t : page(round, number)) {
                // How views must match depends on the engine. Exact must be equal; None must be
                // absent; Approximate must be within a tenth plus one. For example, 250 views
                // allows a difference of up to 26.
                switch (viewsShown(engine)) {
                case Views::Exact: QCOMPARE(views.value(t.title), t.views); break;
                case Views::None: QCOMPARE(views.value(t.title), -1); break;
                case Views::Approximate: QVERIFY(qAbs(views.value(t.title) - t.views) <= t.views / 10 + 1); break;
                }
            }
        }
    }

    // Two rounds of a watch over every engine's two pages: the first records what is there, the
    // second tells exactly the two threads posted on each board, pinned threads left out.
    void secondRoundTellsOnlyThePosted()
    {
        // Round 1 is served both for adding the watch and for its first run.
        m_round = 1;
        const ProgramRun added = run({QStringLiteral("watch"), QStringLiteral("add"), QStringLiteral("论坛"), QStringLiteral("--list"),
                                      path(QStringLiteral("forums.txt")), QStringLiteral("--no-filter"), QStringLiteral("--interval"),
                                      QStringLiteral("1")});
        QVERIFY2(added.exitCode == 0, added.err.constData());
        QVERIFY2(added.err.contains("只看主题帖"), added.err.constData()); // on for a new watch
        const QStringList runIt{QStringLiteral("watch"), QStringLiteral("run"), QStringLiteral("论坛")};
        ProgramRun r = run(runIt);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // A first round marks nothing as new and stores no pinned threads. It keeps 16 results for
        // each engine across that engine's two pages.
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM results WHERE is_new")).toInt(), 0);
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM results WHERE sticky")).toInt(), 0);
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM results")).toInt(), 16 * int(engines().size()));

        // Switching to round 2 serves the boards with the new threads posted and others bumped.
        m_round = 2;
        r = run(runIt);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QStringList wanted;
        // Expected news is, for each engine, every posted thread id found on page 1 of round 2,
        // labelled with the engine's name.
        for (const Engine e : engines())
            for (const int id : posted())
                for (const Thread &t : page(2, 1))
                    if (t.id == id)
                        wanted << engineName(e) + QLatin1Char(' ') + t.title;
        QStringList got;
        // Each new result of the latest search becomes one line: the page address, a tab, then the
        // title.
        const QString news = sql(QStringLiteral("SELECT group_concat(p.address || char(9) || r.title, char(10)) FROM results r"
                                                " JOIN pages p ON p.id = r.page_id WHERE r.is_new"
                                                " AND r.search_id = (SELECT max(id) FROM searches)")).toString();
        for (const QString &line : news.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // The first path segment names the engine's folder. For "/a/b.html", section('/', 1,
            // 1) gives "a", which must equal engineName for a line to match.
            const QString folder = QUrl(line.section(QLatin1Char('\t'), 0, 0)).path().section(QLatin1Char('/'), 1, 1);
            got << folder + QLatin1Char(' ') + line.section(QLatin1Char('\t'), 1);
        }
        got.sort();
        wanted.sort();
        QCOMPARE(got, wanted);
        // One result a thread: every page's rows were read as threads.
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM pages WHERE thread_rows IS NULL OR thread_rows = 0"
                                    " AND search_id = (SELECT max(id) FROM searches)")).toInt(), 0);
        const ProgramRun newOnly = run({QStringLiteral("watch"), QStringLiteral("results"), QStringLiteral("论坛"), QStringLiteral("--new-only"),
                                        QStringLiteral("--format"), QStringLiteral("jsonl")});
        // The new-only listing prints one JSON line per new thread, so its line count equals the
        // expected news.
        QCOMPARE(newOnly.out.count('\n'), wanted.size());
        const QJsonObject first = QJsonDocument::fromJson(newOnly.out.split('\n').first()).object();
        // The first line must carry every one of these fields.
        for (const char *field : {"title", "address", "author", "replies", "views", "sticky", "page", "line", "new"})
            QVERIFY2(first.contains(QLatin1String(field)), field);
    }

    // A followed thread's new replies, read from the listing pages a round walks anyway: told
    // once with their count, with not one page more loaded (the server's log); the next round,
    // the board unchanged, tells nothing. `watch why` answers for a thread told and one seen.
    void followedThreadNoExtraPage_data()
    {
        QTest::addColumn<Engine>("engine");
        QTest::newRow("Discuz! X") << Engine::DiscuzRewritten;
        QTest::newRow("V2EX") << Engine::V2ex; // its addresses carry the reply count
    }
    void followedThreadNoExtraPage()
    {
        QFETCH(Engine, engine);
        // Each engine gets its own watch name, so the two data rows do not share a watch.
        const QString name = QStringLiteral("关注-") + engineName(engine);
        const QString list = path(name + QStringLiteral(".txt"));
        writeBytes(list, pageAddresses(m_server, engine).join(QLatin1Char('\n')).toUtf8() + "\n");
        m_round = 1;
        QVERIFY(run({QStringLiteral("watch"), QStringLiteral("add"), name, QStringLiteral("--list"), list, QStringLiteral("--no-filter"),
                     QStringLiteral("--interval"), QStringLiteral("1"), QStringLiteral("--notify"), QStringLiteral("json://127.0.0.1:9/hook")})
                    .exitCode == 0);
        const QStringList runIt{QStringLiteral("watch"), QStringLiteral("run"), name};
        // The first round records the reply counts that the second round compares against.
        QVERIFY(run(runIt).exitCode == 0);

        // The thread that gains the most replies between the rounds, and one that gains none,
        // both on the pages the second round walks (a thread pushed past them is looked up).
        QHash<int, Thread> before;
        // All round-1 threads by id, so each thread's gain in replies can be measured.
        for (const Thread &t : board(1))
            before.insert(t.id, t);
        Thread bumped, still;
        // Threads new in round 2 and pinned threads are skipped. A thread replaces bumped only
        // when its gain is greater than the current bumped's gain. Still ends up as the last
        // unchanged thread that was not taken as bumped.
        for (const Thread &t : page(2, 1) + page(2, 2)) {
            if (!before.contains(t.id) || t.sticky)
                continue;
            if (t.replies - before[t.id].replies > bumped.replies - before.value(bumped.id).replies)
                bumped = t;
            else if (t.replies == before[t.id].replies)
                still = t;
        }
        // Both a bumped thread and an unchanged thread must have been chosen.
        QVERIFY(bumped.id && still.id);
        const qint64 watch = sql(QStringLiteral("SELECT id FROM watches WHERE name = '%1'").arg(name)).toLongLong();
        // follow takes an address, so each thread's address is taken from the first result the
        // watch stored under its title.
        const auto addressOf = [&](const Thread &t) {
            return sql(QStringLiteral("SELECT address FROM results WHERE watch_id = %1 AND title = '%2' ORDER BY id LIMIT 1")
                           .arg(watch).arg(t.title)).toString();
        };
        for (const Thread &t : {bumped, still}) {
            const ProgramRun followed = run({QStringLiteral("watch"), QStringLiteral("follow"), name, addressOf(t)});
            QVERIFY2(followed.exitCode == 0, followed.err.constData());
        }
        const ProgramRun listed = run({QStringLiteral("watch"), QStringLiteral("follow"), name});
        // With no address given, follow lists the followed threads one per line, so two lines are
        // expected.
        QCOMPARE(listed.out.count('\n'), 2);

        // The requests for the listing pages and any other page of the forum (pictures and the
        // like come from the engine's cache as it likes).
        const QString folder = QUrl(pageAddresses(m_server, engine).first()).path().section(QLatin1Char('/'), 0, 1);
        // Requests under the forum's folder since the log was last cleared, leaving out .png and
        // .gif files, and sorted so two rounds can be compared.
        const auto pagesLoaded = [&] {
            QStringList paths;
            for (const HttpServer::Hit &hit : m_server.log()) {
                const QString path = QString::fromUtf8(hit.path);
                if (path.startsWith(folder + QLatin1Char('/')) && !path.endsWith(QLatin1String(".png")) && !path.endsWith(QLatin1String(".gif")))
                    paths << path;
            }
            paths.sort();
            return paths;
        };
        // Every replies notification of this watch, joined by newlines, so one string can be
        // checked for what was told.
        const auto repliesTold = [&] {
            return sql(QStringLiteral("SELECT group_concat(payload, char(10)) FROM notifications WHERE kind = 'replies'"
                                      " AND watch_id = %1").arg(watch)).toString();
        };
        m_round = 2;
        // Clearing the log leaves only this round's requests to be counted.
        m_server.clearLog();
        QVERIFY(run(runIt).exitCode == 0);
        const QStringList withFollows = pagesLoaded();
        QVERIFY2(withFollows.size() == 2, qPrintable(withFollows.join(QLatin1Char(' ')))); // its two listing pages, no more
        const QString told = repliesTold();
        // The count told must be the bumped thread's gain between round 1 and round 2.
        QVERIFY2(told.contains(QStringLiteral("《%1》 新回复 %2 条").arg(bumped.title).arg(bumped.replies - before[bumped.id].replies)),
                 qPrintable(told));
        QVERIFY2(!told.contains(still.title), qPrintable(told));
        // Exactly one thread is told, so the unchanged one produced nothing.
        QCOMPARE(told.count(QStringLiteral("》 新回复")), 1);

        // The same round again without follows loads the very same pages.
        for (const Thread &t : {bumped, still})
            QVERIFY(run({QStringLiteral("watch"), QStringLiteral("unfollow"), name, t.title}).exitCode == 0);
        m_server.clearLog();
        // The round is still 2, so the board is unchanged; only the follows are gone.
        QVERIFY(run(runIt).exitCode == 0);
        const QStringList without = pagesLoaded();
        QVERIFY2(withFollows == without, qPrintable(withFollows.join(QLatin1Char(' ')) + QStringLiteral(" / ") + without.join(QLatin1Char(' '))));
        // Nothing more is told because the board has not changed since the last round.
        QCOMPARE(repliesTold(), told); // nothing more told

        // `watch why` for the bumped thread must answer with exit status 0 and include the
        // expected wording.
        const ProgramRun why = run({QStringLiteral("watch"), QStringLiteral("why"), name, bumped.title});
        QVERIFY2(why.exitCode == 0 && QString::fromUtf8(why.out).contains(QStringLiteral("起已见过")), why.out.constData());
    }

    // 引用新回复, only the starter's: a followed thread whose replies rose is opened, then its last
    // page, once, and the starter's new reply quoted; a followed thread gone from the listing is
    // looked up at its own address, found removed (404) and told so once; the next round, nothing
    // changed, loads neither again.
    void followedThreadQuotedAndRemoved()
    {
        // The listing handler captures this round by reference. Changing it switches what the
        // listing serves, independently of m_round.
        int round = 1;
        // Builds a post in the thread-page markup. The user id is derived from qHash(author) %
        // 100.
        const auto post = [](int id, const QString &author, const QString &words) {
            return QStringLiteral("<div id=\"post_%1\"><table><tr><td class=\"pls\"><div class=\"authi\"><a href=\"space-uid-%2.html\""
                                  " class=\"xw1\">%3</a></div></td><td class=\"plc\"><div class=\"t_f\" id=\"postmessage_%1\">%4</div>"
                                  "</td></tr></table></div>").arg(id).arg(qHash(author) % 100).arg(author, words);
        };
        // Builds one listing row whose id, title, author and reply count are filled into the
        // thread markup.
        const auto row = [](int id, const QString &title, const QString &author, int replies) {
            return QStringLiteral("<tbody id=\"normalthread_%1\"><tr><td class=\"icn\"><a href=\"thread-%1-1-1.html\"><img src=\"f.gif\" alt=\"\"></a></td>"
                                  "<th class=\"common\"><a href=\"thread-%1-1-1.html\" class=\"s xst\">%2</a></th><td class=\"by\"><cite>"
                                  "<a href=\"space-uid-%1.html\">%3</a></cite></td><td class=\"num\"><a href=\"thread-%1-1-1.html\" class=\"xi2\">%4</a>"
                                  "<em>99</em></td></tr></tbody>").arg(id).arg(title, author).arg(replies);
        };
        HttpServer::Route listing;
        listing.handler = [&](const HttpServer::Request &) {
            // Thread 1 goes from 5 to 7 replies between rounds. Thread 2 is listed only in round
            // 1. Threads 3 to 6 never change.
            QString rows = row(1, QStringLiteral("显卡求助 帖子一"), QStringLiteral("甲"), round == 1 ? 5 : 7);
            if (round == 1)
                rows += row(2, QStringLiteral("显卡求助 帖子二"), QStringLiteral("丁"), 3);
            for (int id = 3; id <= 6; ++id)
                rows += row(id, QStringLiteral("闲聊 第%1帖").arg(id), QStringLiteral("戊"), id);
            HttpServer::Response r;
            r.body = (QStringLiteral("<!DOCTYPE html><meta charset=utf-8><body><table id=\"threadlisttableid\">") + rows
                      + QStringLiteral("</table></body>")).toUtf8();
            return r;
        };
        m_server.route("/follow/forum-2-1.html", listing);
        QString firstPage;
        // Page 1 of thread 1 holds posts 1 to 5, and post 1 is by the starter. With posts 6 to 8
        // on page 2 there are 8 posts, or 7 replies. So the round-2 gain of 2 is posts 7 and 8.
        // Only post 7, by the starter, should be quoted.
        for (int i = 1; i <= 5; ++i)
            firstPage += post(i, i == 1 ? QStringLiteral("甲") : QStringLiteral("乙"), QStringLiteral("第%1楼").arg(i));
        m_server.page("/follow/thread-1-1-1.html", QStringLiteral("<!DOCTYPE html><meta charset=utf-8><body><div id=\"postlist\">") + firstPage
                                                     + QStringLiteral("</div><div class=\"pg\"><strong>1</strong><a href=\"thread-1-2-1.html\">2</a>"
                                                                      "<a href=\"thread-1-2-1.html\" class=\"nxt\">下一页</a></div></body>"));
        m_server.page("/follow/thread-1-2-1.html", QStringLiteral("<!DOCTYPE html><meta charset=utf-8><body><div id=\"postlist\">")
                                                     + post(6, QStringLiteral("乙"), QStringLiteral("第六楼")) + post(7, QStringLiteral("甲"), QStringLiteral("楼主补充：已解决"))
                                                     + post(8, QStringLiteral("丙"), QStringLiteral("第八楼"))
                                                     + QStringLiteral("</div><div class=\"pg\"><a href=\"thread-1-1-1.html\">1</a><strong>2</strong></div></body>"));
        HttpServer::Route removed;
        removed.handler = [](const HttpServer::Request &) {
            HttpServer::Response r;
            r.status = 404;
            r.body = QStringLiteral("<!DOCTYPE html><meta charset=utf-8><body>指定的主题不存在或已被删除</body>").toUtf8();
            return r;
        };
        // Thread 2's own address answers 404, so looking it up finds it removed.
        m_server.route("/follow/thread-2-1-1.html", removed);

        const QString list = path(QStringLiteral("follow.txt"));
        writeBytes(list, m_server.url("/follow/forum-2-1.html").toString().toUtf8() + "\n");
        const QString name = QStringLiteral("引用");
        // --must keeps only the two threads whose titles contain the keyword. --quote-replies is
        // set to starter.
        QVERIFY(run({QStringLiteral("watch"), QStringLiteral("add"), name, QStringLiteral("--list"), list, QStringLiteral("--must"),
                     QStringLiteral("显卡"), QStringLiteral("--interval"), QStringLiteral("1"), QStringLiteral("--quote-replies"),
                     QStringLiteral("starter"), QStringLiteral("--notify"), QStringLiteral("json://127.0.0.1:9/hook")}).exitCode == 0);
        const QStringList runIt{QStringLiteral("watch"), QStringLiteral("run"), name};
        // Round 1 records both followed threads with their reply counts.
        QVERIFY(run(runIt).exitCode == 0);
        const ProgramRun followed = run({QStringLiteral("watch"), QStringLiteral("follow"), name,
                                         m_server.url("/follow/thread-1-1-1.html").toString(), m_server.url("/follow/thread-2-1-1.html").toString()});
        QVERIFY2(followed.exitCode == 0, followed.err.constData());
        const qint64 watch = sql(QStringLiteral("SELECT id FROM watches WHERE name = '%1'").arg(name)).toLongLong();
        const auto told = [&] {
            return sql(QStringLiteral("SELECT group_concat(payload, char(10)) FROM notifications WHERE kind = 'replies' AND watch_id = %1")
                           .arg(watch)).toString();
        };

        round = 2;
        const ProgramRun second = run(runIt);
        QVERIFY2(second.exitCode == 0, second.err.constData());
        const QString news = told();
        QVERIFY2(news.contains(QStringLiteral("《显卡求助 帖子一》 新回复 2 条")), qPrintable(news));
        QVERIFY2(news.contains(QStringLiteral("甲：楼主补充：已解决")) && !news.contains(QStringLiteral("第八楼")), qPrintable(news));
        QVERIFY2(news.contains(QStringLiteral("《显卡求助 帖子二》 已被删除")), qPrintable(news));
        // Each of the three thread pages is loaded exactly once: thread 1's first page, its last
        // page reached by the next link, and thread 2's own address.
        for (const QByteArray &page : {QByteArrayLiteral("/follow/thread-1-1-1.html"), QByteArrayLiteral("/follow/thread-1-2-1.html"),
                                      QByteArrayLiteral("/follow/thread-2-1-1.html")})
            QVERIFY2(m_server.hits(page) == 1, page.constData());
        // The search's note must report the three extra pages loaded for followed threads.
        QVERIFY(sql(QStringLiteral("SELECT note FROM searches WHERE id = (SELECT max(id) FROM searches)")).toString()
                    .contains(QStringLiteral("关注的帖子：另载入 3 页")));

        // The same round again must tell nothing new and load neither thread again; hit counts
        // stay at 1.
        QVERIFY(run(runIt).exitCode == 0);
        QCOMPARE(told(), news);
        for (const QByteArray &page : {QByteArrayLiteral("/follow/thread-1-1-1.html"), QByteArrayLiteral("/follow/thread-2-1-1.html")})
            QVERIFY2(m_server.hits(page) == 1, page.constData());
    }
};

QTEST_GUILESS_MAIN(TestThreadsCommandLine)
#include "tst_threadscli.moc"
