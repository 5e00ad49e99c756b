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
//           first new thread), view actions 打开帖子 and 打开列表, and the sequence id
//   tgram   the Bot API's sendMessage, HTML, every thread a link, at most 4,096 characters, with
//           buttons 打开帖子 and 打开列表 (sent again without them when Telegram refuses a button)
//           (LUMITRA_TELEGRAM_API names a Bot API server of one's own instead of
//           https://api.telegram.org)
//   json    POST of the notice's JSON document with its "id"
//   mailto  an SMTP mail in UTF-8; STARTTLS required unless the server is this machine
//   wecombot  the group robot's webhook, a text message (LUMITRA_WECOM_API for
//             https://qyapi.weixin.qq.com)
//   feishu    the group robot's hook, a text message, signed when a secret is given
//             (LUMITRA_FEISHU_API for https://open.feishu.cn)
//   dingtalk  the group robot's send, a text message, signed when a secret is given
//             (LUMITRA_DINGTALK_API for https://oapi.dingtalk.com)
//   bark      the server's /push with the device key in the document, the first thread as its link
//   schan     ServerChan's send, the text as Markdown (LUMITRA_SCHAN_API for its servers)
//   pushplus  PushPlus's send, plain text (LUMITRA_PUSHPLUS_API for https://www.pushplus.plus)
//           These answer 200 to a message they refuse: their own code in the answer decides.
//   other   `apprise -t TITLE`, the address in its environment (APPRISE_URLS) and the text on
//           its standard input: neither is shown in the process list or limited in length
Done sendNotice(const Channel &channel, const Notice &notice, const SendOptions &options = {});

// What each service takes (characters or bytes of the message text).
inline constexpr qsizetype kNtfyMostBytes = 4000;
inline constexpr qsizetype kTelegramMostChars = 4096;
inline constexpr qsizetype kJsonMostBytes = 64 * 1024;
inline constexpr qsizetype kMailMostBytes = 256 * 1024;
inline constexpr qsizetype kAppriseMostBytes = 64 * 1024;
inline constexpr qsizetype kWeComMostBytes = 2048;
inline constexpr qsizetype kFeishuMostBytes = 18 * 1024;  // the request takes 20 KB
inline constexpr qsizetype kDingTalkMostBytes = 18 * 1024; // the message takes 20,000 bytes
inline constexpr qsizetype kBarkMostBytes = 3000;          // a push's whole payload takes 4 KB
inline constexpr qsizetype kServerChanMostBytes = 32 * 1024;
inline constexpr qsizetype kPushPlusMostBytes = 18 * 1024;

} // namespace lumitra
