#pragma once

#include <QLatin1String>
#include <QString>

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace lumitra {

// The names under which the values of an enumeration are stored (in the history database, in
// exported files): one table, read both ways.
template <typename Enum>
class NameTable
{
public:
    NameTable(std::initializer_list<std::pair<Enum, const char *>> names) : m_names(names) {}

    QString name(Enum value) const
    {
        for (const auto &[v, n] : m_names)
            if (v == value)
                return QLatin1String(n);
        return {};
    }
    std::optional<Enum> value(const QString &name) const
    {
        for (const auto &[v, n] : m_names)
            if (name == QLatin1String(n))
                return v;
        return std::nullopt;
    }

private:
    std::vector<std::pair<Enum, const char *>> m_names;
};

} // namespace lumitra
