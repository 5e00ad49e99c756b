#pragma once

#include "core/news/notice.h"
#include "core/watches/roundrunner.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTimer;
class QWidget;

namespace lumitra {
class DesktopNotifier;
class HistoryStore;
class WatchService;
}

namespace lumitra::ui {

class Dialogs;

// The watches as a program with a tray hosts them, in either of its homes — the program started
// hidden at login, and the main window (the hidden start hands its host over when a window is
// first wanted):
//  - the folder's scheduler runs here when no other one runs it; otherwise this host waits its
//    turn (tried every half minute) and takes over when the service stops; a service that asks
//    for the folder gets it once the rounds under way have ended;
//  - the news not read yet, looked at every ten seconds and after each round (the tray's mark);
//  - a round's news shown on the desktop while the user looks elsewhere: one bubble a watch, the
//    tray's message where the desktop has no notification service.
class WatchHost : public QObject
{
    Q_OBJECT
public:
    using Notifier = std::function<void(const QString &title, const QString &text)>;

    // `appDir` is the data folder; `program` runs the rounds (`program watch round ID`).
    WatchHost(QString appDir, QString program, QObject *parent = nullptr);
    ~WatchHost() override; // rounds under way are found interrupted at the next start, and run again

    void start();
    const QString &program() const { return m_program; }
    WatchService *service() const { return m_service.get(); }
    // Whether this program runs the folder's watches now.
    bool runsWatches() const;
    // Who runs them, in words ("监视任务由本窗口按计划运行", "…由另一个调度程序运行（pid 12 lumitra-watchd）").
    const QString &schedulerText() const { return m_schedulerText; }
    bool isRunning(qint64 watchId) const;
    // The watches changed here: read them again, and run what is due.
    void refresh();
    // Runs a watch's round now: here when this program runs the watches, else as `lumitra
    // watch run NAME` (a program of its own). Answers why not, or nothing.
    QString runNow(qint64 watchId, const QString &name);

    qint64 unseen() const { return m_unseen; }
    void updateNews();

    // Where the news goes when no bubble can be shown (the tray's message).
    void setFallback(Notifier fallback) { m_fallback = std::move(fallback); }
    // Whether the user looks at the program already (no bubble then).
    void setLooking(std::function<bool()> looking) { m_looking = std::move(looking); }

Q_SIGNALS:
    void schedulerChanged(const QString &text);
    void newsChanged(qint64 unseen);
    void watchesChanged();
    void roundFinished(const lumitra::RoundReport &report);
    void problem(const QString &text); // for the status bar
    void problemOver();                // what waited has been delivered
    void openWatch(qint64 watchId);        // a bubble's 打开: the watch's news
    void openSignin(const QString &site);  // an expired sign-in's 打开
    void openAddress(const QString &url);  // a thread's action

private:
    void present(const QList<lumitra::Notice> &notices);
    void setSchedulerText(const QString &text);

    QString m_appDir;
    QString m_program;
    std::unique_ptr<WatchService> m_service;
    std::unique_ptr<HistoryStore> m_reader; // the news, read whoever runs the rounds
    QTimer *m_retry;
    QTimer *m_newsPoll;
    DesktopNotifier *m_desktop = nullptr;
    Notifier m_fallback;
    std::function<bool()> m_looking;
    QString m_schedulerText;
    qint64 m_unseen = -1;
};

// What the user chose when asked to quit.
enum class QuitChoice { Cancel, Quit, HandOver };

// 退出's question. While this program runs the watches, it says that they stop with it and
// offers to hand them to the service (lumitra watch daemon) instead; a service that cannot be
// started is said, and the program stays.
QuitChoice askToQuit(Dialogs &dialogs, QWidget *parent, const WatchHost *host);

} // namespace lumitra::ui
