// The title filter and the per-page de-duplication, against a plain reading of the rules.

#include "fuzzsupport.h"

#include "core/titlefilter.h"

using namespace lumitra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The input: a title, the must-contain memo and the must-not memo, split at 0x00 bytes.
    const QList<QByteArray> parts = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\0');
    const QString title = QString::fromUtf8(parts.value(0));
    const QString must = QString::fromUtf8(parts.value(1));
    const QString mustNot = QString::fromUtf8(parts.value(2));
    const QStringList mustLines = keywordLines(must);
    const QStringList notLines = keywordLines(mustNot);

    bool expected = true;
    for (const QString &k : mustLines)
        if (k.isEmpty() || title.indexOf(k) < 0)
            expected = false;
    for (const QString &k : notLines)
        if (!k.isEmpty() && title.indexOf(k) >= 0)
            expected = false;
    FUZZ_CHECK(TitleFilter(true, mustLines, notLines).passes(title) == expected);
    FUZZ_CHECK(TitleFilter(false, mustLines, notLines).passes(title));

    // An address is listed once a page, whatever its letter case.
    SeenLinks seen;
    FUZZ_CHECK(seen.insert(title));
    FUZZ_CHECK(!seen.insert(title));
    FUZZ_CHECK(!seen.insert(title.toCaseFolded()));
    FUZZ_CHECK(seen.insert(must) == (must.toCaseFolded() != title.toCaseFolded()));
    FUZZ_CHECK(seen.size() == (must.toCaseFolded() != title.toCaseFolded() ? 2 : 1));
    seen.clear();
    FUZZ_CHECK(seen.insert(title));
    return 0;
}
