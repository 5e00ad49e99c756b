#include "service/daemon.h"

#include "core/history.h"
#include "core/paths.h"
#include "core/scheduler.h"
#include "service/signals.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>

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
    m_scheduler.reset();
    m_history.reset();
}

Expected<bool> WatchService::start()
{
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
    connect(m_scheduler.get(), &WatchScheduler::roundStarted, this, &WatchService::roundStarted);
    connect(m_scheduler.get(), &WatchScheduler::roundFinished, this, &WatchService::roundFinished);
    connect(m_scheduler.get(), &WatchScheduler::changed, this, &WatchService::changed);
    connect(m_scheduler.get(), &WatchScheduler::stopped, this, [this] {
        m_lock.release();
        Q_EMIT stopped();
    });
    m_scheduler->start();
    return true;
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

namespace {

void say(const QString &text)
{
    const QByteArray line = (QStringLiteral("lumitra-watchd: ") + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

int daemonMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumitra"));
    if (argc > 1) {
        const QByteArray argument = argv[1];
        const bool help = argument == "--help" || argument == "-h";
        std::fputs("用法: lumitra watch daemon\n"
                   "按计划运行监视任务，直到收到 SIGTERM；不需要图形界面。一个数据文件夹只运行一个调度程序。\n",
                   help ? stdout : stderr);
        return help ? 0 : 2;
    }
    WatchService service(appDirectory(), roundProgram(), QStringLiteral("lumitra-watchd"));
    const Expected<bool> started = service.start();
    if (!started) {
        say(started.problem());
        return 1;
    }
    if (!*started) {
        say(QStringLiteral("另一个调度程序正在运行这个数据文件夹的监视任务（%1），本程序退出。").arg(service.holder()));
        return 1;
    }
    say(QStringLiteral("开始运行监视任务（数据文件夹 %1）").arg(appDirectory()));
    QObject::connect(&service, &WatchService::roundFinished, [](const RoundReport &r) {
        say(QStringLiteral("监视任务 %1 的一轮：%2，%3 页，新结果 %4 条，失败页面 %5 个%6")
                .arg(r.watchId).arg(searchEndDescription(r.summary.end)).arg(r.summary.pages)
                .arg(r.summary.newResults).arg(r.summary.failedPages)
                .arg(r.problems.isEmpty() ? QString() : QStringLiteral("；") + r.problems.join(QStringLiteral("；"))));
    });
    StopSignals signals;
    QObject::connect(&signals, &StopSignals::stopAsked, &service, [&service](int number) {
        say(QStringLiteral("收到信号 %1，等正在运行的轮次结束后退出").arg(number));
        service.stop();
    });
    QObject::connect(&service, &WatchService::stopped, &app, &QCoreApplication::quit);
    return app.exec();
}

} // namespace lumitra
