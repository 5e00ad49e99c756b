/*
 * Renders a Notice as a title, a text and a JSON document, and reads that document back. title
 * gives one line per kind. text adds the kind's details and, when given a limit, fits threads or
 * digest parts under a caller-chosen measure, cutting the whole text only as a last resort.
 * jsonObject writes every field plus the unlimited text, and fromJson reverses it, reading a
 * digest's parts one level deep. All kind names go through one table, so the JSON and the stored
 * kind column use the same words.
 */
#include "core/news/notice.h"

#include "core/base/names.h"
#include "core/files/results.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace lumitra {

namespace {

const NameTable<NoticeKind> &kindNames()
{
    // Built once on first use, this table maps each kind to its name in both directions.
    static const NameTable<NoticeKind> names{
        {NoticeKind::New, "new"},         {NoticeKind::Failing, "failing"},
        {NoticeKind::Recovered, "recovered"}, {NoticeKind::Empty, "empty"},
        {NoticeKind::SigninExpired, "signin_expired"}, {NoticeKind::Test, "test"},
        {NoticeKind::Replies, "replies"}, {NoticeKind::Digest, "digest"}, {NoticeKind::Challenged, "challenged"},
    };
    return names;
}

QString timeText(const QDateTime &t)
{
    // An invalid time becomes an empty string; read back with fromString, that string gives an
    // invalid time again.
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// Gives words only for the alert kinds a Recovered notice can name; every other kind gives an
// empty string.
QString alertName(NoticeKind kind)
{
    switch (kind) {
    case NoticeKind::Failing:
        return QStringLiteral("页面失败");
    case NoticeKind::Empty:
        return QStringLiteral("页面没有链接");
    case NoticeKind::SigninExpired:
        return QStringLiteral("登录失效");
    case NoticeKind::Challenged:
        return QStringLiteral("需要验证");
    default:
        return QString();
    }
}

} // namespace

QString noticeKindName(NoticeKind kind)
{
    return kindNames().name(kind);
}

std::optional<NoticeKind> noticeKindFromName(const QString &name)
{
    return kindNames().value(name);
}

QString Notice::title() const
{
    switch (kind) {
    case NoticeKind::New:
        return QStringLiteral("Lumitra：%1 新帖 %2 条").arg(watch).arg(newResults);
    case NoticeKind::Failing:
        return QStringLiteral("Lumitra：%1 页面失败").arg(watch);
    case NoticeKind::Empty:
        return QStringLiteral("Lumitra：%1 的页面没有链接了").arg(watch);
    case NoticeKind::SigninExpired:
        return QStringLiteral("Lumitra：%1 的登录已失效").arg(watch);
    case NoticeKind::Recovered:
        // The ended alert is named through alertName; when recovers is unset, the parentheses hold
        // an empty name.
        return QStringLiteral("Lumitra：%1 已恢复（%2）").arg(watch, recovers ? alertName(*recovers) : QString());
    case NoticeKind::Test:
        return QStringLiteral("Lumitra：%1 的测试消息").arg(watch);
    case NoticeKind::Replies:
        return QStringLiteral("Lumitra：%1 关注的帖子有新回复").arg(watch);
    case NoticeKind::Challenged:
        return QStringLiteral("Lumitra：需要人工验证：%1").arg(QUrl(site).host().isEmpty() ? site : QUrl(site).host());
    case NoticeKind::Digest:
        // A digest's title shows its reason and how many messages it gathers, e.g. 3 parts gives
        // "（3 条消息）".
        return QStringLiteral("Lumitra：%1（%2 条消息）").arg(reason).arg(parts.size());
    }
    // Reached only for a value outside the listed kinds.
    return {};
}

QString shortened(const QString &text, qsizetype most)
{
    // A limit below 1 leaves nothing, not even the ellipsis.
    if (most < 1)
        return {};
    if (text.size() <= most)
        return text;
    // One unit is kept for the ellipsis: "abcdef" with most 4 gives "abc…", 4 units long.
    qsizetype cut = most - 1;
    // When the last kept unit is a high surrogate, it is dropped with its pair, so the result
    // never ends in half a character.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

qsizetype utf16Length(const QString &text)
{
    // Counts UTF-16 code units, so a character outside the Basic Multilingual Plane counts 2.
    return text.size();
}

qsizetype utf8Length(const QString &text)
{
    // Bytes per UTF-16 unit: "a", "é", "中" and "😀" give 1, 2, 3 and 4, so 10 in all.
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x80)
            n += 1;
        else if (c < 0x800)
            n += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            n += 4, ++i;
        else
            n += 3;
    }
    return n;
}

