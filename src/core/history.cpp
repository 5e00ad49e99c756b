/*
 * Keeps the history of searches in an SQLite database through Qt SQL. open() creates the file with
 * owner-only permissions, checks its schema version, migrates it and marks unfinished searches as
 * interrupted. Migration and marking run only while a lock file beside the database is held, and a
 * corrupt file is renamed aside and replaced. A search runs beginSearch, then recordPage for each
 * page, then endSearch, and it holds the lock file from beginning to end. recordPage writes a
 * page, its results and the search's counts in one transaction, looking up when each address was
 * first seen. The reading functions turn query rows into row structs, and the deletes take the
 * lock only for as long as they run.
 */
#include "core/history.h"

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

namespace {

// Numbers the connection names; Qt SQL keys connections by name, so two stores or a legacy copy
// must never share one.
std::atomic<int> g_connections{0};

QString timeText(const QDateTime &t)
{
    // Always UTC in one format, so comparing the stored texts, as max(at) does, follows time
    // order.
    return t.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime timeFrom(const QVariant &v)
{
    if (v.isNull())
        return {};
    // Falls back to ISO text without milliseconds.
    QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(v.toString(), Qt::ISODate);
    return t;
}

// Text columns are NOT NULL: an empty title or memo is stored as '' (Qt binds a null string
// as NULL).
QVariant text(const QString &s)
{
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

QString problemWith(const QSqlError &error)
{
    return error.text().trimmed();
}

Problem failed(const QSqlError &error)
{
    return problem(problemWith(error));
}

Problem notWritten(const QString &reason)
{
    return problem(QStringLiteral("历史记录无法写入：%1").arg(reason));
}

// Judges damage by SQLite's error text, so that open() moves the file aside only when it is not a
// database and not merely busy or unreadable.
bool meansCorrupt(const QSqlError &error)
{
    const QString text = error.text();
    return text.contains(QLatin1String("not a database"), Qt::CaseInsensitive)
           || text.contains(QLatin1String("malformed"), Qt::CaseInsensitive);
}

// The schema as first released: the three tables and their indexes.
const char *const kSchemaV1[] = {
    "CREATE TABLE searches ("
    " id INTEGER PRIMARY KEY,"
    " started_at TEXT NOT NULL,"
    " finished_at TEXT,"
    " list_path TEXT NOT NULL,"
    " must_contain TEXT NOT NULL,"
    " must_not_contain TEXT NOT NULL,"
    " filter_enabled INTEGER NOT NULL,"
    " interval_s INTEGER NOT NULL,"
    " first_line INTEGER NOT NULL,"
    " ended TEXT CHECK (ended IN ('finished', 'stopped', 'failed', 'interrupted')))",
    "CREATE TABLE pages ("
    " id INTEGER PRIMARY KEY,"
    " search_id INTEGER NOT NULL REFERENCES searches(id) ON DELETE CASCADE,"
    " line_no INTEGER NOT NULL,"
    " address TEXT NOT NULL,"
    " final_url TEXT,"
    " outcome TEXT NOT NULL CHECK (outcome IN ('loaded', 'http_error', 'network_error', 'timed_out',"
    "   'renderer_gone', 'read_failed', 'blank_line')),"
    " http_status INTEGER,"
    " load_ms INTEGER,"
    " links_read INTEGER NOT NULL,"
    " links_listed INTEGER NOT NULL,"
    " at TEXT NOT NULL)",
    "CREATE INDEX pages_by_search ON pages(search_id, line_no)",
    "CREATE TABLE results ("
    " id INTEGER PRIMARY KEY,"
    " search_id INTEGER NOT NULL REFERENCES searches(id) ON DELETE CASCADE,"
    " page_id INTEGER NOT NULL REFERENCES pages(id) ON DELETE CASCADE,"
    " title TEXT NOT NULL,"
    " address TEXT NOT NULL,"
    " address_key TEXT NOT NULL,"
    " first_seen_at TEXT NOT NULL,"
    " is_new INTEGER NOT NULL)",
    "CREATE INDEX results_by_key ON results(address_key)",
    "CREATE INDEX results_by_search ON results(search_id)",
};

// Version 2: each search carries its counts, so the list of searches never scans the results.
const char *const kSchemaV2[] = {
    "ALTER TABLE searches ADD COLUMN last_line INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE searches ADD COLUMN pages INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE searches ADD COLUMN failed_pages INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE searches ADD COLUMN results INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE searches ADD COLUMN new_results INTEGER NOT NULL DEFAULT 0",
    "UPDATE searches SET"
    " pages = (SELECT count(*) FROM pages p WHERE p.search_id = searches.id),"
    " failed_pages = (SELECT count(*) FROM pages p WHERE p.search_id = searches.id"
    "   AND p.outcome NOT IN ('loaded', 'blank_line')),"
    " results = (SELECT count(*) FROM results r WHERE r.search_id = searches.id),"
    " new_results = (SELECT count(*) FROM results r WHERE r.search_id = searches.id AND r.is_new),"
    " last_line = coalesce((SELECT max(line_no) FROM pages p WHERE p.search_id = searches.id), first_line - 1)",
};

// Shown when another program holds the lock file.
const QString kBusy = QStringLiteral("历史记录正被另一个Lumitra使用");

} // namespace

// The per-result statements run on SQLite's own interface, on the connection Qt SQL opened (so
// in the same transaction): a page of 10,000 results costs 20,000 statements, and Qt SQL's
// bindings would cost more than the statements themselves.
class RawStatement
{
public:
    RawStatement() = default;
    RawStatement(const RawStatement &) = delete;
    RawStatement &operator=(const RawStatement &) = delete;
    // sqlite3_finalize accepts a null statement, so a statement that was never prepared is
    // harmless here.
    ~RawStatement() { sqlite3_finalize(m_statement); }

    bool prepare(sqlite3 *db, const char *sql)
    {
        m_db = db;
        // The persistent flag tells SQLite the statement will be stepped many times.
        return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr) == SQLITE_OK;
    }
    // The text must stay alive until reset(): SQLite reads it in place.
    void bind(int i, const QString &text)
    {
        // A null QString binds an empty string, not NULL, for the NOT NULL columns; the length is
        // in bytes (two per UTF-16 unit), and SQLITE_STATIC means SQLite keeps the pointer rather
        // than copying.
        sqlite3_bind_text16(m_statement, i, text.isNull() ? static_cast<const void *>(u"") : text.utf16(),
                            int(text.size()) * 2, SQLITE_STATIC);
    }
    void bind(int i, qint64 value) { sqlite3_bind_int64(m_statement, i, value); }
    int step() { return sqlite3_step(m_statement); }
    void reset()
    {
        sqlite3_reset(m_statement);
        // Clearing the bindings leaves no pointer to a string that may be gone by the next use.
        sqlite3_clear_bindings(m_statement);
    }
    QString text(int column) const
    {
        const auto *data = static_cast<const char16_t *>(sqlite3_column_text16(m_statement, column));
        // The byte count is halved to get UTF-16 units and is taken after the text call, which is
        // the order SQLite requires.
        return QString::fromUtf16(data, sqlite3_column_bytes16(m_statement, column) / 2);
    }
    qint64 integer(int column) const { return sqlite3_column_int64(m_statement, column); }
    // The connection's latest error, which also covers a failed prepare.
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_statement = nullptr;
};

struct HistoryStore::Statements
{
    // Prepared once in prepare() and reused by every recordPage.
    QSqlQuery insertPage;
    QSqlQuery countPage;
    RawStatement firstSeen;
    RawStatement insertResult;
};

HistoryStore::HistoryStore(QString path, QString connection)
    : m_path(std::move(path)), m_connection(std::move(connection)), m_lock(m_path + QStringLiteral(".lock"))
{
    m_lock.setStaleLockTime(0); // a lock is stale only when its process is gone
}

HistoryStore::~HistoryStore()
{
    // A store destroyed during a search records that search as interrupted and so releases the
    // lock.
    if (m_search)
        (void)endSearch(SearchEnd::Interrupted);
    // The statements are finalized before the connection closes, and the QSqlDatabase copy goes
    // out of scope before removeDatabase, which expects no copy of the connection to be in use.
    m_statements.reset();
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    unlock();
}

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
    // Does nothing, and reports no problem, unless there is an old file and no new one yet.
    if (!QFileInfo::exists(legacy) || QFileInfo::exists(target))
        return {};
    const QString connection = QStringLiteral("lumitra-legacy-%1").arg(g_connections.fetch_add(1));
    QString problem;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(legacy);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            problem = problemWith(db.lastError());
        } else {
            QSqlQuery q(db);
            // VACUUM INTO writes a compact, consistent copy into a ".moving" file that becomes the
            // target only once it is complete, so a half-made copy never stands where the history
            // is read.
            q.prepare(QStringLiteral("VACUUM INTO ?"));
            q.addBindValue(target + QStringLiteral(".moving"));
            if (!q.exec())
                problem = problemWith(q.lastError());
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (!problem.isEmpty()) {
        QFile::remove(target + QStringLiteral(".moving"));
        return problem;
    }
    if (!QFile::rename(target + QStringLiteral(".moving"), target))
        return QStringLiteral("无法移动历史数据库到 %1").arg(target);
    // The result is ignored: if the rename fails, the target now exists, so the check above skips
    // adopting the file again.
    QFile::rename(legacy, legacy + QStringLiteral(".old"));
    return {};
}

} // namespace

