#pragma once

#include "core/search/outcome.h"
#include "core/search/recorder.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct sqlite3;

namespace lumitra {

// The history lives in a folder of its own in the program's data folder, readable by its owner
// only. Nothing but SQLite may open its files: SQLite's locks are POSIX locks, which belong to the
// process and go as soon as any descriptor of the file in the process is closed, so a dialog or a
// scan that merely peeked into the database would take away the locks of the program's own open
// connection. No dialog opens that folder, and the program's own scans never look into it.
inline constexpr char kHistoryFolder[] = "tibrexhistory";
inline constexpr char kHistoryFile[] = "history.db";
// Where earlier versions kept it, beside the other files.
inline constexpr char kLegacyHistoryFile[] = "tibrexhistory.db";

// <appDir>tibrexhistory/history.db
QString historyPath(const QString &appDir);

// The history of searches, written as each page is harvested. Its schema is public (users query
// it with sqlite3; the README documents every column):
//
//   searches(id, started_at, finished_at, list_path, must_contain, must_not_contain,
//            filter_enabled, interval_s, first_line, ended,
//            last_line, pages, failed_pages, results, new_results,   -- version 2
//            watch_id, runner, note,                                  -- version 3
//            match_options, news_at,                                  -- version 5
//            threads, baseline)                                       -- version 6
//   pages(id, search_id, line_no, address, final_url, outcome, http_status, load_ms,
//         links_read, links_listed, at,
//         signin,                                                     -- version 5
//         thread_rows, note)                                          -- version 6
//   results(id, search_id, page_id, title, address, address_key, first_seen_at, is_new,
//           watch_id, seen_at,                                        -- version 3
//           thread_key, author, replies, views, sticky, shown_time)   -- version 6
//   watches(...)                -- version 3 (5: channels, matching, walks), see WatchStore
//   notifications(...)          -- version 5, see Outbox
//   alerts(...)                 -- version 5, see AlertBook
//   settings(name, value)       -- version 5, see Preferences
//
// Version 4 rebuilt `pages` so that its outcome may be bad_address. Times are ISO 8601 UTC text.
// `ended` is finished, stopped, failed or interrupted; NULL while a search runs, `runner` naming
// the process that records it (a search whose runner is gone is found interrupted).
// `address_key` is the address case-folded as the per-page de-duplication folds it; `thread_key`
// the thread's identity (threadKey: one for every address a thread goes by). A result is new
// when no earlier search listed its thread key — for a watch's round, no earlier round of that
// watch — and never in a watch's first round (`baseline`). Version 6 keyed the rows it found.
// The version is PRAGMA user_version; older files are migrated forward on open.
//
// Several programs record at once (the window, lumitra scan, watch rounds): the database is in
// write-ahead-log mode, each write a short transaction that waits its turn for a few seconds.
class HistoryStore : public SearchRecorder
{
public:
    static constexpr int kSchemaVersion = 8;

    struct Opened
    {
        std::unique_ptr<HistoryStore> store; // null when the history cannot be used
        QString problem;                     // why not, or what was repaired; for the user
    };
    // Opens (creating or migrating) the history. `busyWaitMs` is how long a write waits for
    // another program's write. A file that is not a database is renamed aside with the date
    // ("history.db.corrupt-20261212-140500") and a new one begun.
    static Opened open(const QString &path, int busyWaitMs = 5000);
    // The history of a data folder (`appDir` ends with "/"): its folder made (0700) when missing,
    // and a history an earlier version kept beside the other files copied in first (the old file
    // stays, renamed "tibrexhistory.db.old").
    static Opened openInDataFolder(const QString &appDir, int busyWaitMs = 5000);
    ~HistoryStore() override;

    QString path() const { return m_path; }
    // The Qt SQL connection, for the other stores that keep their tables in this database.
    QString connectionName() const { return m_connection; }

    // SearchRecorder
    Done beginSearch(const SearchStart &start) override;
    Done recordPage(const PageRecord &page, QList<ResultEntry> &results) override;
    Done endSearch(SearchEnd end) override;

    // Searches left running by a program that is gone are marked interrupted.
    Done sweepInterrupted();
    // A search whose runner ended without ending it (a round that crashed) is marked failed,
    // with the reason; or stopped, when its runner was ended by whoever asked it to stop.
    Done failSearch(qint64 id, const QString &reason, SearchEnd end = SearchEnd::Failed);
    // A remark on a search for people (what could not be recorded, why it failed).
    Done addNote(qint64 id, const QString &note);
    // A round that failed before it could begin its search is recorded failed all the same,
    // with the reason (stopped, when it was stopped before it began). Answers its id.
    Expected<qint64> recordFailedRound(const SearchStart &start, const QString &reason,
                                       SearchEnd end = SearchEnd::Failed);

