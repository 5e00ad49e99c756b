#include "core/stores/schema.h"

#include "core/stores/history.h"
#include "core/threads/identity.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <iterator>
#include <sqlite3.h>

namespace lumitra::schema {

namespace {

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

// Version 3: watches, their rounds, and news a user has not opened yet; who records a running
// search, and a remark on a search for people.
const char *const kSchemaV3[] = {
    "CREATE TABLE watches ("
    " id INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL UNIQUE,"
    " pages TEXT NOT NULL,"
    " source TEXT NOT NULL DEFAULT '',"
    " must_contain TEXT NOT NULL DEFAULT '',"
    " must_not_contain TEXT NOT NULL DEFAULT '',"
    " filter_enabled INTEGER NOT NULL DEFAULT 1,"
    " interval_s INTEGER NOT NULL DEFAULT 5 CHECK (interval_s BETWEEN 1 AND 60),"
    " every_minutes INTEGER NOT NULL DEFAULT 60 CHECK (every_minutes BETWEEN 1 AND 10080),"
    " enabled INTEGER NOT NULL DEFAULT 1,"
    " next_run_at TEXT,"
    " created_at TEXT NOT NULL,"
    " updated_at TEXT NOT NULL)",
    "ALTER TABLE searches ADD COLUMN watch_id INTEGER REFERENCES watches(id) ON DELETE CASCADE",
    "ALTER TABLE searches ADD COLUMN runner TEXT",
    "ALTER TABLE searches ADD COLUMN note TEXT",
    "ALTER TABLE results ADD COLUMN watch_id INTEGER",
    "ALTER TABLE results ADD COLUMN seen_at TEXT",
    "CREATE INDEX searches_by_watch ON searches(watch_id, id) WHERE watch_id IS NOT NULL",
    "CREATE INDEX results_by_watch_key ON results(watch_id, address_key) WHERE watch_id IS NOT NULL",
    "CREATE INDEX results_unseen ON results(watch_id) WHERE is_new AND seen_at IS NULL AND watch_id IS NOT NULL",
};

// Version 4: a page whose line holds an address longer than any browser takes is recorded as
// 'bad_address'. SQLite cannot change a CHECK in place: the pages table is built anew with the
// same columns and rows (ids kept, so results still point at their pages), with foreign keys off
// for the step so that dropping the old table deletes nothing.
const char *const kSchemaV4[] = {
    "CREATE TABLE pages_v4 ("
    " id INTEGER PRIMARY KEY,"
    " search_id INTEGER NOT NULL REFERENCES searches(id) ON DELETE CASCADE,"
    " line_no INTEGER NOT NULL,"
    " address TEXT NOT NULL,"
    " final_url TEXT,"
    " outcome TEXT NOT NULL CHECK (outcome IN ('loaded', 'http_error', 'network_error', 'timed_out',"
    "   'renderer_gone', 'read_failed', 'blank_line', 'bad_address')),"
    " http_status INTEGER,"
    " load_ms INTEGER,"
    " links_read INTEGER NOT NULL,"
    " links_listed INTEGER NOT NULL,"
    " at TEXT NOT NULL)",
    "INSERT INTO pages_v4 (id, search_id, line_no, address, final_url, outcome, http_status, load_ms,"
    " links_read, links_listed, at) SELECT id, search_id, line_no, address, final_url, outcome, http_status,"
    " load_ms, links_read, links_listed, at FROM pages",
    "DROP TABLE pages",
    "ALTER TABLE pages_v4 RENAME TO pages",
    "CREATE INDEX pages_by_search ON pages(search_id, line_no)",
};

// Version 5: watches that tell where the user is and notice when they go blind, compare titles
// as asked, read only as deep as the news goes and follow next-page links; searches that record
// how they matched and whether their news was composed; pages that showed a sign-in form; the
// messages on their way (the outbox), the alerts in force, and named settings.
const char *const kSchemaV5[] = {
    "ALTER TABLE watches ADD COLUMN channels TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE watches ADD COLUMN match_options TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE watches ADD COLUMN stop_when_seen INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE watches ADD COLUMN full_every INTEGER NOT NULL DEFAULT 24",
    "ALTER TABLE watches ADD COLUMN follow_next INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE watches ADD COLUMN next_selector TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE searches ADD COLUMN match_options TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE searches ADD COLUMN news_at TEXT",
    // Every round before this version had its news told the old way: none of it is news now.
    "UPDATE searches SET news_at = coalesce(finished_at, started_at) WHERE watch_id IS NOT NULL",
    "ALTER TABLE pages ADD COLUMN signin INTEGER NOT NULL DEFAULT 0",
    "CREATE TABLE notifications ("
    " id INTEGER PRIMARY KEY,"
    " watch_id INTEGER REFERENCES watches(id) ON DELETE CASCADE,"
    " search_id INTEGER,"
    " channel TEXT NOT NULL,"
    " kind TEXT NOT NULL CHECK (kind IN ('new', 'failing', 'recovered', 'empty', 'signin_expired', 'test')),"
    " payload TEXT NOT NULL,"
    " created_at TEXT NOT NULL,"
    " attempts INTEGER NOT NULL DEFAULT 0,"
    " last_error TEXT,"
    " delivered_at TEXT,"
    " next_attempt_at TEXT,"
    " abandoned_at TEXT,"
    " sender TEXT)",
    "CREATE INDEX notifications_waiting ON notifications(next_attempt_at)"
    " WHERE delivered_at IS NULL AND abandoned_at IS NULL",
    "CREATE TABLE alerts ("
    " id INTEGER PRIMARY KEY,"
    " watch_id INTEGER NOT NULL REFERENCES watches(id) ON DELETE CASCADE,"
    " kind TEXT NOT NULL CHECK (kind IN ('failing', 'empty', 'signin_expired')),"
    " reason TEXT NOT NULL,"
    " subject TEXT NOT NULL DEFAULT '',"
    " started_at TEXT NOT NULL,"
    " ended_at TEXT)",
    "CREATE INDEX alerts_in_force ON alerts(watch_id) WHERE ended_at IS NULL",
    "CREATE TABLE settings (name TEXT PRIMARY KEY, value TEXT NOT NULL)",
};

// Version 6: threads. A result keeps its thread's identity beside its address (a thread is new
// when no earlier search listed its key), who started it, its counts and whether it is pinned;
// a page whether thread rows were read from it, and a note on how it was read; a search whether
// it listed threads, and whether it was a watch's first round that told nothing as new; a watch
// what it asks of threads.
const char *const kSchemaV6[] = {
    "ALTER TABLE results ADD COLUMN thread_key TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE results ADD COLUMN author TEXT",
    "ALTER TABLE results ADD COLUMN replies INTEGER",
    "ALTER TABLE results ADD COLUMN views INTEGER",
    "ALTER TABLE results ADD COLUMN sticky INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE results ADD COLUMN shown_time TEXT",
    "ALTER TABLE pages ADD COLUMN thread_rows INTEGER",
    "ALTER TABLE pages ADD COLUMN note TEXT",
    "ALTER TABLE searches ADD COLUMN threads INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE searches ADD COLUMN baseline INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE watches ADD COLUMN threads INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE watches ADD COLUMN authors TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE watches ADD COLUMN not_authors TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE watches ADD COLUMN min_replies INTEGER NOT NULL DEFAULT -1",
    "ALTER TABLE watches ADD COLUMN min_views INTEGER NOT NULL DEFAULT -1",
    "ALTER TABLE watches ADD COLUMN stickies INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE watches ADD COLUMN first_round_news INTEGER NOT NULL DEFAULT 0",
};
// …and the indexes, once the rows have their keys.
const char *const kSchemaV6Indexes[] = {
    "CREATE INDEX results_by_thread ON results(thread_key)",
    "CREATE INDEX results_by_watch_thread ON results(watch_id, thread_key) WHERE watch_id IS NOT NULL",
};

// Version 7: a result's newness is asked of its thread's key, no longer of its address's, so the
// indexes of the address key only cost each write. The column stays, with what it always held.
const char *const kSchemaV7[] = {
    "DROP INDEX IF EXISTS results_by_key",
    "DROP INDEX IF EXISTS results_by_watch_key",
};

// Version 8: following and telling, and pages that block. A watch's telling (quiet hours, digest, keyword groups and
// their routes) as one JSON object; the threads it follows with the replies last told; messages
// held for quiet hours or a digest, and the digest they went into; what became of every link of
// a round that was not listed (its disposition), each thread's title and address kept once a
// watch and every page's entries packed in a few bytes a link.
const char *const kSchemaV8[] = {
    "ALTER TABLE watches ADD COLUMN telling TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE watches ADD COLUMN proxy TEXT NOT NULL DEFAULT ''",
    // The kinds a message may be are checked by the table: it is built anew with the two new ones.
    "CREATE TABLE notifications_v8 ("
    " id INTEGER PRIMARY KEY,"
    " watch_id INTEGER REFERENCES watches(id) ON DELETE CASCADE,"
    " search_id INTEGER,"
    " channel TEXT NOT NULL,"
    " kind TEXT NOT NULL CHECK (kind IN ('new', 'failing', 'recovered', 'empty', 'signin_expired', 'test',"
    "   'replies', 'digest', 'challenged')),"
    " payload TEXT NOT NULL,"
    " created_at TEXT NOT NULL,"
    " attempts INTEGER NOT NULL DEFAULT 0,"
    " last_error TEXT,"
    " delivered_at TEXT,"
    " next_attempt_at TEXT,"
    " abandoned_at TEXT,"
    " sender TEXT,"
    " held_until TEXT,"
    " merged_into INTEGER)",
    "INSERT INTO notifications_v8 (id, watch_id, search_id, channel, kind, payload, created_at, attempts, last_error,"
    " delivered_at, next_attempt_at, abandoned_at, sender)"
    " SELECT id, watch_id, search_id, channel, kind, payload, created_at, attempts, last_error, delivered_at,"
    " next_attempt_at, abandoned_at, sender FROM notifications",
    "DROP TABLE notifications",
    "ALTER TABLE notifications_v8 RENAME TO notifications",
    "CREATE INDEX notifications_waiting ON notifications(next_attempt_at)"
    " WHERE delivered_at IS NULL AND abandoned_at IS NULL",
    "CREATE INDEX notifications_held ON notifications(held_until) WHERE held_until IS NOT NULL AND delivered_at IS NULL",
    // A page that is a check or a wall before the forum is 'challenged', and so is the alert of
    // a watch that meets one: the pages and alerts tables are built anew the same way.
    "CREATE TABLE pages_v8 ("
    " id INTEGER PRIMARY KEY,"
    " search_id INTEGER NOT NULL REFERENCES searches(id) ON DELETE CASCADE,"
    " line_no INTEGER NOT NULL,"
    " address TEXT NOT NULL,"
    " final_url TEXT,"
    " outcome TEXT NOT NULL CHECK (outcome IN ('loaded', 'http_error', 'network_error', 'timed_out',"
    "   'renderer_gone', 'read_failed', 'blank_line', 'bad_address', 'challenged')),"
    " http_status INTEGER,"
    " load_ms INTEGER,"
    " links_read INTEGER NOT NULL,"
    " links_listed INTEGER NOT NULL,"
    " at TEXT NOT NULL,"
    " signin INTEGER NOT NULL DEFAULT 0,"
    " thread_rows INTEGER,"
    " note TEXT,"
    " evidence TEXT)",
    "INSERT INTO pages_v8 (id, search_id, line_no, address, final_url, outcome, http_status, load_ms, links_read,"
    " links_listed, at, signin, thread_rows, note) SELECT id, search_id, line_no, address, final_url, outcome,"
    " http_status, load_ms, links_read, links_listed, at, signin, thread_rows, note FROM pages",
    "DROP TABLE pages",
    "ALTER TABLE pages_v8 RENAME TO pages",
    "CREATE INDEX pages_by_search ON pages(search_id, line_no)",
    "CREATE TABLE alerts_v8 ("
    " id INTEGER PRIMARY KEY,"
    " watch_id INTEGER NOT NULL REFERENCES watches(id) ON DELETE CASCADE,"
    " kind TEXT NOT NULL CHECK (kind IN ('failing', 'empty', 'signin_expired', 'challenged')),"
    " reason TEXT NOT NULL,"
    " subject TEXT NOT NULL DEFAULT '',"
    " started_at TEXT NOT NULL,"
    " ended_at TEXT)",
    "INSERT INTO alerts_v8 SELECT id, watch_id, kind, reason, subject, started_at, ended_at FROM alerts",
    "DROP TABLE alerts",
    "ALTER TABLE alerts_v8 RENAME TO alerts",
    "CREATE INDEX alerts_in_force ON alerts(watch_id) WHERE ended_at IS NULL",
    "CREATE TABLE follows ("
    " id INTEGER PRIMARY KEY,"
    " watch_id INTEGER NOT NULL REFERENCES watches(id) ON DELETE CASCADE,"
    " thread_key TEXT NOT NULL,"
    " address TEXT NOT NULL,"
    " title TEXT NOT NULL,"
    " replies INTEGER,"
    " told_replies INTEGER,"
    " seen_search INTEGER,"
    " followed_at TEXT NOT NULL,"
    " quote TEXT,"
    " gone_at TEXT,"
    " gone_told INTEGER NOT NULL DEFAULT 0,"
    " UNIQUE (watch_id, thread_key))",
    "CREATE TABLE link_names ("
    " id INTEGER PRIMARY KEY,"
    " watch_id INTEGER NOT NULL REFERENCES watches(id) ON DELETE CASCADE,"
    " thread_key TEXT NOT NULL,"
    " title TEXT NOT NULL,"
    " address TEXT NOT NULL,"
    " UNIQUE (watch_id, thread_key))",
    "CREATE TABLE dispositions ("
    " page_id INTEGER PRIMARY KEY REFERENCES pages(id) ON DELETE CASCADE,"
    " search_id INTEGER NOT NULL REFERENCES searches(id) ON DELETE CASCADE,"
    " entries BLOB NOT NULL)",
    "CREATE INDEX dispositions_by_search ON dispositions(search_id)",
};

void threadKeyOf(sqlite3_context *context, int, sqlite3_value **values)
{
    const void *text = sqlite3_value_text16(values[0]);
    const int bytes = sqlite3_value_bytes16(values[0]);
    const QString key = threadKey(QStringView(static_cast<const char16_t *>(text), bytes / 2));
    sqlite3_result_text16(context, key.utf16(), int(key.size() * 2), SQLITE_TRANSIENT);
}

// Every result recorded before is keyed by its thread, so that nothing seen turns new.
Done keyThreads(const QString &connection)
{
    const QVariant handle = QSqlDatabase::database(connection, false).driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return problem(QStringLiteral("SQLite 数据库驱动不可用"));
    sqlite3 *db = *static_cast<sqlite3 *const *>(handle.constData());
    if (sqlite3_create_function_v2(db, "lumitra_thread_key", 1, SQLITE_UTF16 | SQLITE_DETERMINISTIC, nullptr,
                                   threadKeyOf, nullptr, nullptr, nullptr) != SQLITE_OK)
        return problem(QString::fromUtf8(sqlite3_errmsg(db)));
    const auto run = [db](const char *sql) -> Done {
        char *error = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK)
            return {};
        const QString words = QString::fromUtf8(error ? error : sqlite3_errmsg(db));
        sqlite3_free(error);
        return problem(words);
    };
    Done done = run("UPDATE results SET thread_key = lumitra_thread_key(address)");
    for (const char *sql : kSchemaV6Indexes)
        if (done)
            done = run(sql);
    sqlite3_create_function_v2(db, "lumitra_thread_key", 1, SQLITE_UTF16, nullptr, nullptr, nullptr, nullptr, nullptr);
    return done;
}

template <size_t N>
std::vector<const char *> statements(const char *const (&sql)[N])
{
    return std::vector<const char *>(std::begin(sql), std::end(sql));
}

} // namespace

const std::vector<Step> &steps()
{
    static const std::vector<Step> all{
        {statements(kSchemaV1), {}},
        {statements(kSchemaV2), {}},
        {statements(kSchemaV3), {}},
        {statements(kSchemaV4), {}},
        {statements(kSchemaV5), {}},
        {statements(kSchemaV6), keyThreads},
        {statements(kSchemaV7), {}},
        {statements(kSchemaV8), {}},
    };
    return all;
}

} // namespace lumitra::schema
