/*
 * Keeps searches, their pages and their results in an SQLite database in the data folder, opened
 * through Qt SQL and, for the per-result statements, through SQLite's own interface on the same
 * connection. Opening creates the file for its owner only, migrates the schema, marks searches
 * whose runner is gone as interrupted and prepares the statements; a file that is not a database
 * is renamed aside and a new one made. A search goes beginSearch, then recordPage for each page,
 * each in its own write transaction, then endSearch. The reading half lists searches, pages and
 * results, marks a watch's news seen and deletes ended searches with their evidence folders.
 */
#include "core/stores/history.h"

#include "core/stores/schema.h"

#include "core/base/process.h"
#include "core/stores/sqlsupport.h"
#include "core/threads/identity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlDriver>
#include <QVariant>

#include <atomic>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumitra {

using namespace sql;

namespace {

// Numbers the connection names this process opens, so each store and each legacy adoption
// registers a Qt SQL connection name of its own.
std::atomic<int> g_connections{0};

// The message the search-writing operations return when their write fails.
Problem notWritten(const QString &reason)
{
    return problem(QStringLiteral("历史记录无法写入：%1").arg(reason));
}

// Tells a file that is not an SQLite database, or a damaged one, by the text of the error; open()
// then moves the file aside instead of giving up.
bool meansCorrupt(const QSqlError &error)
{
    const QString text = error.text();
    return text.contains(QLatin1String("not a database"), Qt::CaseInsensitive)
           || text.contains(QLatin1String("malformed"), Qt::CaseInsensitive);
}


} // namespace

// The per-result statements run on SQLite's own interface, on the connection Qt SQL opened (so
// in the same transaction): a page of 10,000 results costs 20,000 statements, and Qt SQL's
// bindings would cost more than the statements themselves.
class RawStatement
{
public:
    RawStatement() = default;
    // Not copyable: each instance owns its prepared statement, finalized once by the destructor;
    // finalizing a statement that was never prepared is a no-op in SQLite.
    RawStatement(const RawStatement &) = delete;
    RawStatement &operator=(const RawStatement &) = delete;
    ~RawStatement() { sqlite3_finalize(m_statement); }

    bool prepare(sqlite3 *db, const char *sql)
    {
        m_db = db;
        // SQLITE_PREPARE_PERSISTENT tells SQLite the statement is reused many times; -1 makes it
        // read the SQL up to its terminating zero.
        return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr) == SQLITE_OK;
    }
    // The text must stay alive until reset(): SQLite reads it in place.
    void bind(int i, const QString &text)
    {
        // A null QString is bound as an empty text, not as NULL; the length is in bytes, two per
        // UTF-16 unit, and SQLITE_STATIC makes SQLite read the buffer without copying it, hence
        // the lifetime rule above.
        sqlite3_bind_text16(m_statement, i, text.isNull() ? static_cast<const void *>(u"") : text.utf16(),
                            int(text.size()) * 2, SQLITE_STATIC);
    }
    void bind(int i, qint64 value) { sqlite3_bind_int64(m_statement, i, value); }
    void bindBlob(int i, const QByteArray &bytes) // alive until reset(), as a text
    {
        sqlite3_bind_blob(m_statement, i, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
    }
    // Returns SQLITE_ROW, SQLITE_DONE or an error code; each caller compares the result itself.
    int step() { return sqlite3_step(m_statement); }
    // Clearing the bindings makes any parameter not bound on the next run read as NULL, which the
    // optional columns of insertResult rely on.
    void reset()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    QString text(int column) const
    {
        // The byte count is read after the text, in UTF-16, and halved to give the length in code
        // units.
        const auto *data = static_cast<const char16_t *>(sqlite3_column_text16(m_statement, column));
        return QString::fromUtf16(data, sqlite3_column_bytes16(m_statement, column) / 2);
    }
    qint64 integer(int column) const { return sqlite3_column_int64(m_statement, column); }
    // Reads the connection's last message, so it describes the most recent failing call on that
    // connection, whichever statement made it.
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_statement = nullptr;
};

// Prepared once by prepare() and reused for every page; the destructor drops them before the
// connection closes.
struct HistoryStore::Statements
{
    QSqlQuery insertPage;
    QSqlQuery countPage;
    RawStatement firstSeen;        // by any earlier search
    RawStatement firstSeenInWatch; // by an earlier round of the same watch
    RawStatement insertResult;
    // A watch's round: its followed threads' counts, and what became of the links not listed.
    RawStatement updateFollow;
    RawStatement findName;
    RawStatement insertName;
    RawStatement insertDispositions;
};

HistoryStore::HistoryStore(QString path, QString connection)
    : m_path(std::move(path)), m_connection(std::move(connection))
{
}

