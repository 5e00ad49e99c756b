#include "core/search/recorder.h"

#include "core/base/names.h"

namespace lumitra {

namespace {
const NameTable<SearchEnd> &endNames()
{
    static const NameTable<SearchEnd> names{{SearchEnd::Finished, "finished"},
                                            {SearchEnd::Stopped, "stopped"},
                                            {SearchEnd::Failed, "failed"},
                                            {SearchEnd::Interrupted, "interrupted"}};
    return names;
}
} // namespace

QString searchEndName(SearchEnd end)
{
    return endNames().name(end);
}

std::optional<SearchEnd> searchEndFromName(const QString &name)
{
    return endNames().value(name);
}

QString searchEndDescription(SearchEnd end)
{
    switch (end) {
    case SearchEnd::Finished:
        return QStringLiteral("已完成");
    case SearchEnd::Stopped:
        return QStringLiteral("已终止");
    case SearchEnd::Failed:
        return QStringLiteral("出错中断");
    case SearchEnd::Interrupted:
        return QStringLiteral("意外中断");
    }
    return {};
}

QString failedLinesText(const SearchSummary &summary)
{
    if (summary.failedPages <= 0)
        return {};
    QStringList lines;
    for (qint32 line : summary.failedLines)
        lines << QString::number(line);
    return QStringLiteral("失败页面 %1 个，列表行号：%2").arg(summary.failedPages).arg(lines.join(QStringLiteral(", ")));
}

QString leftOutWords(LeftOut why)
{
    switch (why) {
    case LeftOut::Keywords:
        return QStringLiteral("关键字不符");
    case LeftOut::Sticky:
        return QStringLiteral("置顶帖");
    case LeftOut::AuthorNotFollowed:
        return QStringLiteral("作者不在关注之列");
    case LeftOut::AuthorExcluded:
        return QStringLiteral("作者被排除");
    case LeftOut::FewReplies:
        return QStringLiteral("回复数未到");
    case LeftOut::FewViews:
        return QStringLiteral("查看数未到");
    }
    return {};
}

std::optional<LeftOut> leftOutFromNumber(int number)
{
    if (number >= int(LeftOut::Keywords) && number <= int(LeftOut::FewViews))
        return LeftOut(number);
    return std::nullopt;
}

} // namespace lumitra
