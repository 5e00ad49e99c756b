// A watch's news where the user is: loopback servers shaped like an ntfy server, a JSON hook, the
// Telegram Bot API and a mail server receive exactly one message per round with exactly the new
// threads; a channel that is down gets it later, once, across a restart; a watch that goes blind
// (a sign-in that expired, a page that lost its links) says so and says when it is over; secrets
// never show. The program runs as a process of its own, with the real engine and no display.

#include "support/files.h"
#include "support/httpserver.h"
#include "support/program.h"
#include "support/smtpserver.h"
#include "support/testmain.h"
#include "support/wait.h"
#include "core/stores/history.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using Run = ProgramRun;

const QByteArray kToken = "123456:AAHsecretToken";
const QByteArray kPassword = "s3cretPw";

// "=?UTF-8?B?…?=" as a mail or ntfy reads it back.
QString decodedHeader(const QByteArray &value)
{
    if (value.startsWith("=?UTF-8?B?") && value.endsWith("?="))
        return QString::fromUtf8(QByteArray::fromBase64(value.mid(10, value.size() - 12)));
    return QString::fromUtf8(value);
}

} // namespace

class TestNotifyCommandLine : public QObject
{
    Q_OBJECT

    HttpServer m_server;
    SmtpServer m_smtp;
    QTemporaryDir m_dir;
    QString m_program;
    QStringList m_threads;              // the board's threads: titles; each links to /t/<index>
    QList<HttpServer::Request> m_ntfy, m_json, m_telegram;
    int m_jsonRefusals = 0;             // how many posts the hook still answers with 503
    QByteArray m_validSession = "s1";   // the members' page's sign-in
    bool m_emptied = false;             // the second page lost its links

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString appDir() const { return m_dir.path() + QLatin1Char('/'); }

    QProcessEnvironment environment(const QString &pathVariable = {}) const
    {
        QProcessEnvironment env = headlessEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("LUMITRA_TELEGRAM_API"), m_server.url("").toString());
        if (!pathVariable.isEmpty())
            env.insert(QStringLiteral("PATH"), pathVariable);
        return env;
    }
    Run run(const QStringList &arguments, const QString &pathVariable = {})
    {
        return runProgram(m_program, arguments, environment(pathVariable));
    }
    QVariant sql(const QString &statement) { return historyValue(appDir(), statement); }
    static QJsonObject document(const HttpServer::Request &r) { return QJsonDocument::fromJson(r.body).object(); }
    static QStringList titlesOf(const QJsonObject &doc)
    {
        QStringList titles;
        for (const QJsonValue &item : doc.value(QStringLiteral("items")).toArray())
            titles << item.toObject().value(QStringLiteral("title")).toString();
        return titles;
    }
    QString thread(int i) const { return m_server.url("/t/" + QByteArray::number(i)).toString(); }