QString Notice::text(qsizetype most, Measure measure) const
{
    // Without a measure, lengths are counted in UTF-16 units.
    if (!measure)
        measure = utf16Length;
    QString body = title();
    switch (kind) {
    case NoticeKind::New:
    case NoticeKind::Replies: {
        // Threads while they fit, keeping room for the line that counts the rest.
        // A replies message counts its threads in newResults too (those listed are the first).
        const qsizetype all = std::max<qsizetype>(newResults, items.size());
        const auto rest = [all](qsizetype shown) { return QStringLiteral("\n还有 %1 条").arg(all - shown); };
        qsizetype shown = 0;
        for (const NoticeItem &item : items) {
            QString entry = QStringLiteral("\n");
            if (kind == NoticeKind::Replies && item.gone) {
                entry += QStringLiteral("《%1》 已被删除").arg(savedText(shortened(item.title, kMostTitleChars)));
            } else if (kind == NoticeKind::Replies) {
                entry += QStringLiteral("《%1》 新回复 %2 条").arg(savedText(shortened(item.title, kMostTitleChars))).arg(item.newReplies);
                for (const QString &line : item.quote.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                    entry += QStringLiteral("\n　> ") + savedText(line);
            } else {
                QString about;
                if (!item.author.isEmpty())
                    about += QStringLiteral("　%1").arg(savedText(shortened(item.author, 40)));
                if (item.replies >= 0)
                    about += QStringLiteral("　%1 回复").arg(item.replies);
                if (!item.matched.isEmpty())
                    about += QStringLiteral("　〔%1〕").arg(savedText(shortened(item.matched, 60)));
                entry += (item.sticky ? stickyMark() : QString()) + savedText(shortened(item.title, kMostTitleChars)) + about;
            }
            entry += QLatin1Char('\n') + savedText(item.address);
            // Each thread is tested together with the rest line it would leave, so adding the
            // count afterwards cannot push the text past most; a negative most skips the test.
            if (most >= 0 && measure(body + entry + rest(shown + 1)) > most)
                break;
            body += entry;
            ++shown;
        }
        // No rest line appears when every thread counted was shown.
        if (all > shown)
            body += rest(shown);
        break;
    }
    case NoticeKind::Digest: {
        // Grouped by watch, in the order each watch first spoke; whole messages while they fit.
        QStringList watches;
        for (const Notice &part : parts)
            if (!watches.contains(part.watch))
                watches << part.watch;
        const auto rest = [](qsizetype left) { return QStringLiteral("\n还有 %1 条消息").arg(left); };
        qsizetype shown = 0;
        bool full = false;
        for (const QString &name : std::as_const(watches)) {
            QString group = QStringLiteral("\n【%1】").arg(name);
            for (const Notice &part : parts) {
                // Once one part fails to fit, full skips every later part, even in other groups,
                // so shown stays a prefix count and the rest line counts all the others.
                if (part.watch != name || full)
                    continue;
                const QString prefix = QStringLiteral("Lumitra：");
                // Each part is rendered without a limit; its leading "Lumitra：" is removed because
                // the digest's own title already carries it.
                QString words = part.text();
                if (words.startsWith(prefix))
                    words.remove(0, prefix.size());
                const QString entry = group + QLatin1Char('\n') + words;
                // Here the rest line is sized for the parts left after this one, so it fits
                // whatever follows.
                if (most >= 0 && measure(body + entry + rest(parts.size() - shown - 1)) > most) {
                    full = true;
                    break;
                }
                body += entry;
                // The group heading is cleared after its first part, so each watch's heading
                // appears once.
                group.clear();
                ++shown;
            }
        }
        if (shown < parts.size())
            body += rest(parts.size() - shown);
        break;
    }
    case NoticeKind::SigninExpired:
        body += QStringLiteral("\n%1\n请在 Lumitra 的“登录网站”中重新登录 %2").arg(reason, site);
        break;
    case NoticeKind::Challenged:
        body += QStringLiteral("\n%1\n监视任务“%2”暂停读取这个网站，直到有人在 Lumitra 的“登录网站”中打开 %3 完成验证").arg(reason, watch, site);
        break;
    case NoticeKind::Test:
        body += QStringLiteral("\n这个通知地址可以收到监视任务“%1”的消息。").arg(watch);
        break;
    default:
        if (!reason.isEmpty())
            body += QLatin1Char('\n') + reason;
    }
    if (!evidence.isEmpty())
        body += QStringLiteral("\n当时的页面：%1").arg(evidence);
    // With a UTF-8 limit of 100 and a body of 120 three-byte characters, keep goes 100, 90, 81,
    // 72, 64, 57, 51, 45, 40, 36, 32; at 32 the text measures 31·3 plus a 3-byte ellipsis, 96
    // bytes, so the loop stops.
    if (most >= 0 && measure(body) > most) {
        // Even the title and reason are too long: cut to fit, by characters until they do.
        qsizetype keep = std::min(body.size(), most);
        while (keep > 1 && measure(shortened(body, keep)) > most)
            keep = keep * 9 / 10;
        body = shortened(body, keep);
    }
    return body;
}

QByteArray Notice::json() const
{
    return QJsonDocument(jsonObject()).toJson(QJsonDocument::Compact);
}

QJsonObject Notice::jsonObject() const
{
    QJsonArray list;
    for (const NoticeItem &item : items) {
        QJsonObject o{{QStringLiteral("title"), savedText(shortened(item.title, kMostTitleChars))},
                      {QStringLiteral("address"), item.address},
                      {QStringLiteral("page"), item.page},
                      {QStringLiteral("line"), item.line}};
        // A null author marks a link's result, so author, replies and sticky are written only for
        // threads; an empty but non-null author is still written.
        if (!item.author.isNull()) {
            o.insert(QStringLiteral("author"), savedText(item.author));
            // A reply count of -1 is written as JSON null.
            o.insert(QStringLiteral("replies"), item.replies >= 0 ? QJsonValue(item.replies) : QJsonValue());
            o.insert(QStringLiteral("sticky"), item.sticky);
        }
        if (!item.matched.isEmpty())
            o.insert(QStringLiteral("matched"), item.matched);
        if (item.newReplies > 0)
            o.insert(QStringLiteral("new_replies"), item.newReplies);
        if (!item.quote.isEmpty())
            o.insert(QStringLiteral("quote"), savedText(item.quote));
        if (item.gone)
            o.insert(QStringLiteral("gone"), true);
        list.append(o);
    }
    // The text written here is unlimited; channels with limits call text themselves.
    QJsonObject o{
        {QStringLiteral("watch"), watch},
        {QStringLiteral("kind"), noticeKindName(kind)},
        {QStringLiteral("round"), QJsonObject{{QStringLiteral("started_at"), timeText(startedAt)},
                                              {QStringLiteral("pages"), pages},
                                              {QStringLiteral("failed_pages"), failedPages},
                                              {QStringLiteral("new_results"), newResults}}},
        {QStringLiteral("items"), list},
        {QStringLiteral("text"), text()},
    };
    if (!reason.isEmpty())
        o.insert(QStringLiteral("reason"), reason);
    if (recovers)
        o.insert(QStringLiteral("recovers"), noticeKindName(*recovers));
    if (!site.isEmpty())
        o.insert(QStringLiteral("site"), site);
    if (!evidence.isEmpty())
        o.insert(QStringLiteral("evidence"), evidence);
    // Ours, for whoever opens the message later: which watch and round it is about.
    o.insert(QStringLiteral("watch_id"), watchId);
    // searchId is written even when 0; fromJson reads a missing value back as 0.
    o.insert(QStringLiteral("search_id"), searchId);
    if (!parts.isEmpty()) {
        QJsonArray gathered;
        // Each part is written with jsonObject, so it has the same form, including its own text.
        for (const Notice &part : parts)
            gathered.append(part.jsonObject());
        o.insert(QStringLiteral("parts"), gathered);
    }
    return o;
}

namespace {

Expected<Notice> noticeFrom(const QJsonObject &o, int depth);

} // namespace

Expected<Notice> Notice::fromJson(const QByteArray &document)
{
    const QJsonDocument json = QJsonDocument::fromJson(document);
    // Unparseable input and non-object JSON both fail here.
    if (!json.isObject())
        return problem(QStringLiteral("消息不是 JSON 对象"));
    return noticeFrom(json.object(), 0);
}

namespace {

Expected<Notice> noticeFrom(const QJsonObject &o, int depth)
{
    // An unknown or missing kind fails the whole notice.
    const auto kind = noticeKindFromName(o.value(QStringLiteral("kind")).toString());
    if (!kind)
        return problem(QStringLiteral("消息的种类无效"));
    Notice n;
    n.kind = *kind;
    n.watch = o.value(QStringLiteral("watch")).toString();
    // Missing ids read as 0, the same value enqueue stores as NULL.
    n.watchId = o.value(QStringLiteral("watch_id")).toInteger();
    n.searchId = o.value(QStringLiteral("search_id")).toInteger();
    const QJsonObject round = o.value(QStringLiteral("round")).toObject();
    // An empty or missing started_at gives an invalid time, matching what timeText writes for one.
    n.startedAt = QDateTime::fromString(round.value(QStringLiteral("started_at")).toString(), Qt::ISODateWithMs);
    n.pages = round.value(QStringLiteral("pages")).toInt();
    n.failedPages = round.value(QStringLiteral("failed_pages")).toInt();
    n.newResults = round.value(QStringLiteral("new_results")).toInt();
    for (const QJsonValue &v : o.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = v.toObject();
        NoticeItem one{item.value(QStringLiteral("title")).toString(), item.value(QStringLiteral("address")).toString(),
                       item.value(QStringLiteral("page")).toString(), item.value(QStringLiteral("line")).toInt()};
        if (item.contains(QStringLiteral("author"))) {
            // A present author, even a JSON null, becomes a non-null string, so the thread/link
            // distinction that jsonObject relies on survives a round trip.
            one.author = item.value(QStringLiteral("author")).toString(QStringLiteral(""));
            // A null or missing reply count reads back as -1.
            one.replies = item.value(QStringLiteral("replies")).toInteger(-1);
            one.sticky = item.value(QStringLiteral("sticky")).toBool();
        }
        one.matched = item.value(QStringLiteral("matched")).toString();
        one.newReplies = item.value(QStringLiteral("new_replies")).toInteger();
        one.quote = item.value(QStringLiteral("quote")).toString();
        one.gone = item.value(QStringLiteral("gone")).toBool();
        n.items.append(one);
    }
    n.reason = o.value(QStringLiteral("reason")).toString();
    if (o.contains(QStringLiteral("recovers")))
        n.recovers = noticeKindFromName(o.value(QStringLiteral("recovers")).toString());
    n.site = o.value(QStringLiteral("site")).toString();
    n.evidence = o.value(QStringLiteral("evidence")).toString();
    // A digest holds messages, never digests.
    if (depth == 0)
        for (const QJsonValue &v : o.value(QStringLiteral("parts")).toArray()) {
            // A part that fails to parse fails the whole digest; parts inside parts are never
            // read, since depth is then 1.
            auto part = noticeFrom(v.toObject(), depth + 1);
            if (!part)
                return part;
            n.parts.append(*part);
        }
    return n;
}

} // namespace

} // namespace lumitra
