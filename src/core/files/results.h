#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace lumitra {

// How a pinned thread's title is marked in result lines and lists.
inline QString stickyMark()
{
    return QStringLiteral("【置顶】");
}

// One result of a search: a link that passed the filter, or a thread read from a listing
// page's rows.
struct ResultEntry
{
    QString title;
    QString address;
    QString page;         // the address of the list line the link was found on
    qint32 line = 0;      // that line's number in the list
    bool isNew = false;   // no earlier search listed this thread (its key)
    qint64 firstSeen = 0; // when an earlier search first listed it (ms since the epoch), or 0
    // A thread: who started it, its counts (-1 where the page shows none), whether it is
    // pinned, its time as shown.
    bool thread = false;
    QString author = {};
    qint64 replies = -1;
    qint64 views = -1;
    bool sticky = false;
    QString time = {};
    QString key = {};     // the thread's identity (threadKey of the address); made when recorded if empty
    // "title|address"; a pinned thread's title marked 【置顶】.
    QString caption() const { return shownTitle() + QLatin1Char('|') + address; }
    QString shownTitle() const { return sticky ? stickyMark() + title : title; }
};

enum class ResultFormat {
    Text,     // the result lines as listed, code page 936, CR LF
    Utf8Text, // the same lines in UTF-8
    Csv,      // UTF-8 with BOM, RFC 4180: title, address, page, line
    Html,     // a UTF-8 table with clickable links
};
// A list of threads is saved with their author, replies, views and pin between the address and
// the page (CSV and HTML); a list of links as it always was.

// Whether an address is a web or ftp address: the only kind handed to another browser or
// made clickable, never a script or data address that a page may carry.
bool isWebAddress(const QString &address);

// A title or address as the result list shows it: control characters and bidirectional
// controls become U+FFFD, so that no result can reorder or hide what is shown beside it.
QString visibleText(const QString &text);

// A field as saved files and the command line's output hold it: control characters other than
// line breaks, and bidirectional controls, become U+FFFD (a saved title cannot disguise itself).
QString savedText(const QString &text);

// By the file name's extension: .csv, .htm/.html, anything else is text in code page 936.
ResultFormat resultFormatForPath(const QString &path);
QByteArray resultBytes(const QList<ResultEntry> &entries, ResultFormat format); // threads when any entry is one
QByteArray resultHeader(ResultFormat format, bool threads = false);  // what comes before the first entry
QByteArray resultFooter(ResultFormat format);  // and after the last
QByteArray resultEntryBytes(const ResultEntry &entry, ResultFormat format, bool threads = false);
// A count as lists show it: the number, or "" where the page showed none.
QString countText(qint64 count);
// A result's line as text files hold it, without its line end: one result, one line, line
// breaks folded to blanks, other control and bidirectional characters as U+FFFD.
QString resultLine(const ResultEntry &entry);
// Any text as such a line holds it.
QString oneLineText(const QString &text);
// Writes atomically; throws WriteError.
void saveResults(const QString &path, const QList<ResultEntry> &entries,
                 ResultFormat format);
void saveResults(const QString &path, const QList<ResultEntry> &entries);

} // namespace lumitra
