#pragma once

#include "core/recorder.h"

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

// The exit status a scan's end means: 128 + n when signal n stopped it; 1 when it could not do
// what was asked or its walk failed; 3 when some pages failed; 0 otherwise.
int scanExitStatus(const ScanEnd &end);

} // namespace lumitra::cli
