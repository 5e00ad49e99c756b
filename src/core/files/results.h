#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace lumitra {

// One result of a search: a link that passed the filter.
struct ResultEntry
{
    QString title;
    QString address;
    QString page;         // the address of the list line the link was found on
    qint32 line = 0;      // that line's number in the list
    bool isNew = false;   // no earlier search listed this address
    qint64 firstSeen = 0; // when an earlier search first listed it (ms since the epoch), or 0
    QString caption() const { return title + QLatin1Char('|') + address; }
};

enum class ResultFormat {
    Text,     // the result lines as listed, code page 936, CR LF
    Utf8Text, // the same lines in UTF-8
    Csv,      // UTF-8 with BOM, RFC 4180: title, address, page, line
    Html,     // a UTF-8 table with clickable links
};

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
QByteArray resultBytes(const QList<ResultEntry> &entries, ResultFormat format);
QByteArray resultHeader(ResultFormat format);  // what comes before the first entry
QByteArray resultFooter(ResultFormat format);  // and after the last
QByteArray resultEntryBytes(const ResultEntry &entry, ResultFormat format);
// A result's line as text files hold it, without its line end: one result, one line, line
// breaks folded to blanks, other control and bidirectional characters as U+FFFD.
QString resultLine(const ResultEntry &entry);
// Writes atomically; throws WriteError.
void saveResults(const QString &path, const QList<ResultEntry> &entries,
                 ResultFormat format);
void saveResults(const QString &path, const QList<ResultEntry> &entries);

} // namespace lumitra
