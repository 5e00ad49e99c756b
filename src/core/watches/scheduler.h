#pragma once

#include "core/watches/desk.h"
#include "core/watches/roundrunner.h"
#include "core/watches/schedule.h"

#include <QDateTime>
#include <QHash>
#include <QObject>

#include <functional>
#include <memory>

class QTimer;

namespace lumitra {

class HistoryStore;

// Runs the watches of a history on their schedule: each due watch's round in a child process of
// its own, never two rounds of one watch at once, a few rounds at a time. It holds no browser
// engine itself and sleeps until the next watch is due. It reads the watches again when another
// program changed them (the history's data version), so a watch added or changed anywhere takes
// effect at its next round. What a watch does between rounds is its desk's (the step after a
// round, when each is due).
class WatchScheduler : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // `program` runs the rounds (`program watch round ID`) of the data folder `appDir`.
    WatchScheduler(HistoryStore &history, QString program, QString appDir, QObject *parent = nullptr);
    ~WatchScheduler() override;

    void setClock(Clock clock)
    {
        m_clock = clock;
        m_desk.setClock(std::move(clock));
    }
    WatchDesk &desk() { return m_desk; }
    void setRandom(std::function<double()> random) { m_random = std::move(random); }
    void setMostRounds(int rounds) { m_mostRounds = std::max(1, rounds); }
    void setParallelHosts(int hosts) { m_parallelHosts = std::clamp(hosts, 1, 8); }

    void start();
    // Asks the rounds under way to stop; `stopped` comes when every one has ended.
    void stop();
    bool isStopping() const { return m_stopping; }

    // Runs a watch's round now, unless one of it runs already; false when it could not start.
    bool runNow(qint64 watchId);
    // The watches changed: read them again, and run whatever is due.
    void refresh();

    bool isRunning(qint64 watchId) const { return m_runners.contains(watchId); }
    QList<qint64> runningWatches() const { return m_runners.keys(); }
    // When the next round is due; invalid when nothing is.
    QDateTime nextWake() const { return m_nextWake; }

Q_SIGNALS:
    void roundStarted(qint64 watchId);
    void pageDone(qint64 watchId, const lumitra::PageRecord &page, int listed, int fresh);
    // A round ended and its desk's step after it was taken: its news, composed and queued.
    void roundFinished(const lumitra::RoundReport &report, const QList<lumitra::Notice> &notices);
    void changed();  // the watches or their rounds changed
    void problem(const QString &text); // what the step after a round could not do, a round that could not start
    void stopped();

private:
    void wake();
    void launch(const Watch &watch);
    void roundEnded(const RoundReport &report);
    void arm();

    HistoryStore &m_history;
    WatchDesk m_desk;
    QString m_program;
    QString m_appDir;
    Clock m_clock;
    std::function<double()> m_random;
    int m_mostRounds = 2;
    int m_parallelHosts = 3;
    QTimer *m_timer;
    QTimer *m_poll;
    qint64 m_dataVersion = -1;
    QDateTime m_nextWake;
    QHash<qint64, RoundRunner *> m_runners;
    bool m_started = false;
    bool m_stopping = false;
};

} // namespace lumitra
