#pragma once

#include <QString>
#include <QtGlobal>

namespace lumitra {

// How fast a search goes and how long it still needs.
struct Pace
{
    double pagesPerMinute = 0;
    qint64 remainingMs = -1; // -1 while unknown
};

// `done` of `total` list lines taken in `elapsedMs`. The remaining lines take one interval each,
// corrected by the pace measured so far (pages wait for loading, the cleaner, slow servers).
Pace measurePace(qint64 done, qint64 total, qint64 elapsedMs, qint64 intervalMs);

// "1小时05分", "3分20秒", "12秒".
QString durationText(qint64 ms);

} // namespace lumitra
