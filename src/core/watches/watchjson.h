#pragma once

#include "core/base/expected.h"
#include "core/watches/watchstore.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>

namespace lumitra {

// The JSON form of a watch, written once for every document that shows one:
//
// A watch's settings, with the keys every document uses for them: "name", "enabled",
// "every_minutes", "interval_s", "channels" (secrets as *** unless `withSecrets`), "match",
// "stop_when_seen", "full_every", "follow_next", "next_selector", "threads", "authors" and
// "not_authors" (lists of names), "min_replies" and "min_views" (null for none), "stickies",
// "first_round_news", and where set "quiet_hours", "alerts_in_quiet_hours", "digest" and "groups"
// (each {"name", "keywords", "channels"}, its channels masked as the watch's are) and "proxy"
// (its password masked likewise).
QJsonObject watchSettingsJson(const Watch &watch, bool withSecrets = false);

// One JSON document that round-trips every watch:
//   {"format": "lumitra-watches", "version": 3, "watches": [{the settings above, "pages": [lines],
//    "source", "must_contain": [keywords], "must_not_contain": [keywords], "filter_enabled"}]}
// A channel written with its secrets as *** is not imported again (the watch keeps the channels
// it has, or takes the default ones; a group keeps its routes). A watch of a document before version 3 lists links, as it
// did; one of version 3 without "threads" lists threads, as a new watch does.
QByteArray exportWatches(const QList<Watch> &watches, bool withSecrets = false);
// A document of this or an earlier version; a malformed or newer one is refused with the reason,
// as is a watch in it that could not be saved or a value of the wrong type or range (naming the
// watch and the field).
Expected<QList<Watch>> parseWatches(const QByteArray &document);

inline constexpr int kWatchFormatVersion = 3;

} // namespace lumitra
