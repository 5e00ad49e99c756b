/*
 * Shows the search history. A list of searches sits on top; below it are tabs with the selected
 * search's results and its page log. When the list is narrowed to one watch, a synthetic
 * unread-news row may head it. refresh() rebuilds the search list and restores the selection.
 * showSelected() then reloads the results, which HistoryResultModel fetches lazily in batches,
 * along with the page rows, and marks news as seen. The buttons and the context menu act on
 * selectedSearch(). Reading news, whether a round's new results or the unread row's batches, marks
 * those results seen and emits newsRead.
 */
#include "ui/historywindow.h"

#include "core/files/results.h"
#include "core/watches/watchstore.h"
#include "ui/appearance.h"
#include "ui/dialogs.h"
#include "ui/followmenu.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace lumitra::ui {

namespace {

// Data kept on column 0 of the search list: the search id (0 for the unread row), the watch id (0
// for a search not made by a watch), and a flag for the unread row.
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kWatchRole = Qt::UserRole + 2;
constexpr int kUnreadRole = Qt::UserRole + 3; // the row of a watch's unread news

// An invalid time gives an empty cell instead of a formatted date.
QString localTime(const QDateTime &t)
{
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// Summarises the keywords, for example 含：a b；不含：c. The match description is appended only when the
// match is not exact.
QString keywordsText(const SearchSettings &s)
{
    if (!s.filterEnabled)
        return QStringLiteral("（不筛选）");
    QString text = QStringLiteral("含：") + keywordSummary(s.mustContain);
    const QString without = keywordSummary(s.mustNot);
    if (!without.isEmpty())
        text += QStringLiteral("；不含：") + without;
    // How they matched, when not exactly.
    if (!s.match.isExact())
        text += QStringLiteral("（%1）").arg(s.match.description());
    return text;
}

// Every cell is read-only, and its tooltip repeats the text, so text cut off by a narrow column
// can still be read.
QStandardItem *cell(const QString &text)
{
    auto *item = new QStandardItem(visibleText(text));
    item->setEditable(false);
    item->setToolTip(visibleText(text));
    return item;
}

// Numbers are right-aligned but stored as text.
QStandardItem *number(qint64 value)
{
    auto *item = cell(QString::number(value));
    item->setData(Qt::AlignRight, Qt::TextAlignmentRole);
    return item;
}

} // namespace

// Joins the lines of a keyword memo with spaces. For example, "a\nb\n" splits into a, b and an
// empty line; only that last empty line is dropped, giving "a b".
QString keywordSummary(const QString &memo)
{
    QStringList lines = memo.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines.join(QLatin1Char(' '));
}

// ---- the results of one search --------------------------------------------------------------

HistoryResultModel::HistoryResultModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

// Resets the model to a new scope and filter. Rows are counted only when the scope names a search
// or a watch's unread list; otherwise the model stays empty. The first batch is fetched at once,
// and the returned problem text is empty on success.
QString HistoryResultModel::show(HistoryStore *store, HistoryStore::ResultScope scope, const QString &filter)
{
    beginResetModel();
    m_store = store;
    m_scope = scope;
    m_read = 0;
    m_filter = filter;
    m_rows.clear();
    m_total = 0;
    m_problem.clear();
    if (store && (scope.searchId || scope.unreadOfWatch)) {
        const Expected<qint64> count = store->resultCount(scope, filter);
        m_total = count.value_or(0);
        m_problem = count.problem();
    }
    endResetModel();
    // Loading the first batch here lets a read failure come back as show's return value, instead
    // of surfacing later during the view's own fetchMore.
    if (canFetchMore({}))
        fetchMore({});
    return m_problem;
}

int HistoryResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int HistoryResultModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 6;
}

QVariant HistoryResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const HistoryStore::ResultRow &r = m_rows.at(index.row());
    // For unseen rows, the title tooltip is prefixed as unread. This check comes first so the
    // generic tooltip below does not take over.
    if (role == Qt::ToolTipRole && r.unseen && index.column() == 0)
        return QStringLiteral("未读的新结果：") + visibleText(r.title);
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        // Sticky rows show the entry's shownTitle rather than the raw title.
        case 0: return visibleText(r.sticky ? r.entry().shownTitle() : r.title);
        case 1: return visibleText(r.address);
        case 2: return visibleText(r.author);
        // A negative reply count means unknown and leaves the cell empty.
        case 3: return r.replies >= 0 ? QVariant(r.replies) : QVariant();
        case 4: return r.line;
        case 5: return localTime(r.firstSeenAt);
        }
    }
    // New rows are bold in every column, but the "new" picture appears only in the title column.
    if (role == Qt::FontRole && r.isNew) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    if (role == Qt::DecorationRole && r.isNew && index.column() == 0)
        return picture(QStringLiteral("new"));
    // The yellow background follows unseen, not isNew.
    if (role == Qt::BackgroundRole && r.unseen)
        return QColor(255, 246, 200); // news not read before this showing

    return {};
}

