#pragma once

#include "core/search/browser.h"

#include <QString>

#include <optional>

namespace lumitra {

// How one page of a search ended. The names are stored in the history database.
enum class PageOutcome {
    Loaded,       // the page loaded and its links were read
    HttpError,    // the server answered with an error status (4xx, 5xx)
    NetworkError, // no answer: DNS, refused connection, TLS, reset
    TimedOut,     // the page had not finished loading when its wait was over
    RendererGone, // the page's renderer process ended
    ReadFailed,   // the page's links could not be read in time
    BlankLine,    // the list line held no address
    BadAddress,   // the line's address is longer than any browser takes: not loaded
    Challenged,   // a check or a wall stood before the forum: a CDN's browser check, a script
                  // check that did not pass by itself, a CAPTCHA, a rate limit, a guest wall
};

QString outcomeName(PageOutcome outcome);            // "loaded", "http_error", ...
std::optional<PageOutcome> outcomeFromName(const QString &name);
QString outcomeDescription(PageOutcome outcome, int httpStatus = 0); // for people, in Chinese
bool isFailure(PageOutcome outcome); // anything but Loaded and BlankLine

// A page's challenge ("kind<TAB>what it says", as a read tells it) in words for its record:
// "需要人工验证（验证码）：请输入验证码". Empty for none.
QString challengeNote(const QString &challenge);
// Its kind's words: 浏览器检查, 脚本检查, 验证码, 访问过于频繁, 需要登录.
QString challengeKindWords(const QString &kind);

// The outcome of a page from what the browser reported: its load and the link read.
PageOutcome pageOutcome(const QString &address, const LoadReport &load, const LinkRead &read);

} // namespace lumitra
