/*
 * Names and describes how a page of a search ended, and chooses that outcome from the browser's
 * load report and link read. One names table serves both directions of the name mapping. The
 * descriptions and challenge notes are Chinese text for people. pageOutcome tests its cases in a
 * fixed order, so the earliest matching cause wins.
 */
#include "core/search/outcome.h"

#include "core/files/lines.h"
#include "core/base/names.h"

#include <QHash>

#include <optional>

namespace lumitra {

namespace {

// Below this many links, a page reporting a CAPTCHA, rate limit or guest wall is taken as the wall
// itself rather than as a forum.
constexpr qsizetype kFewLinks = 60; // a forum's listing has more

const NameTable<PageOutcome> &outcomeNames()
{
    static const NameTable<PageOutcome> names{
        {PageOutcome::Loaded, "loaded"},           {PageOutcome::HttpError, "http_error"},
        {PageOutcome::NetworkError, "network_error"}, {PageOutcome::TimedOut, "timed_out"},
        {PageOutcome::RendererGone, "renderer_gone"}, {PageOutcome::ReadFailed, "read_failed"},
        {PageOutcome::BlankLine, "blank_line"},       {PageOutcome::BadAddress, "bad_address"},
        {PageOutcome::Challenged, "challenged"},
    };
    return names;
}
} // namespace

QString outcomeName(PageOutcome outcome)
{
    return outcomeNames().name(outcome);
}

std::optional<PageOutcome> outcomeFromName(const QString &name)
{
    return outcomeNames().value(name);
}

QString outcomeDescription(PageOutcome outcome, int httpStatus)
{
    switch (outcome) {
    case PageOutcome::Loaded:
        return QStringLiteral("已载入");
    case PageOutcome::HttpError:
        // A status of 0 or less leaves the number out of the text.
        return httpStatus > 0 ? QStringLiteral("服务器返回错误 %1").arg(httpStatus)
                              : QStringLiteral("服务器返回错误");
    case PageOutcome::NetworkError:
        return QStringLiteral("网络错误，无法连接");
    case PageOutcome::TimedOut:
        return QStringLiteral("等待超时，页面未载入完成");
    case PageOutcome::RendererGone:
        return QStringLiteral("页面进程意外终止");
    case PageOutcome::ReadFailed:
        return QStringLiteral("页面无响应，无法读取链接");
    case PageOutcome::BlankLine:
        return QStringLiteral("空行，没有网址");
    case PageOutcome::BadAddress:
        return QStringLiteral("网址太长（超过 %1 个字符），没有载入").arg(kLongestAddress);
    case PageOutcome::Challenged:
        return QStringLiteral("需要人工验证");
    }
    return {};
}

QString challengeKindWords(const QString &kind)
{
    static const QHash<QString, QString> words{
        {QStringLiteral("browser_check"), QStringLiteral("浏览器检查")}, {QStringLiteral("script_check"), QStringLiteral("脚本检查")},
        {QStringLiteral("captcha"), QStringLiteral("验证码")},           {QStringLiteral("rate_limit"), QStringLiteral("访问过于频繁")},
        {QStringLiteral("guest_wall"), QStringLiteral("需要登录")},
    };
    // An unknown kind is shown as its raw name.
    return words.value(kind, kind);
}

QString challengeNote(const QString &challenge)
{
    if (challenge.isEmpty())
        return {};
    const QString kind = challenge.section(QLatin1Char('\t'), 0, 0);
    // Takes everything after the first tab, collapses runs of whitespace and cuts the result to
    // 120 characters. A challenge without a tab has an empty said part, so the note ends after the
    // kind.
    const QString said = challenge.section(QLatin1Char('\t'), 1).simplified().left(120);
    return QStringLiteral("需要人工验证（%1）%2").arg(challengeKindWords(kind), said.isEmpty() ? QString() : QStringLiteral("：") + said);
}

bool isFailure(PageOutcome outcome)
{
    return outcome != PageOutcome::Loaded && outcome != PageOutcome::BlankLine;
}

// The order of the checks decides the result. A page that loaded with status 403 and challenge
// "captcha\t…" is Challenged, not HttpError. With status 200, 500 links and no rows asked, the
// same challenge is not bare, and the page goes on to the later checks.
PageOutcome pageOutcome(const QString &address, const LoadReport &load, const LinkRead &read)
{
    if (address.trimmed().isEmpty())
        return PageOutcome::BlankLine;
    if (address.size() > kLongestAddress)
        return PageOutcome::BadAddress;
    if (load.rendererGone || read.status == LinkRead::Status::RendererGone)
        return PageOutcome::RendererGone;
    // The engine shows a page of its own where there was no answer.
    if ((load.state == LoadReport::State::Failed && load.httpStatus < 400)
        || load.finalUrl.startsWith(QLatin1String("chrome-error:")))
        return PageOutcome::NetworkError;
    // A check or a wall before the forum, whatever its status: a browser or script check as
    // such; a CAPTCHA, a rate limit or a guest wall where the page holds no forum of its own (an
    // error status, no thread rows, few links).
    if (!read.challenge.isEmpty() && read.status == LinkRead::Status::Read) {
        const QString kind = read.challenge.section(QLatin1Char('\t'), 0, 0);
        // When rows were asked, an empty row list makes the page bare; otherwise having fewer than
        // kFewLinks links does.
        const bool bare = load.httpStatus >= 400 || (read.rowsAsked ? read.rows.isEmpty() : read.total < kFewLinks);
        if (kind == QLatin1String("browser_check") || kind == QLatin1String("script_check") || bare)
            return PageOutcome::Challenged;
    }
    if (load.httpStatus >= 400)
        return PageOutcome::HttpError;
    if (read.status == LinkRead::Status::TimedOut)
        return PageOutcome::ReadFailed;
    if (load.state == LoadReport::State::Pending)
        return PageOutcome::TimedOut;
    return PageOutcome::Loaded;
}

} // namespace lumitra
