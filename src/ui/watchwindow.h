#pragma once

#include "core/watches/desk.h"
#include "ui/watcheditor.h"

#include <QDialog>
#include <QSet>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStandardItemModel;
class QTreeView;
class QThread;
class QTimer;

namespace lumitra {
class HistoryStore;
}

namespace lumitra::ui {

class Dialogs;

// 监视: the watches, each with its period, last round, next round, health and news not yet
// opened. New, edit, duplicate, delete, run now, pause or resume, open its results, import and
// export, and whether the program starts at login.
class WatchWindow : public QWidget
{
    Q_OBJECT
public:
    WatchWindow(HistoryStore *history, Dialogs &dialogs, QWidget *parent = nullptr);
    ~WatchWindow() override;

    // Which watches have a round under way (told by whoever schedules them).
    void setRunning(std::function<bool(qint64)> running) { m_running = std::move(running); }
    // Who runs the watches, in words ("本窗口", "lumitra-watchd (pid 123)").
    void setSchedulerText(const QString &text);
    // The program that starts at login.
    void setProgram(const QString &program) { m_program = program; }

    void refresh();
    // While the window is shown, the history is looked at every `ms` for changes made by anyone
    // (the service's rounds, a command in a terminal), and the list follows them.
    void setFollowInterval(int ms);
    qint64 selectedWatch() const;
    void selectWatch(qint64 id);

    // Actions, also run by the buttons.
    void newWatch(const Watch &proposal = {});
    void editSelected();
    void duplicateSelected();
    void deleteSelected();
    void pauseOrResumeSelected();
    void importWatches();
    void exportWatches();
    void notifySettings(); // 通知设置...
    void whyNotSent();     // 为什么没有通知...: asks for a thread, answers in one sentence

    QTreeView *watchView() const { return m_view; }
    QStandardItemModel *watchModel() const { return m_model; }
    WatchEditor *editor() const { return m_editor; }
    NotifySettings *settingsDialog() const { return m_settings; }
    // The data folder, for the feeds.
    void setDataFolder(const QString &appDir);

Q_SIGNALS:
    void runRequested(qint64 watchId);
    void resultsRequested(qint64 watchId);
    void changed();

private:
    void openEditor(const Watch &watch);
    void updateButtons();
    void showDetails(); // the selected watch's health, messages not delivered, feed

    HistoryStore *m_history;
    std::unique_ptr<WatchDesk> m_desk;
    WatchStore *m_store = nullptr; // the desk's
    Dialogs &m_dialogs;
    std::function<bool(qint64)> m_running;
    QString m_program;
    QTreeView *m_view = nullptr;
    QStandardItemModel *m_model = nullptr;
    QLabel *m_scheduler = nullptr;
    QLabel *m_problem = nullptr;
    QLabel *m_details = nullptr;
    QCheckBox *m_autostart = nullptr;
    QPushButton *m_new = nullptr, *m_edit = nullptr, *m_duplicate = nullptr, *m_delete = nullptr,
                *m_run = nullptr, *m_pause = nullptr, *m_results = nullptr, *m_import = nullptr,
                *m_export = nullptr, *m_settingsButton = nullptr, *m_why = nullptr;
    WatchEditor *m_editor = nullptr;
    NotifySettings *m_settings = nullptr;
    QString m_appDir;
    QTimer *m_follow = nullptr;
    qint64 m_dataVersion = -1;
};


} // namespace lumitra::ui
