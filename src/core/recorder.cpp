/*
 * Gives the ways a search can end stable English names for storage and reads them back, using one
 * table so both directions agree. It also gives Chinese descriptions for display.
 */
#include "core/recorder.h"

namespace lumitra {

namespace {
struct Named
{
    SearchEnd end;
    const char *name;
};
constexpr Named kNames[] = {{SearchEnd::Finished, "finished"},
                            {SearchEnd::Stopped, "stopped"},
                            {SearchEnd::Failed, "failed"},
                            {SearchEnd::Interrupted, "interrupted"}};
} // namespace

QString searchEndName(SearchEnd end)
{
    for (const Named &n : kNames)
        if (n.end == end)
            return QLatin1String(n.name);
    return {};
}

std::optional<SearchEnd> searchEndFromName(const QString &name)
{
    // An unknown name gives nullopt, leaving the fallback to the caller.
    for (const Named &n : kNames)
        if (name == QLatin1String(n.name))
            return n.end;
    return std::nullopt;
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
    // Reached only for a value outside the enumerators.
    return {};
}

} // namespace lumitra
