/*
 * Keeps outgoing notices as rows of the history's notifications table and moves each row through
 * holding, claiming, delivery, retry, merging and giving up. enqueue adds one row per channel.
 * claimDue, inside one write transaction, abandons old rows, folds held rows into digests, then
 * marks due rows with this runner as sender and returns them. After a send, sentAndRecord notes
 * the delivery in a flock-locked journal beside the history and then in the table; failed
 * schedules the next attempt through retryAt. settleJournal later copies journal lines into the
 * table and empties the file, and sentEarlier lets a sender check the journal first.
 */
#include "core/news/outbox.h"

#include "core/stores/history.h"
#include "core/base/process.h"
#include "core/stores/sqlsupport.h"
#include "core/watches/watchstore.h"
#include "core/stores/preferences.h"
#include "core/news/telling.h"

#include <QJsonDocument>
#include <QMap>

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace lumitra {

using namespace sql;

namespace {

// Shared by every query that builds a Message, so each returns the columns messageFrom reads by
// name.
const QString kMessageColumns = QStringLiteral(
    "SELECT id, watch_id, search_id, channel, kind, payload, created_at, attempts, last_error, delivered_at,"
    " next_attempt_at, abandoned_at, held_until, merged_into FROM notifications");

Outbox::Message messageFrom(const QSqlQuery &q)
{
    const Columns c(q);
    // An unknown kind name falls back to New; the payload is kept as UTF-8 bytes for
    // Notice::fromJson.
    return {c.number("id"), c.number("watch_id"), c.number("search_id"), c.text("channel"),
            noticeKindFromName(c.text("kind")).value_or(NoticeKind::New), c.text("payload").toUtf8(),
            c.time("created_at"), c.line("attempts"), c.text("last_error"), c.time("delivered_at"),
            c.time("next_attempt_at"), c.time("abandoned_at"), c.time("held_until"), c.number("merged_into")};
}

QVariant timeOrNull(const QDateTime &t)
{
    // An invalid time is stored as SQL NULL instead of an empty string.
    return t.isValid() ? QVariant(timeText(t)) : QVariant();
}

// The journal of messages sent but not yet written into the history: a line a message, "id
// created_at delivered_at". Locked (flock) while it is read, changed or added to, so that one
// program settling it never drops a line another is adding.
class Journal
{
public:
    // O_APPEND sends every write to the end even while another program appends; O_NOFOLLOW refuses
    // a symlink in the journal's place; a new file is created with mode 0600.
    explicit Journal(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600))
    {
        if (m_fd < 0) {
            m_error = errno;
            return;
        }
        // flock is retried only when interrupted by a signal; the lock is held until the
        // destructor closes the descriptor, so a Journal's lifetime is its critical section.
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~Journal()
    {
        if (m_fd >= 0)
            ::close(m_fd); // the lock goes with it
    }
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Text for the errno saved by the last failing call; reading it when nothing failed gives the
    // text for 0.
    QString error() const { return QString::fromLocal8Bit(std::strerror(m_error)); }

    struct Entry
    {
        qint64 id = 0;
        QString createdAt;
        QString deliveredAt;
    };
    QList<Entry> entries()
    {
        QByteArray bytes;
        char buffer[4096];
        off_t at = 0;
        // pread from offset 0 reads the whole file whatever the descriptor's position, which
        // O_APPEND writes do not move back.
        for (ssize_t n; (n = ::pread(m_fd, buffer, sizeof buffer, at)) > 0; at += n)
            bytes.append(buffer, n);
        QList<Entry> out;
        for (const QByteArray &line : bytes.split('\n')) {
            const QList<QByteArray> fields = line.trimmed().split(' ');
            bool ok = false;
            const qint64 id = fields.value(0).toLongLong(&ok);
            // A line counts only with exactly three space-separated fields and a positive id;
            // blank lines and partial lines are skipped.
            if (fields.size() == 3 && ok && id > 0) // a torn last line is no entry
                out.append({id, QString::fromLatin1(fields[1]), QString::fromLatin1(fields[2])});
        }
        return out;
    }
    bool append(const Entry &e)
    {
        // One line per delivery: the id, created_at and delivered_at, separated by spaces.
        const QByteArray line = QByteArray::number(e.id) + ' ' + e.createdAt.toLatin1() + ' ' + e.deliveredAt.toLatin1() + '\n';
        const ssize_t n = ::write(m_fd, line.constData(), size_t(line.size()));
        if (n != line.size()) {
            // A short write leaves errno unset, so it is recorded as ENOSPC.
            m_error = n < 0 ? errno : ENOSPC;
            return false;
        }
        // fdatasync puts the line on disk before append reports success, so a crash after sending
        // cannot lose the note.
        if (::fdatasync(m_fd) != 0) {
            m_error = errno;
            return false;
        }
        return true;
    }
    // Empties the file in place, keeping the descriptor and its lock.
    void clear() { (void)!::ftruncate(m_fd, 0); }
    // Sets space aside for the lines of one delivery, so that a disk filling meanwhile cannot
    // keep a sent message out of the journal (where the file system allows it).
    void reserve() { (void)::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, 0, 64 * 1024); }

private:
    int m_fd;
    int m_error = 0;
};

} // namespace

