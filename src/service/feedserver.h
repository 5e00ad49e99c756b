#pragma once

#include "core/expected.h"

#include <QObject>
#include <QString>

class QTcpServer;

namespace lumitra {

// Serves the Atom feeds of a data folder over HTTP, read-only: GET (or HEAD) of /all.atom and
// /watch-<id>.atom, and a page of links at /. Only where the user asked, on the address the user
// gave (by default this machine only), so that a feed reader on a phone can subscribe.
class FeedServer : public QObject
{
    Q_OBJECT
public:
    explicit FeedServer(QString feedFolder, QObject *parent = nullptr);
    ~FeedServer() override;

    // Listens at "host[:port]"; a problem when the address is not one or cannot be bound.
    Done listen(const QString &address);
    void close();
    quint16 port() const;

private:
    void answer();

    QString m_folder;
    QTcpServer *m_server;
};

} // namespace lumitra
