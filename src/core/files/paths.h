#pragma once

#include <QString>

namespace lumitra {

// Where the program keeps its files (keyword lists, progress, history, browser profile): beside
// its program file, or, for an installed copy (under /usr/, or wherever that directory cannot
// be written), in the user's data directory (~/.local/share/lumitra/). Ends with "/".
// Needs the application object.
QString appDirectory();

// Whether appDirectory() is the user's data directory rather than the program's own.
bool isInstalledCopy();

} // namespace lumitra