HistoryStore::Opened HistoryStore::openInDataFolder(const QString &appDir, int lockWaitMs)
{
    const QString path = historyPath(appDir);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return {nullptr, QStringLiteral("历史记录无法使用：无法建立文件夹 %1").arg(folder)};
    // Owner-only access to the folder, for the same reason the database is given mode 0600 in
    // prepare().
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString moved = adoptLegacyHistory(appDir + QLatin1String(kLegacyHistoryFile), path);
    Opened opened = open(path, lockWaitMs);
    // A failed move is reported only when the store opened; if opening failed, that problem is the
    // one returned.
    if (!moved.isEmpty() && opened.problem.isEmpty())
        opened.problem = QStringLiteral("旧的历史数据库 %1 无法移入 %2：%3")
                             .arg(QLatin1String(kLegacyHistoryFile), QLatin1String(kHistoryFolder), moved);
    return opened;
}

HistoryStore::Opened HistoryStore::open(const QString &path, int lockWaitMs)
{
    // Each attempt gets a fresh connection name, since the failed store's connection is removed
    // when it is destroyed.
    const auto make = [&path] {
        return std::unique_ptr<HistoryStore>(new HistoryStore(
            path, QStringLiteral("lumitra-history-%1").arg(g_connections.fetch_add(1))));
    };
    auto store = make();
    store->m_lockWait = lockWaitMs;
    bool corrupt = false;
    Done prepared = store->prepare(lockWaitMs, &corrupt);
    // Failures other than corruption, such as a busy lock or a newer schema, leave the file
    // untouched.
    if (!corrupt) {
        if (!prepared)
            return {nullptr, QStringLiteral("历史记录无法使用：%1").arg(prepared.problem())};
        return {std::move(store), {}};
    }

    // Not a database (any more): keep the file for whoever wants to look, and begin anew.
    store.reset();
    // The timestamp to the second keeps one set-aside file from overwriting another.
    const QString aside = path + QStringLiteral(".corrupt-")
                          + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (!QFile::rename(path, aside))
        return {nullptr, QStringLiteral("历史数据库已损坏，且无法改名保存：%1").arg(path)};
    // The log and shared-memory files move with the database so they are not applied to the new
    // file; failures here are ignored.
    for (const char *sidecar : {"-wal", "-shm"})
        if (QFile::exists(path + QLatin1String(sidecar)))
            QFile::rename(path + QLatin1String(sidecar), aside + QLatin1String(sidecar));
    store = make();
    store->m_lockWait = lockWaitMs;
    corrupt = false;
    prepared = store->prepare(lockWaitMs, &corrupt);
    // If even a fresh file fails, no store is returned.
    if (!prepared || corrupt)
        return {nullptr, QStringLiteral("历史记录无法使用：%1").arg(prepared.problem())};
    return {std::move(store),
            QStringLiteral("历史数据库已损坏，已改名为 %1 保存，并新建了历史数据库。").arg(QFileInfo(aside).fileName())};
}