QVariant HistoryResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char16_t *const titles[] = {u"标题", u"网址", u"作者", u"回复", u"列表行号", u"首次发现"};
    // Six titles, matching columnCount. Any other section, or a vertical header, has no label.
    return section >= 0 && section < 6 ? QString::fromUtf16(titles[section]) : QVariant();
}

bool HistoryResultModel::canFetchMore(const QModelIndex &parent) const
{
    // Keeps fetching while fewer rows are loaded than the count taken in show.
    return !parent.isValid() && m_store && m_rows.size() < m_total;
}

void HistoryResultModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    // Unread news read by this showing has left the unread list: what follows it is further on
    // by as many rows fewer.
    const qint64 offset = m_scope.unreadOfWatch ? m_rows.size() - m_read : m_rows.size();
    const auto read = m_store->results(m_scope, m_filter, offset, kBatch);
    // An empty or failed read clamps the total to the rows already loaded, which makes
    // canFetchMore false and stops further fetching.
    if (!read || read->isEmpty()) {
        m_problem = read.problem();
        m_total = m_rows.size(); // the history changed under the view, or cannot be read
        return;
    }
    const QList<HistoryStore::ResultRow> &more = *read;
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + more.size()) - 1);
    m_rows.append(more);
    endInsertRows();
    // Only the unread scope marks rows as it shows them. m_read grows only when markSeen succeeds,
    // so rows that are still unread keep their place in the offset arithmetic.
    if (m_scope.unreadOfWatch) {
        QList<qint64> ids;
        for (const HistoryStore::ResultRow &r : more)
            ids << r.id;
        if (m_store->markSeen(ids)) {
            m_read += ids.size();
            // Connected to HistoryWindow::newsRead in the window's constructor.
            Q_EMIT shownNews();
        }
    }
}

// ---- the window ------------------------------------------------------------------------------

