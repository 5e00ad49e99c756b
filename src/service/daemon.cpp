/*
 * Runs the watch scheduler of one data folder without a window, under a scheduler lock that one
 * program holds at a time. WatchService takes that lock, opens the history, builds the scheduler
 * and news room on it and forwards their signals; it serves feeds when an address is set and, when
 * yielding, stops for a service that waits on the wanted lock. daemonMain starts the service,
 * waits for the window's scheduler to hand over when it holds the folder, then logs rounds to
 * stderr, shows news as desktop notices and quits once the service has stopped after a stop
 * signal.
 */
#include "service/daemon.h"

#include "core/feeds.h"
#include "core/history.h"
#include "core/paths.h"
#include "core/preferences.h"
#include "core/scheduler.h"
#include "core/watches.h"
#include "service/desktop.h"
#include "service/feedserver.h"
#include "service/newsroom.h"
#include "service/signals.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace lumitra {

QString roundProgram()
{
    // The lumitra beside this executable comes first, then one on PATH, then /usr/bin/lumitra as a
    // last resort.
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
    // History goes last: the scheduler and news room were built on *m_history, so they are reset
    // before it whatever the member order.
    m_feeds.reset();
    m_news.reset();
    m_scheduler.reset();
    m_history.reset();
}

bool WatchService::serviceWaits() const
{
    // A service asking for the folder holds the wanted lock, so a failed try means one is waiting;
    // an error counts as nobody waiting.
    ProcessLock wanted(m_appDir + QLatin1String(kSchedulerWanted));
    const Expected<bool> free = wanted.tryLock();
    return free && !*free; // released again as it goes
}

