/*
 * Defines the option groups that `scan` and `watch` share, and reads each group back from a parsed
 * QCommandLineParser. Each ...Options function returns definitions to add before parsing. Its
 * ...Of partner, called after parse, asks for the same names and lays what was given over a base
 * value, such as a watch's stored settings or plain defaults. A reader may only query options its
 * parser defined, so options that exist in just one variant are guarded by optionNames() or by the
 * same flag that added them. Contradictory options throw UsageError; an unreadable keyword file
 * throws Error.
 */
#include "cli/options.h"

#include <QSet>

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

// The whole file is read at once and decoded by decodeTextFile. A file that cannot be opened
// throws Error, which scan turns into exit status 1 rather than a usage error.
QString readKeywordFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("无法读取关键词文件：%1").arg(quoted(path)));
    return fromAnyLineBreaks(decodeTextFile(file.readAll()));
}

std::optional<QString> keywordMemo(const QCommandLineParser &parser, const QString &option)
{
    // The file option is named after the list: "must" pairs with "must-file", "not" with
    // "not-file".
    const QString file = option + QStringLiteral("-file");
    if (parser.isSet(option) && parser.isSet(file))
        throw UsageError{QStringLiteral("--%1 与 --%2 不能同用").arg(option, file)};
    // The file alone is read here, since giving it together with the option was refused above.
    if (parser.isSet(file))
        return readKeywordFile(parser.value(file));
    if (!parser.isSet(option))
        return std::nullopt;
    // Repeated values keep their order and become one keyword a line with a closing line break:
    // --must 投票 --must 评选 gives "投票\n评选\n".
    const QStringList keywords = parser.values(option);
    return keywords.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// --exact is offered only when asked for (edit), so a scan parser never defines it.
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
    // optionNames() is checked first so a parser without --exact is never asked about it. --exact
    // starts again from a default-constructed MatchOptions, onto which the flags given with it are
    // then added.
    if (parser.optionNames().contains(QStringLiteral("exact")) && parser.isSet(QStringLiteral("exact")))
        base = MatchOptions{};
    // Each flag can only turn its option on; an option that base already had stays on unless
    // --exact cleared it.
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
    // Sets a name list only when its option was given. Each value is trimmed, blank ones are
    // dropped, and the rest become one name a line: --author ' 张三 ' --author '' gives "张三\n". Only
    // blank values give an empty text, which clears what base had.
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
    // Reads a least count when its option was given: "none" stores -1, and anything else must be a
    // plain decimal.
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
        // toLongLong accepts a leading sign, so a '+' is refused explicitly and a '-' by the range
        // check, with 10^15 as the upper bound. "+5" and "-3" both fail, and "1e3" already fails
        // in toLongLong.
        if (!ok || n < 0 || n > qint64(1e15) || value.startsWith(QLatin1Char('+')))
            throw UsageError{QStringLiteral("--%1: '%2' 不是不小于 0 的整数").arg(option, quoted(value))};
        into = n;
    };
    least(QStringLiteral("min-replies"), base.minReplies);
    least(QStringLiteral("min-views"), base.minViews);
    // The sticky pair exists only in the watch set. When neither flag is given, base.stickies
    // stays as it was.
    const QStringList known = parser.optionNames();
    if (known.contains(QStringLiteral("stickies")) || known.contains(QStringLiteral("no-stickies"))) {
        if (parser.isSet(QStringLiteral("stickies")) && parser.isSet(QStringLiteral("no-stickies")))
            throw UsageError{QStringLiteral("--stickies 与 --no-stickies 不能同用")};
        if (parser.isSet(QStringLiteral("stickies")) || parser.isSet(QStringLiteral("no-stickies")))
            base.stickies = parser.isSet(QStringLiteral("stickies"));
    }
    return base;
}

QList<QCommandLineOption> tellingOptions(bool groups)
{
    QList<QCommandLineOption> options{
        {QStringLiteral("quiet-hours"), QStringLiteral("安静时段（本地时间），例如 23:00-07:30：其间的新消息等到结束时汇总成一条"), QStringLiteral("FROM-TO")},
        {QStringLiteral("no-quiet-hours"), QStringLiteral("不设安静时段")},
        {QStringLiteral("alerts-in-quiet-hours"), QStringLiteral("警报在安静时段照发")},
        {QStringLiteral("no-alerts-in-quiet-hours"), QStringLiteral("警报也等到安静时段结束")},
        {QStringLiteral("digest"), QStringLiteral("每日汇总：新帖每天在这个时刻（本地时间）汇总成一条，例如 08:00"), QStringLiteral("HH:MM")},
        {QStringLiteral("no-digest"), QStringLiteral("不做每日汇总")},
    };
    if (groups)
        options += QList<QCommandLineOption>{
            {QStringLiteral("group"), QStringLiteral("关键字分组：组名=关键字,关键字（可多次给出；给出的分组取代原有的）"), QStringLiteral("NAME=WORDS")},
            {QStringLiteral("route"), QStringLiteral("分组的通知地址：组名=地址（可多次给出）"), QStringLiteral("NAME=URL")},
            {QStringLiteral("no-groups"), QStringLiteral("去掉关键字分组")},
            {QStringLiteral("quote-replies"), QStringLiteral("关注的帖子有新回复时打开它的最后一页引用新回复：all 全部，starter 只看楼主，或作者名"), QStringLiteral("WHO")},
            {QStringLiteral("no-quote-replies"), QStringLiteral("不引用新回复")},
        };
    return options;
}

