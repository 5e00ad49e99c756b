/*
 * Turns search results into bytes for saving. Each ResultEntry becomes a text line (CP936 or
 * UTF-8), a CSV row or an HTML table row, between a header and a footer chosen by the format. Text
 * is first cleaned of control and bidirectional formatting characters. saveResults picks the
 * format from the file's suffix and writes the whole output through writeFileAtomically.
 */
#include "core/files/results.h"

#include "core/files/atomicfile.h"
#include "core/files/codepage.h"

#include <QFileInfo>

#include <algorithm>
#include <QUrl>

namespace lumitra {

namespace {

constexpr QChar kReplacement(0xFFFD);

// Unicode's bidirectional formatting characters, which can reorder how saved text is shown.
bool isBidiControl(char16_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)
           || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString savedText(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        // CR and LF are kept here for callers that allow line breaks; other C0 controls and the
        // bidi characters become U+FFFD.
        if ((u < 0x20 && u != u'\r' && u != u'\n') || isBidiControl(u))
            c = kReplacement;
    }
    return out;
}

namespace {

// A result line of a text file: one result, one line, so line breaks become blanks.
QString savedLine(const QString &caption)
{
    QString out = savedText(caption);
    // CR LF becomes a single blank first; then any CR, LF or line or paragraph separator that is
    // left becomes a blank too. Example: "a\r\nb\nc" gives "a b c".
    out.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == u'\n' || u == 0x2028 || u == 0x2029)
            c = QLatin1Char(' ');
    }
    return out;
}

// A spreadsheet evaluates a cell that starts with one of these; a leading "'" keeps it text.
QString neutralised(const QString &text)
{
    if (!text.isEmpty()) {
        const char16_t u = text.front().unicode();
        // Example: "=1+1" is saved as "'=1+1"; a leading tab or CR is also guarded.
        if (u == u'=' || u == u'+' || u == u'-' || u == u'@' || u == u'\t' || u == u'\r')
            return QLatin1Char('\'') + text;
    }
    return text;
}

QString csvField(const QString &raw)
{
    const QString text = neutralised(raw);
    // Quoting is needed only for a comma, a quote, CR or LF. Inner quotes are doubled: a"b becomes
    // "a""b".
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"'))
        && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString htmlLink(const QString &address)
{
    const QString text = address.toHtmlEscaped();
    // Only web addresses become links, and the escaped text serves as both the href and the link
    // text; anything else is shown as escaped text.
    return isWebAddress(address) ? QStringLiteral("<a href=\"%1\">%1</a>").arg(text) : text;
}

} // namespace

bool isWebAddress(const QString &address)
{
    const QString scheme = QUrl(address).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https")
           || scheme == QLatin1String("ftp");
}

QString visibleText(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        // Unlike savedText, this also replaces CR, LF and DEL, so the result always shows on one
        // line.
        if (u < 0x20 || u == 0x7F || isBidiControl(u))
            c = kReplacement;
    }
    return out;
}

ResultFormat resultFormatForPath(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("csv"))
        return ResultFormat::Csv;
    if (suffix == QLatin1String("htm") || suffix == QLatin1String("html"))
        return ResultFormat::Html;
    return ResultFormat::Text;
}

QString countText(qint64 count)
{
    // A negative count leaves the cell empty.
    return count >= 0 ? QString::number(count) : QString();
}

QByteArray resultHeader(ResultFormat format, bool threads)
{
    switch (format) {
    case ResultFormat::Text:
    case ResultFormat::Utf8Text:
        return {};
    case ResultFormat::Csv:
        // The CSV starts with the UTF-8 mark so that spreadsheets read it as UTF-8, and its column
        // names follow `threads`, like every row.
        return QByteArray("\xEF\xBB\xBF")
               + (threads ? QStringLiteral("标题,网址,作者,回复,查看,置顶,所在页面,列表行号\r\n")
                          : QStringLiteral("标题,网址,所在页面,列表行号\r\n"))
                     .toUtf8();
    case ResultFormat::Html:
        return (QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                               "<title>搜索结果</title></head><body>\n<table border=\"1\">\n<tr><th>标题</th><th>网址</th>")
                + (threads ? QStringLiteral("<th>作者</th><th>回复</th><th>查看</th><th>置顶</th>") : QString())
                + QStringLiteral("<th>所在页面</th><th>列表行号</th></tr>\n"))
            .toUtf8();
    }
    return {};
}

QByteArray resultFooter(ResultFormat format)
{
    return format == ResultFormat::Html ? QByteArray("</table>\n</body></html>\n") : QByteArray();
}

QByteArray resultEntryBytes(const ResultEntry &e, ResultFormat format, bool threads)
{
    const QString sticky = e.sticky ? QStringLiteral("置顶") : QString();
    switch (format) {
    case ResultFormat::Text:
        // Text results are encoded in code page 936; Utf8Text gives the same line in UTF-8.
        return toCp936(savedLine(e.caption()) + QLatin1String("\r\n"));
    case ResultFormat::Utf8Text:
        return (savedLine(e.caption()) + QLatin1String("\r\n")).toUtf8();
    case ResultFormat::Csv: {
        QString row = csvField(savedText(e.title)) + QLatin1Char(',') + csvField(savedText(e.address)) + QLatin1Char(',');
        if (threads)
            row += csvField(savedText(e.author)) + QLatin1Char(',') + countText(e.replies) + QLatin1Char(',')
                   + countText(e.views) + QLatin1Char(',') + sticky + QLatin1Char(',');
        return (row + csvField(savedText(e.page)) + QLatin1Char(',') + QString::number(e.line) + QLatin1String("\r\n"))
            .toUtf8();
    }
    case ResultFormat::Html: {
        QString row = QStringLiteral("<tr><td>%1</td><td>%2</td>").arg(savedText(e.title).toHtmlEscaped(), htmlLink(savedText(e.address)));
        if (threads)
            row += QStringLiteral("<td>%1</td><td>%2</td><td>%3</td><td>%4</td>")
                       .arg(savedText(e.author).toHtmlEscaped(), countText(e.replies), countText(e.views), sticky);
        return (row + QStringLiteral("<td>%1</td><td>%2</td></tr>\n").arg(htmlLink(savedText(e.page)), QString::number(e.line)))
            .toUtf8();
    }
    }
    return {};
}

QString resultLine(const ResultEntry &entry)
{
    return savedLine(entry.caption());
}

QString oneLineText(const QString &text)
{
    return savedLine(text);
}

QByteArray resultBytes(const QList<ResultEntry> &entries, ResultFormat format)
{
    // The thread columns are chosen once for all entries, so every row has the same columns as the
    // header even when only some entries are threads.
    const bool threads = std::any_of(entries.begin(), entries.end(), [](const ResultEntry &e) { return e.thread; });
    QByteArray out = resultHeader(format, threads);
    for (const ResultEntry &e : entries)
        out += resultEntryBytes(e, format, threads);
    out += resultFooter(format);
    return out;
}

void saveResults(const QString &path, const QList<ResultEntry> &entries, ResultFormat format)
{
    // The whole output is built in memory and then replaces the file in a single write.
    writeFileAtomically(path, resultBytes(entries, format));
}

void saveResults(const QString &path, const QList<ResultEntry> &entries)
{
    saveResults(path, entries, resultFormatForPath(path));
}

} // namespace lumitra
