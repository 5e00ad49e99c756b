#pragma once

#include "core/base/expected.h"

#include <QString>

namespace lumitra {

// Started at login, by the XDG autostart rule: a desktop entry in $XDG_CONFIG_HOME/autostart
// (~/.config/autostart when that is not set) that runs the program hidden.
QString autostartPath();
bool startsAtLogin();
// Writes (or removes) the entry; `program` is what it runs ("lumitra" for an installed copy,
// the program file's path otherwise).
Done setStartsAtLogin(bool on, const QString &program);

} // namespace lumitra
