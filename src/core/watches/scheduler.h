#pragma once

#include "core/watches/roundrunner.h"
#include "core/watches/schedule.h"
#include "core/watches/watchstore.h"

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
// effect at its next round.
class WatchScheduler : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // `program` runs the rounds (`program watch round ID`) of the data folder `appDir`.
    WatchScheduler(HistoryStore &history, QString program, QString appDir, QObject *parent = nullptr);
    ~WatchScheduler() override;

    void setClock(Clock clock) { m_clock = std::move(clock); }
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
    void roundFinished(const lumitra::RoundReport &report);
    void changed();  // the watches or their rounds changed
    void problem(const QString &text); // a round that could not start (tried again in a minute)
    void stopped();

private:
    void wake();
    void launch(const Watch &watch);
    void roundEnded(const RoundReport &report);
    void setNextRun(const RoundReport &report);
    void writeHeld();
    void arm();

    static constexpr qint64 kRetryNotStartedMs = 60 * 1000;

    HistoryStore &m_history;
    WatchStore m_watches;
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
    QHash<qint64, QStringList> m_unrecorded; // what a round could not record, for its next round's note
    // Watches held back by this scheduler beyond what the history says: a round that could not
    // start (tried again in a minute), a next run the history could not take (written again at
    // each wake; meanwhile kept here, so the watch does not run again at once).
    struct Held
    {
        QDateTime until;
        bool unwritten = false;
        bool told = false; // the problem was said once
    };
    QHash<qint64, Held> m_held;
    bool m_started = false;
    bool m_stopping = false;
};

} // namespace lumitra
