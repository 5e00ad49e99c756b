// The generator and cleaner windows, offscreen.

#include "support/files.h"
#include "browser/webbrowser.h"
#include "support/scripteddialogs.h"
#include "support/testmain.h"
#include "ui/DelIECache.h"
#include "ui/Unit1.h"
#include "ui/bbskit.h"

#include "ui/Unit4.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineHistory>

using namespace lumitra::ui;

class TestTools : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    ScriptedDialogs m_dialogs;
    std::unique_ptr<TbbsForm> m_form;

    // Joins a file name onto the temporary folder, which lives as long as the test object, so
    // tests that write files each use their own names (long.txt, one.txt, d1.txt and so on) to
    // stay apart.
    QString path(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    // Qt Test calls init before every test function, so each test gets blank scripted answers and
    // a new form; the old form is destroyed when the unique_ptr is reassigned.
    void init()
    {
        m_dialogs = ScriptedDialogs();
        m_form = std::make_unique<TbbsForm>(m_dialogs);
    }

    // The pixel rectangles are exact: SpeedButton1 at (184, 8) sized 209 × 25 and Edit4 at (328,
    // 72) sized 201 × 20, so any move or resize of these widgets fails here.
    void defaults()
    {
        QCOMPARE(m_form->windowTitle(), QStringLiteral("生成BBS页面地址列表"));
        QCOMPARE(m_form->Edit1->text(), QStringLiteral("http://"));
        QCOMPARE(m_form->Edit2->text(), QStringLiteral("0"));
        QCOMPARE(m_form->Edit3->text(), QString());
        QCOMPARE(m_form->Edit12->text(), QStringLiteral("1"));
        QCOMPARE(m_form->Edit5->text(), QStringLiteral("http://"));
        QCOMPARE(m_form->Edit6->text(), QStringLiteral("0"));
        QCOMPARE(m_form->Edit10->text(), QStringLiteral("0"));
        QCOMPARE(m_form->Label7->text(), QStringLiteral("页面总数"));
        QCOMPARE(m_form->SpeedButton1->text(), QStringLiteral("生成BBS页面地址列表[一组计数]"));
        QCOMPARE(m_form->SpeedButton1->geometry(), QRect(184, 8, 209, 25));
        QCOMPARE(m_form->Edit4->geometry(), QRect(328, 72, 201, 20));
    }

    // Both speed buttons take no focus, so Tab from Edit1 visits Edit2 to Edit12 in turn and the
    // twelfth press wraps back to Edit1.
    void tabGoesThroughTheFieldsOnly()
    {
        m_form->show();
        // Key clicks only move focus inside an active window, so the test waits for activation and
        // not just exposure.
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QCOMPARE(m_form->SpeedButton1->focusPolicy(), Qt::NoFocus);
        QCOMPARE(m_form->SpeedButton2->focusPolicy(), Qt::NoFocus);
        m_form->Edit1->setFocus();
        const QList<QLineEdit *> order = {m_form->Edit2, m_form->Edit3, m_form->Edit4, m_form->Edit5,
                                          m_form->Edit6, m_form->Edit7, m_form->Edit8, m_form->Edit9,
                                          m_form->Edit10, m_form->Edit11, m_form->Edit12, m_form->Edit1};
        for (QLineEdit *expected : order) {
            // Each Tab goes to whichever widget holds focus now, so every step starts where the
            // last one ended.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), expected);
        }
    }

    // A QDialog normally rejects on Escape; here neither the generator nor the about box may close
    // that way, though close() still hides both.
    void escapeClosesNeitherGeneratorNorAboutBox()
    {
        TForm2 about(m_dialogs);
        for (QDialog *dialog : {static_cast<QDialog *>(m_form.get()), static_cast<QDialog *>(&about)}) {
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QTest::keyClick(dialog, Qt::Key_Escape);
            // The object name in the failure message shows which of the two dialogs stayed open or
            // closed.
            QVERIFY2(dialog->isVisible(), qPrintable(dialog->objectName()));
            dialog->close(); // the close box does close it
            QVERIFY(!dialog->isVisible());
        }
    }

    // The frame centre may sit up to 2 pixels (Manhattan distance) from the centre of the screen's
    // available area, which allows for rounding when a size is odd.
    void windowsAreCentredOnTheScreen()
    {
        TForm2 about(m_dialogs);
        for (QWidget *w : {static_cast<QWidget *>(m_form.get()), static_cast<QWidget *>(&about)}) {
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
            const QPoint centre = w->screen()->availableGeometry().center();
            QVERIFY2((w->frameGeometry().center() - centre).manhattanLength() <= 2,
                     qPrintable(w->objectName()));
            w->close();
        }
    }

    void aboutBoxPanelFillsTheWindow()
    {
        TForm2 about(m_dialogs);
        about.show();
        about.resize(400, 300);
        // The panel is checked after a resize to 400 × 300, so it must follow the window's size
        // from the origin and not keep its size from design time.
        QCOMPARE(about.Panel1->geometry(), QRect(0, 0, 400, 300));
    }

    // A long write can be stopped; the old list stays as it was.
    void longWriteStops_data()
    {
        QTest::addColumn<bool>("byCloseBox");
        QTest::newRow("Esc") << false;
        QTest::newRow("close box") << true;
    }
    // Counting from 1 to 2000000000 keeps the writer busy, and the timer can only fire at 300 ms
    // if the event loop runs while click() is still generating.
    void longWriteStops()
    {
        QFETCH(bool, byCloseBox);
        const QString list = path(QStringLiteral("long.txt"));
        writeBytes(list, "the old list\r\n");
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        m_form->Edit2->setText(QStringLiteral("1"));
        m_form->Edit3->setText(QStringLiteral("2000000000")); // far more than a moment's work
        m_dialogs.fileAnswers = {list};
        bool wasGenerating = false;
        // The lambda captures by reference and reads isGenerating when it fires, so a true value
        // proves the stop came during the write and not after it.
        QTimer::singleShot(300, m_form.get(), [&] {
            wasGenerating = m_form->isGenerating();
            if (byCloseBox)
                m_form->close();
            else
                QTest::keyClick(m_form.get(), Qt::Key_Escape);
        });
        m_form->SpeedButton1->click(); // returns once the write has stopped
        QVERIFY(wasGenerating);
        QVERIFY(!m_form->isGenerating());
        QCOMPARE(readAll(list), QByteArray("the old list\r\n"));
        // No file named long.txt.something is left beside the list, so a stopped write leaves no
        // partial file behind.
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("long.txt.*")}, QDir::Files), QStringList());
        // Closing by the close box also hides the window, while Esc stops only the write and
        // leaves the window shown.
        QCOMPARE(m_form->isVisible(), !byCloseBox);
        QVERIFY(m_dialogs.texts(QStringLiteral("error")).isEmpty());
        // Once the write stops, the button is enabled again and the fields can be edited again.
        QVERIFY(m_form->SpeedButton1->isEnabled());
        QVERIFY(!m_form->Edit1->isReadOnly());
    }

    // Worked example: prefix "list", counter from 1 to 3, suffix ".htm", Edit12 = 20, so each
    // count is multiplied by 20 and the lines are list20.htm, list40.htm and list60.htm, each
    // ending in CRLF; Label2 then shows 3, the number of lines.
    void oneCounterWorkedExample()
    {
        m_form->Edit1->setText(QStringLiteral("list"));
        m_form->Edit2->setText(QStringLiteral("1"));
        m_form->Edit3->setText(QStringLiteral("3"));
        m_form->Edit4->setText(QStringLiteral(".htm"));
        m_form->Edit12->setText(QStringLiteral("20"));
        m_dialogs.fileAnswers = {path(QStringLiteral("one.txt"))};
        m_form->SpeedButton1->click();
        QCOMPARE(m_dialogs.lastFileTitle, QStringLiteral("BBS页面地址列表"));
        QCOMPARE(m_dialogs.lastFileFilter, QStringLiteral("Text files|*.txt|All files|*.*"));
        QCOMPARE(readAll(path(QStringLiteral("one.txt"))), QByteArray("list20.htm\r\nlist40.htm\r\nlist60.htm\r\n"));
        QCOMPARE(m_form->Label2->text(), QStringLiteral("3"));
        QVERIFY(m_dialogs.texts(QStringLiteral("error")).isEmpty());

        // End below start: an empty file, no error, the count keeps its text.
        m_form->Edit3->setText(QStringLiteral("0"));
        // With the end (0) below the start (1) no line is written, yet the chosen file is
        // rewritten empty, and Label2 keeps the 3 from the run before.
        m_dialogs.fileAnswers = {path(QStringLiteral("one.txt"))};
        m_form->SpeedButton1->click();
        QCOMPARE(m_dialogs.lastFileStart, path(QStringLiteral("one.txt"))); // proposes the last name
        QCOMPARE(readAll(path(QStringLiteral("one.txt"))), QByteArray());
        QCOMPARE(m_form->Label2->text(), QStringLiteral("3"));
    }

    // On a fresh form Edit3 is empty, so each button reports one integer error, both target files
    // read back empty and the field is not filled in.
    void defaultsReportEmptyEndAndLeaveEmptyFile()
    {
        m_dialogs.fileAnswers = {path(QStringLiteral("d1.txt")), path(QStringLiteral("d2.txt"))};
        m_form->SpeedButton1->click();
        m_form->SpeedButton2->click();
        QCOMPARE(m_dialogs.texts(QStringLiteral("error")),
                 (QStringList{QStringLiteral("'' is not a valid integer value."), QStringLiteral("'' is not a valid integer value.")}));
        QCOMPARE(readAll(path(QStringLiteral("d1.txt"))), QByteArray());
        QCOMPARE(readAll(path(QStringLiteral("d2.txt"))), QByteArray());
        QCOMPARE(m_form->Edit3->text(), QString());
    }

    // Second-counter example: Edit6 to Edit7 run 1..3, Edit10 starts the second counter at 10 and
    // it moves with the first, so the rows are a1b10c, a2b11c and a3b12c; the garbage in Edit11
    // raises no error.
    void twoCountersIgnoreEdit11()
    {
        m_form->Edit5->setText(QStringLiteral("a"));
        m_form->Edit6->setText(QStringLiteral("1"));
        m_form->Edit7->setText(QStringLiteral("3"));
        m_form->Edit9->setText(QStringLiteral("b"));
        m_form->Edit10->setText(QStringLiteral("10"));
        m_form->Edit11->setText(QStringLiteral("not a number"));
        m_form->Edit8->setText(QStringLiteral("c"));
        m_dialogs.fileAnswers = {path(QStringLiteral("two.txt"))};
        m_form->SpeedButton2->click();
        QCOMPARE(readAll(path(QStringLiteral("two.txt"))), QByteArray("a1b10c\r\na2b11c\r\na3b12c\r\n"));
        QCOMPARE(m_form->Label7->text(), QStringLiteral("3"));
        QVERIFY(m_dialogs.texts(QStringLiteral("error")).isEmpty());
    }

    // No file answer is scripted, so the one save dialog yields no file, and neither the count
    // label nor the error list changes.
    void cancelledDialogTouchesNothing()
    {
        m_form->Edit3->setText(QStringLiteral("5"));
        m_form->SpeedButton1->click();
        QCOMPARE(m_form->Label2->text(), QString());
        QCOMPARE(m_dialogs.texts(QStringLiteral("save")).size(), 1);
        QVERIFY(m_dialogs.texts(QStringLiteral("error")).isEmpty());
    }

    // The folders under no/dir do not exist, so the file cannot be created; the message carries
    // the full path.
    void unwritableTargetIsReported()
    {
        m_form->Edit3->setText(QStringLiteral("5"));
        m_dialogs.fileAnswers = {path(QStringLiteral("no/dir/x.txt"))};
        m_form->SpeedButton1->click();
        QCOMPARE(m_dialogs.texts(QStringLiteral("error")),
                 QStringList{QStringLiteral("Cannot create file %1.").arg(path(QStringLiteral("no/dir/x.txt")))});
    }

    // The main window is given m_form, so SpeedButton6 opens this same object; modals records one
    // modal opening, and the second click shows the text typed before the close.
    void openedModallyFromTheMainWindow()
    {
        // The data folder is passed with a trailing slash.
        TForm1 main(m_dir.path() + QLatin1Char('/'), m_dialogs);
        main.setGenerator(m_form.get());
        main.findChild<QToolButton *>(QStringLiteral("SpeedButton6"))->click();
        QCOMPARE(m_dialogs.modals.size(), 1);
        QVERIFY(m_form->isVisible() && m_form->isModal());
        m_form->Edit1->setText(QStringLiteral("kept"));
        m_form->close();
        QVERIFY(!m_form->isVisible());
        main.findChild<QToolButton *>(QStringLiteral("SpeedButton6"))->click();
        QCOMPARE(m_form->Edit1->text(), QStringLiteral("kept")); // fields stay between openings
        m_form->close();
    }

    // The cleaner gets its browser through a callback; after two clicks the history has nothing to
    // go back to and the window stays hidden, and a callback that returns nullptr is clicked once
    // to show that case is handled.
    void cleanerWindow()
    {
        lumitra::WebBrowser browser;
        Tdelform cleaner([&browser] { return &browser; });
        QVERIFY(!cleaner.isVisible());
        QCOMPARE(cleaner.windowTitle(), QStringLiteral("清空IE历史数据"));
        QCOMPARE(cleaner.SpeedButton4->text(), QStringLiteral("清理"));
        QCOMPARE(cleaner.SpeedButton4->toolTip(), QStringLiteral("反馈改进意见"));
        cleaner.SpeedButton4->click();
        cleaner.SpeedButton4->click(); // twice in a row is fine
        QVERIFY(!browser.history()->canGoBack());
        QVERIFY(!cleaner.isVisible());
        Tdelform withoutBrowser([] { return nullptr; });
        withoutBrowser.SpeedButton4->click(); // nothing to clean, nothing thrown
    }
};

LUMITRA_TEST_MAIN(TestTools)
#include "tst_tools.moc"
