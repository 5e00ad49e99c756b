#pragma once

#include <QDateTime>
#include <QList>

#include <optional>

namespace lumitra {

// When watches run: pure rules over times the caller gives (the scheduler's clock), so that a
// test can walk a week in a moment.
namespace schedule {

// A watch as the scheduler sees it.
struct Entry
{
    qint64 id = 0;
    bool enabled = true;
    int everyMinutes = 60;
    QDateTime nextRunAt; // invalid: due at once
    bool running = false; // a round of it runs now
};

// The random spread after a round, so that watches started together do not keep hitting their
// forums together: up to a tenth of the period, at most five minutes. `random` is in [0, 1).
qint64 spreadMs(int everyMinutes, double random);

// When a watch runs next after a round that began at `started` and ended at `ended`: one period
// after its start, or at its end when the round outlasted its period; then the spread. However
// many periods were missed while nothing ran, they collapse into this one round.
QDateTime nextRunAfterRound(const QDateTime &started, const QDateTime &ended, int everyMinutes, double random);

// After the period changed: one new period after the last round began; invalid (at once) when
// the watch never ran.
QDateTime nextRunAfterPeriodChange(const QDateTime &lastStarted, int everyMinutes);

// When a watch is due as far as `now` can tell: its next run, or `now` when that lies further
// ahead than one period and the most spread (a clock set back after the time was written: the
// watch would otherwise wait out the difference), or when it has none.
QDateTime dueAt(const Entry &entry, const QDateTime &now);

// The watches due at `now`: enabled, not running, their time come.
QList<qint64> due(const QList<Entry> &entries, const QDateTime &now);

// When the next of them comes due (now or earlier for one that is due); none when nothing is
// enabled and idle.
std::optional<QDateTime> nextWake(const QList<Entry> &entries, const QDateTime &now);

} // namespace schedule

} // namespace lumitra
