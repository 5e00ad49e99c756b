/*
 * Keeps outgoing notices in the notifications table, one row for each notice and channel, and
 * follows each row through sending. enqueue adds the rows. claimDue marks the rows that are due
 * with this runner as their sender. delivered or failed then clears the sender and records the
 * outcome, and failed sets the next attempt through retryAt. Rows still undelivered
 * kGiveUpAfterSecs after they were created are marked abandoned at the next claim. nextDue tells
 * when the earliest waiting row falls due, and undelivered lists the rows not yet delivered.
 */
#include "core/outbox.h"

#include "core/history.h"
#include "core/process.h"
#include "core/sqlsupport.h"

namespace lumitra {

using namespace sql;

namespace {

// Columns in the order messageFrom builds a Message; the trailing WHERE and ORDER BY are appended
// by each caller.
const QString kMessageColumns = QStringLiteral(
    "SELECT id, watch_id, search_id, channel, kind, payload, created_at, attempts, last_error, delivered_at,"
    " next_attempt_at, abandoned_at FROM notifications");

Outbox::Message messageFrom(const QSqlQuery &q)
{
    const Columns c(q);
    // Values go in the declaration order of Message's fields. A kind name that no longer reads
    // falls back to NoticeKind::New, so the row is still sent rather than refused.
    return {c.number("id"), c.number("watch_id"), c.number("search_id"), c.text("channel"),
            noticeKindFromName(c.text("kind")).value_or(NoticeKind::New), c.text("payload").toUtf8(),
            c.time("created_at"), c.line("attempts"), c.text("last_error"), c.time("delivered_at"),
            c.time("next_attempt_at"), c.time("abandoned_at")};
}

// An invalid time is written as SQL NULL rather than as text, which is what the IS NULL tests in
// the queries look for.
QVariant timeOrNull(const QDateTime &t)
{
    return t.isValid() ? QVariant(timeText(t)) : QVariant();
}

} // namespace

// The payload is serialised once and shared by every channel's row. Ids of zero or below are
// stored as NULL. An empty channel list inserts nothing and succeeds. The loop stops at the first
// failed insert, and rows already inserted stay.
Done Outbox::enqueue(const Notice &notice, const QStringList &channels, const QDateTime &now)
{
    const QByteArray payload = notice.json();
    for (const QString &channel : channels) {
        auto q = run(m_history.connectionName(),
                     QStringLiteral("INSERT INTO notifications (watch_id, search_id, channel, kind, payload, created_at)"
                                    " VALUES (?, ?, ?, ?, ?, ?)"),
                     {notice.watchId > 0 ? QVariant(notice.watchId) : QVariant(),
                      notice.searchId > 0 ? QVariant(notice.searchId) : QVariant(), channel, noticeKindName(notice.kind),
                      QString::fromUtf8(payload), timeText(now)});
        if (!q)
            return problem(q.problem());
    }
    return {};
}

Expected<QList<Outbox::Message>> Outbox::claimDue(const QDateTime &now, qint64 watchId)
{
    const QString connection = m_history.connectionName();
    // Giving up, choosing and marking the rows all happen in one write transaction, so two
    // programs do not claim the same row between its read and its update.
    WriteTransaction write(connection);
    if (!write.begun())
        return problem(write.begun().problem());
    // Expired rows are abandoned before the choice, so they are never claimed. The reason is
    // appended to any earlier error: with last_error NULL the concatenation is NULL and coalesce
    // gives '', so only the reason remains.
    auto gaveUp = run(connection, QStringLiteral(
        "UPDATE notifications SET abandoned_at = ?, sender = NULL,"
        " last_error = coalesce(last_error || '；', '') || '两天内未能送达，不再尝试'"
        " WHERE delivered_at IS NULL AND abandoned_at IS NULL AND created_at < ?"),
        {timeText(now), timeText(now.addSecs(-kGiveUpAfterSecs))});
    if (!gaveUp)
        return problem(gaveUp.problem());
    // A row is due when it was never retried or its retry time has come. A watchId of 0 matches
    // every watch.
    auto waiting = rowsOf<std::pair<qint64, QString>>(
        run(connection, QStringLiteral("SELECT id, sender FROM notifications"
                                       " WHERE delivered_at IS NULL AND abandoned_at IS NULL"
                                       " AND (next_attempt_at IS NULL OR next_attempt_at <= ?)"
                                       " AND (? = 0 OR watch_id = ?) ORDER BY id"),
            {timeText(now), watchId, watchId}),
        [](const QSqlQuery &q) { return std::pair{q.value(0).toLongLong(), q.value(1).toString()}; });
    if (!waiting)
        return problem(waiting.problem());
    const QString me = thisRunner();
    QList<qint64> claimed;
    for (const auto &[id, sender] : *waiting) {
        // A row held by a runner that is no longer alive is taken over, as is one already held by
        // this runner.
        if (!sender.isEmpty() && sender != me && runnerAlive(sender))
            continue; // another program is sending it right now
        if (auto q = run(connection, QStringLiteral("UPDATE notifications SET sender = ? WHERE id = ?"), {me, id}); !q)
            return problem(q.problem());
        claimed << id;
    }
    // Full rows are read only after the commit, so each message carries the state as claimed.
    if (Done done = write.commit(); !done)
        return problem(done.problem());
    QList<Message> messages;
    for (const qint64 id : claimed) {
        auto rows = rowsOf<Message>(run(connection, kMessageColumns + QStringLiteral(" WHERE id = ?"), {id}), messageFrom);
        if (!rows)
            return problem(rows.problem());
        messages += *rows;
    }
    return messages;
}

Done Outbox::delivered(qint64 id, const QDateTime &now)
{
    // The attempt is counted even on success. Clearing sender and last_error leaves the row as
    // plainly delivered.
    auto q = run(m_history.connectionName(),
                 QStringLiteral("UPDATE notifications SET delivered_at = ?, attempts = attempts + 1, sender = NULL,"
                                " last_error = NULL WHERE id = ?"),
                 {timeText(now), id});
    return q ? Done() : Done(problem(q.problem()));
}

// attempts counts the failed try just made: 1 waits a minute, 2 five minutes, 3 thirty minutes.
// From the fourth on, the retry waits for the watch's next round. For example, a failure at 10:00
// with the next run at 10:20 retries at 10:20; with the next run at 09:50 it retries at 11:00.
QDateTime Outbox::retryAt(int attempts, const QDateTime &now, const QDateTime &watchNextRun)
{
    switch (attempts) {
    case 1:
        return now.addSecs(60);
    case 2:
        return now.addSecs(5 * 60);
    case 3:
        return now.addSecs(30 * 60);
    default:
        // Then at each of the watch's rounds (an hour on when it has none coming).
        return watchNextRun.isValid() && watchNextRun > now ? watchNextRun : now.addSecs(3600);
    }
}

Done Outbox::failed(const Message &message, const QString &error, const QDateTime &now)
{
    QDateTime watchNext;
    // Only a watch's row looks up next_run_at. A failed lookup leaves watchNext invalid, so
    // retryAt falls back to an hour.
    if (message.watchId > 0) {
        const auto next = single(m_history.connectionName(), QStringLiteral("SELECT next_run_at FROM watches WHERE id = ?"),
                                 {message.watchId});
        if (next)
            watchNext = timeFrom(*next);
    }
    // Counted from the attempts the message had when it was claimed.
    const int attempts = message.attempts + 1;
    auto q = run(m_history.connectionName(),
                 QStringLiteral("UPDATE notifications SET attempts = ?, last_error = ?, next_attempt_at = ?, sender = NULL"
                                " WHERE id = ?"),
                 {attempts, error, timeOrNull(retryAt(attempts, now, watchNext)), message.id});
    return q ? Done() : Done(problem(q.problem()));
}

Expected<QList<Outbox::Message>> Outbox::undelivered(qint64 watchId) const
{
    // Only delivered_at is tested, so abandoned rows are listed too, with their last_error.
    return rowsOf<Message>(run(m_history.connectionName(),
                               kMessageColumns + QStringLiteral(" WHERE delivered_at IS NULL AND (? = 0 OR watch_id = ?)"
                                                                " ORDER BY id"),
                               {watchId, watchId}),
                           messageFrom);
}

Expected<QDateTime> Outbox::nextDue() const
{
    // A row never tried is due from its creation time, so the minimum covers both new and retrying
    // rows, but not delivered or abandoned ones.
    const auto next = single(m_history.connectionName(),
                             QStringLiteral("SELECT min(coalesce(next_attempt_at, created_at)) FROM notifications"
                                            " WHERE delivered_at IS NULL AND abandoned_at IS NULL"));
    if (!next)
        return problem(next.problem());
    return timeFrom(*next);
}

} // namespace lumitra
