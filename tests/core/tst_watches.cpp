// Watches on a real history file in a temporary directory, and the schedule's rules over a clock
// the test holds.

#include "support/files.h"
#include "core/files/codepage.h"
#include "core/news/feeds.h"
#include "core/news/alerts.h"
#include "core/stores/history.h"
#include "core/search/linkmemory.h"
#include "core/search/pacing.h"
#include "core/base/process.h"
#include "core/files/statefiles.h"
#include "core/news/roundnews.h"
#include "core/watches/roundrunner.h"
#include "core/watches/schedule.h"
#include "core/watches/desk.h"
#include "core/watches/scheduler.h"
#include "core/stores/sqlsupport.h"
#include "core/watches/watchjson.h"
#include "core/watches/watchstore.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace lumitra;

namespace {

Watch forum(const QString &name, const QString &pages = QStringLiteral("http://bbs.example/list-1\nhttp://bbs.example/list-2\n"))
{
    Watch w;
    w.name = name;
    w.pages = pages;
    w.mustContain = QStringLiteral("投票\n评选\n");
    w.mustNot = QStringLiteral("2010\n");
    w.intervalSeconds = 3;
    w.everyMinutes = 30;
    return w;
}

QDateTime at(const char *text)
{
    return QDateTime::fromString(QLatin1String(text), Qt::ISODate);
}

} // namespace

