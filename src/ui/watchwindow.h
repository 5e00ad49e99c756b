#pragma once

#include "core/news/channels.h"
#include "core/news/alerts.h"
#include "core/news/notice.h"
#include "core/watches/watchstore.h"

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

// How a test message is sent (the real sender, unless a test puts another in).
using NoticeSender = std::function<Done(const Channel &, const Notice &)>;

// A watch's settings: its name, its pages (typed, pasted, imported from a list file or made by
// the generator's rules), its keywords and how they match, its pace and period, where its news
// goes (with a 测试 that sends a test message and shows the answer). Saving checks it: a line
// that is not an address is named, with its number, and the editor stays open.
class WatchEditor : public QDialog
{
    Q_OBJECT
public:
    WatchEditor(WatchStore &store, Dialogs &dialogs, QWidget *parent = nullptr);
    ~WatchEditor() override;

    void setSender(NoticeSender sender) { m_sender = std::move(sender); }
    // Sends a test message to each address in the field, on a thread of its own; the answer
    // shows beside the button (testFinished when it has).
    void testChannels();

    void setWatch(const Watch &watch);
    Watch watch() const;           // as the fields hold it
    qint64 savedId() const { return m_saved; }
    void accept() override;        // saves, or says why not and stays open

    void importList();             // 导入列表...
    void generate();               // 按规则生成

    QLineEdit *nameEdit = nullptr;
    QPlainTextEdit *pagesEdit = nullptr;
    QLabel *pageCount = nullptr;
    QPlainTextEdit *mustEdit = nullptr, *notEdit = nullptr;
    QCheckBox *filterBox = nullptr, *pausedBox = nullptr;
    QSpinBox *intervalBox = nullptr, *everyBox = nullptr;
    QLineEdit *prefixEdit = nullptr, *fromEdit = nullptr, *toEdit = nullptr, *suffixEdit = nullptr;
    QPlainTextEdit *channelsEdit = nullptr;
    QPushButton *testButton = nullptr;
    QLabel *testResult = nullptr;
    QCheckBox *ignoreCaseBox = nullptr, *foldWidthBox = nullptr, *foldChineseBox = nullptr, *regexBox = nullptr;
    QCheckBox *stopWhenSeenBox = nullptr;
    QSpinBox *fullEveryBox = nullptr, *followNextBox = nullptr;
    QLineEdit *nextSelectorEdit = nullptr;

Q_SIGNALS:
    void testFinished();

private:
    void countPages();

    WatchStore &m_store;
    Dialogs &m_dialogs;
    Watch m_watch;
    qint64 m_saved = 0;
    NoticeSender m_sender;
    QThread *m_test = nullptr;
};

// Settings of every watch: the notification addresses of watches that name none, and where the
// feeds are served (off unless an address is given).
class NotifySettings : public QDialog
{
    Q_OBJECT
public:
    NotifySettings(HistoryStore &history, Dialogs &dialogs, QWidget *parent = nullptr);
    void load();
    void accept() override; // saves, or says why not and stays open

    QPlainTextEdit *channelsEdit = nullptr;
    QCheckBox *serveBox = nullptr;
    QLineEdit *serverEdit = nullptr;
    QSpinBox *hostsBox = nullptr;
    QLabel *feedsLabel = nullptr;

private:
    HistoryStore &m_history;
    Dialogs &m_dialogs;
};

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

    QTreeView *watchView() const { return m_view; }
    QStandardItemModel *watchModel() const { return m_model; }
    WatchEditor *editor() const { return m_editor; }
    NotifySettings *settingsDialog() const { return m_settings; }
    // The data folder, for the feeds' paths.
    void setDataFolder(const QString &appDir) { m_appDir = appDir; showDetails(); }

Q_SIGNALS:
    void runRequested(qint64 watchId);
    void resultsRequested(qint64 watchId);
    void changed();

private:
    void openEditor(const Watch &watch);
    void updateButtons();
    void showDetails(); // the selected watch's health, messages not delivered, feed

    HistoryStore *m_history;
    std::unique_ptr<WatchStore> m_store;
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
                *m_export = nullptr, *m_settingsButton = nullptr;
    WatchEditor *m_editor = nullptr;
    NotifySettings *m_settings = nullptr;
    QString m_appDir;
    QTimer *m_follow = nullptr;
    qint64 m_dataVersion = -1;
};


} // namespace lumitra::ui
