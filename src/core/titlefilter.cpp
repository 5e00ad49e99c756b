#include "core/titlefilter.h"

namespace lumitra {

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

bool SeenLinks::insert(const QString &address)
{
    const QString key = address.toCaseFolded();
    if (m_seen.contains(key))
        return false;
    m_seen.insert(key);
    return true;
}

} // namespace lumitra
