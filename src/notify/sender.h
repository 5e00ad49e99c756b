#pragma once

#include "core/news/channels.h"
#include "core/base/expected.h"
#include "core/news/notice.h"

namespace lumitra {

struct SendOptions
{
    int timeoutMs = 15000; // apprise gets twice as long
    // The message's identity, the same for every try of it (a mail's Message-ID, the JSON
    // document's "id", ntfy's sequence id); a test message gets one of its own when empty.
    QString messageKey;
};

// Sends a notice through one channel and waits for the answer. Done when the service took it;
// otherwise why not, for people: a refused connection, a time-out, an HTTP status of 400 or more
// with the start of the answer, an SMTP rejection, apprise's complaint — never a password, a
// token or a key, whatever the service echoed. Each message stays within what its service takes:
// threads that do not fit are counted ("还有 N 条"), titles end in "…".
//
//   ntfy    ntfy's JSON document posted to the server: topic, title, message, tags, click (the
//           first new thread), a view action for it, and the sequence id
//   tgram   the Bot API's sendMessage, HTML, every thread a link, at most 4,096 characters
//           (LUMITRA_TELEGRAM_API names a Bot API server of one's own instead of
//           https://api.telegram.org)
//   json    POST of the notice's JSON document with its "id"
//   mailto  an SMTP mail in UTF-8; STARTTLS required unless the server is this machine
//   other   `apprise -t TITLE`, the address in its environment (APPRISE_URLS) and the text on
//           its standard input: neither is shown in the process list or limited in length
Done sendNotice(const Channel &channel, const Notice &notice, const SendOptions &options = {});

// What each service takes (characters or bytes of the message text).
inline constexpr qsizetype kNtfyMostBytes = 4000;
inline constexpr qsizetype kTelegramMostChars = 4096;
inline constexpr qsizetype kJsonMostBytes = 64 * 1024;
inline constexpr qsizetype kMailMostBytes = 256 * 1024;
inline constexpr qsizetype kAppriseMostBytes = 64 * 1024;

} // namespace lumitra
