#include "ui/resultmodel.h"

#include "ui/appearance.h"

#include <QDateTime>
#include <QHeaderView>
#include <QTableView>

namespace lumitra::ui {

void setUpResultView(QTableView *view)
{
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setStretchLastSection(true); // the column follows the list's width
}

ResultModel::ResultModel(QObject *parent)
    : QAbstractListModel(parent), m_newIcon(picture(QStringLiteral("new")))
{
    m_bold.setBold(true);
}

int ResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

QVariant ResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_count)
        return {};
    const Row &row = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return visibleText(row.caption); // no control character can disguise a row
    case Qt::ToolTipRole: {
        QString tip = visibleText(row.caption);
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
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QStringLiteral("网页链接列表");
    return {};
}

void ResultModel::append(const QList<ResultEntry> &entries)
{
    if (entries.isEmpty())
        return;
    const int first = m_count;
    beginInsertRows({}, first, first + int(entries.size()) - 1);
    for (const ResultEntry &e : entries) {
        // The results of one harvest come from one page: one entry in the page table for them all.
        if (m_pages.isEmpty() || e.page != m_pages.last().address || e.line != m_pages.last().line)
            m_pages.append({e.page, e.line});
        if (m_count % kBlock == 0)
            m_blocks.push_back(std::make_unique<Row[]>(kBlock));
        Row &row = m_blocks.back()[m_count % kBlock];
        row.caption = e.caption();
        row.caption.squeeze();
        row.titleLength = quint32(e.title.size());
        row.page = quint32(m_pages.size() - 1);
        row.isNew = e.isNew;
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
    e.page = page.address;
    e.line = page.line;
    e.isNew = r.isNew;
    e.firstSeen = qint64(r.firstSeen) * 1000;
    return e;
}

QList<ResultEntry> ResultModel::entries() const
{
    QList<ResultEntry> out;
    out.reserve(m_count);
    for (int i = 0; i < m_count; ++i)
        out.append(at(i));
    return out;
}

} // namespace lumitra::ui
