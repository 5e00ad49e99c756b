#pragma once

#include "core/base/expected.h"
#include "core/news/notice.h"
#include "core/base/process.h"
#include "core/watches/roundrunner.h"

#include <QObject>
#include <QString>

class QTimer;

#include <memory>

namespace lumitra {

class FeedServer;
class HistoryStore;
class Courier;
class WatchScheduler;

inline constexpr char kSchedulerLock[] = "tibrexscheduler.lock";
// Who the window's scheduler says it is in the lock.
inline constexpr char kWindowScheduler[] = "Lumitra 窗口";
// Held by a service waiting for the window to hand the folder's watches over to it.
inline constexpr char kSchedulerWanted[] = "tibrexscheduler.wanted";

// The program that runs a data folder's watch rounds: the one in the same folder as this one,
// else the one on the PATH.
QString roundProgram();

// Runs the watches of a data folder. Exactly one scheduler runs for a folder: it holds the
// folder's scheduler lock for as long as it runs (the service, or the window when no service
// does); another one that starts meanwhile is told who holds it. It tells each round's news
// (queued for the channels, the feeds written, the notices handed on through `told`), delivers
// the outbox, and serves the feeds where the user asked.
class WatchService : public QObject
{
    Q_OBJECT
public:
    // `appDir` ends with "/"; `who` is written into the lock for the others to read
    // ("lumitra-watchd", "窗口").
    WatchService(QString appDir, QString program, QString who, QObject *parent = nullptr);
    ~WatchService() override;

    // Takes the folder's scheduler lock and starts scheduling. Answers false when another
    // scheduler holds the folder (holder() says which), or when this one yields and a service
    // waits for the folder; a problem when the lock or the history cannot be used.
    Expected<bool> start();
    // The window's scheduler yields to a service: when one waits for the folder (holding
    // kSchedulerWanted), this one stops after the rounds under way and `handedOver` comes.
    void setYieldsToService(bool yields) { m_yields = yields; }
    // Whether a service waits for the folder (another process holds kSchedulerWanted).
    bool serviceWaits() const;
    // Stops after the rounds under way have ended (they record themselves stopped); `stopped`
    // comes then.
    void stop();
    bool isRunning() const;
    // Who runs the folder's watches when this one does not ("pid 123 lumitra-watchd").
    QString holder() const { return m_lock.holder(); }

    HistoryStore *history() const { return m_history.get(); }
    WatchScheduler *scheduler() const { return m_scheduler.get(); }
    // Where the feeds are served ("" when nowhere), and why not when they cannot be.
    QString feedServerProblem() const { return m_feedProblem; }

Q_SIGNALS:
    void roundStarted(qint64 watchId);
    void roundFinished(const lumitra::RoundReport &report);
    void told(const QList<lumitra::Notice> &notices); // a round's news, composed and queued
    void newsProblem(const QString &text);            // a message not delivered, a feed not written
    void newsDelivered();                             // what waited has gone: a problem said is over
    void changed();
    void stopped();
    void handedOver(); // to the service that waited (after `stopped`)

private:
    void applyFeedServer();

    QString m_appDir;
    QString m_program;
    QString m_who;
    ProcessLock m_lock;
    std::unique_ptr<HistoryStore> m_history;
    std::unique_ptr<WatchScheduler> m_scheduler;
    std::unique_ptr<Courier> m_courier;
    std::unique_ptr<FeedServer> m_feeds;
    QString m_feedAddress;
    QString m_feedProblem;
    bool m_yields = false;
    bool m_handingOver = false;
    QTimer *m_yieldPoll = nullptr;
};

} // namespace lumitra
