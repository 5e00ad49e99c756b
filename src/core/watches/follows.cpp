/*
 * Reads, adds and removes a watch's followed threads in the history database's follows table. Each
 * row is keyed by the thread key derived from its address, so any link to the same thread names
 * the same row. Rows become FollowedThread values through one shared mapper, which reads a NULL
 * reply count as -1. Following runs in one write transaction: it first refuses a duplicate key,
 * then seeds the title and reply counts from the watch's latest result for that thread.
 * Unfollowing finds the thread among the current follows by key or by exact title and deletes that
 * row.
 */
#include "core/watches/follows.h"

#include "core/base/errors.h"
#include "core/files/lines.h"
#include "core/stores/history.h"
#include "core/stores/sqlsupport.h"
#include "core/threads/identity.h"
#include "core/watches/watchstore.h"

#include <QUrl>

namespace lumitra {

using namespace sql;

namespace {

// The columns followFrom reads by name; every query that goes through followFrom starts with this
// text and appends its own WHERE clause.
const QString kColumns = QStringLiteral(
    "SELECT id, watch_id, thread_key, address, title, replies, told_replies, seen_search, followed_at, gone_at FROM follows");

FollowedThread followFrom(const QSqlQuery &q)
{
    const Columns c(q);
    const QVariant replies = c.value("replies");
    const QVariant told = c.value("told_replies");
    // replies and told_replies stay NULL until a page has shown a count, and both map to -1 then,
    // so callers can compare counts without checking for NULL.
    return {c.number("id"), c.number("watch_id"), c.text("thread_key"), c.text("address"), c.text("title"),
            replies.isNull() ? -1 : replies.toLongLong(), told.isNull() ? -1 : told.toLongLong(),
            c.number("seen_search"), c.time("followed_at"), c.time("gone_at")};
}

} // namespace

Expected<QList<FollowedThread>> FollowStore::followed(qint64 watchId) const
{
    return rowsOf<FollowedThread>(
        run(m_history.connectionName(), kColumns + QStringLiteral(" WHERE watch_id = ? ORDER BY title, id"), {watchId}),
        followFrom);
}

Expected<QStringList> FollowStore::keys(qint64 watchId) const
{
    return rowsOf<QString>(run(m_history.connectionName(), QStringLiteral("SELECT thread_key FROM follows WHERE watch_id = ?"),
                               {watchId}),
                           [](const QSqlQuery &q) { return q.value(0).toString(); });
}

Expected<FollowedThread> FollowStore::follow(qint64 watchId, const QString &address, const QString &title)
{
    const QString trimmed = address.trimmed();
    // The address is trimmed before the check, and the trimmed form is what gets stored and
    // returned.
    if (!isPageAddress(trimmed))
        return problem(QStringLiteral("不是帖子的网址：%1").arg(quoted(trimmed)));
    const QString key = threadKey(trimmed);
    const QString connection = m_history.connectionName();
    // The duplicate check, the results lookup and the insert share this transaction, so an early
    // return leaves nothing committed.
    WriteTransaction write(connection);
    if (!write.begun())
        return problem(write.begun().problem());
    const auto existing = rowsOf<FollowedThread>(
        run(connection, kColumns + QStringLiteral(" WHERE watch_id = ? AND thread_key = ?"), {watchId, key}), followFrom);
    if (!existing)
        return problem(existing.problem());
    // Duplicates are matched on watch and thread key, so a second link to a followed thread is
    // refused with a problem naming the title already followed.
    if (!existing->isEmpty())
        return problem(QStringLiteral("已经关注了《%1》").arg(existing->first().title));
    // What the watch last saw of it: its title and replies then.
    struct Known
    {
        QString title;
        QVariant replies;
    };
    const auto known = rowsOf<Known>(
        run(connection, QStringLiteral("SELECT title, replies FROM results WHERE watch_id = ? AND thread_key = ?"
                                       " ORDER BY id DESC LIMIT 1"), {watchId, key}),
        [](const QSqlQuery &q) { return Known{q.value(0).toString(), q.value(1)}; });
    if (!known)
        return problem(known.problem());
    // The title is chosen in this order: the given title, else the title of the watch's newest
    // result for the thread, else the address itself.
    QString name = title.trimmed();
    if (name.isEmpty())
        name = known->isEmpty() ? trimmed : known->first().title;
    const QVariant replies = known->isEmpty() ? QVariant() : known->first().replies;
    // replies goes into both count columns so nothing is news at once. For example, a latest
    // result showing 12 replies stores 12 and 12, and a later page showing 15 makes 3 new replies.
    // With no result, both columns are NULL.
    auto q = run(connection, QStringLiteral("INSERT INTO follows (watch_id, thread_key, address, title, replies, told_replies,"
                                            " followed_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                 {watchId, key, trimmed, name, replies, replies, timeText(QDateTime::currentDateTimeUtc())});
    if (!q)
        return problem(q.problem());
    // The row id is read from the insert before commit; the returned value has seenSearch 0 and no
    // goneAt, as a fresh row does.
    const qint64 id = q->lastInsertId().toLongLong();
    if (Done done = write.commit(); !done)
        return problem(done.problem());
    return FollowedThread{id, watchId, key, trimmed, name, replies.isNull() ? -1 : replies.toLongLong(),
                          replies.isNull() ? -1 : replies.toLongLong(), 0, QDateTime::currentDateTimeUtc()};
}

Expected<FollowedThread> FollowStore::unfollow(qint64 watchId, const QString &addressOrTitle)
{
    const QString wanted = addressOrTitle.trimmed();
    const auto all = followed(watchId);
    if (!all)
        return problem(all.problem());
    // Text that is not a page address yields an empty key, which never matches on key, so only an
    // exact title can select that follow.
    const QString key = isPageAddress(wanted) ? threadKey(wanted) : QString();
    for (const FollowedThread &f : *all) {
        // Follows come in title then id order, so when two share a title the one with the lower id
        // is removed; the value returned is the row as read before deletion.
        if ((!key.isEmpty() && f.key == key) || f.title == wanted) {
            auto q = run(m_history.connectionName(), QStringLiteral("DELETE FROM follows WHERE id = ?"), {f.id});
            if (!q)
                return problem(q.problem());
            return f;
        }
    }
    return problem(QStringLiteral("没有关注这个帖子：%1").arg(quoted(wanted)));
}

} // namespace lumitra
