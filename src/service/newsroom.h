#pragma once

#include "core/news/notice.h"

#include <QList>
#include <QObject>
#include <QString>

namespace lumitra {

class Courier;
class HistoryStore;

// Tells what a data folder's watch rounds found, once each: after a round it composes the
// round's news (queued for the channels), writes the watch's Atom feed and the feed of all, has
// the courier deliver, and hands the notices to whoever shows them on the desktop. At its start
// it tells the rounds whose news a stopped scheduler never told.
class NewsRoom : public QObject
{
    Q_OBJECT
public:
    // `program` is the lumitra program that delivers the outbox (lumitra watch deliver).
    NewsRoom(HistoryStore &history, QString appDir, QString program, QObject *parent = nullptr);
    ~NewsRoom() override;

    void roundEnded(qint64 watchId, qint64 searchId);
    void catchUp();
    Courier *courier() const { return m_courier; }

Q_SIGNALS:
    void told(const QList<lumitra::Notice> &notices); // every notice of one round, none empty
    void problem(const QString &text);
    void deliveredAll(); // a delivery sent everything it had, without a problem

private:
    HistoryStore &m_history;
    QString m_appDir;
    Courier *m_courier;
};

} // namespace lumitra
