// Sending a watch's messages, against loopback servers shaped like the services: a message the
// service took is never sent again, whatever happens to the history meanwhile; every try of one
// message carries one identity; no secret comes back in an error; each message stays within what
// its service takes; apprise gets its address and text where no other user can read them, and
// is asked whether it can read an address when it is saved.

#include "support/httpserver.h"
#include "support/smtpserver.h"
#include "core/news/channels.h"
#include "core/stores/history.h"
#include "core/news/outbox.h"
#include "core/stores/sqlsupport.h"
#include "core/watches/watchstore.h"
#include "notify/delivery.h"
#include "notify/sender.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QUrlQuery>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace lumitra;

namespace {

// A stand-in for apprise on the PATH: it writes down how it was called (its arguments, the
// addresses in its environment, its standard input) and answers --dry-run as apprise does.
void writeAppriseStandIn(const QString &folder, const QString &log)
{
    QFile script(folder + QStringLiteral("/apprise"));
    if (!script.open(QIODevice::WriteOnly))
        qFatal("cannot write the apprise stand-in");
    script.write(QStringLiteral("#!/bin/sh\n"
                                "if [ \"$1\" = --dry-run ]; then\n"
                                "  case \"$APPRISE_URLS\" in bogus*) echo 'Unparseable URL'; exit 3;; esac\n"
                                "  echo \"$APPRISE_URLS\"; exit 0\n"
                                "fi\n"
                                "{ echo \"ARGS $*\"; echo \"URLS $APPRISE_URLS\"; echo BODY; cat; } > '%1'\n")
                     .arg(log)
                     .toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

Notice newsOf(int threads, const QString &title)
{
    Notice n;
    n.kind = NoticeKind::New;
    n.watch = QStringLiteral("论坛");
    n.watchId = 1;
    n.newResults = threads;
    for (int i = 0; i < std::min(threads, Notice::kMostItems); ++i)
        n.items.append({title + QString::number(i), QStringLiteral("http://bbs.example/t/%1").arg(i), {}, 1});
    return n;
}

} // namespace

class TestDelivery : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path; // the history file
    qint64 m_watch = 0;
    QByteArray m_savedPath;

    // Runs a delivery as the deliver program does, on a thread of its own with its own
    // connection (`busyWaitMs`: how long its writes wait for another program), while this
    // thread's loop serves the loopback servers.
    Delivery deliver(const QDateTime &now, int busyWaitMs = 5000)
    {
        Delivery d;
        QThread *worker = QThread::create([&] {
            auto opened = HistoryStore::open(m_path, busyWaitMs);
            if (opened.store)
                d = deliverDue(*opened.store, now);
            else
                d.problems << opened.problem;
        });
        worker->start();
        if (!QTest::qWaitFor([worker] { return worker->isFinished(); }, 60000))
            qFatal("the delivery did not end");
        worker->wait();
        delete worker;
        return d;
    }

    void enqueue(const QStringList &channels, const QDateTime &at)
    {
        auto opened = HistoryStore::open(m_path);
        QVERIFY(opened.store);
        Notice n = newsOf(1, QStringLiteral("投票评选 "));
        n.watchId = m_watch;
        QVERIFY(Outbox(*opened.store).enqueue(n, channels, at));
    }

    QVariant value(const QString &sql)
    {
        auto opened = HistoryStore::open(m_path);
        return opened.store ? sql::single(opened.store->connectionName(), sql).value_or(QVariant()) : QVariant();
    }

private Q_SLOTS:
    void initTestCase() { m_savedPath = qgetenv("PATH"); }
    void init()
    {
        qputenv("PATH", m_savedPath);
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("h"))));
        m_path = m_dir->filePath(QStringLiteral("h/history.db"));
        auto opened = HistoryStore::open(m_path);
        QVERIFY(opened.store);
        Watch w;
        w.name = QStringLiteral("论坛");
        w.pages = QStringLiteral("http://bbs.example/1\n");
        const auto id = WatchStore(*opened.store).save(w);
        QVERIFY(id);
        m_watch = *id;
    }
    void cleanup() { qputenv("PATH", m_savedPath); }

    // A message the service took is sent once, even when the history cannot take that at once
    // (another program holds it longer than a write waits): the fact waits in the journal beside
    // the history, or the sender waits for the history when the journal cannot be written.
    void sentOnceWhenItCannotBeRecorded_data()
    {
        QTest::addColumn<bool>("journalUsable");
        QTest::newRow("noted in the journal") << true;
        QTest::newRow("no journal: the history is waited for") << false;
    }
    void sentOnceWhenItCannotBeRecorded()
    {
        QFETCH(bool, journalUsable);
        HttpServer server;
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(m_path);
        QVERIFY(holder.open());
        bool released = false;
        HttpServer::Route hook;
        hook.handler = [&holder, &released](const HttpServer::Request &) {
            // The service takes the message; meanwhile another program takes the history for 2 s.
            QSqlQuery(holder).exec(QStringLiteral("BEGIN IMMEDIATE"));
            QTimer::singleShot(2000, [&holder, &released] {
                QSqlQuery(holder).exec(QStringLiteral("COMMIT"));
                released = true;
            });
            return HttpServer::Response{200, "ok", {}};
        };
        server.route("/hook", hook);
        if (!journalUsable)
            QVERIFY(QDir().mkpath(QFileInfo(m_path).absolutePath() + QStringLiteral("/delivered.journal")));
        const QDateTime t0 = QDateTime::currentDateTimeUtc();
        enqueue({QStringLiteral("json://127.0.0.1:%1/hook").arg(server.port())}, t0);
        const Delivery first = deliver(t0, 300);
        QCOMPARE(first.delivered, 1);
        QCOMPARE(server.hits("/hook"), 1);
        QTRY_VERIFY_WITH_TIMEOUT(released, 5000);
        // Later deliveries (the retry times long past) find it delivered and send nothing.
        if (journalUsable)
            QVERIFY(QFile::exists(QFileInfo(m_path).absolutePath() + QStringLiteral("/delivered.journal")));
        for (int i = 1; i <= 2; ++i) {
            const Delivery again = deliver(t0.addSecs(3600 * i));
            QVERIFY2(again.problems.isEmpty(), qPrintable(again.problems.join(QLatin1Char('\n'))));
            QCOMPARE(again.delivered, 0);
        }
        QCOMPARE(server.hits("/hook"), 1);
        QVERIFY(!value(QStringLiteral("SELECT delivered_at FROM notifications")).isNull());
        holder.close();
        holder = {};
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    }

    // Each try of one message carries the same identity, so a service that took a copy whose
    // answer was lost can drop the next: the JSON document's id, ntfy's sequence id, the mail's
    // Message-ID. ntfy gets its JSON document (no encoded header).
    void everyTryCarriesOneIdentity()
    {
        HttpServer server;
        SmtpServer smtp;
        QList<HttpServer::Request> json, ntfy;
        const auto failFirst = [](QList<HttpServer::Request> &seen) {
            HttpServer::Route r;
            r.handler = [&seen](const HttpServer::Request &request) {
                seen << request;
                return HttpServer::Response{seen.size() == 1 ? 500 : 200, "{}", {}};
            };
            return r;
        };
        server.route("/hook", failFirst(json));
        server.route("/", failFirst(ntfy));
        smtp.rejectRecipients = true;
        const QDateTime t0 = QDateTime::currentDateTimeUtc();
        enqueue({QStringLiteral("json://127.0.0.1:%1/hook").arg(server.port()),
                 QStringLiteral("ntfy://127.0.0.1:%1/news").arg(server.port()),
                 QStringLiteral("mailto://u:p@127.0.0.1:%1?to=a@example.org").arg(smtp.port())},
                t0);
        QCOMPARE(deliver(t0).failed, 3);
        smtp.rejectRecipients = false;
        const Delivery second = deliver(t0.addSecs(120));
        QVERIFY2(second.delivered == 3, qPrintable(second.problems.join(QLatin1Char('\n'))));
        QCOMPARE(json.size(), 2);
        const QString id = QJsonDocument::fromJson(json[0].body).object().value(QStringLiteral("id")).toString();
        QVERIFY(id.startsWith(QStringLiteral("lumitra-")));
        QCOMPARE(QJsonDocument::fromJson(json[1].body).object().value(QStringLiteral("id")).toString(), id);
        QCOMPARE(ntfy.size(), 2);
        const QJsonObject published = QJsonDocument::fromJson(ntfy[1].body).object();
        QCOMPARE(published.value(QStringLiteral("topic")).toString(), QStringLiteral("news"));
        QCOMPARE(published.value(QStringLiteral("title")).toString(), QStringLiteral("Lumitra：论坛 新帖 1 条"));
        QCOMPARE(published.value(QStringLiteral("click")).toString(), QStringLiteral("http://bbs.example/t/0"));
        QVERIFY(published.value(QStringLiteral("message")).toString().contains(QStringLiteral("投票评选 0")));
        QCOMPARE(published.value(QStringLiteral("actions")).toArray().first().toObject().value(QStringLiteral("url")).toString(),
                 QStringLiteral("http://bbs.example/t/0"));
        const QString sequence = published.value(QStringLiteral("sequence_id")).toString();
        QVERIFY(!sequence.isEmpty());
        QCOMPARE(QJsonDocument::fromJson(ntfy[0].body).object().value(QStringLiteral("sequence_id")).toString(), sequence);
        QCOMPARE(smtp.mails.size(), 1);
        const QByteArray data = smtp.mails.first().data;
        const qsizetype at = data.indexOf("Message-ID: <");
        QVERIFY(at >= 0);
        // The mail is the third message queued: its own identity, made as the others' are.
        const QString mailKey = QStringLiteral("lumitra-%1-3").arg(QDateTime::fromString(sql::timeText(t0), Qt::ISODateWithMs).toMSecsSinceEpoch());
        QVERIFY2(data.mid(at).startsWith("Message-ID: <" + mailKey.toLatin1() + "@"), data.mid(at, 80).constData());
    }

    // Whatever a service answers, no secret of the channel is kept or shown: not as written,
    // not as the address spells it, not cut in half by the quote's length.
    void noSecretComesBack()
    {
        HttpServer server;
        HttpServer::Route echo;
        echo.handler = [](const HttpServer::Request &r) {
            return HttpServer::Response{403, QByteArray(250, '.') + " bad token in " + r.path + "?" + r.query
                                                 + " (" + QByteArray::fromPercentEncoding(r.query) + ")", {}};
        };
        server.route("/hook", echo);
        const QDateTime t0 = QDateTime::currentDateTimeUtc();
        enqueue({QStringLiteral("json://127.0.0.1:%1/hook?token=Sk-7f3k%2F9q2zz").arg(server.port())}, t0);
        const Delivery d = deliver(t0);
        QCOMPARE(d.failed, 1);
        const QString stored = value(QStringLiteral("SELECT last_error FROM notifications")).toString();
        QVERIFY2(stored.contains(QStringLiteral("403")), qPrintable(stored));
        for (const QString &text : {stored, d.problems.join(QLatin1Char('\n'))})
            for (const char *part : {"Sk-7f3k", "9q2zz"})
                QVERIFY2(!text.contains(QLatin1String(part)), qPrintable(text));
    }

    // The push services Chinese readers use, each against a loopback server shaped like it: the
    // request where the service takes it, signed where a secret is given, the message within what
    // the service takes ("还有 N 条" for the threads left out); a refusal the service answers with
    // 200 and a code of its own is a failure that names the service and never the key.
    void pushServices_data()
    {
        QTest::addColumn<QString>("address"); // %1: the stand-in's port, for the services at any address
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("query");  // what the query starts with
        QTest::addColumn<QString>("textAt");    // where the text stands: a path in the JSON document, or form:NAME
        QTest::addColumn<int>("most");          // bytes of UTF-8 the text may have
        QTest::addColumn<QByteArray>("taken");  // the service's answer to a message it took
        QTest::addColumn<QByteArray>("refused"); // …and to one it refused
        QTest::newRow("wecom") << "wecombot://k3y-wecom-0001" << QByteArray("LUMITRA_WECOM_API") << QByteArray("/cgi-bin/webhook/send")
                               << QByteArray("key=k3y-wecom-0001") << "text.content" << 2048
                               << QByteArray(R"({"errcode":0,"errmsg":"ok"})")
                               << QByteArray(R"({"errcode":93000,"errmsg":"invalid webhook url, key k3y-wecom-0001"})");
        QTest::newRow("feishu signed") << "feishu://t0ken-feishu-1?secret=s3cret-f" << QByteArray("LUMITRA_FEISHU_API")
                                       << QByteArray("/open-apis/bot/v2/hook/t0ken-feishu-1") << QByteArray() << "content.text"
                                       << 20 * 1024 << QByteArray(R"({"code":0,"msg":"success"})")
                                       << QByteArray(R"({"code":19021,"msg":"sign match fail or timestamp is not within one hour from current time"})");
        QTest::newRow("dingtalk signed") << "dingtalk://t0ken-ding-1?secret=SECs3cret-d" << QByteArray("LUMITRA_DINGTALK_API")
                                         << QByteArray("/robot/send") << QByteArray("access_token=t0ken-ding-1&timestamp=")
                                         << "text.content" << 20000 << QByteArray(R"({"errcode":0,"errmsg":"ok"})")
                                         << QByteArray(R"({"errcode":310000,"errmsg":"sign not match"})");
        QTest::newRow("dingtalk") << "dingtalk://t0ken-ding-2" << QByteArray("LUMITRA_DINGTALK_API") << QByteArray("/robot/send")
                                  << QByteArray("access_token=t0ken-ding-2") << "text.content" << 20000
                                  << QByteArray(R"({"errcode":0,"errmsg":"ok"})")
                                  << QByteArray(R"({"errcode":300001,"errmsg":"token is not exist"})");
        QTest::newRow("bark") << "bark://127.0.0.1:%1/D3viceKey01" << QByteArray() << QByteArray("/push") << QByteArray() << "body"
                              << 4000 << QByteArray(R"({"code":200,"message":"success"})")
                              << QByteArray(R"({"code":400,"message":"failed to get device token: D3viceKey01"})");
        QTest::newRow("serverchan") << "schan://SCT1234TsendKey" << QByteArray("LUMITRA_SCHAN_API")
                                    << QByteArray("/SCT1234TsendKey.send") << QByteArray() << "form:desp" << 32 * 1024
                                    << QByteArray(R"({"code":0,"message":"","data":{"pushid":"1"}})")
                                    << QByteArray(R"({"code":40001,"message":"bad pushtoken SCT1234TsendKey"})");
        QTest::newRow("pushplus") << "pushplus://0123456789abcdef" << QByteArray("LUMITRA_PUSHPLUS_API") << QByteArray("/send")
                                  << QByteArray() << "content" << 20000 << QByteArray(R"({"code":200,"msg":"请求成功","data":"x"})")
                                  << QByteArray(R"({"code":903,"msg":"无效的用户token 0123456789abcdef"})");
    }
    void pushServices()
    {
        QFETCH(QString, address);
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, query);
        QFETCH(QString, textAt);
        QFETCH(int, most);
        QFETCH(QByteArray, taken);
        QFETCH(QByteArray, refused);
        HttpServer server;
        QList<HttpServer::Request> seen;
        HttpServer::Route service;
        service.handler = [&](const HttpServer::Request &r) {
            seen << r;
            return HttpServer::Response{200, seen.size() == 1 ? taken : refused, {}, "application/json"};
        };
        server.route(path, service);
        if (!variable.isEmpty())
            qputenv(variable.constData(), server.url("").toString().toUtf8());
        const auto channel = parseChannel(address.arg(server.port()));
        QVERIFY2(channel, qPrintable(channel.problem()));
        const auto send = [&channel](const Notice &n) {
            Done sent;
            QThread *sender = QThread::create([&] { sent = sendNotice(*channel, n); }); // the server answers from here
            sender->start();
            (void)QTest::qWaitFor([sender] { return sender->isFinished(); }, 40000);
            sender->wait();
            delete sender;
            return sent;
        };
        const Done took = send(newsOf(25, QString(1 << 20, QChar(0x8d34)))); // 25 threads titled "贴贴贴…" (1 M)
        const Done refusal = send(newsOf(1, QStringLiteral("投票评选")));
        if (!variable.isEmpty())
            qunsetenv(variable.constData());
        QVERIFY2(took, qPrintable(took.problem()));
        QCOMPARE(seen.size(), 2);
        const HttpServer::Request &r = seen.first();
        QCOMPARE(r.method, QByteArray("POST"));
        QVERIFY2(r.query.startsWith(query), r.query.constData());

        // The text, where the service reads it.
        QString text;
        const QJsonObject document = QJsonDocument::fromJson(r.body).object();
        if (textAt.startsWith(QLatin1String("form:"))) {
            for (const QByteArray &pair : r.body.split('&'))
                if (pair.startsWith(textAt.mid(5).toLatin1() + '='))
                    text = QUrl::fromPercentEncoding(pair.mid(textAt.size() - 4).replace('+', ' '));
        } else {
            QJsonValue v = document;
            for (const QString &part : textAt.split(QLatin1Char('.')))
                v = v.toObject().value(part);
            text = v.toString();
        }
        QVERIFY2(text.toUtf8().size() <= most, qPrintable(QString::number(text.toUtf8().size())));
        QVERIFY2(text.contains(QStringLiteral("还有 ")), qPrintable(text.left(200)));
        QVERIFY(text.contains(QStringLiteral("http://bbs.example/t/0")));

        // Signed where a secret is given: the robot's own rule, checked here independently.
        if (channel->kind == Channel::Kind::Feishu) {
            const QByteArray timestamp = document.value(QStringLiteral("timestamp")).toString().toLatin1();
            QVERIFY(qAbs(timestamp.toLongLong() - QDateTime::currentSecsSinceEpoch()) < 60);
            QCOMPARE(document.value(QStringLiteral("sign")).toString().toLatin1(),
                     QMessageAuthenticationCode::hash({}, timestamp + "\ns3cret-f", QCryptographicHash::Sha256).toBase64());
        }
        if (channel->kind == Channel::Kind::DingTalk && !channel->secret.isEmpty()) {
            const QUrlQuery q(QString::fromLatin1(r.query));
            const QByteArray timestamp = q.queryItemValue(QStringLiteral("timestamp")).toLatin1();
            QVERIFY(qAbs(timestamp.toLongLong() - QDateTime::currentMSecsSinceEpoch()) < 60000);
            QCOMPARE(q.queryItemValue(QStringLiteral("sign"), QUrl::FullyDecoded).toLatin1(),
                     QMessageAuthenticationCode::hash(timestamp + "\nSECs3cret-d", "SECs3cret-d", QCryptographicHash::Sha256).toBase64());
        }
        if (channel->kind == Channel::Kind::Bark) {
            QCOMPARE(document.value(QStringLiteral("device_key")).toString(), QStringLiteral("D3viceKey01"));
            QCOMPARE(document.value(QStringLiteral("url")).toString(), QStringLiteral("http://bbs.example/t/0"));
        }

        // Refused with a 200: a failure that says who refused, without the key.
        QVERIFY(!refusal);
        QVERIFY2(refusal.problem().contains(QStringLiteral("没有接受")), qPrintable(refusal.problem()));
        for (const QString &secret : channel->secrets())
            QVERIFY2(!refusal.problem().contains(secret), qPrintable(refusal.problem()));
    }

    // Buttons where the channel has them — ntfy's view actions, Telegram's inline buttons: 打开帖子
    // and 打开列表, links only. A button Telegram refuses costs the buttons, not the message.
    void buttonsWhereTheChannelHasThem()
    {
        HttpServer server;
        QList<HttpServer::Request> ntfy, telegram;
        bool refuseButtons = false;
        HttpServer::Route ntfyRoute, telegramRoute;
        ntfyRoute.handler = [&ntfy](const HttpServer::Request &r) {
            ntfy << r;
            return HttpServer::Response{200, "{}", {}};
        };
        telegramRoute.handler = [&](const HttpServer::Request &r) {
            telegram << r;
            if (refuseButtons && r.body.contains("reply_markup"))
                return HttpServer::Response{400, R"({"ok":false,"error_code":400,"description":"Bad Request: BUTTON_URL_INVALID"})", {}};
            return HttpServer::Response{200, R"({"ok":true})", {}};
        };
        server.route("/", ntfyRoute);
        server.route("/bot12345:abc/sendMessage", telegramRoute);
        qputenv("LUMITRA_TELEGRAM_API", server.url("").toString().toUtf8());
        Notice n = newsOf(2, QStringLiteral("投票评选 "));
        n.items[0].page = QStringLiteral("http://bbs.example/forum-2.html");
        const auto send = [&n](const QString &address) {
            const auto channel = parseChannel(address);
            Done sent;
            QThread *sender = QThread::create([&] { sent = sendNotice(*channel, n); });
            sender->start();
            (void)QTest::qWaitFor([sender] { return sender->isFinished(); }, 40000);
            sender->wait();
            delete sender;
            return sent;
        };
        QVERIFY(send(QStringLiteral("ntfy://127.0.0.1:%1/news").arg(server.port())));
        QVERIFY(send(QStringLiteral("tgram://12345:abc/-100")));
        refuseButtons = true;
        const Done refused = send(QStringLiteral("tgram://12345:abc/-100"));
        qunsetenv("LUMITRA_TELEGRAM_API");
        QVERIFY2(refused, qPrintable(refused.problem()));

        const auto buttons = [](const QJsonArray &array, const QString &labelKey) {
            QStringList out;
            for (const QJsonValue &v : array)
                out << v.toObject().value(labelKey).toString() + QLatin1Char(' ') + v.toObject().value(QStringLiteral("url")).toString();
            return out;
        };
        const QStringList expected{QStringLiteral("打开帖子 http://bbs.example/t/0"), QStringLiteral("打开列表 http://bbs.example/forum-2.html")};
        QCOMPARE(ntfy.size(), 1);
        QCOMPARE(buttons(QJsonDocument::fromJson(ntfy[0].body).object().value(QStringLiteral("actions")).toArray(), QStringLiteral("label")),
                 expected);
        QCOMPARE(telegram.size(), 3);
        const QJsonObject markup = QJsonDocument::fromJson(telegram[0].body).object().value(QStringLiteral("reply_markup")).toObject();
        QCOMPARE(buttons(markup.value(QStringLiteral("inline_keyboard")).toArray().first().toArray(), QStringLiteral("text")), expected);
        // Refused with its buttons, then sent without them.
        QVERIFY(telegram[1].body.contains("reply_markup"));
        QVERIFY(!telegram[2].body.contains("reply_markup"));
        QVERIFY(QJsonDocument::fromJson(telegram[2].body).object().value(QStringLiteral("text")).toString().contains(QStringLiteral("投票评选 1")));

        // An alert has no thread to open: no buttons.
        Notice alert;
        alert.kind = NoticeKind::Failing;
        alert.watch = QStringLiteral("论坛");
        alert.reason = QStringLiteral("第 2 行 连续 3 轮失败");
        n = alert;
        QVERIFY(send(QStringLiteral("ntfy://127.0.0.1:%1/news").arg(server.port())));
        QVERIFY(!QJsonDocument::fromJson(ntfy.last().body).object().contains(QStringLiteral("actions")));
    }

    // A huge thread title: each service gets what it takes — Telegram's 4,096 characters, ntfy's
    // 4 KB, a mail's lines of at most 998 bytes and a folded subject, apprise a short argument
    // list (the text on its standard input, the address in its environment, neither in the
    // process list) — the threads that do not fit counted as "还有 N 条".
    void messagesFitTheirService()
    {
        QTemporaryDir bin;
        const QString log = bin.filePath(QStringLiteral("apprise.log"));
        writeAppriseStandIn(bin.path(), log);
        qputenv("PATH", bin.path().toUtf8() + ':' + m_savedPath);
        HttpServer server;
        QList<HttpServer::Request> seen;
        HttpServer::Route any;
        any.handler = [&seen](const HttpServer::Request &r) {
            seen << r;
            return HttpServer::Response{200, "{\"ok\":true}", {}};
        };
        server.route("/", any);
        server.route("/bot12345:abc/sendMessage", any);
        SmtpServer smtp;
        qputenv("LUMITRA_TELEGRAM_API", server.url("").toString().toUtf8());
        const Notice n = newsOf(25, QString(1 << 20, QChar(0x8d34))); // 25 threads titled "贴贴贴…" (1 M)
        const QStringList addresses{QStringLiteral("ntfy://127.0.0.1:%1/news").arg(server.port()),
                                    QStringLiteral("tgram://12345:abc/-100"),
                                    QStringLiteral("mailto://u:p@127.0.0.1:%1?to=a@example.org").arg(smtp.port()),
                                    QStringLiteral("discord://webhook_id/webhook_Secret42")};
        for (const QString &address : addresses) {
            const auto channel = parseChannel(address);
            QVERIFY2(channel, qPrintable(channel.problem()));
            Done sent;
            QThread *sender = QThread::create([&] { sent = sendNotice(*channel, n); }); // the servers answer from here
            sender->start();
            QVERIFY(QTest::qWaitFor([sender] { return sender->isFinished(); }, 40000));
            sender->wait();
            delete sender;
            QVERIFY2(sent, qPrintable(address + QLatin1Char(' ') + sent.problem()));
        }
        qunsetenv("LUMITRA_TELEGRAM_API");
        QCOMPARE(seen.size(), 2);
        const QString ntfyText = QJsonDocument::fromJson(seen[0].body).object().value(QStringLiteral("message")).toString();
        QVERIFY2(ntfyText.toUtf8().size() <= 4096, qPrintable(QString::number(ntfyText.toUtf8().size())));
        QVERIFY(ntfyText.contains(QStringLiteral("还有 ")));
        QVERIFY(QJsonDocument::fromJson(seen[0].body).object().value(QStringLiteral("title")).toString().size() <= 250);
        const QString telegram = QJsonDocument::fromJson(seen[1].body).object().value(QStringLiteral("text")).toString();
        QVERIFY2(telegram.size() <= 4096, qPrintable(QString::number(telegram.size())));
        QVERIFY(telegram.contains(QStringLiteral("还有 ")));
        QVERIFY(telegram.contains(QStringLiteral("…</a>")));
        QCOMPARE(smtp.mails.size(), 1);
        for (const QByteArray &line : smtp.mails.first().data.split('\n'))
            QVERIFY2(line.size() <= 998, line.left(100).constData());
        QVERIFY(smtp.mails.first().data.size() < 1 << 20);
        const QByteArray called = [&log] {
            QFile f(log);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const QByteArray args = called.left(called.indexOf('\n'));
        QVERIFY2(args.startsWith("ARGS -t "), called.left(200).constData());
        QVERIFY(args.size() < 1024);
        QVERIFY(!args.contains("Secret42"));
        QVERIFY(called.contains("URLS discord://webhook_id/webhook_Secret42\n"));
        QVERIFY(called.mid(called.indexOf("BODY\n")).contains("还有 "));
    }

    // An address of another scheme is apprise's only when apprise can read it: asked when it is
    // saved (apprise --dry-run), and refused with the reason; without apprise, refused as unknown.
    void appriseIsAskedWhenSaved()
    {
        QTemporaryDir bin;
        writeAppriseStandIn(bin.path(), bin.filePath(QStringLiteral("log")));
        qputenv("PATH", bin.path().toUtf8());
        QVERIFY(parseChannel(QStringLiteral("discord://webhook_id/webhook_token")));
        const auto bogus = parseChannel(QStringLiteral("bogus://x"));
        QVERIFY(!bogus);
        QVERIFY2(bogus.problem().contains(QStringLiteral("apprise 读不懂")), qPrintable(bogus.problem()));
        QTemporaryDir empty;
        qputenv("PATH", empty.path().toUtf8());
        const auto missing = parseChannel(QStringLiteral("discord://webhook_id/webhook_token"));
        QVERIFY(!missing);
        QVERIFY(missing.problem().contains(QStringLiteral("需要安装 apprise")));
        QVERIFY(!missing.problem().contains(QStringLiteral("webhook_token")));
    }
};

QTEST_GUILESS_MAIN(TestDelivery)
#include "tst_delivery.moc"
