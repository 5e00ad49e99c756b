// The main window offscreen, driven through its controls' names; dialogs answered by script.

#include "support/files.h"
#include "browser/webbrowser.h"
#include "core/files/codepage.h"
#include "core/files/statefiles.h"
#include "core/files/windowstate.h"
#include "support/scripteddialogs.h"
#include "support/testmain.h"
#include "ui/Unit1.h"
#include "ui/Unit4.h"
#include "ui/resultmodel.h"
#include "ui/historywindow.h"
#include "ui/signinwindow.h"
#include "ui/widgets.h"

#include <QAction>
#include <QMenu>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QHeaderView>
#include <QMimeData>
#include <QScreen>
#include <QShortcut>
#include <QSignalSpy>
#include <QSplitter>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QSystemTrayIcon>
#include <QToolTip>
#include <QToolButton>

#include <malloc.h>
#include <QTableView>

using namespace lumitra;
using namespace lumitra::ui;

// Qt Test class whose private slots each run as one case against a fresh TForm1. Qt Test calls
// init() before every slot and every data row, so each case starts with a new, empty temporary
// application folder and a cleared dialog script. Cases that check geometry or send keys show the
// form first and wait until it is exposed or active.
class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Takes the place of every dialog the form would show. The form records here what it showed,
    // and it takes its answers from the queues the test fills before acting: confirmations, chosen
    // file names, and whether a URL could be opened.
    ScriptedDialogs m_dialogs;

    // Ends with a slash, so the saved-file constants such as kProgressFile and kWindowStateFile
    // can be appended directly.
    QString appDir() const { return m_dir->path() + QLatin1Char('/'); }
    // The form reads its saved files from appDir() while it is being constructed. Any file a case
    // wants restored must therefore be written before this call.
    std::unique_ptr<TForm1> makeForm()
    {
        auto form = std::make_unique<TForm1>(appDir(), m_dialogs);
        // Pins the online check to true, so no case depends on the machine's network.
        form->setOnlineCheck([] { return true; });
        return form;
    }
    // Looks a control up by object name anywhere below the given object, which also finds QActions
    // and the tray icon. qFatal stops the whole run at once, so a renamed control is reported by
    // name instead of causing a null-pointer crash later in the case.
    template<typename T>
    static T *child(QObject *form, const char *name)
    {
        T *c = form->findChild<T *>(QLatin1String(name));
        if (!c)
            qFatal("no control %s", name);
        return c;
    }

