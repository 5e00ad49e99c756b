#include "ui/resultmodel.h"

#include "ui/appearance.h"

#include <QDateTime>

namespace lumitra::ui {

ResultModel::ResultModel(QObject *parent)
    : QAbstractListModel(parent), m_newIcon(picture(QStringLiteral("new")))
{
    m_bold.setBold(true);
}

int ResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return visibleText(row.caption); // no control character can disguise a row
    case Qt::ToolTipRole: {
        QString tip = visibleText(row.caption);
        if (row.isNew)
            tip += QStringLiteral("\n新结果：以前的搜索没有列出过这个网址");
        else if (row.firstSeen > 0)
            tip += QStringLiteral("\n首次发现：")
                   + QDateTime::fromMSecsSinceEpoch(row.firstSeen).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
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
    // The results of one harvest come from one page.
    if (m_pages.isEmpty() || m_pages.last().address != entries.first().page
        || m_pages.last().line != entries.first().line)
        m_pages.append({entries.first().page, entries.first().line});
    const int first = int(m_rows.size());
    beginInsertRows({}, first, first + int(entries.size()) - 1);
    m_rows.reserve(m_rows.size() + entries.size());
    for (const ResultEntry &e : entries) {
        if (e.page != m_pages.last().address || e.line != m_pages.last().line)
            m_pages.append({e.page, e.line});
        Row row;
        row.caption = e.caption();
        row.titleLength = quint32(e.title.size());
        row.page = quint32(m_pages.size() - 1);
        row.isNew = e.isNew;
        row.firstSeen = e.firstSeen;
        m_newCount += e.isNew ? 1 : 0;
        m_rows.append(std::move(row));
    }
    endInsertRows();
}

void ResultModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_rows.squeeze();
    m_pages.clear();
    m_newCount = 0;
    endResetModel();
}

ResultEntry ResultModel::at(int row) const
{
    const Row &r = m_rows.at(row);
    const Page &page = m_pages.at(r.page);
    ResultEntry e;
    e.title = r.caption.left(r.titleLength);
    e.address = r.caption.mid(r.titleLength + 1);
    e.page = page.address;
    e.line = page.line;
    e.isNew = r.isNew;
    e.firstSeen = r.firstSeen;
    return e;
}

QList<ResultEntry> ResultModel::entries() const
{
    QList<ResultEntry> out;
    out.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i)
        out.append(at(i));
    return out;
}

} // namespace lumitra::ui