HistoryWindow::HistoryWindow(HistoryStore *store, Dialogs &dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window), m_store(store), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("historyForm"));
    setWindowTitle(QStringLiteral("搜索历史"));
    setWindowIcon(picture(QStringLiteral("history")));
    setFont(songti(12));
    resize(760, 520);

    m_searches = new QTreeView(this);
    m_searches->setObjectName(QStringLiteral("SearchList"));
    // Eight columns. Only column 0's item carries the id, watch and unread roles.
    m_searchModel = new QStandardItemModel(0, 8, this);
    m_searchModel->setHorizontalHeaderLabels({QStringLiteral("开始时间"), QStringLiteral("网址列表"),
                                              QStringLiteral("关键词"), QStringLiteral("页面"),
                                              QStringLiteral("失败"), QStringLiteral("结果"),
                                              QStringLiteral("新结果"), QStringLiteral("结束")});
    m_searches->setModel(m_searchModel);
    m_searches->setRootIsDecorated(false);
    m_searches->setUniformRowHeights(true);
    m_searches->setSelectionMode(QAbstractItemView::SingleSelection);
    m_searches->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_searches->header()->resizeSection(0, 130);
    m_searches->header()->resizeSection(1, 170);
    m_searches->header()->resizeSection(2, 150);
    // Columns 3 to 6 hold counts, so they are kept narrow.
    for (int c = 3; c <= 6; ++c)
        m_searches->header()->resizeSection(c, 44);

    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("ResultFilter"));
    m_filter->setPlaceholderText(QStringLiteral("筛选标题或网址"));
    m_filter->setClearButtonEnabled(true);
    m_results = new QTreeView(this);
    m_results->setObjectName(QStringLiteral("ResultList"));
    m_resultModel = new HistoryResultModel(this);
    connect(m_resultModel, &HistoryResultModel::shownNews, this, &HistoryWindow::newsRead);
    m_results->setModel(m_resultModel);
    m_results->setRootIsDecorated(false);
    m_results->setUniformRowHeights(true);
    m_results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_results->header()->resizeSection(0, 260);
    m_results->header()->resizeSection(1, 260);
    m_results->header()->resizeSection(2, 80);
    m_results->header()->resizeSection(3, 44);
    m_results->header()->resizeSection(4, 64);
    auto *resultTab = new QWidget(this);
    auto *resultLayout = new QVBoxLayout(resultTab);
    resultLayout->setContentsMargins(4, 4, 4, 4);
    resultLayout->addWidget(m_filter);
    resultLayout->addWidget(m_results);

    m_pages = new QTreeView(this);
    m_pages->setObjectName(QStringLiteral("PageList"));
    // Ten columns. Column 9 holds the evidence file path under Qt::UserRole for openEvidence.
    m_pageModel = new QStandardItemModel(0, 10, this);
    m_pageModel->setHorizontalHeaderLabels({QStringLiteral("行号"), QStringLiteral("网址"),
                                            QStringLiteral("结果"), QStringLiteral("HTTP"),
                                            QStringLiteral("链接"), QStringLiteral("列出"),
                                            QStringLiteral("用时(毫秒)"), QStringLiteral("主题帖行"),
                                            QStringLiteral("说明"), QStringLiteral("当时的页面")});
    m_pages->setModel(m_pageModel);
    m_pages->setRootIsDecorated(false);
    m_pages->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pages->header()->resizeSection(0, 50);
    m_pages->header()->resizeSection(1, 260);
    m_pages->header()->resizeSection(2, 170);

    m_tabs = new QTabWidget(this);
    m_tabs->addTab(resultTab, QStringLiteral("搜索结果"));
    m_tabs->addTab(m_pages, QStringLiteral("页面记录"));

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(m_searches);
    splitter->addWidget(m_tabs);
    splitter->setStretchFactor(1, 2);

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("HistorySummary"));
    // Creates each button with its object name and assigns it to the given member.
    const auto button = [this](QPushButton *&b, const char *name, const QString &text) {
        b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
    };
    button(m_save, "SaveButton", QStringLiteral("保存结果..."));
    button(m_continue, "ContinueButton", QStringLiteral("继续搜索"));
    button(m_delete, "DeleteButton", QStringLiteral("删除"));
    button(m_clear, "ClearButton", QStringLiteral("全部清除"));
    button(m_makeWatch, "MakeWatchButton", QStringLiteral("设为监视..."));
    button(m_all, "ShowAllButton", QStringLiteral("显示全部"));
    m_makeWatch->setToolTip(QStringLiteral("用这次搜索的网址列表、关键词和间隔新建一个监视任务"));
    m_watchLabel = new QLabel(this);
    m_watchLabel->setObjectName(QStringLiteral("WatchFilterLabel"));
    // The watch label and the show-all button stay hidden until showWatch is given a nonzero
    // watch.
    m_watchLabel->hide();
    m_all->hide();
    m_continue->setToolTip(QStringLiteral("从这次搜索的最后一页之后继续"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_summary, 1);
    for (QPushButton *b : {m_save, m_continue, m_delete, m_clear, m_makeWatch})
        buttons->addWidget(b);
    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(m_watchLabel, 1);
    filterRow->addWidget(m_all);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);

    // Changing the current search, or any edit of the filter text, reloads the results and pages
    // through showSelected.
    connect(m_searches->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &HistoryWindow::showSelected);
    connect(m_filter, &QLineEdit::textChanged, this, &HistoryWindow::showSelected);
    connect(m_results, &QTreeView::activated, this, &HistoryWindow::openResult);
    connect(m_pages, &QTreeView::activated, this, &HistoryWindow::openEvidence);
    m_results->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu appears only over a row; resultMenu returns null elsewhere.
    connect(m_results, &QTreeView::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (const auto menu = resultMenu(m_results->indexAt(pos)))
            menu->exec(m_results->viewport()->mapToGlobal(pos));
    });
    connect(m_save, &QPushButton::clicked, this, &HistoryWindow::saveResults);
    connect(m_continue, &QPushButton::clicked, this, &HistoryWindow::continueSelected);
    connect(m_delete, &QPushButton::clicked, this, &HistoryWindow::deleteSelected);
    connect(m_clear, &QPushButton::clicked, this, &HistoryWindow::clearAll);
    // Reads the stored search and hands it on as watchRequested. A read failure shows an error box
    // instead.
    connect(m_makeWatch, &QPushButton::clicked, this, [this] {
        const qint64 id = selectedSearch();
        if (!m_store || !id)
            return;
        if (const auto search = m_store->search(id))
            Q_EMIT watchRequested(*search);
        else
            m_dialogs.error(this, search.problem());
    });
    // Watch id 0 removes the watch filter and hides the label and button again.
    connect(m_all, &QPushButton::clicked, this, [this] { showWatch(0); });
    refresh();
}

