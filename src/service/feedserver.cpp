/*
 * Serves the feeds folder's Atom files over HTTP/1.1, one request per connection. accept() takes
 * each pending socket into m_open, aborting the oldest sockets beyond m_most, and gives it a
 * single-shot timer that aborts it after m_patienceMs. serve() runs on each readyRead until a
 * whole request line has arrived, then answers once and disconnects. Files are read by
 * feedBytes(), which refuses symbolic links, files that are not regular and files larger than 64
 * MiB. A socket leaves m_open when it disconnects or is destroyed, so close() and eviction only
 * abort sockets that still exist.
 */
#include "service/feedserver.h"

#include "core/stores/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumitra {

namespace {

// A feed file's bytes, never through a symbolic link (the feeds folder is the program's own:
// anything else standing there is not served).
std::optional<QByteArray> feedBytes(const QString &path)
{
    // O_NOFOLLOW makes the open fail when the last component is a link; O_NONBLOCK keeps a FIFO
    // standing there from blocking the open, and fstat then rejects it as not regular.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st{};
    // 64 * 1024 * 1024 bytes, 64 MiB, is the largest feed that is read into memory.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 64 * 1024 * 1024) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    // With AutoCloseHandle the QFile owns fd from here on; only when this open fails is fd closed
    // by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    return file.readAll();
}

} // namespace

FeedServer::FeedServer(QString feedFolder, QObject *parent)
    : QObject(parent), m_folder(std::move(feedFolder)), m_server(new QTcpServer(this))
{
    // The pending queue is capped at the connection limit, so it holds no more than accept() would
    // keep open.
    m_server->setMaxPendingConnections(m_most);
    connect(m_server, &QTcpServer::newConnection, this, &FeedServer::accept);
}

FeedServer::~FeedServer() = default;

void FeedServer::setLimits(int mostConnections, int mostConnectionMs)
{
    // Both are clamped to at least 1, so the eviction loop in accept() always makes room and the
    // timer gets a positive interval.
    m_most = std::max(1, mostConnections);
    m_patienceMs = std::max(1, mostConnectionMs);
    m_server->setMaxPendingConnections(m_most);
}

Done FeedServer::listen(const QString &address)
{
    const auto parsed = parseServerAddress(address);
    if (!parsed)
        return problem(parsed.problem());
    const QHostAddress host(parsed->host);
    if (host.isNull())
        return problem(QStringLiteral("%1 不是本机的一个地址").arg(parsed->host));
    // Closing first lets listen() be called again to move to another address; when binding fails,
    // nothing listens.
    m_server->close();
    if (!m_server->listen(host, parsed->port))
        return problem(QStringLiteral("订阅服务无法在 %1 上监听：%2").arg(parsed->text(), m_server->errorString()));
    return {};
}

void FeedServer::close()
{
    m_server->close();
    // m_open is emptied before the aborts, so the disconnected handlers' removeOne calls find
    // nothing in it while the loop runs over the taken list.
    for (QTcpSocket *socket : std::exchange(m_open, {}))
        socket->abort();
}

quint16 FeedServer::port() const
{
    return m_server->serverPort();
}

QString FeedServer::address() const
{
    return m_server->serverAddress().toString();
}

void FeedServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // At the limit, the oldest connection makes room: a reader that connected and said
        // nothing holds no place for long.
        while (m_open.size() >= m_most)
            m_open.takeFirst()->abort();
        m_open.append(socket);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_open.removeOne(socket);
            socket->deleteLater();
        });
        // Covers a socket deleted without a disconnected signal, so m_open does not keep a
        // dangling pointer.
        connect(socket, &QObject::destroyed, this, [this, socket] { m_open.removeOne(socket); });
        // The timer is the socket's child and dies with it; it counts from the connection, not
        // from the last byte, so a request that trickles in is dropped too.
        auto *patience = new QTimer(socket);
        patience->setSingleShot(true);
        connect(patience, &QTimer::timeout, socket, [socket] { socket->abort(); });
        patience->start(m_patienceMs);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
    }
}

void FeedServer::serve(QTcpSocket *socket)
{
    // Nothing is read until a whole line has arrived; a line still unfinished after more than 8192
    // bytes ends the connection.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > 8192)
            socket->abort();
        return;
    }
    // readyRead for data that arrives after the answer lands here and is ignored.
    if (socket->property("answered").toBool())
        return; // one request a connection: what follows is not read
    socket->setProperty("answered", true);
    // "GET /all.atom HTTP/1.1" splits into method, path and version; a missing part reads as empty
    // and fails the checks below.
    const QList<QByteArray> request = socket->readLine(8192).trimmed().split(' ');
    const QByteArray method = request.value(0);
    const QByteArray path = request.value(1);
    const auto reply = [socket, &method](const QByteArray &status, const QByteArray &type, const QByteArray &body) {
        const QByteArray head = "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: "
                                + QByteArray::number(body.size()) + "\r\nConnection: close\r\nCache-Control: no-cache\r\n\r\n";
        socket->write(head + (method == "HEAD" ? QByteArray() : body));
        socket->disconnectFromHost();
    };
    if (method != "GET" && method != "HEAD")
        return reply("405 Method Not Allowed", "text/plain", "read-only\n");
    // The anchored pattern admits only /all.atom and /watch-<digits>.atom, so the path joined to
    // the folder names nothing else.
    static const QRegularExpression feed(QStringLiteral("^/(all|watch-[0-9]+)\\.atom$"));
    // The query string is cut off: "/watch-7.atom?x=1" is looked up as "/watch-7.atom".
    const QString name = QString::fromLatin1(path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?')));
    if (feed.match(name).hasMatch()) {
        if (const auto bytes = feedBytes(m_folder + name))
            return reply("200 OK", "application/atom+xml; charset=utf-8", *bytes);
        return reply("404 Not Found", "text/plain", "no such feed\n");
    }
    if (name == QLatin1String("/")) {
        QByteArray page = "<!DOCTYPE html><meta charset=utf-8><title>Lumitra</title><ul>";
        // The index lists each regular *.atom file of the folder, sorted by name, skipping
        // symbolic links.
        for (const QString &f : QDir(m_folder).entryList({QStringLiteral("*.atom")}, QDir::Files | QDir::NoSymLinks, QDir::Name))
            page += "<li><a href=\"/" + f.toUtf8() + "\">" + f.toUtf8() + "</a>";
        return reply("200 OK", "text/html; charset=utf-8", page + "</ul>\n");
    }
    // Any other path, including feed-like names that the pattern rejects.
    reply("404 Not Found", "text/plain", "not found\n");
}

} // namespace lumitra
