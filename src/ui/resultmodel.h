#pragma once

#include "core/files/results.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QIcon>

#include <memory>
#include <vector>

class QTableView;

namespace lumitra::ui {

// The result list's view: a report with one column, a table without row headers or grid, whose
// appends cost the same however long the list already is. When threads are listed, their author,
// replies and views stand in columns of their own beside it.
void setUpResultView(QTableView *view);

// The result list: one row per listed link, shown as "title|address". A row holds its caption
// once, the length of its title and an index into a table of the pages it came from, so a
// search can list millions of links cheaply. Results no earlier search listed are marked. A
// thread's row (a pinned one's title marked 【置顶】) has its author, replies and views in
// columns that appear with the first thread listed.
class ResultModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ResultModel(QObject *parent = nullptr);

    enum Column { Caption, Author, Replies, Views };
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void append(const QList<ResultEntry> &entries);
    void clear();
    ResultEntry at(int row) const;
    QList<ResultEntry> entries() const;
    QString caption(int row) const { return rowAt(row).caption; }
    int newCount() const { return m_newCount; }

private:
    struct Row
    {
        QString caption;          // title + "|" + address
        quint32 firstSeen = 0;    // when an earlier search first listed it (seconds since the epoch)
        quint32 titleLength = 0;
        quint32 page = 0;         // index into m_pages
        qint32 thread = -1;       // index into m_threads, for a thread
        bool isNew = false;
    };
    struct Thread
    {
        QString author;
        qint64 replies = -1;
        qint64 views = -1;
        bool sticky = false;
        QString time;
        QString key;
    };
    struct Page
    {
        QString address;
        qint32 line = 0;
    };
    // Rows live in blocks of fixed size: no block is ever copied or grown, so a list of millions
    // of rows carries no spare capacity beyond its last block.
    static constexpr int kBlock = 4096;
    const Row &rowAt(int row) const { return m_blocks[row / kBlock][row % kBlock]; }

    std::vector<std::unique_ptr<Row[]>> m_blocks;
    int m_count = 0;
    QList<Page> m_pages;
    std::vector<Thread> m_threads;
    bool m_threadColumns = false;
    int m_newCount = 0;
    QFont m_bold;
    QIcon m_newIcon;
};

} // namespace lumitra::ui
