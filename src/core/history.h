#pragma once

#include "core/outcome.h"
#include "core/recorder.h"

#include <QDateTime>
#include <QList>
#include <QLockFile>
#include <QString>

#include <memory>
#include <optional>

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

// The history of searches: one SQLite file (tibrexhistory.db) beside the other state files,
// written as each page is harvested. Its schema is public (users query it with sqlite3):
//
//   searches(id, started_at, finished_at, list_path, must_contain, must_not_contain,
//            filter_enabled, interval_s, first_line, ended,
//            last_line, pages, failed_pages, results, new_results)
//   pages(id, search_id, line_no, address, final_url, outcome, http_status, load_ms,
//         links_read, links_listed, at)
//   results(id, search_id, page_id, title, address, address_key, first_seen_at, is_new)
//
// Times are ISO 8601 UTC text. `ended` is finished, stopped, failed or interrupted (a search
// the program did not see end, marked so at the next open); NULL while a search runs.
// `address_key` is the address case-folded as the per-page de-duplication folds it; a result
// is new when no earlier search listed its key. The version is PRAGMA user_version; older
// files are migrated forward on open.
//
// One program at a time records: a search holds the history's lock file from its start to its
// end; another instance waits briefly for it, then runs without history.
class HistoryStore : public SearchRecorder
{
public:
    static constexpr int kSchemaVersion = 2;

    struct Opened
    {
        std::unique_ptr<HistoryStore> store; // null when the history cannot be used
        QString problem;                     // why not, or what was repaired; for the user
    };
    // Opens (creating or migrating) the history. A file that is not a database is renamed
    // aside with the date ("history.db.corrupt-20261212-140500") and a new one begun.
    static Opened open(const QString &path, int lockWaitMs = 3000);
    // The history of a data folder (`appDir` ends with "/"): its folder made (0700) when missing,
    // and a history an earlier version kept beside the other files copied in first (the old file
    // stays, renamed "tibrexhistory.db.old").
    static Opened openInDataFolder(const QString &appDir, int lockWaitMs = 3000);
    ~HistoryStore() override;

    QString path() const { return m_path; }

    // SearchRecorder
    Done beginSearch(const SearchSettings &settings, qint32 firstLine) override;
    Done recordPage(const PageRecord &page, QList<ResultEntry> &results) override;
    Done endSearch(SearchEnd end) override;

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
    };
    struct ResultRow
    {
        qint64 id = 0;
        QString title;
        QString address;
        QString page;
        qint32 line = 0;
        bool isNew = false;
        QDateTime firstSeenAt;
        // As the result lists and saved files hold it.
        ResultEntry entry() const { return {title, address, page, line, isNew, firstSeenAt.toMSecsSinceEpoch()}; }
    };
    using PageRow = PageRecord;

    // Every read answers its rows or why it could not read them.
    Expected<QList<SearchRow>> searches() const; // newest first
    Expected<SearchRow> search(qint64 id) const;
    // Results of a search in the order they were listed; `filter` matches titles and addresses.
    Expected<QList<ResultRow>> results(qint64 searchId, const QString &filter = {}, qint64 offset = 0,
                                       qint64 limit = -1) const;
    Expected<qint64> resultCount(qint64 searchId, const QString &filter = {}) const;
    // The pages of a search, failed ones first, each group in list order.
    Expected<QList<PageRow>> pages(qint64 searchId) const;
    Done deleteSearch(qint64 id);
    Done clearAll(); // every search but a running one
    qint64 currentSearch() const { return m_search; }

    static QString addressKey(const QString &address) { return address.toCaseFolded(); }

private:
    HistoryStore(QString path, QString connection);
    Done prepare(int lockWaitMs, bool *corrupt);
    Done migrate(int from);
    Done markInterrupted();
    Done exec(const QString &sql);
    // Deletes a search with its pages and results, or every search but `keep`.
    enum class Which { Only, AllBut };
    Done deleteSearches(Which which, qint64 id);
    bool lock(int waitMs);
    void unlock();

    QString m_path;
    QString m_connection;
    QLockFile m_lock;
    int m_lockWait = 3000;
    qint64 m_search = 0; // the search being recorded, 0 when none
    struct Statements;
    std::unique_ptr<Statements> m_statements;
};

} // namespace lumitra
