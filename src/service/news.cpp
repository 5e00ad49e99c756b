/*
 * Builds a round's desktop message from the history: the watch's name (or "#<id>" when the watch
 * is not found), the count of new results, and the titles of at most the first five new results,
 * one per line.
 */
#include "service/news.h"

#include "core/history.h"
#include "core/results.h"
#include "core/watches.h"

namespace lumitra {

std::optional<NewsMessage> roundNews(HistoryStore &history, const RoundReport &report)
{
    // No message for a round that found nothing new or has no recorded search.
    if (report.summary.newResults <= 0 || !report.searchId)
        return std::nullopt;
    const auto watch = WatchStore(history).watch(report.watchId);
    NewsMessage news;
    news.title = QStringLiteral("Lumitra 监视：%1").arg(watch ? watch->name : QStringLiteral("#%1").arg(report.watchId));
    news.text = QStringLiteral("新结果 %1 条").arg(report.summary.newResults);
    int shown = 0;
    for (const HistoryStore::ResultRow &r : history.results(report.searchId).value_or(QList<HistoryStore::ResultRow>{}))
        if (r.isNew && shown++ < 5)
            news.text += QLatin1Char('\n') + visibleText(r.title);
    return news;
}

} // namespace lumitra
