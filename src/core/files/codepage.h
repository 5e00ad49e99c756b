#pragma once

#include <QByteArray>
#include <QString>

namespace lumitra {

// The program's files are in code page 936. GB18030 is byte-identical to GBK wherever GBK
// has the character and encodes every other character too, so nothing is lost on writing.
QByteArray toCp936(QStringView text);
// Bytes that are not valid code page 936, a character cut in half at the end included, become
// U+FFFD, so damage stays visible instead of vanishing.
QString fromCp936(QByteArrayView bytes);

// How an address list is read: Linux editors write UTF-8, older lists are code page 936.
enum class TextEncoding {
    Cp936,
    Utf8,
};
QString decode(QByteArrayView bytes, TextEncoding encoding);

// Whether the bytes are valid UTF-8 throughout (a sequence cut at the end counts as invalid).
bool isValidUtf8(QByteArrayView bytes);

// How a text file the user gives (an address list, a keyword file) is read: UTF-8 when it starts
// with the UTF-8 mark or is valid UTF-8 throughout, code page 936 otherwise.
inline TextEncoding textFileEncoding(bool utf8Mark, bool validUtf8)
{
    return utf8Mark || validUtf8 ? TextEncoding::Utf8 : TextEncoding::Cp936;
}
// A whole text file by that rule, its mark dropped.
QString decodeTextFile(QByteArrayView bytes);

// Text held inside uses "\n" between lines; files use CR LF.
QString toCrLf(const QString &text);
// Every CR LF, lone CR and lone LF becomes "\n".
QString fromAnyLineBreaks(const QString &text);

} // namespace lumitra
