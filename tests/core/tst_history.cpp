// The history database on real SQLite files in a temporary directory.

#include "support/files.h"
#include "support/fullspace.h"
#include "support/sqlprobe.h"
#include "core/stores/history.h"
#include "core/watches/watchstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>

#include <signal.h>
#include <unistd.h>

using namespace lumitra;

namespace {

// Search settings shared by the tests: a list path, two keywords and one excluded keyword, each
// line ended by a newline.
SearchSettings settings()
{
    SearchSettings s;
    s.listPath = QStringLiteral("/home/u/论坛.txt");
    s.mustContain = QStringLiteral("投票\n评选\n");
    s.mustNot = QStringLiteral("2010\n");
    return s;
}

PageRecord page(qint32 line, PageOutcome outcome = PageOutcome::Loaded, int http = 200)
{
    PageRecord p;
    p.line = line;
    p.address = QStringLiteral("http://bbs.example/list-%1").arg(line);
    p.finalUrl = p.address;
    p.outcome = outcome;
    p.httpStatus = http;
    p.loadMs = 40;
    p.at = QDateTime::currentDateTimeUtc();
    return p;
}

QList<ResultEntry> entries(const QStringList &addresses)
{
    QList<ResultEntry> out;
    for (const QString &a : addresses)
        out.append({QStringLiteral("投票评选 ") + a.section(QLatin1Char('/'), -1), a, {}, 0});
    return out;
}

// Gathers the isNew flags in order. recordPage sets them, so this is read after it.
QList<bool> newness(const QList<ResultEntry> &entries)
{
    QList<bool> out;
    for (const ResultEntry &e : entries)
        out << e.isNew;
    return out;
}

// One SQL statement on the file with a connection of its own; the first column of the first row.
const auto sql = sqlValue;

} // namespace

// Each test gets a fresh temporary directory from init, so every test starts with no database
// file.
class TestHistory : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString dbPath() const { return m_dir->filePath(QLatin1String(kHistoryFile)); }

    // Passes lockWait, 3000 by default, to open. On failure it logs the problem and returns null,
    // which the caller's QVERIFY(store) catches.
    std::unique_ptr<HistoryStore> openStore(int lockWait = 3000)
    {
        HistoryStore::Opened opened = HistoryStore::open(dbPath(), lockWait);
        if (!opened.store)
            qWarning() << opened.problem;
        return std::move(opened.store);
    }

