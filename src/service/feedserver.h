#pragma once

#include "core/base/expected.h"

#include <QList>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace lumitra {

// Serves the Atom feeds of a data folder over HTTP, read-only: GET (or HEAD) of /all.atom and
// /watch-<id>.atom, and a page of links at /. Only where the user asked, on the address the user
// gave (by default this machine only), so that a feed reader on a phone can subscribe.
//
// It lives in the scheduler, which must keep running whoever connects: it holds at most
// `kMostConnections` connections (a new one closes the oldest), each for at most
// `kMostConnectionMs` (a request that does not come, or comes slowly, is dropped), and it answers
// each with one response and closes it. A feed file that is a symbolic link is not served.
class FeedServer : public QObject
{
    Q_OBJECT
public:
    explicit FeedServer(QString feedFolder, QObject *parent = nullptr);
    ~FeedServer() override;

    // Listens at an address as parseServerAddress reads it; a problem when it is not one or
    // cannot be bound.
    Done listen(const QString &address);
    void close();
    quint16 port() const;
    QString address() const; // where it listens ("127.0.0.1", "::1")
    qsizetype openConnections() const { return m_open.size(); }
    // For tests: fewer connections, shorter patience.
    void setLimits(int mostConnections, int mostConnectionMs);

    static constexpr int kMostConnections = 32;
    static constexpr int kMostConnectionMs = 10000;

private:
    void accept();
    void serve(QTcpSocket *socket);

    QString m_folder;
    QTcpServer *m_server;
    QList<QTcpSocket *> m_open; // oldest first
    int m_most = kMostConnections;
    int m_patienceMs = kMostConnectionMs;
};

} // namespace lumitra