QString Outbox::Message::key() const
{
    // Made from creation time in milliseconds and id: 1700000000000 and id 7 give
    // "lumitra-1700000000000-7".
    return QStringLiteral("lumitra-%1-%2").arg(createdAt.toMSecsSinceEpoch()).arg(id);
}

QString Outbox::journalPath() const
{
    // The journal sits in the same folder as the history database file.
    return QFileInfo(m_history.path()).absolutePath() + QStringLiteral("/delivered.journal");
}

bool Outbox::sentEarlier(const Message &message) const
{
    // With no journal file, nothing was ever journaled, and no file is created just to check.
    if (!QFileInfo::exists(journalPath()))
        return false;
    Journal journal(journalPath());
    // Compared in timeText form, the same form sentAndRecord writes, and both id and created_at
    // must match.
    const QString created = timeText(message.createdAt);
    for (const Journal::Entry &e : journal.entries())
        if (e.id == message.id && e.createdAt == created)
            return true;
    return false;
}

Done Outbox::settleJournal()
{
    if (!QFileInfo::exists(journalPath()))
        return {};
    Journal journal(journalPath());
    if (!journal.isOpen())
        return {}; // nothing this program could open holds anything it wrote (a sender then waits for the history)
    const QList<Journal::Entry> entries = journal.entries();
    if (!entries.isEmpty()) {
        // All lines go in one transaction; delivered_at IS NULL makes a line whose delivery
        // delivered already recorded a no-op, so replaying a line never counts an attempt twice.
        WriteTransaction write(m_history.connectionName());
        if (!write.begun())
            return write.begun();
        for (const Journal::Entry &e : entries) {
            auto q = run(m_history.connectionName(),
                         QStringLiteral("UPDATE notifications SET delivered_at = ?, attempts = attempts + 1, sender = NULL,"
                                        " last_error = NULL WHERE id = ? AND created_at = ? AND delivered_at IS NULL"),
                         {e.deliveredAt, e.id, e.createdAt});
            if (!q)
                return problem(q.problem());
        }
        // When the commit fails, the journal is left untouched, so its lines are replayed next
        // time.
        if (Done done = write.commit(); !done)
            return done;
    }
    // The file is emptied even when it held no lines, then space is set aside for the next
    // deliveries.
    journal.clear();
    journal.reserve();
    return {};
}

Done Outbox::sentAndRecord(const Message &message, const QDateTime &now)
{
    bool journaled = false;
    QString journalError;
    {
        // The block closes the journal, dropping its lock, before the history write and any
        // waiting below.
        Journal journal(journalPath());
        journaled = journal.isOpen() && journal.append({message.id, timeText(message.createdAt), timeText(now)});
        if (!journaled)
            journalError = journal.error();
    }
    // The history row is updated after the journal line whether or not the line was written.
    Done recorded = delivered(message.id, now);
    // Without the journal's note, the history must take it: waited for as long as it takes (a
    // program holding the database lets go, a full disk gets room), for the length of a
    // delivery at most.
    for (int waited = 0; !recorded && !journaled && waited < kMostRecordWaitSecs; ++waited) {
        QThread::sleep(1);
        recorded = delivered(message.id, now);
    }
    // When either record succeeded, the history write's own result is returned, so a journaled
    // delivery whose history write failed still reports that history problem.
    if (recorded || journaled)
        return recorded;
    // Only when both fail does the message add the journal's path and error to the history's
    // problem.
    return problem(QStringLiteral("%1；已送达的记录也无法写入 %2：%3").arg(recorded.problem(), journalPath(), journalError));
}

Done Outbox::enqueue(const Notice &notice, const QStringList &channels, const QDateTime &now, const QDateTime &heldUntil)
{
    const QByteArray payload = notice.json();
    // A hold applies only when it lies in the future; the same value goes into next_attempt_at, so
    // the row is not due before the hold ends.
    const QVariant held = heldUntil.isValid() && heldUntil > now ? QVariant(timeText(heldUntil)) : QVariant();
    for (const QString &channel : channels) {
        // One row per channel, each with its own payload copy; watch and search ids of 0 or less
        // are stored as NULL.
        auto q = run(m_history.connectionName(),
                     QStringLiteral("INSERT INTO notifications (watch_id, search_id, channel, kind, payload, created_at,"
                                    " held_until, next_attempt_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                     {notice.watchId > 0 ? QVariant(notice.watchId) : QVariant(),
                      notice.searchId > 0 ? QVariant(notice.searchId) : QVariant(), channel, noticeKindName(notice.kind),
                      QString::fromUtf8(payload), timeText(now), held, held});
        if (!q)
            return problem(q.problem());
    }
    return {};
}

