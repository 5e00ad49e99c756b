/*
 * Computes watch run times as pure functions of the times and random draw passed in. dueAt is the
 * shared rule that both due and nextWake use, so the two always agree on when an enabled, idle
 * entry is due.
 */
#include "core/watches/schedule.h"

#include <algorithm>

namespace lumitra::schedule {

namespace {
constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kMostSpreadMs = 5 * kMinuteMs;
} // namespace

qint64 spreadMs(int everyMinutes, double random)
{
    // The spread is capped at a tenth of the period, and never more than five minutes. For
    // example, 30 minutes gives at most 180000 ms, while 120 minutes gives 720000 ms, which is
    // clamped to 300000.
    const qint64 most = std::min<qint64>(qint64(everyMinutes) * kMinuteMs / 10, kMostSpreadMs);
    return qint64(std::clamp(random, 0.0, 1.0) * double(most));
}

QDateTime nextRunAfterRound(const QDateTime &started, const QDateTime &ended, int everyMinutes, double random)
{
    const QDateTime byPeriod = started.addMSecs(qint64(everyMinutes) * kMinuteMs);
    // If a round started at t with a 60-minute period and ran 80 minutes, its end is later than t
    // plus 60 minutes, so the spread is added from the end.
    return std::max(byPeriod, ended).addMSecs(spreadMs(everyMinutes, random));
}

QDateTime nextRunAfterPeriodChange(const QDateTime &lastStarted, int everyMinutes)
{
    return lastStarted.isValid() ? lastStarted.addMSecs(qint64(everyMinutes) * kMinuteMs) : QDateTime();
}

QDateTime dueAt(const Entry &e, const QDateTime &now)
{
    if (!e.nextRunAt.isValid())
        return now;
    const qint64 furthest = qint64(e.everyMinutes) * kMinuteMs + kMostSpreadMs;
    // For a 60-minute period, furthest is 3900000 ms, so a nextRunAt two hours ahead counts as due
    // now.
    return now.msecsTo(e.nextRunAt) > furthest ? now : e.nextRunAt;
}

QList<qint64> due(const QList<Entry> &entries, const QDateTime &now)
{
    QList<qint64> ids;
    for (const Entry &e : entries)
        if (e.enabled && !e.running && dueAt(e, now) <= now)
            ids << e.id;
    return ids;
}

std::optional<QDateTime> nextWake(const QList<Entry> &entries, const QDateTime &now)
{
    std::optional<QDateTime> earliest;
    for (const Entry &e : entries) {
        if (!e.enabled || e.running)
            continue;
        const QDateTime at = dueAt(e, now);
        if (!earliest || at < *earliest)
            earliest = at;
    }
    return earliest;
}

} // namespace lumitra::schedule