bool HistoryStore::lock(int waitMs)
{
    // QLockFile cannot be locked twice by its holder, so a lock already held counts as taken
    // without waiting.
    if (m_lock.isLocked())
        return true;
    return m_lock.tryLock(waitMs);
}

void HistoryStore::unlock()
{
    if (m_lock.isLocked())
        m_lock.unlock();
}

Done HistoryStore::exec(const QString &sql)
{
    // false: use the connection as it is, without opening it again.
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(sql))
        return failed(q.lastError());
    return {};
}

Done HistoryStore::prepare(int lockWaitMs, bool *corrupt)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (!db.isValid())
        return problem(QStringLiteral("没有 SQLite 数据库驱动（QSQLITE）"));
    // It names the forums and keywords watched: for its owner's eyes only. A new file is made
    // so before SQLite opens it (an empty file is an empty database); SQLite gives its log and
    // shared-memory files the mode of the database.
    const QByteArray name = QFile::encodeName(m_path);
    // O_EXCL creates the file only when it is absent and never truncates an existing history; the
    // chmod below tightens an existing file too, and failures for missing sidecar files are
    // ignored.
    const int made = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (made >= 0)
        ::close(made);
    for (const char *suffix : {"", "-wal", "-shm"})
        ::chmod((name + suffix).constData(), 0600);
    db.setDatabaseName(m_path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open())
        return failed(db.lastError());

    QSqlQuery q(db);
    // The first read of the file, where a file that is not a database shows itself.
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        *corrupt = meansCorrupt(q.lastError());
        return failed(q.lastError());
    }
    const int version = q.value(0).toInt();
    // A second read that reaches the schema; its failure is judged corrupt or not in the same way.
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        *corrupt = meansCorrupt(q.lastError());
        return failed(q.lastError());
    }
    q.finish();
    // A schema newer than this program knows is refused before anything is written.
    if (version > kSchemaVersion)
        return problem(QStringLiteral("历史数据库来自更新版本的程序（版本 %1）").arg(version));

    // The WAL switch, migration and marking need the lock. Without it a current database still
    // opens for reading, while beginSearch waits for the lock later; an older schema cannot be
    // migrated, so it fails.
    if (lock(lockWaitMs)) {
        if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next())
            return failed(q.lastError());
        if (q.value(0).toString().toLower() != QLatin1String("wal")) {
            unlock();
            return problem(QStringLiteral("无法写入 %1").arg(m_path));
        }
        q.finish();
        // Searches are marked interrupted only once the schema is current, since the statement
        // uses the version 2 columns it reads.
        Done ready = migrate(version);
        if (ready)
            ready = markInterrupted();
        unlock();
        if (!ready)
            return ready;
    } else if (version < kSchemaVersion) {
        return problem(kBusy);
    }
    // With the write-ahead log, NORMAL keeps the file whole on a crash or power loss.
    for (const char *pragma : {"PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON"})
        if (Done done = exec(QLatin1String(pragma)); !done)
            return done;
    (void)exec(QStringLiteral("PRAGMA cache_size=-16000")); // 16 MB of pages: the key index stays in memory

    // Checks that the driver handle really is a non-null sqlite3 pointer before casting it.
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0 || !*static_cast<sqlite3 *const *>(handle.constData()))
        return problem(QStringLiteral("SQLite 数据库驱动不可用"));
    sqlite3 *raw = *static_cast<sqlite3 *const *>(handle.constData());

    m_statements = std::make_unique<Statements>();
    Statements &s = *m_statements;
    s.insertPage = QSqlQuery(db);
    s.countPage = QSqlQuery(db);
    if (!s.insertPage.prepare(QStringLiteral(
            "INSERT INTO pages (search_id, line_no, address, final_url, outcome, http_status, load_ms,"
            " links_read, links_listed, at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
        || !s.countPage.prepare(QStringLiteral(
            "UPDATE searches SET pages = pages + 1, failed_pages = failed_pages + ?, results = results + ?,"
            " new_results = new_results + ?, last_line = ? WHERE id = ?")))
        return failed(db.lastError());
    // ORDER BY id LIMIT 1 finds the earliest row for the key, which is when and in which search
    // the address was first listed; results_by_key serves the look-up.
    if (!s.firstSeen.prepare(raw, "SELECT first_seen_at, search_id FROM results WHERE address_key = ? ORDER BY id LIMIT 1")
        || !s.insertResult.prepare(raw, "INSERT INTO results (search_id, page_id, title, address, address_key,"
                                        " first_seen_at, is_new) VALUES (?, ?, ?, ?, ?, ?, ?)"))
        return problem(s.firstSeen.error());
    return {};
}

Done HistoryStore::migrate(int from)
{
    // Version 0, a new empty file, runs both steps; version 1 runs only the second.
    if (from == kSchemaVersion)
        return {};
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // All steps and the version bump share one transaction, so a failure rolls the file back to
    // its old schema.
    if (!db.transaction())
        return failed(db.lastError());
    const auto run = [this](const auto &statements) -> Done {
        for (const char *sql : statements)
            if (Done done = exec(QLatin1String(sql)); !done)
                return done;
        return {};
    };
    Done done;
    if (from < 1)
        done = run(kSchemaV1);
    if (done && from < 2)
        done = run(kSchemaV2);
    if (done)
        done = exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
    if (!done) {
        db.rollback();
        return done;
    }
    if (!db.commit())
        return failed(db.lastError());
    return {};
}

// finished_at becomes the time of the search's last page, or its start when it recorded none.
Done HistoryStore::markInterrupted()
{
    // Holding the lock, no other program is in a search: one without an end was cut short.
    return exec(QStringLiteral(
        "UPDATE searches SET ended = 'interrupted',"
        " finished_at = coalesce((SELECT max(at) FROM pages p WHERE p.search_id = searches.id), started_at)"
        " WHERE ended IS NULL"));
}

Done HistoryStore::beginSearch(const SearchSettings &settings, qint32 firstLine)
{
    // Beginning while a search runs closes the old search as interrupted, which also releases its
    // lock.
    if (m_search)
        (void)endSearch(SearchEnd::Interrupted);
    // The lock is held for the whole search and is released by endSearch, or below if the insert
    // fails.
    if (!lock(m_lockWait))
        return problem(kBusy + QStringLiteral("，本次搜索不记入历史。"));
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral(
        "INSERT INTO searches (started_at, list_path, must_contain, must_not_contain, filter_enabled,"
        " interval_s, first_line, last_line) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(timeText(QDateTime::currentDateTimeUtc()));
    q.addBindValue(text(settings.listPath));
    q.addBindValue(text(settings.mustContain));
    q.addBindValue(text(settings.mustNot));
    q.addBindValue(settings.filterEnabled ? 1 : 0);
    q.addBindValue(settings.intervalSeconds);
    q.addBindValue(firstLine);
    // No page yet: last_line is one before the first line, matching the default the version 2
    // migration computes.
    q.addBindValue(firstLine - 1);
    if (!q.exec()) {
        unlock();
        return notWritten(problemWith(q.lastError()));
    }
    // The new row's id; a nonzero m_search is what marks a search as running.
    m_search = q.lastInsertId().toLongLong();
    return {};
}

Done HistoryStore::recordPage(const PageRecord &page, QList<ResultEntry> &results)
{
    if (!m_search || !m_statements)
        return problem(QStringLiteral("历史记录没有开始"));
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    Statements &s = *m_statements;
    // Rolls back the whole page and resets both raw statements so they keep no bindings or open
    // read. Every result loses its isNew and firstSeen, so the caller never shows flags from a
    // page that was not stored.
    const auto failWith = [&](const QString &reason) -> Done {
        s.firstSeen.reset();
        s.insertResult.reset();
        db.rollback();
        for (ResultEntry &r : results)
            r.isNew = false, r.firstSeen = 0;
        return notWritten(reason);
    };
    const auto fail = [&](const QSqlError &error) { return failWith(problemWith(error)); };
    if (!db.transaction())
        return fail(db.lastError());

    // The same text is stored for the page and as first_seen_at of results first seen here, which
    // lets the loop below recognise them by comparing texts.
    const QString at = timeText(page.at.isValid() ? page.at : QDateTime::currentDateTimeUtc());
    s.insertPage.bindValue(0, m_search);
    s.insertPage.bindValue(1, page.line);
    s.insertPage.bindValue(2, text(page.address));
    // Absent values are stored as NULL: an empty final URL, a status of 0 or less, a negative load
    // time.
    s.insertPage.bindValue(3, page.finalUrl.isEmpty() ? QVariant() : QVariant(page.finalUrl));
    s.insertPage.bindValue(4, outcomeName(page.outcome));
    s.insertPage.bindValue(5, page.httpStatus > 0 ? QVariant(page.httpStatus) : QVariant());
    s.insertPage.bindValue(6, page.loadMs >= 0 ? QVariant(page.loadMs) : QVariant());
    s.insertPage.bindValue(7, page.linksRead);
    s.insertPage.bindValue(8, page.linksListed);
    s.insertPage.bindValue(9, at);
    if (!s.insertPage.exec())
        return fail(s.insertPage.lastError());
    const qint64 pageId = s.insertPage.lastInsertId().toLongLong();

    // Parsed back from the stored text, so the milliseconds reported match those written.
    const qint64 now = QDateTime::fromString(at, Qt::ISODateWithMs).toMSecsSinceEpoch();
    QHash<QString, qint64> seenTimes; // a page's old results were mostly first seen at a few times
    qint32 fresh = 0;
    for (ResultEntry &r : results) {
        const QString key = addressKey(r.address);
        // The key is a local that outlives both step and reset, as the static binding requires.
        s.firstSeen.bind(1, key);
        QString firstSeen = at;
        bool earlier = false;
        const int found = s.firstSeen.step();
        if (found == SQLITE_ROW) {
            firstSeen = s.firstSeen.text(0);
            // A result counts as new unless an earlier search listed it. If search 5 listed an
            // address on page 1 and lists it again on page 3, the row found belongs to search 5,
            // so it stays new while keeping page 1's time.
            earlier = s.firstSeen.integer(1) != m_search;
        } else if (found != SQLITE_DONE) {
            return failWith(s.firstSeen.error());
        }
        s.firstSeen.reset();
        r.isNew = !earlier;
        // Not found, so firstSeen still equals at, and the time is the page's own; older texts are
        // parsed once each through seenTimes.
        if (firstSeen == at) {
            r.firstSeen = now;
        } else {
            auto known = seenTimes.constFind(firstSeen);
            if (known == seenTimes.constEnd())
                known = seenTimes.insert(firstSeen, timeFrom(firstSeen).toMSecsSinceEpoch());
            r.firstSeen = *known;
        }
        fresh += r.isNew ? 1 : 0;
        // SQLite numbers parameters from 1, while the Qt bindValue calls above count from 0.
        s.insertResult.bind(1, m_search);
        s.insertResult.bind(2, pageId);
        s.insertResult.bind(3, r.title);
        s.insertResult.bind(4, r.address);
        s.insertResult.bind(5, key);
        s.insertResult.bind(6, firstSeen);
        s.insertResult.bind(7, qint64(r.isNew ? 1 : 0));
        const int inserted = s.insertResult.step();
        // Reset before the result is checked, so the statement is cleared whether or not the
        // insert worked.
        s.insertResult.reset();
        if (inserted != SQLITE_DONE)
            return failWith(s.insertResult.error());
    }

    // The counts are updated in the same transaction, so they stay equal to what the version 2
    // migration would count from the rows.
    s.countPage.bindValue(0, isFailure(page.outcome) ? 1 : 0);
    s.countPage.bindValue(1, qint64(results.size()));
    s.countPage.bindValue(2, fresh);
    // last_line takes this page's line as it is, not the largest line seen.
    s.countPage.bindValue(3, page.line);
    s.countPage.bindValue(4, m_search);
    if (!s.countPage.exec())
        return fail(s.countPage.lastError());
    if (!db.commit())
        return fail(db.lastError());
    return {};
}

Done HistoryStore::endSearch(SearchEnd end)
{
    if (!m_search)
        return {};
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("UPDATE searches SET ended = ?, finished_at = ? WHERE id = ?"));
    q.addBindValue(searchEndName(end));
    q.addBindValue(timeText(QDateTime::currentDateTimeUtc()));
    q.addBindValue(m_search);
    const bool ok = q.exec();
    // The search ends and the lock is released even when the update fails, so a new search can
    // begin.
    m_search = 0;
    unlock();
    if (!ok)
        return notWritten(problemWith(q.lastError()));
    return {};
}

// ---- reading -----------------------------------------------------------------------------

namespace {

// The values of a query's current row, by column name.
class Columns
{
public:
    // Holds a reference: a Columns must not outlive its query.
    explicit Columns(const QSqlQuery &q) : m_q(q) {}
    QVariant value(const char *name) const { return m_q.value(QLatin1String(name)); }
    QString text(const char *name) const { return value(name).toString(); }
    qint64 number(const char *name) const { return value(name).toLongLong(); }
    qint32 line(const char *name) const { return value(name).toInt(); }
    bool flag(const char *name) const { return value(name).toBool(); }
    QDateTime time(const char *name) const { return timeFrom(value(name)); }

private:
    const QSqlQuery &m_q;
};

HistoryStore::SearchRow searchFrom(const QSqlQuery &q)
{
    const Columns c(q);
    // A NULL ended means the search has no recorded end.
    const QVariant ended = c.value("ended");
    const SearchSettings settings{c.text("list_path"), c.line("interval_s"), c.text("must_contain"),
                                  c.text("must_not_contain"), c.flag("filter_enabled")};
    return {c.number("id"), c.time("started_at"), c.time("finished_at"), settings, c.line("first_line"),
            ended.isNull() ? std::nullopt : searchEndFromName(ended.toString()), c.line("last_line"),
            c.line("pages"), c.line("failed_pages"), c.line("results"), c.line("new_results")};
}

HistoryStore::ResultRow resultFrom(const QSqlQuery &q)
{
    const Columns c(q);
    return {c.number("id"), c.text("title"), c.text("address"), c.text("page_address"), c.line("line_no"),
            c.flag("is_new"), c.time("first_seen_at")};
}

HistoryStore::PageRow pageFrom(const QSqlQuery &q)
{
    const Columns c(q);
    const QVariant loadMs = c.value("load_ms");
    // An unknown outcome name reads as Loaded, and a NULL status reads as 0.
    return {c.line("line_no"), c.text("address"), c.text("final_url"),
            outcomeFromName(c.text("outcome")).value_or(PageOutcome::Loaded), c.line("http_status"),
            loadMs.isNull() ? -1 : loadMs.toLongLong(), c.number("links_read"), c.number("links_listed"),
            c.time("at")};
}

const QString kSearchColumns = QStringLiteral(
    "SELECT id, started_at, finished_at, list_path, must_contain, must_not_contain, filter_enabled,"
    " interval_s, first_line, ended, last_line, pages, failed_pages, results, new_results FROM searches");

QString likePattern(const QString &filter)
{
    QString escaped = filter;
    // Backslashes are escaped first; otherwise those added for % and _ would be doubled. For
    // example, 50%_a\b becomes %50\%\_a\\b%.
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

ResultCondition resultCondition(qint64 searchId, const QString &filter)
{
    // With a filter, the same pattern is bound twice, once for the title and once for the address.
    ResultCondition c{QStringLiteral(" WHERE r.search_id = ?"), {searchId}};
    if (!filter.isEmpty()) {
        c.sql += QStringLiteral(" AND (r.title LIKE ? ESCAPE '\\' OR r.address LIKE ? ESCAPE '\\')");
        c.values << likePattern(filter) << likePattern(filter);
    }
    return c;
}

// Runs a read with its values bound; the query is positioned before its first row.
Expected<QSqlQuery> read(const QString &connection, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(QSqlDatabase::database(connection, false));
    // Forward-only, so Qt SQL does not keep rows already read.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return failed(q.lastError());
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        return failed(q.lastError());
    return q;
}

template <typename Row, typename Make>
Expected<QList<Row>> rowsOf(Expected<QSqlQuery> query, Make make)
{
    if (!query)
        return problem(query.problem());
    QList<Row> rows;
    while (query->next())
        rows.append(make(*query));
    // next() returns false both at the end and on an error; the error tells the two apart.
    if (query->lastError().isValid())
        return failed(query->lastError());
    return rows;
}

} // namespace

Expected<QList<HistoryStore::SearchRow>> HistoryStore::searches() const
{
    // Newest search first.
    return rowsOf<SearchRow>(read(m_connection, kSearchColumns + QStringLiteral(" ORDER BY id DESC"), {}), searchFrom);
}

Expected<HistoryStore::SearchRow> HistoryStore::search(qint64 id) const
{
    auto rows = rowsOf<SearchRow>(read(m_connection, kSearchColumns + QStringLiteral(" WHERE id = ?"), {id}), searchFrom);
    if (!rows)
        return problem(rows.problem());
    if (rows->isEmpty())
        return problem(QStringLiteral("历史记录中没有第 %1 次搜索").arg(id));
    return rows->first();
}

Expected<QList<HistoryStore::ResultRow>> HistoryStore::results(qint64 searchId, const QString &filter,
                                                              qint64 offset, qint64 limit) const
{
    ResultCondition c = resultCondition(searchId, filter);
    // Appended after the condition's values, in the order of the LIMIT ? OFFSET ? placeholders.
    c.values << limit << offset;
    return rowsOf<ResultRow>(
        read(m_connection,
             QStringLiteral("SELECT r.id, r.title, r.address, p.address AS page_address, p.line_no, r.is_new,"
                            " r.first_seen_at FROM results r JOIN pages p ON p.id = r.page_id")
                 + c.sql + QStringLiteral(" ORDER BY r.id LIMIT ? OFFSET ?"),
             c.values),
        resultFrom);
}

Expected<qint64> HistoryStore::resultCount(qint64 searchId, const QString &filter) const
{
    const ResultCondition c = resultCondition(searchId, filter);
    // The condition refers only to r, so the count needs no join with pages.
    auto q = read(m_connection, QStringLiteral("SELECT count(*) AS n FROM results r") + c.sql, c.values);
    if (!q)
        return problem(q.problem());
    if (!q->next())
        return failed(q->lastError());
    return q->value(QStringLiteral("n")).toLongLong();
}

Expected<QList<HistoryStore::PageRow>> HistoryStore::pages(qint64 searchId) const
{
    // The IN test gives 0 for failed outcomes, so failed pages are listed first, then by line and
    // by insertion.
    return rowsOf<PageRow>(
        read(m_connection,
             QStringLiteral("SELECT line_no, address, final_url, outcome, http_status, load_ms, links_read,"
                            " links_listed, at FROM pages WHERE search_id = ?"
                            " ORDER BY outcome IN ('loaded', 'blank_line'), line_no, id"),
             {searchId}),
        pageFrom);
}

Done HistoryStore::deleteSearches(Which which, qint64 id)
{
    // During a search the lock is already held; it is released below only if it was taken here.
    const bool held = m_lock.isLocked();
    if (!lock(1000))
        return problem(kBusy);
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // With AllBut and no running search, m_search is 0, and IS NOT 0 matches every row whose
    // search id is not 0.
    const QString test = which == Which::Only ? QStringLiteral(" = ?") : QStringLiteral(" IS NOT ?");
    Done done;
    if (!db.transaction()) {
        done = failed(db.lastError());
    } else {
        // Results, then pages, then searches, so children go before the rows they reference.
        for (const QString &sql : {QStringLiteral("DELETE FROM results WHERE search_id") + test,
                                   QStringLiteral("DELETE FROM pages WHERE search_id") + test,
                                   QStringLiteral("DELETE FROM searches WHERE id") + test}) {
            QSqlQuery q(db);
            q.prepare(sql);
            q.addBindValue(id);
            if (!q.exec()) {
                done = failed(q.lastError());
                break;
            }
        }
        if (!done)
            db.rollback();
        else if (!db.commit())
            done = failed(db.lastError());
    }
    if (!held)
        unlock();
    return done;
}

Done HistoryStore::deleteSearch(qint64 id)
{
    if (id == m_search)
        return problem(QStringLiteral("正在进行的搜索不能删除"));
    return deleteSearches(Which::Only, id);
}

Done HistoryStore::clearAll()
{
    // A running search stays.
    Done done = deleteSearches(Which::AllBut, m_search);
    if (done)
        (void)exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    return done;
}

} // namespace lumitra