Expected<QList<Outbox::Message>> Outbox::claimDue(const QDateTime &now, qint64 watchId)
{
    const QString connection = m_history.connectionName();
    // Abandoning, gathering, choosing and marking run in one write transaction, so another
    // program's claim sees all of it or none.
    WriteTransaction write(connection);
    if (!write.begun())
        return problem(write.begun().problem());
    // Undelivered rows created more than kGiveUpAfterSecs ago are abandoned, with the reason
    // appended to any earlier error after a separator.
    auto gaveUp = run(connection, QStringLiteral(
        "UPDATE notifications SET abandoned_at = ?, sender = NULL,"
        " last_error = coalesce(last_error || '；', '') || '两天内未能送达，不再尝试'"
        " WHERE delivered_at IS NULL AND abandoned_at IS NULL AND merged_into IS NULL AND created_at < ?"),
        {timeText(now), timeText(now.addSecs(-kGiveUpAfterSecs))});
    if (!gaveUp)
        return problem(gaveUp.problem());
    // Gathering before the select makes digests just created, and held rows just released, due in
    // this same claim.
    if (Done gathered = gatherHeld(now); !gathered)
        return problem(gathered.problem());
    auto waiting = rowsOf<std::pair<qint64, QString>>(
        run(connection, QStringLiteral("SELECT id, sender FROM notifications"
                                       " WHERE delivered_at IS NULL AND abandoned_at IS NULL AND merged_into IS NULL"
                                       " AND (next_attempt_at IS NULL OR next_attempt_at <= ?)"
                                       " AND (? = 0 OR watch_id = ?) ORDER BY id"),
            {timeText(now), watchId, watchId}),
        [](const QSqlQuery &q) { return std::pair{q.value(0).toLongLong(), q.value(1).toString()}; });
    if (!waiting)
        return problem(waiting.problem());
    const QString me = thisRunner();
    QList<qint64> claimed;
    for (const auto &[id, sender] : *waiting) {
        // A row is skipped only while another live runner holds it; rows held by this runner or by
        // a runner that is gone are taken over.
        if (!sender.isEmpty() && sender != me && runnerAlive(sender))
            continue; // another program is sending it right now
        if (auto q = run(connection, QStringLiteral("UPDATE notifications SET sender = ? WHERE id = ?"), {me, id}); !q)
            return problem(q.problem());
        claimed << id;
    }
    // The claimed rows are read after the commit, outside the transaction.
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
    // Unlike settleJournal, this sets delivered_at whatever the row's state and always counts one
    // more attempt.
    auto q = run(m_history.connectionName(),
                 QStringLiteral("UPDATE notifications SET delivered_at = ?, attempts = attempts + 1, sender = NULL,"
                                " last_error = NULL WHERE id = ?"),
                 {timeText(now), id});
    return q ? Done() : Done(problem(q.problem()));
}

QDateTime Outbox::retryAt(int attempts, const QDateTime &now, const QDateTime &watchNextRun)
{
    // The count is the failure count: a first failure retries in 60 seconds, a second in 5
    // minutes, a third in 30.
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
    // When the watch cannot be found, watchNext stays invalid, and retryAt falls back to an hour.
    QDateTime watchNext;
    if (message.watchId > 0)
        if (const auto watch = WatchStore(m_history).watch(message.watchId))
            watchNext = watch->nextRunAt;
    // A message with 2 attempts that fails again stores 3 and is due again 30 minutes after now.
    const int attempts = message.attempts + 1;
    auto q = run(m_history.connectionName(),
                 QStringLiteral("UPDATE notifications SET attempts = ?, last_error = ?, next_attempt_at = ?, sender = NULL"
                                " WHERE id = ?"),
                 {attempts, error, timeOrNull(retryAt(attempts, now, watchNext)), message.id});
    return q ? Done() : Done(problem(q.problem()));
}

Expected<QList<Outbox::Message>> Outbox::undelivered(qint64 watchId) const
{
    // Abandoned and held rows are included; only delivered and merged rows are left out.
    return rowsOf<Message>(run(m_history.connectionName(),
                               kMessageColumns + QStringLiteral(" WHERE delivered_at IS NULL AND merged_into IS NULL"
                                                                " AND (? = 0 OR watch_id = ?) ORDER BY id"),
                               {watchId, watchId}),
                           messageFrom);
}

