#pragma once

#include <QString>

#include <utility>
#include <variant>

namespace lumitra {

// Why something could not be done, in words for people.
struct Problem
{
    QString text;
};

inline Problem problem(QString text)
{
    return Problem{std::move(text)};
}

// A value or the reason there is none. The history store and the search session answer this
// way, for reads and writes alike, so a caller must look before it uses what came back:
//
//   if (const auto rows = store.searches(); rows)
//       show(*rows);
//   else
//       report(rows.problem());
template <typename T>
class [[nodiscard]] Expected
{
public:
    Expected(T value) : m_state(std::move(value)) {}
    Expected(Problem problem) : m_state(std::move(problem)) {}

    bool has_value() const { return m_state.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T &value() & { return std::get<0>(m_state); }
    const T &value() const & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    T &&operator*() && { return std::move(*this).value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    template <typename U>
    T value_or(U &&fallback) const & { return has_value() ? value() : T(std::forward<U>(fallback)); }

    // The reason; empty when there is a value.
    QString problem() const { return has_value() ? QString() : std::get<1>(m_state).text; }

private:
    std::variant<T, Problem> m_state;
};

// Done, or the reason it could not be.
template <>
class [[nodiscard]] Expected<void>
{
public:
    Expected() = default;
    Expected(Problem problem) : m_problem(std::move(problem.text)), m_failed(true) {}

    bool has_value() const { return !m_failed; }
    explicit operator bool() const { return has_value(); }
    QString problem() const { return m_problem; }

private:
    QString m_problem;
    bool m_failed = false;
};

using Done = Expected<void>;

} // namespace lumitra