private Q_SLOTS:
    // Replacing the pointer removes the previous test's directory before the next one is made.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    void createsTheSchema()
    {
        auto store = openStore();
        QVERIFY(store);
        // The store is closed first, so the reads below use their own connection with the file
        // released.
        store.reset();
        QCOMPARE(sql(dbPath(), QStringLiteral("PRAGMA user_version")).toInt(), HistoryStore::kSchemaVersion);
        // The file is in WAL journal mode, a setting SQLite keeps in the file.
        QCOMPARE(sql(dbPath(), QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
        QCOMPARE(sql(dbPath(), QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table'"
                                              " AND name IN ('searches', 'pages', 'results')")).toInt(), 3);
    }

    // The history keeps to a folder of its own, for its owner's eyes only; a history kept beside
    // the other files by an earlier version is taken in with every search it holds.
    void dataFolderTakesInTheLegacyFile()
    {
        const QString appDir = m_dir->path() + QLatin1Char('/');
        const QString legacy = appDir + QLatin1String(kLegacyHistoryFile);
        {
            // A legacy file holding one finished search with one page and one result. The block
            // closes it before openInDataFolder runs.
            auto old = HistoryStore::open(legacy).store;
            QVERIFY(old);
            QVERIFY(old->beginSearch({settings(), 1}));
            QList<ResultEntry> found = entries({QStringLiteral("http://bbs.example/t/1")});
            QVERIFY(old->recordPage(page(1), found));
            QVERIFY(old->endSearch(SearchEnd::Finished));
        }
        HistoryStore::Opened opened = HistoryStore::openInDataFolder(appDir);
        QVERIFY2(opened.store, qPrintable(opened.problem));
        QCOMPARE(opened.problem, QString());
        // The store now lives at historyPath(appDir), not at the legacy name, and the search and
        // its result came along.
        QCOMPARE(opened.store->path(), historyPath(appDir));
        QCOMPARE(opened.store->searches().value().size(), 1);
        QCOMPARE(opened.store->results(opened.store->searches().value().first().id).value().size(), 1);
        QVERIFY(!QFile::exists(legacy));
        // The legacy file is renamed with ".old", not deleted.
        QVERIFY(QFile::exists(legacy + QStringLiteral(".old")));
        const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
        // Masking out the owner and current-user bits must leave nothing, so group and others have
        // no access to the history file.
        QCOMPARE(QFile::permissions(historyPath(appDir)) & ~(ownerOnly | QFile::ReadUser | QFile::WriteUser), QFile::Permissions());
        // The WAL file is readable by neither group nor others.
        QCOMPARE(QFile::permissions(historyPath(appDir) + QStringLiteral("-wal")) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
        // The folder can be neither listed nor entered by others, nor listed by the group.
        QCOMPARE(QFile::permissions(appDir + QLatin1String(kHistoryFolder)) & (QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup),
                 QFile::Permissions());
    }

    void migratesAnOlderFile()
    {
        // A file of the first schema version, with one finished search.
        {
            // A connection of its own, named "v1", writes a first-version file by hand.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v1"));
            db.setDatabaseName(dbPath());
            QVERIFY(db.open());
            QSqlQuery q(db);
            for (const char *statement : {
                     "CREATE TABLE searches (id INTEGER PRIMARY KEY, started_at TEXT NOT NULL, finished_at TEXT,"
                     " list_path TEXT NOT NULL, must_contain TEXT NOT NULL, must_not_contain TEXT NOT NULL,"
                     " filter_enabled INTEGER NOT NULL, interval_s INTEGER NOT NULL, first_line INTEGER NOT NULL, ended TEXT)",
                     "CREATE TABLE pages (id INTEGER PRIMARY KEY, search_id INTEGER NOT NULL, line_no INTEGER NOT NULL,"
                     " address TEXT NOT NULL, final_url TEXT, outcome TEXT NOT NULL, http_status INTEGER, load_ms INTEGER,"
                     " links_read INTEGER NOT NULL, links_listed INTEGER NOT NULL, at TEXT NOT NULL)",
                     "CREATE TABLE results (id INTEGER PRIMARY KEY, search_id INTEGER NOT NULL, page_id INTEGER NOT NULL,"
                     " title TEXT NOT NULL, address TEXT NOT NULL, address_key TEXT NOT NULL, first_seen_at TEXT NOT NULL,"
                     " is_new INTEGER NOT NULL)",
                     "CREATE INDEX results_by_key ON results(address_key)",
                     "INSERT INTO searches VALUES (1, '2026-01-01T00:00:00.000Z', '2026-01-01T00:01:00.000Z', '/l.txt',"
                     " 'a', '', 1, 5, 1, 'finished')",
                     "INSERT INTO pages VALUES (1, 1, 1, 'http://a/1', 'http://a/1', 'loaded', 200, 10, 5, 2, '2026-01-01T00:00:10.000Z')",
                     "INSERT INTO pages VALUES (2, 1, 2, 'http://a/2', NULL, 'http_error', 404, 10, 0, 0, '2026-01-01T00:00:20.000Z')",
                     "INSERT INTO results VALUES (1, 1, 1, 't1', 'http://a/t1', 'http://a/t1', '2026-01-01T00:00:10.000Z', 1)",
                     "INSERT INTO results VALUES (2, 1, 1, 't2', 'http://a/t2', 'http://a/t2', '2026-01-01T00:00:10.000Z', 1)",
                     "INSERT INTO results VALUES (3, 1, 1, 't9', 'http://a/viewtopic.php?f=2&t=9&sid=0123456789abcdef0123456789abcdef',"
                     " 'http://a/viewtopic.php?f=2&t=9&sid=0123456789abcdef0123456789abcdef', '2026-01-01T00:00:10.000Z', 1)",
                     "PRAGMA user_version = 1"})
                QVERIFY2(q.exec(QLatin1String(statement)), statement);
        }
        // The connection is removed only after the block ends and its QSqlDatabase is gone, so the
        // file is free for the store.
        QSqlDatabase::removeDatabase(QStringLiteral("v1"));

        // Opening the version 1 file migrates it to the current schema.
        auto store = openStore();
        QVERIFY(store);
        const QList<HistoryStore::SearchRow> rows = store->searches().value();
        QCOMPARE(rows.size(), 1);
        // Two pages, one of them an http_error, so failedPages is 1. All three results had is_new
        // set, and lastLine is the highest line_no, 2.
        QCOMPARE(rows[0].pages, 2);
        QCOMPARE(rows[0].failedPages, 1);
        QCOMPARE(rows[0].results, 3);
        QCOMPARE(rows[0].newResults, 3);
        QCOMPARE(rows[0].lastLine, 2);
        QCOMPARE(rows[0].ended, std::optional<SearchEnd>(SearchEnd::Finished));
        // The old results still count as seen.
        QVERIFY(store->beginSearch({settings(), 1}));
        // The rows were keyed by their threads: the topic seen with a guest's session, now seen
        // without it and with a post's fragment, is not new.
        QList<ResultEntry> again = entries({QStringLiteral("http://a/T1"), QStringLiteral("http://a/t3"),
                                            QStringLiteral("http://a/viewtopic.php?f=2&t=9#p40")});
        QVERIFY(store->recordPage(page(1), again));
        // "T1" differs from the stored "t1" only in letter case, so it is not new. The viewtopic
        // address matches row 3 by its thread, so it is not new either. Only t3 is new.
        QCOMPARE(newness(again), (QList<bool>{false, true, false}));
        // The thread key keeps just the t parameter: f and sid are dropped from
        // "?f=2&t=9&sid=...".
        QCOMPARE(sql(dbPath(), QStringLiteral("SELECT thread_key FROM results WHERE id = 3")).toString(),
                 QStringLiteral("http://a/viewtopic.php?t=9"));
        // The repeat carries the first_seen_at of the version 1 row, not the time of this search.
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(again[0].firstSeen, Qt::UTC),
                 QDateTime(QDate(2026, 1, 1), QTime(0, 0, 10), Qt::UTC));
        // The pages table was built anew (version 4): the old pages and the results pointing at
        // them are all there, and a line too long to be an address can be recorded.
        QCOMPARE(store->pages(1).value().size(), 2);
        QCOMPARE(store->results(1).value().size(), 3);
        PageRecord tooLong = page(2);
        tooLong.outcome = PageOutcome::BadAddress;
        QList<ResultEntry> none;
        QVERIFY(store->recordPage(tooLong, none));
        QVERIFY(store->endSearch(SearchEnd::Finished));
        // searches() lists the newest first, so this reads the page of the search just ended.
        QCOMPARE(store->pages(store->searches().value().first().id).value().first().outcome, PageOutcome::BadAddress);
        // Foreign keys are on again: a search deleted takes its pages and results with it.
        QVERIFY(store->deleteSearch(1));
        // Deleting search 1 leaves none of its results behind.
        QCOMPARE(sql(dbPath(), QStringLiteral("SELECT count(*) FROM results WHERE search_id = 1")).toInt(), 0);
        store.reset();
        QCOMPARE(sql(dbPath(), QStringLiteral("PRAGMA user_version")).toInt(), HistoryStore::kSchemaVersion);
        // Newness is asked of the thread's key: its index is there, the address key's are gone
        // (the column stays for readers).
        QCOMPARE(sql(dbPath(), QStringLiteral("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master"
                                              " WHERE type = 'index' AND name IN ('results_by_key', 'results_by_watch_key',"
                                              " 'results_by_thread', 'results_by_watch_thread') ORDER BY name)")).toString(),
                 QStringLiteral("results_by_thread results_by_watch_thread"));
        // count(address_key) counts only rows where it is not NULL, so the equality means every
        // row, migrated or new, still has an address key.
        QCOMPARE(sql(dbPath(), QStringLiteral("SELECT count(address_key) FROM results")).toInt(),
                 sql(dbPath(), QStringLiteral("SELECT count(*) FROM results")).toInt());
    }

    // Version 8 builds the messages' table anew (it takes two more kinds): the messages of a
    // version 7 file are all there after, as they were.
    void keepsMessagesThroughVersion8()
    {
        // Creates a file of the current version first, then strips it back to version 7 below.
        openStore().reset();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v7"));
            db.setDatabaseName(dbPath());
            QVERIFY(db.open());
            QSqlQuery q(db);
            // Back to version 7's shape, with two messages in it.
            for (const char *statement : {
                     "DROP TABLE follows", "DROP TABLE dispositions", "DROP TABLE link_names",
                     "ALTER TABLE watches DROP COLUMN telling", "ALTER TABLE watches DROP COLUMN proxy", "DROP TABLE notifications",
                     "CREATE TABLE notifications (id INTEGER PRIMARY KEY, watch_id INTEGER REFERENCES watches(id) ON DELETE CASCADE,"
                     " search_id INTEGER, channel TEXT NOT NULL,"
                     " kind TEXT NOT NULL CHECK (kind IN ('new', 'failing', 'recovered', 'empty', 'signin_expired', 'test')),"
                     " payload TEXT NOT NULL, created_at TEXT NOT NULL, attempts INTEGER NOT NULL DEFAULT 0, last_error TEXT,"
                     " delivered_at TEXT, next_attempt_at TEXT, abandoned_at TEXT, sender TEXT)",
                     "INSERT INTO notifications VALUES (5, NULL, 3, 'json://h/a', 'new', '{}', '2026-01-01T00:00:00.000Z', 2,"
                     " 'refused', NULL, '2026-01-01T00:05:00.000Z', NULL, NULL)",
                     "INSERT INTO notifications VALUES (6, NULL, 3, 'json://h/b', 'failing', '{}', '2026-01-01T00:00:00.000Z', 1,"
                     " NULL, '2026-01-01T00:01:00.000Z', NULL, NULL, NULL)",
                     "PRAGMA user_version = 7"})
                QVERIFY2(q.exec(QLatin1String(statement)), statement);
        }
        // Freed as in migratesAnOlderFile before the store reopens the file.
        QSqlDatabase::removeDatabase(QStringLiteral("v7"));
        // Reopening migrates the version 7 file again.
        QVERIFY(openStore());
        // Each row is rendered as id, kind, channel, attempts, last error and delivery time, with
        // '-' for NULL. Both rows come back with their values as inserted.
        QCOMPARE(sql(dbPath(), QStringLiteral("SELECT group_concat(id || ' ' || kind || ' ' || channel || ' ' || attempts || ' '"
                                              " || coalesce(last_error, '-') || ' ' || coalesce(delivered_at, '-'), '|')"
                                              " FROM notifications")).toString(),
                 QStringLiteral("5 new json://h/a 2 refused -|6 failing json://h/b 1 - 2026-01-01T00:01:00.000Z"));
        QCOMPARE(sql(dbPath(), QStringLiteral("PRAGMA user_version")).toInt(), HistoryStore::kSchemaVersion);
        // The follows table dropped above is made again, empty.
        QCOMPARE(sql(dbPath(), QStringLiteral("SELECT count(*) FROM follows")).toInt(), 0);
    }

    void newVersusSeenAcrossSearches()
    {
        auto store = openStore();
        QVERIFY(store);
        QVERIFY(store->beginSearch({settings(), 1}));
        QList<ResultEntry> first = entries({QStringLiteral("http://a/T1"), QStringLiteral("http://a/t2")});
        QVERIFY(store->recordPage(page(1), first));
        // Nothing was recorded before, so both are new.
        QCOMPARE(newness(first), (QList<bool>{true, true}));
        // The same address on another page of the same search is still new: no earlier search listed it.
        QList<ResultEntry> samePage2 = entries({QStringLiteral("http://a/t2")});
        QVERIFY(store->recordPage(page(2), samePage2));
        QCOMPARE(newness(samePage2), QList<bool>{true});
        // The repeat on page 2 keeps the first-seen time of its first listing in this search.
        QCOMPARE(samePage2[0].firstSeen, first[1].firstSeen);
        QVERIFY(store->endSearch(SearchEnd::Finished));

        QVERIFY(store->beginSearch({settings(), 1}));
        QList<ResultEntry> second = entries({QStringLiteral("http://A/t1"), QStringLiteral("http://a/t3"),
                                             QStringLiteral("HTTP://A/T2")});
        QVERIFY(store->recordPage(page(1), second));
        QCOMPARE(newness(second), (QList<bool>{false, true, false})); // letter case does not matter
        // The first-seen time comes from the first search.
        QCOMPARE(second[0].firstSeen, first[0].firstSeen);
        QVERIFY(store->endSearch(SearchEnd::Stopped));

        const auto rows = store->searches().value();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].newResults, 1); // newest first
        QCOMPARE(rows[0].results, 3);
        QCOMPARE(rows[0].ended, std::optional<SearchEnd>(SearchEnd::Stopped));
        // The first search counted T1 and t2 on page 1 and t2 again on page 2 as new, 3 in all.
        // Its highest line was 2.
        QCOMPARE(rows[1].newResults, 3);
        QCOMPARE(rows[1].lastLine, 2);
        QCOMPARE(store->resultCount(rows[0].id).value(), 3);
        QCOMPARE(store->results(rows[0].id, QStringLiteral("T3")).value().size(), 1); // filter ignores letter case
        QCOMPARE(store->results(rows[0].id, QStringLiteral("%")).value().size(), 0);  // and is literal
        // With arguments 1 and 1 the call returns t3 as its first row.
        QCOMPARE(store->results(rows[0].id, {}, 1, 1).value().first().address, QStringLiteral("http://a/t3"));
        QVERIFY(store->results(rows[0].id).value().first().firstSeenAt.isValid());
    }

    // Threads keep what their rows showed; a thread is one whatever address its listing gave it;
    // a watch's first round records what is there and tells none of it as new.
    void threadsAndTheFirstRound()
    {
        auto store = openStore();
        QVERIFY(store);
        // The watch store works on the same database as the history.
        WatchStore watches(*store);
        Watch w;
        w.name = QStringLiteral("版");
        w.pages = QStringLiteral("http://bbs.example/list-1");
        const auto id = watches.save(w);
        QVERIFY(id);
        SearchSettings threads = settings();
        threads.threads = true;
        // Builds a thread result with author, replies, sticky flag and a time text. A reply count
        // of -1 stands for none read.
        const auto thread = [](const char *address, const char *author, qint64 replies, bool sticky = false) {
            ResultEntry e{QStringLiteral("投票评选"), QString::fromUtf8(address), {}, 0};
            e.thread = true;
            e.author = QString::fromUtf8(author);
            e.replies = replies;
            e.sticky = sticky;
            e.time = QStringLiteral("2026-12-1");
            return e;
        };

        SearchStart first{threads, 1, *id};
        // A baseline round records what it finds but tells none of it as new.
        first.baseline = true;
        QVERIFY(store->beginSearch(first));
        QList<ResultEntry> round1{thread("http://bbs.example/thread-1-1-1.html", "甲", 3, true),
                                  thread("http://bbs.example/thread-2-1-1.html", "", -1)};
        PageRecord p1 = page(1);
        p1.threadRows = 30;
        QVERIFY(store->recordPage(p1, round1));
        QCOMPARE(newness(round1), (QList<bool>{false, false}));
        QVERIFY(store->endSearch(SearchEnd::Finished));
        const qint64 firstId = store->searches().value().first().id;
        QVERIFY(store->searches().value().first().baseline);
        QVERIFY(store->searches().value().first().settings.threads);
        // Nothing was told as new, so nothing is unseen.
        QCOMPARE(store->unseenCount(*id).value(), 0);

        QVERIFY(store->beginSearch({threads, 1, *id}));
        // Moved to page 2 of the board, bumped: the same threads. One thread is new.
        QList<ResultEntry> round2{thread("http://bbs.example/forum.php?mod=viewthread&tid=1&extra=page%3D2", "甲", 9),
                                  thread("http://bbs.example/thread-2-1-2.html", "乙", 1),
                                  thread("http://bbs.example/thread-3-1-1.html", "丙", 0)};
        PageRecord p2 = page(1);
        p2.threadRows = 0;
        p2.note = QStringLiteral("按链接读取：没有找到重复出现的主题帖链接");
        QVERIFY(store->recordPage(p2, round2));
        // The viewthread address with tid=1 is the same thread as thread-1-1-1, and thread-2-1-2
        // is thread-2 on another page. Only thread-3 is new.
        QCOMPARE(newness(round2), (QList<bool>{false, false, true}));
        QVERIFY(store->endSearch(SearchEnd::Finished));
        QCOMPARE(store->unseenCount(*id).value(), 1);

        // The first search's rows keep round 1's details, 3 replies and sticky, not round 2's 9
        // replies.
        const auto rows = store->results(firstId).value();
        QCOMPARE(rows.size(), 2);
        QVERIFY(rows[0].thread && rows[0].sticky);
        QCOMPARE(rows[0].author, QStringLiteral("甲"));
        QCOMPARE(rows[0].replies, 3);
        // views was never set, so it reads -1.
        QCOMPARE(rows[0].views, -1);
        QCOMPARE(rows[0].time, QStringLiteral("2026-12-1"));
        // The key drops the page parts of "thread-1-1-1.html", leaving "thread-1.html".
        QCOMPARE(rows[0].key, QStringLiteral("http://bbs.example/thread-1.html"));
        QCOMPARE(rows[1].replies, -1);
        // A sticky row's caption starts with the bracketed marker, then the title and the address
        // joined by "|".
        QCOMPARE(rows[0].entry().caption(), QStringLiteral("【置顶】投票评选|http://bbs.example/thread-1-1-1.html"));
        QCOMPARE(store->pages(firstId).value().first().threadRows, 30);
        const auto later = store->pages(store->searches().value().first().id).value().first();
        QCOMPARE(later.threadRows, 0);
        QCOMPARE(later.note, p2.note);
        // A search that listed links keeps no thread's details, and its pages say rows were not asked for.
        QVERIFY(store->beginSearch({settings(), 1}));
        QList<ResultEntry> links = entries({QStringLiteral("http://bbs.example/thread-3-1-1.html")});
        QVERIFY(store->recordPage(page(1), links));
        QVERIFY(store->endSearch(SearchEnd::Finished));
        const qint64 linksId = store->searches().value().first().id;
        QVERIFY(!store->results(linksId).value().first().thread);
        // A search that read links records -1 for threadRows.
        QCOMPARE(store->pages(linksId).value().first().threadRows, -1);
        QVERIFY(!links[0].isNew); // the thread was listed by a watch's round before
    }

    void emptyTextsAreStored()
    {
        auto store = openStore();
        // Default-made settings hold null strings, and the result's title below is null too.
        SearchSettings empty; // no list path, no keywords: null strings
        QVERIFY(store->beginSearch({empty, 1}));
        QList<ResultEntry> untitled{{QString(), QStringLiteral("http://a/x"), {}, 1}};
        PageRecord blank = page(1, PageOutcome::BlankLine, 0);
        blank.address = QString();
        QVERIFY(store->recordPage(blank, untitled));
        QVERIFY(store->endSearch(SearchEnd::Finished));
        // The null title comes back as an empty string.
        QCOMPARE(store->results(store->searches().value().first().id).value().first().title, QString());
    }

    void failedPagesComeFirstWithTheirOutcome()
    {
        auto store = openStore();
        QVERIFY(store->beginSearch({settings(), 1}));
        QList<ResultEntry> none;
        QVERIFY(store->recordPage(page(1), none));
        QVERIFY(store->recordPage(page(2, PageOutcome::HttpError, 404), none));
        QVERIFY(store->recordPage(page(3, PageOutcome::NetworkError, 0), none));
        QVERIFY(store->endSearch(SearchEnd::Finished));
        const qint64 id = store->searches().value().first().id;
        const auto pages = store->pages(id).value();
        QCOMPARE(pages.size(), 3);
        QCOMPARE(pages[0].line, 2);
        QCOMPARE(pages[0].outcome, PageOutcome::HttpError);
        QCOMPARE(pages[0].httpStatus, 404);
        QCOMPARE(pages[1].outcome, PageOutcome::NetworkError);
        QCOMPARE(pages[1].httpStatus, 0);
        QCOMPARE(pages[2].outcome, PageOutcome::Loaded);
        // Both failures count, so failedPages is 2.
        QCOMPARE(store->searches().value().first().failedPages, 2);
    }

    // A search killed after its second page: both pages are there, and the next open says it
    // was interrupted.
    void killedSearchIsMarkedInterrupted()
    {
        QProcess child;
        // The test program runs itself as the child. With "-record-and-die" the child records two
        // pages and kills itself with SIGKILL, so the exit is a crash.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-record-and-die"), dbPath()});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // Both pages were committed before the kill, and the search's ended column is still NULL.
        QCOMPARE(sql(dbPath(), QStringLiteral("SELECT count(*) FROM pages")).toInt(), 2);
        QVERIFY(sql(dbPath(), QStringLiteral("SELECT ended FROM searches")).isNull());

        // Opening the store marks the dead search Interrupted and gives it a finish time.
        auto store = openStore();
        QVERIFY(store);
        const auto rows = store->searches().value();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].ended, std::optional<SearchEnd>(SearchEnd::Interrupted));
        QCOMPARE(rows[0].pages, 2);
        QCOMPARE(rows[0].results, 2);
        QCOMPARE(rows[0].lastLine, 2);
        QVERIFY(rows[0].finishedAt.isValid());
    }

    void corruptFileIsRenamedAside()
    {
        // 8192 bytes of 'x' are not an SQLite database.
        writeBytes(dbPath(), QByteArray(8192, 'x'));
        HistoryStore::Opened opened = HistoryStore::open(dbPath());
        QVERIFY2(opened.store, qPrintable(opened.problem));
        // Opening still gives a store, and the problem text reports the damage.
        QVERIFY2(opened.problem.contains(QStringLiteral("损坏")), qPrintable(opened.problem));
        // The damaged file is kept as one file named after the history file plus ".corrupt-" and a
        // suffix, byte for byte.
        const QStringList aside = QDir(m_dir->path()).entryList({QLatin1String(kHistoryFile) + QStringLiteral(".corrupt-*")});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readAll(m_dir->filePath(aside.first())), QByteArray(8192, 'x'));
        // The new store works.
        QVERIFY(opened.store->beginSearch({settings(), 1}));
        QVERIFY(opened.store->endSearch(SearchEnd::Finished));
    }

    // Programs record at once, each page a short transaction that waits its turn: every page of
    // both is kept, and a search still running in another program is not taken for interrupted.
    void programsRecordAtOnce()
    {
        QProcess child;
        // The child's error output goes to the test's output. Its standard output stays readable
        // for the wait below.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-record-slowly"), dbPath()});
        // The child prints "begun" only after beginSearch, so its search is running before the
        // parent opens the store.
        QVERIFY(child.waitForReadyRead(10000)); // its search has begun
        auto store = openStore(); // sweeps for interrupted searches: the child's one is alive
        QVERIFY(store);
        // The child's search is still open, not marked interrupted.
        QCOMPARE(sql(dbPath(), QStringLiteral("SELECT count(*) FROM searches WHERE ended IS NULL")).toInt(), 1);
        QVERIFY(store->beginSearch({settings(), 1}));
        for (int line = 1; line <= 40; ++line) {
            QList<ResultEntry> r = entries({QStringLiteral("http://parent/t%1").arg(line)});
            QVERIFY2(store->recordPage(page(line), r), "the parent's page was not recorded");
        }
        QVERIFY(store->endSearch(SearchEnd::Finished));
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        // 40 pages from each program make 80. Every address differs by program and line, so all 80
        // results are new.
        QCOMPARE(sql(dbPath(), QStringLiteral("SELECT count(*) FROM pages")).toInt(), 80);
        QCOMPARE(sql(dbPath(), QStringLiteral("SELECT count(*) FROM results WHERE is_new")).toInt(), 80);
        // Both searches end as finished.
        QCOMPARE(sql(dbPath(), QStringLiteral("SELECT group_concat(ended) FROM searches")).toString(),
                 QStringLiteral("finished,finished"));
    }

    // New, per watch: a thread two watches share is new in each one's first round; the window's
    // searches keep their rule (new when no earlier search of any kind listed it). A watch's news
    // stays unseen until its results are opened.
    void newPerWatchAndUnseenNews()
    {
        auto store = openStore();
        WatchStore watches(*store);
        Watch a;
        a.name = QStringLiteral("甲论坛");
        a.pages = QStringLiteral("http://a.example/list\n");
        Watch b = a;
        b.name = QStringLiteral("乙论坛");
        const qint64 idA = watches.save(a).value(), idB = watches.save(b).value();
        // Records one search of one page for a watch, where 0 means the window. It aborts the run
        // with qFatal on any failure and returns the new flags.
        const auto round = [&](qint64 watch, const QStringList &addresses) {
            QList<ResultEntry> r = entries(addresses);
            if (!store->beginSearch({settings(), 1, watch}) || !store->recordPage(page(1), r)
                || !store->endSearch(SearchEnd::Finished))
                qFatal("not recorded");
            return newness(r);
        };
        const QString x = QStringLiteral("http://a.example/t/x"), y = QStringLiteral("http://a.example/t/y");
        QCOMPARE(round(idA, {x}), QList<bool>{true});
        QCOMPARE(round(idB, {x}), QList<bool>{true});   // new to this watch
        QCOMPARE(round(idA, {x}), QList<bool>{false});  // its own earlier round listed it
        QCOMPARE(round(0, {x, y}), (QList<bool>{false, true})); // the window: any earlier search
        QCOMPARE(round(idA, {y}), QList<bool>{true});   // the window's search is not this watch's round
        // Watch A had three rounds. Filtering by its id leaves out B's round and the window's
        // search.
        QCOMPARE(store->searches(idA).value().size(), 3);
        QCOMPARE(store->searches(idA).value().first().watchId, idA);
        QCOMPARE(WatchStore(*store).names().value().value(idA), QStringLiteral("甲论坛"));

        // A's x in its first round and y in its last are unseen, 2 in all. B's x makes 1. With no
        // id, all watches give 3.
        QCOMPARE(store->unseenCount(idA).value(), 2);
        QCOMPARE(store->unseenCount(idB).value(), 1);
        QCOMPARE(store->unseenCount().value(), 3);
        const qint64 lastA = store->searches(idA).value().first().id;
        QVERIFY(store->results(lastA).value().first().unseen);
        // markSeen clears A's unseen flags only. B keeps its 1, and isNew stays.
        QVERIFY(store->markSeen(idA));
        QCOMPARE(store->unseenCount(idA).value(), 0);
        QCOMPARE(store->unseenCount(idB).value(), 1);
        QVERIFY(!store->results(lastA).value().first().unseen);
        QVERIFY(store->results(lastA).value().first().isNew); // still new to that round

        // A watch deleted takes its rounds with it; the window's search stays.
        QVERIFY(watches.remove(idA));
        QCOMPARE(store->searches(idA).value().size(), 0);
        // Of five searches, A's three went with it. B's round and the window's search are left.
        QCOMPARE(store->searches().value().size(), 2);
    }

    void listPathsAreKeptWhole()
    {
        auto store = openStore();
        SearchSettings relative = settings();
        relative.listPath = QStringLiteral("l3.txt");
        QVERIFY(store->beginSearch({relative, 1}));
        QVERIFY(store->endSearch(SearchEnd::Finished));
        // A relative list path is stored as absolute, resolved against the current directory.
        QCOMPARE(store->searches().value().first().settings.listPath, QDir::current().absoluteFilePath(QStringLiteral("l3.txt")));
    }

    void fullDiskLosesNothingRecordedBefore()
    {
        FullSpace space(2048);
        const QString path = space.filePath(QLatin1String(kHistoryFile));
        HistoryStore::Opened opened = HistoryStore::open(path);
        QVERIFY2(opened.store, qPrintable(opened.problem));
        QVERIFY(opened.store->beginSearch({settings(), 1}));
        QList<ResultEntry> first = entries({QStringLiteral("http://a/1")});
        QVERIFY(opened.store->recordPage(page(1), first));
        QStringList many;
        for (int i = 0; i < 3000; ++i)
            many << QStringLiteral("http://a/long-address-of-a-thread-%1").arg(i);
        QList<ResultEntry> big = entries(many);
        Done recorded;
        {
            // The limit is the WAL's present size plus 1024 bytes, too little for a page with 3000
            // long results.
            FullSpace::Guard full(space, QFileInfo(path + QStringLiteral("-wal")).size() + 1024);
            recorded = opened.store->recordPage(page(2), big);
        }
        // recordPage reports failure rather than throwing.
        QVERIFY2(!recorded, qPrintable(space.description()));
        QVERIFY(!big.first().isNew); // nothing claims to be recorded
        // The store is closed before reading the file with a separate connection.
        opened.store.reset();
        // Page 2 and its results were undone together. Only the first page and its one result
        // remain.
        QCOMPARE(sql(path, QStringLiteral("SELECT count(*) FROM pages")).toInt(), 1);
        QCOMPARE(sql(path, QStringLiteral("SELECT count(*) FROM results")).toInt(), 1);
    }

    void deleteAndClear()
    {
        auto store = openStore();
        for (int i = 0; i < 3; ++i) {
            QVERIFY(store->beginSearch({settings(), 1}));
            QList<ResultEntry> r = entries({QStringLiteral("http://a/%1").arg(i)});
            QVERIFY(store->recordPage(page(1), r));
            QVERIFY(store->endSearch(SearchEnd::Finished));
        }
        const auto rows = store->searches().value();
        // Deleting the middle search takes its one result, leaving two searches and two results.
        QVERIFY(store->deleteSearch(rows[1].id));
        QCOMPARE(store->searches().value().size(), 2);
        QCOMPARE(sql(dbPath(), QStringLiteral("SELECT count(*) FROM results")).toInt(), 2);
        QVERIFY(store->clearAll());
        // clearAll empties searches and pages too.
        QCOMPARE(store->searches().value().size(), 0);
        QCOMPARE(sql(dbPath(), QStringLiteral("SELECT count(*) FROM pages")).toInt(), 0);
    }
};

