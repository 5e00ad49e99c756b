// Code page 936 and UTF-8 decoding.

#include "fuzzsupport.h"

#include "core/files/codepage.h"


using namespace lumitra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // Any bytes decode; nothing is dropped silently: each byte gives at most one character.
    const QString decoded = fromCp936(bytes);
    FUZZ_CHECK(decoded.size() <= bytes.size() + 1);

    // Every string survives the way out to a file and back (GB18030 encodes all of Unicode).
    const QString text = QString::fromUtf8(bytes);
    FUZZ_CHECK(fromCp936(toCp936(text)) == text);

    // The UTF-8 test agrees with Qt: valid UTF-8 is exactly what survives decoding and encoding
    // unchanged (anything invalid becomes U+FFFD on the way).
    const bool bom = bytes.size() >= 3 && bytes.first(3) == QByteArrayView("\xEF\xBB\xBF");
    if (!bom)
        FUZZ_CHECK(isValidUtf8(bytes) == (QString::fromUtf8(bytes).toUtf8() == bytes));
    if (isValidUtf8(bytes) && !bom)
        FUZZ_CHECK(decode(bytes, TextEncoding::Utf8).toUtf8() == bytes);
    return 0;
}
