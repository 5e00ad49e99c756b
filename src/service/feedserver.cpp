#include "service/feedserver.h"

#include "core/preferences.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

namespace lumitra {

FeedServer::FeedServer(QString feedFolder, QObject *parent)
    : QObject(parent), m_folder(std::move(feedFolder)), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &FeedServer::answer);
}

FeedServer::~FeedServer() = default;

Done FeedServer::listen(const QString &address)
{
    const auto parsed = parseServerAddress(address);
    if (!parsed)
        return problem(parsed.problem());
    const QHostAddress host(parsed->host == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : parsed->host);
    m_server->close();
    if (!m_server->listen(host, parsed->port))
        return problem(QStringLiteral("订阅服务无法在 %1 上监听：%2").arg(address, m_server->errorString()));
    return {};
}

void FeedServer::close()
{
    m_server->close();
}

quint16 FeedServer::port() const
{
    return m_server->serverPort();
}

void FeedServer::answer()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 8192)
                    socket->abort();
                return;
            }
            const QList<QByteArray> request = socket->readLine(8192).trimmed().split(' ');
            const QByteArray method = request.value(0);
            const QByteArray path = request.value(1);
            const auto reply = [socket, &method](const QByteArray &status, const QByteArray &type, const QByteArray &body) {
                QByteArray head = "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\nConnection: close\r\nCache-Control: no-cache\r\n\r\n";
                socket->write(head + (method == "HEAD" ? QByteArray() : body));
                socket->disconnectFromHost();
            };
            if (method != "GET" && method != "HEAD")
                return reply("405 Method Not Allowed", "text/plain", "read-only\n");
            static const QRegularExpression feed(QStringLiteral("^/(all|watch-[0-9]+)\\.atom$"));
            const QString name = QString::fromLatin1(path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?')));
            if (feed.match(name).hasMatch()) {
                QFile file(m_folder + name);
                if (file.open(QIODevice::ReadOnly))
                    return reply("200 OK", "application/atom+xml; charset=utf-8", file.readAll());
                return reply("404 Not Found", "text/plain", "no such feed\n");
            }
            if (name == QLatin1String("/")) {
                QByteArray page = "<!DOCTYPE html><meta charset=utf-8><title>Lumitra</title><ul>";
                for (const QString &f : QDir(m_folder).entryList({QStringLiteral("*.atom")}, QDir::Files, QDir::Name))
                    page += "<li><a href=\"/" + f.toUtf8() + "\">" + f.toUtf8() + "</a>";
                return reply("200 OK", "text/html; charset=utf-8", page + "</ul>\n");
            }
            reply("404 Not Found", "text/plain", "not found\n");
        });
    }
}

} // namespace lumitra
