// The history window offscreen, over a real history file in a temporary directory.

#include "support/files.h"
#include "support/scripteddialogs.h"
#include "support/testmain.h"
#include "core/files/codepage.h"
#include "core/stores/history.h"
#include "ui/historywindow.h"
#include "core/watches/follows.h"
#include "core/watches/watchstore.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>
#include <QTreeView>

using namespace lumitra;
using namespace lumitra::ui;

namespace {

void recordSearch(HistoryStore &store, const QStringList &addresses, SearchEnd end,
                  PageOutcome secondPage = PageOutcome::Loaded)
{
    SearchSettings settings;
    settings.listPath = QStringLiteral("/home/u/论坛.txt");
    settings.mustContain = QStringLiteral("投票\n评选\n");
    const Done begun = store.beginSearch({settings, 1});
    QVERIFY2(begun, qPrintable(begun.problem()));
    for (int line = 1; line <= 2; ++line) {
        PageRecord page;
        page.line = line;
        page.address = QStringLiteral("http://bbs.example/list-%1").arg(line);
        page.outcome = line == 2 ? secondPage : PageOutcome::Loaded;
        // Only an HttpError page gets a 404; every other outcome is stored as 200.
        page.httpStatus = page.outcome == PageOutcome::HttpError ? 404 : 200;
        page.at = QDateTime::currentDateTimeUtc();
        QList<ResultEntry> results;
        if (line == 1)
            for (const QString &a : addresses)
                results.append({QStringLiteral("投票评选 ") + a.section(QLatin1Char('/'), -1), a, page.address, line});
        QVERIFY(store.recordPage(page, results));
    }
    QVERIFY(store.endSearch(end));
}

// The display text of column c, taken from every row in order.
QStringList column(QAbstractItemModel *model, int c)
{
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r)
        out << model->index(r, c).data().toString();
    return out;
}

} // namespace

class TestHistoryWindow : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    ScriptedDialogs m_dialogs;
    std::unique_ptr<HistoryStore> m_store;

