/*
 * Explains in words why a given thread of a watch was or was not sent as news. whyNotSent first
 * turns an address or a title into the thread's key. It then finds the latest sighting of that
 * thread, either as a result or as a left-out entry in a page's dispositions, and compares it with
 * the watch's latest ended round. A thread met in that round is explained by its left-out reason,
 * by a baseline round, or by the fate of the outbox messages of the round in which it was new. A
 * thread met earlier is explained by what the latest round made of its page.
 */
#include "core/watches/why.h"

#include "core/filter/titlefilter.h"
#include "core/news/channels.h"
#include "core/news/notice.h"
#include "core/news/outbox.h"
#include "core/search/outcome.h"
#include "core/search/recorder.h"
#include "core/stores/history.h"
#include "core/stores/sqlsupport.h"
#include "core/threads/identity.h"
#include "core/watches/watchstore.h"

namespace lumitra {

using namespace sql;

namespace {

QString localTime(const QDateTime &t)
{
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Where a thread was last met: a result of a round, or a link a round left out.
struct Sighting
{
    // 0 means no sighting was found.
    qint64 search = 0;
    qint64 page = 0;
    QString title;
    // True for a result row. `why` is set only when this is false.
    bool listed = false;
    bool isNew = false;
    QDateTime firstSeen;
    std::optional<LeftOut> why;
};

// Reads the entries of a page's dispositions for `nameId`.
std::optional<LeftOut> findIn(const QByteArray &entries, qint64 nameId)
{
    // Entries are pairs of an id and a one-byte code. The id is little-endian base-128: 7 bits per
    // byte, and a set high bit means another byte follows. For example, bytes 0x96 0x01 0x03 give
    // id 0x16 | (1 << 7) = 150 and code 3.
    qsizetype i = 0;
    while (i < entries.size()) {
        quint64 id = 0;
        int shift = 0;
        // shift < 64 stops an overlong id after ten bytes.
        while (i < entries.size() && shift < 64) {
            const auto b = quint8(entries[i++]);
            id |= quint64(b & 0x7f) << shift;
            shift += 7;
            if (!(b & 0x80))
                break;
        }
        // A truncated entry with no code byte ends the scan with nothing found.
        if (i >= entries.size())
            return std::nullopt;
        const int code = quint8(entries[i++]);
        // The first entry whose id matches wins.
        if (qint64(id) == nameId)
            return leftOutFromNumber(code);
    }
    return std::nullopt;
}

// The keyword settings stored with one round, not the watch's current ones.
struct RoundKeys
{
    QString mustContain, mustNot;
    bool filter = true;
    MatchOptions match;
    bool baseline = false;
};

QString keywordReason(const RoundKeys &k, const QString &title)
{
    const QStringList must = keywordLines(k.mustContain);
    const QStringList never = keywordLines(k.mustNot);
    // The filter is rebuilt from the round's own keywords, so the reason given matches what was
    // judged then. lacks and holds index the keyword lists, with -1 meaning none.
    const TitleFilter::Verdict v = TitleFilter(k.filter, must, never, k.match).judge(title);
    if (v.lacks >= 0)
        return QStringLiteral("标题不含须包含的关键字“%1”").arg(must.value(v.lacks));
    if (v.holds >= 0)
        return QStringLiteral("标题含有不包含的关键字“%1”").arg(never.value(v.holds));
    // Used when the verdict names neither a missing nor a forbidden keyword.
    return QStringLiteral("标题与关键字不符");
}

} // namespace

Expected<QString> whyNotSent(HistoryStore &history, const Watch &watch, const QString &thread)
{
    const QString connection = history.connectionName();
    const QString wanted = thread.trimmed();
    if (wanted.isEmpty())
        return problem(QStringLiteral("请给出帖子的网址或标题"));

    // The thread's key: from its address, else from a title the watch met.
    QString key;
    // An address gives the key directly. A title is looked up exactly in results, then exactly in
    // link_names, then as a substring in each of them, newest first, and the first hit wins.
    if (isPageAddress(wanted)) {
        key = threadKey(wanted);
    } else {
        for (const QString &sql : {QStringLiteral("SELECT thread_key FROM results WHERE watch_id = ? AND title = ? ORDER BY id DESC LIMIT 1"),
                                   QStringLiteral("SELECT thread_key FROM link_names WHERE watch_id = ? AND title = ? ORDER BY id DESC LIMIT 1"),
                                   QStringLiteral("SELECT thread_key FROM results WHERE watch_id = ? AND instr(title, ?) > 0 ORDER BY id DESC LIMIT 1"),
                                   QStringLiteral("SELECT thread_key FROM link_names WHERE watch_id = ? AND instr(title, ?) > 0 ORDER BY id DESC LIMIT 1")}) {
            const auto found = single(connection, sql, {watch.id, wanted});
            if (!found)
                return problem(found.problem());
            if (!found->isNull()) {
                key = found->toString();
                break;
            }
        }
        if (key.isEmpty())
            return QStringLiteral("监视任务“%1”保留的各轮中没有标题含“%2”的帖子").arg(watch.name, wanted);
    }

    // Its last sighting: as a result, or left out.
    Sighting seen;
    // The latest result row for the key, if any.
    const auto listed = rowsOf<Sighting>(
        run(connection, QStringLiteral("SELECT search_id, page_id, title, is_new, first_seen_at FROM results"
                                       " WHERE watch_id = ? AND thread_key = ? ORDER BY id DESC LIMIT 1"), {watch.id, key}),
        [](const QSqlQuery &q) {
            const Columns c(q);
            return Sighting{c.number("search_id"), c.number("page_id"), c.text("title"), true, c.flag("is_new"),
                            c.time("first_seen_at"), std::nullopt};
        });
    if (!listed)
        return problem(listed.problem());
    if (!listed->isEmpty())
        seen = listed->first();
    // The link_names id is the number that dispositions entries carry.
    const auto name = rowsOf<std::pair<qint64, QString>>(
        run(connection, QStringLiteral("SELECT id, title FROM link_names WHERE watch_id = ? AND thread_key = ?"), {watch.id, key}),
        [](const QSqlQuery &q) { return std::pair{q.value(0).toLongLong(), q.value(1).toString()}; });
    if (!name)
        return problem(name.problem());
    if (!name->isEmpty()) {
        const auto [nameId, title] = name->first();
        // Only rounds after the last result are scanned, newest round and page first, so a later
        // left-out entry replaces the result as the last sighting.
        const auto pages = rowsOf<std::tuple<qint64, qint64, QByteArray>>(
            run(connection, QStringLiteral("SELECT d.search_id, d.page_id, d.entries FROM dispositions d"
                                           " JOIN searches s ON s.id = d.search_id WHERE s.watch_id = ? AND d.search_id > ?"
                                           " ORDER BY d.search_id DESC, d.page_id DESC"), {watch.id, seen.search}),
            [](const QSqlQuery &q) { return std::tuple{q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toByteArray()}; });
        if (!pages)
            return problem(pages.problem());
        for (const auto &[search, page, entries] : *pages)
            if (const auto why = findIn(entries, nameId)) {
                seen = Sighting{search, page, title, false, false, {}, why};
                break;
            }
    }
    // Neither a result nor a left-out entry was found.
    if (seen.search == 0)
        return QStringLiteral("监视任务“%1”保留的各轮中没有见过这个帖子").arg(watch.name);
    const QString about = QStringLiteral("《%1》").arg(shortened(seen.title, 80));

    // The latest round, and what it made of the page the thread was last met on.
    const auto latest = single(connection, QStringLiteral("SELECT max(id) FROM searches WHERE watch_id = ? AND ended IS NOT NULL"), {watch.id});
    if (!latest)
        return problem(latest.problem());
    // The latest ended round; with no ended round, the NULL max gives 0.
    const qint64 last = latest->toLongLong();
    // When the thread was last met before the latest round, the answer depends on its page in that
    // round, matched by address because page ids differ between rounds: not loaded, failed to
    // load, or loaded without the thread on it.
    if (last > seen.search) {
        const auto where = single(connection, QStringLiteral("SELECT address FROM pages WHERE id = ?"), {seen.page});
        if (!where)
            return problem(where.problem());
        const auto now = rowsOf<std::pair<QString, int>>(
            run(connection, QStringLiteral("SELECT outcome, coalesce(http_status, 0) FROM pages WHERE search_id = ? AND address = ?"
                                           " ORDER BY id DESC LIMIT 1"), {last, where->toString()}),
            [](const QSqlQuery &q) { return std::pair{q.value(0).toString(), q.value(1).toInt()}; });
        if (!now)
            return problem(now.problem());
        if (now->isEmpty())
            return QStringLiteral("%1最近一轮（#%2）没有载入它所在的页面（%3），上次见于第 #%4 轮")
                .arg(about).arg(last).arg(where->toString()).arg(seen.search);
        const auto outcome = outcomeFromName(now->first().first);
        if (outcome && isFailure(*outcome))
            return QStringLiteral("%1所在的页面在最近一轮（#%2）载入失败：%3").arg(about).arg(last).arg(outcomeDescription(*outcome, now->first().second));
        return QStringLiteral("%1已不在最近一轮（#%2）读到的页面上，上次见于第 #%3 轮").arg(about).arg(last).arg(seen.search);
    }

    // The keywords come from the round of the sighting.
    const auto keys = rowsOf<RoundKeys>(
        run(connection, QStringLiteral("SELECT must_contain, must_not_contain, filter_enabled, match_options, baseline"
                                       " FROM searches WHERE id = ?"), {seen.search}),
        [](const QSqlQuery &q) {
            const Columns c(q);
            return RoundKeys{c.text("must_contain"), c.text("must_not_contain"), c.flag("filter_enabled"),
                             MatchOptions::fromNames(c.text("match_options")).value_or(MatchOptions{}), c.flag("baseline")};
        });
    if (!keys || keys->isEmpty())
        return problem(keys ? QStringLiteral("没有第 #%1 轮").arg(seen.search) : keys.problem());
    const RoundKeys &k = keys->first();

    // Reached only for a left-out sighting, so `why` is set here.
    if (!seen.listed) {
        switch (*seen.why) {
        case LeftOut::Keywords:
            return QStringLiteral("%1没有推送：%2（第 #%3 轮）").arg(about, keywordReason(k, seen.title)).arg(seen.search);
        case LeftOut::Sticky:
            return QStringLiteral("%1没有推送：它是置顶帖，这个任务不看置顶帖（第 #%2 轮）").arg(about).arg(seen.search);
        default:
            return QStringLiteral("%1没有推送：%2（第 #%3 轮）").arg(about, leftOutWords(*seen.why)).arg(seen.search);
        }
    }
    // New in a round: what became of the messages that list it.
    const auto fateOfNews = [&](qint64 search) -> Expected<QString> {
        const auto messages = Outbox(history).ofRound(search);
        if (!messages)
            return problem(messages.problem());
        QStringList sent, waiting, failing;
        bool composed = false;
        for (const Outbox::Message &m : *messages) {
            if (m.kind != NoticeKind::New)
                continue;
            composed = true;
            const auto notice = Notice::fromJson(m.payload);
            if (!notice || std::none_of(notice->items.begin(), notice->items.end(),
                                        [&key](const NoticeItem &i) { return threadKey(i.address) == key; }))
                continue;
            Outbox::Message fate = m;
            if (m.mergedInto)
                if (const auto digest = Outbox(history).message(m.mergedInto))
                    fate = *digest;
            const QString channel = maskedChannel(m.channel);
            if (fate.deliveredAt.isValid())
                sent << QStringLiteral("%1 发往 %2%3").arg(localTime(fate.deliveredAt), channel,
                                                           m.mergedInto ? QStringLiteral("（汇总消息）") : QString());
            else if (fate.heldUntil.isValid() && !m.mergedInto)
                waiting << QStringLiteral("%1（%2 发出）").arg(channel, localTime(fate.heldUntil));
            else if (fate.abandonedAt.isValid())
                failing << QStringLiteral("%1 两天内未能送达").arg(channel);
            else
                failing << QStringLiteral("%1 尚未送达%2").arg(channel, fate.lastError.isEmpty() ? QString() : QStringLiteral("：") + fate.lastError);
        }
        if (!sent.isEmpty())
            return QStringLiteral("已作为新帖推送：%1").arg(sent.join(QStringLiteral("；")));
        if (!waiting.isEmpty())
            return QStringLiteral("在安静时段或每日汇总中等待：%1").arg(waiting.join(QStringLiteral("；")));
        if (!failing.isEmpty())
            return QStringLiteral("是新帖，但消息%1").arg(failing.join(QStringLiteral("；")));
        if (composed)
            return QStringLiteral("是新帖，但第 #%1 轮的新帖太多，消息只列出前 %2 条").arg(search).arg(Notice::kMostItems);
        const auto told = single(connection, QStringLiteral("SELECT news_at FROM searches WHERE id = ?"), {search});
        if (told && told->isNull())
            return QStringLiteral("是新帖，第 #%1 轮的消息还没有生成").arg(search);
        return QStringLiteral("是新帖，但这个任务没有通知地址（也没有默认通知地址）");
    };

    // New at its last sighting: answer with that round's messages.
    if (seen.isNew) {
        const auto fate = fateOfNews(seen.search);
        return fate ? Expected<QString>(about + *fate) : fate;
    }
    // A baseline round records what is there without sending news.
    if (k.baseline)
        return QStringLiteral("%1没有推送：第一轮只记下现有的帖子（第 #%2 轮）").arg(about).arg(seen.search);
    // Seen before: since when, and what became of it then.
    const auto first = rowsOf<std::pair<qint64, bool>>(
        run(connection, QStringLiteral("SELECT search_id, is_new FROM results WHERE watch_id = ? AND thread_key = ?"
                                       " ORDER BY id LIMIT 1"), {watch.id, key}),
        [](const QSqlQuery &q) { return std::pair{q.value(0).toLongLong(), q.value(1).toBool()}; });
    if (!first)
        return problem(first.problem());
    QString then;
    if (!first->isEmpty() && first->first().second) {
        const auto fate = fateOfNews(first->first().first);
        if (!fate)
            return fate;
        then = QStringLiteral("；首次见到时（第 #%1 轮）%2").arg(first->first().first).arg(*fate);
    }
    return QStringLiteral("%1这一轮没有推送：%2 起已见过，只推送新帖%3").arg(about, localTime(seen.firstSeen), then);
}

} // namespace lumitra