// An open search is first ended as interrupted; the statements are finalized before the connection
// closes, and the database handle lives in an inner scope because Qt's removeDatabase expects no
// QSqlDatabase copy of the connection to be alive.
HistoryStore::~HistoryStore()
{
    if (m_search)
        (void)endSearch(SearchEnd::Interrupted);
    m_statements.reset();
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

// appDir ends with "/", so the history sits in the kHistoryFolder subfolder of the program's
// folder.
QString historyPath(const QString &appDir)
{
    return appDir + QLatin1String(kHistoryFolder) + QLatin1Char('/') + QLatin1String(kHistoryFile);
}

namespace {

// Copies a history kept where earlier versions kept it into its folder. SQLite itself reads the
// old file (a consistent copy, whatever its write-ahead log holds), and the old file is renamed
// so that nothing reads it by mistake; a copy that fails leaves everything as it was.
QString adoptLegacyHistory(const QString &legacy, const QString &target)
{
    // Nothing to adopt without a legacy file, and an existing history is never overwritten.
    if (!QFileInfo::exists(legacy) || QFileInfo::exists(target))
        return {};
    const QString connection = QStringLiteral("lumitra-legacy-%1").arg(g_connections.fetch_add(1));
    QString problem;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(legacy);
        // Waits up to five seconds for a lock held by another program.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            problem = problemWith(db.lastError());
        } else {
            QSqlQuery q(db);
            // VACUUM INTO writes a consistent copy to a new file; it goes to a .moving name first,
            // so the target only appears whole, through the rename below.
            q.prepare(QStringLiteral("VACUUM INTO ?"));
            q.addBindValue(target + QStringLiteral(".moving"));
            if (!q.exec())
                problem = problemWith(q.lastError());
            // The query and the connection are closed inside the scope, before removeDatabase
            // drops the connection name.
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (!problem.isEmpty()) {
        // A failed copy leaves no partial file behind.
        QFile::remove(target + QStringLiteral(".moving"));
        return problem;
    }
    if (!QFile::rename(target + QStringLiteral(".moving"), target))
        return QStringLiteral("无法移动历史数据库到 %1").arg(target);
    // Renamed so it is not adopted again, since the check at the top looks only for the old name.
    QFile::rename(legacy, legacy + QStringLiteral(".old"));
    return {};
}

} // namespace

// Creates the folder, limits it to its owner, adopts a legacy history, then opens; a failed
// adoption is reported only when the open itself has nothing to report, so the open's own problem
// takes precedence.
HistoryStore::Opened HistoryStore::openInDataFolder(const QString &appDir, int busyWaitMs)
{
    const QString path = historyPath(appDir);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return {nullptr, QStringLiteral("历史记录无法使用：无法建立文件夹 %1").arg(folder)};
    // Owner read, write and search only: the folder holds the database and its evidence files.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString moved = adoptLegacyHistory(appDir + QLatin1String(kLegacyHistoryFile), path);
    Opened opened = open(path, busyWaitMs);
    if (!moved.isEmpty() && opened.problem.isEmpty())
        opened.problem = QStringLiteral("旧的历史数据库 %1 无法移入 %2：%3")
                             .arg(QLatin1String(kLegacyHistoryFile), QLatin1String(kHistoryFolder), moved);
    return opened;
}

// Opens a store at path; a corrupt file is renamed to path plus ".corrupt-" and a local time
// stamp, its -wal and -shm files with it, and a fresh store is made once. A successful open after
// such a rename still carries a problem text that says where the old file went.
HistoryStore::Opened HistoryStore::open(const QString &path, int busyWaitMs)
{
    // Each attempt gets a connection name of its own.
    const auto make = [&path] {
        return std::unique_ptr<HistoryStore>(new HistoryStore(
            path, QStringLiteral("lumitra-history-%1").arg(g_connections.fetch_add(1))));
    };
    auto store = make();
    bool corrupt = false;
    Done prepared = store->prepare(busyWaitMs, &corrupt);
    // Only corruption is retried; any other failure ends the open.
    if (!corrupt) {
        if (!prepared)
            return {nullptr, QStringLiteral("历史记录无法使用：%1").arg(prepared.problem())};
        return {std::move(store), {}};
    }

    // Not a database (any more): keep the file for whoever wants to look, and begin anew.
    store.reset();
    const QString aside = path + QStringLiteral(".corrupt-")
                          + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (!QFile::rename(path, aside))
        return {nullptr, QStringLiteral("历史数据库已损坏，且无法改名保存：%1").arg(path)};
    // The log and shared-memory files move with it, so the new database does not start with the
    // old file's write-ahead log beside it.
    for (const char *sidecar : {"-wal", "-shm"})
        if (QFile::exists(path + QLatin1String(sidecar)))
            QFile::rename(path + QLatin1String(sidecar), aside + QLatin1String(sidecar));
    store = make();
    corrupt = false;
    prepared = store->prepare(busyWaitMs, &corrupt);
    // A second failure, corrupt or not, is final.
    if (!prepared || corrupt)
        return {nullptr, QStringLiteral("历史记录无法使用：%1").arg(prepared.problem())};
    return {std::move(store),
            QStringLiteral("历史数据库已损坏，已改名为 %1 保存，并新建了历史数据库。").arg(QFileInfo(aside).fileName())};
}

// Runs one statement on this store's connection and reads no rows.
Done HistoryStore::exec(const QString &sql)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(sql))
        return failed(q.lastError());
    return {};
}

