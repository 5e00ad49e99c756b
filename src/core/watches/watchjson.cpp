/*
 * Converts watches to and from the versioned lumitra-watches JSON document. watchSettingsJson
 * builds a watch's settings object and masks channels, route channels and the proxy unless secrets
 * are wanted. exportWatches adds the pages, source and keyword lists, then wraps all watches under
 * format and version keys. parseWatches reads such a document back strictly: any field of the
 * wrong type or range fails the whole import, with a message naming the watch and the field. A
 * masked secret, one containing ***, is dropped and sets a keep flag instead, so the values the
 * watch already has survive.
 */
#include "core/watches/watchjson.h"

#include "core/base/errors.h"
#include "core/filter/titlefilter.h"
#include "core/news/channels.h"
#include "core/search/proxy.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace lumitra {


QJsonObject watchSettingsJson(const Watch &w, bool withSecrets)
{
    QStringList channels;
    // parseWatches treats a channel containing *** as exported without its secrets.
    for (const QString &c : w.channels)
        channels << (withSecrets ? c : maskedChannel(c));
    // The telling is copied before masking, so the watch passed in stays unchanged.
    Telling telling = w.telling;
    if (!withSecrets)
        for (KeywordGroup &g : telling.groups)
            for (QString &c : g.channels)
                c = maskedChannel(c);
    QJsonObject o{
        {QStringLiteral("name"), w.name},
        {QStringLiteral("enabled"), w.enabled},
        {QStringLiteral("every_minutes"), w.everyMinutes},
        {QStringLiteral("interval_s"), w.intervalSeconds},
        {QStringLiteral("channels"), QJsonArray::fromStringList(channels)},
        {QStringLiteral("match"), w.match.names()},
        {QStringLiteral("stop_when_seen"), w.stopWhenSeen},
        {QStringLiteral("full_every"), w.fullEvery},
        {QStringLiteral("follow_next"), w.followNext},
        {QStringLiteral("next_selector"), w.nextSelector},
        {QStringLiteral("threads"), w.threads},
        {QStringLiteral("authors"), QJsonArray::fromStringList(keywordLines(w.threadFilter.authors))},
        {QStringLiteral("not_authors"), QJsonArray::fromStringList(keywordLines(w.threadFilter.notAuthors))},
        {QStringLiteral("min_replies"), w.threadFilter.minReplies >= 0 ? QJsonValue(w.threadFilter.minReplies) : QJsonValue()},
        {QStringLiteral("min_views"), w.threadFilter.minViews >= 0 ? QJsonValue(w.threadFilter.minViews) : QJsonValue()},
        {QStringLiteral("stickies"), w.threadFilter.stickies},
        {QStringLiteral("first_round_news"), w.firstRoundNews},
    };
    // The telling's keys are merged into the top level, and insert replaces any key of the same
    // name written above. parseWatches likewise reads the telling from the whole watch object.
    const QJsonObject told = telling.json();
    for (auto it = told.begin(); it != told.end(); ++it)
        o.insert(it.key(), it.value());
    // No proxy key is written for an empty proxy; on import, a missing proxy reads as empty.
    if (!w.proxy.isEmpty())
        o.insert(QStringLiteral("proxy"), withSecrets ? w.proxy : maskedProxy(w.proxy));
    return o;
}

QByteArray exportWatches(const QList<Watch> &watches, bool withSecrets)
{
    QJsonArray list;
    for (const Watch &w : watches) {
        QJsonObject o = watchSettingsJson(w, withSecrets);
        // Pages, source, keyword lists and the filter flag are added only here, on top of the
        // settings object.
        o.insert(QStringLiteral("pages"), QJsonArray::fromStringList(w.lines()));
        o.insert(QStringLiteral("source"), w.source);
        o.insert(QStringLiteral("must_contain"), QJsonArray::fromStringList(keywordLines(w.mustContain)));
        o.insert(QStringLiteral("must_not_contain"), QJsonArray::fromStringList(keywordLines(w.mustNot)));
        o.insert(QStringLiteral("filter_enabled"), w.filterEnabled);
        list.append(o);
    }
    // parseWatches checks the format string and the version against these values.
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("lumitra-watches")},
                                     {QStringLiteral("version"), kWatchFormatVersion},
                                     {QStringLiteral("watches"), list}})
        .toJson(QJsonDocument::Indented);
}