private Q_SLOTS:
    // Runs before every test with a new history holding two searches. The first finished with t1
    // and t2. The second was stopped, found t2 and t3, and had a 404 on page 2.
    void init()
    {
        m_dialogs = ScriptedDialogs();
        // The temporary directory lives as long as the test object, so the file left by the
        // previous test is removed here.
        QFile::remove(m_dir.filePath(QLatin1String(kHistoryFile)));
        m_store = HistoryStore::open(m_dir.filePath(QLatin1String(kHistoryFile))).store;
        QVERIFY(m_store);
        recordSearch(*m_store, {QStringLiteral("http://a/t1"), QStringLiteral("http://a/t2")}, SearchEnd::Finished);
        recordSearch(*m_store, {QStringLiteral("http://a/t2"), QStringLiteral("http://a/t3")}, SearchEnd::Stopped,
                     PageOutcome::HttpError);
    }
    // The store is closed after every test, before the next init removes its file.
    void cleanup() { m_store.reset(); }

    void listsSearchesNewestFirstWithTheirResultsAndPages()
    {
        HistoryWindow window(m_store.get(), m_dialogs);
        window.show();
        QCOMPARE(window.searchModel()->rowCount(), 2);
        // Newest first: the stopped search comes before the finished one.
        QCOMPARE(column(window.searchModel(), 7), (QStringList{QStringLiteral("已终止"), QStringLiteral("已完成")}));
        // The newer search found only t3 anew, since t2 was seen before; the older one found t1
        // and t2, both new.
        QCOMPARE(column(window.searchModel(), 6), (QStringList{"1", "2"}));  // new results
        QCOMPARE(column(window.searchModel(), 4), (QStringList{"1", "0"}));  // failed pages
        // The lines of mustContain are joined with spaces after 含：.
        QCOMPARE(column(window.searchModel(), 2).first(), QStringLiteral("含：投票 评选"));
        // The newest is selected: t2 seen before, t3 new (bold).
        QCOMPARE(column(window.resultModel(), 1), (QStringList{"http://a/t2", "http://a/t3"}));
        // t2 gets no font, because the older search had already found it.
        QVERIFY(!window.resultModel()->index(0, 0).data(Qt::FontRole).isValid());
        QVERIFY(window.resultModel()->index(1, 0).data(Qt::FontRole).value<QFont>().bold());
        // Failed pages first, with the reason in Chinese.
        QCOMPARE(column(window.pageModel(), 0), (QStringList{"2", "1"}));
        QCOMPARE(window.pageModel()->index(0, 2).data().toString(), QStringLiteral("服务器返回错误 404"));

        window.filterEdit()->setText(QStringLiteral("T3"));
        QCOMPARE(column(window.resultModel(), 1), QStringList{"http://a/t3"});
        window.filterEdit()->setText(QStringLiteral("投票评选 t2"));
        QCOMPARE(column(window.resultModel(), 1), QStringList{"http://a/t2"});
        window.filterEdit()->clear();

        // Row 1 is the older search, whose results are t1 and t2.
        window.searchView()->setCurrentIndex(window.searchModel()->index(1, 0));
        QCOMPARE(column(window.resultModel(), 1), (QStringList{"http://a/t1", "http://a/t2"}));

        // The activation goes through the dialogs object, so the opened address shows up in
        // openedUrls.
        window.resultView()->activated(window.resultModel()->index(0, 0));
        QCOMPARE(m_dialogs.openedUrls, QList<QUrl>{QUrl(QStringLiteral("http://a/t1"))});
    }

    // A list is shown by its file name, its whole path in the tooltip; a read that fails says why
    // instead of showing an empty history.
    void listNamesAndReadsThatFail()
    {
        HistoryWindow window(m_store.get(), m_dialogs);
        QCOMPARE(column(window.searchModel(), 1).first(), QStringLiteral("论坛.txt"));
        // The list's column shows only the file name, while the tooltip keeps the whole path.
        QCOMPARE(window.searchModel()->item(0, 1)->toolTip(), QStringLiteral("/home/u/论坛.txt"));
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("HistorySummary"))->text(), QStringLiteral("共 2 次搜索"));
        {
            // A second connection of its own on the same file; the inner scope ends its
            // QSqlDatabase before removeDatabase is called.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("vandal"));
            db.setDatabaseName(m_store->path());
            QVERIFY(db.open());
            // Renaming the searches table makes the window's next read fail.
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("ALTER TABLE searches RENAME TO gone")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("vandal"));
        window.refresh();
        const QString summary = window.findChild<QLabel *>(QStringLiteral("HistorySummary"))->text();
        // The summary carries the read error, which names the missing searches table.
        QVERIFY2(summary.startsWith(QStringLiteral("历史记录无法读取：")) && summary.contains(QStringLiteral("searches")),
                 qPrintable(summary));
        QCOMPARE(window.searchModel()->rowCount(), 0);
    }

    void largeSearchesAreFetchedInBatches()
    {
        QStringList many;
        // 1200 results, more than one batch, in a third search that becomes the newest and is
        // selected at once.
        for (int i = 0; i < 1200; ++i)
            many << QStringLiteral("http://a/many-%1").arg(i);
        recordSearch(*m_store, many, SearchEnd::Finished);
        HistoryWindow window(m_store.get(), m_dialogs);
        // total counts every result, while rowCount starts at one batch and grows only through
        // fetchMore.
        QCOMPARE(window.resultModel()->total(), 1200);
        QCOMPARE(window.resultModel()->rowCount(), HistoryResultModel::kBatch);
        while (window.resultModel()->canFetchMore({}))
            window.resultModel()->fetchMore({});
        QCOMPARE(window.resultModel()->rowCount(), 1200);
        QCOMPARE(window.resultModel()->index(1199, 1).data().toString(), QStringLiteral("http://a/many-1199"));
    }

    void savesContinuesDeletesAndClears()
    {
        HistoryWindow window(m_store.get(), m_dialogs);
        const QString saved = m_dir.filePath(QStringLiteral("saved.txt"));
        // The next file question gets saved as its answer, with the UTF-8 filter reported as
        // chosen.
        m_dialogs.fileAnswers = {saved};
        m_dialogs.chosenFilterAnswer = QStringLiteral("UTF-8 文本 (*.txt)");
        window.saveResults();
        // One title|address line per result of the selected newest search, each ended by CR LF.
        QCOMPARE(QString::fromUtf8(readAll(saved)),
                 QStringLiteral("投票评选 t2|http://a/t2\r\n投票评选 t3|http://a/t3\r\n"));
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("HistorySummary"))->text(), QStringLiteral("结果已保存到 ") + saved);

        // The search is sent with the signal; its lastLine is 2 because two pages were recorded.
        QSignalSpy continued(&window, &HistoryWindow::continueRequested);
        window.findChild<QPushButton *>(QStringLiteral("ContinueButton"))->click();
        QCOMPARE(continued.size(), 1);
        const auto search = continued.first().first().value<HistoryStore::SearchRow>();
        QCOMPARE(search.lastLine, 2);
        QCOMPARE(search.settings.listPath, QStringLiteral("/home/u/论坛.txt"));

        // Each delete or clear asks once; false keeps the search and true removes it, so three
        // questions are asked in all.
        m_dialogs.confirmAnswers = {false};
        window.deleteSelected();
        QCOMPARE(window.searchModel()->rowCount(), 2); // 否 keeps it
        m_dialogs.confirmAnswers = {true};
        window.deleteSelected();
        QCOMPARE(window.searchModel()->rowCount(), 1);
        m_dialogs.confirmAnswers = {true};
        window.clearAll();
        QCOMPARE(window.searchModel()->rowCount(), 0);
        QCOMPARE(m_dialogs.texts(QStringLiteral("confirm")).size(), 3);
    }

    // A page kept as it was (it failed): its row opens it, and it goes with its search.
    void evidenceOpensAndGoes()
    {
        SearchSettings settings;
        settings.listPath = QStringLiteral("/l.txt");
        QVERIFY(m_store->beginSearch({settings, 1}));
        // The evidence folder of the search just begun; it is created here and a saved page is
        // written into it.
        const QString folder = m_store->evidenceFolder();
        QVERIFY(QDir().mkpath(folder));
        writeBytes(folder + QStringLiteral("/line-1-1.html"), "<html>访问过于频繁</html>");
        PageRecord page;
        page.line = 1;
        page.address = QStringLiteral("http://bbs.example/list-1");
        page.outcome = PageOutcome::Challenged;
        page.note = QStringLiteral("需要人工验证（访问过于频繁）");
        // The evidence is stored relative to the history file's directory.
        page.evidence = QFileInfo(m_store->path()).dir().relativeFilePath(folder + QStringLiteral("/line-1-1.html"));
        page.at = QDateTime::currentDateTimeUtc();
        QList<ResultEntry> none;
        QVERIFY(m_store->recordPage(page, none));
        QVERIFY(m_store->endSearch(SearchEnd::Finished));

        HistoryWindow window(m_store.get(), m_dialogs);
        window.searchView()->setCurrentIndex(window.searchModel()->index(0, 0));
        // The reason cell reads 需要人工验证, without the bracketed part of the note.
        QCOMPARE(window.pageModel()->item(0, 2)->text(), QStringLiteral("需要人工验证"));
        // Column 9 offers 打开 for a page that has evidence.
        QCOMPARE(window.pageModel()->item(0, 9)->text(), QStringLiteral("打开"));
        window.openEvidence(window.pageModel()->index(0, 0));
        QCOMPARE(m_dialogs.openedUrls, QList<QUrl>{QUrl::fromLocalFile(folder + QStringLiteral("/line-1-1.html"))});
        m_dialogs.confirmAnswers = {true};
        window.deleteSelected();
        // Deleting the search also removed its whole evidence folder.
        QVERIFY(!QFileInfo::exists(folder));
    }

    // A watch's rounds, shown by themselves; its news marked until shown, then read. 设为监视
    // asks for a watch of the selected search.
    void watchRoundsAndTheirNews()
    {
        WatchStore watches(*m_store);
        Watch w;
        w.name = QStringLiteral("甲论坛");
        w.pages = QStringLiteral("http://bbs.example/list-1\n");
        const qint64 id = watches.save(w).value();
        // With the watch's id as the third field, this round's one new result counts toward that
        // watch, so its unseen count is 1.
        QVERIFY(m_store->beginSearch({w.searchSettings(), 1, id}));
        QList<ResultEntry> found{{QStringLiteral("投票评选 新帖"), QStringLiteral("http://bbs.example/t/9"), {}, 1}};
        PageRecord page;
        page.line = 1;
        page.address = QStringLiteral("http://bbs.example/list-1");
        page.at = QDateTime::currentDateTimeUtc();
        QVERIFY(m_store->recordPage(page, found));
        QVERIFY(m_store->endSearch(SearchEnd::Finished));
        QCOMPARE(m_store->unseenCount(id).value(), 1);

        HistoryWindow window(m_store.get(), m_dialogs);
        // Three rows: the two searches from init plus this round.
        QCOMPARE(window.searchModel()->rowCount(), 3);
        QCOMPARE(column(window.searchModel(), 1).first(), QStringLiteral("监视：甲论坛"));
        // The newest, the round, is shown at once: its news marked as it is shown, and read.
        QVERIFY(window.resultModel()->index(0, 0).data(Qt::BackgroundRole).isValid());
        QCOMPARE(m_store->unseenCount(id).value(), 0);
        QSignalSpy read(&window, &HistoryWindow::newsRead);
        // A second round, added after the window was built.
        QVERIFY(m_store->beginSearch({w.searchSettings(), 1, id}));
        QList<ResultEntry> more{{QStringLiteral("投票评选 又一帖"), QStringLiteral("http://bbs.example/t/10"), {}, 1}};
        QVERIFY(m_store->recordPage(page, more));
        QVERIFY(m_store->endSearch(SearchEnd::Finished));
        // The selection is cleared so that refresh shows the newest round again; that reads its
        // news and emits newsRead once.
        window.searchView()->setCurrentIndex({});
        window.refresh();
        QCOMPARE(read.size(), 1);
        QCOMPARE(m_store->unseenCount(id).value(), 0);

        // Only this watch's two rounds are listed, and the label names the watch; showWatch(0)
        // lists all four searches again.
        window.showWatch(id);
        QCOMPARE(window.searchModel()->rowCount(), 2);
        QVERIFY(window.findChild<QLabel *>(QStringLiteral("WatchFilterLabel"))->text().contains(QStringLiteral("甲论坛")));
        QVERIFY(!window.resultModel()->index(0, 0).data(Qt::BackgroundRole).isValid()); // read now
        window.showWatch(0);
        QCOMPARE(window.searchModel()->rowCount(), 4);

        QSignalSpy asked(&window, &HistoryWindow::watchRequested);
        // With four rows, newest first, row 2 is init's stopped search, the one that carries the
        // 论坛.txt list.
        window.searchView()->setCurrentIndex(window.searchModel()->index(2, 0));
        window.findChild<QPushButton *>(QStringLiteral("MakeWatchButton"))->click();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().first().value<HistoryStore::SearchRow>().settings.listPath, QStringLiteral("/home/u/论坛.txt"));
    }

    // A watch's result: 关注此帖 follows it for that watch, 关注作者 adds its author, each said
    // once; a search of the window offers the watches that list threads.
    void followFromTheResultMenu()
    {
        WatchStore watches(*m_store);
        Watch w;
        w.name = QStringLiteral("甲论坛");
        w.pages = QStringLiteral("http://bbs.example/list-1\n");
        const qint64 id = watches.save(w).value();
        QVERIFY(m_store->beginSearch({w.searchSettings(), 1, id}));
        // A thread result with an author and a reply count, which the follow menu uses.
        ResultEntry thread{QStringLiteral("投票评选 新帖"), QStringLiteral("http://bbs.example/thread-9-1-1.html"), {}, 1};
        thread.thread = true;
        thread.author = QStringLiteral("张三");
        thread.replies = 4;
        QList<ResultEntry> found{thread};
        PageRecord page;
        page.line = 1;
        page.address = QStringLiteral("http://bbs.example/list-1");
        page.at = QDateTime::currentDateTimeUtc();
        QVERIFY(m_store->recordPage(page, found));
        QVERIFY(m_store->endSearch(SearchEnd::Finished));

        HistoryWindow window(m_store.get(), m_dialogs);
        window.searchView()->setCurrentIndex(window.searchModel()->index(0, 0));
        // Matches by prefix, since an action's text may carry more after these words.
        const auto action = [](QMenu *menu, const QString &text) -> QAction * {
            for (QAction *a : menu->actions())
                if (a->text().startsWith(text))
                    return a;
            return nullptr;
        };
        auto menu = window.resultMenu(window.resultModel()->index(0, 0));
        QVERIFY(menu);
        // The first follow tells its outcome through information and stores the thread with its 4
        // replies.
        action(menu.get(), QStringLiteral("关注此帖"))->trigger();
        QCOMPARE(m_dialogs.texts(QStringLiteral("information")).size(), 1);
        QCOMPARE(FollowStore(*m_store).followed(id)->size(), 1);
        QCOMPARE(FollowStore(*m_store).followed(id)->first().replies, 4);
        // Following the same thread a second time is answered through error.
        action(menu.get(), QStringLiteral("关注此帖"))->trigger();
        QCOMPARE(m_dialogs.texts(QStringLiteral("error")).size(), 1); // once is enough
        // The author is added to the watch's author filter as a line ending in a newline.
        action(menu.get(), QStringLiteral("关注作者"))->trigger();
        QCOMPARE(watches.watch(id)->threadFilter.authors, QStringLiteral("张三\n"));
        // The answer names the thread by its title in 《》.
        action(menu.get(), QStringLiteral("为什么没有通知"))->trigger();
        QVERIFY(m_dialogs.texts(QStringLiteral("information")).last().contains(QStringLiteral("《投票评选 新帖》")));

        // A search of the window: a submenu of the watches that list threads.
        recordSearch(*m_store, {QStringLiteral("http://bbs.example/t/1")}, SearchEnd::Finished);
        window.refresh();
        window.searchView()->setCurrentIndex(window.searchModel()->index(0, 0));
        menu = window.resultMenu(window.resultModel()->index(0, 0));
        QAction *follow = action(menu.get(), QStringLiteral("关注此帖"));
        // For a plain search, 关注此帖 opens a submenu of watches; only 甲论坛 is offered here.
        QVERIFY(follow && follow->menu());
        QCOMPARE(follow->menu()->actions().size(), 1);
        QCOMPARE(follow->menu()->actions().first()->text(), QStringLiteral("甲论坛"));
        // A plain result has no author, so 关注作者 is disabled.
        QVERIFY(!action(menu.get(), QStringLiteral("关注作者"))->isEnabled()); // a link has no author
    }

    // 查看结果 shows everything a watch has not been read, whichever round found it, and reads
    // only what it shows: a round shown reads its own news, no other round's.
    void unreadNewsOfEveryRound()
    {
        WatchStore watches(*m_store);
        Watch w;
        w.name = QStringLiteral("乙论坛");
        w.pages = QStringLiteral("http://bbs.example/list-1\n");
        const qint64 id = watches.save(w).value();
        // One finished round of this watch that finds one thread per name given.
        const auto round = [&](const QStringList &threads) {
            QVERIFY(m_store->beginSearch({w.searchSettings(), 1, id}));
            PageRecord page;
            page.line = 1;
            page.address = QStringLiteral("http://bbs.example/list-1");
            page.at = QDateTime::currentDateTimeUtc();
            QList<ResultEntry> found;
            for (const QString &t : threads)
                found.append({QStringLiteral("投票评选 ") + t, QStringLiteral("http://bbs.example/t/") + t, {}, 1});
            QVERIFY(m_store->recordPage(page, found));
            QVERIFY(m_store->endSearch(SearchEnd::Finished));
        };
        round({QStringLiteral("1"), QStringLiteral("2")});
        round({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
        // The rounds find 2, 1 and 0 new threads, so 3 stay unread.
        round({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}); // nothing new: the newest round shows none
        QCOMPARE(m_store->unseenCount(id).value(), 3);

        // Showing one round reads its news only.
        HistoryWindow window(nullptr, m_dialogs);
        window.setStore(m_store.get());
        window.showWatch(0);
        // The middle round, at index 1 in either order; it found only thread 3 anew, so selecting
        // it takes unseen from 3 to 2.
        const qint64 second = m_store->searches(id)->at(1).id;
        window.selectSearch(second);
        QCOMPARE(m_store->unseenCount(id).value(), 2);

        QSignalSpy read(&window, &HistoryWindow::newsRead);
        // With unread news, showing the watch selects the unread entry first; it holds threads 1
        // and 2 from the first round, shows them as news and reads them, taking the count to 0.
        window.showWatch(id);
        QVERIFY(window.unreadSelected());
        QCOMPARE(column(window.searchModel(), 0).first(), QStringLiteral("未读的新结果"));
        QCOMPARE(column(window.resultModel(), 0), (QStringList{QStringLiteral("投票评选 1"), QStringLiteral("投票评选 2")}));
        QVERIFY(window.resultModel()->index(0, 0).data(Qt::BackgroundRole).isValid()); // shown as news
        QCOMPARE(m_store->unseenCount(id).value(), 0);
        QVERIFY(read.size() >= 1);
    }
};

LUMITRA_TEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
