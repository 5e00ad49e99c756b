// What the scheduler's program shows and serves without a window: desktop notifications against a
// notification server on a private session bus, and the feeds over HTTP on loopback.

#include "support/files.h"
#include "core/news/notice.h"
#include "service/desktop.h"
#include "service/feedserver.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <vector>

using namespace lumitra;

// A notification server as desktops have one: it keeps what it was asked to show.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown
    {
        uint replaces = 0;
        QString summary, body;
        QStringList actions;
        QVariantMap hints;
    };
    QList<Shown> shown;
    uint next = 40;

public Q_SLOTS:
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    uint Notify(const QString &, uint replaces, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int)
    {
        shown.append({replaces, summary, body, actions, hints});
        return replaces ? replaces : ++next;
    }
    void CloseNotification(uint) {}
    QStringList GetServerInformation() { return {QStringLiteral("fake")}; }
};

class TestService : public QObject
{
    Q_OBJECT

    QProcess m_bus;
    QString m_address;
    QThread m_serverThread;
    FakeNotifications *m_fake = nullptr;

    static Notice news(qint64 watchId, int threads)
    {
        Notice n;
        n.kind = NoticeKind::New;
        n.watchId = watchId;
        n.watch = QStringLiteral("论坛");
        n.newResults = threads;
        for (int i = 0; i < threads; ++i)
            n.items.append({QStringLiteral("帖 %1").arg(i), QStringLiteral("http://a.example/t%1").arg(i), {}, 1});
        return n;
    }
    void emitAction(uint id, const QString &key)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << key;
        QDBusConnection::connectToBus(m_address, QStringLiteral("fake")).send(signal);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A session bus of this test's own.
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address=1")});
        QVERIFY(m_bus.waitForStarted());
        QVERIFY(m_bus.waitForReadyRead(10000));
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        // The notification server answers from a thread of its own (the notifier's calls block).
        m_serverThread.start();
        m_fake = new FakeNotifications;
        m_fake->moveToThread(&m_serverThread);
        bool registered = false;
        QMetaObject::invokeMethod(m_fake, [this, &registered] {
            QDBusConnection fake = QDBusConnection::connectToBus(m_address, QStringLiteral("fake"));
            registered = fake.registerObject(QStringLiteral("/org/freedesktop/Notifications"), m_fake,
                                             QDBusConnection::ExportAllSlots)
                         && fake.registerService(QStringLiteral("org.freedesktop.Notifications"));
        }, Qt::BlockingQueuedConnection);
        QVERIFY(registered);
    }
    void cleanupTestCase()
    {
        QMetaObject::invokeMethod(m_fake, [this] {
            QDBusConnection::disconnectFromBus(QStringLiteral("fake"));
            delete m_fake;
        }, Qt::BlockingQueuedConnection);
        m_serverThread.quit();
        m_serverThread.wait();
        m_bus.kill();
        m_bus.waitForFinished();
    }

    // One bubble per watch that replaces itself, naming the watch, with the program's desktop
    // entry and a category; 打开 and up to three threads as actions, answered with what they open.
    void desktopBubbles()
    {
        DesktopNotifier desktop;
        QVERIFY(desktop.available());
        QVERIFY(desktop.show({news(7, 5)}));
        QTRY_COMPARE(m_fake->shown.size(), 1);
        const FakeNotifications::Shown first = m_fake->shown.first();
        QCOMPARE(first.summary, QStringLiteral("Lumitra：论坛 新帖 5 条"));
        QCOMPARE(first.replaces, 0u);
        QCOMPARE(first.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("lumitra"));
        QVERIFY(!first.hints.value(QStringLiteral("category")).toString().isEmpty());
        QCOMPARE(first.actions, (QStringList{"default", QStringLiteral("打开"), "thread:0", QStringLiteral("帖 0"), "thread:1",
                                             QStringLiteral("帖 1"), "thread:2", QStringLiteral("帖 2")}));
        QVERIFY(first.body.contains(QStringLiteral("还有 0 条")) == false);

        // The same watch again: the bubble updates itself; another watch has its own.
        Notice failing;
        failing.kind = NoticeKind::Failing;
        failing.watchId = 7;
        failing.watch = QStringLiteral("论坛");
        failing.reason = QStringLiteral("第 2 行 连续 3 轮失败");
        QVERIFY(desktop.show({news(7, 1), failing}));
        QTRY_COMPARE(m_fake->shown.size(), 2);
        QCOMPARE(m_fake->shown[1].replaces, 41u);
        QCOMPARE(m_fake->shown[1].summary, QStringLiteral("Lumitra：论坛 页面失败")); // the alert leads
        QVERIFY(m_fake->shown[1].body.contains(QStringLiteral("帖 0")));
        QVERIFY(desktop.show({news(8, 1)}));
        QTRY_COMPARE(m_fake->shown.size(), 3);
        QCOMPARE(m_fake->shown[2].replaces, 0u);

        QSignalSpy addresses(&desktop, &DesktopNotifier::openAddress);
        QSignalSpy watches(&desktop, &DesktopNotifier::openWatch);
        QSignalSpy signins(&desktop, &DesktopNotifier::openSignin);
        emitAction(41, QStringLiteral("thread:0"));
        QTRY_COMPARE(addresses.size(), 1);
        QCOMPARE(addresses.first().first().toString(), QStringLiteral("http://a.example/t0"));
        emitAction(41, QStringLiteral("default"));
        QTRY_COMPARE(watches.size(), 1);
        QCOMPARE(watches.first().first().toLongLong(), 7);
        emitAction(999, QStringLiteral("default")); // someone else's bubble
        Notice expired;
        expired.kind = NoticeKind::SigninExpired;
        expired.watchId = 9;
        expired.watch = QStringLiteral("会员区");
        expired.site = QStringLiteral("http://bbs.example/");
        QVERIFY(desktop.show({expired}));
        QTRY_COMPARE(m_fake->shown.size(), 4);
        emitAction(43, QStringLiteral("default"));
        QTRY_COMPARE(signins.size(), 1);
        QCOMPARE(signins.first().first().toString(), QStringLiteral("http://bbs.example/"));
        QCOMPARE(watches.size(), 1);
    }

    // Asked from a thread of its own, as a reader on another machine would; the server answers
    // from this thread's event loop.
    static QByteArray ask(quint16 port, const QByteArray &request)
    {
        QByteArray answer;
        QThread *client = QThread::create([&answer, port, request] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (!socket.waitForConnected(3000)) {
                answer = "no connection";
                return;
            }
            socket.write(request);
            while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(3000))
                answer += socket.readAll();
            answer += socket.readAll();
        });
        client->start();
        (void)QTest::qWaitFor([client] { return client->isFinished(); }, 10000); // the thread is waited for next, finished or not
        client->wait();
        delete client;
        return answer;
    }
    static quint16 freePort()
    {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
    }

    // Only the feeds, read-only, where asked; a feed file that is a link is not served.
    void feedsOverHttp()
    {
        QTemporaryDir dir;
        writeBytes(dir.filePath(QStringLiteral("all.atom")), "<feed/>");
        writeBytes(dir.filePath(QStringLiteral("secret.txt")), "not a feed");
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("secret.txt")), dir.filePath(QStringLiteral("watch-9.atom"))));
        FeedServer server(dir.path());
        QVERIFY(!server.listen(QStringLiteral("example.org")));
        const quint16 port = freePort();
        QVERIFY(server.listen(QStringLiteral("127.0.0.1:%1").arg(port)));
        QByteArray answer = ask(port, "GET /all.atom HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY2(answer.startsWith("HTTP/1.1 200 OK") && answer.endsWith("<feed/>"), answer.constData());
        QVERIFY(answer.contains("application/atom+xml"));
        QVERIFY(ask(port, "GET /../../etc/passwd HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 404"));
        QVERIFY(ask(port, "GET /watch-3.atom HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 404"));
        answer = ask(port, "GET /watch-9.atom HTTP/1.1\r\n\r\n");
        QVERIFY2(answer.startsWith("HTTP/1.1 404") && !answer.contains("not a feed"), answer.constData());
        QVERIFY(ask(port, "POST /all.atom HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 405"));
        answer = ask(port, "GET / HTTP/1.1\r\n\r\n");
        QVERIFY(answer.contains("href=\"/all.atom\"") && !answer.contains("watch-9"));
    }

    // An address without a host is this machine at that port; every address only when written
    // so; a port or host that cannot be read is refused.
    void feedServerListensWhereSaid()
    {
        QTemporaryDir dir;
        FeedServer server(dir.path());
        const quint16 port = freePort();
        QVERIFY(server.listen(QStringLiteral(":%1").arg(port)));
        QCOMPARE(server.port(), port);
        QCOMPARE(server.address(), QStringLiteral("127.0.0.1"));
        for (const char *bad : {":", ":0", ":port", ":70000", "127.0.0.1:", "example.org:80", "[::1", "0.0.0.0:+80"})
            QVERIFY2(!server.listen(QLatin1String(bad)), bad);
    }

    // A scheduler's feeds stay served and its descriptors its own whoever connects: at most so
    // many connections at once (a new one closes the oldest), and one that says nothing is
    // closed after a while.
    void feedServerBoundsItsConnections()
    {
        QTemporaryDir dir;
        writeBytes(dir.filePath(QStringLiteral("all.atom")), "<feed/>");
        FeedServer server(dir.path());
        server.setLimits(8, 500);
        const quint16 port = freePort();
        QVERIFY(server.listen(QStringLiteral("127.0.0.1:%1").arg(port)));
        std::atomic<int> connected{0}, closedByServer{0};
        std::atomic<bool> done{false};
        QThread *idle = QThread::create([&] {
            std::vector<std::unique_ptr<QTcpSocket>> sockets;
            for (int i = 0; i < 60; ++i) {
                auto socket = std::make_unique<QTcpSocket>();
                socket->connectToHost(QHostAddress::LocalHost, port);
                if (socket->waitForConnected(2000))
                    ++connected;
                sockets.push_back(std::move(socket));
            }
            // Each waits for the server to close it, saying nothing meanwhile.
            for (auto &socket : sockets)
                if (socket->state() != QAbstractSocket::ConnectedState || socket->waitForDisconnected(5000))
                    ++closedByServer;
            done = true;
        });
        idle->start();
        int most = 0;
        QVERIFY(QTest::qWaitFor([&] {
            most = std::max<int>(most, int(server.openConnections()));
            return done.load();
        }, 30000));
        idle->wait();
        delete idle;
        QCOMPARE(connected.load(), 60);
        QCOMPARE(closedByServer.load(), 60);
        QVERIFY2(most <= 8, qPrintable(QString::number(most)));
        QCOMPARE(server.openConnections(), 0);
        QVERIFY(ask(port, "GET /all.atom HTTP/1.1\r\n\r\n").endsWith("<feed/>")); // still serving
    }
};

QTEST_GUILESS_MAIN(TestService)
#include "tst_service.moc"
