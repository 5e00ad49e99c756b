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
