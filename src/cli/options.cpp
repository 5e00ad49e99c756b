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

QList<QCommandLineOption> threadOptions(bool watch)
{
    QList<QCommandLineOption> options{
        {QStringLiteral("threads"), watch ? QStringLiteral("只看主题帖：按列表页的主题帖行读取，每个主题帖一条结果（新任务默认）")
                                          : QStringLiteral("只列主题帖：按列表页的主题帖行读取，每个主题帖一条结果，带作者、回复数与置顶标记")},
        {QStringLiteral("author"), QStringLiteral("只要这些作者的主题帖（可多次给出）"), QStringLiteral("NAME")},
        {QStringLiteral("not-author"), QStringLiteral("不要这些作者的主题帖（可多次给出）"), QStringLiteral("NAME")},
        {QStringLiteral("min-replies"), QStringLiteral("回复数至少 N 才列出（达到时才算新）") + (watch ? QStringLiteral("；none 取消") : QString()),
         QStringLiteral("N")},
        {QStringLiteral("min-views"), QStringLiteral("查看数至少 N 才列出（达到时才算新）") + (watch ? QStringLiteral("；none 取消") : QString()),
         QStringLiteral("N")},
    };
    if (watch)
        options += {
            {QStringLiteral("no-threads"), QStringLiteral("按链接列出（不按主题帖行读取）")},
            {QStringLiteral("stickies"), QStringLiteral("也要置顶帖（默认不要）")},
            {QStringLiteral("no-stickies"), QStringLiteral("不要置顶帖（edit）")},
            {QStringLiteral("first-round-news"), QStringLiteral("第一轮找到的也作为新结果推送（默认第一轮只记下现有的）")},
            {QStringLiteral("no-first-round-news"), QStringLiteral("第一轮只记下现有的（edit）")},
        };
    return options;
}

ThreadFilter threadFilterOf(const QCommandLineParser &parser, ThreadFilter base)
{
    const auto names = [&](const QString &option, QString &into) {
        if (!parser.isSet(option))
            return;
        QStringList given;
        for (const QString &v : parser.values(option))
            if (!v.trimmed().isEmpty())
                given << v.trimmed();
        into = given.isEmpty() ? QString() : given.join(QLatin1Char('\n')) + QLatin1Char('\n');
    };
    names(QStringLiteral("author"), base.authors);
    names(QStringLiteral("not-author"), base.notAuthors);
    const auto least = [&](const QString &option, qint64 &into) {
        if (!parser.isSet(option))
            return;
        const QString value = parser.value(option).trimmed();
        if (value == QLatin1String("none")) {
            into = -1;
            return;
        }
        bool ok = false;
        const qint64 n = value.toLongLong(&ok);
        if (!ok || n < 0 || n > qint64(1e15) || value.startsWith(QLatin1Char('+')))
            throw UsageError{QStringLiteral("--%1: '%2' 不是不小于 0 的整数").arg(option, quoted(value))};
        into = n;
    };
    least(QStringLiteral("min-replies"), base.minReplies);
    least(QStringLiteral("min-views"), base.minViews);
    const QStringList known = parser.optionNames();
    if (known.contains(QStringLiteral("stickies")) || known.contains(QStringLiteral("no-stickies"))) {
        if (parser.isSet(QStringLiteral("stickies")) && parser.isSet(QStringLiteral("no-stickies")))
            throw UsageError{QStringLiteral("--stickies 与 --no-stickies 不能同用")};
        if (parser.isSet(QStringLiteral("stickies")) || parser.isSet(QStringLiteral("no-stickies")))
            base.stickies = parser.isSet(QStringLiteral("stickies"));
    }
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
