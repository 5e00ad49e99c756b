// The toolkit's integer syntax and the decimal rule, against plain references.

#include "fuzzsupport.h"

#include "core/files/integers.h"

#include <optional>
#include <string>

using namespace lumitra;

namespace {

// Decimal: blanks, an optional sign, digits, nothing else, within 32 bits.
std::optional<qint32> referenceDecimal(const std::u16string &s)
{
    size_t i = 0;
    while (i < s.size() && s[i] == u' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+'))
        negative = s[i++] == u'-';
    if (i == s.size())
        return std::nullopt;
    __int128 value = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < u'0' || s[i] > u'9')
            return std::nullopt;
        value = value * 10 + (s[i] - u'0');
        if (value > (__int128(1) << 40))
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return qint32(value);
}

// Hexadecimal after "$", "x", "X", "0x" or "0X": one to eight digits, the 32 bits of the number.
std::optional<qint32> referenceHex(const std::u16string &digits)
{
    if (digits.empty() || digits.size() > 8) {
        // Leading zeros may make more than eight digits that still fit.
        size_t first = digits.find_first_not_of(u'0');
        if (digits.empty() || (first != std::u16string::npos && digits.size() - first > 8))
            return std::nullopt;
    }
    quint64 value = 0;
    for (char16_t c : digits) {
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + quint64(d);
    }
    return qint32(quint32(value));
}

std::optional<qint32> referenceInteger(const std::u16string &s)
{
    size_t i = 0;
    while (i < s.size() && s[i] == u' ')
        ++i;
    if (i < s.size() && (s[i] == u'$' || s[i] == u'x' || s[i] == u'X'))
        return referenceHex(s.substr(i + 1));
    if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X'))
        return referenceHex(s.substr(i + 2));
    return referenceDecimal(s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Bytes as Latin-1 and as UTF-8: the syntax is ASCII, the rest must be refused alike.
    for (const QString &text : {QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size)),
                                QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size))}) {
        const std::u16string s(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()));
        FUZZ_CHECK(parseDecimal(text) == referenceDecimal(s));
        FUZZ_CHECK(parseInteger(text) == referenceInteger(s));
        if (const auto v = parseDecimal(text))
            FUZZ_CHECK(parseDecimal(QString::number(*v)) == v);
    }
    return 0;
}
