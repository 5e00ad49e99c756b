#pragma once

#include "core/news/notice.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace lumitra {
class DesktopNotifier;
class WatchService;
}

namespace lumitra::ui {

class Dialogs;

// The program started hidden at login, with a tray to wait in: only the tray's icon and the
// watches' scheduler wait, holding no window and no browser engine. The windows are made when the
// user first asks for one (the icon, its menu, or another launch); the scheduler goes on in them.
class HiddenStart : public QObject
{
    Q_OBJECT
public:
    HiddenStart(QString appDir, QString program, Dialogs &dialogs, QObject *parent = nullptr);
    ~HiddenStart() override;

    void start();
    // The scheduler, for the windows to carry on with.
    std::unique_ptr<WatchService> takeService();
    QSystemTrayIcon *trayIcon() const { return m_icon.get(); }

Q_SIGNALS:
    void windowWanted();   // the main window
    void watchesWanted();  // the watch window
    void watchResultsWanted(qint64 watchId); // a notification's 打开: the watch's new results
    void signinWanted(const QString &site);  // an expired sign-in's 打开: 登录网站 at the site
    void exitConfirmed();

private:
    void presentNews(const QList<lumitra::Notice> &notices);
    void updateNews();

    QString m_appDir;
    QString m_program;
    Dialogs &m_dialogs;
    std::unique_ptr<WatchService> m_service;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    QTimer *m_retry = nullptr;
    QTimer *m_newsPoll = nullptr;
    qint64 m_unseen = -1;
    DesktopNotifier *m_desktop = nullptr;
};

} // namespace lumitra::ui
