// The title filter and the per-page de-duplication, against a plain reading of the rules.

#include "fuzzsupport.h"

#include "core/filter/titlefilter.h"

#include <algorithm>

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

    // Keyword lines read as patterns: a line whose signs are all escaped finds what the exact filter
    // finds (a line with a broken character compiles to no pattern, and finds nothing).
    const auto escaped = [](const QStringList &lines) {
        QStringList out;
        for (const QString &line : lines) {
            QString e;
            for (const QChar c : line) {
                if (c.unicode() < 0x80 && !c.isLetterOrNumber())
                    e += QLatin1Char('\\');
                e += c;
            }
            out << e;
        }
        return out;
    };
    const auto whole = [](const QStringList &lines) {
        return std::all_of(lines.cbegin(), lines.cend(), [](const QString &l) { return QString::fromUtf8(l.toUtf8()) == l; });
    };
    const MatchOptions patterns{.regex = true};
    if (whole(mustLines) && whole(notLines))
        FUZZ_CHECK(TitleFilter(true, escaped(mustLines), escaped(notLines), patterns).passes(title) == expected);
    // Full-width and letter case folded through the table a character at a time are what the
    // whole normalisation and case folding give. (One folding for the run: its table takes
    // milliseconds to build under the sanitizers.)
    static const TextFolding folding(MatchOptions{.ignoreCase = true, .foldWidth = true});
    FUZZ_CHECK(folding.fold(title) == title.normalized(QString::NormalizationForm_KC).toCaseFolded());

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
