#pragma once

#include "core/base/expected.h"
#include "core/news/notice.h"

#include <QDateTime>
#include <QList>

namespace lumitra {

class HistoryStore;

// A watch round's news, composed once when the round has ended: a `new` notice when it found
// threads no earlier round of the watch listed, and a notice for each alert that began or ended
// with it. The notices are queued in the outbox for the watch's channels (the default channels
// when it names none) and the round is marked told (searches.news_at), in one transaction, so
// that a restart neither loses the news nor tells it twice. Answers the notices (for the
// desktop: none held for quiet hours or a digest), none when the round was told already or has
// not ended. New threads are sorted into the watch's keyword groups (a group with routes gets a
// message of its own there) and every thread names the group or keywords it matched; followed
// threads whose replies rose on this round's pages are told in a `replies` notice, each rise once.
Expected<QList<Notice>> composeRoundNews(HistoryStore &history, qint64 searchId, const QDateTime &now);

// Watch rounds that ended within the last two days and whose news was never composed (their
// scheduler stopped in between).
Expected<QList<qint64>> roundsAwaitingNews(HistoryStore &history, const QDateTime &now);

// The channels a watch's messages go to: its own, else the default ones.
Expected<QStringList> channelsOfWatch(HistoryStore &history, qint64 watchId);

} // namespace lumitra