Expected<bool> WatchService::start()
{
    if (m_yields && serviceWaits())
        return false; // the folder is promised to the service that waits for it
    const Expected<bool> locked = m_lock.tryLock(m_who);
    // An error, or false when another program holds the scheduler lock, goes back unchanged.
    if (!locked || !*locked)
        return locked;
    HistoryStore::Opened opened = HistoryStore::openInDataFolder(m_appDir);
    if (!opened.store) {
        // The lock is given back when the history cannot open, so a later try or another program
        // can take the folder.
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
        // A round that never started has nothing new for the news room.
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
        // handedOver follows stopped only when the stop came from the yield poll below.
        if (std::exchange(m_handingOver, false))
            Q_EMIT handedOver();
    });
    if (m_yields) {
        // A service started meanwhile asks for the folder: the rounds under way end, then it is its.
        if (!m_yieldPoll) {
            m_yieldPoll = new QTimer(this);
            m_yieldPoll->setInterval(2000);
            // Every two seconds, while running and not already handing over, a waiting service
            // makes this one stop; the poll stops too, and the next start restarts it.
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
    // Only a changed address restarts the server; the address is kept even when listening fails,
    // so the same failing address is not tried again until the preference changes.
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
    // With no scheduler there is nothing to wait for, so stopped is emitted at once and whatever
    // waits on it still follows.
    if (m_scheduler)
        m_scheduler->stop();
    else
        Q_EMIT stopped();
}

bool WatchService::isRunning() const
{
    // A scheduler that is stopping counts as not running, so the yield poll does not stop it
    // twice.
    return m_scheduler && !m_scheduler->isStopping();
}

namespace {

void say(const QString &text)
{
    const QByteArray line = (QStringLiteral("lumitra-watchd: ") + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

// A watch as people know it: by its name (its number when it cannot be read, or is gone).
QString watchName(const WatchService &service, qint64 watchId)
{
    if (HistoryStore *history = service.history())
        if (const auto w = WatchStore(*history).watch(watchId))
            return w->name;
    return QStringLiteral("#%1").arg(watchId);
}

} // namespace

int daemonMain(int argc, char **argv)
{
    // The scheduler keeps running whoever connects to its feeds: every descriptor the user may
    // have, not only the first 1,024.
    if (rlimit files{}; ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &files);
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumitra"));
    // Any argument ends the program: --help or -h prints the usage to stdout with status 0,
    // anything else to stderr with status 2.
    if (argc > 1) {
        const QByteArray argument = argv[1];
        const bool help = argument == "--help" || argument == "-h";
        std::fputs("用法: lumitra watch daemon\n"
                   "按计划运行监视任务，直到收到 SIGTERM；不需要图形界面。一个数据文件夹只运行一个调度程序。\n",
                   help ? stdout : stderr);
        return help ? 0 : 2;
    }
    WatchService service(appDirectory(), roundProgram(), QStringLiteral("lumitra-watchd"));
    Expected<bool> started = service.start();
    // Declined because the window's scheduler holds the folder: the daemon takes the wanted lock,
    // which the window's yield poll notices, and retries every half second.
    if (started && !*started && service.holder().contains(QLatin1String(kWindowScheduler))) {
        // The window runs the watches: it is asked to hand them over, and waited for.
        ProcessLock wanted(appDirectory() + QLatin1String(kSchedulerWanted));
        // When the wanted lock cannot be taken, because another waiter holds it or the try fails,
        // there is no waiting.
        if (const Expected<bool> asking = wanted.tryLock(QStringLiteral("lumitra-watchd")); asking && *asking) {
            say(QStringLiteral("监视任务正由 Lumitra 窗口运行，等它交出（它正在运行的轮次结束后）"));
            StopSignals waiting;
            // The wait ends when a start succeeds or fails, when a stop signal arrives, or when
            // the holder is no longer the window, after which the other-scheduler message below
            // follows.
            while (started && !*started && !waiting.received()
                   && service.holder().contains(QLatin1String(kWindowScheduler))) {
                QThread::msleep(500);
                QCoreApplication::processEvents();
                started = service.start();
            }
            // Exit status 128 plus the signal's number, as a shell reports a program ended by a
            // signal.
            if (waiting.received())
                return 128 + waiting.received();
        }
    }
    if (!started) {
        say(started.problem());
        return 1;
    }
    if (!*started) {
        say(QStringLiteral("另一个调度程序正在运行这个数据文件夹的监视任务（%1），本程序退出。").arg(service.holder()));
        return 1;
    }
    say(QStringLiteral("开始运行监视任务（数据文件夹 %1）").arg(appDirectory()));
    // No window here: the desktop is where the news goes (and where its actions open the window).
    DesktopNotifier desktop;
    const QString program = roundProgram();
    QObject::connect(&service, &WatchService::told, &desktop, [&desktop](const QList<Notice> &notices) {
        desktop.show(notices);
    });
    // The notices' actions start that program detached, with --show-watch or --signin, so the
    // window runs as a process of its own.
    QObject::connect(&desktop, &DesktopNotifier::openWatch, [program](qint64 watchId) {
        QProcess::startDetached(program, {QStringLiteral("--show-watch"), QString::number(watchId)});
    });
    QObject::connect(&desktop, &DesktopNotifier::openSignin, [program](const QString &site) {
        QProcess::startDetached(program, {QStringLiteral("--signin"), site});
    });
    QObject::connect(&desktop, &DesktopNotifier::openAddress, [](const QString &url) {
        QProcess::startDetached(QStringLiteral("xdg-open"), {url});
    });
    QObject::connect(&service, &WatchService::newsProblem, [](const QString &text) { say(text); });
    QObject::connect(&service, &WatchService::roundFinished, [&service](const RoundReport &r) {
        if (r.notStarted)
            return; // said as a problem
        // Each round that started is logged on one line: the watch's name, how the search ended,
        // pages, new results, failed pages and any problems.
        say(QStringLiteral("监视任务“%1”的一轮：%2，%3 页，新结果 %4 条，失败页面 %5 个%6")
                .arg(watchName(service, r.watchId)).arg(searchEndDescription(r.summary.end)).arg(r.summary.pages)
                .arg(r.summary.newResults).arg(r.summary.failedPages)
                .arg(r.problems.isEmpty() ? QString() : QStringLiteral("；") + r.problems.join(QStringLiteral("；"))));
    });
    StopSignals signals;
    // A stop signal lets the rounds under way finish; the application quits only when the service
    // reports stopped.
    QObject::connect(&signals, &StopSignals::stopAsked, &service, [&service](int number) {
        say(QStringLiteral("收到信号 %1，等正在运行的轮次结束后退出").arg(number));
        service.stop();
    });
    QObject::connect(&service, &WatchService::stopped, &app, &QCoreApplication::quit);
    return app.exec();
}

} // namespace lumitra
