#pragma once

#include <memory>

#include "core/base/errors.h"
#include "core/stores/history.h"

#include <QAbstractTableModel>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTabWidget;
class QTreeView;
class QMenu;

namespace lumitra::ui {

class Dialogs;

// A memo's keywords on one line, for lists.
QString keywordSummary(const QString &memo);

// The results of one search of the history, fetched a few hundred rows at a time as the view
// scrolls, so a search of any size opens at once.
class HistoryResultModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit HistoryResultModel(QObject *parent = nullptr);

    // Shows the results of a search, or a watch's unread news across its rounds; answers why
    // they cannot be read, or nothing. Unread news is read once it is shown: each batch as it
    // is fetched (shownNews tells), and no other.
    QString show(HistoryStore *store, HistoryStore::ResultScope scope, const QString &filter);
    qint64 total() const { return m_total; }
    QString problem() const { return m_problem; }
    const HistoryStore::ResultRow &row(int row) const { return m_rows.at(row); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    static constexpr int kBatch = 500;

Q_SIGNALS:
    void shownNews();

private:
    HistoryStore *m_store = nullptr;
    HistoryStore::ResultScope m_scope;
    qint64 m_read = 0; // unread news marked read by this showing (the unread list shrinks by as many)
    QString m_filter;
    qint64 m_total = 0;
    QString m_problem;
    QList<HistoryStore::ResultRow> m_rows;
};

// 历史: the searches of the history, newest first; for the one selected, its results (new
// ones marked, a filter over titles and addresses) and what each page did, failed pages first.
class HistoryWindow : public QWidget
{
    Q_OBJECT
public:
    HistoryWindow(HistoryStore *store, Dialogs &dialogs, QWidget *parent = nullptr);

    void setStore(HistoryStore *store);
    void refresh(); // reads the list of searches again, keeping the selection
    // Only the rounds of a watch (0: every search). With news not yet read, the list begins with
    // a row of it (all of it, whichever round found it), selected.
    void showWatch(qint64 watchId);
    // Whether the row selected is that of the watch's unread news.
    bool unreadSelected() const;
    qint64 shownWatch() const { return m_watch; }
    qint64 selectedSearch() const;
    void selectSearch(qint64 id);

    // Actions, also run by the buttons.
    void saveResults();
    // A page's row: what it showed when it failed, was challenged or lost its links (kept).
    void openEvidence(const QModelIndex &index);
    void continueSelected();
    void deleteSelected();
    void clearAll();

    // A result's menu (copy, open, and for a watch's result 关注此帖, 关注作者, 为什么没有通知).
    std::unique_ptr<QMenu> resultMenu(const QModelIndex &index);

    QTreeView *searchView() const { return m_searches; }
    QTreeView *resultView() const { return m_results; }
    QTreeView *pageView() const { return m_pages; }
    QLineEdit *filterEdit() const { return m_filter; }
    HistoryResultModel *resultModel() const { return m_resultModel; }
    QStandardItemModel *searchModel() const { return m_searchModel; }
    QStandardItemModel *pageModel() const { return m_pageModel; }

Q_SIGNALS:
    // The user asked to continue a stopped search from the line after its last page.
    void continueRequested(const lumitra::HistoryStore::SearchRow &search);
    // 设为监视: a watch of the selected search's list, keywords and interval.
    void watchRequested(const lumitra::HistoryStore::SearchRow &search);
    // A watch's news was shown, so it is news no more.
    void newsRead();

private:
    void showSelected();
    void openResult(const QModelIndex &index);
    void updateButtons();

    HistoryStore *m_store;
    Dialogs &m_dialogs;
    QTreeView *m_searches = nullptr;
    QStandardItemModel *m_searchModel = nullptr;
    QLineEdit *m_filter = nullptr;
    QTreeView *m_results = nullptr;
    HistoryResultModel *m_resultModel = nullptr;
    QTreeView *m_pages = nullptr;
    QStandardItemModel *m_pageModel = nullptr;
    QTabWidget *m_tabs = nullptr;
    QLabel *m_summary = nullptr;
    QPushButton *m_save = nullptr, *m_continue = nullptr, *m_delete = nullptr, *m_clear = nullptr,
                *m_makeWatch = nullptr, *m_all = nullptr;
    QLabel *m_watchLabel = nullptr;
    qint64 m_watch = 0;
};

} // namespace lumitra::ui
