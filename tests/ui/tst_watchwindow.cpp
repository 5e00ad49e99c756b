// The watch window and its editor, driven by object name offscreen; the main window's ways in;
// the one window a data folder runs; starting at login.

#include "support/files.h"
#include "support/scripteddialogs.h"
#include "support/testmain.h"
#include "core/files/autostart.h"
#include "core/files/codepage.h"
#include "core/stores/history.h"
#include "core/news/roundnews.h"
#include "core/stores/preferences.h"
#include "core/watches/follows.h"
#include "service/watchservice.h"
#include "ui/Unit1.h"
#include "ui/instance.h"
#include "ui/watchwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QThread>
#include <QTreeView>

using namespace lumitra;
using namespace lumitra::ui;

namespace {

// Collects the text of column c for each row in order; it reads item(row, c) without a null check,
// so every cell of that column must hold an item.
QStringList column(QStandardItemModel *model, int c)
{
    QStringList out;
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->item(row, c)->text();
    return out;
}

} // namespace

// Unlike the tools test, each test gets its own new temporary folder and a history store opened in
// it, so watches saved by one test never show up in another.
class TestWatchWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    ScriptedDialogs m_dialogs;
    std::unique_ptr<HistoryStore> m_history;

    // Ends with a slash, because file names such as 论坛.txt are appended to it directly.
    QString appDir() const { return m_dir->path() + QLatin1Char('/'); }
    // Finds a widget by object name at any depth; qFatal aborts the whole run with the missing
    // name printed, instead of failing one test and then dereferencing null.
    template <typename T>
    T *child(QWidget *parent, const char *name)
    {
        T *w = parent->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no child %s", name);
        return w;
    }
    // Validation failures from the save button are recorded under "error" in m_dialogs, and the
    // editor stays open with its contents.
    void save(WatchWindow &window)
    {
        child<QPushButton>(window.editor(), "SaveWatchButton")->click();
    }

