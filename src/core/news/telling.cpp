/*
 * Reads, checks and writes a watch's telling settings: quiet hours, whether alerts pass them, a
 * daily digest time, reply quoting and keyword groups with optional routes. These settings are
 * stored as compact JSON and edited as "name=keywords -> channels" lines. fromJson checks the
 * shape of each value and then hands content rules to check(). fromText turns any bad stored text
 * into empty settings. heldUntil decides how long a message waits, from a watch's own settings or
 * the defaults, and groupOf picks the keyword group a title belongs to.
 */
#include "core/news/telling.h"

#include "core/filter/titlefilter.h"
#include "core/news/channels.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace lumitra {

namespace {

QJsonArray arrayOf(const QStringList &texts)
{
    return QJsonArray::fromStringList(texts);
}

// An absent or null value is an empty list. A non-array value, or any non-string entry, gives
// nullopt, which fromJson reports as a malformed group.
std::optional<QStringList> textsOf(const QJsonValue &v)
{
    if (v.isUndefined() || v.isNull())
        return QStringList{};
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &item : v.toArray()) {
        if (!item.isString())
            return std::nullopt;
        out << item.toString();
    }
    return out;
}

} // namespace

// Accepts H:MM or HH:MM with blanks around it, so "7:30" parses but "7:5" does not. "24:00"
// matches the pattern, but QTime(24, 0) is invalid, so it gives nullopt.
std::optional<QTime> clockTime(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d{1,2}):(\\d{2})\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QTime t(m.captured(1).toInt(), m.captured(2).toInt());
    return t.isValid() ? std::optional<QTime>(t) : std::nullopt;
}

// The text must hold exactly one '-'. A start later than the end, as in "23:00-07:30", is allowed
// and means the span crosses midnight. Equal ends are rejected because such a span would be empty.
std::optional<std::pair<QTime, QTime>> quietSpan(const QString &text)
{
    const QStringList ends = text.split(QLatin1Char('-'));
    if (ends.size() != 2)
        return std::nullopt;
    const auto from = clockTime(ends[0]);
    const auto to = clockTime(ends[1]);
    if (!from || !to || *from == *to)
        return std::nullopt;
    return std::pair{*from, *to};
}

// Only fields that differ from their defaults are written, so empty settings give an empty object.
QJsonObject Telling::json() const
{
    QJsonObject o;
    if (!quietHours.isEmpty())
        o.insert(QStringLiteral("quiet_hours"), quietHours);
    if (alertsInQuietHours)
        o.insert(QStringLiteral("alerts_in_quiet_hours"), true);
    if (!digest.isEmpty())
        o.insert(QStringLiteral("digest"), digest);
    if (!groups.isEmpty()) {
        QJsonArray list;
        for (const KeywordGroup &g : groups)
            list.append(QJsonObject{{QStringLiteral("name"), g.name},
                                    {QStringLiteral("keywords"), arrayOf(g.keywords)},
                                    {QStringLiteral("channels"), arrayOf(g.channels)}});
        o.insert(QStringLiteral("groups"), list);
    }
    if (!quoteReplies.isEmpty())
        o.insert(QStringLiteral("quote_replies"), quoteReplies);
    return o;
}

Expected<Telling> Telling::fromJson(const QJsonObject &o)
{
    const auto bad = [](const char *key, const QString &wanted) {
        return problem(QStringLiteral("“%1”应为%2").arg(QLatin1String(key), wanted));
    };
    Telling t;
    // An absent or null key leaves the field empty and still counts as valid. A value of any other
    // type than string fails, and strings are trimmed.
    const auto text = [&](const char *key, QString &into) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return true;
        if (!v.isString())
            return false;
        into = v.toString().trimmed();
        return true;
    };
    if (!text("quiet_hours", t.quietHours))
        return bad("quiet_hours", QStringLiteral("“23:00-07:30”这样的时段"));
    if (!text("digest", t.digest))
        return bad("digest", QStringLiteral("“08:00”这样的时刻"));
    if (!text("quote_replies", t.quoteReplies))
        return bad("quote_replies", QStringLiteral("“all”、“starter”或作者的名字"));
    const QJsonValue alerts = o.value(QStringLiteral("alerts_in_quiet_hours"));
    if (!alerts.isUndefined() && !alerts.isNull() && !alerts.isBool())
        return bad("alerts_in_quiet_hours", QStringLiteral(" true 或 false"));
    // An absent or null flag reads as false.
    t.alertsInQuietHours = alerts.toBool();
    const QJsonValue groups = o.value(QStringLiteral("groups"));
    if (!groups.isUndefined() && !groups.isNull() && !groups.isArray())
        return bad("groups", QStringLiteral("数组"));
    // An absent groups key gives an empty array and no groups. A non-object entry reads as an
    // empty object, and it fails the checks below.
    for (const QJsonValue &v : groups.toArray()) {
        const QJsonObject g = v.toObject();
        const auto keywords = textsOf(g.value(QStringLiteral("keywords")));
        const auto channels = textsOf(g.value(QStringLiteral("channels")));
        if (!v.isObject() || !g.value(QStringLiteral("name")).isString() || !keywords || !channels)
            return bad("groups", QStringLiteral("{\"name\", \"keywords\", \"channels\"} 的数组"));
        t.groups.append({g.value(QStringLiteral("name")).toString().trimmed(), *keywords, *channels});
    }
    // Shape is checked above; check() then enforces the content rules, such as valid times, unique
    // names and channels that parse.
    if (Done ok = t.check(); !ok)
        return problem(ok.problem());
    return t;
}

