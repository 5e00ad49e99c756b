#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QUrl>

#include <functional>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.0 server on 127.0.0.1 for tests: fixed bodies by path, hit counts, and
// paths that never answer.
class HttpServer : public QObject
{
    Q_OBJECT
public:
    explicit HttpServer(QObject *parent = nullptr);

    struct Request
    {
        QByteArray method;
        QByteArray path;
        QByteArray query;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        QByteArray cookie(const QByteArray &name) const;
    };
    struct Response
    {
        int status = 200;
        QByteArray body;
        QByteArray extraHeaders; // each ending in CR LF
    };

    struct Route
    {
        QByteArray body;
        QByteArray contentType = "text/html; charset=utf-8";
        QByteArray extraHeaders;
        bool hang = false; // accept the request, never answer
        std::function<QByteArray(int hit)> dynamicBody; // when set, the body of the n-th request
        std::function<Response(const Request &)> handler; // when set, answers the request
    };

    void route(const QByteArray &path, const Route &r) { m_routes.insert(path, r); }
    void page(const QByteArray &path, const QString &html)
    {
        Route r;
        r.body = html.toUtf8();
        route(path, r);
    }
    int hits(const QByteArray &path) const { return m_hits.value(path); }
    QList<QByteArray> paths() const { return m_hits.keys(); }
    QUrl url(const QByteArray &path) const;
    quint16 port() const;

    // A loopback port nothing listens on: connections to it are refused.
    static quint16 closedPort();

private:
    void serve(QTcpSocket *socket);

    QTcpServer *m_server;
    QHash<QByteArray, Route> m_routes;
    QHash<QByteArray, int> m_hits;
};
