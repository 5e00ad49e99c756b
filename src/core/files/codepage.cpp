#include "core/files/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <cstring>

namespace lumitra {

QByteArray toCp936(QStringView text)
{
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

namespace {

// The length of the bytes that hold whole characters: a GB18030 character is one byte below
// 0x80, or a lead byte 0x81-0xFE and a second byte, which, when it is a digit, begins a
// four-byte form.
qsizetype wholeCharacters(QByteArrayView bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        if (b[i] < 0x81 || b[i] == 0xFF) {
            ++i;
            continue;
        }
        if (i + 1 >= n)
            return i;
        const qsizetype width = (b[i + 1] >= 0x30 && b[i + 1] <= 0x39) ? 4 : 2;
        if (i + width > n)
            return i;
        i += width;
    }
    return n;
}

} // namespace

QString fromCp936(QByteArrayView bytes)
{
    // A character cut in half at the end becomes U+FFFD instead of vanishing (the decoder would
    // keep its first bytes waiting for the rest, which never comes).
    const qsizetype whole = wholeCharacters(bytes);
    QStringDecoder decoder("GB18030");
    QString text = decoder.decode(bytes.first(whole));
    if (whole < bytes.size())
        text += QChar(0xFFFD);
    return text;
}

QString decode(QByteArrayView bytes, TextEncoding encoding)
{
    if (encoding == TextEncoding::Cp936)
        return fromCp936(bytes);
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

bool isValidUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        // Eight ASCII bytes at a time: most list bytes are ASCII.
        while (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        unsigned min;
        unsigned code;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, min = 0x80, code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, min = 0x800, code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        if (end - p <= extra)
            return false;
        for (int k = 1; k <= extra; ++k) {
            if ((p[k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[k] & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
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
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

QString decodeTextFile(QByteArrayView bytes)
{
    const bool mark = bytes.startsWith("\xEF\xBB\xBF");
    if (mark)
        bytes = bytes.sliced(3);
    return decode(bytes, textFileEncoding(mark, isValidUtf8(bytes)));
}

} // namespace lumitra
