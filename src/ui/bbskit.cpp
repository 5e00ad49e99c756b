/*
 * Runs the address-list generator dialog, which has a one-counter and a two-counter form. Each
 * button copies its field texts, asks for a file, and writes the list on a worker thread. While
 * the write runs, generate spins a local event loop, locks the fields and buttons, and repaints a
 * count label from the shared GeneratorProgress. Esc and the close box reach its cancel flag
 * through m_running, and a close asked for mid-write is carried out once the thread has ended.
 */
#include "ui/bbskit.h"

#include "core/base/errors.h"
#include "core/files/generator.h"
#include "ui/appearance.h"
#include "ui/dialogs.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <QTimer>
#include <QToolButton>

namespace lumitra::ui {

TbbsForm::TbbsForm(Dialogs &dialogs, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint),
      m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("bbsForm"));
    setWindowTitle(QStringLiteral("生成BBS页面地址列表"));
    setWindowIcon(picture(QStringLiteral("pencil")));
    setFont(songti(12));
    resize(538, 211);
    setModal(true);

    // Each helper creates a widget, stores it into the member passed by reference, and places it.
    // Buttons also share one size, icon and flat style.
    const auto label = [this](QLabel *&l, const char *name, const QString &text, int x, int y) {
        l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->move(x, y);
    };
    const auto edit = [this](QLineEdit *&e, const char *name, const QString &text, int x, int y,
                             int w) {
        e = new QLineEdit(text, this);
        e->setObjectName(QLatin1String(name));
        e->setGeometry(x, y, w, 20);
    };
    const auto button = [this](QToolButton *&b, const char *name, const QString &text, int x,
                               int y) {
        b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(x, y, 209, 25);
        b->setText(text);
        b->setIcon(picture(QStringLiteral("list")));
        b->setIconSize(QSize(16, 16));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus); // flat buttons never take the focus from the fields
    };

    label(Label1, "Label1", QStringLiteral("页面总数"), 16, 16);
    label(Label2, "Label2", QString(), 72, 32);
    Label2->setMinimumWidth(100);
    button(SpeedButton1, "SpeedButton1", QStringLiteral("生成BBS页面地址列表[一组计数]"), 184, 8);
    label(Label15, "Label15", QStringLiteral("增长率"), 456, 16);
    edit(Edit12, "Edit12", QStringLiteral("1"), 496, 12, 33);
    label(Label3, "Label3", QStringLiteral("BBS网址前缀"), 48, 48);
    edit(Edit1, "Edit1", QStringLiteral("http://"), 16, 72, 121);
    label(Label4, "Label4", QStringLiteral("初始计数"), 160, 48);
    edit(Edit2, "Edit2", QStringLiteral("0"), 152, 72, 73);
    label(Label5, "Label5", QStringLiteral("结束计数"), 248, 48);
    edit(Edit3, "Edit3", QString(), 240, 72, 73);
    label(Label6, "Label6", QStringLiteral("BBS网址后缀"), 384, 48);
    edit(Edit4, "Edit4", QString(), 328, 72, 201);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setGeometry(16, 96, 513, 10);
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);

    label(Label7, "Label7", QStringLiteral("页面总数"), 16, 120);
    Label7->setMinimumWidth(100);
    button(SpeedButton2, "SpeedButton2", QStringLiteral("生成BBS页面地址列表[两组计数]"), 184, 120);
    label(Label8, "Label8", QStringLiteral("BBS网址前段"), 16, 160);
    edit(Edit5, "Edit5", QStringLiteral("http://"), 16, 184, 89);
    label(Label9, "Label9", QStringLiteral("初始计数"), 112, 160);
    edit(Edit6, "Edit6", QStringLiteral("0"), 112, 184, 49);
    label(Label10, "Label10", QStringLiteral("结束计数"), 168, 160);
    edit(Edit7, "Edit7", QString(), 168, 184, 49);
    label(Label12, "Label12", QStringLiteral("BBS网址中部"), 232, 160);
    edit(Edit9, "Edit9", QString(), 224, 183, 89);
    label(Label13, "Label13", QStringLiteral("初始计数"), 320, 160);
    edit(Edit10, "Edit10", QStringLiteral("0"), 320, 183, 49);
    label(Label14, "Label14", QStringLiteral("结束计数"), 376, 160);
    edit(Edit11, "Edit11", QString(), 376, 183, 49);
    label(Label11, "Label11", QStringLiteral("BBS网址后段"), 448, 160);
    edit(Edit8, "Edit8", QString(), 440, 184, 89);

    // Tab moves through the fields in this listed order, Edit1 to Edit12, with each neighbouring
    // pair linked: 11 links for 12 fields.
    const QList<QWidget *> order = {Edit1, Edit2, Edit3, Edit4,  Edit5,  Edit6,
                                    Edit7, Edit8, Edit9, Edit10, Edit11, Edit12};
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);

    connect(SpeedButton1, &QToolButton::clicked, this, &TbbsForm::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TbbsForm::SpeedButton2Click);
}

