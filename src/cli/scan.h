#pragma once

#include "core/search/recorder.h"

#include <QStringList>

namespace lumitra::cli {

// How a scan ended.
struct ScanEnd
{
    bool searched = false;  // a search began, and so ended (finished, stopped or failed)
    SearchSummary summary;  // what it did
    bool failed = false;    // something kept the scan from doing what was asked: its output, the
                            // history --new-only needs, a list or keyword file it could not read
    int signal = 0;         // stopped by this signal
};

// The exit status a scan's end means: 128 + n when signal n stopped it (whether or not the search
// had begun); 1 when it could not do
// what was asked or its walk failed; 3 when some pages failed; 0 otherwise.
int scanExitStatus(const ScanEnd &end);

// A word as a POSIX shell reads it back: as it is when it holds only safe characters, otherwise
// in single quotes (a quote inside written '\'').
QString shellQuoted(const QString &word);

// The command that resumes a stopped scan: the program and the scan's own arguments as given,
// any --from replaced by `--from line`, and --append when the results go to a file (the resumed
// search adds to what the stopped one wrote), each word quoted for the shell.
QString resumeCommand(const QString &program, const QStringList &arguments, int line);

} // namespace lumitra::cli
