#pragma once

#include <QDateTime>
#include <QStringList>

namespace lumitra {

class HistoryStore;

// What one pass over the outbox did.
struct Delivery
{
    int delivered = 0;
    int failed = 0;
    QStringList problems; // "ntfy://…/topic：无法连接…", for whoever wants to say so
};

// Sends every message of the outbox that is due at `now` (of one watch, or of all for 0), each
// through its channel, and records how it went. Blocks while it sends (each send waits at most
// 15 s): run it on a thread of its own, or where waiting is fine (the command line).
Delivery deliverDue(HistoryStore &history, const QDateTime &now, qint64 watchId = 0);

} // namespace lumitra
