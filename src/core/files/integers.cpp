/*
 * Reads the toolkit's integer syntax from text. parseInteger takes a hexadecimal form as raw 32
 * bits and hands any other text to parseDecimal, which keeps the signed 32-bit range. toInteger
 * and toDecimal wrap the two parsers and throw Error on text that does not read.
 */
#include "core/files/integers.h"

#include "core/base/errors.h"

namespace lumitra {

int hexDigit(char16_t u)
{
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

std::optional<qint32> parseInteger(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    if (i == n)
        return std::nullopt;

    // Past the end this gives 0, so the "0x" check can look one character ahead without a bounds
    // test.
    const auto at = [&](qsizetype k) { return k < n ? text[k].unicode() : char16_t(0); };

    qsizetype hexStart = -1;
    if (at(i) == u'$' || at(i) == u'x' || at(i) == u'X')
        hexStart = i + 1;
    else if (at(i) == u'0' && (at(i + 1) == u'x' || at(i + 1) == u'X'))
        hexStart = i + 2;

    if (hexStart >= 0) {
        // A prefix with no digits after it, such as "$" or "0x", does not read.
        if (hexStart == n)
            return std::nullopt;
        quint64 value = 0;
        for (qsizetype k = hexStart; k < n; ++k) {
            const int d = hexDigit(text[k].unicode());
            if (d < 0)
                return std::nullopt;
            value = value * 16 + quint64(d);
            // Testing after each digit keeps the value far from overflow. Leading zeros still
            // pass: "$000000001" reads as 1.
            if (value > 0xFFFFFFFFull)
                return std::nullopt;
        }
        // The 32 bits are taken as they stand, so "$FFFFFFFF" gives -1 and "x80000000" gives
        // -2147483648.
        return qint32(quint32(value));
    }

    return parseDecimal(text.mid(i));
}

std::optional<qint32> parseDecimal(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == n)
        return std::nullopt;
    qint64 value = 0;
    for (; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u < u'0' || u > u'9')
            return std::nullopt;
        value = value * 10 + (u - u'0');
        // The bound is 2^31 rather than 2^31 - 1 so that "-2147483648" can read; "+2147483648"
        // then fails the range test after the sign is applied.
        if (value > qint64(1) << 31)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > 2147483647 || value < -2147483647 - 1)
        return std::nullopt;
    return qint32(value);
}

qint32 toDecimal(const QString &text)
{
    if (const auto v = parseDecimal(text))
        return *v;
    throw Error(invalidInteger(text));
}

qint32 toInteger(const QString &text)
{
    if (const auto v = parseInteger(text))
        return *v;
    throw Error(invalidInteger(text));
}

} // namespace lumitra