// A main of its own, so the same program can run as the child of two tests. With "-record-and-die"
// or "-record-slowly" followed by a database path, it records and exits without running the tests.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "-record-and-die") {
        // The child of killedSearchIsMarkedInterrupted: two pages, then killed mid-search.
        auto store = HistoryStore::open(QString::fromLocal8Bit(argv[2])).store;
        // Exit code 1 tells the parent that opening or beginning failed. The parent checks only
        // for a crash.
        if (!store || !store->beginSearch({settings(), 1}))
            return 1;
        for (int line = 1; line <= 2; ++line) {
            QList<ResultEntry> r = entries({QStringLiteral("http://a/t%1").arg(line)});
            if (!store->recordPage(page(line), r))
                return 1;
        }
        ::kill(::getpid(), SIGKILL);
    }
    if (argc == 3 && QByteArray(argv[1]) == "-record-slowly") {
        // The child of programsRecordAtOnce: a search of forty pages, a little apart.
        auto store = HistoryStore::open(QString::fromLocal8Bit(argv[2])).store;
        if (!store || !store->beginSearch({settings(), 1}))
            return 1;
        // Flushed at once, so the parent's waitForReadyRead returns once this search has begun.
        std::fputs("begun\n", stdout);
        std::fflush(stdout);
        for (int line = 1; line <= 40; ++line) {
            QList<ResultEntry> r = entries({QStringLiteral("http://child/t%1").arg(line)});
            if (!store->recordPage(page(line), r))
                return 2;
            // Waits 5 ms between pages so the two programs' transactions take turns.
            QThread::msleep(5);
        }
        // Exit 0 only when the search also ends well. Codes 1, 2 and 3 tell which step failed.
        return store->endSearch(SearchEnd::Finished) ? 0 : 3;
    }
    // Without a child option, the tests run as usual.
    TestHistory test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_history.moc"
