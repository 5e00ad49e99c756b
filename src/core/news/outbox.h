#pragma once

#include "core/base/expected.h"
#include "core/news/notice.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace lumitra {

class HistoryStore;

// Messages on their way, in the history database (table `notifications`), so that none is lost
// by a channel that is down or a program that stops: each is sent until it is delivered or two
// days old, never twice once delivered.
//
//   notifications(id, watch_id, search_id, channel, kind, payload, created_at, attempts,
//                 last_error, delivered_at, next_attempt_at, abandoned_at, sender, held_until,
//                 merged_into)
//
// A failed attempt is tried again after 1, 5 and 30 minutes, then at each of the watch's rounds.
// A message composed in quiet hours, or for a digest, is held until their end (held_until); the
// held messages of a channel that are due then go as one digest, each of them merged into it
// (merged_into, in the same transaction as the digest is queued), so that a restart neither
// loses one nor sends one twice.
// A sender claims the messages it is sending (its runner in `sender`), so two programs never
// send one message at once; a claim whose program is gone is taken over.
//
// A message the service took is never sent again, even when that cannot be written into the
// history at once (the disk full, another program holding the database): the sender notes it in
// a journal beside the history first (`delivered.journal`, space for it set aside before anything
// is sent), and the journal is written into the history as soon as it can be, before anything is
// claimed again. Every try of one message carries the same identity (key()), so a service that
// took a copy whose answer was lost can tell the next one for what it is.
class Outbox
{
public:
    explicit Outbox(HistoryStore &history) : m_history(history) {}

    struct Message
    {
        qint64 id = 0;
        qint64 watchId = 0;
        qint64 searchId = 0;
        QString channel;
        NoticeKind kind = NoticeKind::New;
        QByteArray payload; // the notice's JSON document
        QDateTime createdAt;
        int attempts = 0;
        QString lastError;
        QDateTime deliveredAt;
        QDateTime nextAttemptAt;
        QDateTime abandonedAt;
        QDateTime heldUntil;  // held for quiet hours or a digest until then
        qint64 mergedInto = 0; // the digest it went into

        // The message's identity for the services that keep one (a mail's Message-ID, the
        // JSON document's id, ntfy's sequence id): the same for every try of it.
        QString key() const;
    };

    // One message for each channel; inside a transaction the caller holds, or on its own.
    // Held until `heldUntil` when it is valid (quiet hours, a digest).
    Done enqueue(const Notice &notice, const QStringList &channels, const QDateTime &now,
                 const QDateTime &heldUntil = {});

    // The messages due at `now` (of one watch, or of all for 0), claimed for this process.
    // Messages older than two days are given up first (abandoned, with the reason), and the held
    // messages due are gathered into digests (two or more for a channel; one goes as it is).
    Expected<QList<Message>> claimDue(const QDateTime &now, qint64 watchId = 0);
    Done delivered(qint64 id, const QDateTime &now);
    // The service took `message`: noted in the journal (durably) before the history is asked, so
    // that a history that cannot be written now loses nothing and sends nothing twice. Done once
    // the history holds it; otherwise why not (the journal keeps it for later).
    Done sentAndRecord(const Message &message, const QDateTime &now);
    // Whether the journal says the message went already (it is not sent again).
    bool sentEarlier(const Message &message) const;
    // Writes what the journal keeps into the history; what is written leaves the journal.
    Done settleJournal();
    QString journalPath() const;
    // A failed attempt: the error is kept and the next attempt set by the back-off.
    Done failed(const Message &message, const QString &error, const QDateTime &now);
    // When the next attempt is due after a message's `attempts`-th failed one.
    static QDateTime retryAt(int attempts, const QDateTime &now, const QDateTime &watchNextRun);

    // Messages not delivered yet (of one watch, or all), oldest first, and those given up; none
    // merged into a digest.
    Expected<QList<Message>> undelivered(qint64 watchId = 0) const;
    // When the earliest waiting message is due; invalid when none waits.
    Expected<QDateTime> nextDue() const;

    static constexpr qint64 kGiveUpAfterSecs = 48 * 3600;
    // How long a sender waits for the history to take a sent message it could not journal.
    static constexpr int kMostRecordWaitSecs = 9 * 60;

    // Messages of one round (every channel), merged ones too: what became of its news.
    Expected<QList<Message>> ofRound(qint64 searchId) const;
    Expected<Message> message(qint64 id) const;

private:
    Done gatherHeld(const QDateTime &now);
    HistoryStore &m_history;
};

} // namespace lumitra
