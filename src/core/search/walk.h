#pragma once

#include "core/base/errors.h"
#include "core/search/harvest.h"

#include <QObject>

namespace lumitra {

// A walk over the lines of a list: it loads pages and tells each one harvested, in list order,
// then its end. A search session runs one walk at a time and handles what every walk tells the
// same way, whichever walk it is: one page a tick of the window's timer (TimedWalk), or forum by
// forum, several side by side (HostWalk).
class Walk : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void start() = 0;
    // No page begins any more; the page (or pages) under way are harvested, then the walk ends.
    virtual void stop() = 0;
    // The breakpoint: the list line of the last page begun or told.
    virtual qint32 lastLine() const = 0;
    // Its search ended it where it was: nothing more is begun or told.
    virtual void abandon() { stop(); }

Q_SIGNALS:
    void pageHarvested(const lumitra::Harvest &harvest);
    void finished(bool stopped);
    // The walk cannot go on (the list cannot be read any more): no `finished` follows.
    void broke(const lumitra::Error &error);
};

} // namespace lumitra
