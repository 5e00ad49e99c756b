/*
 * Runs the tray-only start. The constructor creates the WatchHost from the application directory
 * and program. start() builds the tray menu and icon, forwards the host's signals as this object's
 * own signals, and then starts the host. takeHost() later detaches the host and hides the icon, so
 * start() must run before it, because it uses both the host and the icon.
 */
#include "ui/hiddenstart.h"

#include "ui/appearance.h"
#include "ui/dialogs.h"
#include "ui/watchhost.h"

#include <QDesktopServices>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QUrl>

namespace lumitra::ui {

HiddenStart::HiddenStart(QString appDir, QString program, Dialogs &dialogs, QObject *parent)
    : QObject(parent), m_dialogs(dialogs), m_host(std::make_unique<WatchHost>(std::move(appDir), std::move(program)))
{
}

HiddenStart::~HiddenStart() = default;

void HiddenStart::start()
{
    m_menu = std::make_unique<QMenu>();
    m_menu->addAction(QStringLiteral("显示主程序(&S)"), this, &HiddenStart::windowWanted);
    m_menu->addAction(QStringLiteral("监视任务(&W)..."), this, &HiddenStart::watchesWanted);
    m_menu->addSeparator();
    // Emits exitConfirmed for any answer from askToQuit except Cancel. Exiting itself is left to
    // whoever handles the signal.
    m_menu->addAction(QStringLiteral("退 出(&Exit)"), this, [this] {
        if (askToQuit(m_dialogs, nullptr, m_host.get()) != QuitChoice::Cancel)
            Q_EMIT exitConfirmed();
    });
    m_icon = std::make_unique<QSystemTrayIcon>(programIcon());
    m_icon->setToolTip(appTitle());
    m_icon->setContextMenu(m_menu.get());
    // Only a single click or a double click asks for the main window. Other activation reasons,
    // such as the context click that opens the menu, are ignored.
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            Q_EMIT windowWanted();
    });
    connect(m_icon.get(), &QSystemTrayIcon::messageClicked, this, &HiddenStart::watchesWanted);
    m_icon->show();

    // A count above zero switches the icon to its news variant and extends the tooltip. For
    // example, 3 appends a second line saying 3 new results are unread. A count of 0 restores the
    // plain icon and title.
    connect(m_host.get(), &WatchHost::newsChanged, this, [this](qint64 unseen) {
        m_icon->setIcon(unseen > 0 ? programIconWithNews() : programIcon());
        m_icon->setToolTip(unseen > 0 ? appTitle() + QStringLiteral("\n监视任务有 %1 条新结果未读").arg(unseen) : appTitle());
    });
    connect(m_host.get(), &WatchHost::openWatch, this, &HiddenStart::watchResultsWanted);
    connect(m_host.get(), &WatchHost::openSignin, this, &HiddenStart::signinWanted);
    connect(m_host.get(), &WatchHost::openAddress, this, [](const QString &url) { QDesktopServices::openUrl(QUrl(url)); });
    // Host notices are shown as tray balloons for 15000 ms. The lambda captures `this`, which is
    // why takeHost clears it.
    m_host->setFallback([this](const QString &title, const QString &text) {
        m_icon->showMessage(title, text, QSystemTrayIcon::Information, 15000);
    });
    m_host->start();
}

std::unique_ptr<WatchHost> HiddenStart::takeHost()
{
    // Cuts every connection from the host to this object and clears the fallback, so later host
    // events no longer reach the hidden tray icon. After the move, m_host is empty.
    m_host->disconnect(this);
    m_host->setFallback({});
    m_icon->hide(); // the window has its own
    return std::move(m_host);
}

} // namespace lumitra::ui
