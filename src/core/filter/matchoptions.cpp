/*
 * One table links each match-option flag to its saved name and its caption, so names, fromNames
 * and description walk the options in the same order.
 */
#include "core/filter/matchoptions.h"

#include <QStringList>

namespace lumitra {

namespace {

struct Option
{
    bool MatchOptions::*flag;
    const char *name;
    const char *caption;
};

// The order here is the order of the saved names and of the captions.
const Option kOptions[] = {
    {&MatchOptions::ignoreCase, "ignore_case", "忽略大小写"},
    {&MatchOptions::foldWidth, "fold_width", "全角半角视同"},
    {&MatchOptions::foldChinese, "fold_chinese", "繁简视同"},
    {&MatchOptions::regex, "regex", "正则表达式"},
};

} // namespace

QString MatchOptions::names() const
{
    QStringList on;
    for (const Option &o : kOptions)
        if (this->*o.flag)
            on << QLatin1String(o.name);
    return on.join(QLatin1Char(' '));
}

std::optional<MatchOptions> MatchOptions::fromNames(const QString &names)
{
    MatchOptions options;
    // Extra blanks are skipped, and a repeated name only sets its flag again; "" gives exact
    // matching.
    for (const QString &name : names.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const Option *found = nullptr;
        for (const Option &o : kOptions)
            if (name == QLatin1String(o.name))
                found = &o;
        if (!found)
            return std::nullopt;
        options.*found->flag = true;
    }
    return options;
}

QString MatchOptions::description() const
{
    QStringList on;
    for (const Option &o : kOptions)
        if (this->*o.flag)
            on << QString::fromUtf8(o.caption);
    // With no option on, the caption for exact matching is used.
    return on.isEmpty() ? QStringLiteral("精确匹配") : on.join(QStringLiteral("、"));
}

} // namespace lumitra
