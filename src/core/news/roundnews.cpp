/*
 * Composes a finished watch round's notices and queues them in the outbox inside one write
 * transaction, marking the round told (news_at) in the same commit. composeRoundNews reads the
 * round's row, builds a base notice from its counts, then adds new threads sorted into
 * keyword-group slots, followed threads whose replies rose or that are gone, and each alert
 * AlertBook reports as begun or ended. Each notice is given a hold time by heldUntil and enqueued
 * for its channels. channelsOfWatch resolves where messages go, and roundsAwaitingNews finds ended
 * rounds whose news was never composed, so a caller can pass them back to composeRoundNews.
 */
#include "core/news/roundnews.h"

#include "core/news/channels.h"
#include "core/news/alerts.h"
#include "core/stores/history.h"
#include "core/news/outbox.h"
#include "core/stores/preferences.h"
#include "core/stores/sqlsupport.h"
#include "core/watches/watchstore.h"
#include "core/filter/titlefilter.h"
#include "core/news/telling.h"

namespace lumitra {

using namespace sql;

// A missing watch is a problem here. A watch with an empty channel list falls back to the default
// channels rather than going nowhere.
Expected<QStringList> channelsOfWatch(HistoryStore &history, qint64 watchId)
{
    const auto own = WatchStore(history).watch(watchId);
    if (!own)
        return problem(own.problem());
    if (!own->channels.isEmpty())
        return own->channels;
    return Preferences(history).defaultChannels();
}

Expected<QList<Notice>> composeRoundNews(HistoryStore &history, qint64 searchId, const QDateTime &now)
{
    const QString connection = history.connectionName();
    // Every read and write from the told check through news_at runs on this transaction, so the
    // queued messages and the round's mark are committed together at the end.
    WriteTransaction write(connection);
    if (!write.begun())
        return problem(write.begun().problem());
    // told is whether news_at is already set; ended holds the text of the ended column, which is
    // empty while the round is still running.
    struct Round
    {
        qint64 watchId = 0;
        QString watch;
        QString ended;
        bool told = false;
        QDateTime started;
        int pages = 0, failed = 0, fresh = 0;
    };
    const auto rounds = rowsOf<Round>(
        run(connection, QStringLiteral("SELECT watch_id, ended, news_at, started_at, pages, failed_pages, new_results"
                                       " FROM searches WHERE id = ? AND watch_id IS NOT NULL"),
            {searchId}),
        [](const QSqlQuery &q) {
            const Columns c(q);
            return Round{c.number("watch_id"), QString(), c.text("ended"), !c.value("news_at").isNull(),
                         c.time("started_at"), c.line("pages"), c.line("failed_pages"), c.line("new_results")};
        });
    if (!rounds)
        return problem(rounds.problem());
    QList<Notice> notices;
    // No such round (or one without a watch), a round already told, or one not yet ended all give
    // an empty list without a problem, and nothing is written.
    if (rounds->isEmpty() || rounds->first().told || rounds->first().ended.isEmpty())
        return notices;
    Round r = rounds->first();
    const auto watch = WatchStore(history).watch(r.watchId);
    // The round is not marked here, so roundsAwaitingNews keeps listing it until it is two days
    // old.
    if (!watch)
        return notices; // its watch is gone
    r.watch = watch->name;
    Notice base;
    base.watchId = r.watchId;
    base.watch = r.watch;
    base.searchId = searchId;
    base.startedAt = r.started;
    base.pages = r.pages;
    base.failedPages = r.failed;
    base.newResults = r.fresh;

    // Where each message goes: the watch's channels, or a keyword group's routes.
    const auto channels = channelsOfWatch(history, r.watchId);
    if (!channels)
        return problem(channels.problem());
    struct Told
    {
        Notice notice;
        QStringList channels;
    };
    QList<Told> told;

    // Slots for new threads are built only when the round counted some.
    if (r.fresh > 0) {
        Notice n = base;
        n.kind = NoticeKind::New;
        // Every new thread is sorted into its group; a message lists the first ones of each.
        const auto items = rowsOf<NoticeItem>(
            run(connection, QStringLiteral("SELECT r.title, r.address, p.address AS page, p.line_no, r.author, r.replies,"
                                           " r.sticky FROM results r"
                                           " JOIN pages p ON p.id = r.page_id WHERE r.search_id = ? AND r.is_new"
                                           " ORDER BY r.id"),
                {searchId}),
            [](const QSqlQuery &q) {
                const Columns c(q);
                NoticeItem item{shortened(c.text("title"), Notice::kMostTitleChars), c.text("address"), c.text("page"),
                                c.line("line_no")};
                // A null author means the row carries no author details, so replies and sticky
                // keep their defaults. A null replies becomes -1.
                if (const QVariant author = c.value("author"); !author.isNull()) {
                    item.author = author.toString().isNull() ? QStringLiteral("") : author.toString();
                    const QVariant replies = c.value("replies");
                    item.replies = replies.isNull() ? -1 : replies.toLongLong();
                    item.sticky = c.flag("sticky");
                }
                return item;
            });
        if (!items)
            return problem(items.problem());
        const QList<KeywordGroup> &groups = watch->telling.groups;
        const QStringList keywords = watch->filterEnabled ? keywordLines(watch->mustContain) : QStringList();
        // Each slot starts as a copy of n, which carries the round's total, so the counts are
        // zeroed and then rebuilt per slot.
        QList<Notice> byGroup(groups.size() + 1, n); // the last: threads of no group with a route of its own
        for (Notice &g : byGroup)
            g.newResults = 0;
        for (NoticeItem item : *items) {
            // A thread in a group without channels still names that group but lands in the last
            // slot. A thread in no group names the watch's must-contain keywords its title passes,
            // joined together.
            const auto group = groupOf(groups, item.title, watch->match);
            qsizetype at = groups.size();
            if (group) {
                item.matched = groups[*group].name;
                if (!groups[*group].channels.isEmpty())
                    at = *group;
            } else {
                QStringList found;
                for (const QString &k : keywords)
                    if (TitleFilter(true, {k}, {}, watch->match).passes(item.title))
                        found << k;
                item.matched = found.join(QStringLiteral("、"));
            }
            Notice &into = byGroup[at];
            ++into.newResults;
            if (into.items.size() < Notice::kMostItems)
                into.items.append(item);
        }
        // A round's count of new threads stands where the items were cut by the store's limit.
        byGroup.last().newResults += std::max(0, r.fresh - int(items->size()));
        // Empty slots send nothing. A group slot goes to that group's channels, and the last slot
        // goes to the watch's channels.
        for (qsizetype i = 0; i < byGroup.size(); ++i)
            if (byGroup[i].newResults > 0)
                told.append({byGroup[i], i < groups.size() ? groups[i].channels : *channels});
    }

    // Followed threads whose replies rose on the pages this round read (or where it looked them
    // up), with their quotes; those found removed, told once.
    const auto rose = rowsOf<NoticeItem>(
        run(connection, QStringLiteral("SELECT title, address, replies, told_replies, quote, gone_at FROM follows"
                                       " WHERE watch_id = ? AND ((seen_search = ? AND replies > told_replies AND gone_at IS NULL)"
                                       " OR (gone_at IS NOT NULL AND NOT gone_told)) ORDER BY title"),
            {r.watchId, searchId}),
        [](const QSqlQuery &q) {
            const Columns c(q);
            NoticeItem item{c.text("title"), c.text("address"), QString(), 0};
            item.gone = !c.value("gone_at").isNull();
            if (!item.gone) {
                item.replies = c.number("replies");
                item.newReplies = c.number("replies") - c.number("told_replies");
                item.quote = c.text("quote");
            }
            return item;
        });
    if (!rose)
        return problem(rose.problem());
    // newResults counts every listed follow, even though only the first kMostItems are carried as
    // items.
    if (!rose->isEmpty()) {
        // The first ones listed, as for new threads; the message counts the rest.
        Notice n = base;
        n.kind = NoticeKind::Replies;
        n.items = rose->mid(0, Notice::kMostItems);
        n.newResults = int(rose->size());
        told.append({n, *channels});
    }
    // Each count is told once: what this round saw is what was told (a count that fell too).
    if (auto q = run(connection, QStringLiteral("UPDATE follows SET told_replies = replies, quote = NULL WHERE watch_id = ?"
                                                " AND seen_search = ? AND replies IS NOT NULL"), {r.watchId, searchId}); !q)
        return problem(q.problem());
    // These updates run after the select above, so the follows just read are the ones marked told.
    // Every gone follow of the watch is marked, not only those this round saw.
    if (auto q = run(connection, QStringLiteral("UPDATE follows SET gone_told = 1 WHERE watch_id = ? AND gone_at IS NOT NULL"),
                     {r.watchId}); !q)
        return problem(q.problem());

    // AlertBook compares this round's conditions with the open alerts and answers which began and
    // which ended.
    const auto conditions = assessRound(history, r.watchId, searchId);
    if (!conditions)
        return problem(conditions.problem());
    const auto changes = AlertBook(history).update(r.watchId, *conditions, now);
    if (!changes)
        return problem(changes.problem());
    for (const Condition &c : changes->begun) {
        Notice n = base;
        n.kind = noticeKindOf(c.kind);
        n.reason = c.reason;
        n.site = c.site;
        n.evidence = c.evidence;
        told.append({n, *channels});
    }
    // A recovery notice keeps the ended alert's kind in recovers. Its reason combines that kind's
    // caption with the alert's own reason.
    for (const Alert &a : changes->ended) {
        Notice n = base;
        n.kind = NoticeKind::Recovered;
        n.recovers = noticeKindOf(a.kind);
        n.reason = QStringLiteral("不再%1：%2").arg(healthCaption(a.kind), a.reason);
        n.site = a.subject;
        told.append({n, *channels});
    }

    // Quiet hours and digests hold what they cover until their end.
    const Telling defaults = Preferences(history).defaultTelling();
    // Anything other than New or Replies counts as an alert. heldUntil may let alerts through
    // quiet hours, and it never holds them for a digest.
    for (const Told &t : std::as_const(told)) {
        const bool alert = t.notice.kind != NoticeKind::New && t.notice.kind != NoticeKind::Replies;
        const QDateTime until = heldUntil(watch->telling, defaults, now, alert);
        if (Done queued = Outbox(history).enqueue(t.notice, t.channels, now, until); !queued)
            return problem(queued.problem());
        // Only notices not held go back for the desktop. A notice with the same kind and items as
        // one already answered is not added twice.
        if (!until.isValid() && std::none_of(notices.begin(), notices.end(), [&t](const Notice &n) { return n.kind == t.notice.kind && n.items == t.notice.items; }))
            notices.append(t.notice); // the desktop's, once however many routes it takes
    }
    // Setting news_at takes the round out of roundsAwaitingNews and makes any later call for it
    // return an empty list.
    if (auto q = run(connection, QStringLiteral("UPDATE searches SET news_at = ? WHERE id = ?"), {timeText(now), searchId}); !q)
        return problem(q.problem());
    if (Done done = write.commit(); !done)
        return problem(done.problem());
    return notices;
}

// Rounds that started more than kGiveUpAfterSecs before now are skipped. With now at noon, any
// round started before noon two days earlier is left alone, since its messages would be given up
// anyway.
Expected<QList<qint64>> roundsAwaitingNews(HistoryStore &history, const QDateTime &now)
{
    return rowsOf<qint64>(
        run(history.connectionName(),
            QStringLiteral("SELECT id FROM searches WHERE watch_id IS NOT NULL AND ended IS NOT NULL AND news_at IS NULL"
                           " AND started_at >= ? ORDER BY id"),
            {timeText(now.addSecs(-Outbox::kGiveUpAfterSecs))}),
        [](const QSqlQuery &q) { return q.value(0).toLongLong(); });
}

} // namespace lumitra
