#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace lumitra::ui {

class Dialogs;
class WatchHost;

// The program started hidden at login, with a tray to wait in: only the tray's icon and the
// watches' host wait, holding no window and no browser engine. The windows are made when the
// user first asks for one (the icon, its menu, or another launch); the host goes on in them.
class HiddenStart : public QObject
{
    Q_OBJECT
public:
    HiddenStart(QString appDir, QString program, Dialogs &dialogs, QObject *parent = nullptr);
    ~HiddenStart() override;

    void start();
    // The watches' host, for the windows to carry on with; the tray's icon goes (the window has its own).
    std::unique_ptr<WatchHost> takeHost();
    QSystemTrayIcon *trayIcon() const { return m_icon.get(); }

Q_SIGNALS:
    void windowWanted();   // the main window
    void watchesWanted();  // the watch window
    void watchResultsWanted(qint64 watchId); // a notification's 打开: the watch's new results
    void signinWanted(const QString &site);  // an expired sign-in's 打开: 登录网站 at the site
    void exitConfirmed();

private:
    Dialogs &m_dialogs;
    std::unique_ptr<WatchHost> m_host;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
};

} // namespace lumitra::ui
