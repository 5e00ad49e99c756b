#include "core/news/notice.h"

#include "core/base/names.h"
#include "core/files/results.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lumitra {

namespace {

const NameTable<NoticeKind> &kindNames()
{
    static const NameTable<NoticeKind> names{
        {NoticeKind::New, "new"},         {NoticeKind::Failing, "failing"},
        {NoticeKind::Recovered, "recovered"}, {NoticeKind::Empty, "empty"},
        {NoticeKind::SigninExpired, "signin_expired"}, {NoticeKind::Test, "test"},
    };
    return names;
}

QString timeText(const QDateTime &t)
{
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QString alertName(NoticeKind kind)
{
    switch (kind) {
    case NoticeKind::Failing:
        return QStringLiteral("页面失败");
    case NoticeKind::Empty:
        return QStringLiteral("页面没有链接");
    case NoticeKind::SigninExpired:
        return QStringLiteral("登录失效");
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
        return QStringLiteral("Lumitra：%1 已恢复（%2）").arg(watch, recovers ? alertName(*recovers) : QString());
    case NoticeKind::Test:
        return QStringLiteral("Lumitra：%1 的测试消息").arg(watch);
    }
    return {};
}

QString shortened(const QString &text, qsizetype most)
{
    if (most < 1)
        return {};
    if (text.size() <= most)
        return text;
    qsizetype cut = most - 1;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

qsizetype utf16Length(const QString &text)
{
    return text.size();
}

qsizetype utf8Length(const QString &text)
{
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
    if (!measure)
        measure = utf16Length;
    QString body = title();
    switch (kind) {
    case NoticeKind::New: {
        // Threads while they fit, keeping room for the line that counts the rest.
        const auto rest = [this](qsizetype shown) { return QStringLiteral("\n还有 %1 条").arg(newResults - shown); };
        qsizetype shown = 0;
        for (const NoticeItem &item : items) {
            QString about;
            if (!item.author.isEmpty())
                about += QStringLiteral("　%1").arg(savedText(shortened(item.author, 40)));
            if (item.replies >= 0)
                about += QStringLiteral("　%1 回复").arg(item.replies);
            const QString entry = QLatin1Char('\n') + (item.sticky ? stickyMark() : QString())
                                  + savedText(shortened(item.title, kMostTitleChars)) + about + QLatin1Char('\n')
                                  + savedText(item.address);
            if (most >= 0 && measure(body + entry + rest(shown + 1)) > most)
                break;
            body += entry;
            ++shown;
        }
        if (newResults > shown)
            body += rest(shown);
        break;
    }
    case NoticeKind::SigninExpired:
        body += QStringLiteral("\n%1\n请在 Lumitra 的“登录网站”中重新登录 %2").arg(reason, site);
        break;
    case NoticeKind::Test:
        body += QStringLiteral("\n这个通知地址可以收到监视任务“%1”的消息。").arg(watch);
        break;
    default:
        if (!reason.isEmpty())
            body += QLatin1Char('\n') + reason;
    }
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
    QJsonArray list;
    for (const NoticeItem &item : items) {
        QJsonObject o{{QStringLiteral("title"), savedText(shortened(item.title, kMostTitleChars))},
                      {QStringLiteral("address"), item.address},
                      {QStringLiteral("page"), item.page},
                      {QStringLiteral("line"), item.line}};
        if (!item.author.isNull()) {
            o.insert(QStringLiteral("author"), savedText(item.author));
            o.insert(QStringLiteral("replies"), item.replies >= 0 ? QJsonValue(item.replies) : QJsonValue());
            o.insert(QStringLiteral("sticky"), item.sticky);
        }
        list.append(o);
    }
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
    // Ours, for whoever opens the message later: which watch and round it is about.
    o.insert(QStringLiteral("watch_id"), watchId);
    o.insert(QStringLiteral("search_id"), searchId);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

Expected<Notice> Notice::fromJson(const QByteArray &document)
{
    const QJsonDocument json = QJsonDocument::fromJson(document);
    if (!json.isObject())
        return problem(QStringLiteral("消息不是 JSON 对象"));
    const QJsonObject o = json.object();
    const auto kind = noticeKindFromName(o.value(QStringLiteral("kind")).toString());
    if (!kind)
        return problem(QStringLiteral("消息的种类无效"));
    Notice n;
    n.kind = *kind;
    n.watch = o.value(QStringLiteral("watch")).toString();
    n.watchId = o.value(QStringLiteral("watch_id")).toInteger();
    n.searchId = o.value(QStringLiteral("search_id")).toInteger();
    const QJsonObject round = o.value(QStringLiteral("round")).toObject();
    n.startedAt = QDateTime::fromString(round.value(QStringLiteral("started_at")).toString(), Qt::ISODateWithMs);
    n.pages = round.value(QStringLiteral("pages")).toInt();
    n.failedPages = round.value(QStringLiteral("failed_pages")).toInt();
    n.newResults = round.value(QStringLiteral("new_results")).toInt();
    for (const QJsonValue &v : o.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = v.toObject();
        NoticeItem one{item.value(QStringLiteral("title")).toString(), item.value(QStringLiteral("address")).toString(),
                       item.value(QStringLiteral("page")).toString(), item.value(QStringLiteral("line")).toInt()};
        if (item.contains(QStringLiteral("author"))) {
            one.author = item.value(QStringLiteral("author")).toString(QStringLiteral(""));
            one.replies = item.value(QStringLiteral("replies")).toInteger(-1);
            one.sticky = item.value(QStringLiteral("sticky")).toBool();
        }
        n.items.append(one);
    }
    n.reason = o.value(QStringLiteral("reason")).toString();
    if (o.contains(QStringLiteral("recovers")))
        n.recovers = noticeKindFromName(o.value(QStringLiteral("recovers")).toString());
    n.site = o.value(QStringLiteral("site")).toString();
    return n;
}

} // namespace lumitra
