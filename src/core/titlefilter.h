#pragma once

#include <unordered_set>
#include <QString>
#include <QStringList>

namespace lumitra {

// The keywords of a memo: its lines, each unchanged; a line break at the very end of the
// text adds no empty line, an empty line anywhere before it is an empty keyword.
QStringList keywordLines(const QString &memoText);

// A title passes when the filter is off, or when every must-contain keyword occurs in it
// and no must-not-contain keyword does. Keywords are matched on characters, letter case
// counting, nothing trimmed; an empty keyword occurs nowhere (so an empty must-contain line
// fails every title and an empty must-not-contain line rejects nothing).
class TitleFilter
{
public:
    TitleFilter(bool enabled, QStringList mustContain, QStringList mustNot);
    bool passes(const QString &title) const;

private:
    bool m_enabled;
    QStringList m_mustContain;
    QStringList m_mustNot;
};

// The addresses already listed from the page being harvested. Two addresses are the same
// when they are equal ignoring letter case (Unicode case folding). The addresses are kept as
// they are and folded a character at a time while hashed and compared, so the check takes no
// copy of an address.
class SeenLinks
{
public:
    void clear() { m_seen.clear(); }
    // Adds the address; false when an equal one was already there.
    bool insert(const QString &address);
    qsizetype size() const { return qsizetype(m_seen.size()); }

private:
    struct FoldedHash
    {
        size_t operator()(const QString &s) const noexcept;
    };
    struct FoldedEqual
    {
        bool operator()(const QString &a, const QString &b) const noexcept;
    };
    std::unordered_set<QString, FoldedHash, FoldedEqual> m_seen;
};

} // namespace lumitra
