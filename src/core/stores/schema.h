#pragma once

#include "core/base/expected.h"

#include <QString>

#include <functional>
#include <vector>

namespace lumitra::schema {

// The history's schema, as the steps from each version to the next: the statements, then what
// SQL alone cannot do (rows worked out again in C++). Step n (from 0) takes a file of version n
// to version n + 1; HistoryStore runs those a file needs, each program under the write lock.
struct Step
{
    std::vector<const char *> statements;
    std::function<Done(const QString &connection)> then;
};
const std::vector<Step> &steps();

} // namespace lumitra::schema
