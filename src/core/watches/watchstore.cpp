/*
 * Keeps watches in the history database's `watches` table and checks each one before it is stored.
 * checkWatch validates the fields, the page list, the channels, the proxy and the keywords. save
 * and import both call it and then write through writeWatch inside a write transaction on the
 * history store's connection, so a name clash or a failed statement leaves nothing committed.
 * Reads go through select, which uses the shared kWatchColumns list and watchFrom, so those two
 * must name the same columns. remove deletes a watch together with its rounds, and only after the
 * commit asks the history store to drop their evidence.
 */
#include "core/watches/watchstore.h"

#include "core/news/channels.h"
#include "core/files/codepage.h"
#include "core/base/errors.h"
#include "core/stores/history.h"
#include "core/files/lines.h"
#include "core/watches/schedule.h"
#include "core/stores/sqlsupport.h"
#include "core/filter/titlefilter.h"
#include "core/search/proxy.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace lumitra {

using namespace sql;

// Maps the watch's fields onto the settings a round searches with. listName is left empty, and
// channels, telling, proxy and the walk settings are not part of the result.
SearchSettings Watch::searchSettings() const
{
    return {.listPath = source, .intervalSeconds = intervalSeconds, .mustContain = mustContain,
            .mustNot = mustNot, .filterEnabled = filterEnabled, .listName = {}, .match = match,
            .threads = threads, .threadFilter = threadFilter};
}

// Line breaks of any style are normalised before splitting, so "a\r\nb\r\n" gives the same two
// lines as "a\nb\n".
QStringList Watch::lines() const
{
    return keywordLines(fromAnyLineBreaks(pages)); // the same rule: a last line break adds no line
}

bool isPageAddress(const QString &address)
{
    // The length is checked before parsing, so an overlong text is refused without building a
    // QUrl.
    if (address.size() > kLongestAddress)
        return false;
    const QUrl url(address); // as a browser reads it: a blank or a quote in it is encoded, not refused
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty();
}

// Checks run in a fixed order, and only the first problem is answered. The trimmed name is used
// for the checks but the watch itself is not changed; save trims the name separately.
Done checkWatch(const Watch &watch)
{
    const QString name = watch.name.trimmed();
    if (name.isEmpty())
        return problem(QStringLiteral("监视任务需要一个名字"));
    // The limit counts UTF-16 units of the trimmed name.
    if (name.size() > 100)
        return problem(QStringLiteral("监视任务的名字太长（最多 100 个字符）"));
    // Characters in the Other_Format category, such as zero-width joiners, are refused as well as
    // control characters.
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return problem(QStringLiteral("监视任务的名字不能含有控制字符"));
    if (watch.intervalSeconds < 1 || watch.intervalSeconds > 60)
        return problem(QStringLiteral("页面间隔须在 1 到 60 秒之间"));
    if (watch.everyMinutes < 1 || watch.everyMinutes > Watch::kMaxEveryMinutes)
        return problem(QStringLiteral("运行周期须在 1 到 %1 分钟之间").arg(Watch::kMaxEveryMinutes));
    // The kMaxPages limit counts every line, including lines that addressOfLine turns into an
    // empty address and the loop below skips.
    const QStringList lines = watch.lines();
    if (lines.size() > Watch::kMaxPages)
        return problem(QStringLiteral("网址列表太长：%1 行（最多 %2 行）").arg(lines.size()).arg(Watch::kMaxPages));
    int addresses = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString address = addressOfLine(lines[i]);
        if (address.isEmpty())
            continue;
        if (!isPageAddress(address))
            return problem(QStringLiteral("第 %1 行不是网址：%2").arg(i + 1).arg(quoted(lines[i])));
        ++addresses;
    }
    // A list whose every line yields an empty address is refused here, even though no single line
    // failed.
    if (addresses == 0)
        return problem(QStringLiteral("网址列表中没有网址"));
    if (watch.followNext < 0 || watch.followNext > Watch::kMaxFollowNext)
        return problem(QStringLiteral("跟随下一页的页数应在 0 到 %1 之间").arg(Watch::kMaxFollowNext));
    if (watch.fullEvery < 1 || watch.fullEvery > Watch::kMaxFullEvery)
        return problem(QStringLiteral("完整搜索的间隔轮数应在 1 到 %1 之间").arg(Watch::kMaxFullEvery));
    // Each of the two author lists is capped separately, counted as keyword lines.
    for (const QString *names : {&watch.threadFilter.authors, &watch.threadFilter.notAuthors})
        if (keywordLines(*names).size() > Watch::kMaxAuthors)
            return problem(QStringLiteral("作者太多（最多 %1 个）").arg(Watch::kMaxAuthors));
    // -1 stands for "no minimum" (threadDescription prints only values of 0 and up); anything
    // lower is refused.
    if (watch.threadFilter.minReplies < -1 || watch.threadFilter.minViews < -1)
        return problem(QStringLiteral("最少回复数与查看数不能是负数"));
    if (watch.nextSelector.contains(QLatin1Char('\n')))
        return problem(QStringLiteral("下一页链接的选择器只能有一行"));
    // With keepChannels set, writeWatch does not store the channels, so they are not checked.
    if (!watch.keepChannels)
        for (const QString &channel : watch.channels)
            if (const auto parsed = parseChannel(channel); !parsed)
                return problem(parsed.problem());
    if (Done telling = watch.telling.check(); !telling)
        return telling;
    if (const auto proxy = parseProxy(watch.proxy); !proxy)
        return problem(proxy.problem());
    // The keywords are judged through searchSettings, so they are read with the watch's own match
    // options.
    if (Done patterns = checkKeywords(watch.searchSettings()); !patterns)
        return patterns;
    return {};
}

