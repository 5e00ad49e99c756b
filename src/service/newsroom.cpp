/*
 * Turns a finished round into news. roundEnded() composes the round's notices from the history and
 * emits them, rewrites the Atom feeds for the watch, and kicks the courier to deliver the outbox.
 * catchUp() replays roundEnded() for every round the history still reports as awaiting news. The
 * courier's results come back as one problem() per problem text and deliveredAll() after a
 * complete delivery.
 */
#include "service/newsroom.h"

#include "core/news/feeds.h"
#include "core/stores/history.h"
#include "core/news/roundnews.h"
#include "service/courier.h"

#include <QDateTime>

namespace lumitra {

NewsRoom::NewsRoom(HistoryStore &history, QString appDir, QString program, QObject *parent)
    : QObject(parent), m_history(history), m_appDir(std::move(appDir)),
      m_courier(new Courier(std::move(program), m_appDir, history, this))
{
    connect(m_courier, &Courier::delivered, this, [this](int delivered, int failed, const QStringList &problems) {
        for (const QString &p : problems)
            Q_EMIT problem(p);
        // deliveredAll needs at least one message sent, none failed and no problem reported.
        if (delivered > 0 && failed == 0 && problems.isEmpty())
            Q_EMIT deliveredAll();
    });
}

NewsRoom::~NewsRoom() = default;

void NewsRoom::roundEnded(qint64 watchId, qint64 searchId)
{
    // A round without a search still gets its feeds written and the courier kicked below.
    if (searchId) {
        const auto notices = composeRoundNews(m_history, searchId, QDateTime::currentDateTimeUtc());
        if (!notices)
            Q_EMIT problem(QStringLiteral("监视任务的消息无法整理：%1").arg(notices.problem()));
        else if (!notices->isEmpty())
            Q_EMIT told(*notices);
    }
    // The feeds are written even when composing the notices failed.
    if (Done written = writeFeeds(m_history, m_appDir, watchId); !written)
        Q_EMIT problem(QStringLiteral("订阅文件无法写入：%1").arg(written.problem()));
    m_courier->kick();
}

void NewsRoom::catchUp()
{
    const auto waiting = roundsAwaitingNews(m_history, QDateTime::currentDateTimeUtc());
    if (!waiting) {
        Q_EMIT problem(waiting.problem());
        return;
    }
    // A search the history no longer finds is skipped.
    for (const qint64 searchId : *waiting) {
        const auto search = m_history.search(searchId);
        if (search)
            roundEnded(search->watchId, searchId);
    }
    // roundEnded() has already kicked for each round; this kick also covers the case where no
    // round was waiting.
    m_courier->kick();
}

} // namespace lumitra
