#pragma once

#include <QString>

#include <optional>

namespace lumitra {

// How titles are compared with keywords, beyond the exact match that is the default: each
// option folds both sides the same way before they are compared (the title shown and kept is
// never changed), or reads each keyword line as a pattern.
struct MatchOptions
{
    bool ignoreCase = false;  // 忽略大小写: Unicode case folding
    bool foldWidth = false;   // 全角半角视同: compatibility folding (NFKC), ＰＳ５ = PS5
    bool foldChinese = false; // 繁简视同: traditional and simplified read as one
    bool regex = false;       // 正则表达式: every keyword line is a regular expression

    // Whether titles and keywords are folded before they are compared.
    bool folds() const { return ignoreCase || foldWidth || foldChinese; }
    bool isExact() const { return !folds() && !regex; }
    bool operator==(const MatchOptions &) const = default;

    // As the history and the watch files keep them: the names of the options that are on,
    // separated by blanks ("ignore_case fold_chinese"); "" when matching is exact.
    QString names() const;
    // Names of unknown options make the whole text invalid.
    static std::optional<MatchOptions> fromNames(const QString &names);
    // For people: "忽略大小写、繁简视同", or "精确匹配".
    QString description() const;
};

} // namespace lumitra
