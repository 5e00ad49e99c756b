#include "ui/hiddenstart.h"

#include "core/stores/history.h"
#include "service/watchservice.h"
#include "service/desktop.h"
#include "ui/appearance.h"
#include "ui/dialogs.h"
#include "ui/watchhost.h"

#include <QDesktopServices>
#include <QMenu>
#include <QUrl>
#include <QSystemTrayIcon>
#include <QTimer>

namespace lumitra::ui {

HiddenStart::HiddenStart(QString appDir, QString program, Dialogs &dialogs, QObject *parent)
    : QObject(parent), m_appDir(std::move(appDir)), m_program(std::move(program)), m_dialogs(dialogs)
{
}

HiddenStart::~HiddenStart() = default;

void HiddenStart::start()
{
    m_service = std::make_unique<WatchService>(m_appDir, m_program, QLatin1String(kWindowScheduler));
    m_service->setYieldsToService(true);
    // A service started later takes the watches over; this program waits its turn again.
    connect(m_service.get(), &WatchService::handedOver, this, [this] { m_retry->start(); });
    connect(m_service.get(), &WatchService::roundFinished, this, &HiddenStart::updateNews);
    connect(m_service.get(), &WatchService::told, this, &HiddenStart::presentNews);
    m_desktop = new DesktopNotifier(this);
    connect(m_desktop, &DesktopNotifier::openWatch, this, &HiddenStart::watchResultsWanted);
    connect(m_desktop, &DesktopNotifier::openSignin, this, &HiddenStart::signinWanted);
    connect(m_desktop, &DesktopNotifier::openAddress, this, [](const QString &url) { QDesktopServices::openUrl(QUrl(url)); });
    // When a service runs the watches, this one waits its turn as the window would.
    m_retry = new QTimer(this);
    m_retry->setInterval(30000);
    connect(m_retry, &QTimer::timeout, this, [this] {
        if (const auto started = m_service->start(); started && *started)
            m_retry->stop();
    });
    if (const auto started = m_service->start(); !started || !*started)
        m_retry->start();

    m_menu = std::make_unique<QMenu>();
    m_menu->addAction(QStringLiteral("显示主程序(&S)"), this, &HiddenStart::windowWanted);
    m_menu->addAction(QStringLiteral("监视任务(&W)..."), this, &HiddenStart::watchesWanted);
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("退 出(&Exit)"), this, [this] {
        const QuitChoice choice = askToQuit(m_dialogs, nullptr, m_service && m_service->isRunning());
        if (choice == QuitChoice::HandOver && !handWatchesToService(m_program))
            return m_dialogs.error(nullptr, QStringLiteral("无法启动后台服务（%1 watch daemon）").arg(m_program));
        if (choice != QuitChoice::Cancel)
            Q_EMIT exitConfirmed();
    });
    m_icon = std::make_unique<QSystemTrayIcon>(programIcon());
    m_icon->setToolTip(appTitle());
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            Q_EMIT windowWanted();
    });
    connect(m_icon.get(), &QSystemTrayIcon::messageClicked, this, &HiddenStart::watchesWanted);
    m_icon->show();
    m_newsPoll = new QTimer(this);
    m_newsPoll->setInterval(10000);
    connect(m_newsPoll, &QTimer::timeout, this, &HiddenStart::updateNews);
    m_newsPoll->start();
    updateNews();
}

std::unique_ptr<WatchService> HiddenStart::takeService()
{
    m_retry->stop();
    m_newsPoll->stop();
    disconnect(m_service.get(), nullptr, this, nullptr);
    m_desktop->disconnect(this);
    m_icon->hide(); // the window has its own
    return std::move(m_service);
}

void HiddenStart::updateNews()
{
    HistoryStore *history = m_service ? m_service->history() : nullptr;
    const qint64 unseen = history ? history->unseenCount().value_or(0) : 0;
    if (unseen == m_unseen)
        return;
    m_unseen = unseen;
    m_icon->setIcon(unseen > 0 ? programIconWithNews() : programIcon());
    m_icon->setToolTip(unseen > 0 ? appTitle() + QStringLiteral("\n监视任务有 %1 条新结果未读").arg(unseen) : appTitle());
}

void HiddenStart::presentNews(const QList<Notice> &notices)
{
    updateNews();
    if (notices.isEmpty() || m_desktop->show(notices))
        return;
    QString text;
    for (const Notice &n : notices)
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + n.text().section(QLatin1Char('\n'), 1);
    m_icon->showMessage(notices.first().title(), text, QSystemTrayIcon::Information, 15000);
}

} // namespace lumitra::ui
