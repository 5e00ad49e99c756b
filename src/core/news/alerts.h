#pragma once

#include "core/base/expected.h"
#include "core/news/notice.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace lumitra {

class HistoryStore;

// How a watch can go blind, judged from its rounds in the history:
//   failing         a page failed in three rounds in a row, or the whole round failed;
//   empty           a page that had links in earlier rounds loads fine but has none now;
//   signin_expired  a page read signed in before now shows a sign-in form or was sent to a
//                   sign-in address;
//   challenged      a page shows a check or a wall before the forum (a browser check, a
//                   CAPTCHA, a rate limit, a guest wall): a person must pass it once.
enum class AlertKind { Failing, Empty, SigninExpired, Challenged };
QString alertKindName(AlertKind kind); // "failing", "empty", "signin_expired", "challenged"
NoticeKind noticeKindOf(AlertKind kind);
QString healthCaption(std::optional<AlertKind> kind); // 正常 / 失败 / 无链接 / 登录失效 / 需要验证

struct Condition
{
    AlertKind kind = AlertKind::Failing;
    QString reason; // for people: which pages, how ("" keeps the reason an alert has)
    QString site;   // for an expired sign-in: the site to sign in at again; for a challenge, the page
    // Shown only by pages this round did not read (skipped, not reached, the round stopped):
    // it keeps an alert of its kind in force, but begins none.
    bool holdsOnly = false;
    QString evidence = {}; // the page as it was, where it was kept (a file beside the history)
};

// The conditions a watch's round shows, against the watch's earlier rounds. Each page is judged
// by the latest round that read it: a page this round did not read (a stop-when-seen round that
// stopped before it, a round stopped or cut short) is as it was when last read, so only a page
// that was read can end its alert. A round that read no page at all ends nothing.
Expected<QList<Condition>> assessRound(HistoryStore &history, qint64 watchId, qint64 searchId);

// An alert in force or over (table `alerts`):
//   alerts(id, watch_id, kind, reason, subject, started_at, ended_at)
struct Alert
{
    qint64 id = 0;
    qint64 watchId = 0;
    AlertKind kind = AlertKind::Failing;
    QString reason;
    QString subject;
    QDateTime startedAt;
    QDateTime endedAt;
};

// How a watch is doing, from whether it ever ran and its alerts in force, in the three forms
// every front end shows:
//   healthName   "never", "ok", or the first alert's kind ("failing", …): for JSON and scripts
//   healthWords  未运行, 正常, or the alerts' captions ("失败、无链接"): for a column
//   healthText   the same with each alert's reason ("失败：第 2 行 …；无链接：…"): for a line
QString healthName(bool everRan, const QList<Alert> &alerts);
QString healthWords(bool everRan, const QList<Alert> &alerts);
QString healthText(bool everRan, const QList<Alert> &alerts);

class AlertBook
{
public:
    explicit AlertBook(HistoryStore &history) : m_history(history) {}

    // In force (of one watch, or of every watch for 0), the oldest first.
    Expected<QList<Alert>> inForce(qint64 watchId = 0) const;

    // Brings a watch's alerts in line with what its latest round shows: an alert begins for a
    // condition that has none in force (unless the condition only holds), and one in force whose
    // condition is gone ends. Inside a transaction the caller holds.
    struct Changes
    {
        QList<Condition> begun;
        QList<Alert> ended;
    };
    Expected<Changes> update(qint64 watchId, const QList<Condition> &conditions, const QDateTime &now);

private:
    HistoryStore &m_history;
};

} // namespace lumitra