Expected<QDateTime> Outbox::nextDue() const
{
    // A row with no next_attempt_at counts as due from its creation time.
    const auto next = single(m_history.connectionName(),
                             QStringLiteral("SELECT min(coalesce(next_attempt_at, created_at)) FROM notifications"
                                            " WHERE delivered_at IS NULL AND abandoned_at IS NULL AND merged_into IS NULL"));
    if (!next)
        return problem(next.problem());
    return timeFrom(*next);
}

Expected<QList<Outbox::Message>> Outbox::ofRound(qint64 searchId) const
{
    // Every row of the round, delivered or not, in id order.
    return rowsOf<Message>(run(m_history.connectionName(), kMessageColumns + QStringLiteral(" WHERE search_id = ? ORDER BY id"),
                               {searchId}),
                           messageFrom);
}

Expected<Outbox::Message> Outbox::message(qint64 id) const
{
    auto rows = rowsOf<Message>(run(m_history.connectionName(), kMessageColumns + QStringLiteral(" WHERE id = ?"), {id}),
                                messageFrom);
    if (!rows)
        return problem(rows.problem());
    // An id with no row is an error, not an empty result.
    if (rows->isEmpty())
        return problem(QStringLiteral("没有这条消息（%1）").arg(id));
    return rows->first();
}

// Inside claimDue's transaction: the held messages due, a channel's two or more as one digest.
Done Outbox::gatherHeld(const QDateTime &now)
{
    const QString connection = m_history.connectionName();
    // Digest rows are excluded, so a digest is never gathered into another one.
    const auto held = rowsOf<Message>(
        run(connection, kMessageColumns + QStringLiteral(" WHERE held_until IS NOT NULL AND held_until <= ?"
                                                         " AND delivered_at IS NULL AND abandoned_at IS NULL"
                                                         " AND merged_into IS NULL AND kind <> 'digest' ORDER BY id"),
            {timeText(now)}),
        messageFrom);
    if (!held)
        return problem(held.problem());
    // Grouped per channel in a QMap, so channels are processed in sorted key order.
    QMap<QString, QList<Message>> byChannel;
    for (const Message &m : *held)
        byChannel[m.channel].append(m);
    QHash<qint64, bool> digests; // whether a watch's news waits for a daily digest
    // Cached per watch id; a watch asks for a daily digest when its own telling or the default
    // telling has one, and a watch that cannot be read counts as not asking.
    const auto digestOf = [&](qint64 watchId) {
        if (!digests.contains(watchId)) {
            const auto w = WatchStore(m_history).watch(watchId);
            const Telling d = Preferences(m_history).defaultTelling();
            digests.insert(watchId, w ? !(w->telling.digest.isEmpty() && d.digest.isEmpty()) : false);
        }
        return digests.value(watchId);
    };
    for (auto it = byChannel.cbegin(); it != byChannel.cend(); ++it) {
        const QList<Message> &messages = it.value();
        // A lone held row just loses its hold; its next_attempt_at already lies at or before now,
        // so the same claim picks it up.
        if (messages.size() == 1) {
            // One message needs no digest: it goes as it is.
            if (auto q = run(connection, QStringLiteral("UPDATE notifications SET held_until = NULL WHERE id = ?"),
                             {messages.first().id}); !q)
                return problem(q.problem());
            continue;
        }
        Notice digest;
        digest.kind = NoticeKind::Digest;
        bool daily = false;
        for (const Message &m : messages) {
            // A payload that does not parse is left out of the parts, but its row is still merged
            // below.
            if (auto part = Notice::fromJson(m.payload)) {
                digest.parts.append(*part);
                daily = daily || digestOf(m.watchId);
            }
        }
        // One part from a watch that asks for a daily digest is enough for the whole digest to use
        // the daily reason.
        digest.reason = daily ? QStringLiteral("每日汇总") : QStringLiteral("安静时段的消息");
        // The digest takes the first message's watch id and the first parsed part's watch name.
        digest.watchId = messages.first().watchId;
        digest.watch = digest.parts.isEmpty() ? QString() : digest.parts.first().watch;
        // Enqueued without a hold, so the digest is due at once; its digest kind keeps it out of
        // later gathering.
        if (Done queued = enqueue(digest, {it.key()}, now); !queued)
            return queued;
        // last_insert_rowid on this connection gives the digest just inserted, since enqueue was
        // given exactly one channel.
        const auto id = single(connection, QStringLiteral("SELECT last_insert_rowid()"));
        if (!id)
            return problem(id.problem());
        // merged_into removes each source row from every due, undelivered and abandon query; its
        // next attempt and sender are cleared with it.
        for (const Message &m : messages)
            if (auto q = run(connection, QStringLiteral("UPDATE notifications SET merged_into = ?, next_attempt_at = NULL,"
                                                        " sender = NULL WHERE id = ?"), {*id, m.id}); !q)
                return problem(q.problem());
    }
    return {};
}

} // namespace lumitra
