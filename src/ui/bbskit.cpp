#include "ui/bbskit.h"

#include "core/errors.h"
#include "core/generator.h"
#include "ui/appearance.h"
#include "ui/dialogs.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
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

    const QList<QWidget *> order = {Edit1, Edit2, Edit3, Edit4,  Edit5,  Edit6,
                                    Edit7, Edit8, Edit9, Edit10, Edit11, Edit12};
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);

    connect(SpeedButton1, &QToolButton::clicked, this, &TbbsForm::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TbbsForm::SpeedButton2Click);
}

QString TbbsForm::runSaveDialog()
{
    const QString path = m_dialogs.saveFile(this, QStringLiteral("BBS页面地址列表"), m_lastName,
                                            QStringLiteral("Text files|*.txt|All files|*.*"),
                                            QStringLiteral("txt"));
    if (!path.isEmpty())
        m_lastName = path;
    return path;
}

template<typename Write>
void TbbsForm::generate(QLabel *countLabel, Write write)
{
    const QString path = runSaveDialog();
    if (path.isEmpty())
        return;
    QWidget::repaint();
    // The count is repainted a few dozen times a second, not once per line.
    QElapsedTimer sincePaint;
    sincePaint.start();
    qint64 last = 0;
    const auto show = [countLabel](qint64 lines) {
        countLabel->setText(QString::number(lines));
        countLabel->repaint();
    };
    try {
        write(path, [&](qint64 lines) {
            last = lines;
            if (lines == 1 || sincePaint.elapsed() >= 40) {
                show(lines);
                sincePaint.restart();
            }
        });
        if (last > 0)
            show(last);
    } catch (const Error &e) {
        if (last > 0)
            show(last);
        m_dialogs.error(this, e.message());
    }
}

void TbbsForm::SpeedButton1Click()
{
    generate(Label2, [this](const QString &path, const LineProgress &progress) {
        writeOneCounterList(path,
                            {Edit1->text(), Edit2->text(), Edit3->text(), Edit4->text(),
                             Edit12->text()},
                            progress);
    });
}

void TbbsForm::SpeedButton2Click()
{
    generate(Label7, [this](const QString &path, const LineProgress &progress) {
        writeTwoCounterList(path,
                            {Edit5->text(), Edit6->text(), Edit7->text(), Edit9->text(),
                             Edit10->text(), Edit8->text()},
                            progress);
    });
}

} // namespace lumitra::ui