QString Telling::text() const
{
    // Empty settings become a null string, so storing them and reading them back with fromText
    // gives empty settings again.
    return isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(json()).toJson(QJsonDocument::Compact));
}

Telling Telling::fromText(const QString &text)
{
    if (text.isEmpty())
        return {};
    // Unparsable JSON gives an empty object, which yields default settings. Any fromJson problem
    // also falls back to defaults, so bad stored text silently means no settings.
    return fromJson(QJsonDocument::fromJson(text.toUtf8()).object()).value_or(Telling{});
}

// A group name may not hold '=' or a newline because groupLines writes each group as name=keywords
// on a line of its own. Duplicate names, empty keywords and channels that parseChannel rejects
// each stop the check with the first problem found.
Done Telling::check() const
{
    if (!quietHours.isEmpty() && !quietSpan(quietHours))
        return problem(QStringLiteral("安静时段“%1”应写作“23:00-07:30”（开始和结束不同）").arg(quietHours));
    if (!digest.isEmpty() && !clockTime(digest))
        return problem(QStringLiteral("每日汇总的时刻“%1”应写作“08:00”").arg(digest));
    if (quoteReplies.contains(QLatin1Char('\n')) || quoteReplies.size() > 100)
        return problem(QStringLiteral("引用新回复的作者名不能换行，最多 100 个字符"));
    QStringList names;
    for (const KeywordGroup &g : groups) {
        if (g.name.isEmpty())
            return problem(QStringLiteral("关键字分组没有名字"));
        if (g.name.contains(QLatin1Char('=')) || g.name.contains(QLatin1Char('\n')))
            return problem(QStringLiteral("关键字分组的名字“%1”不能含有“=”或换行").arg(g.name));
        if (names.contains(g.name))
            return problem(QStringLiteral("关键字分组“%1”出现了两次").arg(g.name));
        names << g.name;
        if (g.keywords.isEmpty() || std::any_of(g.keywords.begin(), g.keywords.end(), [](const QString &k) { return k.trimmed().isEmpty(); }))
            return problem(QStringLiteral("关键字分组“%1”没有关键字，或有空的关键字").arg(g.name));
        for (const QString &c : g.channels)
            if (const auto channel = parseChannel(c); !channel)
                return problem(QStringLiteral("关键字分组“%1”的通知地址：%2").arg(g.name, channel.problem()));
    }
    return {};
}

QString Telling::description() const
{
    QStringList parts;
    if (!quietHours.isEmpty())
        parts << QStringLiteral("安静时段 %1%2").arg(quietHours, alertsInQuietHours ? QStringLiteral("（警报照发）") : QString());
    if (!digest.isEmpty())
        parts << QStringLiteral("每日汇总 %1").arg(digest);
    if (quoteReplies == QLatin1String("all"))
        parts << QStringLiteral("引用新回复");
    else if (quoteReplies == QLatin1String("starter"))
        parts << QStringLiteral("引用新回复（只看楼主）");
    else if (!quoteReplies.isEmpty())
        parts << QStringLiteral("引用新回复（只看%1）").arg(quoteReplies);
    if (!groups.isEmpty()) {
        QStringList names;
        for (const KeywordGroup &g : groups)
            names << (g.channels.isEmpty() ? g.name : QStringLiteral("%1→%2 个地址").arg(g.name).arg(g.channels.size()));
        parts << QStringLiteral("分组：%1").arg(names.join(QStringLiteral("、")));
    }
    return parts.join(QStringLiteral("；"));
}

// Example: "News=rust, qt，cpp" gives the name News and the keywords rust, qt and cpp. Both comma
// forms split, and blank pieces are dropped. An '=' at position 0, or no '=' at all, is rejected.
Expected<KeywordGroup> Telling::groupFromText(const QString &text)
{
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return problem(QStringLiteral("“%1”应写作“组名=关键字,关键字”").arg(text));
    KeywordGroup g{text.left(eq).trimmed(), {}, {}};
    static const QRegularExpression separators(QStringLiteral("[,，]"));
    for (const QString &k : text.mid(eq + 1).split(separators))
        if (!k.trimmed().isEmpty())
            g.keywords << k.trimmed();
    if (g.name.isEmpty() || g.keywords.isEmpty())
        return problem(QStringLiteral("“%1”应写作“组名=关键字,关键字”").arg(text));
    return g;
}