    struct SearchRow
    {
        qint64 id = 0;
        QDateTime startedAt;
        QDateTime finishedAt;
        SearchSettings settings;
        qint32 firstLine = 1;
        std::optional<SearchEnd> ended; // empty while it runs
        qint32 lastLine = 0;
        qint32 pages = 0;
        qint32 failedPages = 0;
        qint32 results = 0;
        qint32 newResults = 0;
        qint64 watchId = 0;  // the watch it is a round of, or 0 (its name is the WatchStore's)
        QString note;
        bool baseline = false; // a watch's first round: what it found was recorded as seen
    };
    // A result as recorded: what the lists and saved files hold (its first sighting in both forms),
    // with its row's id and whether a watch's new result is still unread.
    struct ResultRow : ResultEntry
    {
        qint64 id = 0;
        QDateTime firstSeenAt;
        bool unseen = false; // a watch's new result the user has not opened yet
        // As the result lists and saved files hold it.
        ResultEntry entry() const { return *this; }
    };
    using PageRow = PageRecord;

    // Every read answers its rows or why it could not read them.
    // Newest first; with a watch, only its rounds.
    Expected<QList<SearchRow>> searches(qint64 watchId = 0) const;
    Expected<SearchRow> search(qint64 id) const;
    // Which results a list shows: one search's, or a watch's news not yet read, whichever of
    // its rounds found it.
    struct ResultScope
    {
        qint64 searchId = 0;
        qint64 unreadOfWatch = 0;
        static ResultScope of(qint64 searchId) { return {searchId, 0}; }
        static ResultScope unread(qint64 watchId) { return {0, watchId}; }
    };
    // Results in the order they were listed; `filter` matches titles and addresses.
    Expected<QList<ResultRow>> results(ResultScope scope, const QString &filter = {}, qint64 offset = 0,
                                       qint64 limit = -1) const;
    Expected<qint64> resultCount(ResultScope scope, const QString &filter = {}) const;
    Expected<QList<ResultRow>> results(qint64 searchId, const QString &filter = {}, qint64 offset = 0,
                                       qint64 limit = -1) const
    {
        return results(ResultScope::of(searchId), filter, offset, limit);
    }
    Expected<qint64> resultCount(qint64 searchId, const QString &filter = {}) const
    {
        return resultCount(ResultScope::of(searchId), filter);
    }
    // The pages of a search, failed ones first, each group in list order.
    Expected<QList<PageRow>> pages(qint64 searchId) const;
    Done deleteSearch(qint64 id);
    Done clearAll(); // every search but running ones

    // A watch's news: its new results the user has not opened. 0 for every watch at once.
    Expected<qint64> unseenCount(qint64 watchId = 0) const;
    // The user opened a watch's results (0: every watch's): they are news no more.
    Done markSeen(qint64 watchId = 0);
    // These results were shown: they are news no more (the others stay news).
    Done markSeen(const QList<qint64> &resultIds);
    // The results of one round were shown.
    Done markSeenInSearch(qint64 searchId);

    // The pages a search kept as they were (evidence/<search id> beside the database): made as a
    // round records them, removed with their search.
    QString evidenceFolder() const override; // the search under way's; empty when none
    QString evidenceFolderOf(qint64 searchId) const;
    void removeEvidence(const QList<qint64> &searchIds) const;
    // A page's evidence (pages.evidence, relative to the database's folder) as a file path.
    QString evidenceFile(const QString &relative) const;

    qint64 currentSearch() const { return m_search; }

    static QString addressKey(const QString &address) { return address.toCaseFolded(); }

private:
    HistoryStore(QString path, QString connection);
    Done prepare(int busyWaitMs, bool *corrupt);
    Done migrate();
    Done exec(const QString &sql);
    // Deletes a search with its pages and results, or every ended search.
    enum class Which { Only, AllEnded };
    Done deleteSearches(Which which, qint64 id);

    QString m_path;
    QString m_connection;
    qint64 m_search = 0; // the search being recorded, 0 when none
    qint64 m_watch = 0;  // the watch it is a round of
    bool m_baseline = false; // … its first round, telling nothing as new
    struct Statements;
    std::unique_ptr<Statements> m_statements;
    sqlite3 *m_raw = nullptr;
    // A watch round's page: its followed threads' counts and its links' dispositions.
    Done keepWatchPage(const PageRecord &page, qint64 pageId);
};

} // namespace lumitra
