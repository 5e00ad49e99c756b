#pragma once

#include "core/filter/matchoptions.h"

#include <QString>
#include <QStringList>

namespace lumitra {

// What a watch asks of threads beyond their titles: authors to follow (any of them) or to leave
// out, a least number of replies or views (a thread becomes a result when it first reaches it),
// and whether pinned threads are wanted.
struct ThreadFilter
{
    QString authors = {};    // one a line; none: any author
    QString notAuthors = {}; // one a line
    qint64 minReplies = -1;
    qint64 minViews = -1;
    bool stickies = true;

    bool operator==(const ThreadFilter &) const = default;
};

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
    // One result a thread, read from the listing page's thread rows (a page without any is read
    // as links), with what it asks of threads.
    bool threads = false;
    ThreadFilter threadFilter = {};
    // A watch's round: the keys of the threads it follows (their replies are noted on every page
    // that shows them), and whether every link not listed is kept with why.
    QStringList followed = {};
    bool keepDispositions = false;
    // The proxy its pages go through, masked (for what a failed page's record says); "" for none.
    QString proxy = {};

    bool operator==(const SearchSettings &) const = default;
};

} // namespace lumitra
