/*
 * Hosts the watches for a tray program around one WatchService. While another scheduler holds the
 * folder, it tries to start the service again every 30 seconds. It reads the unseen-news count
 * every 10 seconds and after each round, and passes the service's signals on as its own. News the
 * service tells goes to present(), which shows desktop bubbles through a DesktopNotifier made on
 * first need, or the tray fallback. askToQuit uses runsWatches() to choose between a plain confirm
 * and a three-way question that can start the daemon before answering HandOver.
 */
#include "ui/watchhost.h"

#include "core/stores/history.h"
#include "core/watches/scheduler.h"
#include "service/desktop.h"
#include "service/watchservice.h"
#include "ui/dialogs.h"

#include <QProcess>
#include <QStringList>
#include <QTimer>

namespace lumitra::ui {

WatchHost::WatchHost(QString appDir, QString program, QObject *parent)
    : QObject(parent), m_appDir(std::move(appDir)), m_program(std::move(program)),
      m_service(std::make_unique<WatchService>(m_appDir, m_program, QLatin1String(kWindowScheduler))),
      m_retry(new QTimer(this)), m_newsPoll(new QTimer(this))
{
    m_service->setYieldsToService(true);
    // 30000 ms: start() runs again every half minute while another holder owns the folder; start()
    // stops this timer once the service runs here.
    m_retry->setInterval(30000);
    connect(m_retry, &QTimer::timeout, this, &WatchHost::start);
    // 10000 ms: updateNews reads the count on each tick but emits newsChanged only when the count
    // differs.
    m_newsPoll->setInterval(10000);
    connect(m_newsPoll, &QTimer::timeout, this, &WatchHost::updateNews);
    connect(m_service.get(), &WatchService::changed, this, &WatchHost::watchesChanged);
    // Problems are joined one per line into a single status text before the report itself is
    // passed on.
    connect(m_service.get(), &WatchService::roundFinished, this, [this](const RoundReport &report) {
        // What a round could not record is said where the user looks.
        if (!report.problems.isEmpty())
            Q_EMIT problem(report.problems.join(QLatin1Char('\n')));
        Q_EMIT roundFinished(report);
        // The count is reread at once after a round rather than waiting for the next poll.
        updateNews();
    });
    connect(m_service.get(), &WatchService::told, this, &WatchHost::present);
    connect(m_service.get(), &WatchService::newsProblem, this, &WatchHost::problem);
    connect(m_service.get(), &WatchService::newsDelivered, this, &WatchHost::problemOver);
    // A service started later took the watches over: this host waits its turn again.
    connect(m_service.get(), &WatchService::handedOver, this, &WatchHost::start);
}

WatchHost::~WatchHost() = default;

bool WatchHost::runsWatches() const
{
    return m_service->isRunning();
}

bool WatchHost::isRunning(qint64 watchId) const
{
    return m_service->scheduler() && m_service->scheduler()->isRunning(watchId);
}

void WatchHost::start()
{
    // The news poll runs whether or not this host owns the scheduler, since m_reader reads the
    // history over its own connection.
    m_newsPoll->start();
    // Already running (for example, a retry tick after a takeover): only the text and the count
    // are refreshed.
    if (m_service->isRunning()) {
        m_retry->stop();
        setSchedulerText(QStringLiteral("监视任务由本窗口按计划运行"));
        updateNews();
        return;
    }
    // A value of false means another holder has the folder and a failure carries a problem. Both
    // keep the retry timer going, and the text names the holder or the problem.
    const Expected<bool> started = m_service->start();
    if (started && *started) {
        m_retry->stop();
        setSchedulerText(QStringLiteral("监视任务由本窗口按计划运行"));
    } else {
        m_retry->start();
        setSchedulerText(started ? QStringLiteral("监视任务由另一个调度程序运行（%1）").arg(m_service->holder())
                                 : QStringLiteral("监视任务没有运行：%1").arg(started.problem()));
    }
    updateNews();
}

void WatchHost::setSchedulerText(const QString &text)
{
    m_schedulerText = text;
    Q_EMIT schedulerChanged(text);
}

void WatchHost::refresh()
{
    if (m_service->scheduler())
        m_service->scheduler()->refresh(); // a changed watch takes effect at its next round
}

QString WatchHost::runNow(qint64 watchId, const QString &name)
{
    // An empty answer means the round started; false from runNow means that watch is already
    // running.
    if (m_service->scheduler())
        return m_service->scheduler()->runNow(watchId) ? QString() : QStringLiteral("“%1”正在运行").arg(name);
    // Another scheduler runs the watches: a round of its own, as lumitra watch run runs it.
    if (!QProcess::startDetached(m_program, {QStringLiteral("watch"), QStringLiteral("run"), name}))
        return QStringLiteral("无法启动 %1").arg(m_program);
    return {};
}

void WatchHost::updateNews()
{
    // Its own connection: the news is read whoever runs the rounds.
    if (!m_reader)
        m_reader = HistoryStore::openInDataFolder(m_appDir).store;
    const qint64 unseen = m_reader ? m_reader->unseenCount().value_or(0) : 0;
    // m_unseen starts at -1, so the first read always emits, even for a count of 0.
    if (unseen == m_unseen)
        return;
    m_unseen = unseen;
    Q_EMIT newsChanged(unseen);
}

void WatchHost::present(const QList<Notice> &notices)
{
    updateNews();
    // An unset m_looking counts as not looking, so bubbles are shown.
    if (notices.isEmpty() || (m_looking && m_looking()))
        return; // told where the user looks already: the watch window, the tray's mark
    if (!m_desktop) {
        m_desktop = new DesktopNotifier(this);
        connect(m_desktop, &DesktopNotifier::openWatch, this, &WatchHost::openWatch);
        connect(m_desktop, &DesktopNotifier::openSignin, this, &WatchHost::openSignin);
        connect(m_desktop, &DesktopNotifier::openAddress, this, &WatchHost::openAddress);
    }
    // show() returning true means the desktop took the notices; without a fallback nothing more is
    // tried.
    if (m_desktop->show(notices) || !m_fallback)
        return;
    // Without a notification service: the tray, one message for the round.
    QString text;
    // section(1) drops each notice's first line and keeps the rest. For texts "A\nx" and "B\ny"
    // the message is "x\ny", titled with the first notice's title.
    for (const Notice &n : notices)
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + n.text().section(QLatin1Char('\n'), 1);
    m_fallback(notices.first().title(), text);
}

QuitChoice askToQuit(Dialogs &dialogs, QWidget *parent, const WatchHost *host)
{
    const QString question = QStringLiteral("确认退出Lumitra吗?");
    // With no host, or with another scheduler running the watches, quitting stops nothing, so a
    // yes/no question is enough.
    if (!host || !host->runsWatches())
        return dialogs.confirm(parent, question) ? QuitChoice::Quit : QuitChoice::Cancel;
    const int chosen = dialogs.choose(parent,
                                      question + QStringLiteral("\n\n监视任务正由本程序按计划运行：退出后它们不再运行，直到下次启动 Lumitra。"
                                                                "也可以交给后台服务（lumitra watch daemon）继续运行。"),
                                      {QStringLiteral("交给后台服务并退出"), QStringLiteral("退出，停止监视"), QStringLiteral("取消")});
    // Indexes follow the button list: 1 quits and 0 hands over; 2 or any other value cancels.
    if (chosen == 1)
        return QuitChoice::Quit;
    if (chosen != 0)
        return QuitChoice::Cancel;
    // The service takes the watches over as soon as this program lets them go.
    if (!QProcess::startDetached(host->program(), {QStringLiteral("watch"), QStringLiteral("daemon")})) {
        dialogs.error(parent, QStringLiteral("无法启动后台服务（%1 watch daemon）").arg(host->program()));
        return QuitChoice::Cancel;
    }
    return QuitChoice::HandOver;
}

} // namespace lumitra::ui
