#include "cli/options.h"

#include "core/files/codepage.h"
#include "core/base/errors.h"

#include <QFile>

namespace lumitra::cli {

QList<QCommandLineOption> keywordOptions()
{
    return {
        {QStringLiteral("must"), QStringLiteral("标题须包含的关键词（可多次给出）"), QStringLiteral("TEXT")},
        {QStringLiteral("not"), QStringLiteral("标题不包含的关键词（可多次给出）"), QStringLiteral("TEXT")},
        {QStringLiteral("must-file"), QStringLiteral("须包含的关键词，每行一个（UTF-8 或 GBK）"), QStringLiteral("FILE")},
        {QStringLiteral("not-file"), QStringLiteral("不包含的关键词，每行一个（UTF-8 或 GBK）"), QStringLiteral("FILE")},
        {QStringLiteral("no-filter"), QStringLiteral("列出所有链接，不按标题筛选")},
    };
}

QString readKeywordFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("无法读取关键词文件：%1").arg(quoted(path)));
    return fromAnyLineBreaks(decodeTextFile(file.readAll()));
}

std::optional<QString> keywordMemo(const QCommandLineParser &parser, const QString &option)
{
    const QString file = option + QStringLiteral("-file");
    if (parser.isSet(option) && parser.isSet(file))
        throw UsageError{QStringLiteral("--%1 与 --%2 不能同用").arg(option, file)};
    if (parser.isSet(file))
        return readKeywordFile(parser.value(file));
    if (!parser.isSet(option))
        return std::nullopt;
    const QStringList keywords = parser.values(option);
    return keywords.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QList<QCommandLineOption> matchOptions(bool exact)
{
    QList<QCommandLineOption> options{
        {QStringLiteral("ignore-case"), QStringLiteral("忽略大小写（iPhone 与 IPHONE 视为相同）")},
        {QStringLiteral("fold-width"), QStringLiteral("全角半角视同（ＰＳ５ 与 PS5 视为相同）")},
        {QStringLiteral("fold-chinese"), QStringLiteral("繁简视同（評選 与 评选 视为相同）")},
        {QStringLiteral("regex"), QStringLiteral("每行关键词是一个正则表达式（“投票|评选”表示任一）")},
    };
    if (exact)
        options.append({QStringLiteral("exact"), QStringLiteral("精确匹配：取消以上各项（edit）")});
    return options;
}

MatchOptions matchOf(const QCommandLineParser &parser, MatchOptions base)
{
    if (parser.optionNames().contains(QStringLiteral("exact")) && parser.isSet(QStringLiteral("exact")))
        base = MatchOptions{};
    base.ignoreCase = base.ignoreCase || parser.isSet(QStringLiteral("ignore-case"));
    base.foldWidth = base.foldWidth || parser.isSet(QStringLiteral("fold-width"));
    base.foldChinese = base.foldChinese || parser.isSet(QStringLiteral("fold-chinese"));
    base.regex = base.regex || parser.isSet(QStringLiteral("regex"));
    return base;
}

QCommandLineOption formatOption()
{
    return {QStringLiteral("format"), QStringLiteral("输出格式：txt（“标题|网址”，UTF-8）、csv（同“保存”）、jsonl"),
            QStringLiteral("FORMAT"), QStringLiteral("txt")};
}

ResultOutput::Format formatOf(const QCommandLineParser &parser)
{
    const QString format = parser.value(QStringLiteral("format"));
    if (format == QLatin1String("txt"))
        return ResultOutput::Format::Text;
    if (format == QLatin1String("csv"))
        return ResultOutput::Format::Csv;
    if (format == QLatin1String("jsonl"))
        return ResultOutput::Format::JsonLines;
    throw UsageError{QStringLiteral("--format: '%1' 不是 txt、csv 或 jsonl").arg(quoted(format))};
}

} // namespace lumitra::cli