void HistoryWindow::setStore(HistoryStore *store)
{
    m_store = store;
    refresh();
}

// Returns 0 both when nothing is selected and when the unread row is selected, because that row's
// id is 0.
qint64 HistoryWindow::selectedSearch() const
{
    const QModelIndex current = m_searches->currentIndex();
    return current.isValid() ? m_searchModel->item(current.row(), 0)->data(kIdRole).toLongLong() : 0;
}

// If no row has the id, the current index is left unchanged.
void HistoryWindow::selectSearch(qint64 id)
{
    for (int row = 0; row < m_searchModel->rowCount(); ++row) {
        if (m_searchModel->item(row, 0)->data(kIdRole).toLongLong() == id) {
            m_searches->setCurrentIndex(m_searchModel->index(row, 0));
            return;
        }
    }
}

void HistoryWindow::refresh()
{
    // The selected id is read before the rows are removed, so the selection can be restored
    // afterwards.
    const qint64 selected = selectedSearch();
    m_searchModel->removeRows(0, m_searchModel->rowCount());
    const bool unreadWasSelected = unreadSelected();
    // A missing store gives an empty list rather than a failure.
    const auto rows = m_store ? m_store->searches(m_watch) : Expected<QList<HistoryStore::SearchRow>>(QList<HistoryStore::SearchRow>{});
    const QHash<qint64, QString> watchNames = m_store ? WatchStore(*m_store).names().value_or(QHash<qint64, QString>{})
                                                      : QHash<qint64, QString>{};
    // Unread news is counted only while the list is narrowed to a watch.
    const qint64 unread = m_store && m_watch ? m_store->unseenCount(m_watch).value_or(0) : 0;
    // The unread row is added when news is waiting, or when a watch is set and the row was
    // selected. Its results and new-results columns both show the unread count.
    if (unread > 0 || (unreadWasSelected && m_watch)) {
        // The watch's news not read yet, whichever of its rounds found it.
        QList<QStandardItem *> items = {cell(QStringLiteral("未读的新结果")), cell(QStringLiteral("各轮")), cell(QString()),
                                        cell(QString()), cell(QString()), number(unread), number(unread), cell(QString())};
        items[0]->setData(0, kIdRole);
        items[0]->setData(m_watch, kWatchRole);
        items[0]->setData(true, kUnreadRole);
        QFont bold = items[0]->font();
        bold.setBold(true);
        items[0]->setFont(bold);
        m_searchModel->appendRow(items);
    }
    // A failed read adds no search rows; the problem is shown in the summary below.
    for (const HistoryStore::SearchRow &s : rows.value_or(QList<HistoryStore::SearchRow>{})) {
        QList<QStandardItem *> items = {
            cell(localTime(s.startedAt)),
            cell(s.watchId ? QStringLiteral("监视：") + watchNames.value(s.watchId) : QFileInfo(s.settings.listPath).fileName()),
            cell(keywordsText(s.settings)),
            number(s.pages),
            number(s.failedPages),
            number(s.results),
            number(s.newResults),
            cell(s.ended ? searchEndDescription(*s.ended) : QStringLiteral("正在搜索")),
        };
        items[0]->setData(s.id, kIdRole);
        items[0]->setData(s.watchId, kWatchRole);
        items[1]->setToolTip(visibleText(s.settings.listPath)); // the list by name; its whole path here
        // Rounds with failed pages get a red failure count, and rounds with new results get a bold
        // new-results count.
        if (s.failedPages > 0)
            items[4]->setForeground(QColor(180, 0, 0));
        if (s.newResults > 0) {
            QFont bold = items[6]->font();
            bold.setBold(true);
            items[6]->setFont(bold);
        }
        m_searchModel->appendRow(items);
    }
    if (!m_store)
        m_summary->setText(QStringLiteral("历史记录无法使用"));
    else if (!rows)
        m_summary->setText(QStringLiteral("历史记录无法读取：%1").arg(rows.problem()));
    else
        m_summary->setText(QStringLiteral("共 %1 次搜索").arg(rows->size()));
    {
        // The selection is restored quietly, and its search shown once.
        const QSignalBlocker quiet(m_searches->selectionModel());
        // The fallbacks run in order: the previously selected search, then the first row if the
        // unread row was selected, then the first row if the current index is still invalid.
        if (selected)
            selectSearch(selected);
        else if (unreadWasSelected && m_searchModel->rowCount() > 0)
            m_searches->setCurrentIndex(m_searchModel->index(0, 0));
        if (!m_searches->currentIndex().isValid() && m_searchModel->rowCount() > 0)
            m_searches->setCurrentIndex(m_searchModel->index(0, 0));
    }
    showSelected();
}

