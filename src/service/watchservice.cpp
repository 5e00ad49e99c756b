#include "service/watchservice.h"

#include "core/news/feeds.h"
#include "core/stores/history.h"
#include "core/stores/preferences.h"
#include "core/watches/scheduler.h"
#include "service/feedserver.h"
#include "service/newsroom.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

namespace lumitra {

QString roundProgram()
{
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
    m_feeds.reset();
    m_news.reset();
    m_scheduler.reset();
    m_history.reset();
}

bool WatchService::serviceWaits() const
{
    ProcessLock wanted(m_appDir + QLatin1String(kSchedulerWanted));
    const Expected<bool> free = wanted.tryLock();
    return free && !*free; // released again as it goes
}

Expected<bool> WatchService::start()
{
    if (m_yields && serviceWaits())
        return false; // the folder is promised to the service that waits for it
    const Expected<bool> locked = m_lock.tryLock(m_who);
    if (!locked || !*locked)
        return locked;
    HistoryStore::Opened opened = HistoryStore::openInDataFolder(m_appDir);
    if (!opened.store) {
        m_lock.release();
        return problem(opened.problem);
    }
    m_history = std::move(opened.store);
    m_scheduler = std::make_unique<WatchScheduler>(*m_history, m_program, m_appDir);
    m_scheduler->setParallelHosts(Preferences(*m_history).parallelHosts());
    m_news = std::make_unique<NewsRoom>(*m_history, m_appDir, m_program);
    connect(m_news.get(), &NewsRoom::told, this, &WatchService::told);
    connect(m_news.get(), &NewsRoom::problem, this, &WatchService::newsProblem);
    connect(m_news.get(), &NewsRoom::deliveredAll, this, &WatchService::newsDelivered);
    connect(m_scheduler.get(), &WatchScheduler::problem, this, &WatchService::newsProblem);
    connect(m_scheduler.get(), &WatchScheduler::roundStarted, this, &WatchService::roundStarted);
    connect(m_scheduler.get(), &WatchScheduler::roundFinished, this, [this](const RoundReport &report) {
        if (!report.notStarted)
            m_news->roundEnded(report.watchId, report.searchId);
        Q_EMIT roundFinished(report);
    });
    connect(m_scheduler.get(), &WatchScheduler::changed, this, [this] {
        // Settings another program changed: how many forums at once, where the feeds are served.
        m_scheduler->setParallelHosts(Preferences(*m_history).parallelHosts());
        applyFeedServer();
        Q_EMIT changed();
    });
    connect(m_scheduler.get(), &WatchScheduler::stopped, this, [this] {
        m_lock.release();
        Q_EMIT stopped();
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
    m_news->catchUp();
    applyFeedServer();
    m_scheduler->start();
    return true;
}

void WatchService::applyFeedServer()
{
    const QString address = Preferences(*m_history).feedServer().value_or(QString());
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
    return m_scheduler && !m_scheduler->isStopping();
}

} // namespace lumitra