// This is the text form that groupsFromLines reads back: keywords are joined by ',', and channels
// follow " -> ", joined by ", ".
QString Telling::groupLines(const QList<KeywordGroup> &groups)
{
    QStringList lines;
    for (const KeywordGroup &g : groups)
        lines << g.name + QLatin1Char('=') + g.keywords.join(QLatin1Char(','))
                     + (g.channels.isEmpty() ? QString() : QStringLiteral(" -> ") + g.channels.join(QStringLiteral(", ")));
    return lines.join(QLatin1Char('\n'));
}

// Blank lines are skipped, and errors name 1-based line numbers. The text before the first "->" is
// parsed as a group, and the text after it gives the channels.
Expected<QList<KeywordGroup>> Telling::groupsFromLines(const QString &text)
{
    QList<KeywordGroup> groups;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype arrow = line.indexOf(QStringLiteral("->"));
        auto g = groupFromText(arrow < 0 ? line : line.left(arrow));
        if (!g)
            return problem(QStringLiteral("关键字分组第 %1 行：%2").arg(i + 1).arg(g.problem()));
        if (arrow >= 0) {
            // Addresses apart by blanks, "，" or ", " (a comma inside an address stays).
            static const QRegularExpression separators(QStringLiteral("\\s*，\\s*|,\\s+|\\s+"));
            g->channels = line.mid(arrow + 2).split(separators, Qt::SkipEmptyParts);
        }
        groups << *g;
    }
    return groups;
}

namespace {

// The end of the quiet span `now` falls in, or invalid when it falls in none.
QDateTime quietEnd(const QString &span, const QDateTime &now)
{
    // Example: with the span 23:00-07:30 and a local time of 23:30, the end is 07:30 on the next
    // day. At 06:00 it is 07:30 on the same day. When from < to, the span includes its start and
    // excludes its end.
    const auto times = quietSpan(span);
    if (!times)
        return {};
    const auto [from, to] = *times;
    const QDateTime local = now.toLocalTime();
    const QTime t = local.time();
    const bool inside = from < to ? (t >= from && t < to) : (t >= from || t < to);
    if (!inside)
        return {};
    // The end is built on the local date and returned in UTC, like nextDigest's result.
    QDateTime end(local.date(), to);
    if (end <= local)
        end = end.addDays(1);
    return end.toUTC();
}

// The next digest time after `now`.
QDateTime nextDigest(const QString &at, const QDateTime &now)
{
    // A time equal to the digest moves to the next day. Example: at 07:59 the next "08:00" digest
    // is the same day; at 08:00 it is the next day.
    const auto time = clockTime(at);
    if (!time)
        return {};
    const QDateTime local = now.toLocalTime();
    QDateTime next(local.date(), *time);
    if (next <= local)
        next = next.addDays(1);
    return next.toUTC();
}

} // namespace

// If the watch has its own quiet hours, both the span and alertsInQuietHours come from it;
// otherwise both come from the defaults. A non-alert waits for the later of the quiet end and the
// next digest, so with a digest set it is always held. Example: with quiet hours 23:00-07:30 and a
// digest at 08:00, a new thread at 23:30 is held until 08:00.
QDateTime heldUntil(const Telling &own, const Telling &defaults, const QDateTime &now, bool alert)
{
    const bool ownQuiet = !own.quietHours.isEmpty();
    const QString quiet = ownQuiet ? own.quietHours : defaults.quietHours;
    const bool alertsPass = ownQuiet ? own.alertsInQuietHours : defaults.alertsInQuietHours;
    QDateTime until;
    if (!(alert && alertsPass))
        until = quietEnd(quiet, now);
    if (!alert) {
        const QDateTime digest = nextDigest(own.digest.isEmpty() ? defaults.digest : own.digest, now);
        if (digest.isValid() && (!until.isValid() || digest > until))
            until = digest;
    }
    return until;
}

// Groups are tried in list order, so a title matching keywords of two groups goes to the earlier
// one.
std::optional<qsizetype> groupOf(const QList<KeywordGroup> &groups, const QString &title, const MatchOptions &match)
{
    for (qsizetype i = 0; i < groups.size(); ++i)
        for (const QString &keyword : groups[i].keywords)
            if (TitleFilter(true, {keyword}, {}, match).passes(title))
                return i;
    return std::nullopt;
}

} // namespace lumitra