private Q_SLOTS:
    void initTestCase()
    {
        m_program = path(QStringLiteral("lumitra"));
        QVERIFY(copyPrograms(m_dir.path()));
        HttpServer::Route board;
        board.handler = [this](const HttpServer::Request &) {
            QString html = QStringLiteral("<meta charset=utf-8>");
            for (int i = 0; i < m_threads.size(); ++i)
                html += QStringLiteral("<div><a href=\"/t/%1\">%2</a></div>").arg(i).arg(m_threads[i]);
            return HttpServer::Response{200, html.toUtf8(), {}};
        };
        m_server.route("/board", board);
        HttpServer::Route ntfy;
        ntfy.handler = [this](const HttpServer::Request &r) {
            m_ntfy << r;
            return HttpServer::Response{200, "{\"id\":\"x\"}", {}};
        };
        m_server.route("/", ntfy); // ntfy's JSON documents are posted to the server itself
        HttpServer::Route hook;
        hook.handler = [this](const HttpServer::Request &r) {
            if (m_jsonRefusals > 0) {
                --m_jsonRefusals;
                return HttpServer::Response{503, "busy", {}};
            }
            m_json << r;
            return HttpServer::Response{200, "ok", {}};
        };
        m_server.route("/hook", hook);
        HttpServer::Route telegram;
        telegram.handler = [this](const HttpServer::Request &r) {
            m_telegram << r;
            return HttpServer::Response{200, "{\"ok\":true,\"result\":{\"message_id\":1}}", {}};
        };
        m_server.route("/bot" + kToken + "/sendMessage", telegram);
        // A members' page: its threads to whoever is signed in, a sign-in form to anyone else.
        HttpServer::Route members;
        members.handler = [this](const HttpServer::Request &r) {
            if (r.cookie("session") == m_validSession)
                return HttpServer::Response{200, QStringLiteral("<meta charset=utf-8><a href=\"/m/1\">会员帖 一</a>").toUtf8(), {}};
            return HttpServer::Response{200, QStringLiteral("<meta charset=utf-8><form><a href=\"/help\">帮助</a>"
                                                            "<input name=u><input type=password name=p></form>").toUtf8(), {}};
        };
        m_server.route("/members", members);
        HttpServer::Route emptying;
        emptying.handler = [this](const HttpServer::Request &) {
            return HttpServer::Response{200, m_emptied ? QByteArray("<meta charset=utf-8><p>维护中</p>")
                                                       : QStringLiteral("<meta charset=utf-8><a href=\"/e/1\">旧帖</a>").toUtf8(), {}};
        };
        m_server.route("/emptying", emptying);
        writeBytes(path(QStringLiteral("board.txt")), m_server.url("/board").toEncoded() + "\n");
    }

    // Every channel gets one message per round with news, holding exactly the new threads; a
    // round without news sends nothing; a channel that refused gets the message at its next
    // attempt, once, though the program ended in between; no output shows a secret.
    void oneMessagePerRoundOnlyWhatIsNew()
    {
        m_threads = {QStringLiteral("投票评选 甲"), QStringLiteral("闲聊 乙")};
        const QString host = QStringLiteral("127.0.0.1:%1").arg(m_server.port());
        const QStringList channels{
            QStringLiteral("ntfy://%1/news").arg(host),
            QStringLiteral("json://%1/hook").arg(host),
            QStringLiteral("tgram://%1/-1001234").arg(QString::fromLatin1(kToken)),
            QStringLiteral("mailto://me%40example.org:%1@127.0.0.1:%2?to=you@example.org").arg(QString::fromLatin1(kPassword)).arg(m_smtp.port()),
        };
        QStringList add{QStringLiteral("watch"), QStringLiteral("add"), QStringLiteral("论坛"), QStringLiteral("--list"),
                        path(QStringLiteral("board.txt")), QStringLiteral("--must"), QStringLiteral("投票"),
                        QStringLiteral("--first-round-news")};
        for (const QString &c : channels)
            add << QStringLiteral("--notify") << c;
        QList<Run> outputs;
        outputs << run(add);
        QCOMPARE(outputs.last().exitCode, 0);

        const QStringList runIt{QStringLiteral("watch"), QStringLiteral("run"), QStringLiteral("论坛")};
        outputs << run(runIt);
        QVERIFY2(outputs.last().exitCode == 0, outputs.last().err.constData());
        QCOMPARE(m_ntfy.size(), 1);
        QCOMPARE(m_json.size(), 1);
        QCOMPARE(m_telegram.size(), 1);
        QCOMPARE(m_smtp.mails.size(), 1);
        // ntfy: its JSON document: the topic, a title, the text, the first new thread to click, tags.
        const QJsonObject published = document(m_ntfy[0]);
        QCOMPARE(published.value(QStringLiteral("topic")).toString(), QStringLiteral("news"));
        QCOMPARE(published.value(QStringLiteral("title")).toString(), QStringLiteral("Lumitra：论坛 新帖 1 条"));
        QCOMPARE(published.value(QStringLiteral("click")).toString(), thread(0));
        QVERIFY(published.value(QStringLiteral("tags")).toArray().contains(QStringLiteral("lumitra")));
        // Each thread names the keyword it matched.
        QCOMPARE(published.value(QStringLiteral("message")).toString(), QStringLiteral("投票评选 甲　〔投票〕\n") + thread(0));
        // The JSON document.
        const QJsonObject doc = document(m_json[0]);
        QCOMPARE(doc.value(QStringLiteral("watch")).toString(), QStringLiteral("论坛"));
        QCOMPARE(doc.value(QStringLiteral("kind")).toString(), QStringLiteral("new"));
        QCOMPARE(doc.value(QStringLiteral("round")).toObject().value(QStringLiteral("new_results")).toInt(), 1);
        QCOMPARE(titlesOf(doc), QStringList{QStringLiteral("投票评选 甲")});
        QCOMPARE(doc.value(QStringLiteral("items")).toArray().first().toObject().value(QStringLiteral("address")).toString(), thread(0));
        // Telegram: HTML, each thread a link.
        const QJsonObject message = document(m_telegram[0]);
        QCOMPARE(message.value(QStringLiteral("chat_id")).toString(), QStringLiteral("-1001234"));
        QCOMPARE(message.value(QStringLiteral("parse_mode")).toString(), QStringLiteral("HTML"));
        QVERIFY2(message.value(QStringLiteral("text")).toString().contains(QStringLiteral("<a href=\"%1\">投票评选 甲</a>").arg(thread(0))),
                 qPrintable(message.value(QStringLiteral("text")).toString()));
        // Mail: signed in, to the recipient, the subject in UTF-8.
        const SmtpServer::Mail &mail = m_smtp.mails[0];
        QCOMPARE(mail.user, QByteArray("me@example.org"));
        QCOMPARE(mail.password, kPassword);
        QCOMPARE(mail.to, QList<QByteArray>{"you@example.org"});
        const qsizetype subject = mail.data.indexOf("Subject: ");
        QCOMPARE(decodedHeader(mail.data.mid(subject + 9, mail.data.indexOf("\r\n", subject) - subject - 9)),
                 QStringLiteral("Lumitra：论坛 新帖 1 条"));
        const QByteArray body = mail.data.mid(mail.data.indexOf("\r\n\r\n") + 4);
        QVERIFY(QString::fromUtf8(QByteArray::fromBase64(body)).contains(QStringLiteral("投票评选 甲")));

        // Nothing new: nothing sent.
        outputs << run(runIt);
        QCOMPARE(m_ntfy.size() + m_json.size() + m_telegram.size() + m_smtp.mails.size(), 4);

        // One new thread while the hook is down: the others get it, the hook's message waits.
        m_threads << QStringLiteral("投票评选 丙");
        m_jsonRefusals = 1;
        outputs << run(runIt);
        QCOMPARE(m_ntfy.size(), 2);
        QCOMPARE(m_telegram.size(), 2);
        QCOMPARE(m_smtp.mails.size(), 2);
        QCOMPARE(m_json.size(), 1);
        QVERIFY2(QString::fromUtf8(outputs.last().err).contains(QStringLiteral("503")), outputs.last().err.constData());
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM notifications WHERE delivered_at IS NULL")).toInt(), 1);
        QVERIFY(sql(QStringLiteral("SELECT last_error FROM notifications WHERE delivered_at IS NULL")).toString().contains(QStringLiteral("503")));
        QVERIFY(document(m_ntfy[1]).value(QStringLiteral("message")).toString().contains(QStringLiteral("投票评选 丙")));
        QVERIFY(!document(m_ntfy[1]).value(QStringLiteral("message")).toString().contains(QStringLiteral("投票评选 甲")));

        // A minute on, another program (the first one ended): the waiting message goes, once.
        QVERIFY(sql(QStringLiteral("UPDATE notifications SET next_attempt_at = '2000-01-01T00:00:00.000Z'"
                                   " WHERE delivered_at IS NULL RETURNING id")).isValid());
        outputs << run(runIt);
        QCOMPARE(m_json.size(), 2);
        QCOMPARE(titlesOf(document(m_json[1])), QStringList{QStringLiteral("投票评选 丙")});
        outputs << run(runIt);
        QCOMPARE(m_json.size(), 2);
        QCOMPARE(m_ntfy.size(), 2);
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM notifications WHERE delivered_at IS NULL")).toInt(), 0);

        // Secrets show nowhere: not in the list, an export, a test's answers, any message.
        outputs << run({QStringLiteral("watch"), QStringLiteral("list"), QStringLiteral("--format"), QStringLiteral("jsonl")});
        const QJsonObject listed = QJsonDocument::fromJson(outputs.last().out.trimmed()).object();
        QCOMPARE(listed.value(QStringLiteral("channels")).toArray().size(), 4);
        QVERIFY(listed.value(QStringLiteral("feed")).toString().endsWith(QStringLiteral(".atom")));
        QVERIFY(QFile::exists(listed.value(QStringLiteral("feed")).toString()));
        outputs << run({QStringLiteral("watch"), QStringLiteral("export"), path(QStringLiteral("watches.json"))});
        outputs << run({QStringLiteral("watch"), QStringLiteral("notify-test"), QStringLiteral("论坛")});
        QCOMPARE(outputs.last().exitCode, 0);
        QCOMPARE(outputs.last().out.count("已送达"), 4);
        QCOMPARE(document(m_json.last()).value(QStringLiteral("kind")).toString(), QStringLiteral("test"));
        const QByteArray exported = readAll(path(QStringLiteral("watches.json")));
        for (const Run &r : outputs)
            for (const QByteArray &secret : {kToken, kPassword})
                QVERIFY2(!r.out.contains(secret) && !r.err.contains(secret), (r.out + r.err).constData());
        QVERIFY(!exported.contains(kToken) && !exported.contains(kPassword));
        QVERIFY(exported.contains("tgram://***/-1001234"));
        QVERIFY(run({QStringLiteral("watch"), QStringLiteral("export"), path(QStringLiteral("all.json")),
                     QStringLiteral("--with-secrets")}).exitCode == 0);
        QVERIFY(readAll(path(QStringLiteral("all.json"))).contains(kToken));
        // …written for its owner only.
        QCOMPARE(QFileInfo(path(QStringLiteral("all.json"))).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        // The data folder and the database are their owner's.
        QCOMPARE(QFileInfo(lumitra::historyPath(appDir())).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        QVERIFY(run({QStringLiteral("watch"), QStringLiteral("remove"), QStringLiteral("论坛")}).exitCode == 0);
    }

    // A page read signed in that now shows a sign-in form, and a page that lost its links: each
    // said once, naming the site, and once more when it is over.
    void blindWatchesSaySo()
    {
        const QString host = QStringLiteral("127.0.0.1:%1").arg(m_server.port());
        // Signed in as the window would be: a cookie imported into the profile and kept.
        writeBytes(path(QStringLiteral("cookies.txt")), "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\ts1\n");
        writeBytes(path(QStringLiteral("members.txt")), m_server.url("/members").toEncoded() + "\n");
        QCOMPARE(run({QStringLiteral("scan"), path(QStringLiteral("members.txt")), QStringLiteral("--no-history"),
                      QStringLiteral("--cookies"), path(QStringLiteral("cookies.txt")), QStringLiteral("--keep-cookies"),
                      QStringLiteral("--interval"), QStringLiteral("0")}).exitCode, 0);
        writeBytes(path(QStringLiteral("blind.txt")), m_server.url("/members").toEncoded() + "\n" + m_server.url("/emptying").toEncoded() + "\n");
        QCOMPARE(run({QStringLiteral("watch"), QStringLiteral("add"), QStringLiteral("会员区"), QStringLiteral("--list"),
                      path(QStringLiteral("blind.txt")), QStringLiteral("--must"), QStringLiteral("帖"), QStringLiteral("--first-round-news"),
                      QStringLiteral("--notify"),
                      QStringLiteral("json://%1/hook").arg(host)}).exitCode, 0);
        const QStringList runIt{QStringLiteral("watch"), QStringLiteral("run"), QStringLiteral("会员区")};
        QVERIFY(QString::fromUtf8(run({QStringLiteral("watch"), QStringLiteral("list")}).out).contains(QStringLiteral("会员区\t运行")));
        QVERIFY2(QString::fromUtf8(run({QStringLiteral("watch"), QStringLiteral("list")}).out).contains(QStringLiteral("\t未运行")),
                 "a watch that never ran is no 正常");
        const auto kindsSince = [this](qsizetype from) {
            QStringList kinds;
            for (qsizetype i = from; i < m_json.size(); ++i)
                kinds << document(m_json[i]).value(QStringLiteral("kind")).toString();
            kinds.sort();
            return kinds;
        };
        qsizetype seen = m_json.size();
        QCOMPARE(run(runIt).exitCode, 0);
        QCOMPARE(kindsSince(seen), QStringList{QStringLiteral("new")}); // the first round's threads
        seen = m_json.size();

        m_validSession = "s2"; // the forum ended the session
        m_emptied = true;
        QCOMPARE(run(runIt).exitCode, 0);
        QCOMPARE(kindsSince(seen), (QStringList{QStringLiteral("empty"), QStringLiteral("signin_expired")}));
        for (qsizetype i = seen; i < m_json.size(); ++i)
            if (document(m_json[i]).value(QStringLiteral("kind")).toString() == QLatin1String("signin_expired"))
                QCOMPARE(document(m_json[i]).value(QStringLiteral("site")).toString(), m_server.url("/").toString());
        const Run listed = run({QStringLiteral("watch"), QStringLiteral("list"), QStringLiteral("--format"), QStringLiteral("jsonl")});
        QVERIFY2(listed.out.contains("\"health\":\"empty\"") || listed.out.contains("\"health\":\"signin_expired\""), listed.out.constData());
        // The table says both alerts, with their reasons.
        const QString table = QString::fromUtf8(run({QStringLiteral("watch"), QStringLiteral("list")}).out);
        QVERIFY2(table.contains(QStringLiteral("无链接：")) && table.contains(QStringLiteral("登录失效：")), qPrintable(table));
        seen = m_json.size();
        QCOMPARE(run(runIt).exitCode, 0); // still so: nobody is told again
        QCOMPARE(kindsSince(seen), QStringList{});

        m_validSession = "s1"; // signed in again
        m_emptied = false;
        QCOMPARE(run(runIt).exitCode, 0);
        QCOMPARE(kindsSince(seen), (QStringList{QStringLiteral("recovered"), QStringLiteral("recovered")}));
        QVERIFY(run({QStringLiteral("watch"), QStringLiteral("list"), QStringLiteral("--format"), QStringLiteral("jsonl")})
                    .out.contains("\"health\":\"ok\""));
    }

    // Addresses are checked when saved: a malformed one names what is wrong; another service
    // goes through apprise when it is installed and reads the address (asked with --dry-run), and
    // is refused with the reason otherwise. Whether apprise is there is the test's choice (a
    // stand-in on the PATH, or a PATH without it), never the machine's. Apprise gets the address
    // in its environment and the text on its standard input, never in the process list.
    void channelsAreCheckedWhenSaved()
    {
        const QString bin = path(QStringLiteral("bin"));
        const QString nobin = path(QStringLiteral("nobin"));
        QVERIFY(QDir().mkpath(bin) && QDir().mkpath(nobin));
        const QString log = path(QStringLiteral("apprise.log"));
        writeBytes(bin + QStringLiteral("/apprise"),
                   "#!/bin/sh\n"
                   "if [ \"$1\" = --dry-run ]; then\n"
                   "  case \"$APPRISE_URLS\" in bogus*) echo 'Unparseable URL'; exit 3;; esac; exit 0\n"
                   "fi\n"
                   "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo \"URLS $APPRISE_URLS\"; cat; } > " + log.toUtf8() + "\n");
        QFile::setPermissions(bin + QStringLiteral("/apprise"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QStringList add{QStringLiteral("watch"), QStringLiteral("add"), QStringLiteral("通知"), QStringLiteral("--list"),
                              path(QStringLiteral("board.txt")), QStringLiteral("--notify")};
        const QString withApprise = bin + QStringLiteral(":/usr/bin:/bin"); // the stand-in first, whatever else is installed

        Run r = run(add + QStringList{QStringLiteral("ntfy://ntfy.sh/a/b")}, nobin);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(QString::fromUtf8(r.err).contains(QStringLiteral("主题应是")), r.err.constData());
        r = run(add + QStringList{QStringLiteral("discord://hookid/hooktoken")}, nobin);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(QString::fromUtf8(r.err).contains(QStringLiteral("需要安装 apprise")), r.err.constData());
        QVERIFY(!r.err.contains("hooktoken"));
        r = run(add + QStringList{QStringLiteral("bogus://x")}, withApprise);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(QString::fromUtf8(r.err).contains(QStringLiteral("apprise 读不懂")), r.err.constData());
        r = run(add + QStringList{QStringLiteral("discord://hookid/hooktoken")}, withApprise);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        r = run({QStringLiteral("watch"), QStringLiteral("notify-test"), QStringLiteral("通知")}, withApprise);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY2(QString::fromUtf8(r.out).contains(QStringLiteral("discord://hookid/***\t已送达")), r.out.constData());
        const QStringList lines = QString::fromUtf8(readAll(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0), QStringLiteral("-t"));
        QCOMPARE(lines.value(1), QStringLiteral("Lumitra：通知 的测试消息"));
        QCOMPARE(lines.value(2), QStringLiteral("URLS discord://hookid/hooktoken"));
        QVERIFY(lines.value(3).contains(QStringLiteral("这个通知地址可以收到")));
        QVERIFY(run({QStringLiteral("watch"), QStringLiteral("remove"), QStringLiteral("通知")}).exitCode == 0);
    }
};

LUMITRA_TEST_MAIN(TestNotifyCommandLine)
#include "tst_notifycli.moc"
