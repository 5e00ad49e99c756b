#include "support/httpserver.h"

#include <QTcpServer>
#include <QTcpSocket>

HttpServer::HttpServer(QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this))
{
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qFatal("test server cannot listen on 127.0.0.1");
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

quint16 HttpServer::port() const
{
    return m_server->serverPort();
}

QUrl HttpServer::url(const QByteArray &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(QString::fromUtf8(path)));
}

void HttpServer::serve(QTcpSocket *socket)
{
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n") || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    QByteArray path = words.value(1);
    if (const qsizetype q = path.indexOf('?'); q >= 0)
        path.truncate(q);
    m_hits[path] += 1;
    const auto it = m_routes.constFind(path);
    if (it != m_routes.constEnd() && it->hang)
        return;
    QByteArray response;
    if (it == m_routes.constEnd()) {
        response = "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 9\r\n\r\nnot found";
    } else {
        const QByteArray body = it->dynamicBody ? it->dynamicBody(m_hits[path]) : it->body;
        response = "HTTP/1.0 200 OK\r\nContent-Type: " + it->contentType + "\r\nContent-Length: "
                   + QByteArray::number(body.size()) + "\r\n" + it->extraHeaders
                   + "Connection: close\r\n\r\n" + body;
    }
    socket->write(response);
    socket->disconnectFromHost();
}