// Clearing the current index first makes refresh select row 0, which is the unread row when there
// is one. A watch that cannot be read gives an empty name in the label.
void HistoryWindow::showWatch(qint64 watchId)
{
    m_watch = watchId;
    QString name;
    if (m_store && watchId)
        if (const auto w = WatchStore(*m_store).watch(watchId))
            name = w->name;
    m_watchLabel->setText(QStringLiteral("只显示监视任务“%1”的各轮").arg(name));
    m_watchLabel->setVisible(watchId != 0);
    m_all->setVisible(watchId != 0);
    m_searches->setCurrentIndex({});
    refresh(); // the unread row first, when there is one, selected
}

bool HistoryWindow::unreadSelected() const
{
    const QModelIndex current = m_searches->currentIndex();
    return current.isValid() && m_searchModel->item(current.row(), 0)->data(kUnreadRole).toBool();
}

void HistoryWindow::showSelected()
{
    const qint64 id = selectedSearch();
    const bool unread = unreadSelected();
    // The unread row shows the watch's whole unread list; any other row shows its own search's
    // results.
    QString problem = m_resultModel->show(m_store, unread ? HistoryStore::ResultScope::unread(m_watch)
                                                          : HistoryStore::ResultScope::of(id),
                                          m_filter->text());
    // A round's new results are shown marked; once shown they are news no more (the unread
    // list marks what it shows as it shows it).
    const qint64 watch = id ? m_searchModel->item(m_searches->currentIndex().row(), 0)->data(kWatchRole).toLongLong() : 0;
    // A selected round is marked seen only when its watch has unseen news. newsRead is emitted
    // only if the marking succeeds. The unread row has id 0, so it skips this step and marks rows
    // in fetchMore instead.
    if (watch && m_store && m_store->unseenCount(watch).value_or(0) > 0 && m_store->markSeenInSearch(id))
        Q_EMIT newsRead();
    m_pageModel->removeRows(0, m_pageModel->rowCount());
    if (m_store && id) {
        const auto pages = m_store->pages(id);
        // A problem reading the results takes precedence over a problem reading the pages.
        if (!pages && problem.isEmpty())
            problem = pages.problem();
        for (const HistoryStore::PageRow &p : pages.value_or(QList<HistoryStore::PageRow>{})) {
            QList<QStandardItem *> items = {
                number(p.line), cell(p.address), cell(outcomeDescription(p.outcome, p.httpStatus)),
                cell(p.httpStatus > 0 ? QString::number(p.httpStatus) : QString()),
                number(p.linksRead), number(p.linksListed),
                cell(p.loadMs >= 0 ? QString::number(p.loadMs) : QString()),
                cell(p.threadRows >= 0 ? QString::number(p.threadRows) : QString()), cell(p.note),
                cell(p.evidence.isEmpty() ? QString() : QStringLiteral("打开")),
            };
            if (!p.evidence.isEmpty()) {
                // What the page showed, kept beside the history: opened by a double click.
                const QString file = m_store->evidenceFile(p.evidence);
                // The full evidence path is stored in the cell for openEvidence.
                items[9]->setData(file, Qt::UserRole);
                items[9]->setToolTip(file);
            }
            // Failed pages are red in every column.
            if (isFailure(p.outcome))
                for (QStandardItem *item : items)
                    item->setForeground(QColor(180, 0, 0));
            m_pageModel->appendRow(items);
        }
    }
    // On success, the summary set by refresh stays. Any problem replaces it.
    if (!problem.isEmpty())
        m_summary->setText(QStringLiteral("历史记录无法读取：%1").arg(problem));
    updateButtons();
}

void HistoryWindow::updateButtons()
{
    const qint64 id = selectedSearch();
    // The search currently running cannot be continued or deleted. Saving needs at least one
    // result under the current filter.
    const bool running = m_store && id && m_store->currentSearch() == id;
    m_save->setEnabled(id && m_resultModel->total() > 0);
    m_continue->setEnabled(id && !running);
    m_delete->setEnabled(id && !running);
    m_clear->setEnabled(m_store && m_searchModel->rowCount() > 0);
}

