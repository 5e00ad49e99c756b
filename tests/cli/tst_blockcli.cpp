// Pages that block, met by the program run as a process: a CDN's browser check (503 and 403), a
// script check that sets a cookie and reloads after 2 s, a CAPTCHA form, a 200 page saying
// "访问过于频繁", a guest wall — each recorded `challenged` with its kind in the page's note, the
// script check read through to the page it leads to; a watch that meets one alerts once
// (需要验证), leaves the rest of that forum alone while it holds, says nothing more then, and
// `recovered` when the page reads again.

#include "support/files.h"
#include "support/httpserver.h"
#include "support/program.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

class TestBlockedPages : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_program;
    HttpServer m_server;
    bool m_gateOpen = true;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    ProgramRun run(const QStringList &arguments) { return runProgram(m_program, arguments, headlessEnvironment(), 300000); }
    QVariant sql(const QString &statement) { return historyValue(m_dir.path() + QLatin1Char('/'), statement); }

    // A forum's listing: enough threads that it is plainly one.
    static QByteArray listing()
    {
        QString links;
        for (int i = 1; i <= 80; ++i)
            links += QStringLiteral("<div><a href=\"/t/%1\">投票评选 第%1帖</a></div>").arg(i);
        return (QStringLiteral("<!DOCTYPE html><meta charset=utf-8><title>论坛</title><body>") + links + QStringLiteral("</body>")).toUtf8();
    }
    static HttpServer::Route answering(int status, const QString &html)
    {
        HttpServer::Route r;
        r.handler = [status, html](const HttpServer::Request &) {
            HttpServer::Response answer;
            answer.status = status;
            answer.body = html.toUtf8();
            return answer;
        };
        return r;
    }
    static QString captchaPage()
    {
        return QStringLiteral("<!DOCTYPE html><meta charset=utf-8><title>安全验证</title><body><form method=post>"
                              "<p>请输入验证码后继续访问</p><img src=\"/captcha.png\" alt=\"\"><input name=\"captcha\">"
                              "<button>提交</button></form></body>");
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_program = path(QStringLiteral("lumitra"));
        QVERIFY(copyPrograms(m_dir.path()));
        const QString cdn = QStringLiteral(
            "<!DOCTYPE html><html><head><title>Just a moment...</title></head><body><div id=\"challenge-platform\">"
            "<h1>Checking your browser before accessing the site.</h1><noscript>Enable JavaScript and cookies to continue</noscript>"
            "<form id=\"challenge-form\" action=\"/block/cdn?__cf_chl_tk=abc\" method=\"POST\"></form></div></body></html>");
        m_server.route("/block/cdn503", answering(503, cdn));
        m_server.route("/block/cdn403", answering(403, QStringLiteral("<!DOCTYPE html><title>Attention Required! | CDN</title>"
                                                                      "<body><div class=\"cf-browser-verification\">Sorry, you have been blocked</div></body>")));
        m_server.route("/block/captcha", answering(200, captchaPage()));
        m_server.route("/block/busy", answering(200, QStringLiteral("<!DOCTYPE html><meta charset=utf-8><body><h2>访问过于频繁，请稍后再试</h2>"
                                                                    "<a href=\"/\">返回首页</a></body>")));
        m_server.route("/block/wall", answering(200, QStringLiteral(
            "<!DOCTYPE html><meta charset=utf-8><title>提示信息 - 论坛</title><body><div id=\"messagetext\" class=\"alert_error\">"
            "<p>抱歉，您需要登录后才可以查看此版块</p></div><form><input name=\"username\"><input type=\"password\" name=\"password\">"
            "<button>登录</button></form><a href=\"/register\">立即注册</a></body>")));
        // A script check: without its cookie, a page that sets it and loads itself again after 2 s.
        HttpServer::Route script;
        script.handler = [](const HttpServer::Request &r) {
            HttpServer::Response answer;
            if (r.cookie("passed") == "1")
                answer.body = listing();
            else
                answer.body = QByteArrayLiteral("<!DOCTYPE html><meta charset=utf-8><body><p>请稍候</p><script>"
                                                "document.cookie = 'passed=1; path=/';"
                                                "setTimeout(function () { location.reload(); }, 2000);</script></body>");
            return answer;
        };
        m_server.route("/block/script", script);
        m_server.route("/block/ok", answering(200, QString::fromUtf8(listing())));
        m_server.route("/block/after", answering(200, QString::fromUtf8(listing())));
        HttpServer::Route gate;
        gate.handler = [this](const HttpServer::Request &) {
            HttpServer::Response answer;
            answer.body = m_gateOpen ? listing() : captchaPage().toUtf8();
            return answer;
        };
        m_server.route("/block/gate", gate);
    }

    void eachKindToldApart()
    {
        QStringList lines;
        for (const char *page : {"/block/cdn503", "/block/cdn403", "/block/script", "/block/captcha", "/block/busy", "/block/wall", "/block/ok"})
            lines << m_server.url(page).toString();
        writeBytes(path(QStringLiteral("blocks.txt")), lines.join(QLatin1Char('\n')).toUtf8() + "\n");
        const ProgramRun r = run({QStringLiteral("scan"), path(QStringLiteral("blocks.txt")), QStringLiteral("--must"), QStringLiteral("投票"),
                                  QStringLiteral("--interval"), QStringLiteral("0")});
        QCOMPARE(r.exitCode, 3); // pages that could not be read
        const auto record = [&](const char *page) {
            return sql(QStringLiteral("SELECT outcome || ' ' || coalesce(note, '') FROM pages WHERE address = '%1' ORDER BY id DESC LIMIT 1")
                           .arg(m_server.url(page).toString())).toString();
        };
        const std::pair<const char *, const char *> wanted[] = {
            {"/block/cdn503", "challenged 需要人工验证（浏览器检查）"}, {"/block/cdn403", "challenged 需要人工验证（浏览器检查）"},
            {"/block/captcha", "challenged 需要人工验证（验证码）"},    {"/block/busy", "challenged 需要人工验证（访问过于频繁）"},
            {"/block/wall", "challenged 需要人工验证（需要登录）"},
        };
        for (const auto &[page, start] : wanted)
            QVERIFY2(record(page).startsWith(QString::fromUtf8(start)), qPrintable(QString::fromLatin1(page) + QLatin1String(": ") + record(page)));
        // The script check passed by itself: its page was read as the listing it leads to.
        QCOMPARE(record("/block/script"), QStringLiteral("loaded "));
        QCOMPARE(record("/block/ok"), QStringLiteral("loaded "));
        QCOMPARE(sql(QStringLiteral("SELECT links_listed FROM pages WHERE address = '%1'").arg(m_server.url("/block/script").toString())).toInt(), 80);

        // Each page that could not be read is kept as it was, beside the history; a good page is not.
        const auto evidence = [&](const char *page) {
            return sql(QStringLiteral("SELECT coalesce(evidence, '') FROM pages WHERE address = '%1' ORDER BY id DESC LIMIT 1")
                           .arg(m_server.url(page).toString())).toString();
        };
        const std::pair<const char *, const char *> kept[] = {
            {"/block/cdn503", "Checking your browser"}, {"/block/captcha", "请输入验证码"}, {"/block/busy", "访问过于频繁"},
            {"/block/wall", "您需要登录后才可以查看此版块"},
        };
        for (const auto &[page, words] : kept) {
            const QString file = evidence(page);
            QVERIFY2(file.startsWith(QStringLiteral("evidence/")), page);
            const QByteArray html = readAll(m_dir.filePath(QStringLiteral("tibrexhistory/") + file));
            QVERIFY2(html.contains(words) && html.contains(m_server.url(page).toString().toUtf8()), page);
        }
        QVERIFY(evidence("/block/ok").isEmpty());
        QVERIFY(evidence("/block/script").isEmpty());
        // The evidence goes with its search.
        const qint64 search = sql(QStringLiteral("SELECT max(id) FROM searches")).toLongLong();
        QVERIFY(QFileInfo::exists(m_dir.filePath(QStringLiteral("tibrexhistory/evidence/%1").arg(search))));
    }

    // Through a proxy: a forum by a name only the proxy knows is reached, a watch's rounds take
    // its proxy (its password never shown), and a proxy that is not there fails the page naming it
    // — never a direct connection.
    void throughAProxy()
    {
        HttpServer proxy;
        HttpServer::Route forum;
        forum.handler = [](const HttpServer::Request &) {
            HttpServer::Response answer;
            answer.body = listing();
            return answer;
        };
        proxy.route("http://forum.lumitra.test/board", forum); // a proxy is asked for the whole address
        const QString board = QStringLiteral("http://forum.lumitra.test/board");
        writeBytes(path(QStringLiteral("proxied.txt")), board.toUtf8() + "\n");
        const QString through = QStringLiteral("http://127.0.0.1:%1").arg(proxy.port());
        ProgramRun r = run({QStringLiteral("scan"), path(QStringLiteral("proxied.txt")), QStringLiteral("--must"), QStringLiteral("投票"),
                            QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--proxy"), through});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.out.count('\n'), 80);
        QCOMPARE(proxy.hits("http://forum.lumitra.test/board"), 1);

        r = run({QStringLiteral("scan"), path(QStringLiteral("proxied.txt")), QStringLiteral("--interval"), QStringLiteral("0"),
                 QStringLiteral("--proxy"), QStringLiteral("http://127.0.0.1:9")});
        QCOMPARE(r.exitCode, 3);
        const QString note = sql(QStringLiteral("SELECT outcome || ' ' || coalesce(note, '') FROM pages ORDER BY id DESC LIMIT 1")).toString();
        QVERIFY2(note.startsWith(QStringLiteral("network_error 经代理 http://127.0.0.1:9 无法连接")), qPrintable(note));
        QVERIFY(run({QStringLiteral("scan"), path(QStringLiteral("proxied.txt")), QStringLiteral("--proxy"), QStringLiteral("ftp://x:1")}).exitCode == 2);

        QVERIFY(run({QStringLiteral("watch"), QStringLiteral("add"), QStringLiteral("代理"), QStringLiteral("--list"), path(QStringLiteral("proxied.txt")),
                     QStringLiteral("--must"), QStringLiteral("投票"), QStringLiteral("--no-threads"), QStringLiteral("--proxy"),
                     QStringLiteral("http://me:secret@127.0.0.1:%1").arg(proxy.port())}).exitCode == 0);
        QVERIFY(run({QStringLiteral("watch"), QStringLiteral("run"), QStringLiteral("代理")}).exitCode == 0);
        QCOMPARE(proxy.hits("http://forum.lumitra.test/board"), 2);
        const ProgramRun list = run({QStringLiteral("watch"), QStringLiteral("list"), QStringLiteral("--format"), QStringLiteral("jsonl")});
        QVERIFY2(list.out.contains("\"proxy\":\"http://me:***@127.0.0.1:") && !list.out.contains("secret"), list.out.constData());
    }

    void watchAlertsOnceThenRecovers()
    {
        // The gate, then a page of the same forum behind it.
        writeBytes(path(QStringLiteral("gate.txt")),
                   m_server.url("/block/gate").toString().toUtf8() + "\n" + m_server.url("/block/after").toString().toUtf8() + "\n");
        QVERIFY(run({QStringLiteral("watch"), QStringLiteral("add"), QStringLiteral("门"), QStringLiteral("--list"), path(QStringLiteral("gate.txt")),
                     QStringLiteral("--must"), QStringLiteral("投票"), QStringLiteral("--no-threads"), QStringLiteral("--notify"),
                     QStringLiteral("json://127.0.0.1:9/hook")}).exitCode == 0);
        const QStringList runIt{QStringLiteral("watch"), QStringLiteral("run"), QStringLiteral("门")};
        const auto messages = [&](const char *kind) {
            return sql(QStringLiteral("SELECT count(*) FROM notifications WHERE kind = '%1'").arg(QLatin1String(kind))).toInt();
        };
        const auto health = [&] {
            const ProgramRun list = run({QStringLiteral("watch"), QStringLiteral("list"), QStringLiteral("--format"), QStringLiteral("jsonl")});
            for (const QByteArray &line : list.out.split('\n'))
                if (const QJsonObject o = QJsonDocument::fromJson(line).object(); o.value(QStringLiteral("name")).toString() == QStringLiteral("门"))
                    return o.value(QStringLiteral("health")).toString();
            return QString();
        };
        m_gateOpen = true;
        QVERIFY(run(runIt).exitCode == 0);
        QCOMPARE(m_server.hits("/block/after"), 1);
        m_gateOpen = false;
        run(runIt);
        QCOMPARE(messages("challenged"), 1);
        // The forum waits for a person: the page behind the gate is not loaded, and the round says why.
        QCOMPARE(m_server.hits("/block/after"), 1);
        QVERIFY2(sql(QStringLiteral("SELECT note FROM searches WHERE id = (SELECT max(id) FROM searches)")).toString()
                     .contains(QStringLiteral("需要人工验证的网站本轮暂停读取")),
                 qPrintable(sql(QStringLiteral("SELECT note FROM searches WHERE id = (SELECT max(id) FROM searches)")).toString()));
        QCOMPARE(health(), QStringLiteral("challenged"));
        const QJsonObject alert = QJsonDocument::fromJson(
            sql(QStringLiteral("SELECT payload FROM notifications WHERE kind = 'challenged'")).toString().toUtf8()).object();
        QVERIFY2(alert.value(QStringLiteral("text")).toString().startsWith(QStringLiteral("Lumitra：需要人工验证：127.0.0.1")),
                 qPrintable(alert.value(QStringLiteral("text")).toString()));
        QCOMPARE(alert.value(QStringLiteral("site")).toString(), m_server.url("/block/gate").toString()); // 打开 opens this page
        QVERIFY2(readAll(alert.value(QStringLiteral("evidence")).toString()).contains("请输入验证码"),
                 qPrintable(alert.value(QStringLiteral("evidence")).toString())); // and what it showed
        run(runIt);
        QCOMPARE(messages("challenged"), 1); // said once while it holds
        QCOMPARE(messages("failing"), 0);
        m_gateOpen = true;
        QVERIFY(run(runIt).exitCode == 0);
        QCOMPARE(messages("recovered"), 1);
        QCOMPARE(m_server.hits("/block/after"), 2);
        QCOMPARE(health(), QStringLiteral("ok"));
    }
};

QTEST_GUILESS_MAIN(TestBlockedPages)
#include "tst_blockcli.moc"
