#pragma once

#include "core/base/expected.h"
#include "core/news/alerts.h"
#include "core/news/channels.h"
#include "core/news/notice.h"
#include "core/watches/schedule.h"
#include "core/watches/follows.h"
#include "core/watches/watchstore.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace lumitra {

class HistoryStore;
struct RoundReport;

// One row of the overview of watches: what every front end shows of a watch.
struct WatchOverview
{
    Watch watch;
    WatchState state;
    QList<Alert> alerts;       // in force, oldest first
    int undelivered = 0;       // messages still to be sent
    int abandoned = 0;         // messages given up after two days
    QString lastDeliveryError; // the last error of a message still to be sent, its channel masked

    bool everRan() const { return state.lastSearch != 0; }
    QString health() const;      // "never", "ok", or the first alert's kind: for JSON and scripts
    QString healthWords() const; // 未运行, 正常, "失败、无链接": for a column
    QString healthText() const;  // with each alert's reason: for a line
    // The line `lumitra watch list --format jsonl` writes (the feed's path needs the data folder).
    QJsonObject json(const QString &feed) const;
};

// What a channel test answered for one address.
struct ChannelTest
{
    QString address; // masked, as lists show it
    Done sent;
};
using NoticeSender = std::function<Done(const Channel &, const Notice &)>;

// What the step after a round did: the news it composed and queued (for the desktop), and what
// could not be done (a next run not written, news not composed, a feed not written).
struct AfterRound
{
    QList<Notice> notices;
    QStringList problems;
};

// The watch desk: the one owner of what a watch is and does between rounds, for every front end
// (the scheduler, the command line, the windows):
//  - the overview of watches (state, alerts in force, messages not delivered, health);
//  - when each watch is due, the history's next run or a later time the desk holds (a round that
//    could not start waits a minute; a next run the history could not take is kept here);
//  - the step after a round: its next run (the period and its spread, missed periods collapsed;
//    none for a round its scheduler stopped), what an earlier round could not record noted in
//    this one, its news composed and queued, the feeds written;
//  - the rounds whose news a stopped scheduler never told;
//  - the test of channels.
// It reads the `watches` table only through its WatchStore.
class WatchDesk
{
public:
    using Clock = std::function<QDateTime()>;

    // `appDir` is the data folder (ending with "/"): the feeds are written there.
    WatchDesk(HistoryStore &history, QString appDir);

    void setClock(Clock clock) { m_clock = std::move(clock); }
    WatchStore &store() { return m_store; }
    const QString &appDir() const { return m_appDir; }
    void setAppDir(const QString &appDir) { m_appDir = appDir; }

    // Removes a watch with its rounds, and its feed (the feed of all written again).
    Done removeWatch(qint64 watchId);

    Expected<QList<WatchOverview>> overview() const;
    Expected<WatchOverview> overviewOf(qint64 watchId) const;

    // Every watch as the schedule's rules see it; `running` says which have a round under way.
    Expected<QList<schedule::Entry>> scheduleEntries(const std::function<bool(qint64)> &running) const;
    // The watches due now, as `lumitra watch run` without names takes them.
    Expected<QList<Watch>> dueWatches() const;

    // Writes again what the history could not take (a next run); answers what to say of it.
    QStringList settleHeld();

    AfterRound afterRound(const RoundReport &report, double random);
    AfterRound catchUp();

    // Following: threads (their new replies told at no extra page) and people (a watch's authors).
    Expected<FollowedThread> follow(qint64 watchId, const QString &address, const QString &title = {});
    Expected<FollowedThread> unfollow(qint64 watchId, const QString &addressOrTitle);
    Expected<QList<FollowedThread>> followed(qint64 watchId) const;
    // Adds an author to the watch's authors (its news names them); says so when it is there.
    Done followAuthor(qint64 watchId, const QString &author);
    // Why a thread was or was not told, in one sentence (its address or title).
    Expected<QString> why(qint64 watchId, const QString &thread);

    // Sends a test message to each address (blocking: a thread of its own, or a terminal).
    static QList<ChannelTest> testChannels(const QStringList &addresses, const QString &watchName,
                                           const NoticeSender &send);

    static constexpr qint64 kRetryNotStartedMs = 60 * 1000;

private:
    struct Held
    {
        QDateTime until;
        bool unwritten = false; // the history has not taken it yet
        bool told = false;      // its problem was said once
    };
    void holdNextRun(qint64 watchId, const QDateTime &until, bool unwritten, QStringList &problems);
    void writeHeld(QStringList &problems);

    HistoryStore &m_history;
    QString m_appDir;
    WatchStore m_store;
    Clock m_clock;
    QHash<qint64, Held> m_held;
    QHash<qint64, QStringList> m_unrecorded; // what a round could not record, for its watch's next round's note
};

} // namespace lumitra