Done HistoryStore::prepare(int busyWaitMs, bool *corrupt)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (!db.isValid())
        return problem(QStringLiteral("没有 SQLite 数据库驱动（QSQLITE）"));
    // It names the forums and keywords watched: for its owner's eyes only. A new file is made
    // so before SQLite opens it (an empty file is an empty database); SQLite gives its log and
    // shared-memory files the mode of the database.
    const QByteArray name = QFile::encodeName(m_path);
    // O_EXCL creates the file only when none exists, with mode 0600, and leaves an existing file
    // alone; the chmod calls below then narrow the database and any log files that exist, and fail
    // quietly for those that do not.
    const int made = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (made >= 0)
        ::close(made);
    for (const char *suffix : {"", "-wal", "-shm"})
        ::chmod((name + suffix).constData(), 0600);
    db.setDatabaseName(m_path);
    // A negative wait is taken as 0.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(std::max(0, busyWaitMs)));
    if (!db.open())
        return failed(db.lastError());

    QSqlQuery q(db);
    // The first statement to read the file, so a file that is not a database fails here.
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        *corrupt = meansCorrupt(q.lastError());
        return failed(q.lastError());
    }
    const int version = q.value(0).toInt();
    // Makes SQLite read the schema, not only the version in the header, so a damaged schema is
    // also caught as corruption.
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        *corrupt = meansCorrupt(q.lastError());
        return failed(q.lastError());
    }
    q.finish();
    // A schema newer than this program knows is refused, not migrated down.
    if (version > kSchemaVersion)
        return problem(QStringLiteral("历史数据库来自更新版本的程序（版本 %1）").arg(version));
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next())
        return failed(q.lastError());
    if (q.value(0).toString().toLower() != QLatin1String("wal"))
        return problem(QStringLiteral("无法写入 %1").arg(m_path));
    q.finish();
    // With the write-ahead log, NORMAL keeps the file whole on a crash or power loss.
    for (const char *pragma : {"PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON"})
        if (Done done = exec(QLatin1String(pragma)); !done)
            return done;
    (void)exec(QStringLiteral("PRAGMA cache_size=-16000")); // 16 MB of pages: the key index stays in memory
    // Migration runs before the sweep and before the statements are prepared, so both see the
    // current schema.
    if (Done done = migrate(); !done)
        return done;
    if (Done done = sweepInterrupted(); !done)
        return done;

    // Qt's driver handle is a QVariant holding a sqlite3 pointer; its type name and a non-null
    // pointer are checked before the raw statements use the same connection.
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0 || !*static_cast<sqlite3 *const *>(handle.constData()))
        return problem(QStringLiteral("SQLite 数据库驱动不可用"));
    sqlite3 *raw = *static_cast<sqlite3 *const *>(handle.constData());
    m_raw = raw;

    m_statements = std::make_unique<Statements>();
    Statements &s = *m_statements;
    s.insertPage = QSqlQuery(db);
    s.countPage = QSqlQuery(db);
    // Fourteen placeholders, bound by zero-based index in recordPage; countPage adds to the
    // search's totals and moves last_line to the page's line.
    if (!s.insertPage.prepare(QStringLiteral(
            "INSERT INTO pages (search_id, line_no, address, final_url, outcome, http_status, load_ms,"
            " links_read, links_listed, at, signin, thread_rows, note, evidence) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
        || !s.countPage.prepare(QStringLiteral(
            "UPDATE searches SET pages = pages + 1, failed_pages = failed_pages + ?, results = results + ?,"
            " new_results = new_results + ?, last_line = ? WHERE id = ?")))
        return failed(db.lastError());
    // The earliest row for the key, by id, gives both when it was first seen and by which search.
    if (!s.firstSeen.prepare(raw, "SELECT first_seen_at, search_id FROM results WHERE thread_key = ? ORDER BY id LIMIT 1")
        || !s.firstSeenInWatch.prepare(raw, "SELECT first_seen_at, search_id FROM results"
                                            " WHERE watch_id = ? AND thread_key = ? ORDER BY id LIMIT 1")
        || !s.insertResult.prepare(raw, "INSERT INTO results (search_id, page_id, title, address, address_key,"
                                        " first_seen_at, is_new, watch_id, thread_key, author, replies, views, sticky,"
                                        " shown_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        || !s.updateFollow.prepare(raw, "UPDATE follows SET replies = ?, title = ?, seen_search = ?,"
                                        " told_replies = coalesce(told_replies, ?) WHERE watch_id = ? AND thread_key = ?")
        || !s.findName.prepare(raw, "SELECT id FROM link_names WHERE watch_id = ? AND thread_key = ?")
        || !s.insertName.prepare(raw, "INSERT INTO link_names (watch_id, thread_key, title, address) VALUES (?, ?, ?, ?)")
        || !s.insertDispositions.prepare(raw, "INSERT INTO dispositions (page_id, search_id, entries) VALUES (?, ?, ?)"))
        return problem(s.firstSeen.error());
    return {};
}

Done HistoryStore::migrate()
{
    // A table built anew must not take its rows' dependants with it: foreign keys are off while
    // migrating (the switch has no effect inside a transaction), checked before the commit.
    (void)exec(QStringLiteral("PRAGMA foreign_keys=OFF"));
    struct KeysBackOn
    {
        HistoryStore *store;
        ~KeysBackOn() { (void)store->exec(QStringLiteral("PRAGMA foreign_keys=ON")); }
    } keysBackOn{this};
    // Another program may be migrating the same file: the version is read again under the
    // write lock, and each program does what is left.
    WriteTransaction write(m_connection);
    if (!write.begun())
        return write.begun();
    // Read again under the write lock: a version read before it may be stale.
    const auto version = single(m_connection, QStringLiteral("PRAGMA user_version"));
    if (!version)
        return problem(version.problem());
    const int from = version->toInt();
    // Already current, possibly because another program migrated it meanwhile.
    if (from >= kSchemaVersion)
        return {};
    // steps()[v] takes the schema from version v to v + 1: from 3 with kSchemaVersion 5, steps 3
    // and 4 run.
    Q_ASSERT(schema::steps().size() == size_t(kSchemaVersion));
    for (int step = from; step < kSchemaVersion; ++step) {
        const schema::Step &migration = schema::steps()[size_t(step)];
        for (const char *sql : migration.statements)
            if (Done done = exec(QLatin1String(sql)); !done)
                return done;
        if (migration.then)
            if (Done done = migration.then(m_connection); !done)
                return done;
    }
    // Checked once after all steps, before the commit: any row pointing at a missing row fails the
    // migration, and the commit below is never reached.
    const auto broken = single(m_connection, QStringLiteral("SELECT count(*) FROM pragma_foreign_key_check"));
    if (!broken)
        return problem(broken.problem());
    if (broken->toInt() > 0)
        return problem(QStringLiteral("历史数据库升级后有 %1 行引用不存在的记录").arg(broken->toInt()));
    // The version is written in the same transaction, so a failed migration leaves the old number.
    if (Done done = exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion)); !done)
        return done;
    return write.commit();
}