Expected<QString> pagesOfListFile(const QString &path)
{
    const auto lines = listLines(path, 0, Watch::kMaxPages);
    if (!lines)
        return problem(lines.problem());
    // The joined text gets a trailing line break, which lines() ignores, so the count reads back
    // unchanged. An empty file gives an empty text, not "\n".
    return lines->isEmpty() ? QString() : lines->join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// ---- the store -------------------------------------------------------------------------------

namespace {

// select appends a WHERE or ORDER BY clause to this text. watchFrom reads these columns by name,
// so a column added to the table must be added both here and there.
const QString kWatchColumns = QStringLiteral(
    "SELECT id, name, pages, source, must_contain, must_not_contain, filter_enabled, interval_s,"
    " every_minutes, enabled, next_run_at, created_at, updated_at, channels, match_options, stop_when_seen,"
    " full_every, follow_next, next_selector, threads, authors, not_authors, min_replies, min_views, stickies,"
    " first_round_news, telling, proxy FROM watches");


// keepChannels comes back false for every row read, so saving a loaded watch rewrites its channels
// column. Match names that do not parse fall back to default MatchOptions instead of failing the
// read.
Watch watchFrom(const QSqlQuery &q)
{
    const Columns c(q);
    return {.id = c.number("id"),
            .name = c.text("name"),
            .pages = c.text("pages"),
            .source = c.text("source"),
            .mustContain = c.text("must_contain"),
            .mustNot = c.text("must_not_contain"),
            .filterEnabled = c.flag("filter_enabled"),
            .intervalSeconds = c.line("interval_s"),
            .everyMinutes = c.line("every_minutes"),
            .enabled = c.flag("enabled"),
            .nextRunAt = c.time("next_run_at"),
            .createdAt = c.time("created_at"),
            .updatedAt = c.time("updated_at"),
            .channels = channelLines(c.text("channels")),
            .match = MatchOptions::fromNames(c.text("match_options")).value_or(MatchOptions{}),
            .stopWhenSeen = c.flag("stop_when_seen"),
            .fullEvery = c.line("full_every"),
            .followNext = c.line("follow_next"),
            .nextSelector = c.text("next_selector"),
            .keepChannels = false,
            .threads = c.flag("threads"),
            .threadFilter = {.authors = c.text("authors"), .notAuthors = c.text("not_authors"),
                             .minReplies = c.number("min_replies"), .minViews = c.number("min_views"),
                             .stickies = c.flag("stickies")},
            .firstRoundNews = c.flag("first_round_news"),
            .telling = Telling::fromText(c.text("telling")),
            .proxy = c.text("proxy")};
}

QVariant timeOrNull(const QDateTime &t)
{
    // An invalid time is stored as NULL, which reads back as an invalid nextRunAt, meaning the
    // watch is due at once.
    return t.isValid() ? QVariant(timeText(t)) : QVariant();
}

Problem nameTaken(const QString &name)
{
    return problem(QStringLiteral("已有名为“%1”的监视任务").arg(quoted(name)));
}

} // namespace

WatchStore::WatchStore(HistoryStore &history)
    : m_history(history)
{
}

Expected<QList<Watch>> WatchStore::select(const QString &where, const QVariantList &values) const
{
    // `where` is appended to the SQL text as it stands; callers pass fixed clauses and bind every
    // value through `values`.
    return rowsOf<Watch>(run(m_history.connectionName(), kWatchColumns + where, values), watchFrom);
}

Expected<QList<Watch>> WatchStore::watches() const
{
    return select(QStringLiteral(" ORDER BY name"), {});
}

Expected<Watch> WatchStore::watch(qint64 id) const
{
    // An empty result gets its own problem naming the id, while a failed query passes its problem
    // through unchanged.
    auto rows = select(QStringLiteral(" WHERE id = ?"), {id});
    if (rows && rows->isEmpty())
        return problem(QStringLiteral("没有这个监视任务（%1）").arg(id));
    return rows ? Expected<Watch>(rows->first()) : Expected<Watch>(problem(rows.problem()));
}

Expected<Watch> WatchStore::watchNamed(const QString &name) const
{
    // The name is trimmed as save trims it, so " x " finds the watch stored as "x".
    auto rows = select(QStringLiteral(" WHERE name = ?"), {name.trimmed()});
    if (rows && rows->isEmpty())
        return problem(QStringLiteral("没有名为“%1”的监视任务").arg(quoted(name)));
    return rows ? Expected<Watch>(rows->first()) : Expected<Watch>(problem(rows.problem()));
}

Expected<QHash<qint64, QString>> WatchStore::names() const
{
    const auto rows = rowsOf<std::pair<qint64, QString>>(
        run(m_history.connectionName(), QStringLiteral("SELECT id, name FROM watches")),
        [](const QSqlQuery &q) { return std::pair{q.value(0).toLongLong(), q.value(1).toString()}; });
    if (!rows)
        return problem(rows.problem());
    QHash<qint64, QString> names;
    for (const auto &[id, name] : *rows)
        names.insert(id, name);
    return names;
}

Expected<QList<WatchState>> WatchStore::states() const
{
    // Each watch is joined to its latest round by the highest search id. The LEFT JOIN keeps
    // watches that never ran, with that round's columns null. unseen counts new results that have
    // no seen_at, and rows are ordered by name as watches() orders them.
    return rowsOf<WatchState>(
        run(m_history.connectionName(),
            QStringLiteral(
                "SELECT w.id AS watch_id, s.id AS search_id, s.started_at, s.ended, s.pages, s.new_results,"
                " s.failed_pages, s.note,"
                " (SELECT count(*) FROM results r WHERE r.watch_id = w.id AND r.is_new AND r.seen_at IS NULL) AS unseen"
                " FROM watches w LEFT JOIN searches s ON s.id = (SELECT max(id) FROM searches WHERE watch_id = w.id)"
                " ORDER BY w.name")),
        [](const QSqlQuery &q) {
            const Columns c(q);
            // A NULL `ended` gives an empty lastEnd, which marks a round still running.
            const QVariant ended = c.value("ended");
            return WatchState{c.number("watch_id"), c.number("search_id"), c.time("started_at"),
                              ended.isNull() ? std::nullopt : searchEndFromName(ended.toString()), c.line("pages"),
                              c.line("new_results"), c.line("failed_pages"), c.text("note"), c.number("unseen")};
        });
}

namespace {

// Writes a checked watch, inside a write transaction the caller holds: adds it (id 0) or changes
// it, a changed period counted from its last round. Answers its id.
Expected<qint64> writeWatch(const QString &connection, const Watch &w)
{
    const QString now = timeText(QDateTime::currentDateTimeUtc());
    // The order of these values must match both the INSERT column list and the UPDATE SET list.
    // channels is kept apart because the INSERT always takes it while the UPDATE takes it only
    // conditionally.
    QVariantList values{w.name, text(w.pages), text(w.source), text(w.mustContain), text(w.mustNot),
                        w.filterEnabled ? 1 : 0, w.intervalSeconds, w.everyMinutes, w.enabled ? 1 : 0,
                        text(w.match.names()), w.stopWhenSeen ? 1 : 0, w.fullEvery, w.followNext, text(w.nextSelector),
                        w.threads ? 1 : 0, text(w.threadFilter.authors), text(w.threadFilter.notAuthors),
                        w.threadFilter.minReplies, w.threadFilter.minViews, w.threadFilter.stickies ? 1 : 0,
                        w.firstRoundNews ? 1 : 0, text(w.telling.text()), text(w.proxy)};
    // With keepChannels set, an insert stores empty channels (the default ones) and an update
    // leaves the column untouched.
    const QVariant channels = text(w.keepChannels ? QString() : w.channels.join(QLatin1Char('\n')));
    if (w.id == 0) {
        auto q = run(connection, QStringLiteral(
            "INSERT INTO watches (name, pages, source, must_contain, must_not_contain, filter_enabled, interval_s,"
            " every_minutes, enabled, match_options, stop_when_seen, full_every, follow_next, next_selector,"
            " threads, authors, not_authors, min_replies, min_views, stickies, first_round_news, telling, proxy,"
            " channels, next_run_at, created_at, updated_at)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            values + QVariantList{channels, timeOrNull(w.nextRunAt), now, now});
        if (!q)
            return problem(q.problem());
        return q->lastInsertId().toLongLong();
    }
    // The old period and the latest round's start are read in one query. No row at all means the
    // id names no watch.
    const auto before = rowsOf<std::pair<int, QDateTime>>(
        run(connection, QStringLiteral("SELECT every_minutes, (SELECT max(started_at) FROM searches WHERE watch_id = ?)"
                                       " FROM watches WHERE id = ?"), {w.id, w.id}),
        [](const QSqlQuery &q) { return std::pair{q.value(0).toInt(), timeFrom(q.value(1))}; });
    if (!before)
        return problem(before.problem());
    if (before->isEmpty())
        return problem(QStringLiteral("没有这个监视任务（%1）").arg(w.id));
    const auto [oldEvery, lastStarted] = before->first();
    QString sql = QStringLiteral(
        "UPDATE watches SET name = ?, pages = ?, source = ?, must_contain = ?, must_not_contain = ?,"
        " filter_enabled = ?, interval_s = ?, every_minutes = ?, enabled = ?, match_options = ?,"
        " stop_when_seen = ?, full_every = ?, follow_next = ?, next_selector = ?, threads = ?, authors = ?,"
        " not_authors = ?, min_replies = ?, min_views = ?, stickies = ?, first_round_news = ?, telling = ?,"
        " proxy = ?, updated_at = ?");
    // now binds updated_at, the last column of the fixed SET list, so it must follow the values
    // above.
    values << now;
    if (!w.keepChannels) {
        sql += QStringLiteral(", channels = ?");
        values << channels;
    }
    // next_run_at is recomputed only when the period changes; otherwise the existing schedule
    // stands. For example, a last round at 10:00 with a period changed from 60 to 30 minutes gives
    // the next round at 10:30, or at once if that time has passed.
    if (oldEvery != w.everyMinutes) {
        sql += QStringLiteral(", next_run_at = ?");
        values << timeOrNull(schedule::nextRunAfterPeriodChange(lastStarted, w.everyMinutes));
    }
    auto q = run(connection, sql + QStringLiteral(" WHERE id = ?"), values + QVariantList{w.id});
    if (!q)
        return problem(q.problem());
    return w.id;
}

} // namespace

Expected<qint64> WatchStore::save(Watch w)
{
    // The name is trimmed before the check, so the stored name never has surrounding blanks.
    w.name = w.name.trimmed();
    if (Done ok = checkWatch(w); !ok)
        return problem(ok.problem());
    const QString connection = m_history.connectionName();
    WriteTransaction write(connection);
    if (!write.begun())
        return problem(write.begun().problem());
    // The watch's own id is excluded; a new watch has id 0, which matches no row. The check runs
    // inside the transaction, so it and the write see the same data.
    const auto other = single(connection, QStringLiteral("SELECT id FROM watches WHERE name = ? AND id <> ?"), {w.name, w.id});
    if (!other)
        return problem(other.problem());
    if (!other->isNull())
        return nameTaken(w.name);
    const auto id = writeWatch(connection, w);
    // Returning here skips the commit, so the transaction is not committed.
    if (!id)
        return id;
    if (Done done = write.commit(); !done)
        return problem(done.problem());
    return id;
}

Done WatchStore::remove(qint64 id)
{
    const QString connection = m_history.connectionName();
    WriteTransaction write(connection);
    if (!write.begun())
        return write.begun();
    // Round ids are collected before anything is deleted, because they are needed for the evidence
    // cleanup after the commit.
    const auto rounds = rowsOf<qint64>(run(connection, QStringLiteral("SELECT id FROM searches WHERE watch_id = ?"), {id}),
                                       [](const QSqlQuery &q) { return q.value(0).toLongLong(); });
    if (!rounds)
        return problem(rounds.problem());
    // Its rounds go with it (their pages and results by the database's cascade).
    for (const QString &sql : {QStringLiteral("DELETE FROM results WHERE search_id IN (SELECT id FROM searches WHERE watch_id = ?)"),
                               QStringLiteral("DELETE FROM pages WHERE search_id IN (SELECT id FROM searches WHERE watch_id = ?)"),
                               QStringLiteral("DELETE FROM searches WHERE watch_id = ?"),
                               QStringLiteral("DELETE FROM watches WHERE id = ?")})
        if (auto q = run(connection, sql, {id}); !q)
            return problem(q.problem());
    // Evidence is removed only when the commit succeeds, so a failed commit leaves evidence for
    // rounds that still exist.
    Done done = write.commit();
    if (done)
        m_history.removeEvidence(*rounds);
    return done;
}

Done WatchStore::setEnabled(qint64 id, bool enabled)
{
    // The id is not checked, so an unknown id updates no row and still answers success.
    auto q = run(m_history.connectionName(), QStringLiteral("UPDATE watches SET enabled = ?, updated_at = ? WHERE id = ?"),
                 {enabled ? 1 : 0, timeText(QDateTime::currentDateTimeUtc()), id});
    return q ? Done() : Done(problem(q.problem()));
}

Done WatchStore::setNextRun(qint64 id, const QDateTime &at)
{
    // updated_at is not touched here. An invalid `at` stores NULL, which makes the watch due at
    // once.
    auto q = run(m_history.connectionName(), QStringLiteral("UPDATE watches SET next_run_at = ? WHERE id = ?"),
                 {timeOrNull(at), id});
    return q ? Done() : Done(problem(q.problem()));
}

// fullEvery is mentioned only together with stopWhenSeen. With neither part present, the result is
// an empty text.
QString walkDescription(const Watch &watch)
{
    QStringList parts;
    if (watch.stopWhenSeen)
        parts << QStringLiteral("遇到无新链接的页面即停止（每 %1 轮搜索全部页面）").arg(watch.fullEvery);
    if (watch.followNext > 0)
        parts << (watch.nextSelector.isEmpty() ? QStringLiteral("跟随下一页最多 %1 页").arg(watch.followNext)
                                               : QStringLiteral("跟随下一页（%2）最多 %1 页").arg(watch.followNext).arg(watch.nextSelector));
    return parts.join(QStringLiteral("；"));
}

QString threadDescription(const Watch &w)
{
    if (!w.threads)
        return QStringLiteral("按链接列出");
    QStringList parts{QStringLiteral("只看主题帖")};
    const ThreadFilter &f = w.threadFilter;
    if (const QStringList a = keywordLines(f.authors); !a.isEmpty())
        parts << QStringLiteral("作者：") + a.join(QStringLiteral("、"));
    if (const QStringList a = keywordLines(f.notAuthors); !a.isEmpty())
        parts << QStringLiteral("排除作者：") + a.join(QStringLiteral("、"));
    // Counts of -1 (no minimum) are left out, while the sticky setting is always stated.
    if (f.minReplies >= 0)
        parts << QStringLiteral("回复至少 %1").arg(f.minReplies);
    if (f.minViews >= 0)
        parts << QStringLiteral("查看至少 %1").arg(f.minViews);
    parts << (f.stickies ? QStringLiteral("含置顶帖") : QStringLiteral("不含置顶帖"));
    if (w.firstRoundNews)
        parts << QStringLiteral("第一轮也推送");
    return parts.join(QStringLiteral("；"));
}

Expected<bool> WatchStore::everRead(qint64 id) const
{
    // EXISTS yields 0 or 1, and only pages whose outcome is 'loaded' count.
    const auto n = single(m_history.connectionName(),
                          QStringLiteral("SELECT EXISTS (SELECT 1 FROM pages p JOIN searches s ON s.id = p.search_id"
                                         " WHERE s.watch_id = ? AND p.outcome = 'loaded')"), {id});
    if (!n)
        return problem(n.problem());
    return n->toBool();
}

Expected<qint64> WatchStore::finishedRounds(qint64 id) const
{
    // Rounds still running, or ended in any other way than 'finished', are not counted.
    const auto n = single(m_history.connectionName(),
                          QStringLiteral("SELECT count(*) FROM searches WHERE watch_id = ? AND ended = 'finished'"), {id});
    if (!n)
        return problem(n.problem());
    return n->toLongLong();
}

Expected<WatchStore::Imported> WatchStore::import(const QList<Watch> &watches)
{
    // Every watch is checked before the transaction begins, so one bad watch refuses the whole
    // document with its name in the message.
    for (const Watch &w : watches)
        if (Done ok = checkWatch(w); !ok)
            return problem(QStringLiteral("“%1”：%2").arg(quoted(w.name), ok.problem()));
    const QString connection = m_history.connectionName();
    WriteTransaction write(connection);
    if (!write.begun())
        return problem(write.begun().problem());
    Imported counts;
    for (Watch w : watches) {
        w.name = w.name.trimmed();
        // Matching is by trimmed name. A match reuses the existing id, so the replaced watch keeps
        // its rounds. A name repeated in the document is added the first time and replaced the
        // second, because the first write is already visible in the transaction.
        const auto existing = single(connection, QStringLiteral("SELECT id FROM watches WHERE name = ?"), {w.name});
        if (!existing)
            return problem(existing.problem());
        w.id = existing->isNull() ? 0 : existing->toLongLong();
        // If reading the existing watch fails, the proxy from the document is kept.
        if (w.id && w.keepProxy)
            if (const auto had = watch(w.id))
                w.proxy = had->proxy;
        // Routes exported without their secrets: each group keeps the routes it has.
        if (w.id && w.keepRoutes)
            if (const auto had = watch(w.id))
                for (KeywordGroup &g : w.telling.groups)
                    for (const KeywordGroup &old : had->telling.groups)
                        if (old.name == g.name && g.channels.isEmpty())
                            g.channels = old.channels;
        (w.id ? counts.replaced : counts.added) += 1;
        if (const auto id = writeWatch(connection, w); !id)
            return problem(id.problem());
    }
    if (Done done = write.commit(); !done)
        return problem(done.problem());
    return counts;
}

} // namespace lumitra
