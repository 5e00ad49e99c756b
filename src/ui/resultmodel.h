#pragma once

#include "core/results.h"

#include <QAbstractListModel>

namespace lumitra::ui {

// The result list: one row per listed link, shown as "title|address". Appending is cheap,
// so a search can list hundreds of thousands of links.
class ResultModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void append(const QList<ResultEntry> &entries);
    void clear();
    const QList<ResultEntry> &entries() const { return m_entries; }
    const ResultEntry &at(int row) const { return m_entries.at(row); }

private:
    QList<ResultEntry> m_entries;
};

} // namespace lumitra::ui