class TestWatches : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HistoryStore> m_history;
    std::unique_ptr<WatchStore> m_watches;

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_history = HistoryStore::open(m_dir->filePath(QStringLiteral("history.db"))).store;
        QVERIFY(m_history);
        m_watches = std::make_unique<WatchStore>(*m_history);
    }
    void cleanup()
    {
        m_watches.reset();
        m_history.reset();
    }

    // What cannot be saved says why, naming the line that is not an address.
    void refusedWithTheReason_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pages");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("every");
        QTest::addColumn<QString>("reason");
        const QString good = QStringLiteral("http://bbs.example/1\n");
        QTest::newRow("no name") << "  " << good << 5 << 60 << QStringLiteral("需要一个名字");
        QTest::newRow("line break in the name") << "a\nb" << good << 5 << 60 << QStringLiteral("控制字符");
        QTest::newRow("interval 0") << "w" << good << 0 << 60 << QStringLiteral("1 到 60 秒");
        QTest::newRow("interval 61") << "w" << good << 61 << 60 << QStringLiteral("1 到 60 秒");
        QTest::newRow("every 0") << "w" << good << 5 << 0 << QStringLiteral("1 到 10080 分钟");
        QTest::newRow("more than a week") << "w" << good << 5 << 10081 << QStringLiteral("1 到 10080 分钟");
        QTest::newRow("not an address") << "w" << QStringLiteral("http://bbs.example/1\n\nbbs.example/2 第二页\n") << 5 << 60
                                        << QStringLiteral("第 3 行不是网址：bbs.example/2 第二页");
        QTest::newRow("a script") << "w" << QStringLiteral("javascript:alert(1)\n") << 5 << 60 << QStringLiteral("第 1 行不是网址");
        QTest::newRow("no address at all") << "w" << QStringLiteral("\n  \n") << 5 << 60 << QStringLiteral("没有网址");
    }
    void refusedWithTheReason()
    {
        QFETCH(QString, name);
        QFETCH(QString, pages);
        QFETCH(int, interval);
        QFETCH(int, every);
        QFETCH(QString, reason);
        Watch w = forum(name, pages);
        w.intervalSeconds = interval;
        w.everyMinutes = every;
        const auto saved = m_watches->save(w);
        QVERIFY(!saved);
        QVERIFY2(saved.problem().contains(reason), qPrintable(saved.problem()));
        QCOMPARE(m_watches->watches().value().size(), 0);
    }

    void namesAreUniqueAndAnyUnicode()
    {
        const qint64 id = m_watches->save(forum(QStringLiteral(" 论壇 🐼 "))).value();
        QCOMPARE(m_watches->watch(id).value().name, QStringLiteral("论壇 🐼"));
        const auto again = m_watches->save(forum(QStringLiteral("论壇 🐼")));
        QVERIFY(!again);
        QVERIFY2(again.problem().contains(QStringLiteral("已有名为")), qPrintable(again.problem()));
        Watch renamed = m_watches->watchNamed(QStringLiteral("论壇 🐼")).value();
        renamed.name = QStringLiteral("另一个");
        QCOMPARE(m_watches->save(renamed).value(), id);
        QVERIFY(!m_watches->watchNamed(QStringLiteral("论壇 🐼")));
    }

    // A list file's pages are kept inside the watch, in whatever encoding the file was.
    void listFileIsKeptInside()
    {
        const QString path = m_dir->filePath(QStringLiteral("list.txt"));
        writeBytes(path, toCp936(QStringLiteral("http://bbs.example/论坛-1 第一页\r\nhttp://bbs.example/2\r\n")));
        Watch w = forum(QStringLiteral("w"), pagesOfListFile(path).value());
        w.source = path;
        const qint64 id = m_watches->save(w).value();
        QFile::remove(path);
        QCOMPARE(m_watches->watch(id).value().lines(),
                 (QStringList{QStringLiteral("http://bbs.example/论坛-1 第一页"), QStringLiteral("http://bbs.example/2")}));
        QVERIFY(!pagesOfListFile(path));
    }

    // A new period counts from the last round; a watch that never ran stays due at once.
    void periodChangeTakesEffectAtTheNextRound()
    {
        Watch w = forum(QStringLiteral("w"));
        w.id = m_watches->save(w).value();
        QVERIFY(!m_watches->watch(w.id).value().nextRunAt.isValid());
        QVERIFY(m_history->beginSearch({w.searchSettings(), 1, w.id}));
        QVERIFY(m_history->endSearch(SearchEnd::Finished));
        const QDateTime started = m_history->searches(w.id).value().first().startedAt;
        QVERIFY(m_watches->setNextRun(w.id, started.addSecs(30 * 60)));
        w.intervalSeconds = 9; // not the period: the time stays
        m_watches->save(w).value();
        QCOMPARE(m_watches->watch(w.id).value().nextRunAt, started.addSecs(30 * 60));
        w.everyMinutes = 5;
        m_watches->save(w).value();
        QCOMPARE(m_watches->watch(w.id).value().nextRunAt, started.addSecs(5 * 60));
    }

    // One document round-trips every watch; a broken or newer one changes nothing and says why.
    void exportAndImport()
    {
        Watch a = forum(QStringLiteral("甲"));
        a.enabled = false;
        a.filterEnabled = false;
        a.source = QStringLiteral("/home/u/甲.txt");
        a.threadFilter = {.authors = QStringLiteral("张三\nLi Si\n"), .notAuthors = QStringLiteral("广告君\n"),
                          .minReplies = 10, .minViews = -1, .stickies = true};
        a.firstRoundNews = true;
        m_watches->save(a).value();
        m_watches->save(forum(QStringLiteral("乙"), QStringLiteral("https://b.example/?page=1&x=\"y\"\n"))).value();
        const QByteArray document = exportWatches(m_watches->watches().value());

        QTemporaryDir other;
        auto history = HistoryStore::open(other.filePath(QStringLiteral("history.db"))).store;
        WatchStore watches(*history);
        watches.save(forum(QStringLiteral("乙"), QStringLiteral("http://old.example/\n"))).value();
        const auto parsedBack = parseWatches(document);
        QVERIFY2(parsedBack, qPrintable(parsedBack.problem()));
        const auto imported = watches.import(*parsedBack);
        QVERIFY2(imported, qPrintable(imported.problem()));
        QCOMPARE(imported->added, 1);
        QCOMPARE(imported->replaced, 1);
        const auto copied = watches.watches().value();
        const auto original = m_watches->watches().value();
        QCOMPARE(copied.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(copied[i].name, original[i].name);
            QCOMPARE(copied[i].lines(), original[i].lines());
            QCOMPARE(copied[i].searchSettings(), original[i].searchSettings());
            QCOMPARE(copied[i].everyMinutes, original[i].everyMinutes);
            QCOMPARE(copied[i].enabled, original[i].enabled);
            QCOMPARE(copied[i].threads, original[i].threads);
            QCOMPARE(copied[i].firstRoundNews, original[i].firstRoundNews);
        }
        const Watch jia = watches.watchNamed(QStringLiteral("甲")).value();
        QCOMPARE(jia.threadFilter, a.threadFilter);
        QVERIFY(jia.threads && jia.firstRoundNews && !watches.watchNamed(QStringLiteral("乙")).value().firstRoundNews);
        // A document of an earlier version lists links, as its watches did.
        const auto older = parseWatches("{\"format\": \"lumitra-watches\", \"version\": 2, \"watches\": [{\"name\": \"x\","
                                        " \"pages\": [\"http://a.example/\"]}]}");
        QVERIFY(older && !older->first().threads && !older->first().threadFilter.stickies);

        QJsonObject newer = QJsonDocument::fromJson(document).object();
        newer[QStringLiteral("version")] = kWatchFormatVersion + 1;
        const QByteArray bad[] = {"{\"format\": \"lumitra-watches\", \"version\": 1, \"watches\": [",
                                  QJsonDocument(newer).toJson(),
                                  "{\"format\": \"lumitra-watches\", \"version\": 1, \"watches\": [{\"name\": \"x\", \"pages\": [\"not an address\"]}]}",
                                  "[1, 2]"};
        const QStringList reasons = {QStringLiteral("不是有效的 JSON"), QStringLiteral("更新版本"),
                                     QStringLiteral("第 1 行不是网址"), QStringLiteral("不是 Lumitra 的监视任务文件")};
        for (int i = 0; i < 4; ++i) {
            const auto parsed = parseWatches(bad[i]);
            QVERIFY(!parsed);
            QVERIFY2(parsed.problem().contains(reasons[i]), qPrintable(parsed.problem()));
        }
        QCOMPARE(watches.watches().value().size(), 2);
    }

    // A value of the wrong type or out of its range is refused, naming the watch and the field;
    // nothing is coerced into a setting the user never wrote.
    void importRefusesWhatItWouldGuess_data()
    {
        QTest::addColumn<QByteArray>("field"); // "name": value, as the document has it
        QTest::addColumn<QString>("named");
        QTest::newRow("enabled as text") << QByteArray("\"enabled\": \"false\"") << "enabled";
        QTest::newRow("enabled as a number") << QByteArray("\"enabled\": 0") << "enabled";
        QTest::newRow("period far too long") << QByteArray("\"every_minutes\": 1e12") << "every_minutes";
        QTest::newRow("period not whole") << QByteArray("\"every_minutes\": 1.5") << "every_minutes";
        QTest::newRow("interval as text") << QByteArray("\"interval_s\": \"30\"") << "interval_s";
        QTest::newRow("interval zero") << QByteArray("\"interval_s\": 0") << "interval_s";
        QTest::newRow("full walk every -1") << QByteArray("\"full_every\": -1") << "full_every";
        QTest::newRow("stop as text") << QByteArray("\"stop_when_seen\": \"yes\"") << "stop_when_seen";
        QTest::newRow("selector a number") << QByteArray("\"next_selector\": 3") << "next_selector";
        QTest::newRow("unknown match") << QByteArray("\"match\": \"loose\"") << "match";
        QTest::newRow("threads as text") << QByteArray("\"threads\": \"on\"") << "threads";
        QTest::newRow("authors as text") << QByteArray("\"authors\": \"张三\"") << "authors";
        QTest::newRow("least replies below zero") << QByteArray("\"min_replies\": -5") << "min_replies";
        QTest::newRow("least views not whole") << QByteArray("\"min_views\": 2.5") << "min_views";
    }
    void importRefusesWhatItWouldGuess()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, named);
        const QByteArray document = "{\"format\": \"lumitra-watches\", \"version\": 2, \"watches\": [{\"name\": \"甲\","
                                    " \"pages\": [\"http://a.example/1\"], " + field + "}]}";
        const auto parsed = parseWatches(document);
        QVERIFY(!parsed);
        QVERIFY2(parsed.problem().contains(QStringLiteral("“甲”的 %1 无效").arg(named)), qPrintable(parsed.problem()));
    }

    // A name given twice is found however far apart the two are (here 100,000 watches apart; the
    // names are kept in a set, so such a document is read in about a second, not in minutes).
    void importFindsANameGivenTwice()
    {
        QJsonArray list;
        for (int i = 0; i < 100000; ++i)
            list.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("w%1").arg(i)},
                                    {QStringLiteral("pages"), QJsonArray{QStringLiteral("http://a.example/%1").arg(i)}}});
        list.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("w7")},
                                {QStringLiteral("pages"), QJsonArray{QStringLiteral("http://a.example/")}}});
        const QByteArray document = QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("lumitra-watches")},
                                                              {QStringLiteral("version"), 2},
                                                              {QStringLiteral("watches"), list}})
                                        .toJson();
        const auto parsed = parseWatches(document);
        QVERIFY(!parsed);
        QVERIFY2(parsed.problem().contains(QStringLiteral("“w7”出现了两次")), qPrintable(parsed.problem()));
    }

    // The schedule over a clock the test holds.
    void whatIsDue_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("due");
        QTest::newRow("new: due at once") << true << false << QString() << true;
        QTest::newRow("overdue by days after a restart: once") << true << false << "2026-12-01T08:00:00Z" << true;
        QTest::newRow("not yet") << true << false << "2026-12-13T12:00:01Z" << false;
        QTest::newRow("just now") << true << false << "2026-12-13T12:00:00Z" << true;
        QTest::newRow("paused") << false << false << "2026-12-01T08:00:00Z" << false;
        QTest::newRow("its round still runs") << true << true << "2026-12-01T08:00:00Z" << false;
        // The clock was set back after the next run was written: a time further ahead than one
        // period and the spread (30 + 5 minutes here) is read as now.
        QTest::newRow("ahead by a period and the spread") << true << false << "2026-12-13T12:35:00Z" << false;
        QTest::newRow("clock set back an hour") << true << false << "2026-12-13T13:00:00Z" << true;
        QTest::newRow("clock set back years") << true << false << "2099-01-01T00:00:00Z" << true;
    }
    void whatIsDue()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, running);
        QFETCH(QString, next);
        QFETCH(bool, due);
        const QDateTime now = at("2026-12-13T12:00:00Z");
        const schedule::Entry entry{7, enabled, 30, next.isEmpty() ? QDateTime() : QDateTime::fromString(next, Qt::ISODate), running};
        QCOMPARE(schedule::due({entry}, now), due ? QList<qint64>{7} : QList<qint64>{});
        const auto wake = schedule::nextWake({entry}, now);
        QCOMPARE(wake.has_value(), enabled && !running);
        const bool setBack = entry.nextRunAt.isValid() && now.secsTo(entry.nextRunAt) > 35 * 60;
        if (wake)
            QCOMPARE(*wake, next.isEmpty() || setBack ? now : entry.nextRunAt);
    }

    // A round its scheduler stops before the round could say anything (the signal came while
    // its process started) was stopped by us: recorded stopped, no alert, no message.
    void roundStoppedAtItsStartIsNoFailure()
    {
        const QString program = m_dir->filePath(QStringLiteral("round.sh"));
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexec sleep 30\n"); // dies of the signal, as a round not yet listening does
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const auto id = m_watches->save(forum(QStringLiteral("论坛")));
        QVERIFY(id);
        const Watch w = m_watches->watch(*id).value();
        RoundRunner runner(program, m_dir->path() + QLatin1Char('/'), *m_history);
        QSignalSpy finished(&runner, &RoundRunner::finished);
        QVERIFY(runner.start(w, 1, 60000));
        runner.stop();
        QTRY_COMPARE(finished.size(), 1);
        const RoundReport report = finished.first().first().value<RoundReport>();
        QVERIFY(report.stoppedByUs);
        QCOMPARE(report.summary.end, SearchEnd::Stopped);
        QVERIFY2(report.problems.isEmpty(), qPrintable(report.problems.join(QLatin1Char('\n'))));
        QVERIFY(report.searchId > 0);
        QCOMPARE(m_history->search(report.searchId)->ended, std::optional<SearchEnd>(SearchEnd::Stopped));
        QCOMPARE(composeRoundNews(*m_history, report.searchId, QDateTime::currentDateTimeUtc())->size(), 0);
        QCOMPARE(AlertBook(*m_history).inForce(*id)->size(), 0);
    }

    // The program's own files are written where they are, never through a link a local user put
    // at their name: the link is replaced and the file it named is left alone.
    void dataFolderFilesReplaceLinks_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("a watch's feed") << "feeds/watch-1.atom";
        QTest::newRow("the feed of all") << "feeds/all.atom";
        QTest::newRow("the memory of links") << "seen/watch-1.seen";
        QTest::newRow("a forum's pace") << "pacing/a.pace";
        QTest::newRow("the scheduler's lock") << "tibrexscheduler.lock";
        QTest::newRow("the progress file") << "tibrexscan.ini";
    }
    void dataFolderFilesReplaceLinks()
    {
        QFETCH(QString, file);
        const QString appDir = m_dir->filePath(QStringLiteral("data")) + QLatin1Char('/');
        const QString victim = m_dir->filePath(QStringLiteral("victim.txt"));
        writeBytes(victim, "someone else's file");
        QVERIFY(QDir().mkpath(QFileInfo(appDir + file).absolutePath()));
        QVERIFY(QFile::link(victim, appDir + file));
        const auto id = m_watches->save(forum(QStringLiteral("论坛")));
        QVERIFY(id && *id == 1);
        if (file.startsWith(QLatin1String("feeds/"))) {
            QVERIFY(writeFeeds(*m_history, appDir, 1));
        } else if (file.startsWith(QLatin1String("seen/"))) {
            LinkMemory memory;
            memory.remember({LinkMemory::keyOf(QStringLiteral("http://a/t"))}, 100);
            QVERIFY(memory.save(appDir + file, 100));
        } else if (file.startsWith(QLatin1String("pacing/"))) {
            PaceKeeper pacer(appDir + QStringLiteral("pacing"));
            bool granted = false;
            const quint64 ticket = pacer.request(QStringLiteral("a"), 0, [&] { granted = true; });
            QTRY_VERIFY(granted);
            pacer.release(ticket);
        } else if (file.endsWith(QLatin1String(".lock"))) {
            ProcessLock lock(appDir + file);
            QCOMPARE(lock.tryLock(QStringLiteral("test")).value_or(false), true);
        } else {
            writeProgressFile(appDir + file, ProgressRecord{});
        }
        QCOMPARE(readAll(victim), QByteArray("someone else's file"));
        QVERIFY(!QFileInfo(appDir + file).isSymLink());
    }

    // A round whose process cannot even start (no descriptors left, the program gone) is no
    // round of the watch: nothing is recorded, no alert; the scheduler says so, goes on, and
    // tries again in a minute.
    void roundThatCannotStartIsTriedAgain()
    {
        const auto id = m_watches->save(forum(QStringLiteral("论坛")));
        QVERIFY(id);
        WatchScheduler scheduler(*m_history, m_dir->filePath(QStringLiteral("no-such-program")),
                                 m_dir->path() + QLatin1Char('/'));
        QSignalSpy problems(&scheduler, &WatchScheduler::problem);
        QSignalSpy finished(&scheduler, &WatchScheduler::roundFinished);
        const QDateTime before = QDateTime::currentDateTimeUtc();
        scheduler.start();
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(finished.first().first().value<RoundReport>().notStarted);
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.first().first().toString().contains(QStringLiteral("一分钟后再试")), qPrintable(problems.first().first().toString()));
        QCOMPARE(m_history->searches(*id)->size(), 0);
        QVERIFY(!scheduler.isRunning(*id));
        QVERIFY(scheduler.nextWake() >= before.addSecs(55));
        QVERIFY(scheduler.nextWake() <= QDateTime::currentDateTimeUtc().addSecs(61));
    }

    // The step after a round is the same whoever ran it (the scheduler, lumitra watch run): a
    // round that crashed moves its watch on by a period with the spread, and a next run the
    // history cannot take is kept by the desk (the watch is not due again at once, in a loop),
    // said once, and written when the history takes it.
    void stepAfterARound()
    {
        const auto id = m_watches->save(forum(QStringLiteral("论坛")));
        QVERIFY(id);
        WatchDesk desk(*m_history, m_dir->path() + QLatin1Char('/'));
        const QDateTime started = QDateTime::currentDateTimeUtc();
        RoundReport crashed;
        crashed.watchId = *id;
        crashed.started = started;
        crashed.ended = started.addSecs(10);
        crashed.summary.end = SearchEnd::Failed;
        crashed.searchId = m_history->recordFailedRound({forum(QStringLiteral("论坛")).searchSettings(), 1, *id},
                                                         QStringLiteral("轮次进程意外终止")).value();
        const AfterRound after = desk.afterRound(crashed, 0.5);
        QVERIFY2(after.problems.isEmpty(), qPrintable(after.problems.join(QLatin1Char('\n'))));
        const QDateTime next = m_watches->watch(*id)->nextRunAt;
        QCOMPARE(next, started.addSecs(30 * 60).addMSecs(schedule::spreadMs(30, 0.5)));
        QCOMPARE(desk.dueWatches()->size(), 0);
        QCOMPARE(after.notices.size(), 1); // the whole round failed: an alert
        QVERIFY(QFile::exists(watchFeedPath(m_dir->path() + QLatin1Char('/'), *id)));

        // Another program holds the history longer than a write waits: the next run is kept.
        auto busy = HistoryStore::open(m_dir->filePath(QStringLiteral("history.db")), 100).store;
        QVERIFY(busy);
        WatchDesk impatient(*busy, m_dir->path() + QLatin1Char('/'));
        QVERIFY(m_watches->setNextRun(*id, {})); // due
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(m_dir->filePath(QStringLiteral("history.db")));
        QVERIFY(holder.open());
        QVERIFY(QSqlQuery(holder).exec(QStringLiteral("BEGIN IMMEDIATE")));
        RoundReport fine = crashed;
        fine.searchId = 0;
        fine.summary.end = SearchEnd::Finished;
        fine.summary.recorded = true;
        const AfterRound held = impatient.afterRound(fine, 0.0);
        QCOMPARE(held.problems.filter(QStringLiteral("下次运行时间无法写入历史")).size(), 1);
        QCOMPARE(impatient.dueWatches()->size(), 0); // held: not due again at once
        QCOMPARE(impatient.settleHeld(), QStringList{}); // said once
        QVERIFY(QSqlQuery(holder).exec(QStringLiteral("COMMIT")));
        QCOMPARE(impatient.settleHeld(), QStringList{});
        QCOMPARE(m_watches->watch(*id)->nextRunAt, started.addSecs(30 * 60));
        holder.close();
        holder = {};
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    }

    // After a round: one period after its start (missed periods collapse into it), or at its end
    // when it outlasted the period; then a spread of at most a tenth of the period and five minutes.
    void nextRunAfterARound_data()
    {
        QTest::addColumn<int>("every");
        QTest::addColumn<QString>("ended");
        QTest::addColumn<double>("random");
        QTest::addColumn<QString>("next");
        QTest::newRow("30 min, no spread") << 30 << "2026-12-13T12:02:00Z" << 0.0 << "2026-12-13T12:30:00Z";
        QTest::newRow("30 min, most spread: 3 min") << 30 << "2026-12-13T12:02:00Z" << 0.999999 << "2026-12-13T12:32:59Z";
        QTest::newRow("a day, spread at most 5 min") << 1440 << "2026-12-13T12:02:00Z" << 0.999999 << "2026-12-14T12:04:59Z";
        QTest::newRow("1 min, half the spread: 3 s") << 1 << "2026-12-13T12:00:20Z" << 0.5 << "2026-12-13T12:01:03Z";
        QTest::newRow("round longer than its period") << 5 << "2026-12-13T12:09:00Z" << 0.0 << "2026-12-13T12:09:00Z";
    }
    void nextRunAfterARound()
    {
        QFETCH(int, every);
        QFETCH(QString, ended);
        QFETCH(double, random);
        QFETCH(QString, next);
        const QDateTime started = at("2026-12-13T12:00:00Z");
        const QDateTime got = schedule::nextRunAfterRound(started, QDateTime::fromString(ended, Qt::ISODate), every, random);
        QCOMPARE(got.toSecsSinceEpoch(), QDateTime::fromString(next, Qt::ISODate).toSecsSinceEpoch());
        QVERIFY(schedule::spreadMs(every, random) <= std::min<qint64>(qint64(every) * 6000, 300000));
        QVERIFY(schedule::spreadMs(every, random) >= 0);
    }
};

QTEST_GUILESS_MAIN(TestWatches)
#include "tst_watches.moc"
