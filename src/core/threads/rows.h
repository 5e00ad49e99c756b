#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace lumitra {

// What a listing page tells of one of its thread rows, as the page's own script reads it: the
// row is the largest part of the page around a thread's title link that holds no other title
// link (the title links are the links that repeat with one shape and the most text). Its items
// are what stands in it, in document order: each link (text, address), and each element with
// text of its own outside the links (a count, a date, a name, a label), each with its marks (its
// class, its parent's class, its title) — and the row's own marks (classes, id, the engine's
// data, the pictures in it) and the heading of the part of the list it stands in.
struct RowItem
{
    enum class Kind { Text, Link, Title };
    Kind kind = Kind::Text;
    QString text;
    QString href;  // links only
    QString marks;
};

struct RowDescription
{
    QList<RowItem> items; // exactly one of them is the title
    QString marks;
    QString section;
};

// One thread as a listing page shows it.
struct ThreadRow
{
    QString title;        // the title link's text as shown
    QString address;      // the title link's address
    QString author;       // who started it; "" where the row names nobody
    qint64 replies = -1;  // -1 where the page shows no count
    qint64 views = -1;
    bool sticky = false;  // pinned, an announcement, 置顶
    QString time;         // the time the row shows first, as shown ("" for none)
};

// Reads a row as a thread, with what engines have in common as data (the marks of authors, of
// counts of replies and views, of pinned threads, of times): never a title that is empty, a
// number or a mark. Nothing when the row has no title to read.
std::optional<ThreadRow> readThreadRow(const RowDescription &row);

// A count as pages show them: "1,234", "1.2k", "3.4万", "12 回复"; -1 when the text holds none.
qint64 shownCount(const QString &text);

} // namespace lumitra
