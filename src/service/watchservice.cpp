/*
 * Runs a data folder's scheduling under its scheduler lock. start() takes the lock, opens the
 * history, builds the scheduler and the courier and connects their signals to the service's own,
 * tells the news a stopped scheduler left untold, brings up the feed server and starts the
 * scheduler. The lock is released only when the scheduler reports stopped. An instance that yields
 * polls every two seconds for a service waiting on the folder and, when one waits, stops and emits
 * handedOver once its rounds have ended. Preferences changed by another program reach it through
 * the scheduler's changed signal.
 */
#include "service/watchservice.h"

#include "core/news/feeds.h"
#include "core/stores/history.h"
#include "core/stores/preferences.h"
#include "core/watches/scheduler.h"
#include "service/courier.h"
#include "service/feedserver.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>
#include <QTimer>

namespace lumitra {

QString roundProgram()
{
    // When the program is neither beside this one nor on the PATH, /usr/bin/lumitra is used.
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/lumitra");
    if (QFileInfo(beside).isExecutable())
        return beside;
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("lumitra"));
    return onPath.isEmpty() ? QStringLiteral("/usr/bin/lumitra") : onPath;
}

WatchService::WatchService(QString appDir, QString program, QString who, QObject *parent)
    : QObject(parent),
      m_appDir(std::move(appDir)),
      m_program(std::move(program)),
      m_who(std::move(who)),
      m_lock(m_appDir + QLatin1String(kSchedulerLock))
{
}

WatchService::~WatchService()
{
    // The feed server, courier and scheduler all work on the history, so the history is destroyed
    // last.
    m_feeds.reset();
    m_courier.reset();
    m_scheduler.reset();
    m_history.reset();
}

bool WatchService::serviceWaits() const
{
    // A service waits when the wanted lock is already held, that is when tryLock answers false; an
    // error from tryLock counts as nobody waiting.
    ProcessLock wanted(m_appDir + QLatin1String(kSchedulerWanted));
    const Expected<bool> free = wanted.tryLock();
    return free && !*free; // released again as it goes
}

Expected<bool> WatchService::start()
{
    if (m_yields && serviceWaits())
        return false; // the folder is promised to the service that waits for it
    const Expected<bool> locked = m_lock.tryLock(m_who);
    // Another holder (false) or an error is passed on as it is, before anything else is set up.
    if (!locked || !*locked)
        return locked;
    HistoryStore::Opened opened = HistoryStore::openInDataFolder(m_appDir);
    if (!opened.store) {
        // The lock is given back, so a later start or another scheduler can take the folder.
        m_lock.release();
        return problem(opened.problem);
    }
    m_history = std::move(opened.store);
    m_scheduler = std::make_unique<WatchScheduler>(*m_history, m_program, m_appDir);
    m_scheduler->setParallelHosts(Preferences(*m_history).parallelHosts());
    // The outbox is delivered by a program of its own, started when something is due.
    m_courier = std::make_unique<Courier>(m_program, m_appDir, *m_history);
    connect(m_courier.get(), &Courier::delivered, this, [this](int delivered, int failed, const QStringList &problems) {
        for (const QString &p : problems)
            Q_EMIT newsProblem(p);
        if (delivered > 0 && failed == 0 && problems.isEmpty())
            Q_EMIT newsDelivered();
    });
    connect(m_scheduler.get(), &WatchScheduler::problem, this, &WatchService::newsProblem);
    connect(m_scheduler.get(), &WatchScheduler::roundStarted, this, &WatchService::roundStarted);
    connect(m_scheduler.get(), &WatchScheduler::roundFinished, this, [this](const RoundReport &report, const QList<Notice> &notices) {
        if (!notices.isEmpty())
            Q_EMIT told(notices);
        // The courier is kicked after every round, whether or not the round told anything.
        m_courier->kick();
        Q_EMIT roundFinished(report);
    });
    connect(m_scheduler.get(), &WatchScheduler::changed, this, [this] {
        // Settings another program changed: how many forums at once, where the feeds are served.
        m_scheduler->setParallelHosts(Preferences(*m_history).parallelHosts());
        applyFeedServer();
        Q_EMIT changed();
    });
    connect(m_scheduler.get(), &WatchScheduler::stopped, this, [this] {
        // The lock is held until every round has ended, so a waiting service takes the folder only
        // then.
        m_lock.release();
        Q_EMIT stopped();
        // std::exchange clears the flag, so handedOver comes once per handover.
        if (std::exchange(m_handingOver, false))
            Q_EMIT handedOver();
    });
    if (m_yields) {
        // A service started meanwhile asks for the folder: the rounds under way end, then it is its.
        if (!m_yieldPoll) {
            m_yieldPoll = new QTimer(this);
            m_yieldPoll->setInterval(2000);
            connect(m_yieldPoll, &QTimer::timeout, this, [this] {
                if (isRunning() && !m_handingOver && serviceWaits()) {
                    m_handingOver = true;
                    m_yieldPoll->stop();
                    stop();
                }
            });
        }
        m_yieldPoll->start();
    }
    // Rounds whose news a scheduler that stopped meanwhile never told are told now, each
    // watch's notices together.
    const AfterRound caught = m_scheduler->desk().catchUp();
    for (const QString &p : caught.problems)
        Q_EMIT newsProblem(p);
    // A QMap, so the watches are told in ascending id order, each watch's notices in one told
    // signal.
    QMap<qint64, QList<Notice>> byWatch;
    for (const Notice &n : caught.notices)
        byWatch[n.watchId].append(n);
    for (const QList<Notice> &notices : std::as_const(byWatch))
        Q_EMIT told(notices);
    m_courier->kick();
    applyFeedServer();
    m_scheduler->start();
    return true;
}

void WatchService::applyFeedServer()
{
    const QString address = Preferences(*m_history).feedServer().value_or(QString());
    // With the address unchanged, a running server is kept, and one that failed is not tried again
    // until the address changes.
    if (address == m_feedAddress)
        return;
    m_feedAddress = address;
    m_feedProblem.clear();
    m_feeds.reset();
    if (address.isEmpty())
        return;
    (void)writeFeeds(*m_history, m_appDir, 0);
    m_feeds = std::make_unique<FeedServer>(feedFolder(m_appDir));
    if (Done listening = m_feeds->listen(address); !listening) {
        m_feedProblem = listening.problem();
        // After a failure no server remains, and the reason stays for feedServerProblem().
        m_feeds.reset();
        Q_EMIT newsProblem(m_feedProblem);
    }
}

void WatchService::stop()
{
    if (m_scheduler)
        m_scheduler->stop();
    else
        Q_EMIT stopped();
}

bool WatchService::isRunning() const
{
    // A scheduler that is stopping counts as not running, though its rounds may still be under
    // way.
    return m_scheduler && !m_scheduler->isStopping();
}

} // namespace lumitra