QString TbbsForm::runSaveDialog()
{
    // m_lastName proposes the previously chosen path. A cancelled dialog returns empty and leaves
    // it unchanged.
    const QString path = m_dialogs.saveFile(this, QStringLiteral("BBS页面地址列表"), m_lastName,
                                            QStringLiteral("Text files|*.txt|All files|*.*"),
                                            QStringLiteral("txt"));
    if (!path.isEmpty())
        m_lastName = path;
    return path;
}

void TbbsForm::setBusy(bool busy)
{
    // Fields go read-only and both buttons are disabled, so nothing inside the nested loop can
    // change a field or start a second write.
    for (QLineEdit *e : findChildren<QLineEdit *>())
        e->setReadOnly(busy);
    SpeedButton1->setEnabled(!busy);
    SpeedButton2->setEnabled(!busy);
}

void TbbsForm::generate(QLabel *countLabel, const Write &write)
{
    const QString path = runSaveDialog();
    if (path.isEmpty())
        return;
    QWidget::repaint();

    // The list is written on a thread of its own; the window stays responsive, shows the count
    // a few dozen times a second, and Esc or the close box stop the write (the old list stays).
    GeneratorProgress progress;
    qint64 written = 0;
    std::optional<QString> error;
    // The thread body captures these locals by reference; this holds because the function waits
    // for and deletes the thread before returning. A cancelled write is swallowed, while an
    // Error's message is kept for the box shown after the thread ends.
    QThread *worker = QThread::create([&] {
        try {
            written = write(path, &progress);
        } catch (const GenerationCancelled &) {
        } catch (const Error &e) {
            error = e.message();
        }
    });
    qint64 shown = 0;
    const auto show = [&](qint64 lines) {
        // Zero, negative and unchanged counts are skipped, so a timer tick with no progress causes
        // no repaint.
        if (lines <= 0 || lines == shown)
            return;
        shown = lines;
        countLabel->setText(QString::number(lines));
        countLabel->repaint();
    };
    QTimer repaint;
    // 40 ms means at most 25 label updates a second.
    repaint.setInterval(40);
    connect(&repaint, &QTimer::timeout, this, [&] { show(progress.lines.load(std::memory_order_relaxed)); });
    QEventLoop loop;
    // The loop ends when the thread's finished signal arrives. Until then, the dialog still
    // handles keys and its close box.
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);

    // m_running is set before the thread starts, so Esc or a close during the write reaches this
    // progress's cancel flag. It is cleared only after the thread is gone.
    m_running = &progress;
    setBusy(true);
    repaint.start();
    worker->start();
    loop.exec();
    // finished is emitted just before the thread itself exits, so the wait is needed before the
    // delete.
    worker->wait();
    delete worker;
    repaint.stop();
    setBusy(false);
    m_running = nullptr;

    // A finished write shows its returned count. A cancelled one leaves written at 0 and shows the
    // last count the thread reported.
    show(written > 0 ? written : progress.lines.load());
    if (error)
        m_dialogs.error(this, *error);
    // A close that closeEvent held back during the write is carried out now; the exchange also
    // clears the flag for the next write.
    if (std::exchange(m_closeWhenStopped, false))
        close();
}

void TbbsForm::stopGenerating()
{
    if (m_running)
        m_running->cancel = true;
}

void TbbsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    centreOnScreen(this); // whenever it is shown
}

void TbbsForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Esc stops a write under way; it never closes the window (only the close box does).
        stopGenerating();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TbbsForm::closeEvent(QCloseEvent *event)
{
    // Closing mid-write only cancels and ignores the event. generate closes the window once the
    // thread has ended, so the locals the thread uses outlive it.
    if (m_running) {
        stopGenerating();
        m_closeWhenStopped = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TbbsForm::SpeedButton1Click()
{
    // The field texts are copied into the lambda by value, so the worker thread never reads the
    // widgets.
    const OneCounterFields fields{Edit1->text(), Edit2->text(), Edit3->text(), Edit4->text(),
                                  Edit12->text()};
    generate(Label2, [fields](const QString &path, GeneratorProgress *progress) {
        return writeOneCounterList(path, fields, progress);
    });
}

void TbbsForm::SpeedButton2Click()
{
    const TwoCounterFields fields{Edit5->text(), Edit6->text(), Edit7->text(), Edit9->text(),
                                  Edit10->text(), Edit8->text()};
    // Label7 carries the running count for the two-counter form, as Label2 does for the
    // one-counter form.
    generate(Label7, [fields](const QString &path, GeneratorProgress *progress) {
        return writeTwoCounterList(path, fields, progress);
    });
}

} // namespace lumitra::ui