// Marks as interrupted each search still running whose runner is no longer alive, skipping this
// store's own open search; its finished time is its last page's time, or its start when it has no
// page.
Done HistoryStore::sweepInterrupted()
{
    // A running search is interrupted when the process recording it is gone.
    auto running = rowsOf<std::pair<qint64, QString>>(
        run(m_connection, QStringLiteral("SELECT id, runner FROM searches WHERE ended IS NULL")),
        [](const QSqlQuery &q) { return std::pair{q.value(0).toLongLong(), q.value(1).toString()}; });
    if (!running)
        return problem(running.problem());
    for (const auto &[id, runner] : *running) {
        if (id == m_search || runnerAlive(runner))
            continue;
        // The repeated ended IS NULL test leaves alone a search its runner ended meanwhile.
        auto marked = run(m_connection, QStringLiteral(
            "UPDATE searches SET ended = 'interrupted',"
            " finished_at = coalesce((SELECT max(at) FROM pages p WHERE p.search_id = searches.id), started_at)"
            " WHERE id = ? AND ended IS NULL"), {id});
        if (!marked)
            return problem(marked.problem());
    }
    return {};
}

// Ends a still-running search with the given end and reason; one already ended is left as it is.
Done HistoryStore::failSearch(qint64 id, const QString &reason, SearchEnd end)
{
    auto marked = run(m_connection, QStringLiteral(
        "UPDATE searches SET ended = ?, note = ?,"
        " finished_at = coalesce((SELECT max(at) FROM pages p WHERE p.search_id = searches.id), started_at)"
        " WHERE id = ? AND ended IS NULL"), {searchEndName(end), text(reason), id});
    return marked ? Done() : Done(problem(marked.problem()));
}

Expected<qint64> HistoryStore::recordFailedRound(const SearchStart &start, const QString &reason, SearchEnd end)
{
    const QString now = timeText(QDateTime::currentDateTimeUtc());
    auto q = run(m_connection, QStringLiteral(
        "INSERT INTO searches (started_at, finished_at, list_path, must_contain, must_not_contain, filter_enabled,"
        " interval_s, first_line, last_line, watch_id, ended, note, match_options, threads, baseline)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {now, now, text(start.settings.listPath), text(start.settings.mustContain), text(start.settings.mustNot),
         start.settings.filterEnabled ? 1 : 0, start.settings.intervalSeconds, start.firstLine, start.firstLine - 1,
         start.watchId > 0 ? QVariant(start.watchId) : QVariant(), searchEndName(end), text(reason),
         text(start.settings.match.names()), start.settings.threads ? 1 : 0, start.baseline ? 1 : 0});
    if (!q)
        return notWritten(q.problem());
    return q->lastInsertId().toLongLong();
}

// The first note fills an empty one; each later note is appended after a newline, char(10).
Done HistoryStore::addNote(qint64 id, const QString &note)
{
    auto added = run(m_connection, QStringLiteral(
        "UPDATE searches SET note = CASE WHEN coalesce(note, '') = '' THEN ? ELSE note || char(10) || ? END"
        " WHERE id = ?"), {text(note), text(note), id});
    return added ? Done() : Done(problem(added.problem()));
}

// Any search this store still has open is ended as interrupted first. The runner column identifies
// this process, and sweepInterrupted checks it with runnerAlive on later openings.
Done HistoryStore::beginSearch(const SearchStart &start)
{
    if (m_search)
        (void)endSearch(SearchEnd::Interrupted);
    const SearchSettings &settings = start.settings;
    // A list is remembered by its whole path, however it was given.
    const QString named = settings.listName.isEmpty() ? settings.listPath : settings.listName;
    const QString list = named.isEmpty() ? QString() : QFileInfo(named).absoluteFilePath();
    auto q = run(m_connection, QStringLiteral(
        "INSERT INTO searches (started_at, list_path, must_contain, must_not_contain, filter_enabled,"
        " interval_s, first_line, last_line, watch_id, runner, match_options, threads, baseline)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {timeText(QDateTime::currentDateTimeUtc()), text(list), text(settings.mustContain),
         text(settings.mustNot), settings.filterEnabled ? 1 : 0, settings.intervalSeconds, start.firstLine,
         start.firstLine - 1, start.watchId > 0 ? QVariant(start.watchId) : QVariant(), thisRunner(),
         text(settings.match.names()), settings.threads ? 1 : 0, start.baseline ? 1 : 0});
    if (!q)
        return notWritten(q.problem());
    // A nonzero m_search marks a search as open: recordPage and endSearch test it.
    m_search = q->lastInsertId().toLongLong();
    m_watch = start.watchId;
    m_baseline = start.baseline;
    return {};
}

