#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace lumitra {

// The value of a hexadecimal digit (0-9, a-f, A-F), or -1.
int hexDigit(char16_t c);

// The toolkit's integer syntax: optional leading blanks, then either an optional sign and
// decimal digits, or a "$", "x", "X", "0x" or "0X" prefix and up to eight hexadecimal
// digits taken as the 32 bits of the number. Nothing may follow the digits.
std::optional<qint32> parseInteger(QStringView text);

// As parseInteger; throws Error("'<text>' is not a valid integer value") when it does not read.
qint32 toInteger(const QString &text);

// The rule of the progress file and of Continue's breakpoint: optional leading blanks, an
// optional "-" or "+", then decimal digits, nothing else; the value must fit 32 bits.
std::optional<qint32> parseDecimal(QStringView text);

// As parseDecimal; throws Error("'<text>' is not a valid integer value") when it does not read.
qint32 toDecimal(const QString &text);

} // namespace lumitra
