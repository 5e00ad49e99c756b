#pragma once

#include "core/base/expected.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace lumitra {

class HistoryStore;

// Atom 1.0 feeds of the watches' new threads, written into the data folder's `feeds/`:
// `watch-<id>.atom` for each watch and `all.atom` for every watch. Each holds the newest 200 new
// threads; an entry's id is a `urn:` made from the thread's address key, so a reader shows a
// thread once however often the feed is written, and its `updated` is when the watch first saw it.
struct FeedEntry
{
    QString title;
    QString address;
    QString watch;
    QDateTime firstSeen;
    QString key = {};    // the thread's key (made from the address when empty)
    QString author = {}; // a thread's, as its listing showed it
    qint64 replies = -1;
};

QString feedFolder(const QString &appDir);
QString watchFeedPath(const QString &appDir, qint64 watchId);
QString allFeedPath(const QString &appDir);
// The stable id of a thread's entry: one for every address the thread goes by (its key).
QString entryId(const QString &threadKey);

QByteArray atomFeed(const QString &id, const QString &title, const QList<FeedEntry> &entries,
                    const QDateTime &updated);

// Writes the feed of one watch and the feed of all (each whole or not at all).
Done writeFeeds(HistoryStore &history, const QString &appDir, qint64 watchId);
// Removes a watch's feed and writes the feed of all again (a watch was removed).
Done removeFeed(HistoryStore &history, const QString &appDir, qint64 watchId);

inline constexpr int kFeedEntries = 200;

} // namespace lumitra