Done HistoryStore::recordPage(const PageRecord &page, QList<ResultEntry> &results)
{
    if (!m_search || !m_statements)
        return problem(QStringLiteral("历史记录没有开始"));
    Statements &s = *m_statements;
    WriteTransaction write(m_connection);
    // Failures after the check below go through here: the raw statements are reset, since their
    // bindings point into this call's strings, the page is rolled back, and each result is marked
    // neither new nor dated, so what is listed matches a history that kept nothing of the page.
    const auto failWith = [&](const QString &reason) -> Done {
        s.firstSeen.reset();
        s.firstSeenInWatch.reset();
        s.insertResult.reset();
        write.rollback();
        for (ResultEntry &r : results)
            r.isNew = false, r.firstSeen = 0;
        return notWritten(reason);
    };
    const auto fail = [&](const QSqlError &error) { return failWith(problemWith(error)); };
    if (!write.begun())
        return failWith(write.begun().problem());

    // The same text is the page's time and the first-seen time of results first listed on it.
    const QString at = timeText(page.at.isValid() ? page.at : QDateTime::currentDateTimeUtc());
    s.insertPage.bindValue(0, m_search);
    s.insertPage.bindValue(1, page.line);
    s.insertPage.bindValue(2, text(page.address));
    s.insertPage.bindValue(3, page.finalUrl.isEmpty() ? QVariant() : QVariant(page.finalUrl));
    s.insertPage.bindValue(4, outcomeName(page.outcome));
    s.insertPage.bindValue(5, page.httpStatus > 0 ? QVariant(page.httpStatus) : QVariant());
    s.insertPage.bindValue(6, page.loadMs >= 0 ? QVariant(page.loadMs) : QVariant());
    s.insertPage.bindValue(7, page.linksRead);
    s.insertPage.bindValue(8, page.linksListed);
    s.insertPage.bindValue(9, at);
    s.insertPage.bindValue(10, page.signin ? 1 : 0);
    s.insertPage.bindValue(11, page.threadRows >= 0 ? QVariant(page.threadRows) : QVariant());
    s.insertPage.bindValue(12, page.note.isEmpty() ? QVariant() : QVariant(text(page.note)));
    s.insertPage.bindValue(13, page.evidence.isEmpty() ? QVariant() : QVariant(page.evidence));
    if (!s.insertPage.exec())
        return fail(s.insertPage.lastError());
    const qint64 pageId = s.insertPage.lastInsertId().toLongLong();

    // Parsed back from the stored text, so the milliseconds given to new results match what the
    // history keeps.
    const qint64 now = QDateTime::fromString(at, Qt::ISODateWithMs).toMSecsSinceEpoch();
    // Each distinct first-seen text is converted once and reused for the results sharing it.
    QHash<QString, qint64> seenTimes; // a page's old results were mostly first seen at a few times
    qint32 fresh = 0;
    // New: no earlier search listed the thread; for a watch's round, no earlier round of the
    // watch. A watch's first round tells nothing as new.
    RawStatement &seenBefore = m_watch ? s.firstSeenInWatch : s.firstSeen;
    for (ResultEntry &r : results) {
        if (r.key.isEmpty())
            r.key = threadKey(r.address);
        const QString &key = r.key;
        if (m_watch) {
            seenBefore.bind(1, m_watch);
            seenBefore.bind(2, key);
        } else {
            seenBefore.bind(1, key);
        }
        QString firstSeen = at;
        bool earlier = false;
        const int found = seenBefore.step();
        if (found == SQLITE_ROW) {
            firstSeen = seenBefore.text(0);
            // A row of this same search, a thread listed on an earlier page of it, is not earlier:
            // the thread stays new and keeps that row's first-seen time. Found in search 7 while
            // recording search 7, it stays new; found in search 6, it is not.
            earlier = seenBefore.integer(1) != m_search;
        } else if (found != SQLITE_DONE) {
            return failWith(seenBefore.error());
        }
        seenBefore.reset();
        // A baseline round marks nothing new, whatever was found.
        r.isNew = !earlier && !m_baseline;
        // Matching texts mean the result is first seen on this page, so now is used without
        // parsing.
        if (firstSeen == at) {
            r.firstSeen = now;
        } else {
            auto known = seenTimes.constFind(firstSeen);
            if (known == seenTimes.constEnd())
                known = seenTimes.insert(firstSeen, timeFrom(firstSeen).toMSecsSinceEpoch());
            r.firstSeen = *known;
        }
        fresh += r.isNew ? 1 : 0;
        s.insertResult.bind(1, m_search);
        s.insertResult.bind(2, pageId);
        s.insertResult.bind(3, r.title);
        s.insertResult.bind(4, r.address);
        const QString folded = addressKey(r.address); // alive until the statement is reset
        s.insertResult.bind(5, folded);
        s.insertResult.bind(6, firstSeen);
        s.insertResult.bind(7, qint64(r.isNew ? 1 : 0));
        if (m_watch)
            s.insertResult.bind(8, m_watch); // NULL otherwise
        s.insertResult.bind(9, key);
        // For a link that is not a thread, author, replies, views and shown time stay unbound and
        // read as NULL, and resultFrom reads a NULL author as no thread.
        if (r.thread) {
            s.insertResult.bind(10, r.author);
            if (r.replies >= 0)
                s.insertResult.bind(11, r.replies);
            if (r.views >= 0)
                s.insertResult.bind(12, r.views);
            if (!r.time.isEmpty())
                s.insertResult.bind(14, r.time);
        }
        s.insertResult.bind(13, qint64(r.sticky ? 1 : 0));
        const int inserted = s.insertResult.step();
        s.insertResult.reset();
        // The statement is reset before the check, so its bindings never outlive the strings they
        // point into.
        if (inserted != SQLITE_DONE)
            return failWith(s.insertResult.error());
    }

    // A watch's follows and dispositions are written in the same transaction as the page.
    if (m_watch) {
        if (Done kept = keepWatchPage(page, pageId); !kept)
            return failWith(kept.problem());
    }

    // The search's totals grow by this page alone; a rollback leaves them as they were.
    s.countPage.bindValue(0, isFailure(page.outcome) ? 1 : 0);
    s.countPage.bindValue(1, qint64(results.size()));
    s.countPage.bindValue(2, fresh);
    s.countPage.bindValue(3, page.line);
    s.countPage.bindValue(4, m_search);
    if (!s.countPage.exec())
        return fail(s.countPage.lastError());
    if (Done committed = write.commit(); !committed)
        return failWith(committed.problem());
    return {};
}

