/*
 * Converts text between Unicode and code page 936 bytes through Qt's GB18030 codec, and between
 * the "\n" line breaks held inside and the line breaks of files.
 */
#include "core/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace lumitra {

QByteArray toCp936(QStringView text)
{
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

QString fromCp936(QByteArrayView bytes)
{
    QStringDecoder decoder("GB18030");
    return decoder.decode(bytes);
}

QString toCrLf(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return out;
}

QString fromAnyLineBreaks(const QString &text)
{
    QString out = text;
    // CR LF is replaced first; otherwise its CR would become a second line break.
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

} // namespace lumitra
