/*
 * Holds the result list for a table view. Rows are stored in blocks of 4096 that never move. Each
 * row keeps its "title|address" caption, the title's length, an index into a page table and, for a
 * thread, an index into a thread table. Consecutive results from the same page and line share one
 * page entry. append() adds rows, and with the first thread it grows the columns from one to four.
 * at() rebuilds a full ResultEntry from these pieces, and clear() empties everything.
 * setUpResultView sets the view up and lays the header out again whenever the column count
 * changes.
 */
#include "ui/resultmodel.h"

#include "ui/appearance.h"

#include <QDateTime>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>

namespace lumitra::ui {

void setUpResultView(QTableView *view)
{
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A fixed row height lets the view place rows without measuring each one.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setStretchLastSection(true); // the column follows the list's width
    // With threads, the caption takes what the author and the counts leave.
    QHeaderView *header = view->horizontalHeader();
    // This fires when append() inserts the thread columns (count 4) and when clear() resets to one
    // column. With one column the only section stretches. With four, Caption stretches and the
    // other three get fixed widths, so Views, now last, no longer stretches.
    QObject::connect(header, &QHeaderView::sectionCountChanged, view, [header](int, int count) {
        header->setStretchLastSection(count <= 1);
        if (count <= 1)
            return;
        header->setSectionResizeMode(ResultModel::Caption, QHeaderView::Stretch);
        header->resizeSection(ResultModel::Author, 90);
        header->resizeSection(ResultModel::Replies, 48);
        header->resizeSection(ResultModel::Views, 56);
    });
}

ResultModel::ResultModel(QObject *parent)
    : QAbstractTableModel(parent), m_newIcon(picture(QStringLiteral("new")))
{
    m_bold.setBold(true);
}

int ResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

int ResultModel::columnCount(const QModelIndex &parent) const
{
    // Four columns (Caption to Views) once a thread has been listed, otherwise only Caption.
    return parent.isValid() ? 0 : m_threadColumns ? 4 : 1;
}

QVariant ResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_count)
        return {};
    const Row &row = rowAt(index.row());
    if (index.column() != Caption) {
        // Rows that are not threads leave the extra columns blank. Those columns answer only
        // display and alignment.
        if (row.thread < 0 || (role != Qt::DisplayRole && role != Qt::TextAlignmentRole))
            return {};
        const Thread &t = m_threads[size_t(row.thread)];
        if (role == Qt::TextAlignmentRole)
            return index.column() == Author ? QVariant() : QVariant(Qt::AlignRight | Qt::AlignVCenter);
        switch (index.column()) {
        case Author: return visibleText(t.author);
        // -1 stands for a count the entry did not have, and it shows as an empty cell.
        case Replies: return t.replies >= 0 ? QVariant(t.replies) : QVariant();
        case Views: return t.views >= 0 ? QVariant(t.views) : QVariant();
        }
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return visibleText(row.caption); // no control character can disguise a row
    case Qt::ToolTipRole: {
        QString tip = visibleText(row.caption);
        // A new row says it is new. An older one shows when it was first seen, if that is known
        // (firstSeen above 0).
        if (row.isNew)
            tip += QStringLiteral("\n新结果：以前的搜索没有列出过这个网址");
        else if (row.firstSeen > 0)
            tip += QStringLiteral("\n首次发现：")
                   + QDateTime::fromSecsSinceEpoch(row.firstSeen).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        return tip;
    }
    case Qt::FontRole:
        return row.isNew ? QVariant(m_bold) : QVariant();
    case Qt::DecorationRole:
        return row.isNew ? QVariant(m_newIcon) : QVariant();
    default:
        return {};
    }
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Caption: return m_threadColumns ? QStringLiteral("主题帖列表") : QStringLiteral("网页链接列表");
    case Author: return QStringLiteral("作者");
    case Replies: return QStringLiteral("回复");
    case Views: return QStringLiteral("查看");
    }
    return {};
}

void ResultModel::append(const QList<ResultEntry> &entries)
{
    if (entries.isEmpty())
        return;
    // The thread columns appear with the first thread.
    if (!m_threadColumns && std::any_of(entries.begin(), entries.end(), [](const ResultEntry &e) { return e.thread; })) {
        // The columns are inserted before the rows, and the Caption header is refreshed because
        // its title switches to the thread list's.
        beginInsertColumns({}, Author, Views);
        m_threadColumns = true;
        endInsertColumns();
        Q_EMIT headerDataChanged(Qt::Horizontal, Caption, Caption);
    }
    const int first = m_count;
    // Rows are numbered from the current count: with 10 rows and 3 entries, rows 10 to 12 are
    // inserted.
    beginInsertRows({}, first, first + int(entries.size()) - 1);
    for (const ResultEntry &e : entries) {
        // The results of one harvest come from one page: one entry in the page table for them all.
        if (m_pages.isEmpty() || e.page != m_pages.last().address || e.line != m_pages.last().line)
            m_pages.append({e.page, e.line});
        // A new block is allocated at rows 0, 4096, 8192 and so on. Earlier blocks are never
        // reallocated.
        if (m_count % kBlock == 0)
            m_blocks.push_back(std::make_unique<Row[]>(kBlock));
        Row &row = m_blocks.back()[m_count % kBlock];
        row.caption = e.caption();
        // Drops spare capacity, since there may be millions of captions.
        row.caption.squeeze();
        row.titleLength = quint32(e.shownTitle().size());
        row.page = quint32(m_pages.size() - 1);
        row.thread = -1;
        if (e.thread) {
            row.thread = qint32(m_threads.size());
            m_threads.push_back({e.author, e.replies, e.views, e.sticky, e.time, e.key});
        }
        row.isNew = e.isNew;
        // Milliseconds become seconds, clamped to fit quint32. at() multiplies by 1000 again, so
        // parts of a second are lost.
        row.firstSeen = quint32(std::clamp<qint64>(e.firstSeen / 1000, 0, 0xFFFFFFFF));
        m_newCount += e.isNew ? 1 : 0;
        ++m_count;
    }
    endInsertRows();
}

void ResultModel::clear()
{
    beginResetModel();
    m_blocks.clear();
    m_count = 0;
    m_pages.clear();
    m_threads.clear();
    // Back to one column; the header's count handler restores the stretch of the last section.
    m_threadColumns = false;
    m_newCount = 0;
    endResetModel();
}

ResultEntry ResultModel::at(int row) const
{
    const Row &r = rowAt(row);
    const Page &page = m_pages.at(r.page);
    ResultEntry e;
    e.title = r.caption.left(r.titleLength);
    e.address = r.caption.mid(r.titleLength + 1);
    if (r.thread >= 0) {
        const Thread &t = m_threads[size_t(r.thread)];
        e.thread = true;
        e.author = t.author;
        e.replies = t.replies;
        e.views = t.views;
        e.sticky = t.sticky;
        e.time = t.time;
        e.key = t.key;
        // The caption of a pinned thread begins with the sticky mark, which is stripped so the
        // entry gets its bare title.
        if (t.sticky)
            e.title = e.title.mid(stickyMark().size());
    }
    e.page = page.address;
    e.line = page.line;
    e.isNew = r.isNew;
    e.firstSeen = qint64(r.firstSeen) * 1000;
    return e;
}

// Rebuilds every row through at(), so the cost grows with the whole list.
QList<ResultEntry> ResultModel::entries() const
{
    QList<ResultEntry> out;
    out.reserve(m_count);
    for (int i = 0; i < m_count; ++i)
        out.append(at(i));
    return out;
}

} // namespace lumitra::ui
