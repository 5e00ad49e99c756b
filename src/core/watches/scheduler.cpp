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
      m_watches(history),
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
    const auto watch = m_watches.watch(watchId);
    if (!watch)
        return false;
    launch(*watch);
    return m_runners.contains(watchId);
}

void WatchScheduler::setNextRun(const RoundReport &report)
{
    const auto watch = m_watches.watch(report.watchId);
    // A watch that cannot be read now waits one minute, not one period: nothing is known of it.
    const QDateTime next = watch ? schedule::nextRunAfterRound(report.started, report.ended, watch->everyMinutes, m_random())
                                 : m_clock().addMSecs(kRetryNotStartedMs);
    m_held.insert(report.watchId, {next, bool(watch), false});
    writeHeld();
}

void WatchScheduler::writeHeld()
{
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (it->until <= m_clock()) {
            it = m_held.erase(it);
            continue;
        }
        if (it->unwritten) {
            const Done written = m_watches.setNextRun(it.key(), it->until);
            if (written) {
                it = m_held.erase(it);
                continue;
            }
            if (!std::exchange(it->told, true))
                Q_EMIT problem(QStringLiteral("监视任务（%1）的下次运行时间无法写入历史（%2），先按本程序记下的时间运行")
                                   .arg(it.key()).arg(written.problem()));
        }
        ++it;
    }
}

void WatchScheduler::wake()
{
    if (m_stopping)
        return;
    writeHeld();
    const auto watches = m_watches.watches();
    if (!watches) {
        m_timer->start(kLongestSleepMs); // try again later
        return;
    }
    QList<schedule::Entry> entries;
    QHash<qint64, Watch> byId;
    for (const Watch &w : *watches) {
        QDateTime next = w.nextRunAt;
        if (const auto held = m_held.constFind(w.id); held != m_held.constEnd() && (!next.isValid() || held->until > next))
            next = held->until;
        entries.append({w.id, w.enabled, w.everyMinutes, next, m_runners.contains(w.id)});
        byId.insert(w.id, w);
    }
    const QDateTime now = m_clock();
    for (const qint64 id : schedule::due(entries, now)) {
        if (m_runners.size() >= m_mostRounds)
            break;
        launch(byId.value(id));
        for (schedule::Entry &e : entries)
            if (e.id == id)
                e.running = true;
    }
    // Watches still due wait for a round to end; the others for their time.
    const auto next = schedule::nextWake(entries, now);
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
    if (ms <= 0 && m_runners.size() >= m_mostRounds) {
        m_timer->stop(); // a round's end wakes the scheduler
        return;
    }
    m_timer->start(int(std::clamp<qint64>(ms, 0, kLongestSleepMs)));
}

void WatchScheduler::launch(const Watch &watch)
{
    auto *runner = new RoundRunner(m_program, m_appDir, m_history, this);
    connect(runner, &RoundRunner::pageDone, this, &WatchScheduler::pageDone);
    connect(runner, &RoundRunner::finished, this, &WatchScheduler::roundEnded);
    m_runners.insert(watch.id, runner);
    Q_EMIT roundStarted(watch.id);
    // A round that could not even start is told as finished (failed) by its runner.
    runner->start(watch, m_parallelHosts, RoundRunner::timeoutFor(watch, m_parallelHosts));
    Q_EMIT changed();
}

void WatchScheduler::roundEnded(const RoundReport &report)
{
    if (RoundRunner *runner = m_runners.take(report.watchId))
        runner->deleteLater();
    // What an earlier round could not record goes into this round's history.
    if (report.searchId) {
        for (const QString &note : m_unrecorded.take(report.watchId))
            (void)m_history.addNote(report.searchId, note);
    }
    if (!report.summary.recorded && report.searchId == 0 && !report.problems.isEmpty())
        m_unrecorded[report.watchId] << QStringLiteral("%1 的一轮未能记入历史：%2")
                                            .arg(report.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                                 report.problems.join(QStringLiteral("；")));
    if (report.notStarted) {
        // Not the watch's fault, and no round of it: tried again in a minute, and said.
        const QString why = report.problems.join(QStringLiteral("；"));
        m_unrecorded[report.watchId] << QStringLiteral("%1 的一轮未能开始：%2")
                                            .arg(report.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")), why);
        m_held.insert(report.watchId, {m_clock().addMSecs(kRetryNotStartedMs), false, false});
        const auto watch = m_watches.watch(report.watchId);
        Q_EMIT problem(QStringLiteral("监视任务“%1”的一轮未能开始，一分钟后再试：%2")
                           .arg(watch ? watch->name : QString::number(report.watchId), why));
    } else if (!report.stoppedByUs) {
        // A round stopped with its scheduler runs again at the next start; any other round keeps
        // its watch's period, missed periods collapsed into it.
        setNextRun(report);
    }
    Q_EMIT roundFinished(report);
    Q_EMIT changed();
    if (m_stopping) {
        if (m_runners.isEmpty())
            Q_EMIT stopped();
        return;
    }
    wake();
}

} // namespace lumitra
