/*
 * Joins the watch store, the history's alerts, the outbox and the schedule into one view of each
 * watch and one place to settle a watch after each round. Two in-memory maps, kept only for the
 * desk's lifetime, carry state between calls: next-run times held back from or not yet written to
 * the store, and notes a round could not record, which go into the watch's next recorded round.
 * After a round, the order is: old notes first, then the next run, then news, then feeds.
 */
#include "core/watches/desk.h"
#include "core/watches/why.h"
#include "core/filter/titlefilter.h"

#include "core/news/feeds.h"
#include "core/news/outbox.h"
#include "core/news/roundnews.h"
#include "core/stores/history.h"
#include "core/watches/roundrunner.h"
#include "core/watches/watchjson.h"

#include <QJsonArray>

namespace lumitra {

namespace {

// An invalid time gives an empty string.
QString utcText(const QDateTime &t)
{
    return t.isValid() ? t.toUTC().toString(Qt::ISODate) : QString();
}

QString localMinute(const QDateTime &t)
{
    // Used only in the notes written into a round's history.
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

QString WatchOverview::health() const
{
    return healthName(everRan(), alerts);
}

QString WatchOverview::healthWords() const
{
    return lumitra::healthWords(everRan(), alerts);
}

QString WatchOverview::healthText() const
{
    return lumitra::healthText(everRan(), alerts);
}

// Starts from the watch's settings and adds its state; absent values become JSON null rather than
// empty strings, and only the first alert's reason is given.
QJsonObject WatchOverview::json(const QString &feed) const
{
    QJsonObject o = watchSettingsJson(watch);
    const auto orNull = [](bool has, const QJsonValue &v) { return has ? v : QJsonValue(); };
    o.insert(QStringLiteral("pages"), watch.lines().size());
    o.insert(QStringLiteral("next_run_at"), orNull(watch.nextRunAt.isValid(), utcText(watch.nextRunAt)));
    o.insert(QStringLiteral("last_run_at"), orNull(everRan(), utcText(state.lastRunAt)));
    o.insert(QStringLiteral("last_end"), orNull(state.lastEnd.has_value(), state.lastEnd ? searchEndName(*state.lastEnd) : QString()));
    o.insert(QStringLiteral("last_new"), state.lastNew);
    o.insert(QStringLiteral("last_failed"), state.lastFailed);
    o.insert(QStringLiteral("unseen"), state.unseen);
    o.insert(QStringLiteral("health"), health());
    o.insert(QStringLiteral("health_reason"), orNull(!alerts.isEmpty(), alerts.isEmpty() ? QString() : alerts.first().reason));
    o.insert(QStringLiteral("undelivered"), undelivered);
    o.insert(QStringLiteral("feed"), feed);
    return o;
}

// The clock defaults to the current UTC time; setClock replaces it.
WatchDesk::WatchDesk(HistoryStore &history, QString appDir)
    : m_history(history), m_appDir(std::move(appDir)), m_store(history),
      m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
}

// When the store cannot remove the watch, nothing held for it is touched and its feed stays.
Done WatchDesk::removeWatch(qint64 watchId)
{
    if (Done removed = m_store.remove(watchId); !removed)
        return removed;
    m_held.remove(watchId);
    m_unrecorded.remove(watchId);
    // With no data folder there is no feed to remove.
    if (m_appDir.isEmpty())
        return {};
    return removeFeed(m_history, m_appDir, watchId);
}

// ---- the overview ----------------------------------------------------------------------------

Expected<QList<WatchOverview>> WatchDesk::overview() const
{
    // Any one failing read fails the whole overview.
    const auto watches = m_store.watches();
    if (!watches)
        return problem(watches.problem());
    const auto states = m_store.states();
    if (!states)
        return problem(states.problem());
    const auto alerts = AlertBook(m_history).inForce();
    if (!alerts)
        return problem(alerts.problem());
    const auto waiting = Outbox(m_history).undelivered();
    if (!waiting)
        return problem(waiting.problem());
    // Rows are made on first use by id; ids with no watch in the store are dropped at the end, and
    // watches with nothing recorded keep default rows.
    QHash<qint64, WatchOverview> byId;
    for (const WatchState &s : *states)
        byId[s.watchId].state = s;
    for (const Alert &a : *alerts)
        byId[a.watchId].alerts.append(a);
    for (const Outbox::Message &m : *waiting) {
        WatchOverview &o = byId[m.watchId];
        (m.abandonedAt.isValid() ? o.abandoned : o.undelivered) += 1;
        // Each later message overwrites this, so the last such message in the outbox's order wins.
        if (!m.abandonedAt.isValid() && !m.lastError.isEmpty())
            o.lastDeliveryError = QStringLiteral("%1：%2").arg(maskedChannel(m.channel), m.lastError);
    }
    QList<WatchOverview> rows;
    for (const Watch &w : *watches) {
        WatchOverview o = byId.value(w.id);
        o.watch = w;
        // A watch with no state row still carries its own id.
        o.state.watchId = w.id;
        rows.append(o);
    }
    return rows;
}

Expected<WatchOverview> WatchDesk::overviewOf(qint64 watchId) const
{
    const auto rows = overview();
    if (!rows)
        return problem(rows.problem());
    // Builds the whole overview and searches it; an unknown id is a problem, not an empty row.
    for (const WatchOverview &o : *rows)
        if (o.watch.id == watchId)
            return o;
    return problem(QStringLiteral("没有这个监视任务（%1）").arg(watchId));
}

// ---- when watches are due ----------------------------------------------------------------------

Expected<QList<schedule::Entry>> WatchDesk::scheduleEntries(const std::function<bool(qint64)> &running) const
{
    const auto watches = m_store.watches();
    if (!watches)
        return problem(watches.problem());
    QList<schedule::Entry> entries;
    for (const Watch &w : *watches) {
        QDateTime next = w.nextRunAt;
        // A hold only ever delays a watch: stored 10:00 and held 10:05 gives 10:05, but a hold at
        // 09:55 is ignored.
        if (const auto held = m_held.constFind(w.id); held != m_held.constEnd() && (!next.isValid() || held->until > next))
            next = held->until;
        // With no `running` function no watch counts as running.
        entries.append({w.id, w.enabled, w.everyMinutes, next, running && running(w.id)});
    }
    return entries;
}

Expected<QList<Watch>> WatchDesk::dueWatches() const
{
    const auto entries = scheduleEntries({});
    if (!entries)
        return problem(entries.problem());
    const QList<qint64> due = schedule::due(*entries, m_clock());
    QList<Watch> watches;
    for (const qint64 id : due)
        if (const auto w = m_store.watch(id))
            watches.append(*w);
    return watches;
}

void WatchDesk::holdNextRun(qint64 watchId, const QDateTime &until, bool unwritten, QStringList &problems)
{
    // Replaces any earlier hold of the watch, so its problem may be said again.
    m_held.insert(watchId, {until, unwritten, false});
    writeHeld(problems);
}

void WatchDesk::writeHeld(QStringList &problems)
{
    for (auto it = m_held.begin(); it != m_held.end();) {
        // An expired hold is dropped: the stored next run then decides.
        if (it->until <= m_clock()) {
            it = m_held.erase(it);
            continue;
        }
        if (it->unwritten) {
            // Once the store has the time, the hold is no longer needed.
            const Done written = m_store.setNextRun(it.key(), it->until);
            if (written) {
                it = m_held.erase(it);
                continue;
            }
            // Meanwhile the desk keeps it: the watch does not run again at once, in a loop.
            if (!std::exchange(it->told, true))
                problems << QStringLiteral("监视任务（%1）的下次运行时间无法写入历史（%2），先按记下的时间运行")
                                .arg(it.key()).arg(written.problem());
        }
        ++it;
    }
}

QStringList WatchDesk::settleHeld()
{
    QStringList problems;
    writeHeld(problems);
    return problems;
}

// ---- after a round ---------------------------------------------------------------------------

AfterRound WatchDesk::afterRound(const RoundReport &report, double random)
{
    AfterRound out;
    const qint64 id = report.watchId;
    const auto watch = m_store.watch(id);
    const QString name = watch ? watch->name : QString::number(id);
    // What an earlier round could not record goes into this round's history.
    if (report.searchId)
        for (const QString &note : m_unrecorded.take(id))
            if (Done added = m_history.addNote(report.searchId, note); !added)
                out.problems << added.problem();
    // The note is kept for a later round, and the one-minute hold is not written to the store; no
    // news or feeds follow.
    if (report.notStarted) {
        // Not the watch's doing, and no round of it: tried again in a minute, and said.
        const QString why = report.problems.join(QStringLiteral("；"));
        m_unrecorded[id] << QStringLiteral("%1 的一轮未能开始：%2").arg(localMinute(report.started), why);
        out.problems << QStringLiteral("监视任务“%1”的一轮未能开始，一分钟后再试：%2").arg(name, why);
        holdNextRun(id, m_clock().addMSecs(kRetryNotStartedMs), false, out.problems);
        return out;
    }
    // Only a round with no history entry and something to say keeps a note.
    if (!report.summary.recorded && report.searchId == 0 && !report.problems.isEmpty())
        m_unrecorded[id] << QStringLiteral("%1 的一轮未能记入历史：%2")
                                .arg(localMinute(report.started), report.problems.join(QStringLiteral("；")));
    // A round stopped with its scheduler runs again at the next start; any other round keeps its
    // watch's period, missed periods collapsed into it. A watch that cannot be read now waits a
    // minute, not a period: nothing is known of it.
    if (!report.stoppedByUs) {
        const QDateTime next = watch ? schedule::nextRunAfterRound(report.started, report.ended, watch->everyMinutes, random)
                                     : m_clock().addMSecs(kRetryNotStartedMs);
        // The next run is written through only when the watch was read; the one-minute fallback is
        // held in memory.
        holdNextRun(id, next, bool(watch), out.problems);
    }
    // News exists only for a round with a history entry.
    if (report.searchId) {
        const auto notices = composeRoundNews(m_history, report.searchId, m_clock());
        if (notices)
            out.notices = *notices;
        else
            out.problems << QStringLiteral("监视任务的消息无法整理：%1").arg(notices.problem());
    }
    // Feeds are written after every round that started, recorded or not.
    if (Done written = writeFeeds(m_history, m_appDir, id); !written)
        out.problems << QStringLiteral("订阅文件无法写入：%1").arg(written.problem());
    return out;
}

AfterRound WatchDesk::catchUp()
{
    AfterRound out;
    // Rounds whose news was never composed, e.g. after a scheduler stopped mid-way.
    const auto waiting = roundsAwaitingNews(m_history, m_clock());
    if (!waiting) {
        out.problems << waiting.problem();
        return out;
    }
    // A set, so each watch's feed is written once however many of its rounds were waiting.
    QSet<qint64> watches;
    for (const qint64 searchId : *waiting) {
        const auto notices = composeRoundNews(m_history, searchId, m_clock());
        if (!notices)
            out.problems << QStringLiteral("监视任务的消息无法整理：%1").arg(notices.problem());
        else
            out.notices += *notices;
        // A round that cannot be read adds no feed to write.
        if (const auto search = m_history.search(searchId))
            watches.insert(search->watchId);
    }
    for (const qint64 id : std::as_const(watches))
        if (Done written = writeFeeds(m_history, m_appDir, id); !written)
            out.problems << QStringLiteral("订阅文件无法写入：%1").arg(written.problem());
    return out;
}

// ---- the test of channels --------------------------------------------------------------------

QList<ChannelTest> WatchDesk::testChannels(const QStringList &addresses, const QString &watchName, const NoticeSender &send)
{
    Notice test;
    test.kind = NoticeKind::Test;
    // A blank or whitespace-only name becomes a placeholder, so the test message always names
    // something.
    test.watch = watchName.trimmed().isEmpty() ? QStringLiteral("（未命名）") : watchName.trimmed();
    test.startedAt = QDateTime::currentDateTimeUtc();
    QList<ChannelTest> answers;
    for (const QString &address : addresses) {
        const auto channel = parseChannel(address);
        // An address that does not parse is answered with its parse problem, and nothing is sent
        // to it.
        answers.append({maskedChannel(address), channel ? send(*channel, test) : Done(problem(channel.problem()))});
    }
    return answers;
}

Expected<FollowedThread> WatchDesk::follow(qint64 watchId, const QString &address, const QString &title)
{
    const auto w = m_store.watch(watchId);
    if (!w)
        return problem(w.problem());
    // Replies can be counted only when the watch lists threads.
    if (!w->threads)
        return problem(QStringLiteral("监视任务“%1”按链接列出，读不到回复数：请先打开“只看主题帖”").arg(w->name));
    return FollowStore(m_history).follow(watchId, address, title);
}

Expected<FollowedThread> WatchDesk::unfollow(qint64 watchId, const QString &addressOrTitle)
{
    return FollowStore(m_history).unfollow(watchId, addressOrTitle);
}

Expected<QList<FollowedThread>> WatchDesk::followed(qint64 watchId) const
{
    return FollowStore(m_history).followed(watchId);
}

Done WatchDesk::followAuthor(qint64 watchId, const QString &author)
{
    const QString name = author.trimmed();
    // Authors are kept one per line, so a name holding a line break could not be stored.
    if (name.isEmpty() || name.contains(QLatin1Char('\n')))
        return problem(QStringLiteral("没有作者的名字"));
    auto w = m_store.watch(watchId);
    if (!w)
        return problem(w.problem());
    QStringList authors = keywordLines(w->threadFilter.authors);
    // Already followed, ignoring case: "Bob" matches "bob".
    for (const QString &a : std::as_const(authors))
        if (a.compare(name, Qt::CaseInsensitive) == 0)
            return problem(QStringLiteral("监视任务“%1”已经关注了作者“%2”").arg(w->name, name));
    authors << name;
    // "alice\n" plus "Bob" gives "alice\nBob\n"; the trailing break adds no empty line when read
    // back by keywordLines.
    w->threadFilter.authors = authors.join(QLatin1Char('\n')) + QLatin1Char('\n');
    w->threads = true;
    w->keepChannels = true; // its channels stay as they are
    const auto saved = m_store.save(*w);
    return saved ? Done() : Done(problem(saved.problem()));
}

Expected<QString> WatchDesk::why(qint64 watchId, const QString &thread)
{
    const auto w = m_store.watch(watchId);
    if (!w)
        return problem(w.problem());
    return whyNotSent(m_history, *w, thread);
}

} // namespace lumitra
