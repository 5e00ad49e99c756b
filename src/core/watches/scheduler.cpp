/*
 * Drives watch rounds from a single-shot timer. wake gets the schedule entries from the desk,
 * launches due watches until the round limit is reached, then arms the timer for the next due
 * time. Each launch keeps a RoundRunner in m_runners under its watch id. The runner's finished
 * signal reaches roundEnded, which drops the runner, runs the desk's afterRound step and wakes
 * again. A five-second poll watches the SQLite data_version and calls refresh when another
 * connection has committed.
 */
#include "core/watches/scheduler.h"

#include "core/stores/history.h"
#include "core/stores/sqlsupport.h"

#include <QRandomGenerator>
#include <QTimer>

namespace lumitra {

namespace {
constexpr int kLongestSleepMs = 60 * 1000; // a clock set forward, or a resume from suspend, is seen within a minute
constexpr int kPollMs = 5000;              // for watches changed by other programs
} // namespace

WatchScheduler::WatchScheduler(HistoryStore &history, QString program, QString appDir, QObject *parent)
    : QObject(parent),
      m_history(history),
      m_desk(history, appDir),
      m_program(std::move(program)),
      m_appDir(std::move(appDir)),
      m_clock([] { return QDateTime::currentDateTimeUtc(); }),
      m_random([] { return QRandomGenerator::global()->generateDouble(); }),
      m_timer(new QTimer(this)),
      m_poll(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::VeryCoarseTimer);
    connect(m_timer, &QTimer::timeout, this, &WatchScheduler::wake);
    m_poll->setInterval(kPollMs);
    m_poll->setTimerType(Qt::VeryCoarseTimer);
    connect(m_poll, &QTimer::timeout, this, [this] {
        // SQLite changes data_version only for commits made by other connections, so the
        // scheduler's own writes do not cause a reread.
        const auto version = sql::single(m_history.connectionName(), QStringLiteral("PRAGMA data_version"));
        if (version && version->toLongLong() != m_dataVersion) {
            m_dataVersion = version->toLongLong();
            refresh();
        }
    });
}

WatchScheduler::~WatchScheduler()
{
    for (RoundRunner *runner : std::as_const(m_runners))
        delete runner; // kills a round still under way: found interrupted at the next start
}

void WatchScheduler::start()
{
    m_started = true;
    m_stopping = false;
    (void)m_history.sweepInterrupted();
    // Takes the current version as the baseline, so the first poll does not reread what wake is
    // about to read anyway.
    if (const auto version = sql::single(m_history.connectionName(), QStringLiteral("PRAGMA data_version")))
        m_dataVersion = version->toLongLong();
    m_poll->start();
    wake();
}

void WatchScheduler::stop()
{
    m_stopping = true;
    m_timer->stop();
    m_poll->stop();
    // With no rounds under way, stopped comes at once; otherwise roundEnded emits it when the last
    // runner reports.
    if (m_runners.isEmpty()) {
        Q_EMIT stopped();
        return;
    }
    for (RoundRunner *runner : std::as_const(m_runners))
        runner->stop();
}

void WatchScheduler::refresh()
{
    if (m_started && !m_stopping)
        wake();
    Q_EMIT changed();
}

bool WatchScheduler::runNow(qint64 watchId)
{
    if (m_stopping || m_runners.contains(watchId))
        return false;
    const auto watch = m_desk.store().watch(watchId);
    if (!watch)
        return false;
    launch(*watch);
    // launch always inserts the runner; roundEnded removes it once the runner reports a failure to
    // start through finished.
    return m_runners.contains(watchId);
}

void WatchScheduler::wake()
{
    if (m_stopping)
        return;
    for (const QString &p : m_desk.settleHeld())
        Q_EMIT problem(p);
    auto entries = m_desk.scheduleEntries([this](qint64 id) { return m_runners.contains(id); });
    if (!entries) {
        m_timer->start(kLongestSleepMs); // try again later
        return;
    }
    const QDateTime now = m_clock();
    for (const qint64 id : schedule::due(*entries, now)) {
        // Watches left over stay due and are launched by the wake that follows the end of a round.
        if (m_runners.size() >= m_mostRounds)
            break;
        const auto watch = m_desk.store().watch(id);
        if (!watch)
            continue;
        launch(*watch);
        // Marking the launched entry as running keeps its past due time out of nextWake.
        for (schedule::Entry &e : *entries)
            if (e.id == id)
                e.running = true;
    }
    // Watches still due wait for a round to end; the others for their time.
    const auto next = schedule::nextWake(*entries, now);
    m_nextWake = next ? *next : QDateTime();
    arm();
}

void WatchScheduler::arm()
{
    if (!m_nextWake.isValid() || m_stopping) {
        m_timer->start(kLongestSleepMs);
        return;
    }
    const qint64 ms = m_clock().msecsTo(m_nextWake);
    // A zero-delay timer here would keep firing while no slot is free.
    if (ms <= 0 && m_runners.size() >= m_mostRounds) {
        m_timer->stop(); // a round's end wakes the scheduler
        return;
    }
    // A due time in the past arms 0 ms and fires at once. A due time 90 s ahead arms 60000 ms and
    // is checked again after that.
    m_timer->start(int(std::clamp<qint64>(ms, 0, kLongestSleepMs)));
}

void WatchScheduler::launch(const Watch &watch)
{
    auto *runner = new RoundRunner(m_program, m_appDir, m_history, this);
    connect(runner, &RoundRunner::pageDone, this, &WatchScheduler::pageDone);
    connect(runner, &RoundRunner::finished, this, &WatchScheduler::roundEnded);
    m_runners.insert(watch.id, runner);
    // roundStarted is emitted before start, so it always precedes any finished the runner reports.
    Q_EMIT roundStarted(watch.id);
    // A round that could not even start is told as finished (failed) by its runner.
    runner->start(watch, m_parallelHosts, RoundRunner::timeoutFor(watch, m_parallelHosts));
    Q_EMIT changed();
}

void WatchScheduler::roundEnded(const RoundReport &report)
{
    // The runner is deleted later rather than now, because this slot runs inside the runner's own
    // finished signal.
    if (RoundRunner *runner = m_runners.take(report.watchId))
        runner->deleteLater();
    const AfterRound after = m_desk.afterRound(report, m_random());
    for (const QString &p : after.problems)
        Q_EMIT problem(p);
    Q_EMIT roundFinished(report, after.notices);
    Q_EMIT changed();
    if (m_stopping) {
        if (m_runners.isEmpty())
            Q_EMIT stopped();
        return;
    }
    wake();
}

} // namespace lumitra