// Appends a number in 7-bit groups, the low ones first, each but the last with its high bit set.
static void appendVarint(QByteArray &out, quint64 n)
{
    // 300 gives 0xAC (its low seven bits, 0x2C, with the high bit set), then 0x02; a number below
    // 128 takes one byte.
    while (n >= 0x80) {
        out.append(char((n & 0x7f) | 0x80));
        n >>= 7;
    }
    out.append(char(n));
}

// Updates the replies of every followed thread this page showed, then writes one dispositions row
// for the links it left out, each as its name's id and a reason byte.
Done HistoryStore::keepWatchPage(const PageRecord &page, qint64 pageId)
{
    Statements &s = *m_statements;
    for (const ThreadCount &t : page.followed) {
        // A count that could not be read leaves the follow as it is.
        if (t.replies < 0)
            continue;
        s.updateFollow.bind(1, t.replies);
        s.updateFollow.bind(2, t.title);
        s.updateFollow.bind(3, m_search);
        // Parameter 4 fills told_replies only while it is NULL: the first count a follow gets
        // becomes its told count, and later counts leave it.
        s.updateFollow.bind(4, t.replies);
        s.updateFollow.bind(5, m_watch);
        s.updateFollow.bind(6, t.key);
        const int done = s.updateFollow.step();
        s.updateFollow.reset();
        if (done != SQLITE_DONE)
            return problem(s.updateFollow.error());
    }
    // A page that left nothing out gets no dispositions row.
    if (page.leftOut.isEmpty())
        return {};
    // Each entry: the thread's name (its key, title and address kept once a watch) and why.
    QByteArray entries;
    entries.reserve(page.leftOut.size() * 4);
    for (const LinkFate &f : page.leftOut) {
        // 0 until the name is found or inserted.
        qint64 id = 0;
        s.findName.bind(1, m_watch);
        s.findName.bind(2, f.key);
        const int found = s.findName.step();
        if (found == SQLITE_ROW)
            id = s.findName.integer(0);
        s.findName.reset();
        if (found != SQLITE_ROW && found != SQLITE_DONE)
            return problem(s.findName.error());
        if (!id) {
            s.insertName.bind(1, m_watch);
            s.insertName.bind(2, f.key);
            s.insertName.bind(3, f.title);
            s.insertName.bind(4, f.address);
            const int inserted = s.insertName.step();
            s.insertName.reset();
            if (inserted != SQLITE_DONE)
                return problem(s.insertName.error());
            // The new name's id, read from the raw connection the insert ran on.
            id = sqlite3_last_insert_rowid(m_raw);
        }
        appendVarint(entries, quint64(id));
        // Entries follow one another with no separator: a name with id 300 and reason 2 adds the
        // bytes 0xAC 0x02 0x02.
        entries.append(char(f.why));
    }
    s.insertDispositions.bind(1, pageId);
    s.insertDispositions.bind(2, m_search);
    // Bound without a copy; entries stays alive until the reset below.
    s.insertDispositions.bindBlob(3, entries);
    const int inserted = s.insertDispositions.step();
    s.insertDispositions.reset();
    return inserted == SQLITE_DONE ? Done() : Done(problem(s.insertDispositions.error()));
}

// Closes the open search with its end and time; the store's state is cleared before the result is
// checked, so a failed write still leaves no search open here, and its row, still without an end,
// is marked interrupted by a later opening once its runner is no longer alive.
Done HistoryStore::endSearch(SearchEnd end)
{
    if (!m_search)
        return {};
    auto q = run(m_connection, QStringLiteral("UPDATE searches SET ended = ?, finished_at = ? WHERE id = ?"),
                 {searchEndName(end), timeText(QDateTime::currentDateTimeUtc()), m_search});
    m_search = 0;
    m_watch = 0;
    m_baseline = false;
    if (!q)
        return notWritten(q.problem());
    return {};
}

// ---- reading -----------------------------------------------------------------------------

