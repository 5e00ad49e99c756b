#pragma once

#include "core/rounds.h"

#include <QString>

#include <optional>

namespace lumitra {

class HistoryStore;

// What a round's news says to the desktop: the watch by name, how many threads are new, the first
// of them. Nothing when the round found nothing new.
struct NewsMessage
{
    QString title;
    QString text;
};
std::optional<NewsMessage> roundNews(HistoryStore &history, const RoundReport &report);

} // namespace lumitra
