/*
 * Matches titles against keyword lists and keeps a set of addresses that treats addresses
 * differing only in letter case as one. Keyword matching is exact and case-sensitive. The address
 * set folds case one UTF-16 unit at a time while hashing and comparing, so stored addresses stay
 * as given.
 */
#include "core/titlefilter.h"

namespace lumitra {

// Only a single trailing break is dropped: "a\n\nb" gives "a", "", "b", and "\n" alone gives one
// empty keyword.
QStringList keywordLines(const QString &memoText)
{
    if (memoText.isEmpty())
        return {};
    QStringList lines = memoText.split(QLatin1Char('\n'));
    if (lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

TitleFilter::TitleFilter(bool enabled, QStringList mustContain, QStringList mustNot)
    : m_enabled(enabled), m_mustContain(std::move(mustContain)), m_mustNot(std::move(mustNot))
{
}

bool TitleFilter::passes(const QString &title) const
{
    if (!m_enabled)
        return true;
    const auto occurs = [&title](const QString &k) {
        // An empty keyword is treated as absent, never as found in every title.
        return !k.isEmpty() && title.contains(k, Qt::CaseSensitive);
    };
    for (const QString &k : m_mustContain)
        if (!occurs(k))
            return false;
    for (const QString &k : m_mustNot)
        if (occurs(k))
            return false;
    return true;
}

namespace {

// The case folding of QString::toCaseFolded, one UTF-16 unit at a time (the simple folding maps
// every unit, surrogates included, to one unit).
inline char32_t foldedAt(const QString &s, qsizetype i)
{
    const char16_t u = s.at(i).unicode();
    // ASCII is folded inline; only A–Z change.
    if (u < 0x80)
        return (u >= u'A' && u <= u'Z') ? u + 32 : u;
    if (QChar::isHighSurrogate(u) && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
        return QChar::toCaseFolded(QChar::surrogateToUcs4(u, s.at(i + 1).unicode()));
    // Both halves of a pair then compare as this same value, so the pair is decided entirely by
    // its folded code point at the high half; a lone low surrogate folds as itself.
    if (QChar::isLowSurrogate(u) && i > 0 && s.at(i - 1).isHighSurrogate())
        return 0xDC00; // the pair was folded at its high half
    return QChar::toCaseFolded(char32_t(u));
}

} // namespace

size_t SeenLinks::FoldedHash::operator()(const QString &s) const noexcept
{
    // Each folded unit is mixed in by xor then multiply, so addresses equal under FoldedEqual with
    // the same length hash alike.
    size_t h = 1469598103934665603ull;
    for (qsizetype i = 0; i < s.size(); ++i)
        h = (h ^ foldedAt(s, i)) * 1099511628211ull;
    return h;
}

bool SeenLinks::FoldedEqual::operator()(const QString &a, const QString &b) const noexcept
{
    // Only this path copies the strings.
    if (a.size() != b.size())
        return a.toCaseFolded() == b.toCaseFolded(); // folding may change the length: rare
    for (qsizetype i = 0; i < a.size(); ++i)
        if (foldedAt(a, i) != foldedAt(b, i))
            return false;
    return true;
}

bool SeenLinks::insert(const QString &address)
{
    return m_seen.insert(address).second;
}

} // namespace lumitra