void HistoryWindow::openEvidence(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // The evidence path is always taken from column 9, whichever column was activated. Rows
    // without evidence have no path and do nothing.
    const QString file = m_pageModel->item(index.row(), 9)->data(Qt::UserRole).toString();
    if (!file.isEmpty())
        openOrSay(m_dialogs, this, QUrl::fromLocalFile(file));
}

std::unique_ptr<QMenu> HistoryWindow::resultMenu(const QModelIndex &index)
{
    if (!index.isValid())
        return nullptr;
    // The entry is copied, so the menu's actions keep their own data even if the model resets.
    const ResultEntry entry = m_resultModel->row(index.row());
    auto menu = std::make_unique<QMenu>(this);
    menu->addAction(QStringLiteral("复制标题"), this, [entry] { QApplication::clipboard()->setText(entry.title); });
    menu->addAction(QStringLiteral("复制网址"), this, [entry] { QApplication::clipboard()->setText(entry.address); });
    menu->addAction(QStringLiteral("在浏览器中打开"), this, [this, index] { openResult(index); });
    const qint64 id = selectedSearch();
    // The unread row acts for the filtered watch, and a search row for its own watch. A search not
    // made by a watch gives 0, which makes addFollowActions offer the watch submenus.
    const qint64 watch = unreadSelected() ? m_watch
                         : id             ? m_searchModel->item(m_searches->currentIndex().row(), 0)->data(kWatchRole).toLongLong()
                                          : 0;
    addFollowActions(menu.get(), m_store, entry, watch, m_dialogs, this);
    return menu;
}

void HistoryWindow::openResult(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const QString address = m_resultModel->row(index.row()).address;
    // Only web addresses are opened; any other address is ignored without a message.
    if (isWebAddress(address))
        openOrSay(m_dialogs, this, QUrl(address));
}

void HistoryWindow::saveResults()
{
    const qint64 id = selectedSearch();
    if (!m_store || !id)
        return;
    QString chosenFilter;
    const QString path = m_dialogs.saveFile(this, QStringLiteral("搜索结果保存为"), QString(),
                                            resultFileFilter(), QStringLiteral("txt"), &chosenFilter);
    if (path.isEmpty())
        return;
    // Re-reads every result under the current filter from the store, so batches not yet loaded
    // into the view are saved too.
    const auto rows = m_store->results(id, m_filter->text());
    if (!rows) {
        m_dialogs.error(this, QStringLiteral("历史记录无法读取：%1").arg(rows.problem()));
        return;
    }
    QList<ResultEntry> entries;
    for (const HistoryStore::ResultRow &r : *rows)
        entries.append(r.entry());
    try {
        // The format follows the chosen path and filter. Write failures arrive as a thrown Error
        // and are shown in an error box.
        lumitra::saveResults(path, entries, resultFormatFor(path, chosenFilter));
        m_summary->setText(QStringLiteral("结果已保存到 %1").arg(QDir::toNativeSeparators(path)));
    } catch (const Error &e) {
        m_dialogs.error(this, e.message());
    }
}

void HistoryWindow::continueSelected()
{
    const qint64 id = selectedSearch();
    if (!m_store || !id)
        return;
    // Continuing, like making a watch, only emits the stored search; the search itself is run by
    // whoever handles the signal.
    if (const auto search = m_store->search(id))
        Q_EMIT continueRequested(*search);
    else
        m_dialogs.error(this, search.problem());
}

void HistoryWindow::deleteSelected()
{
    const qint64 id = selectedSearch();
    if (!m_store || !id)
        return;
    if (!m_dialogs.confirm(this, QStringLiteral("删除这次搜索的历史记录吗?")))
        return;
    // The list is refreshed even when deletion fails, so it matches whatever the store now holds.
    if (const Done done = m_store->deleteSearch(id); !done)
        m_dialogs.error(this, done.problem());
    refresh();
}

void HistoryWindow::clearAll()
{
    if (!m_store)
        return;
    if (!m_dialogs.confirm(this, QStringLiteral("清除全部搜索历史吗?")))
        return;
    // The same applies after clearing: the list is refreshed whatever the result.
    if (const Done done = m_store->clearAll(); !done)
        m_dialogs.error(this, done.problem());
    refresh();
}

} // namespace lumitra::ui
