// Rounds that are polite and fast, run as processes with the real engine against forums served
// here on several loopback addresses (each its own host): forums side by side each at its pace,
// a throttled forum slowed alone, a round that stops where nothing is unseen, lists that follow
// the next page.

#include "support/files.h"
#include "support/httpserver.h"
#include "support/program.h"
#include "support/testmain.h"
#include "support/wait.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

using namespace lumitra;

namespace {

// A listing page: its threads, and what leads to the next one.
QString listing(const QStringList &threads, const QString &next = {})
{
    QString html = QStringLiteral("<meta charset=utf-8><title>版面</title>");
    for (const QString &t : threads)
        html += QStringLiteral("<div><a href=\"/t/%1\">%1</a></div>").arg(t);
    return html + next;
}

} // namespace

class TestPacingCommandLine : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_program;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    ProgramRun run(const QStringList &arguments) { return runProgram(m_program, arguments, headlessEnvironment(), 180000); }
    QVariant sql(const QString &statement) { return historyValue(m_dir.path() + QLatin1Char('/'), statement); }
    // The times a host's pages were asked for, in order.
    static QList<qint64> times(const HttpServer &server, const QByteArray &prefix = "/p")
    {
        QList<qint64> at;
        for (const HttpServer::Hit &hit : server.log())
            if (hit.path.startsWith(prefix))
                at << hit.atMs;
        return at;
    }
    static qint64 closest(const QList<qint64> &at)
    {
        qint64 least = std::numeric_limits<qint64>::max();
        for (qsizetype i = 1; i < at.size(); ++i)
            least = std::min(least, at[i] - at[i - 1]);
        return least;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_program = path(QStringLiteral("lumitra"));
        QVERIFY(copyPrograms(m_dir.path()));
    }

    // Four forums, three pages each, in a shuffled list. Side by side: each forum's pages at
    // least the interval apart and one at a time, the forums at once, and exactly the results
    // of the walk one page at a time, in the same order. That walk (the default) asks for the
    // pages in list order, the interval apart.
    void forumsSideBySideEachAtItsPace()
    {
        std::vector<std::unique_ptr<HttpServer>> servers;
        QList<QByteArray> lines;
        for (int host = 2; host <= 5; ++host) {
            servers.push_back(std::make_unique<HttpServer>(QStringLiteral("127.0.0.%1").arg(host)));
            for (int page = 1; page <= 3; ++page) {
                const QByteArray p = "/p" + QByteArray::number(page);
                servers.back()->page(p, listing({QStringLiteral("投票 %1-%2").arg(host).arg(page),
                                                 QStringLiteral("闲聊 %1-%2").arg(host).arg(page)}));
                lines << servers.back()->url(p).toEncoded();
            }
        }
        std::shuffle(lines.begin(), lines.end(), *QRandomGenerator::global());
        writeBytes(path(QStringLiteral("forums.txt")), lines.join('\n') + '\n');
        const QStringList scan{QStringLiteral("scan"), path(QStringLiteral("forums.txt")), QStringLiteral("--must"),
                               QStringLiteral("投票"), QStringLiteral("--interval"), QStringLiteral("1"),
                               QStringLiteral("--no-history")};

        const ProgramRun side = run(scan + QStringList{QStringLiteral("--parallel-hosts"), QStringLiteral("4")});
        QVERIFY2(side.exitCode == 0, side.err.constData());
        qint64 firstOfAll = std::numeric_limits<qint64>::max(), lastFirst = 0;
        for (const auto &server : servers) {
            const QList<qint64> at = times(*server);
            QCOMPARE(at.size(), 3);
            QVERIFY2(closest(at) >= 1000, qPrintable(QString::number(closest(at))));
            firstOfAll = std::min(firstOfAll, at.first());
            lastFirst = std::max(lastFirst, at.first());
            server->clearLog();
        }
        // All at once: one page at a time, four forums' first pages would take three ticks of the
        // interval at least (2.7 s by the tolerance below); side by side they come together, give
        // or take a renderer starting late on a busy machine.
        QVERIFY2(lastFirst - firstOfAll < 2000, qPrintable(QString::number(lastFirst - firstOfAll)));

        const ProgramRun one = run(scan);
        QVERIFY2(one.exitCode == 0, one.err.constData());
        QCOMPARE(side.out, one.out);
        QCOMPARE(side.out.count('\n'), 12);
        // One page at a time, in list order, a page a tick of the interval (a request of a page
        // the engine was slow to send comes closer to the next one: the whole walk is judged).
        QList<std::pair<qint64, QByteArray>> asked;
        for (const auto &server : servers)
            for (const HttpServer::Hit &hit : server->log())
                asked.append({hit.atMs, server->url(hit.path).toEncoded()});
        std::sort(asked.begin(), asked.end());
        QCOMPARE(asked.size(), lines.size());
        for (qsizetype i = 0; i < asked.size(); ++i)
            QCOMPARE(asked[i].second, lines[i]);
        const qint64 walked = asked.last().first - asked.first().first;
        QVERIFY2(walked >= (asked.size() - 1) * 900, qPrintable(QString::number(walked)));
    }

    // Two programs of one data folder that read the same forum at once: its pages one at a time
    // and the interval apart between them as within each.
    void twoProgramsShareAForum()
    {
        HttpServer forum(QStringLiteral("127.0.0.3"));
        for (const char *who : {"a", "b"}) {
            QList<QByteArray> lines;
            for (int page = 1; page <= 3; ++page) {
                const QByteArray p = "/p" + QByteArray(who) + QByteArray::number(page);
                forum.page(p, listing({QStringLiteral("投票 %1%2").arg(QLatin1String(who)).arg(page)}));
                lines << forum.url(p).toEncoded();
            }
            writeBytes(path(QStringLiteral("share-%1.txt").arg(QLatin1String(who))), lines.join('\n') + '\n');
        }
        QProcess first, second;
        for (QProcess *p : {&first, &second}) {
            p->setProcessEnvironment(headlessEnvironment());
            p->start(m_program, {QStringLiteral("scan"), path(QStringLiteral("share-%1.txt").arg(p == &first ? 'a' : 'b')),
                                 QStringLiteral("--interval"), QStringLiteral("1"), QStringLiteral("--parallel-hosts"),
                                 QStringLiteral("2"), QStringLiteral("--no-history"), QStringLiteral("--quiet")});
        }
        QVERIFY(waitUntil([&] { return first.state() == QProcess::NotRunning && second.state() == QProcess::NotRunning; }, 180000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);
        const QList<qint64> at = times(forum);
        QCOMPARE(at.size(), 6);
        QVERIFY2(closest(at) >= 1000, qPrintable(QString::number(closest(at))));
        QSet<QByteArray> both;
        for (const HttpServer::Hit &hit : forum.log())
            both << hit.path.left(3);
        QCOMPARE(both.size(), 2);
    }

    // A forum that answers 429 is slowed alone: its gap doubles with each refusal, the page is
    // asked again and listed once it comes, and the other forum goes on meanwhile.
    void throttledForumSlowedAlone()
    {
        HttpServer busy(QStringLiteral("127.0.0.2")), calm(QStringLiteral("127.0.0.3"));
        HttpServer::Route refusing;
        refusing.handler = [](const HttpServer::Request &) {
            static int asked = 0;
            return ++asked <= 2 ? HttpServer::Response{429, "slow down", {}}
                                : HttpServer::Response{200, listing({QStringLiteral("投票 终于")}).toUtf8(), {}};
        };
        busy.route("/p1", refusing);
        QList<QByteArray> lines{busy.url("/p1").toEncoded()};
        for (int page = 1; page <= 5; ++page) {
            const QByteArray p = "/p" + QByteArray::number(page);
            calm.page(p, listing({QStringLiteral("投票 安静 %1").arg(page)}));
            lines << calm.url(p).toEncoded();
        }
        writeBytes(path(QStringLiteral("throttled.txt")), lines.join('\n') + '\n');
        const ProgramRun r = run({QStringLiteral("scan"), path(QStringLiteral("throttled.txt")), QStringLiteral("--must"),
                           QStringLiteral("投票"), QStringLiteral("--interval"), QStringLiteral("1"),
                           QStringLiteral("--parallel-hosts"), QStringLiteral("2"), QStringLiteral("--no-history")});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY2(r.out.startsWith("投票 终于|"), r.out.constData());
        const QList<qint64> slow = times(busy), quick = times(calm);
        QCOMPARE(slow.size(), 3);
        QVERIFY2(slow[1] - slow[0] >= 2000, qPrintable(QString::number(slow[1] - slow[0])));
        QVERIFY2(slow[2] - slow[1] >= 4000, qPrintable(QString::number(slow[2] - slow[1])));
        QCOMPARE(quick.size(), 5);
        QVERIFY(closest(quick) >= 1000);
        QVERIFY2(quick.last() < slow.last(), "the calm forum waited for the busy one");
    }

    // A watch that stops where nothing is unseen: the first round reads every page; when page 1
    // gains a thread, the next round reads pages 1 and 2 only (2 has nothing unseen) and says so
    // in the history; with --full-every 2 the round after walks everything again.
    void roundStopsWhereNothingIsUnseen()
    {
        HttpServer board(QStringLiteral("127.0.0.4"));
        bool news = false;
        HttpServer::Route first;
        first.dynamicBody = [&news](int) {
            QStringList threads{QStringLiteral("投票 一"), QStringLiteral("投票 二")};
            if (news)
                threads.prepend(QStringLiteral("投票 新"));
            return listing(threads).toUtf8();
        };
        board.route("/p1", first);
        QList<QByteArray> lines{board.url("/p1").toEncoded()};
        for (int page = 2; page <= 6; ++page) {
            const QByteArray p = "/p" + QByteArray::number(page);
            board.page(p, listing({QStringLiteral("投票 第%1页").arg(page)}));
            lines << board.url(p).toEncoded();
        }
        writeBytes(path(QStringLiteral("board.txt")), lines.join('\n') + '\n');
        const ProgramRun added = run({QStringLiteral("watch"), QStringLiteral("add"), QStringLiteral("深版"), QStringLiteral("--list"),
                               path(QStringLiteral("board.txt")), QStringLiteral("--must"), QStringLiteral("投票"),
                               QStringLiteral("--interval"), QStringLiteral("1"), QStringLiteral("--stop-when-seen"),
                               QStringLiteral("--full-every"), QStringLiteral("2")});
        QVERIFY2(added.exitCode == 0, added.err.constData());
        QVERIFY2(QString::fromUtf8(added.err).contains(QStringLiteral("遇到无新链接的页面即停止（每 2 轮搜索全部页面）")), added.err.constData());

        const QStringList round{QStringLiteral("watch"), QStringLiteral("run"), QStringLiteral("深版")};
        QCOMPARE(run(round).exitCode, 0);
        QCOMPARE(times(board).size(), 6);
        board.clearLog();

        news = true;
        QCOMPARE(run(round).exitCode, 0);
        QCOMPARE(times(board).size(), 2);
        QCOMPARE(sql(QStringLiteral("SELECT group_concat(title, ',') FROM results WHERE is_new AND search_id ="
                                    " (SELECT max(id) FROM searches)")).toString(), QStringLiteral("投票 新"));
        QCOMPARE(sql(QStringLiteral("SELECT pages || ' ' || note FROM searches ORDER BY id DESC LIMIT 1")).toString(),
                 QStringLiteral("2 遇到无新链接的页面即停止：4 个页面未载入"));
        board.clearLog();

        QCOMPARE(run(round).exitCode, 0);
        QCOMPARE(times(board).size(), 6); // the second finished round was the last before a full walk
        QVERIFY(QFileInfo(path(QStringLiteral("seen"))).isDir());
    }

    // Lists that follow the next page: by rel="next", by the text 下一页, by a selector the user
    // gives, never past the cap; the followed pages' threads are listed with the start's line.
    void followsTheNextPage()
    {
        HttpServer forum(QStringLiteral("127.0.0.5"));
        // /a: 1 →(rel=next) 2 →(下一页) 3 →(») 4 →(rel=next) 5; /s: 1 →(the selector's link) 2.
        forum.page("/a1", listing({QStringLiteral("投票 a1")}, QStringLiteral("<a rel=next href=/a2>2</a>")));
        forum.page("/a2", listing({QStringLiteral("投票 a2")}, QStringLiteral("<a href=/a1>上一页</a> <a href=/a3>下一页</a>")));
        forum.page("/a3", listing({QStringLiteral("投票 a3")}, QStringLiteral("<a href=/a4>»</a>")));
        forum.page("/a4", listing({QStringLiteral("投票 a4")}, QStringLiteral("<a rel=next href=/a5>5</a>")));
        forum.page("/a5", listing({QStringLiteral("投票 a5")}));
        forum.page("/s1", listing({QStringLiteral("投票 s1")}, QStringLiteral("<div class=pager><a class=go href=/s2>继续</a></div>")));
        forum.page("/s2", listing({QStringLiteral("投票 s2")}));
        writeBytes(path(QStringLiteral("chain.txt")), forum.url("/a1").toEncoded() + "\n");
        writeBytes(path(QStringLiteral("pointed.txt")), forum.url("/s1").toEncoded() + "\n");
        const auto add = [&](const QString &name, const QString &list, const QStringList &more) {
            const ProgramRun r = run(QStringList{QStringLiteral("watch"), QStringLiteral("add"), name, QStringLiteral("--list"),
                                          path(list), QStringLiteral("--must"), QStringLiteral("投票"),
                                          QStringLiteral("--interval"), QStringLiteral("1")} + more);
            QVERIFY2(r.exitCode == 0, r.err.constData());
        };
        add(QStringLiteral("链"), QStringLiteral("chain.txt"), {QStringLiteral("--follow-next"), QStringLiteral("3")});
        add(QStringLiteral("指"), QStringLiteral("pointed.txt"), {QStringLiteral("--follow-next"), QStringLiteral("5"),
                                                                  QStringLiteral("--next-selector"), QStringLiteral("div.pager a.go")});
        QCOMPARE(run({QStringLiteral("watch"), QStringLiteral("run"), QStringLiteral("链")}).exitCode, 0);
        const ProgramRun chain = run({QStringLiteral("watch"), QStringLiteral("results"), QStringLiteral("链")});
        QCOMPARE(QString::fromUtf8(chain.out).count(QLatin1Char('\n')), 4);
        for (const char *t : {"投票 a1|", "投票 a2|", "投票 a3|", "投票 a4|"})
            QVERIFY2(chain.out.contains(t), chain.out.constData());
        QCOMPARE(forum.hits("/a5"), 0); // past the cap
        QCOMPARE(sql(QStringLiteral("SELECT group_concat(DISTINCT line_no) FROM pages WHERE search_id ="
                                    " (SELECT max(id) FROM searches)")).toString(), QStringLiteral("1"));
        const QList<qint64> at = times(forum, "/a");
        QVERIFY(closest(at) >= 1000);

        QCOMPARE(run({QStringLiteral("watch"), QStringLiteral("run"), QStringLiteral("指")}).exitCode, 0);
        const ProgramRun pointed = run({QStringLiteral("watch"), QStringLiteral("results"), QStringLiteral("指")});
        QVERIFY2(pointed.out.contains("投票 s2|"), pointed.out.constData());
        QCOMPARE(forum.hits("/s2"), 1);
    }
};

LUMITRA_TEST_MAIN(TestPacingCommandLine)
#include "tst_pacingcli.moc"
