#pragma once

#include "core/channels.h"
#include "core/expected.h"
#include "core/notice.h"

namespace lumitra {

// Sends a notice through one channel and waits for the answer (at most `timeoutMs`; apprise a
// little longer). Done when the service took it; otherwise why not, for people: a refused
// connection, a time-out, an HTTP status of 400 or more with the start of the answer, an SMTP
// rejection, apprise's complaint. Never a password or a token.
//
//   ntfy    POST of the text to the topic, with the headers Title, Click (the first new thread)
//           and Tags
//   tgram   the Bot API's sendMessage, HTML, every thread a link (LUMITRA_TELEGRAM_API names a
//           Bot API server of one's own instead of https://api.telegram.org)
//   json    POST of the notice's JSON document
//   mailto  an SMTP mail in UTF-8; STARTTLS required unless the server is this machine
//   other   `apprise -t TITLE -b TEXT ADDRESS`, an argument list, never a shell
Done sendNotice(const Channel &channel, const Notice &notice, int timeoutMs = 15000);

} // namespace lumitra