private Q_SLOTS:
    // The folder is replaced before the store is opened, so the store always lives in this test's
    // folder; openInDataFolder returns a result whose store member is taken.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_dialogs = ScriptedDialogs();
        m_history = HistoryStore::openInDataFolder(appDir()).store;
        QVERIFY(m_history);
    }
    // The store is released after each test, before the next init replaces and deletes the folder
    // it was opened in.
    void cleanup() { m_history.reset(); }

    // A new watch: a line that is not an address is named and the editor stays open with what
    // was typed; fixed, it is saved and listed.
    void newWatchIsCheckedThenSaved()
    {
        WatchWindow window(m_history.get(), m_dialogs);
        window.show();
        window.newWatch();
        WatchEditor *editor = window.editor();
        QVERIFY(editor && editor->isVisible());
        QCOMPARE(editor->windowTitle(), QStringLiteral("新建监视任务")); // not the list's "监视任务"
        editor->nameEdit->setText(QStringLiteral("论坛"));
        editor->pagesEdit->setPlainText(QStringLiteral("http://bbs.example/1\nbbs.example/2\n"));
        // The count label counts both lines, including the one that is not an address; the
        // trailing newline adds no line.
        QCOMPARE(editor->pageCount->text(), QStringLiteral("共 2 个网址"));
        editor->everyBox->setValue(30);
        save(window);
        // The second line has no scheme, so it is refused by line number; value(0) gives an empty
        // string when nothing was reported, so the check fails cleanly instead of going out of
        // range.
        QVERIFY2(m_dialogs.texts(QStringLiteral("error")).value(0).contains(QStringLiteral("第 2 行不是网址：bbs.example/2")),
                 qPrintable(m_dialogs.texts(QStringLiteral("error")).join(QLatin1Char('|'))));
        QVERIFY(editor->isVisible());
        // Because of the refusal nothing reaches the list.
        QCOMPARE(window.watchModel()->rowCount(), 0);

        editor->pagesEdit->setPlainText(QStringLiteral("http://bbs.example/1\nhttp://bbs.example/2"));
        save(window);
        QVERIFY(!editor->isVisible());
        QCOMPARE(column(window.watchModel(), 0), QStringList{QStringLiteral("论坛")});
        // Column 2 shows the interval of 30 taken from everyBox.
        QCOMPARE(column(window.watchModel(), 2), QStringList{QStringLiteral("每 30 分钟")});
        QCOMPARE(column(window.watchModel(), 6), QStringList{QStringLiteral("即将运行")}); // due at once
        // Reads the watch back from the store itself to prove both address lines were saved, not
        // only shown.
        const Watch saved = WatchStore(*m_history).watchNamed(QStringLiteral("论坛")).value();
        QCOMPARE(saved.lines().size(), 2);
        // editSelected reuses the same editor object, so the pointer taken earlier is still valid
        // and only its title changes to name the watch.
        window.editSelected();
        QCOMPARE(editor->windowTitle(), QStringLiteral("编辑监视任务“论坛”"));
        // reject closes without saving, so the stored watch is left as it is.
        editor->reject();
    }

    // The generator's rule fills the pages; a list file's pages are taken in with its name.
    void pagesFromTheRulesOrAFile()
    {
        WatchWindow window(m_history.get(), m_dialogs);
        window.newWatch();
        WatchEditor *editor = window.editor();
        editor->prefixEdit->setText(QStringLiteral("http://bbs.example/list-"));
        editor->fromEdit->setText(QStringLiteral("1"));
        editor->toEdit->setText(QStringLiteral("3"));
        editor->suffixEdit->setText(QStringLiteral(".htm"));
        // The rule gives prefix + n + suffix for n from 1 to 3, one per line, each followed by a
        // newline.
        child<QPushButton>(editor, "GenerateButton")->click();
        QCOMPARE(editor->pagesEdit->toPlainText(),
                 QStringLiteral("http://bbs.example/list-1.htm\nhttp://bbs.example/list-2.htm\nhttp://bbs.example/list-3.htm\n"));

        const QString list = appDir() + QStringLiteral("论坛.txt");
        // The list is written in CP936, so the import must decode that code page to get the
        // Chinese path back.
        writeBytes(list, toCp936(QStringLiteral("http://bbs.example/板块-1\r\n")));
        m_dialogs.fileAnswers = {list};
        child<QPushButton>(editor, "ImportListButton")->click();
        QCOMPARE(editor->pagesEdit->toPlainText(), QStringLiteral("http://bbs.example/板块-1\n"));
        // The watch name is taken from the list file's base name, 论坛.
        QCOMPARE(editor->nameEdit->text(), QStringLiteral("论坛"));
        save(window);
        // The saved watch records the imported file's path as its source.
        QCOMPARE(WatchStore(*m_history).watchNamed(QStringLiteral("论坛")).value().source, list);
    }

    // Where a watch's news goes and how it matches: set in the editor, refused with the reason
    // when an address is not one; 测试 answers for each address, never showing a secret.
    void channelsAndMatching()
    {
        WatchWindow window(m_history.get(), m_dialogs);
        window.setDataFolder(appDir());
        window.newWatch();
        WatchEditor *editor = window.editor();
        editor->nameEdit->setText(QStringLiteral("论坛"));
        editor->pagesEdit->setPlainText(QStringLiteral("http://bbs.example/1\n"));
        // The unbalanced parenthesis in 评选( only matters once regex matching is turned on.
        editor->mustEdit->setPlainText(QStringLiteral("投票|评选(\n"));
        // The space inside the address is refused first, before the match rules are checked.
        editor->channelsEdit->setPlainText(QStringLiteral("ntfy://ntfy.sh/a b\n"));
        save(window);
        QVERIFY2(m_dialogs.texts(QStringLiteral("error")).value(0).contains(QStringLiteral("地址中不能有空格")),
                 qPrintable(m_dialogs.texts(QStringLiteral("error")).join(QLatin1Char('|'))));
        editor->channelsEdit->setPlainText(QStringLiteral("ntfy://ntfy.sh/lumitra\ntgram://123:secret/-100\n"));
        child<QCheckBox>(editor, "MatchRegex")->setChecked(true);
        save(window);
        QVERIFY2(m_dialogs.texts(QStringLiteral("error")).value(1).contains(QStringLiteral("“须包含”第 1 行不是有效的正则表达式")),
                 qPrintable(m_dialogs.texts(QStringLiteral("error")).join(QLatin1Char('|'))));
        editor->mustEdit->setPlainText(QStringLiteral("投票|评选\n"));
        child<QCheckBox>(editor, "MatchFoldChinese")->setChecked(true);
        // How rounds walk: the period of full walks only with the stop, the selector only when
        // following.
        QVERIFY(!child<QSpinBox>(editor, "WatchFullEvery")->isEnabled());
        child<QCheckBox>(editor, "WatchStopWhenSeen")->setChecked(true);
        QVERIFY(child<QSpinBox>(editor, "WatchFullEvery")->isEnabled());
        child<QSpinBox>(editor, "WatchFullEvery")->setValue(12);
        QVERIFY(!child<QLineEdit>(editor, "WatchNextSelector")->isEnabled());
        child<QSpinBox>(editor, "WatchFollowNext")->setValue(20);
        // The spaces around the selector are trimmed on save, as the later check for a.next shows.
        child<QLineEdit>(editor, "WatchNextSelector")->setText(QStringLiteral(" a.next "));

        // 测试: each address answered, the answer shown beside the button.
        QStringList tried;
        // The sender callback replaces real delivery: it records the masked address and the notice
        // kind, and fails only Telegram channels, so one success line and one failure line are
        // expected.
        editor->setSender([&tried](const Channel &c, const Notice &n) -> Done {
            tried << c.masked() + QLatin1Char('|') + noticeKindName(n.kind);
            if (c.kind == Channel::Kind::Telegram)
                return problem(QStringLiteral("无法连接"));
            return {};
        });
        // The test runs asynchronously, so the spy waits up to 10 s for testFinished before the
        // results are read.
        QSignalSpy finished(editor, &WatchEditor::testFinished);
        child<QPushButton>(editor, "TestChannelsButton")->click();
        QVERIFY(finished.wait(10000));
        // masked() hides the token part of the Telegram address as ***, while the ntfy address,
        // which has no secret, is shown in full.
        QCOMPARE(tried, (QStringList{QStringLiteral("ntfy://ntfy.sh/lumitra|test"), QStringLiteral("tgram://***/-100|test")}));
        QCOMPARE(editor->testResult->text(), QStringLiteral("✓ ntfy://ntfy.sh/lumitra 已送达\n✗ tgram://***/-100 没有送达：无法连接"));

        save(window);
        QVERIFY(!editor->isVisible());
        const Watch saved = WatchStore(*m_history).watchNamed(QStringLiteral("论坛")).value();
        // Only what is shown is masked; the stored channels keep the full secret so delivery can
        // use it.
        QCOMPARE(saved.channels, (QStringList{QStringLiteral("ntfy://ntfy.sh/lumitra"), QStringLiteral("tgram://123:secret/-100")}));
        QCOMPARE(saved.match, (MatchOptions{.foldChinese = true, .regex = true}));
        QVERIFY(saved.stopWhenSeen);
        QCOMPARE(saved.fullEvery, 12);
        QCOMPARE(saved.followNext, 20);
        QCOMPARE(saved.nextSelector, QStringLiteral("a.next"));
        window.editSelected();
        // When the editor reopens, the channel lines are joined without a trailing newline.
        QCOMPARE(child<QPlainTextEdit>(window.editor(), "WatchChannels")->toPlainText(),
                 QStringLiteral("ntfy://ntfy.sh/lumitra\ntgram://123:secret/-100"));
        QVERIFY(child<QCheckBox>(window.editor(), "MatchFoldChinese")->isChecked());
        window.editor()->reject();
        // The details label on the list window sums up how the saved watch walks its rounds, with
        // 12 and a.next filled in.
        QVERIFY(child<QLabel>(&window, "WatchDetails")->text().contains(QStringLiteral("订阅：")));
        QVERIFY2(child<QLabel>(&window, "WatchDetails")->text().contains(
                     QStringLiteral("遇到无新链接的页面即停止（每 12 轮搜索全部页面）；跟随下一页（a.next）最多 20 页")),
                 qPrintable(child<QLabel>(&window, "WatchDetails")->text()));

        // The settings of every watch: default addresses (checked), the feeds' server.
        window.notifySettings();
        NotifySettings *settings = window.settingsDialog();
        // The default addresses are checked like a watch's: an address without a scheme is refused
        // with the expected form, and the dialog stays open.
        settings->channelsEdit->setPlainText(QStringLiteral("bogus\n"));
        child<QPushButton>(settings, "SaveSettingsButton")->click();
        QVERIFY(settings->isVisible());
        QVERIFY(m_dialogs.texts(QStringLiteral("error")).last().contains(QStringLiteral("应写成")));
        settings->channelsEdit->setPlainText(QStringLiteral("json://127.0.0.1:9/hook\n"));
        settings->serveBox->setChecked(true);
        settings->hostsBox->setValue(5);
        child<QPushButton>(settings, "SaveSettingsButton")->click();
        QVERIFY(!settings->isVisible());
        Preferences prefs(*m_history);
        QCOMPARE(prefs.defaultChannels().value(), QStringList{QStringLiteral("json://127.0.0.1:9/hook")});
        QCOMPARE(prefs.feedServer().value(), QStringLiteral("127.0.0.1:8790"));
        QCOMPARE(prefs.parallelHosts(), 5);
    }

    // The editor's telling: quiet hours, a digest and keyword groups with routes kept with the
    // watch (a group line out of form refused, naming its line); the threads it follows listed,
    // 取消关注 at once; 通知设置 keeps the default quiet hours; 为什么没有通知 asks and answers.
    void tellingFollowsAndWhy()
    {
        // The watch is saved straight to the store and a thread is followed under its id, so the
        // editor opens with one followed entry already listed.
        Watch w;
        w.name = QStringLiteral("论坛");
        w.pages = QStringLiteral("http://bbs.example/1\n");
        const qint64 id = WatchStore(*m_history).save(w).value();
        QVERIFY(FollowStore(*m_history).follow(id, QStringLiteral("http://bbs.example/t/1"), QStringLiteral("关注的帖子")));
        WatchWindow window(m_history.get(), m_dialogs);
        window.selectWatch(id);
        window.editSelected();
        WatchEditor *editor = window.editor();
        QCOMPARE(editor->followedList->count(), 1);
        QVERIFY(editor->followedList->item(0)->text().startsWith(QStringLiteral("关注的帖子")));
        editor->quietHoursEdit->setText(QStringLiteral("23:00-07:30"));
        editor->alertsInQuietBox->setChecked(true);
        editor->digestEdit->setText(QStringLiteral("08:00"));
        editor->groupsEdit->setPlainText(QStringLiteral("显卡=4090,4080 -> json://127.0.0.1:9/gpu\n没有等号\n"));
        save(window);
        QVERIFY2(m_dialogs.texts(QStringLiteral("error")).value(0).contains(QStringLiteral("关键字分组第 2 行")),
                 qPrintable(m_dialogs.texts(QStringLiteral("error")).join(QLatin1Char('|'))));
        editor->groupsEdit->setPlainText(QStringLiteral("显卡=4090,4080 -> json://127.0.0.1:9/gpu\n内存=DDR5\n"));
        editor->followedList->setCurrentRow(0);
        // Unfollowing writes to the store at once, before the watch itself is saved.
        child<QPushButton>(editor, "UnfollowButton")->click();
        QVERIFY(FollowStore(*m_history).followed(id)->isEmpty());
        save(window);
        QVERIFY(!editor->isVisible());
        const Telling t = WatchStore(*m_history).watch(id)->telling;
        QCOMPARE(t.quietHours, QStringLiteral("23:00-07:30"));
        QVERIFY(t.alertsInQuietHours);
        QCOMPARE(t.digest, QStringLiteral("08:00"));
        QCOMPARE(t.groups.size(), 2);
        QCOMPARE(t.groups[0].channels, QStringList{QStringLiteral("json://127.0.0.1:9/gpu")});
        // groupLines rebuilds the lines from the stored groups, with no trailing newline, so a
        // group with no route keeps only name=words.
        QCOMPARE(Telling::groupLines(t.groups), QStringLiteral("显卡=4090,4080 -> json://127.0.0.1:9/gpu\n内存=DDR5"));

        window.notifySettings();
        NotifySettings *settings = window.settingsDialog();
        // Text that is not a time range is refused and the settings dialog stays open.
        settings->quietHoursEdit->setText(QStringLiteral("夜里"));
        child<QPushButton>(settings, "SaveSettingsButton")->click();
        QVERIFY(settings->isVisible());
        settings->quietHoursEdit->setText(QStringLiteral("22:00-06:00"));
        child<QPushButton>(settings, "SaveSettingsButton")->click();
        QVERIFY(!settings->isVisible());
        QCOMPARE(Preferences(*m_history).defaultTelling().quietHours, QStringLiteral("22:00-06:00"));

        // The scripted input answers the question; since no title contains it, the information
        // message says so.
        m_dialogs.inputAnswers = {QStringLiteral("不存在的帖子")};
        child<QPushButton>(&window, "WhyNotSentButton")->click();
        QVERIFY2(m_dialogs.texts(QStringLiteral("information")).last().contains(QStringLiteral("没有标题含“不存在的帖子”")),
                 qPrintable(m_dialogs.texts(QStringLiteral("information")).join(QLatin1Char('|'))));
    }

    // Duplicate, pause and resume, delete (asked first).
    void duplicatePauseDelete()
    {
        Watch w;
        w.name = QStringLiteral("甲");
        w.pages = QStringLiteral("http://bbs.example/1\n");
        WatchStore(*m_history).save(w).value();
        WatchWindow window(m_history.get(), m_dialogs);
        // The copy gets the name with " 副本" appended and is listed after the original.
        child<QPushButton>(&window, "DuplicateWatchButton")->click();
        QCOMPARE(column(window.watchModel(), 0), (QStringList{QStringLiteral("甲"), QStringLiteral("甲 副本")}));

        // The original is selected by id so that pause and delete act on it and not on the copy.
        window.selectWatch(WatchStore(*m_history).watchNamed(QStringLiteral("甲")).value().id);
        child<QPushButton>(&window, "PauseWatchButton")->click();
        QCOMPARE(column(window.watchModel(), 1).first(), QStringLiteral("暂停"));
        // The pause button becomes a resume button, and the store records the watch as disabled.
        QCOMPARE(child<QPushButton>(&window, "PauseWatchButton")->text(), QStringLiteral("恢复"));
        QVERIFY(!WatchStore(*m_history).watchNamed(QStringLiteral("甲")).value().enabled);

        // The first confirm is refused and nothing is deleted; the second is accepted and only the
        // selected 甲 is removed.
        m_dialogs.confirmAnswers = {false, true};
        child<QPushButton>(&window, "DeleteWatchButton")->click();
        QCOMPARE(window.watchModel()->rowCount(), 2);
        child<QPushButton>(&window, "DeleteWatchButton")->click();
        QCOMPARE(column(window.watchModel(), 0), QStringList{QStringLiteral("甲 副本")});
        QVERIFY(m_dialogs.texts(QStringLiteral("confirm")).first().contains(QStringLiteral("删除监视任务“甲”")));
    }

    // The window follows the history whoever runs the rounds: a round another program records
    // (the service, a command) shows in the list — its time, its end, its unread news, its
    // health — without the window scheduling anything.
    void followsRoundsRecordedElsewhere()
    {
        Watch w;
        w.name = QStringLiteral("甲");
        w.pages = QStringLiteral("http://bbs.example/1\n");
        const qint64 id = WatchStore(*m_history).save(w).value();
        WatchWindow window(m_history.get(), m_dialogs);
        // A short follow interval lets the window notice the other connection's rounds well within
        // the time QTRY waits.
        window.setFollowInterval(50);
        window.show();
        QCOMPARE(column(window.watchModel(), 7).first(), QStringLiteral("未运行"));
        // Another program's connection to the same history records rounds and tells their news.
        auto other = HistoryStore::openInDataFolder(appDir()).store;
        QVERIFY(other);
        // One round: begin a search for watch id, record one page (status 200 if loaded, otherwise
        // 500, 5 links read), end it as finished, then compose its news.
        const auto round = [&](PageOutcome outcome, const QList<ResultEntry> &found) {
            QVERIFY(other->beginSearch({w.searchSettings(), 1, id}));
            const qint64 search = other->currentSearch();
            PageRecord page;
            page.line = 1;
            page.address = QStringLiteral("http://bbs.example/1");
            page.outcome = outcome;
            page.httpStatus = outcome == PageOutcome::Loaded ? 200 : 500;
            page.linksRead = 5;
            page.at = QDateTime::currentDateTimeUtc();
            QList<ResultEntry> listed = found;
            QVERIFY(other->recordPage(page, listed));
            QVERIFY(other->endSearch(SearchEnd::Finished));
            QVERIFY(composeRoundNews(*other, search, QDateTime::currentDateTimeUtc()));
        };
        // Three failed rounds in a row turn the health column to failure, and column 3 shows the
        // last round as finished.
        for (int i = 0; i < 3; ++i)
            round(PageOutcome::HttpError, {});
        // QTRY is needed because the window only picks up the rounds on its next polling pass.
        QTRY_VERIFY(column(window.watchModel(), 7).first().startsWith(QStringLiteral("失败")));
        QVERIFY(column(window.watchModel(), 3).first().endsWith(QStringLiteral("已完成")));
        // One loaded round with one new result sets unread to 1, and the health returns to normal
        // after the earlier failures.
        round(PageOutcome::Loaded, {{QStringLiteral("新帖"), QStringLiteral("http://bbs.example/t/1"), {}, 1}});
        QTRY_COMPARE(column(window.watchModel(), 8).first(), QStringLiteral("1")); // 未读
        QCOMPARE(column(window.watchModel(), 7).first(), QStringLiteral("正常"));
    }

    // Started at login: the XDG autostart entry, written and removed.
    void startAtLogin()
    {
        // Pointing XDG_CONFIG_HOME at the temporary folder puts the autostart entry there instead
        // of in the user's own configuration.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->path()));
        WatchWindow window(m_history.get(), m_dialogs);
        window.setProgram(QStringLiteral("/opt/my programs/lumitra"));
        QCheckBox *box = child<QCheckBox>(&window, "StartAtLogin");
        QVERIFY(!box->isChecked());
        box->setChecked(true);
        const QString entry = m_dir->path() + QStringLiteral("/autostart/lumitra.desktop");
        QCOMPARE(autostartPath(), entry);
        const QByteArray text = readAll(entry);
        // The program path contains a space, so it must be quoted in Exec, followed by --hidden.
        QVERIFY2(text.contains("\nExec=\"/opt/my programs/lumitra\" --hidden\n"), text.constData());
        QVERIFY(text.startsWith("[Desktop Entry]\nType=Application\n"));
        box->setChecked(false);
        // Unchecking the box removes the entry file.
        QVERIFY(!QFile::exists(entry));
        qunsetenv("XDG_CONFIG_HOME");
    }

    // The main window's ways in: the 监视 button (and Ctrl+T), the tray's entry, and 设为监视
    // with the list, keywords and interval it shows.
    void mainWindowWaysIn()
    {
        // This test's store is released before the main window opens the same data folder.
        m_history.reset();
        const QString list = appDir() + QStringLiteral("论坛.txt");
        writeBytes(list, "http://bbs.example/1 page one\r\nhttp://bbs.example/2\r\n");
        TForm1 form(appDir(), m_dialogs);
        QToolButton *button = child<QToolButton>(&form, "SpeedButton12");
        QCOMPARE(button->toolTip(), QStringLiteral("监视任务"));
        QCOMPARE(child<QAction>(&form, "N25")->text(), QStringLiteral("监视任务(&W)..."));
        QCOMPARE(child<QShortcut>(&form, "KeyWatches")->key(), QKeySequence(Qt::CTRL | Qt::Key_T));
        button->click();
        QVERIFY(form.watchWindow()->isVisible());

        m_dialogs.fileAnswers = {list};
        // N1Click opens the scripted list; MakeWatchClick then fills the editor from that list,
        // the keywords the main window shows and the spin value 7.
        form.N1Click();
        form.findChild<QSpinBox *>(QStringLiteral("SpinEdit1"))->setValue(7);
        form.MakeWatchClick();
        WatchEditor *editor = form.watchWindow()->editor();
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->nameEdit->text(), QStringLiteral("论坛"));
        QCOMPARE(editor->pagesEdit->toPlainText(), QStringLiteral("http://bbs.example/1 page one\nhttp://bbs.example/2\n"));
        QCOMPARE(editor->mustEdit->toPlainText(), QStringLiteral("投票\n评选\n"));
        QCOMPARE(editor->intervalBox->value(), 7);
        // None of these steps needed the browser engine.
        QVERIFY(!form.hasEngine()); // nothing of this needed the browser engine
    }

    // 退出 while the window runs the watches says they stop, and offers the service instead;
    // without watches to run, the question is the plain one.
    void quitSaysTheWatchesStop()
    {
        m_history.reset();
        TForm1 form(appDir(), m_dialogs);
        form.show();
        // With no watches running the plain question is asked; answering no keeps the window open.
        m_dialogs.confirmAnswers = {false};
        form.close();
        QVERIFY(form.isVisible());
        QCOMPARE(m_dialogs.texts(QStringLiteral("confirm")).last(), QStringLiteral("确认退出Lumitra吗?"));

        // Watches are started with a program path that does not exist, yet the service object
        // still reports that it is running.
        form.startWatches(QStringLiteral("/nonexistent/lumitra"));
        QVERIFY(form.watchService() && form.watchService()->isRunning());
        // Choice 2 keeps the window open; the question now says the watches stop running, and the
        // first choice offered is to hand them to the background service.
        m_dialogs.chooseAnswers = {2};
        form.close();
        QVERIFY(form.isVisible());
        const QString asked = m_dialogs.texts(QStringLiteral("choose")).last();
        QVERIFY2(asked.startsWith(QStringLiteral("确认退出Lumitra吗?")) && asked.contains(QStringLiteral("不再运行")), qPrintable(asked));
        QCOMPARE(m_dialogs.lastChoices.first(), QStringLiteral("交给后台服务并退出"));
        // The service cannot be started: said, and the window stays.
        m_dialogs.chooseAnswers = {0};
        form.close();
        QVERIFY(form.isVisible());
        QVERIFY(m_dialogs.texts(QStringLiteral("error")).last().contains(QStringLiteral("无法启动后台服务")));
    }

    // Every window fits a screen of 1024 × 768 with its title bar and a panel (height 700 at
    // most), as it opens and as small as its layout allows, its buttons in reach.
    void everyWindowFitsASmallScreen()
    {
        m_history.reset();
        TForm1 form(appDir(), m_dialogs);
        form.show();
        // Opens the watch list, a new watch editor, the notify settings, the history and the
        // create window, then adds any other visible top-level window, so at least five are
        // checked.
        form.WatchClick();
        WatchWindow *watches = form.watchWindow();
        watches->newWatch();
        watches->notifySettings();
        form.HistoryClick();
        form.N28Click(); // 创建
        QList<QWidget *> windows{&form, watches, watches->editor(), watches->settingsDialog()};
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && !windows.contains(w))
                windows << w;
        QVERIFY(windows.size() >= 5);
        for (QWidget *w : std::as_const(windows)) {
            const QString name = w->objectName() + QLatin1Char(' ') + w->windowTitle();
            QVERIFY2(w->width() <= 1024 && w->height() <= 700,
                     qPrintable(QStringLiteral("%1: %2×%3").arg(name).arg(w->width()).arg(w->height())));
            // The smallest allowed size is the larger of the layout's hint and any fixed minimum,
            // and it must also fit 1024 × 700.
            const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
            QVERIFY2(least.width() <= 1024 && least.height() <= 700,
                     qPrintable(QStringLiteral("%1 at least %2×%3").arg(name).arg(least.width()).arg(least.height())));
        }
        QVERIFY(child<QPushButton>(watches->editor(), "SaveWatchButton")->isVisible());
    }

    // A second launch hands its list over to the first, which is asked to come forward.
    void secondLaunchHandsOver()
    {
        SingleInstance first(appDir());
        // The first instance claims with an empty request and becomes the owner that others hand
        // over to.
        QCOMPARE(first.claim({}), SingleInstance::Role::First);
        QSignalSpy asked(&first, &SingleInstance::requested);
        // The second one waits for the first's answer: the first answers from the event loop,
        // so the second runs where it may block (as a second process would).
        SingleInstance::Role role = SingleInstance::Role::Failed;
        // The second claim blocks until the first answers from the event loop, so it runs on its
        // own thread while QTRY_VERIFY keeps the main loop running.
        QThread *other = QThread::create([&] {
            SingleInstance second(appDir());
            role = second.claim(SingleInstance::launchRequest(appDir() + QStringLiteral("list.txt")));
        });
        other->start();
        QTRY_VERIFY(other->isFinished());
        // The thread is only deleted after it has finished, since it captures role and the test's
        // locals by reference.
        delete other;
        QCOMPARE(role, SingleInstance::Role::HandedOver);
        QCOMPARE(asked.size(), 1);
        // The requested signal carries a JSON object whose list value is the path the second
        // launch passed on.
        QCOMPARE(asked.first().first().toJsonObject().value(QStringLiteral("list")).toString(), appDir() + QStringLiteral("list.txt"));
    }
};

LUMITRA_TEST_MAIN(TestWatchWindow)
#include "tst_watchwindow.moc"
