#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QUrl>

#include <functional>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.0 server on a loopback address (127.0.0.1 unless told; 127.0.0.2, 127.0.0.3, …
// stand for other hosts) for tests: fixed bodies by path, hit counts, a log of every request
// with the time it came, and paths that never answer.
class HttpServer : public QObject
{
    Q_OBJECT
public:
    explicit HttpServer(QObject *parent = nullptr);
    explicit HttpServer(const QString &address, QObject *parent = nullptr);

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
        QByteArray contentType = "text/html; charset=utf-8";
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
    // Every request in the order it came: its path and when (milliseconds since the epoch).
    struct Hit
    {
        QByteArray path;
        qint64 atMs;
    };
    QList<Hit> log() const { return m_log; }
    void clearLog() { m_log.clear(); }
    QList<QByteArray> paths() const { return m_hits.keys(); }
    QUrl url(const QByteArray &path) const;
    quint16 port() const;

    // A loopback port nothing listens on: connections to it are refused.
    static quint16 closedPort();

private:
    void serve(QTcpSocket *socket);

    QTcpServer *m_server;
    QString m_address;
    QList<Hit> m_log;
    QHash<QByteArray, Route> m_routes;
    QHash<QByteArray, int> m_hits;
};
