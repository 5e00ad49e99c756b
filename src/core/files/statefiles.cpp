/*
 * Reads and writes the program's keyword memos and its six-line progress file, both stored in code
 * page 936 with CR LF breaks. The progress file is read one line at a time into a ProgressSink,
 * each value applied before the next line is read. progressFileBytes builds the bytes, and
 * writeDataFile stores them.
 */
#include "core/files/statefiles.h"

#include "core/files/codepage.h"
#include "core/base/errors.h"
#include "core/files/integers.h"
#include "core/files/lines.h"
#include "core/files/windowstate.h"

#include <QFile>

namespace lumitra {

QStringList stateFileNames()
{
    return {QLatin1String(kMustContainFile), QLatin1String(kMustNotFile), QLatin1String(kProgressFile),
            QLatin1String(kWindowStateFile)};
}

QString loadKeywordFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(cannotOpen(path));
    const QByteArray bytes = file.readAll();
    // A read that fails part way throws rather than returning a cut-off memo.
    if (file.error() != QFileDevice::NoError)
        throw Error(ioError(path, 0, file.errorString()));
    // Decoded first, then the breaks are unified: "a\r\nb\rc" becomes "a\nb\nc".
    return fromAnyLineBreaks(fromCp936(bytes));
}

void saveKeywordFile(const QString &path, const QString &memoText)
{
    // Breaks are folded to "\n" first, so a stray CR is not doubled when each "\n" becomes CR LF.
    writeDataFile(path, toCp936(toCrLf(fromAnyLineBreaks(memoText))));
}

void readProgressFile(const QString &path, ProgressSink &sink)
{
    LineReader reader(path);
    const auto next = [&reader] { return fromCp936(reader.readLine()); };
    sink.applyListPath(next());
    // toDecimal throws on a line that is not a number; the list path already applied stays.
    sink.applyProgressIndex(toDecimal(next()));
    sink.applyUrlTotal(toDecimal(next()));
    // Only the exact text "webyes" turns the switch on, and only "filteryes" turns the filter on.
    sink.applySiteLinksOnly(next() == QLatin1String("webyes"));
    sink.applyInterval(toDecimal(next()));
    sink.applyFilter(next() == QLatin1String("filteryes"));
}

QByteArray progressFileBytes(const ProgressRecord &r)
{
    // A break in the path would push every later value down a line, so saving is refused.
    if (r.listPath.contains(QLatin1Char('\n')) || r.listPath.contains(QLatin1Char('\r')))
        throw WriteError(QStringLiteral("网址列表文件的路径含有换行符，无法保存搜索进度：%1")
                             .arg(quoted(QString(r.listPath).replace(QLatin1Char('\n'), QLatin1Char(' '))
                                      .replace(QLatin1Char('\r'), QLatin1Char(' ')))));
    const QString text = r.listPath + QLatin1String("\r\n")
                         + QString::number(r.progressIndex) + QLatin1String("\r\n")
                         + QString::number(r.urlTotal) + QLatin1String("\r\n")
                         + QLatin1String(r.siteLinksOnly ? "webyes" : "webno") + QLatin1String("\r\n")
                         + QString::number(r.interval) + QLatin1String("\r\n")
                         + QLatin1String(r.filter ? "filteryes" : "filterno") + QLatin1String("\r\n");
    // For example, {"C:\a.txt", 3, 10, false, 5, true} gives "C:\a.txt", "3", "10", "webno", "5",
    // "filteryes", each ending in CR LF.
    return toCp936(text);
}

void writeProgressFile(const QString &path, const ProgressRecord &record)
{
    writeDataFile(path, progressFileBytes(record));
}

} // namespace lumitra
