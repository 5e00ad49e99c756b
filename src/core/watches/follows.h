#pragma once

#include "core/base/expected.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace lumitra {

class HistoryStore;

// A thread a watch follows: when its reply count rises on a page a round reads anyway, the
// round's news says so. Kept in the history database (table `follows`):
//
//   follows(id, watch_id, thread_key, address, title, replies, told_replies, seen_search,
//           followed_at, quote, gone_at, gone_told)
//
// `replies` is the count the latest page showed (in round `seen_search`), `told_replies` the
// count last told (or known when it was followed): a rise between them is news, told once, with
// `quote` (the new replies quoted from the thread's last page) when the watch asks for it. A
// thread found removed (`gone_at`) is told once (`gone_told`) and looked up no more.
struct FollowedThread
{
    qint64 id = 0;
    qint64 watchId = 0;
    QString key;
    QString address;
    QString title;
    qint64 replies = -1;     // -1: no page has shown its count yet
    qint64 toldReplies = -1;
    qint64 seenSearch = 0;   // the round that last saw it, 0 for none
    QDateTime followedAt;
    QDateTime goneAt = {};   // found removed
};

class FollowStore
{
public:
    explicit FollowStore(HistoryStore &history) : m_history(history) {}

    Expected<QList<FollowedThread>> followed(qint64 watchId) const; // by title
    Expected<QStringList> keys(qint64 watchId) const;
    // Follows a thread by its address (any of its links: the thread's key is what counts); its
    // title and replies, where not given, are taken from the watch's latest result for it, so
    // only replies after this are news. Following it again changes nothing and says so.
    Expected<FollowedThread> follow(qint64 watchId, const QString &address, const QString &title = {});
    // Unfollows the thread of an address, or of a title followed; says so when none is.
    Expected<FollowedThread> unfollow(qint64 watchId, const QString &addressOrTitle);

private:
    HistoryStore &m_history;
};

} // namespace lumitra
