#pragma once

#include "core/filter/matchoptions.h"

#include <QString>

namespace lumitra {

// What a search is given by its front end: a snapshot of its settings. The window answers it from
// its controls each time the search asks, so a change applies from the next tick on.
struct SearchSettings
{
    QString listPath;
    // Seconds between pages, 1 to 60. 0 (the command line only) takes the next page as soon as
    // the page is harvested, waiting in ticks of one second for a page that does not complete.
    int intervalSeconds = 5;
    QString mustContain; // the memo texts: one keyword a line
    QString mustNot;
    bool filterEnabled = true;
    // "只搜索本站链接": a switch the window never shows. Its state travels in the progress file from
    // run to run, and nothing else reads it: it restricts no link.
    bool siteLinksOnly = false;
    // The list as the history remembers it when it is read from elsewhere (a pipe's lines copied
    // aside, a file opened by the bytes of its name); empty: listPath.
    QString listName;
    // How titles are compared with the keywords (exact unless asked otherwise).
    MatchOptions match;

    bool operator==(const SearchSettings &) const = default;
};

} // namespace lumitra
