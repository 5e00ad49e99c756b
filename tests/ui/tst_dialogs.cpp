// The real message boxes and input dialog, answered through the active modal window.

#include "support/testmain.h"
#include "ui/dialogs.h"

#include <QAbstractButton>
#include <QInputDialog>
#include <QLineEdit>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTimer>

using namespace lumitra::ui;

namespace {

// Runs `answer` on the next modal window once it is up; it must close that window.
void whenModalShows(std::function<void(QWidget *)> answer)
{
    // The timer has no parent and is started before the blocking dialog call, so it ticks inside
    // the dialog's own event loop every 10 ms until a modal window appears; it then deletes
    // itself.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        // Stays null until the dialog is up, so the early ticks do nothing.
        if (QWidget *w = QApplication::activeModalWidget()) {
            // Stopped before answer runs, so one window is never answered twice even if answer
            // starts a nested loop.
            timer->stop();
            timer->deleteLater();
            answer(w);
        }
    });
    timer->start();
}

// Sorted so that a comparison does not depend on the order in which the box lays out its buttons.
QStringList buttonTexts(QMessageBox *box)
{
    QStringList out;
    for (QAbstractButton *b : box->buttons())
        out << b->text();
    out.sort();
    return out;
}

struct Seen
{
    QString title, text, defaultButton;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// A window that is not a QMessageBox leaves every field empty and the icon NoIcon, and the
// comparisons that follow then fail.
Seen seeBox(QWidget *w)
{
    Seen s;
    if (auto *box = qobject_cast<QMessageBox *>(w)) {
        s.title = box->windowTitle();
        s.text = box->text();
        s.buttons = buttonTexts(box);
        s.icon = box->icon();
        // With no default button the text stays empty.
        s.defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
    }
    return s;
}

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT
    QtDialogs m_dialogs;

private Q_SLOTS:
    // The close box answers true, like 是, while Esc answers false, like 否.
    void confirmation_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("result");
        QTest::newRow("是") << QStringLiteral("是[&Y]") << true;
        QTest::newRow("否") << QStringLiteral("否[&N]") << false;
        QTest::newRow("Esc") << QStringLiteral("Esc") << false;
        QTest::newRow("its own close box") << QStringLiteral("close") << true;
    }
    void confirmation()
    {
        QFETCH(QString, press);
        QFETCH(bool, result);
        Seen seen;
        // Has to be armed before confirm is called, because confirm does not return until the box
        // is closed.
        whenModalShows([&](QWidget *w) {
            seen = seeBox(w);
            auto *box = qobject_cast<QMessageBox *>(w);
            if (press == QLatin1String("Esc")) {
                QTest::keyClick(w, Qt::Key_Escape);
                return;
            }
            if (press == QLatin1String("close")) {
                w->close(); // as the title bar's close box does
                return;
            }
            // Clicks each button whose text equals press; Esc and close were handled above and
            // return early.
            for (QAbstractButton *b : box->buttons())
                if (b->text() == press)
                    b->click();
        });
        QCOMPARE(m_dialogs.confirm(nullptr, QStringLiteral("确认退出Lumitra吗?")), result);
        QCOMPARE(seen.title, QStringLiteral("确认"));
        QCOMPARE(seen.text, QStringLiteral("确认退出Lumitra吗?"));
        QCOMPARE(seen.icon, QMessageBox::Question);
        // Sorted in code-point order, which puts 否 ahead of 是.
        QCOMPARE(seen.buttons, (QStringList{QStringLiteral("否[&N]"), QStringLiteral("是[&Y]")}));
        QCOMPARE(seen.defaultButton, QStringLiteral("是[&Y]"));
    }

    void boxes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("button");
        // The icon is held as an int because the column was declared int.
        QTest::newRow("information") << "information" << QStringLiteral("信息") << QStringLiteral("您还没有连接到网上！")
                                     << int(QMessageBox::Information) << QStringLiteral("确定");
        QTest::newRow("plain") << "message" << QStringLiteral("『Lumitra 』V2.0") << QStringLiteral("您还没有搜索或上次搜索没有保存！")
                               << int(QMessageBox::NoIcon) << QStringLiteral("确定");
        // error is always given the text without the full stop (see below), so this row shows that
        // error adds one; its button reads OK, not 确定.
        QTest::newRow("error") << "error" << QStringLiteral("『Lumitra 』V2.0") << QStringLiteral("'x' is not a valid integer value.")
                               << int(QMessageBox::Critical) << QStringLiteral("OK");
    }
    void boxes()
    {
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(int, icon);
        QFETCH(QString, button);
        Seen seen;
        whenModalShows([&](QWidget *w) {
            seen = seeBox(w);
            // Return presses the default button and closes each of these boxes.
            QTest::keyClick(w, Qt::Key_Return);
        });
        if (kind == QLatin1String("information"))
            m_dialogs.information(nullptr, text);
        else if (kind == QLatin1String("message"))
            m_dialogs.message(nullptr, text);
        else
            m_dialogs.error(nullptr, QStringLiteral("'x' is not a valid integer value"));
        QCOMPARE(seen.title, title);
        QCOMPARE(seen.text, text);
        QCOMPARE(int(seen.icon), icon);
        QCOMPARE(seen.buttons, QStringList{button});
    }

    void breakpointInput()
    {
        QString caption, prompt, selected;
        int maxLength = 0;
        QStringList buttons;
        whenModalShows([&](QWidget *w) {
            caption = w->windowTitle();
            if (auto *d = qobject_cast<QInputDialog *>(w))
                prompt = d->labelText();
            // The input dialog's line edit, found among its children.
            if (auto *edit = w->findChild<QLineEdit *>()) {
                maxLength = edit->maxLength();
                // selectedText reads back 17, showing that the default text is already selected
                // when the dialog opens.
                selected = edit->selectedText();
                // Replaces the text before Return accepts, so the answer has to be 42 and not the
                // default.
                edit->setText(QStringLiteral("42"));
            }
            for (QPushButton *b : w->findChildren<QPushButton *>())
                buttons << b->text();
            QTest::keyClick(w, Qt::Key_Return);
        });
        const auto answer = m_dialogs.inputText(nullptr, QStringLiteral("继续搜索提示"),
                                                QStringLiteral("请输入您上次搜索断点位置        "),
                                                QStringLiteral("17"));
        QCOMPARE(answer, std::optional<QString>(QStringLiteral("42")));
        QCOMPARE(caption, QStringLiteral("继续搜索提示"));
        QCOMPARE(prompt, QStringLiteral("请输入您上次搜索断点位置        "));
        QCOMPARE(selected, QStringLiteral("17"));
        // The edit caps input at 255 characters.
        QCOMPARE(maxLength, 255);
        buttons.sort();
        QCOMPARE(buttons, (QStringList{QStringLiteral("取消"), QStringLiteral("确定")}));

        // Escape cancels, and a cancelled dialog gives nullopt rather than an empty string.
        whenModalShows([](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
        QCOMPARE(m_dialogs.inputText(nullptr, QStringLiteral("c"), QStringLiteral("p"), QStringLiteral("1")), std::nullopt);
    }

    // Qt's own dialogs speak Chinese; the UTF-8 choice of 保存 is reported as chosen.
    void saveDialogInChineseWithUtf8Choice()
    {
        QTemporaryDir dir;
        QStringList buttons;
        whenModalShows([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            QVERIFY(dialog);
            for (QPushButton *b : dialog->findChildren<QPushButton *>())
                if (b->isVisible())
                    buttons << b->text();
            // The filter is chosen before the name is typed; the filter picked here is what
            // saveFile reports through chosen.
            dialog->selectNameFilter(QStringLiteral("UTF-8 文本 (*.txt)"));
            // Typed into the name field, as a person does: selectFile() leaves that field alone
            // while it has the focus, which on a first run (no saved dialog state) it may have.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(QStringLiteral("结果"));
            // accept is called through the meta-object, the same way the dialog's own button would
            // trigger it.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        QString chosen;
        const QString path = m_dialogs.saveFile(nullptr, QStringLiteral("搜索结果保存为"), dir.path(),
                                                resultFileFilter(), QStringLiteral("txt"), &chosen);
        QCOMPARE(chosen, QStringLiteral("UTF-8 文本 (*.txt)"));
        // Only 结果 was typed; the txt default suffix makes it 结果.txt inside the start directory.
        QCOMPARE(path, dir.filePath(QStringLiteral("结果.txt")));
        QCOMPARE(resultFormatFor(path, chosen), lumitra::ResultFormat::Utf8Text);
        // On failure the message lists every visible button text, joined by commas.
        QVERIFY2(buttons.contains(QStringLiteral("取消")), qPrintable(buttons.join(QLatin1Char(','))));
    }

    void fileFilters()
    {
        QCOMPARE(suffixOfFilter(QStringLiteral("CSV files(*.csv)")), QStringLiteral("csv"));
        QCOMPARE(suffixOfFilter(QStringLiteral("HTML files(*.html)")), QStringLiteral("html"));
        QCOMPARE(suffixOfFilter(QStringLiteral("Text files (*.txt)")), QStringLiteral("txt"));
        // A pattern of *.* has no single suffix, so the result is empty.
        QCOMPARE(suffixOfFilter(QStringLiteral("All files(*.*)")), QString());
        QCOMPARE(nameFilters(QStringLiteral("Text files(*.txt)|*.txt|All files(*.*)|*.*")),
                 (QStringList{QStringLiteral("Text files(*.txt)"), QStringLiteral("All files(*.*)")}));
        // Pairs whose label carries no pattern get one added after a space, for example Text files
        // and *.txt give Text files (*.txt).
        QCOMPARE(nameFilters(QStringLiteral("Text files|*.txt|All files|*.*")),
                 (QStringList{QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*.*)")}));
    }
};

// Same as QTEST_MAIN, except that the engine is prepared and the Chinese texts are chosen first.
LUMITRA_TEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
