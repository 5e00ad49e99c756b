#pragma once

#include <QByteArray>
#include <QString>

namespace lumitra {

// The program's files are in code page 936. GB18030 is byte-identical to GBK wherever GBK
// has the character and encodes every other character too, so nothing is lost on writing.
QByteArray toCp936(QStringView text);
QString fromCp936(QByteArrayView bytes);

// Text held inside uses "\n" between lines; files use CR LF.
QString toCrLf(const QString &text);
// Every CR LF, lone CR and lone LF becomes "\n".
QString fromAnyLineBreaks(const QString &text);

} // namespace lumitra
