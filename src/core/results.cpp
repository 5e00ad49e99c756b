/*
 * Turns search results into the bytes of a file whose format follows the path's suffix, and writes
 * them atomically. Text holds one caption per line in the code page toCp936 produces. CSV has a
 * header row, fields quoted only when needed, and a UTF-8 byte order mark. HTML is escaped, with
 * links made only for web addresses.
 */
#include "core/results.h"

#include "core/codepage.h"
#include "core/statefiles.h"

#include <QFileInfo>
#include <QUrl>

namespace lumitra {

namespace {

QString foldLineBreaks(QString text)
{
    // CRLF is replaced first, so it becomes one space rather than two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    // Unicode line and paragraph separators are folded too, so each entry stays on one line.
    for (const QChar c : {QChar(u'\r'), QChar(u'\n'), QChar(0x2028), QChar(0x2029)})
        text.replace(c, QLatin1Char(' '));
    return text;
}

QString csvField(const QString &text)
{
    // A field with no comma, quote or line break is written bare. Otherwise quotes are doubled:
    // a"b becomes "a""b".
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
    return isWebAddress(address) ? QStringLiteral("<a href=\"%1\">%1</a>").arg(text) : text;
}

} // namespace

bool isWebAddress(const QString &address)
{
    const QString scheme = QUrl(address).scheme().toLower();
    // Only these schemes are linked. An address with another scheme, such as javascript:, is shown
    // as escaped text.
    return scheme == QLatin1String("http") || scheme == QLatin1String("https")
           || scheme == QLatin1String("ftp");
}

ResultFormat resultFormatForPath(const QString &path)
{
    // The suffix is compared in lower case, so "OUT.CSV" is CSV. No suffix or any other suffix
    // gives Text.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("csv"))
        return ResultFormat::Csv;
    if (suffix == QLatin1String("htm") || suffix == QLatin1String("html"))
        return ResultFormat::Html;
    return ResultFormat::Text;
}

QByteArray resultBytes(const QList<ResultEntry> &entries, ResultFormat format)
{
    QString text;
    switch (format) {
    case ResultFormat::Text:
        for (const ResultEntry &e : entries)
            text += foldLineBreaks(e.caption()) + QLatin1String("\r\n");
        return toCp936(text);
    case ResultFormat::Csv:
        text = QStringLiteral("标题,网址,所在页面,列表行号\r\n");
        for (const ResultEntry &e : entries)
            text += csvField(e.title) + QLatin1Char(',') + csvField(e.address) + QLatin1Char(',')
                    + csvField(e.page) + QLatin1Char(',') + QString::number(e.line)
                    + QLatin1String("\r\n");
        // The byte order mark lets spreadsheet programs read the UTF-8 text.
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case ResultFormat::Html:
        text = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                              "<title>搜索结果</title></head><body>\n<table border=\"1\">\n"
                              "<tr><th>标题</th><th>网址</th><th>所在页面</th><th>列表行号</th></tr>\n");
        for (const ResultEntry &e : entries)
            text += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>\n")
                        .arg(e.title.toHtmlEscaped(), htmlLink(e.address), htmlLink(e.page),
                             QString::number(e.line));
        text += QLatin1String("</table>\n</body></html>\n");
        return text.toUtf8();
    }
    return {};
}

void saveResults(const QString &path, const QList<ResultEntry> &entries)
{
    writeFileAtomically(path, resultBytes(entries, resultFormatForPath(path)));
}

} // namespace lumitra