Telling tellingOf(const QCommandLineParser &parser, Telling base, bool groups)
{
    // Throws when both members of a contradictory pair were given, so each later step can apply
    // whichever one was set without regard to order.
    const auto either = [&](const char *a, const char *b) {
        if (parser.isSet(QLatin1String(a)) && parser.isSet(QLatin1String(b)))
            throw UsageError{QStringLiteral("--%1 与 --%2 不能同用").arg(QLatin1String(a), QLatin1String(b))};
    };
    either("quiet-hours", "no-quiet-hours");
    either("alerts-in-quiet-hours", "no-alerts-in-quiet-hours");
    either("digest", "no-digest");
    if (parser.isSet(QStringLiteral("quiet-hours"))) {
        base.quietHours = parser.value(QStringLiteral("quiet-hours")).trimmed();
        if (!quietSpan(base.quietHours))
            throw UsageError{QStringLiteral("--quiet-hours: '%1' 应写作 23:00-07:30").arg(quoted(base.quietHours))};
    }
    if (parser.isSet(QStringLiteral("no-quiet-hours")))
        base.quietHours.clear();
    // The alert pair changes base only when one of its flags was given; the value is then true
    // exactly when the positive flag was.
    if (parser.isSet(QStringLiteral("alerts-in-quiet-hours")) || parser.isSet(QStringLiteral("no-alerts-in-quiet-hours")))
        base.alertsInQuietHours = parser.isSet(QStringLiteral("alerts-in-quiet-hours"));
    if (parser.isSet(QStringLiteral("digest"))) {
        base.digest = parser.value(QStringLiteral("digest")).trimmed();
        if (!clockTime(base.digest))
            throw UsageError{QStringLiteral("--digest: '%1' 应写作 08:00").arg(quoted(base.digest))};
    }
    if (parser.isSet(QStringLiteral("no-digest")))
        base.digest.clear();
    if (!groups)
        return base;
    either("group", "no-groups");
    either("route", "no-groups");
    either("quote-replies", "no-quote-replies");
    if (parser.isSet(QStringLiteral("quote-replies"))) {
        base.quoteReplies = parser.value(QStringLiteral("quote-replies")).trimmed();
        if (base.quoteReplies.isEmpty())
            throw UsageError{QStringLiteral("--quote-replies 需要 all、starter 或作者名")};
    }
    if (parser.isSet(QStringLiteral("no-quote-replies")))
        base.quoteReplies.clear();
    if (parser.isSet(QStringLiteral("no-groups")))
        base.groups.clear();
    // The given groups replace the whole list, in the order given. A group whose name base already
    // had takes over that group's channels, so repeating --group without --route keeps its routes.
    if (parser.isSet(QStringLiteral("group"))) {
        QList<KeywordGroup> given;
        for (const QString &text : parser.values(QStringLiteral("group"))) {
            auto g = Telling::groupFromText(text);
            if (!g)
                throw UsageError{QStringLiteral("--group: %1").arg(g.problem())};
            // A group given again keeps its routes unless new ones are given.
            for (const KeywordGroup &old : std::as_const(base.groups))
                if (old.name == g->name)
                    g->channels = old.channels;
            given << *g;
        }
        base.groups = given;
    }
    // Routes are applied after the groups, so a route may name a group given in the same command.
    // A name not among the resulting groups throws.
    if (parser.isSet(QStringLiteral("route"))) {
        QSet<QString> routed;
        for (const QString &text : parser.values(QStringLiteral("route"))) {
            // eq > 0 requires a non-empty text before '='. Without any '=', eq is -1 and the name
            // stays empty, so the route is refused. Only the first '=' splits: "a=b=c" routes
            // group "a" to "b=c".
            const qsizetype eq = text.indexOf(QLatin1Char('='));
            const QString name = eq > 0 ? text.left(eq).trimmed() : QString();
            const QString address = text.mid(eq + 1).trimmed();
            if (name.isEmpty() || address.isEmpty())
                throw UsageError{QStringLiteral("--route: '%1' 应写作 组名=通知地址").arg(quoted(text))};
            const auto group = std::find_if(base.groups.begin(), base.groups.end(), [&name](const KeywordGroup &g) { return g.name == name; });
            if (group == base.groups.end())
                throw UsageError{QStringLiteral("--route: 没有名为“%1”的关键字分组（先用 --group 给出）").arg(quoted(name))};
            // The routes given for a group replace the ones it had.
            if (!routed.contains(name))
                group->channels.clear();
            routed.insert(name);
            group->channels << address;
        }
    }
    return base;
}

QCommandLineOption formatOption()
{
    // The default "txt" gives formatOf a value even when --format was not given.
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
