#pragma once

#include "core/base/expected.h"
#include "core/filter/matchoptions.h"

#include <QList>

#include <optional>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

struct pcre2_real_code_16;

namespace lumitra {

struct SearchSettings;

// The keywords of a memo: its lines, each unchanged; a line break at the very end of the
// text adds no empty line, an empty line anywhere before it is an empty keyword.
QStringList keywordLines(const QString &memoText);

// The folding that match options ask for, applied alike to titles and keywords: full-width and
// other compatibility forms to their plain forms (NFKC), traditional Chinese characters to
// simplified ones (OpenCC's traditional-to-simplified conversion, character by character, so
// that a title costs a table look-up a character), letters to their case-folded forms.
class TextFolding
{
public:
    explicit TextFolding(const MatchOptions &options);
    QString fold(const QString &text) const;
    // The same into `out`, whose room is used again from one text to the next.
    void foldInto(const QString &text, QString &out) const;
    // Why traditional and simplified cannot be read as one (OpenCC's tables are missing); empty
    // when they can or were not asked for.
    QString problem() const { return m_problem; }

private:
    struct Table
    {
        char16_t folded[0x10000];
        quint64 slow[0x10000 / 64]; // a bit a unit

    };
    void build(const std::vector<char16_t> *simplified);

    MatchOptions m_options;
    std::shared_ptr<const Table> m_map; // shared by the copies of a filter
    QString m_problem;
};

// A keyword line read as a regular expression: PCRE2, the engine under QRegularExpression, with
// the same reading (UTF-16, Unicode properties, letter case ignored when asked), compiled once and
// JIT-compiled. A copy shares the compiled pattern and has its own match data, so matching a
// title allocates nothing; like a filter, one copy is used by one thread at a time.
class KeywordPattern
{
public:
    KeywordPattern(const QString &pattern, bool ignoreCase);
    KeywordPattern(const KeywordPattern &other);
    KeywordPattern &operator=(const KeywordPattern &other);
    KeywordPattern(KeywordPattern &&) noexcept = default;
    KeywordPattern &operator=(KeywordPattern &&) noexcept = default;
    ~KeywordPattern();

    bool isValid() const { return m_code != nullptr; }
    // Why the pattern does not compile, and the character (from 0) where PCRE2 found out.
    QString errorString() const { return m_error; }
    qsizetype errorOffset() const { return m_errorOffset; }
    // Whether it matches somewhere in `text`; never, when it does not compile.
    bool matches(const QString &text) const;

private:
    struct Scratch; // match data, match context and JIT stack
    struct ScratchDeleter
    {
        void operator()(Scratch *s) const;
    };
    std::shared_ptr<pcre2_real_code_16> m_code;
    mutable std::unique_ptr<Scratch, ScratchDeleter> m_scratch;
    QString m_error;
    qsizetype m_errorOffset = -1;
};

// A title passes when the filter is off, or when every must-contain keyword occurs in it
// and no must-not-contain keyword does. Exactly (the default), keywords are matched on
// characters, letter case counting, nothing trimmed; the match options fold title and keyword
// alike before they are compared, or read each keyword line as a regular expression. An empty
// keyword occurs nowhere (so an empty must-contain line fails every title and an empty
// must-not-contain line rejects nothing), and so does a pattern that does not compile. The
// keywords are folded (or compiled) once, each title once.
class TitleFilter
{
public:
    TitleFilter(bool enabled, const QStringList &mustContain, const QStringList &mustNot,
                const MatchOptions &options = {});
    bool passes(const QString &title) const;

    // Why a title does not pass: the first must-contain keyword it lacks, or the first
    // must-not-contain one it holds (indexes into the lists given); neither when it passes.
    struct Verdict
    {
        qsizetype lacks = -1;
        qsizetype holds = -1;
        bool passes() const { return lacks < 0 && holds < 0; }
    };
    Verdict judge(const QString &title) const;

private:
    struct Keyword
    {
        QString text;                          // the line, folded as titles are
        std::optional<KeywordPattern> pattern; // in pattern mode, unless the line is plain text
        bool occursIn(const QString &folded) const;
    };

    bool m_enabled;
    MatchOptions m_options;
    TextFolding m_folding;
    std::vector<Keyword> m_mustContain;
    std::vector<Keyword> m_mustNot;
    mutable QString m_buffer; // a folded title; a filter is used by one thread at a time
};

// Whether a search's keywords can be used as its options read them: in pattern mode, the first
// line that is no regular expression, with its list, number and the reason; with 繁简视同, the
// OpenCC tables.
Done checkKeywords(const SearchSettings &settings);

// The addresses already listed from the page being harvested. Two addresses are the same
// when they are equal ignoring letter case (Unicode case folding). The addresses are kept as
// they are and folded a character at a time while hashed and compared, so the check takes no
// copy of an address; each address is hashed once, its hash kept beside it.
class SeenLinks
{
public:
    void clear();
    // Adds the address; false when an equal one was already there.
    bool insert(const QString &address);
    qsizetype size() const { return qsizetype(m_addresses.size()); }

    // The hash two addresses equal but for letter case share.
    static size_t foldedHash(const QString &address) noexcept;

private:
    // Open addressing over a power-of-two table of hashes, at most half full: a look-up touches
    // one small slot after another, and an address only when its hash is the same. The addresses
    // are kept in the order they came; growing moves slots, never an address.
    struct Slot
    {
        quint32 hash = 0;  // the hash's low half (its low bits also place the slot)
        qint32 index = -1; // of the address; -1 for an empty slot
    };
    void grow();

    std::vector<Slot> m_slots;
    std::vector<QString> m_addresses;
};

} // namespace lumitra