namespace {

HistoryStore::SearchRow searchFrom(const QSqlQuery &q)
{
    const Columns c(q);
    const QVariant ended = c.value("ended");
    // listName is not stored, and match options that cannot be read back fall back to the
    // defaults.
    const SearchSettings settings{.listPath = c.text("list_path"), .intervalSeconds = c.line("interval_s"),
                                  .mustContain = c.text("must_contain"), .mustNot = c.text("must_not_contain"),
                                  .filterEnabled = c.flag("filter_enabled"), .listName = {},
                                  .match = MatchOptions::fromNames(c.text("match_options")).value_or(MatchOptions{}),
                                  .threads = c.flag("threads")};
    // A NULL ended means the search is still running, or was never swept.
    return {c.number("id"), c.time("started_at"), c.time("finished_at"), settings, c.line("first_line"),
            ended.isNull() ? std::nullopt : searchEndFromName(ended.toString()), c.line("last_line"),
            c.line("pages"), c.line("failed_pages"), c.line("results"), c.line("new_results"),
            c.number("watch_id"), c.text("note"), c.flag("baseline")};
}

HistoryStore::ResultRow resultFrom(const QSqlQuery &q)
{
    const Columns c(q);
    HistoryStore::ResultRow row;
    row.id = c.number("id");
    row.title = c.text("title");
    row.address = c.text("address");
    row.page = c.text("page_address");
    row.line = c.line("line_no");
    row.isNew = c.flag("is_new");
    row.firstSeenAt = c.time("first_seen_at");
    row.firstSeen = row.firstSeenAt.toMSecsSinceEpoch();
    row.unseen = c.flag("unseen");
    const QVariant author = c.value("author");
    // insertResult binds an author only for threads, so a non-NULL author marks the row as a
    // thread; NULL replies and views read as -1, as when recorded.
    row.thread = !author.isNull();
    row.author = author.toString();
    const QVariant replies = c.value("replies"), views = c.value("views");
    row.replies = replies.isNull() ? -1 : replies.toLongLong();
    row.views = views.isNull() ? -1 : views.toLongLong();
    row.sticky = c.flag("sticky");
    row.time = c.text("shown_time");
    row.key = c.text("thread_key");
    return row;
}

HistoryStore::PageRow pageFrom(const QSqlQuery &q)
{
    const Columns c(q);
    const QVariant loadMs = c.value("load_ms");
    // An outcome name that cannot be read falls back to Loaded; NULL load times and thread rows
    // read as -1.
    HistoryStore::PageRow page{c.line("line_no"), c.text("address"), c.text("final_url"),
                               outcomeFromName(c.text("outcome")).value_or(PageOutcome::Loaded), c.line("http_status"),
                               loadMs.isNull() ? -1 : loadMs.toLongLong(), c.number("links_read"), c.number("links_listed"),
                               c.time("at"), c.flag("signin"), c.value("thread_rows").isNull() ? -1 : c.line("thread_rows"),
                               c.text("page_note")};
    page.evidence = c.text("evidence");
    return page;
}

const QString kSearchColumns = QStringLiteral(
    "SELECT s.id, s.started_at, s.finished_at, s.list_path, s.must_contain, s.must_not_contain,"
    " s.filter_enabled, s.interval_s, s.first_line, s.ended, s.last_line, s.pages, s.failed_pages,"
    " s.results, s.new_results, s.watch_id, s.note, s.match_options, s.threads, s.baseline"
    " FROM searches s");

// Backslash is escaped first so the escapes added next are not doubled; "50%_off" becomes
// "%50\%\_off%", matching it anywhere as plain text with ESCAPE '\'.
QString likePattern(const QString &filter)
{
    QString escaped = filter;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('%'), QLatin1String("\\%"));
    escaped.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// The results of a search that a filter over titles and addresses lets through: the condition
// and its values, for the query that lists them and the one that counts them.
struct ResultCondition
{
    QString sql;
    QVariantList values;
};

ResultCondition resultCondition(HistoryStore::ResultScope scope, const QString &filter)
{
    // Either a watch's unread news or one search's results; the values follow the order of the
    // placeholders.
    ResultCondition c = scope.unreadOfWatch
                            ? ResultCondition{QStringLiteral(" WHERE r.watch_id = ? AND r.is_new AND r.seen_at IS NULL"),
                                              {scope.unreadOfWatch}}
                            : ResultCondition{QStringLiteral(" WHERE r.search_id = ?"), {scope.searchId}};
    if (!filter.isEmpty()) {
        c.sql += QStringLiteral(" AND (r.title LIKE ? ESCAPE '\\' OR r.address LIKE ? ESCAPE '\\')");
        // The same pattern is bound twice, once for the title and once for the address.
        c.values << likePattern(filter) << likePattern(filter);
    }
    return c;
}

// A watch's news (or every watch's, for 0): new results not yet opened.
const QString kUnseen = QStringLiteral(
    " FROM results WHERE is_new AND seen_at IS NULL AND watch_id IS NOT NULL AND (? = 0 OR watch_id = ?)");

} // namespace

Expected<QList<HistoryStore::SearchRow>> HistoryStore::searches(qint64 watchId) const
{
    // Newest first; a watchId of 0 lists every search, binding the same id to both placeholders.
    return rowsOf<SearchRow>(run(m_connection, kSearchColumns + QStringLiteral(" WHERE ? = 0 OR s.watch_id = ?"
                                                                               " ORDER BY s.id DESC"),
                                 {watchId, watchId}),
                             searchFrom);
}

Expected<HistoryStore::SearchRow> HistoryStore::search(qint64 id) const
{
    auto rows = rowsOf<SearchRow>(run(m_connection, kSearchColumns + QStringLiteral(" WHERE s.id = ?"), {id}), searchFrom);
    if (!rows)
        return problem(rows.problem());
    // An unknown id is a problem, not an empty row.
    if (rows->isEmpty())
        return problem(QStringLiteral("历史记录中没有第 %1 次搜索").arg(id));
    return rows->first();
}

Expected<QList<HistoryStore::ResultRow>> HistoryStore::results(ResultScope scope, const QString &filter,
                                                              qint64 offset, qint64 limit) const
{
    ResultCondition c = resultCondition(scope, filter);
    // Limit and offset come last, matching LIMIT ? OFFSET ? after the condition's values.
    c.values << limit << offset;
    return rowsOf<ResultRow>(
        run(m_connection,
            QStringLiteral("SELECT r.id, r.title, r.address, p.address AS page_address, p.line_no, r.is_new,"
                           " r.first_seen_at, (r.is_new AND r.seen_at IS NULL AND r.watch_id IS NOT NULL) AS unseen,"
                           " r.thread_key, r.author, r.replies, r.views, r.sticky, r.shown_time"
                           " FROM results r JOIN pages p ON p.id = r.page_id")
                + c.sql + QStringLiteral(" ORDER BY r.id LIMIT ? OFFSET ?"),
            c.values),
        resultFrom);
}