private Q_SLOTS:
    void init()
    {
        // Assigning a new QTemporaryDir destroys the old one and removes its contents. Resetting
        // m_dialogs clears the shown list and any answers still queued from the previous case.
        m_dir = std::make_unique<QTemporaryDir>();
        m_dialogs = ScriptedDialogs();
    }

    // With no saved files, the form falls back to built-in defaults: two keywords in the
    // must-contain memo, one in the must-not memo, no list chosen (the path box is read-only),
    // interval 5, the title filter on, CheckBox1 off, counters at zero and an empty status bar. No
    // dialog is shown while the form is constructed.
    void startsWithDefaultsWithoutFiles()
    {
        auto form = makeForm();
        QCOMPARE(form->windowTitle(), QStringLiteral("『Lumitra 』V2.0  —主页: http://www.example.com 电话: 000-5550-0100"));
        QCOMPARE(child<QPlainTextEdit>(form.get(), "Memo1")->toPlainText(), QStringLiteral("投票\n评选\n"));
        QCOMPARE(child<QPlainTextEdit>(form.get(), "Memo2")->toPlainText(), QStringLiteral("2010\n"));
        QCOMPARE(child<QLineEdit>(form.get(), "Edit5")->text(), QString());
        QVERIFY(child<QLineEdit>(form.get(), "Edit5")->isReadOnly());
        QCOMPARE(child<QSpinBox>(form.get(), "SpinEdit1")->value(), 5);
        QVERIFY(child<QCheckBox>(form.get(), "CheckBox2")->isChecked());
        QVERIFY(!child<QCheckBox>(form.get(), "CheckBox1")->isChecked());
        QCOMPARE(form->search().progressIndex(), 0);
        QCOMPARE(form->search().urlTotal(), 0);
        QCOMPARE(form->statusLabel(StatusField::Total), QStringLiteral("总数："));
        QCOMPARE(form->statusLabel(StatusField::Progress), QStringLiteral("进程："));
        QCOMPARE(form->statusLabel(StatusField::Links), QStringLiteral("链接："));
        QVERIFY(form->statusText(StatusField::Total).isEmpty() && form->statusText(StatusField::Progress).isEmpty() && form->statusText(StatusField::Links).isEmpty());
        for (const char *name : {"SpeedButton1", "SpeedButton2", "SpeedButton3", "SpeedButton4"})
            QVERIFY2(child<QToolButton>(form.get(), name)->isEnabled(), name);
        QVERIFY(m_dialogs.shown.isEmpty());
        // Construction also sets the application-wide tooltip base colour. That setting belongs to
        // QToolTip, not to the form.
        QCOMPARE(QToolTip::palette().color(QPalette::ToolTipBase), QColor(0, 255, 0));
    }

    // Each row gives a control's name, its expected geometry inside its parent once the window is
    // exposed, and its caption. The toolbar buttons are 55 wide on a 56-pixel pitch starting at x
    // = 2 (2, 58, 114 … 562). SpeedButton11 takes the 394 slot and SpeedButton12 comes after 退出 at
    // 562.
    void controlsAreLaidOut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        QTest::newRow("网址") << "SpeedButton1" << QRect(2, 2, 55, 23) << QStringLiteral("网址");
        QTest::newRow("搜索") << "SpeedButton2" << QRect(58, 2, 55, 23) << QStringLiteral("搜索");
        QTest::newRow("终止") << "SpeedButton3" << QRect(114, 2, 55, 23) << QStringLiteral("终止");
        QTest::newRow("继续") << "SpeedButton4" << QRect(170, 2, 55, 23) << QStringLiteral("继续");
        QTest::newRow("保存") << "SpeedButton5" << QRect(226, 2, 55, 23) << QStringLiteral("保存");
        QTest::newRow("创建") << "SpeedButton6" << QRect(282, 2, 55, 23) << QStringLiteral("创建");
        QTest::newRow("进程") << "SpeedButton8" << QRect(338, 2, 55, 23) << QStringLiteral("进程");
        QTest::newRow("历史, in the free slot") << "SpeedButton11" << QRect(394, 2, 55, 23) << QStringLiteral("历史");
        QTest::newRow("关于") << "SpeedButton9" << QRect(450, 2, 55, 23) << QStringLiteral("关于");
        QTest::newRow("退出") << "SpeedButton10" << QRect(506, 2, 55, 23) << QStringLiteral("退出");
        QTest::newRow("监视, after 退出") << "SpeedButton12" << QRect(562, 2, 55, 23) << QStringLiteral("监视");
        // Controls without a caption carry an empty string. That string is never compared, because
        // controlsAreLaidOut checks captions only on tool buttons and check boxes.
        QTest::newRow("interval") << "SpinEdit1" << QRect(88, 4, 41, 21) << QString();
        // Anchored right: one pixel from the edge of a window widened for 监视.
        QTest::newRow("list path") << "Edit5" << QRect(200, 4, TForm1::kWidth - 201, 20) << QString();
        QTest::newRow("filter switch") << "CheckBox2" << QRect(14, 24, 94, 17) << QStringLiteral("启用标题筛选");
        QTest::newRow("must contain") << "Memo1" << QRect(200, 8, 137, 49) << QString();
        QTest::newRow("must not") << "Memo2" << QRect(416, 7, 145, 50) << QString();
    }
    // Geometry is read only after the window is exposed, since layouts settle when the window is
    // shown. The two qobject_casts limit the caption check to QToolButton and QCheckBox.
    void controlsAreLaidOut()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        auto form = makeForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QWidget *w = form->findChild<QWidget *>(name);
        QVERIFY(w);
        QCOMPARE(w->geometry(), geometry);
        if (auto *b = qobject_cast<QToolButton *>(w))
            QCOMPARE(b->text(), caption);
        if (auto *c = qobject_cast<QCheckBox *>(w))
            QCOMPARE(c->text(), caption);
    }

    // The interval box: what is typed is brought into 1..60 when the box loses the focus, and
    // text that is not a whole number reads as 1.
    void intervalBox_data()
    {
        // Worked cases: 7 stays 7. 99 is clamped down to 60. 0 and -5 are clamped up to 1. Empty
        // text, a lone minus sign and letters (which the box refuses to take) all give 1.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("value");
        QTest::newRow("in range") << "7" << 7;
        QTest::newRow("too large") << "99" << 60;
        QTest::newRow("zero") << "0" << 1;
        QTest::newRow("negative") << "-5" << 1;
        QTest::newRow("cleared") << "" << 1;
        QTest::newRow("sign only") << "-" << 1;
        QTest::newRow("letters are refused") << "abc" << 1;
    }
    // The case clears the box by selecting all and pressing Delete, then types the row's text. It
    // checks intervalSeconds() while the box still has the focus, moves the focus to Memo1 to
    // trigger the fix-up, and then expects the shown text to equal the clamped number. Finally,
    // setIntervalSeconds(99) shows that the programmatic setter clamps the same way.
    void intervalBox()
    {
        QFETCH(QString, typed);
        QFETCH(int, value);
        auto form = makeForm();
        form->show();
        // This needs an active window, not just an exposed one, because key events and focus
        // changes reach widgets only in the active window.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        auto *spin = child<IntervalSpinBox>(form.get(), "SpinEdit1");
        spin->setFocus();
        // The keystrokes go to the spin box's internal QLineEdit, which holds the text before it
        // is turned into a value.
        auto *edit = spin->findChild<QLineEdit *>();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, typed);
        // The search reads what is typed even before the focus moves (the toolbar takes none).
        QCOMPARE(form->intervalSeconds(), value);
        child<QPlainTextEdit>(form.get(), "Memo1")->setFocus();
        QCOMPARE(spin->value(), value);
        QCOMPARE(spin->text(), QString::number(value));
        form->setIntervalSeconds(99);
        QCOMPARE(spin->value(), 60);
    }

    // The result list starts at its design width of 201. After the window is widened to 900 and
    // the splitter is set to 450/400, the list takes 450, and its single column is resized to fill
    // the viewport. QTRY_COMPARE polls because the splitter applies the new sizes through layout
    // events.
    void resultListCanBeWidened()
    {
        auto form = makeForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        auto *list = child<QTableView>(form.get(), "ListView1");
        QCOMPARE(list->width(), 201); // as it always was, until the user moves the splitter
        form->resize(900, 500);
        auto *splitter = child<QSplitter>(form.get(), "ResultSplitter");
        splitter->setSizes({450, 400});
        QTRY_COMPARE(list->width(), 450);
        QCOMPARE(list->horizontalHeader()->sectionSize(0), list->viewport()->width()); // the column follows
    }

    // Shrinking to 100×100 is refused. The window's minimum keeps it at least kWidth wide, so
    // every toolbar button's right edge stays inside CoolBar1, the must-not memo stays inside
    // Panel1, and the status bar stays visible.
    void minimumSizeHidesNothing()
    {
        auto form = makeForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->resize(100, 100);
        // The window system may apply the resize and the minimum size asynchronously, so this
        // polls instead of reading once.
        QTRY_VERIFY(form->width() >= TForm1::kWidth);
        auto *toolbar = child<QWidget>(form.get(), "CoolBar1");
        for (QToolButton *b : toolbar->findChildren<QToolButton *>())
            QVERIFY2(b->geometry().right() < toolbar->width(), qPrintable(b->objectName()));
        auto *panel = child<QWidget>(form.get(), "Panel1");
        QVERIFY(child<QWidget>(form.get(), "Memo2")->geometry().right() < panel->width());
        QVERIFY(child<QWidget>(form.get(), "StatusBar1")->isVisible());
    }

    // The keys of the toolbar, on the real window.
    void keys_data()
    {
        // Each row sends one key sequence to the active window and names the single thing it
        // should bring up, written as "kind: text". An empty string means nothing at all may
        // appear.
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<QString>("shown"); // what the key brought up
        QTest::newRow("Ctrl+O 网址") << QKeySequence(Qt::CTRL | Qt::Key_O) << "open: 选择网址列表文件";
        QTest::newRow("F5 搜索") << QKeySequence(Qt::Key_F5) << QStringLiteral("information: 您还没有选择网址列表文件！");
        QTest::newRow("Ctrl+R 继续") << QKeySequence(Qt::CTRL | Qt::Key_R) << QStringLiteral("message: 您还没有搜索或上次搜索没有保存！");
        QTest::newRow("Ctrl+S 保存") << QKeySequence(Qt::CTRL | Qt::Key_S) << "save: 搜索结果保存为";
        QTest::newRow("Ctrl+Q 退出") << QKeySequence(Qt::CTRL | Qt::Key_Q) << QStringLiteral("confirm: 确认退出Lumitra吗?");
        QTest::newRow("Ctrl+H 历史") << QKeySequence(Qt::CTRL | Qt::Key_H) << "window: historyForm";
        QTest::newRow("Ctrl+L 登录网站") << QKeySequence(Qt::CTRL | Qt::Key_L) << "window: signInForm";
        QTest::newRow("Esc without a search") << QKeySequence(Qt::Key_Escape) << "";
    }
    void keys()
    {
        QFETCH(QKeySequence, key);
        QFETCH(QString, shown);
        auto form = makeForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // One "no" is queued so that the 退出 row's confirmation is declined and the form stays open
        // for the rest of the case.
        m_dialogs.confirmAnswers = {false};
        // Records the message field before the key is sent, so the Esc row can show that the key
        // left it unchanged.
        const QString panel6 = form->statusText(StatusField::Message);
        QTest::keySequence(form.get(), key);
        QStringList got;
        // Scripted dialogs, the history window and the sign-in window are merged into one list.
        // Those two windows are real widgets rather than scripted dialogs, so each is added only
        // if it exists and is visible. The list is then compared against exactly one entry, or
        // none.
        for (const ScriptedDialogs::Shown &d : m_dialogs.shown)
            got << d.kind + QStringLiteral(": ") + d.text;
        if (form->historyWindow() && form->historyWindow()->isVisible())
            got << QStringLiteral("window: historyForm");
        if (form->signInWindow() && form->signInWindow()->isVisible())
            got << QStringLiteral("window: signInForm");
        // An empty expected string becomes an empty list, not a list holding one empty string.
        QCOMPARE(got, shown.isEmpty() ? QStringList() : QStringList{shown});
        if (shown.isEmpty())
            QCOMPARE(form->statusText(StatusField::Message), panel6); // Esc stops only a running search
    }

    // The drag-enter must be accepted, or Qt would not deliver the drop in a real drag. The drop
    // then makes the file the chosen URL list, and the total field counts its two CRLF-terminated
    // lines.
    void droppedListIsChosen()
    {
        auto form = makeForm();
        const QString list = appDir() + QStringLiteral("dropped.txt");
        writeBytes(list, "http://a/1\r\nhttp://a/2\r\n");
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(list)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &drop);
        QCOMPARE(child<QLineEdit>(form.get(), "Edit5")->text(), list);
        QCOMPARE(form->statusText(StatusField::Total), QStringLiteral("2"));
    }

    // Every button under CoolBar1 must refuse the focus. The interval box relies on this: a
    // toolbar click never takes the focus away from an unfinished edit.
    void toolbarButtonsTakeNoFocus()
    {
        auto form = makeForm();
        for (QToolButton *b : form->findChild<QWidget *>(QStringLiteral("CoolBar1"))->findChildren<QToolButton *>())
            QCOMPARE(b->focusPolicy(), Qt::NoFocus);
    }

    // The frame's centre must lie within a Manhattan distance of 2 pixels from the centre of the
    // available screen area, which leaves room for rounding when sizes are halved. The whole frame
    // must also fit inside that area.
    void centredOnTheScreenWhenFirstShown()
    {
        auto form = makeForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QRect screen = form->screen()->availableGeometry();
        QVERIFY((form->frameGeometry().center() - screen.center()).manhattanLength() <= 2);
        QVERIFY(screen.contains(form->frameGeometry()));
    }

    // 匹配方式: a menu above 启用标题筛选 (nothing else moves); what is checked goes into the
    // search's settings and is kept with the window's state, never in the progress file.
    void matchOptionsMenu()
    {
        // The first form lives only inside the inner braces. It is destroyed at the closing brace,
        // and that is when the window state is written for the second form to read.
        QRect filterSwitch;
        {
            auto form = makeForm();
            auto *button = child<QToolButton>(form.get(), "MatchButton");
            filterSwitch = child<QCheckBox>(form.get(), "CheckBox2")->geometry();
            QCOMPARE(filterSwitch, QRect(14, 24, 94, 17));
            QVERIFY(!button->geometry().intersects(filterSwitch));
            QCOMPARE(form->searchSettings().match, MatchOptions{});
            const QList<QAction *> items = button->menu()->actions();
            QCOMPARE(items.size(), 6); // four ways to match, a separator, 只列主题帖
            // Index 2 is the third of the four match options. Index 4 is the separator, so 只列主题帖
            // sits at index 5.
            QCOMPARE(items[2]->text(), QStringLiteral("繁简视同"));
            // Links are listed as always unless threads are asked for.
            QCOMPARE(items[5]->text(), QStringLiteral("只列主题帖"));
            QVERIFY(!items[5]->isChecked() && !form->searchSettings().threads);
            // Checking the menu item changes searchSettings() at once, with no separate apply
            // step.
            items[5]->setChecked(true);
            QVERIFY(form->searchSettings().threads);
            items[2]->setChecked(true);
            items[0]->setChecked(true);
            // After items 2 and 0 are checked, the settings hold ignoreCase and foldChinese and
            // nothing else. The button turns bold, and its tooltip lists the checked options
            // joined by 、.
            QCOMPARE(form->searchSettings().match, (MatchOptions{.ignoreCase = true, .foldChinese = true}));
            QVERIFY(button->font().bold());
            QCOMPARE(button->toolTip(), QStringLiteral("匹配方式：忽略大小写、繁简视同"));
        }
        // The state file holds the checked options as space-separated tokens on a single
        // CRLF-terminated match= line.
        QVERIFY(readAll(appDir() + kWindowStateFile).contains("match=ignore_case fold_chinese\r\n"));
        auto again = makeForm();
        QCOMPARE(again->searchSettings().match, (MatchOptions{.ignoreCase = true, .foldChinese = true}));
        QVERIFY(child<QToolButton>(again.get(), "MatchButton")->menu()->actions()[2]->isChecked());
        QVERIFY(again->searchSettings().threads);
        // The progress file may not have been written at all. If it exists, it must contain none
        // of the match tokens.
        if (QFile::exists(appDir() + kProgressFile))
            QVERIFY(!readAll(appDir() + kProgressFile).contains("fold"));
    }

    // A history that cannot be used is said in the status bar, never in a box that waits for a
    // person (a round may run while nobody is there); the search goes on without it.
    void unusableHistoryIsNoBox()
    {
        // A plain file sits at the path the history folder would use, which makes the history
        // unusable. Construction must still finish without any dialog and report the problem only
        // in the message field of the status bar.
        writeBytes(appDir() + QStringLiteral("tibrexhistory"), "a file where the history's folder belongs");
        auto form = makeForm();
        QVERIFY(m_dialogs.shown.isEmpty());
        QVERIFY2(form->statusText(StatusField::Message).contains(QStringLiteral("历史记录")),
                 qPrintable(form->statusText(StatusField::Message)));
    }

    // The window comes back where it was left, with its split; a place no screen shows any more
    // (or a garbled file) is the first start's.
    void placeAndSplitAreKept()
    {
        // The first form is moved to 40,30, sized 700×450, given a 300/396 split, then hidden and
        // destroyed, which writes the state. The saved left/top/width/height lines match the
        // geometry that was set, and the second form reproduces that geometry exactly.
        const QRect place(40, 30, 700, 450);
        {
            auto form = makeForm();
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
            form->setGeometry(place);
            child<QSplitter>(form.get(), "ResultSplitter")->setSizes({300, 396});
            form->hide();
        }
        const QByteArray saved = readAll(appDir() + kWindowStateFile);
        QVERIFY2(saved.contains("left=40\r\ntop=30\r\nwidth=700\r\nheight=450\r\n"), saved.constData());
        {
            auto form = makeForm();
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
            QCOMPARE(form->geometry(), place);
            QCOMPARE(child<QSplitter>(form.get(), "ResultSplitter")->sizes().first(), 300);
        }
        // Two bad state files are tried. The first places the window at coordinates no screen
        // shows. The second has a non-numeric left value, NUL bytes and an unreadable splitter
        // line. In both cases the form takes the first-start size of kWidth × 394 and is centred.
        for (const QByteArray &bad : {QByteArray("left=90000\r\ntop=90000\r\nwidth=700\r\nheight=450\r\n"),
                                      QByteArray("left=x\r\n\0\0splitter=-5,a\r\n", 28)}) {
            writeBytes(appDir() + kWindowStateFile, bad);
            auto form = makeForm();
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
            QCOMPARE(form->size(), QSize(TForm1::kWidth, 394));
            const QRect screen = form->screen()->availableGeometry();
            QVERIFY((form->frameGeometry().center() - screen.center()).manhattanLength() <= 2);
        }
    }

    // Huge values in the saved files never stall start-up: messages quote a short piece, and
    // keyword memos of megabytes keep the window usable.
    void hugeSavedValues()
    {
        // The progress file's second line is a ten-million-digit number. Its error message quotes
        // only the first 200 characters followed by U+2026. The must-contain file is one line of
        // 5,000,000 bytes, and the must-not file has 100,000 CRLF-terminated lines.
        writeBytes(appDir() + kProgressFile, "/x/list.txt\r\n" + QByteArray(10'000'000, '7') + "\r\n1\r\nwebno\r\n5\r\nfilteryes\r\n");
        const QByteArray oneLine(5'000'000, 'k');
        writeBytes(appDir() + kMustContainFile, oneLine);
        QByteArray manyLines;
        for (int i = 0; i < 100'000; ++i)
            manyLines += "keyword" + QByteArray::number(i) + "\r\n";
        writeBytes(appDir() + kMustNotFile, manyLines);

        auto form = makeForm();
        // Exactly one error dialog is expected. The remaining progress lines raise nothing
        // further.
        QCOMPARE(m_dialogs.texts(QStringLiteral("error")),
                 QStringList{QStringLiteral("'") + QString(200, QLatin1Char('7')) + QChar(0x2026)
                             + QStringLiteral("' is not a valid integer value.")});
        auto *memo1 = child<KeywordMemo>(form.get(), "Memo1");
        QVERIFY(memo1->isHoldingText()); // kept and used, not laid out
        QCOMPARE(form->mustContainText(), QString::fromLatin1(oneLine));
        auto *memo2 = child<KeywordMemo>(form.get(), "Memo2");
        // The expected text is the file's content with CRLF turned into LF. mustNotText() returns
        // all of it even while the memo is still loading. The 60-second timeout covers the
        // loading; afterwards the memo holds the same text and can be edited.
        const QString expected = QString::fromLatin1(manyLines).replace(QLatin1String("\r\n"), QLatin1String("\n"));
        QCOMPARE(form->mustNotText(), expected); // whole, even while it is still being filled in
        QTRY_VERIFY_WITH_TIMEOUT(!memo2->isLoading(), 60000);
        QCOMPARE(memo2->toPlainText(), expected);
        QVERIFY(!memo2->isReadOnly());
    }

    // Checks the default window against its design sizes: toolbar height 31, Panel2 26, Panel1 64,
    // status bar 19, and result list width 201. CheckBox1, Button1 and BitBtn1 exist but stay
    // hidden, while the embedded browser is visible.
    void windowParts()
    {
        auto form = makeForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QCOMPARE(form->size(), QSize(TForm1::kWidth, 394)); // 567 wide, and the 监视 button after 退出
        QCOMPARE(child<QWidget>(form.get(), "CoolBar1")->height(), 31);
        QCOMPARE(child<QWidget>(form.get(), "Panel2")->height(), 26);
        QCOMPARE(child<QWidget>(form.get(), "Panel1")->height(), 64);
        QCOMPARE(child<QWidget>(form.get(), "ListView1")->width(), 201);
        QCOMPARE(child<QWidget>(form.get(), "StatusBar1")->height(), 19);
        QVERIFY(!child<QCheckBox>(form.get(), "CheckBox1")->isVisible());
        QVERIFY(!child<QWidget>(form.get(), "Button1")->isVisible());
        QVERIFY(!child<QWidget>(form.get(), "BitBtn1")->isVisible());
        QCOMPARE(child<QToolButton>(form.get(), "SpeedButton5")->toolTip(), QStringLiteral("保存搜索结果"));
        QVERIFY(child<QWidget>(form.get(), "WebBrowser1")->isVisible());
        // The list path widens with the window.
        form->resize(767, 394);
        QTRY_COMPARE(child<QLineEdit>(form.get(), "Edit5")->width(), 566);
        // Menu entries are QActions found by object name in the same way as widgets. N22 must be a
        // separator.
        const auto menu = child<QAction>(form.get(), "N23");
        QCOMPARE(menu->text(), QStringLiteral("退 出(&Exit)"));
        QVERIFY(child<QAction>(form.get(), "N22")->isSeparator());
    }

    // The progress file's lines, in order, are: list path, progress index, URL total, web switch
    // (webyes checks CheckBox1), interval, and filter switch (filterno clears CheckBox2). The
    // saved interval 0 is shown as 1, clamped like a typed value. The must-contain file is
    // CP936-encoded and is read back with LF line ends. The total field stays empty on restore.
    void restoresSavedFiles()
    {
        writeBytes(appDir() + kMustContainFile, toCp936(QStringLiteral("公告\r\n")));
        writeBytes(appDir() + kMustNotFile, QByteArray());
        writeBytes(appDir() + kProgressFile, "/lists/bbs.txt\r\n12\r\n40\r\nwebyes\r\n0\r\nfilterno\r\n");
        auto form = makeForm();
        QCOMPARE(child<QPlainTextEdit>(form.get(), "Memo1")->toPlainText(), QStringLiteral("公告\n"));
        QCOMPARE(child<QPlainTextEdit>(form.get(), "Memo2")->toPlainText(), QString());
        QCOMPARE(child<QLineEdit>(form.get(), "Edit5")->text(), QStringLiteral("/lists/bbs.txt"));
        QCOMPARE(form->search().progressIndex(), 12);
        QCOMPARE(form->search().urlTotal(), 40);
        QVERIFY(child<QCheckBox>(form.get(), "CheckBox1")->isChecked());
        QCOMPARE(child<QSpinBox>(form.get(), "SpinEdit1")->value(), 1);
        QVERIFY(!child<QCheckBox>(form.get(), "CheckBox2")->isChecked());
        QVERIFY(form->statusText(StatusField::Total).isEmpty());
    }

    // Reading stops at the first bad integer. The path and index 12 are kept, and 'forty' is
    // reported in one error while urlTotal stays 0. The later lines (webyes, 9, filterno) are not
    // applied, so the interval keeps its default 5 and the filter stays checked.
    void malformedProgressFileShowsErrorAndKeepsWhatWasRead()
    {
        writeBytes(appDir() + kProgressFile, "/lists/bbs.txt\r\n12\r\nforty\r\nwebyes\r\n9\r\nfilterno\r\n");
        auto form = makeForm();
        QCOMPARE(m_dialogs.texts(QStringLiteral("error")), QStringList{QStringLiteral("'forty' is not a valid integer value.")});
        QCOMPARE(child<QLineEdit>(form.get(), "Edit5")->text(), QStringLiteral("/lists/bbs.txt"));
        QCOMPARE(form->search().progressIndex(), 12);
        QCOMPARE(form->search().urlTotal(), 0);
        QCOMPARE(child<QSpinBox>(form.get(), "SpinEdit1")->value(), 5);
        QVERIFY(child<QCheckBox>(form.get(), "CheckBox2")->isChecked());
    }

    // The 退出 button and the N23 menu entry go through the same confirmation. Answering no leaves
    // the window visible and emits nothing. Answering yes emits exitConfirmed once and hides the
    // window.
    void closeAsksFirst()
    {
        auto form = makeForm();
        form->show();
        // QSignalSpy counts emissions of exitConfirmed from this point on.
        QSignalSpy exits(form.get(), &TForm1::exitConfirmed);
        m_dialogs.confirmAnswers = {false};
        child<QToolButton>(form.get(), "SpeedButton10")->click();
        QCOMPARE(m_dialogs.texts(QStringLiteral("confirm")), QStringList{QStringLiteral("确认退出Lumitra吗?")});
        QVERIFY(form->isVisible());
        QCOMPARE(exits.count(), 0);
        m_dialogs.confirmAnswers = {true};
        child<QAction>(form.get(), "N23")->trigger();
        QCOMPARE(exits.count(), 1);
        QVERIFY(!form->isVisible());
        QVERIFY(!QFile::exists(appDir() + kProgressFile)); // nothing is saved at exit
    }

    // makeForm().reset() constructs a form and destroys it at once, so only the destructor's
    // clean-up runs. Afterwards the temporary file is gone, no file remains in the application
    // folder, and the history folder holds kHistoryFile alone.
    void temporaryFileRemovedAtExit()
    {
        writeBytes(appDir() + kTempFile, "x");
        makeForm().reset();
        QVERIFY(!QFile::exists(appDir() + kTempFile));
        // No file remains beside the program's; the history keeps to its folder, and its
        // write-ahead log is folded in at exit.
        QCOMPARE(QDir(appDir()).entryList(QDir::Files), QStringList{});
        QCOMPARE(QDir(appDir() + kHistoryFolder).entryList(QDir::Files), QStringList{QLatin1String(kHistoryFile)});
    }

    // The list holds "a", "b", an empty line and an unterminated "c", and it counts 4. Empty lines
    // count, and so does a last line without a line break. The path is kept with its original
    // capitals.
    void chooseListCountsLines()
    {
        const QString list = appDir() + QStringLiteral("List.TXT");
        writeBytes(list, "a\r\nb\r\n\r\nc");
        auto form = makeForm();
        m_dialogs.fileAnswers = {list};
        child<QToolButton>(form.get(), "SpeedButton1")->click();
        QCOMPARE(m_dialogs.lastFileTitle, QStringLiteral("选择网址列表文件"));
        QCOMPARE(m_dialogs.lastFileStart, appDir());
        QCOMPARE(m_dialogs.lastFileFilter, QStringLiteral("Text files(*.txt)|*.txt|All files(*.*)|*.*"));
        QCOMPARE(child<QLineEdit>(form.get(), "Edit5")->text(), list); // kept as chosen: paths are case-sensitive here
        QCOMPARE(form->statusText(StatusField::Total), QStringLiteral("4"));
        // The first dialog used up the only queued answer, so fileAnswers is empty and this second
        // dialog returns no file.
        child<QToolButton>(form.get(), "SpeedButton1")->click(); // cancelled: nothing changes
        QCOMPARE(child<QLineEdit>(form.get(), "Edit5")->text(), list);
    }

    // Without a chosen list, 搜索 refuses with an information box. 继续, with no earlier saved search,
    // refuses through a box of the "message" kind instead.
    void startRefusalsShowInformation()
    {
        auto form = makeForm();
        child<QToolButton>(form.get(), "SpeedButton2")->click();
        QCOMPARE(m_dialogs.texts(QStringLiteral("information")), QStringList{QStringLiteral("您还没有选择网址列表文件！")});
        child<QToolButton>(form.get(), "SpeedButton4")->click();
        QCOMPARE(m_dialogs.texts(QStringLiteral("message")), QStringList{QStringLiteral("您还没有搜索或上次搜索没有保存！")});
    }

    // With a tray available, N18 hides the window and N17 shows it. The lambda checks the rule
    // that exactly one of the two is enabled at any time, and that N17 is enabled only while the
    // window is hidden. Minimising also hides the window, and a click on the tray icon brings it
    // back unminimised.
    void trayHideAndShow()
    {
        auto form = makeForm();
        form->setTrayAvailable(true);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        auto *n17 = child<QAction>(form.get(), "N17");
        auto *n18 = child<QAction>(form.get(), "N18");
        const auto exactlyOne = [&] { return n17->isEnabled() != n18->isEnabled(); };
        QVERIFY(exactlyOne() && !n17->isEnabled());
        n18->trigger();
        QVERIFY(!form->isVisible());
        QVERIFY(exactlyOne() && n17->isEnabled());
        n17->trigger();
        QVERIFY(form->isVisible());
        QVERIFY(exactlyOne() && !n17->isEnabled());
        form->showMinimized(); // minimising hides to the tray
        QTRY_VERIFY(!form->isVisible());
        QVERIFY(exactlyOne() && n17->isEnabled());
        auto *icon = child<QSystemTrayIcon>(form.get(), "antTaskbarIcon1");
        QCOMPARE(icon->toolTip(), QStringLiteral("『Lumitra 』V2.0"));
        // Emitting activated directly simulates a click on the icon, without needing a working
        // system tray on the test machine.
        Q_EMIT icon->activated(QSystemTrayIcon::Trigger); // a click on the icon
        QVERIFY(form->isVisible());
        QVERIFY(!form->isMinimized());
        QVERIFY(exactlyOne() && !n17->isEnabled());

        // 退 出 asks also while the window is hidden.
        QSignalSpy exits(form.get(), &TForm1::exitConfirmed);
        // The window is hidden before the two confirmations. The first queued answer, no, leaves
        // exitConfirmed unsent; the second, yes, sends it once.
        n18->trigger();
        m_dialogs.confirmAnswers = {false, true};
        child<QAction>(form.get(), "N23")->trigger();
        QCOMPARE(m_dialogs.texts(QStringLiteral("confirm")).size(), 1);
        QCOMPARE(exits.count(), 0);
        child<QAction>(form.get(), "N23")->trigger();
        QCOMPARE(m_dialogs.texts(QStringLiteral("confirm")).size(), 2);
        QCOMPARE(exits.count(), 1);
    }

    // When no tray is available, N18Click does nothing, N18 stays enabled and minimising keeps the
    // window visible. The fixed 50 ms wait gives the minimise time to be processed, since there is
    // no change to poll for.
    void noTrayNoHiding()
    {
        auto form = makeForm();
        form->setTrayAvailable(false);
        form->show();
        form->N18Click();
        QVERIFY(form->isVisible());
        QVERIFY(child<QAction>(form.get(), "N18")->isEnabled());
        form->showMinimized();
        QTest::qWait(50);
        QVERIFY(form->isVisible());
    }

    // Both entries open their targets through the scripted dialogs' URL opener, recorded in
    // trigger order: a mailto address first, then the home page.
    void contactEntriesOpenThroughDesktop()
    {
        auto form = makeForm();
        child<QAction>(form.get(), "N19")->trigger();
        child<QAction>(form.get(), "N20")->trigger();
        QCOMPARE(m_dialogs.openedUrls, (QList<QUrl>{QUrl(QStringLiteral("mailto:support@example.com")),
                                                    QUrl(QStringLiteral("http://www.example.com"))}));
        QCOMPARE(child<QAction>(form.get(), "N20")->text(), QStringLiteral("访问Orvane主页(&V)"));
    }

    // The form is given this TForm2, so the 关于 button and N21 both show the same instance,
    // modally. The link's visited state survives hiding the box, so after the click its colour is
    // the visited one, or the hover one if the mouse is still over it. cwHyperLink3 displays
    // homePage() as its text but links to an address other than that text.
    void aboutBoxKeepsUsedLinkColour()
    {
        auto form = makeForm();
        TForm2 about(m_dialogs, form.get());
        form->setAboutBox(&about);
        child<QToolButton>(form.get(), "SpeedButton9")->click();
        QCOMPARE(m_dialogs.modals.size(), 1);
        QVERIFY(about.isVisible());
        QVERIFY(about.isModal());
        QCOMPARE(about.windowTitle(), QStringLiteral("关于本软件"));
        QCOMPARE(about.cwHyperLink1->currentColor(), HyperLink::linkColor());
        // The click at 2,2 lands inside the link's own area, so the link handles it.
        QTest::mouseClick(about.cwHyperLink1, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(m_dialogs.openedUrls, QList<QUrl>{QUrl(QStringLiteral("http://www.example.org"))});
        about.OKButton->click();
        QVERIFY(!about.isVisible());
        child<QAction>(form.get(), "N21")->trigger();
        QVERIFY(about.isVisible());
        QVERIFY(about.cwHyperLink1->visited());
        QVERIFY(about.cwHyperLink1->currentColor() == HyperLink::visitedColor()
                || about.cwHyperLink1->currentColor() == HyperLink::hoverColor());
        QCOMPARE(about.cwHyperLink2->url(), QUrl(QStringLiteral("mailto:author@example.org")));
        QVERIFY(about.cwHyperLink3->url() != QUrl(about.cwHyperLink3->text()));
        QCOMPARE(about.cwHyperLink3->text(), TForm1::homePage());
        about.close();
    }

    // Each row shows title|address in one column. Activating a row opens its address through the
    // script, and the javascript: row is never opened. If opening fails, an information box names
    // the address. Saving writes every row as title|address, in CP936 with CRLF line ends, without
    // the third field. A path in a missing folder produces one error dialog.
    void resultListOpensAndSaves()
    {
        auto form = makeForm();
        form->resultsListed({{QStringLiteral("投票|评选"), QStringLiteral("http://a.example/t"), QStringLiteral("http://a.example/1"), 1},
                             {QStringLiteral("坏"), QStringLiteral("javascript:alert(1)"), QStringLiteral("http://a.example/1"), 1}});
        auto *view = child<QTableView>(form.get(), "ListView1");
        QCOMPARE(view->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("网页链接列表"));
        QCOMPARE(view->model()->index(0, 0).data().toString(), QStringLiteral("投票|评选|http://a.example/t"));
        Q_EMIT view->activated(view->model()->index(0, 0));
        Q_EMIT view->activated(view->model()->index(1, 0)); // a script address is never handed on
        QCOMPARE(m_dialogs.openedUrls, QList<QUrl>{QUrl(QStringLiteral("http://a.example/t"))});
        QVERIFY(m_dialogs.texts(QStringLiteral("information")).isEmpty());
        m_dialogs.openUrlAnswer = false; // no web browser can be started: said, not silent
        Q_EMIT view->activated(view->model()->index(0, 0));
        QCOMPARE(m_dialogs.texts(QStringLiteral("information")),
                 QStringList{QStringLiteral("无法打开 http://a.example/t：这台电脑上没有可以打开它的网页浏览器。")});

        const QString out = appDir() + QStringLiteral("results.txt");
        m_dialogs.fileAnswers = {out};
        child<QToolButton>(form.get(), "SpeedButton5")->click();
        QCOMPARE(m_dialogs.lastFileTitle, QStringLiteral("搜索结果保存为"));
        QCOMPARE(readAll(out), toCp936(QStringLiteral("投票|评选|http://a.example/t\r\n坏|javascript:alert(1)\r\n")));
        QCOMPARE(m_dialogs.lastFileFilter.section(QLatin1Char('|'), 0, 0), QStringLiteral("文本文件 GBK (*.txt)"));
        QCOMPARE(form->statusText(StatusField::Message), QStringLiteral("结果已保存到 ") + out);
        m_dialogs.fileAnswers = {appDir() + QStringLiteral("no/dir/r.txt")};
        child<QToolButton>(form.get(), "SpeedButton5")->click();
        // The failed save must not change the remembered name, so the next dialog still starts at
        // the file saved before it.
        QCOMPARE(m_dialogs.texts(QStringLiteral("error")).size(), 1);
        QCOMPARE(m_dialogs.lastFileStart, out); // the dialog proposes the last name
    }

    // 200,000 rows cost little more than their text: at most 120 bytes a row above the UTF-16
    // of title and address (the bound the speed table holds at a million rows).
    void manyResultsStayCheap()
    {
        auto form = makeForm();
        QList<ResultEntry> batch;
        double text = 0;
        for (int i = 0; i < 200000; ++i) {
            batch.append({QStringLiteral("标题%1").arg(i), QStringLiteral("http://a.example/%1").arg(i), {}, 1});
            text += double(batch.last().title.size() + batch.last().address.size()) * 2;
        }
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        form->resultsListed(batch);
        QCOMPARE(form->results()->rowCount(), 200000);
        malloc_trim(0);
        const double perRow = (double(mallinfo2().uordblks) - double(before) - text) / 200000;
        QVERIFY2(perRow <= 120, qPrintable(QStringLiteral("%1 bytes a row above its text").arg(perRow)));
        // Clearing must empty the model completely, with a row count of 0.
        form->resultsCleared();
        QCOMPARE(form->results()->rowCount(), 0);
    }
};

// Supplies the test program's main for this class. The moc include that follows provides the
// meta-object code Q_OBJECT needs for a class declared in a .cpp file.
LUMITRA_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
