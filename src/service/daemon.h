#pragma once

#include "core/expected.h"
#include "core/notice.h"
#include "core/process.h"
#include "core/rounds.h"

#include <QObject>
#include <QString>

#include <memory>

namespace lumitra {

class FeedServer;
class HistoryStore;
class NewsRoom;
class WatchScheduler;

inline constexpr char kSchedulerLock[] = "tibrexscheduler.lock";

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
    // scheduler holds the folder (holder() says which), a problem when the lock or the history
    // cannot be used.
    Expected<bool> start();
    // Stops after the rounds under way have ended (they record themselves stopped); `stopped`
    // comes then.
    void stop();
    bool isRunning() const;
    // Who runs the folder's watches when this one does not ("pid 123 lumitra-watchd").
    QString holder() const { return m_lock.holder(); }

    HistoryStore *history() const { return m_history.get(); }
    WatchScheduler *scheduler() const { return m_scheduler.get(); }
    NewsRoom *newsRoom() const { return m_news.get(); }
    // Where the feeds are served ("" when nowhere), and why not when they cannot be.
    QString feedServerProblem() const { return m_feedProblem; }

Q_SIGNALS:
    void roundStarted(qint64 watchId);
    void roundFinished(const lumitra::RoundReport &report);
    void told(const QList<lumitra::Notice> &notices); // a round's news, composed and queued
    void newsProblem(const QString &text);            // a message not delivered, a feed not written
    void changed();
    void stopped();

private:
    void applyFeedServer();

    QString m_appDir;
    QString m_program;
    QString m_who;
    ProcessLock m_lock;
    std::unique_ptr<HistoryStore> m_history;
    std::unique_ptr<WatchScheduler> m_scheduler;
    std::unique_ptr<NewsRoom> m_news;
    std::unique_ptr<FeedServer> m_feeds;
    QString m_feedAddress;
    QString m_feedProblem;
};

// lumitra-watchd: the service's program. Runs until SIGTERM (or SIGINT, SIGHUP); exit status 1
// when another scheduler runs the folder or the history cannot be used.
int daemonMain(int argc, char **argv);

} // namespace lumitra
