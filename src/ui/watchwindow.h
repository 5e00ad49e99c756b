#pragma once

#include "core/watches.h"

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

namespace lumitra {
class HistoryStore;
}

namespace lumitra::ui {

class Dialogs;

// A watch's settings: its name, its pages (typed, pasted, imported from a list file or made by
// the generator's rules), its keywords, its pace and period. Saving checks it: a line that is not
// an address is named, with its number, and the editor stays open.
class WatchEditor : public QDialog
{
    Q_OBJECT
public:
    WatchEditor(WatchStore &store, Dialogs &dialogs, QWidget *parent = nullptr);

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

private:
    void countPages();

    WatchStore &m_store;
    Dialogs &m_dialogs;
    Watch m_watch;
    qint64 m_saved = 0;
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

    QTreeView *watchView() const { return m_view; }
    QStandardItemModel *watchModel() const { return m_model; }
    WatchEditor *editor() const { return m_editor; }

Q_SIGNALS:
    void runRequested(qint64 watchId);
    void resultsRequested(qint64 watchId);
    void changed();

private:
    void openEditor(const Watch &watch);
    void updateButtons();

    HistoryStore *m_history;
    std::unique_ptr<WatchStore> m_store;
    Dialogs &m_dialogs;
    std::function<bool(qint64)> m_running;
    QString m_program;
    QTreeView *m_view = nullptr;
    QStandardItemModel *m_model = nullptr;
    QLabel *m_scheduler = nullptr;
    QLabel *m_problem = nullptr;
    QCheckBox *m_autostart = nullptr;
    QPushButton *m_new = nullptr, *m_edit = nullptr, *m_duplicate = nullptr, *m_delete = nullptr,
                *m_run = nullptr, *m_pause = nullptr, *m_results = nullptr, *m_import = nullptr,
                *m_export = nullptr;
    WatchEditor *m_editor = nullptr;
};

// How a watch is doing, in words, from its latest round: 正常, 失败 (and which pages), 未运行.
QString watchHealthText(const WatchState &state);

} // namespace lumitra::ui
