/*
 * Keeps one running instance per user and data folder. claim() first tries to hand the launch
 * request to an instance already listening on a local socket; only when none answers does it take
 * the folder's process lock and listen itself. The socket name comes from the user id and the
 * folder's absolute path, so other users and other folders get other names. A request travels as
 * one compact JSON line, and the listening side answers "ok" before it emits requested. claim()
 * keeps retrying for up to 8 seconds while another instance holds the lock but is not yet
 * listening.
 */
#include "ui/instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

namespace lumitra::ui {

SingleInstance::SingleInstance(const QString &appDir, QObject *parent)
    : QObject(parent), m_lock(appDir + QStringLiteral("tibrexinstance.lock"))
{
    // The SHA-1 of "uid/path" is cut to 16 hex digits, so the name is always "lumitra-" plus 16
    // characters, however long the path.
    const QByteArray key = QByteArray::number(::getuid()) + '/' + QDir(appDir).absolutePath().toUtf8();
    m_name = QStringLiteral("lumitra-%1").arg(
        QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16)));
}

SingleInstance::~SingleInstance() = default;

QJsonObject SingleInstance::launchRequest(const QString &list)
{
    QJsonObject request;
    // With no list the request carries only the launcher's tokens, or nothing at all.
    if (!list.isEmpty())
        request.insert(QStringLiteral("list"), QFileInfo(list).absoluteFilePath());
    // What the launcher gave this launch to bring a window forward: the first one uses it.
    for (const char *name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
        if (qEnvironmentVariableIsSet(name))
            request.insert(QString::fromLatin1(name).toLower(), qEnvironmentVariable(name));
    return request;
}

bool SingleInstance::handOver(const QJsonObject &request)
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    // No connection within 500 ms means no instance is listening yet; claim() then looks at the
    // lock.
    if (!socket.waitForConnected(500))
        return false;
    // The newline ends the request, because the listener waits for a whole line. Compact JSON
    // keeps the request on that one line.
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    if (!socket.waitForBytesWritten(2000))
        return false;
    // The first answers once it has the request.
    return socket.waitForReadyRead(5000) && socket.readAll().startsWith("ok");
}

SingleInstance::Role SingleInstance::claim(const QJsonObject &request)
{
    const QDeadlineTimer deadline(8000);
    while (!deadline.hasExpired()) {
        if (handOver(request))
            return Role::HandedOver;
        // An error from tryLock ends the claim as Failed. A false result means another process
        // holds the lock.
        const Expected<bool> locked = m_lock.tryLock(QStringLiteral("lumitra"));
        if (!locked) {
            m_problem = locked.problem();
            return Role::Failed;
        }
        if (*locked) {
            // A socket left by a program that is gone goes first.
            QLocalServer::removeServer(m_name);
            m_server = std::make_unique<QLocalServer>();
            // Only the same user may connect.
            m_server->setSocketOptions(QLocalServer::UserAccessOption);
            if (!m_server->listen(m_name)) {
                m_problem = m_server->errorString();
                return Role::Failed;
            }
            connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
                while (QLocalSocket *socket = m_server->nextPendingConnection()) {
                    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                        // readyRead can fire before the whole line has arrived; the handler waits
                        // for the next readyRead until the line is complete.
                        if (!socket->canReadLine())
                            return;
                        const QJsonObject request = QJsonDocument::fromJson(socket->readLine()).object();
                        // Answering before emitting lets the later launch stop waiting at once,
                        // whatever the handlers of requested do.
                        socket->write("ok\n");
                        socket->flush();
                        Q_EMIT requested(request);
                    });
                }
            });
            return Role::First;
        }
        // This runs only while another process holds the lock but is not yet listening.
        QThread::msleep(200); // the first one is starting: its socket comes in a moment
    }
    m_problem = QStringLiteral("另一个Lumitra正在启动，但没有回应");
    return Role::Failed;
}

} // namespace lumitra::ui