Expected<qint64> HistoryStore::resultCount(ResultScope scope, const QString &filter) const
{
    const ResultCondition c = resultCondition(scope, filter);
    const auto n = single(m_connection, QStringLiteral("SELECT count(*) FROM results r") + c.sql, c.values);
    return n ? Expected<qint64>(n->toLongLong()) : Expected<qint64>(problem(n.problem()));
}

Expected<QList<HistoryStore::PageRow>> HistoryStore::pages(qint64 searchId) const
{
    // outcome IN (...) is 0 for the other outcomes, so pages with those outcomes come before
    // loaded and blank lines, each group by line then id.
    return rowsOf<PageRow>(
        run(m_connection,
            QStringLiteral("SELECT line_no, address, final_url, outcome, http_status, load_ms, links_read,"
                           " links_listed, at, signin, thread_rows, note AS page_note, evidence FROM pages WHERE search_id = ?"
                           " ORDER BY outcome IN ('loaded', 'blank_line'), line_no, id"),
            {searchId}),
        pageFrom);
}

Expected<qint64> HistoryStore::unseenCount(qint64 watchId) const
{
    const auto n = single(m_connection, QStringLiteral("SELECT count(*)") + kUnseen, {watchId, watchId});
    return n ? Expected<qint64>(n->toLongLong()) : Expected<qint64>(problem(n.problem()));
}

Done HistoryStore::markSeen(qint64 watchId)
{
    // The time goes first, then the watch id twice for the shared condition.
    auto marked = run(m_connection, QStringLiteral("UPDATE results SET seen_at = ? WHERE id IN (SELECT id") + kUnseen
                                        + QLatin1Char(')'),
                      {timeText(QDateTime::currentDateTimeUtc()), watchId, watchId});
    return marked ? Done() : Done(problem(marked.problem()));
}

Done HistoryStore::markSeen(const QList<qint64> &resultIds)
{
    // Nothing to mark for an empty list.
    if (resultIds.isEmpty())
        return {};
    QStringList ids;
    for (const qint64 id : resultIds)
        ids << QString::number(id);
    // The ids are numbers joined into the SQL; results already seen keep their earlier time.
    auto marked = run(m_connection, QStringLiteral("UPDATE results SET seen_at = ? WHERE seen_at IS NULL AND id IN (%1)")
                                        .arg(ids.join(QLatin1Char(','))),
                      {timeText(QDateTime::currentDateTimeUtc())});
    return marked ? Done() : Done(problem(marked.problem()));
}

Done HistoryStore::markSeenInSearch(qint64 searchId)
{
    auto marked = run(m_connection, QStringLiteral("UPDATE results SET seen_at = ? WHERE search_id = ? AND is_new"
                                                   " AND seen_at IS NULL AND watch_id IS NOT NULL"),
                      {timeText(QDateTime::currentDateTimeUtc()), searchId});
    return marked ? Done() : Done(problem(marked.problem()));
}

// Which::Only deletes the one search id; AllEnded deletes every ended search and leaves running
// ones. Results and pages go before their searches, in one transaction, and the ids are read first
// so their evidence folders can be removed after the commit.
Done HistoryStore::deleteSearches(Which which, qint64 id)
{
    const QString test = which == Which::Only ? QStringLiteral(" = ?")
                                              : QStringLiteral(" IN (SELECT id FROM searches WHERE ended IS NOT NULL)");
    const QVariantList values = which == Which::Only ? QVariantList{id} : QVariantList{};
    WriteTransaction write(m_connection);
    if (!write.begun())
        return write.begun();
    const auto ids = rowsOf<qint64>(run(m_connection, QStringLiteral("SELECT id FROM searches WHERE id") + test, values),
                                    [](const QSqlQuery &q) { return q.value(0).toLongLong(); });
    if (!ids)
        return problem(ids.problem());
    for (const QString &sql : {QStringLiteral("DELETE FROM results WHERE search_id") + test,
                               QStringLiteral("DELETE FROM pages WHERE search_id") + test,
                               QStringLiteral("DELETE FROM searches WHERE id") + test})
        if (auto q = run(m_connection, sql, values); !q)
            return problem(q.problem());
    Done done = write.commit();
    // Only after a successful commit, so a rolled-back delete keeps the pages' files.
    if (done)
        removeEvidence(*ids); // the pages they kept go with them
    return done;
}

QString HistoryStore::evidenceFolderOf(qint64 searchId) const
{
    // Evidence sits under the database's folder, in evidence/<search id>.
    return QFileInfo(m_path).absolutePath() + QStringLiteral("/evidence/") + QString::number(searchId);
}

QString HistoryStore::evidenceFolder() const
{
    // Empty when no search is open.
    return m_search ? evidenceFolderOf(m_search) : QString();
}

QString HistoryStore::evidenceFile(const QString &relative) const
{
    // An empty relative name gives an empty path, not the database folder.
    return relative.isEmpty() ? QString() : QFileInfo(m_path).absolutePath() + QLatin1Char('/') + relative;
}

void HistoryStore::removeEvidence(const QList<qint64> &searchIds) const
{
    for (const qint64 id : searchIds)
        if (QDir folder(evidenceFolderOf(id)); folder.exists())
            folder.removeRecursively();
}

Done HistoryStore::deleteSearch(qint64 id)
{
    const auto row = search(id);
    // Refuses a running search; when the search cannot be read, the delete goes ahead and finds
    // nothing to delete.
    if (row && !row->ended)
        return problem(QStringLiteral("正在进行的搜索不能删除"));
    return deleteSearches(Which::Only, id);
}

Done HistoryStore::clearAll()
{
    // Running searches stay.
    Done done = deleteSearches(Which::AllEnded, 0);
    if (done)
        (void)exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    return done;
}

} // namespace lumitra
