#pragma once

#include "core/base/expected.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace lumitra {

// What a watch has to say: its new threads, or that it went blind (and when that is over).
enum class NoticeKind {
    New,           // a round found threads no earlier round of the watch listed
    Failing,       // a page failed in three rounds in a row, or a whole round failed
    Recovered,     // an alert's condition is over
    Empty,         // a page that had links loads fine but now has none
    SigninExpired, // a page that was read signed in now shows a sign-in form
    Test,          // a test message, asked for by the user
    Challenged,    // a page shows a check or a wall (CAPTCHA, browser check, guest wall): a person is needed
    Replies,       // followed threads gained replies
    Digest,        // messages held through quiet hours, or a day's, told in one
};
QString noticeKindName(NoticeKind kind); // "new", "failing", … as the JSON document and the history say
std::optional<NoticeKind> noticeKindFromName(const QString &name);

struct NoticeItem
{
    QString title;
    QString address;
    QString page;
    int line = 0;
    // A thread's, as its listing showed them: who started it (null when the result is a link's),
    // its replies (-1 where none are shown), whether it is pinned.
    QString author = {};
    qint64 replies = -1;
    bool sticky = false;
    // The group or keywords of the watch that the title matched ("显卡", "4090"); empty for none.
    QString matched = {};
    // A followed thread's replies since it was last told (a `replies` notice), quoted when the
    // watch asks for it; or that it was removed.
    qint64 newReplies = 0;
    QString quote = {};
    bool gone = false;

    bool operator==(const NoticeItem &) const = default;
};

// One message: the same for every channel, each channel rendering it its way. Its JSON document
// (what json:// posts, and what the outbox keeps):
//   {"watch": "论坛A", "kind": "new",
//    "round": {"started_at": "…Z", "pages": 10, "failed_pages": 0, "new_results": 23},
//    "items": [{"title", "address", "page", "line"[, "author", "replies", "sticky"][, "matched"]
//               [, "new_replies"][, "quote"][, "gone"]}, …],
//                                                        (the first 20 new threads; a thread's with
//                                                         its author, replies or null, pin; the group
//                                                         or keywords it matched; for a followed
//                                                         thread, its replies since last told,
//                                                         their quote, or that it was removed)
//    "text": "…", "reason": "…", "recovers": "failing", "site": "https://bbs.example.org/",
//    "evidence": "/home/…/tibrexhistory/evidence/41/line-3-….html", "parts": [{…}, …]}
// "reason" says why an alert was raised (for a digest: 安静时段 or 每日汇总), "recovers" which alert
// ended, "site" the site whose sign-in expired, "parts" the messages a digest gathers (each a
// document of this form); they are absent where they mean nothing. Kinds: new, replies, failing,
// empty, signin_expired, challenged (its "site" the page to open), recovered, test, digest.
struct Notice
{
    NoticeKind kind = NoticeKind::New;
    qint64 watchId = 0;
    QString watch;
    qint64 searchId = 0;
    QDateTime startedAt;
    int pages = 0;
    int failedPages = 0;
    int newResults = 0;
    QList<NoticeItem> items;
    QString reason;
    std::optional<NoticeKind> recovers;
    QString site;
    QString evidence;    // an alert's page as it was, kept on this machine (a file)
    QList<Notice> parts; // a digest's messages, in the order they were composed

    static constexpr int kMostItems = 20;
    // A thread's title in a message: longer ones end in "…".
    static constexpr int kMostTitleChars = 200;

    // How long a text is for a service that limits it (UTF-16 units, UTF-8 bytes, …).
    using Measure = qsizetype (*)(const QString &);

    QString title() const; // one line: "Lumitra：论坛A 新帖 23 条"
    // The message: title, each thread as title (with its author and replies when known, and the
    // group or keywords it matched) and address, then "还有 N 条" for those left out. A digest
    // lists its messages grouped by watch, "还有 N 条消息" for those left out.
    // With a limit, only as many threads as fit in `most` (measured by `measure`).
    QString text(qsizetype most = -1, Measure measure = nullptr) const;
    QByteArray json() const;
    QJsonObject jsonObject() const;
    static Expected<Notice> fromJson(const QByteArray &document);
};

// `text` cut to at most `most` characters, ending in "…" when cut (never inside a character).
QString shortened(const QString &text, qsizetype most);
qsizetype utf16Length(const QString &text);
qsizetype utf8Length(const QString &text);

} // namespace lumitra
