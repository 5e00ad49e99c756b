/*
 * Serves HTTP/1.0 for tests on a loopback address, on a port the system picks. Each accepted
 * socket calls serve on readyRead; serve gathers bytes on the socket until the headers and the
 * declared body have arrived, then parses them, counts and logs the path, and answers from the
 * route table. A route can hang, answer through a handler, or give a fixed or hit-dependent body;
 * unknown paths get 404, and each connection gets one answer and is closed.
 */
#include "support/httpserver.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QDateTime>
#include <QHash>

HttpServer::HttpServer(QObject *parent) : HttpServer(QStringLiteral("127.0.0.1"), parent) {}

HttpServer::HttpServer(const QString &address, QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this)), m_address(address)
{
    // Port 0 lets the system choose a free port; if listening fails the test run aborts.
    if (!m_server->listen(QHostAddress(address), 0))
        qFatal("test server cannot listen on %s", qPrintable(address));
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            // A socket is freed once its peer or the server has disconnected.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

quint16 HttpServer::closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        qFatal("test server cannot listen on 127.0.0.1");
    // The port was free when the probe took it; the probe closes it as it goes out of scope.
    return probe.serverPort(); // closed again as the probe goes
}

quint16 HttpServer::port() const
{
    return m_server->serverPort();
}

QUrl HttpServer::url(const QByteArray &path) const
{
    return QUrl(QStringLiteral("http://%1:%2%3").arg(m_address).arg(port()).arg(QString::fromUtf8(path)));
}

QByteArray HttpServer::Request::cookie(const QByteArray &name) const
{
    // A missing Cookie header gives an empty value, so an empty result; with "a=1; b=2" and name
    // "b" the answer is "2".
    for (const QByteArray &pair : headers.value("cookie").split(';')) {
        const QByteArray trimmed = pair.trimmed();
        if (trimmed.startsWith(name + '='))
            return trimmed.mid(name.size() + 1);
    }
    return {};
}

void HttpServer::serve(QTcpSocket *socket)
{
    // A request may come in several readyRead signals, so the bytes so far are kept as a property
    // of the socket itself.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    const qsizetype headerEnd = request.indexOf("\r\n\r\n");
    // "answered" keeps later bytes on the same socket from producing a second response.
    if (headerEnd < 0 || socket->property("answered").toBool())
        return;
    Request r;
    const QList<QByteArray> headerLines = request.left(headerEnd).split('\n');
    for (qsizetype i = 1; i < headerLines.size(); ++i) {
        const QByteArray line = headerLines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            r.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    // No Content-Length means no body; with the headers ending at 100 and a length of 10, the
    // request is complete at 114 bytes.
    const qsizetype length = r.headers.value("content-length", "0").toLongLong();
    if (request.size() < headerEnd + 4 + length)
        return; // the body is still on its way
    r.body = request.mid(headerEnd + 4, length);
    socket->setProperty("answered", true);
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    r.method = words.value(0);
    QByteArray path = words.value(1);
    // The query is cut off, so "/a?x=1" is counted, logged and routed as "/a".
    if (const qsizetype q = path.indexOf('?'); q >= 0) {
        r.query = path.mid(q + 1);
        path.truncate(q);
    }
    r.path = path;
    // Counted and logged before the hang check, so tests also see requests that never get an
    // answer.
    m_hits[path] += 1;
    m_log.append({path, QDateTime::currentMSecsSinceEpoch()});
    const auto it = m_routes.constFind(path);
    // A hanging route leaves the socket open with nothing written.
    if (it != m_routes.constEnd() && it->hang)
        return;
    QByteArray response;
    if (it != m_routes.constEnd() && it->handler) {
        const Response answer = it->handler(r);
        // The reason phrase is only " OK" below 400 and " Error" from 400 up.
        response = "HTTP/1.0 " + QByteArray::number(answer.status) + (answer.status < 400 ? " OK" : " Error")
                   + "\r\nContent-Type: " + answer.contentType + "\r\nContent-Length: "
                   + QByteArray::number(answer.body.size()) + "\r\n" + answer.extraHeaders
                   + "Connection: close\r\n\r\n" + answer.body;
    } else if (it == m_routes.constEnd()) {
        response = "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 9\r\n\r\nnot found";
    } else {
        // The hit count already includes this request, so the first request gets 1.
        const QByteArray body = it->dynamicBody ? it->dynamicBody(m_hits[path]) : it->body;
        response = "HTTP/1.0 200 OK\r\nContent-Type: " + it->contentType + "\r\nContent-Length: "
                   + QByteArray::number(body.size()) + "\r\n" + it->extraHeaders
                   + "Connection: close\r\n\r\n" + body;
    }
    socket->write(response);
    socket->disconnectFromHost();
}
