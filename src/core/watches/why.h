#pragma once

#include "core/base/expected.h"

#include <QString>

namespace lumitra {

class HistoryStore;
struct Watch;

// Why a thread was (or was not) told, in one sentence, from what the watch's kept rounds hold:
// sent (to which channels, when), waiting for quiet hours or a digest, not yet delivered, left
// out (by which keyword, author or least count; pinned), seen before (since when), its page
// failed or was not loaded in the latest round, a first round that only records — or never seen.
// `thread` is any address of the thread, or its title (whole, else a part of it).
Expected<QString> whyNotSent(HistoryStore &history, const Watch &watch, const QString &thread);

} // namespace lumitra
