// lumitra-watchd: the scheduler of watches without a window, a small program that holds no
// browser engine (each round runs in a `lumitra watch round` process of its own, each delivery in
// a `lumitra watch deliver`).

#include "core/stores/history.h"
#include "core/watches/watchstore.h"
#include "core/files/paths.h"
#include "service/desktop.h"
#include "service/signals.h"
#include "service/watchservice.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <sys/resource.h>

namespace lumitra {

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

// Runs until SIGTERM (or SIGINT, SIGHUP). When the window runs the folder's watches, it asks the
// window to hand them over and waits for that; exit status 1 when another service runs the
// folder or the history cannot be used.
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
    if (argc > 1) {
        const QByteArray argument = argv[1];
        const bool help = argument == "--help" || argument == "-h";
        std::fputs("用法: lumitra watch daemon\n"
                   "按计划运行监视任务，直到收到 SIGTERM；不需要图形界面。一个数据文件夹只运行一个调度程序。\n",
                   help ? stdout : stderr);
        return help ? 0 : 2;
    }
    // One catcher of signals from the start: a SIGTERM that comes while this program waits for the
    // window, or while it starts, is not lost.
    StopSignals signals;
    WatchService service(appDirectory(), roundProgram(), QStringLiteral("lumitra-watchd"));
    Expected<bool> started = service.start();
    if (started && !*started && service.holder().contains(QLatin1String(kWindowScheduler))) {
        // The window runs the watches: it is asked to hand them over, and waited for.
        ProcessLock wanted(appDirectory() + QLatin1String(kSchedulerWanted));
        if (const Expected<bool> asking = wanted.tryLock(QStringLiteral("lumitra-watchd")); asking && *asking) {
            say(QStringLiteral("监视任务正由 Lumitra 窗口运行，等它交出（它正在运行的轮次结束后）"));
            while (started && !*started && !StopSignals::pending()
                   && service.holder().contains(QLatin1String(kWindowScheduler))) {
                QThread::msleep(500);
                started = service.start();
            }
            if (started && !*started && StopSignals::pending())
                return 128 + StopSignals::pending();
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
        say(QStringLiteral("监视任务“%1”的一轮：%2，%3 页，新结果 %4 条，失败页面 %5 个%6")
                .arg(watchName(service, r.watchId)).arg(searchEndDescription(r.summary.end)).arg(r.summary.pages)
                .arg(r.summary.newResults).arg(r.summary.failedPages)
                .arg(r.problems.isEmpty() ? QString() : QStringLiteral("；") + r.problems.join(QStringLiteral("；"))));
    });
    const auto stop = [&service](int number) {
        if (!service.isRunning())
            return;
        say(QStringLiteral("收到信号 %1，等正在运行的轮次结束后退出").arg(number));
        service.stop();
    };
    QObject::connect(&signals, &StopSignals::stopAsked, &service, stop);
    QObject::connect(&service, &WatchService::stopped, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    if (const int asked = StopSignals::pending())
        stop(asked); // it came while the service started
    return app.exec();
}

} // namespace lumitra

int main(int argc, char *argv[])
{
    return lumitra::daemonMain(argc, argv);
}
