#pragma once

#include "core/base/expected.h"
#include "core/search/outcome.h"
#include "core/files/results.h"
#include "core/search/settings.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace lumitra {

// How a search ended. The names are stored in the history database.
enum class SearchEnd {
    Finished,    // the list was walked to its end
    Stopped,     // 终止, or a signal from the command line
    Failed,      // an error halted the walk
    Interrupted, // the program did not see it end (found at the next start)
};
QString searchEndName(SearchEnd end);
std::optional<SearchEnd> searchEndFromName(const QString &name);
QString searchEndDescription(SearchEnd end); // in Chinese

// Why a link of a watch's round was not listed: its disposition, kept with the round. The numbers
// are stored.
enum class LeftOut : quint8 {
    Keywords = 1,          // its title lacks a must-contain keyword or holds a must-not one
    Sticky = 2,            // a pinned thread, and the watch leaves those out
    AuthorNotFollowed = 3, // its author is not among the watch's authors
    AuthorExcluded = 4,    // its author is among those left out
    FewReplies = 5,        // fewer replies than the watch asks for
    FewViews = 6,          // fewer views than the watch asks for
};
QString leftOutWords(LeftOut why); // "置顶帖", "作者不在关注之列", …
std::optional<LeftOut> leftOutFromNumber(int number);

// A link (or thread) of a page that was not listed, and why.
struct LinkFate
{
    QString key; // its thread key
    QString title;
    QString address;
    LeftOut why = LeftOut::Keywords;
};

// A followed thread as a page showed it.
struct ThreadCount
{
    QString key;
    QString title;
    QString address;
    qint64 replies = -1;
};

// One page of a search, as it ended.
struct PageRecord
{
    qint32 line = 0;
    QString address;
    QString finalUrl;
    PageOutcome outcome = PageOutcome::Loaded;
    int httpStatus = 0;
    qint64 loadMs = -1;
    qint64 linksRead = 0;
    qint64 linksListed = 0;
    QDateTime at;
    bool signin = false; // the page showed a sign-in form, or was sent to a sign-in address
    qint32 threadRows = -1; // thread rows read from it; 0: none found (read as links); -1: not asked
    QString note = {};      // what a person should know of how it was read (why it has no thread rows)
    // For a watch's round: the links it did not list with why (when the search keeps
    // dispositions), and the followed threads it showed with their replies.
    QList<LinkFate> leftOut = {};
    QList<ThreadCount> followed = {};
    // The page as it was, kept when it failed, was challenged or lost its links: its file
    // (HTML; a picture beside it with the same name and .png where the engine drew one),
    // relative to the evidence folder's parent. Empty for none.
    QString evidence = {};
};

// How a search begins: its settings, the list line the walk begins at, and the watch it is a
// round of (0 for a search of the window or of lumitra scan).
struct SearchStart
{
    SearchSettings settings;
    qint32 firstLine = 1;
    qint64 watchId = 0;
    // A watch's first round: it records what is there as seen, and tells nothing as new.
    bool baseline = false;
};

// Where searches are remembered. Each call is done, or says why it could not be.
class SearchRecorder
{
public:
    virtual ~SearchRecorder() = default;
    virtual Done beginSearch(const SearchStart &start) = 0;
    // Records the page and its results together and marks each result new (no earlier search
    // listed its address; for a watch's round, no earlier round of that watch) or seen before,
    // with when it was first seen.
    virtual Done recordPage(const PageRecord &page, QList<ResultEntry> &results) = 0;
    virtual Done endSearch(SearchEnd end) = 0;
    // Where the pages of the search under way that failed, were challenged or lost their links
    // are kept as they were (its evidence); empty for none.
    virtual QString evidenceFolder() const { return {}; }
};

// What a search did, told when it ends.
struct SearchSummary
{
    SearchEnd end = SearchEnd::Finished;
    qint32 pages = 0;          // list lines taken
    qint32 failedPages = 0;
    QList<qint32> failedLines; // their line numbers
    qint32 results = 0;
    qint32 newResults = 0;
    QStringList newTitles;     // the first few new results' titles
    qint32 lastLine = 0;       // the breakpoint: lines taken so far, skipped ones included
    qint32 skippedPages = 0;   // list pages a round did not load: its forum had nothing unseen before them
    bool recorded = false;     // the history holds this search
};

// "失败页面 2 个，列表行号：4, 9" — empty when no page failed.
QString failedLinesText(const SearchSummary &summary);

} // namespace lumitra