namespace {

// A JSON array of strings as memo text (one a line), or nothing when it is not one.
std::optional<QString> memoOf(const QJsonValue &v)
{
    // A missing key gives empty text, not an error; null or any other non-array value is refused.
    if (v.isUndefined())
        return QString();
    if (!v.isArray())
        return std::nullopt;
    QStringList lines;
    for (const QJsonValue &item : v.toArray()) {
        // A string containing a newline would become two lines once joined, so it is refused.
        if (!item.isString() || item.toString().contains(QLatin1Char('\n')))
            return std::nullopt;
        lines << item.toString();
    }
    // Each line ends in a newline: ["a","b"] gives "a\nb\n", and an empty array gives empty text.
    return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

Expected<QList<Watch>> parseWatches(const QByteArray &document)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError)
        return problem(QStringLiteral("不是有效的 JSON（第 %1 个字节：%2）").arg(error.offset).arg(error.errorString()));
    // On a document that is not an object, object() gives an empty object, so reading root before
    // the isObject check only finds no format key.
    const QJsonObject root = json.object();
    if (!json.isObject() || root.value(QStringLiteral("format")).toString() != QLatin1String("lumitra-watches"))
        return problem(QStringLiteral("不是 Lumitra 的监视任务文件"));
    // A missing or non-integer version reads as -1 and is refused below.
    const int version = root.value(QStringLiteral("version")).toInt(-1);
    if (version < 1)
        return problem(QStringLiteral("监视任务文件没有有效的版本号"));
    if (version > kWatchFormatVersion)
        return problem(QStringLiteral("监视任务文件来自更新版本的程序（版本 %1，本程序读到版本 %2）").arg(version).arg(kWatchFormatVersion));
    if (!root.value(QStringLiteral("watches")).isArray())
        return problem(QStringLiteral("监视任务文件中没有 watches 列表"));
    QList<Watch> watches;
    QSet<QString> names;
    const QJsonArray list = root.value(QStringLiteral("watches")).toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        // toObject on a non-object entry gives an empty object; the isObject check refuses such an
        // entry.
        const QJsonObject o = list[i].toObject();
        if (!list[i].isObject() || !o.value(QStringLiteral("name")).isString())
            return problem(QStringLiteral("第 %1 个监视任务的 name 无效：应是文字").arg(i + 1));
        Watch w;
        w.name = o.value(QStringLiteral("name")).toString().trimmed();
        // A value of another type, or out of its range, is refused: nothing is guessed.
        const auto bad = [&](const char *field, const QString &should) {
            const QJsonValue v = o.value(QLatin1String(field));
            QString given = v.isString() ? QStringLiteral("\"%1\"").arg(v.toString())
                                         : QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
            return problem(QStringLiteral("第 %1 个监视任务“%2”的 %3 无效：应是%4（文件中是 %5）")
                               .arg(i + 1).arg(quoted(w.name), QLatin1String(field), should, quoted(given)));
        };
        // A missing key takes the fallback, but a present key must be a JSON boolean, so 1 or
        // "true" is refused.
        const auto flag = [&](const char *field, bool fallback) -> std::optional<bool> {
            const QJsonValue v = o.value(QLatin1String(field));
            if (v.isUndefined())
                return fallback;
            if (!v.isBool())
                return std::nullopt;
            return v.toBool();
        };
        // Only whole numbers in [low, high] pass. For interval_s, 5.0 gives 5, while 5.5 and 0 are
        // refused; a non-number reads as NaN and fails the isDouble test.
        const auto whole = [&](const char *field, int fallback, int low, int high) -> std::optional<int> {
            const QJsonValue v = o.value(QLatin1String(field));
            if (v.isUndefined())
                return fallback;
            const double d = v.toDouble(std::nan(""));
            if (!v.isDouble() || d != std::floor(d) || d < low || d > high)
                return std::nullopt;
            return int(d);
        };
        const auto text = [&](const char *field) -> std::optional<QString> {
            const QJsonValue v = o.value(QLatin1String(field));
            if (v.isUndefined())
                return QString();
            if (!v.isString())
                return std::nullopt;
            return v.toString();
        };
        const auto pages = memoOf(o.value(QStringLiteral("pages")));
        const auto must = memoOf(o.value(QStringLiteral("must_contain")));
        const auto mustNot = memoOf(o.value(QStringLiteral("must_not_contain")));
        if (!pages)
            return bad("pages", QStringLiteral("文字的列表，每个网址一项"));
        if (!must)
            return bad("must_contain", QStringLiteral("文字的列表，每个关键词一项"));
        if (!mustNot)
            return bad("must_not_contain", QStringLiteral("文字的列表，每个关键词一项"));
        w.pages = *pages;
        w.mustContain = *must;
        w.mustNot = *mustNot;
        // The remaining fields are all read first and then checked in the order below, so the
        // message names the first bad field in that order, not in file order.
        const auto source = text("source");
        const auto filter = flag("filter_enabled", true);
        const auto interval = whole("interval_s", 5, 1, 60);
        const auto every = whole("every_minutes", 60, 1, Watch::kMaxEveryMinutes);
        const auto enabled = flag("enabled", true);
        const auto stop = flag("stop_when_seen", false);
        const auto fullEvery = whole("full_every", 24, 1, Watch::kMaxFullEvery);
        const auto followNext = whole("follow_next", 0, 0, Watch::kMaxFollowNext);
        const auto selector = text("next_selector");
        const auto matchNames = text("match");
        // threads defaults to true only for files of version 3 or later; an older file that lacks
        // the key reads as false.
        const auto threads = flag("threads", version >= 3);
        const auto stickies = flag("stickies", false);
        const auto firstRoundNews = flag("first_round_news", false);
        const auto authors = memoOf(o.value(QStringLiteral("authors")));
        const auto notAuthors = memoOf(o.value(QStringLiteral("not_authors")));
        // A least count: a whole number, or null (or no key) for none.
        const auto least = [&](const char *field) -> std::optional<qint64> {
            const QJsonValue v = o.value(QLatin1String(field));
            // -1 means no least count; watchSettingsJson writes a count as a number only when it
            // is at least 0, and as null otherwise.
            if (v.isUndefined() || v.isNull())
                return -1;
            const double d = v.toDouble(std::nan(""));
            // 1e15 lies below 2^53, so every accepted value is an exact whole double and converts
            // exactly to qint64.
            if (!v.isDouble() || d != std::floor(d) || d < 0 || d > 1e15)
                return std::nullopt;
            return qint64(d);
        };
        const auto minReplies = least("min_replies");
        const auto minViews = least("min_views");
        if (!source)
            return bad("source", QStringLiteral("文字"));
        if (!filter)
            return bad("filter_enabled", QStringLiteral(" true 或 false"));
        if (!interval)
            return bad("interval_s", QStringLiteral(" 1 到 60 的整数"));
        if (!every)
            return bad("every_minutes", QStringLiteral(" 1 到 %1 的整数").arg(Watch::kMaxEveryMinutes));
        if (!enabled)
            return bad("enabled", QStringLiteral(" true 或 false"));
        if (!stop)
            return bad("stop_when_seen", QStringLiteral(" true 或 false"));
        if (!fullEvery)
            return bad("full_every", QStringLiteral(" 1 到 %1 的整数").arg(Watch::kMaxFullEvery));
        if (!followNext)
            return bad("follow_next", QStringLiteral(" 0 到 %1 的整数").arg(Watch::kMaxFollowNext));
        if (!selector)
            return bad("next_selector", QStringLiteral("文字"));
        if (!threads)
            return bad("threads", QStringLiteral(" true 或 false"));
        if (!stickies)
            return bad("stickies", QStringLiteral(" true 或 false"));
        if (!firstRoundNews)
            return bad("first_round_news", QStringLiteral(" true 或 false"));
        if (!authors)
            return bad("authors", QStringLiteral("文字的列表，每个作者一项"));
        if (!notAuthors)
            return bad("not_authors", QStringLiteral("文字的列表，每个作者一项"));
        if (!minReplies)
            return bad("min_replies", QStringLiteral("不小于 0 的整数或 null"));
        if (!minViews)
            return bad("min_views", QStringLiteral("不小于 0 的整数或 null"));
        // A non-string match leaves matchNames empty and gets the same message as unknown names; a
        // missing key passes empty text to fromNames.
        const auto match = matchNames ? MatchOptions::fromNames(*matchNames) : std::nullopt;
        if (!match)
            return bad("match", QStringLiteral("匹配方式的名字（ignore_case fold_width fold_chinese regex）"));
        w.source = *source;
        w.filterEnabled = *filter;
        w.intervalSeconds = *interval;
        w.everyMinutes = *every;
        w.enabled = *enabled;
        w.stopWhenSeen = *stop;
        w.fullEvery = *fullEvery;
        w.followNext = *followNext;
        w.nextSelector = *selector;
        w.match = *match;
        w.threads = *threads;
        w.threadFilter = {.authors = *authors, .notAuthors = *notAuthors, .minReplies = *minReplies,
                          .minViews = *minViews, .stickies = *stickies};
        w.firstRoundNews = *firstRoundNews;
        // channels is read only when present, so a file without it leaves the watch's channels at
        // their default.
        if (o.contains(QStringLiteral("channels"))) {
            const auto channels = memoOf(o.value(QStringLiteral("channels")));
            if (!channels)
                return bad("channels", QStringLiteral("文字的列表，每个通知地址一项"));
            w.channels = channelLines(*channels);
            // A channel exported without its secrets is no address any more: the watch keeps
            // what it has.
            if (std::any_of(w.channels.begin(), w.channels.end(), [](const QString &c) { return c.contains(QStringLiteral("***")); })) {
                w.channels.clear();
                w.keepChannels = true;
            }
        }
        // Its telling: routes exported without their secrets are left out (an import keeps the
        // ones the watch has).
        QJsonObject told = o;
        QJsonArray groups;
        for (const QJsonValue &v : o.value(QStringLiteral("groups")).toArray()) {
            QJsonObject g = v.toObject();
            QJsonArray routes;
            for (const QJsonValue &c : g.value(QStringLiteral("channels")).toArray()) {
                // A masked route in any group sets keepRoutes; the unmasked routes are kept in
                // their order.
                if (c.toString().contains(QStringLiteral("***")))
                    w.keepRoutes = true;
                else
                    routes.append(c);
            }
            // Only an object group with a channels array gets the filtered list; any other entry
            // is passed to Telling::fromJson as it was.
            if (v.isObject() && g.value(QStringLiteral("channels")).isArray())
                g.insert(QStringLiteral("channels"), routes);
            groups.append(v.isObject() ? QJsonValue(g) : v);
        }
        // groups is replaced only when it was an array, so a missing or malformed value reaches
        // Telling::fromJson unchanged.
        if (o.value(QStringLiteral("groups")).isArray())
            told.insert(QStringLiteral("groups"), groups);
        const auto telling = Telling::fromJson(told);
        if (!telling)
            return problem(QStringLiteral("第 %1 个监视任务“%2”：%3").arg(i + 1).arg(quoted(w.name), telling.problem()));
        w.telling = *telling;
        const QJsonValue proxy = o.value(QStringLiteral("proxy"));
        if (!proxy.isUndefined() && !proxy.isNull() && !proxy.isString())
            return bad("proxy", QStringLiteral("代理地址（文字）"));
        // toString on a missing or null proxy gives empty text, which means no proxy.
        w.proxy = proxy.toString().trimmed();
        if (w.proxy.contains(QStringLiteral("***"))) {
            w.proxy.clear(); // exported without its password: the watch keeps the proxy it has
            w.keepProxy = true;
        }
        // checkWatch runs on the fully built watch, so it sees the trimmed name and all the parsed
        // values.
        if (Done ok = checkWatch(w); !ok)
            return problem(QStringLiteral("第 %1 个监视任务“%2”：%3").arg(i + 1).arg(quoted(w.name), ok.problem()));
        // Names are compared after trimming, so "A" and " A " count as the same watch.
        if (names.contains(w.name))
            return problem(QStringLiteral("监视任务“%1”出现了两次").arg(quoted(w.name)));
        names.insert(w.name);
        watches.append(w);
    }
    // Every failure returns early, so a list comes back only when every watch passed.
    return watches;
}

} // namespace lumitra
