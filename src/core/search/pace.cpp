/*
 * Turns progress counts into a rate and a remaining time, and formats durations as short text.
 */
#include "core/search/pace.h"

#include <algorithm>

namespace lumitra {

Pace measurePace(qint64 done, qint64 total, qint64 elapsedMs, qint64 intervalMs)
{
    Pace pace;
    if (done > 0 && elapsedMs > 0)
        pace.pagesPerMinute = double(done) * 60000.0 / double(elapsedMs);
    const qint64 remaining = std::max<qint64>(0, total - done);
    if (remaining == 0) {
        pace.remainingMs = 0;
        return pace;
    }
    // With 30 pages done in 600000 ms: 3 pages a minute, and 70 left take 70 × 600000 / 30 =
    // 1400000 ms. With no measured pace, each remaining page takes one interval, and with no
    // interval remainingMs stays -1.
    if (done > 0 && elapsedMs > 0)
        pace.remainingMs = qint64(double(remaining) * double(elapsedMs) / double(done));
    else if (intervalMs > 0)
        pace.remainingMs = remaining * intervalMs;
    return pace;
}

QString durationText(qint64 ms)
{
    // Rounds to the nearest second, so 59600 ms shows as one minute.
    const qint64 seconds = (std::max<qint64>(0, ms) + 500) / 1000;
    if (seconds >= 3600)
        return QStringLiteral("%1小时%2分").arg(seconds / 3600).arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'));
    if (seconds >= 60)
        return QStringLiteral("%1分%2秒").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1秒").arg(seconds);
}

} // namespace lumitra
