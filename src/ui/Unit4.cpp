/*
 * Builds the about box and the link labels inside it. A HyperLink keeps two flags, hovered and
 * visited, and recolours itself through a style sheet whenever either changes. A left-button
 * release inside the label marks it visited and passes its address to openOrSay with the shared
 * Dialogs. TForm2 places its children at fixed pixel positions on one raised panel that covers the
 * window, centres itself whenever shown, and ignores Esc.
 */
#include "ui/Unit4.h"

#include "ui/Unit1.h"
#include "ui/appearance.h"
#include "ui/dialogs.h"

#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

namespace lumitra::ui {

HyperLink::HyperLink(const QString &caption, QUrl url, Dialogs &dialogs, QWidget *parent)
    : QLabel(caption, parent), m_url(std::move(url)), m_dialogs(dialogs)
{
    // The underline lives on the label's own font, and a later setFont replaces it. That is why
    // the phone-and-mail link sets underline again on the font it is given.
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    setAutoFillBackground(true);
    // With auto-fill on, the label paints the palette's button colour behind its text rather than
    // letting the panel show through.
    setBackgroundRole(QPalette::Button);
    updateColor();
    adjustSize();
}

QColor HyperLink::currentColor() const
{
    // Hover wins over visited, which wins over the plain link colour. A visited link under the
    // mouse shows red and turns back to purple when the mouse leaves.
    return m_hovered ? hoverColor() : (m_visited ? visitedColor() : linkColor());
}

void HyperLink::updateColor()
{
    // A style sheet, not the palette, sets the text colour. QColor::name gives the #rrggbb form,
    // e.g. #800080 for the visited colour.
    setStyleSheet(QStringLiteral("color: %1").arg(currentColor().name()));
}

void HyperLink::mouseReleaseEvent(QMouseEvent *event)
{
    // A press dragged off the label before release opens nothing; only a left-button release
    // inside the label's rect counts.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // The link is marked visited and recoloured before the open call, so the colour changes
        // even when opening fails and openOrSay shows its message instead.
        m_visited = true;
        updateColor();
        openOrSay(m_dialogs, window(), m_url);
    }
    QLabel::mouseReleaseEvent(event);
}

void HyperLink::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    updateColor();
    QLabel::enterEvent(event);
}

void HyperLink::leaveEvent(QEvent *event)
{
    m_hovered = false;
    updateColor();
    QLabel::leaveEvent(event);
}

TForm2::TForm2(Dialogs &dialogs, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint
                          | Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("关于本软件"));
    setWindowIcon(programIcon());
    QFont windowFont(QStringLiteral("MS Sans Serif"));
    windowFont.setPixelSize(11);
    setFont(windowFont);
    resize(272, 190);
    setModal(true);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, 272, 190);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setPixmap(pictureAt(QStringLiteral("logo"), QSize(66, 46)));
    ProgramIcon->setGeometry(20, 8, 66, 46);

    ProductName = new QLabel(QStringLiteral("Lumitra"), Panel1);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    QFont nameFont = songti(12);
    nameFont.setBold(true);
    ProductName->setFont(nameFont);
    ProductName->setStyleSheet(QStringLiteral("color: blue"));
    ProductName->move(104, 16);

    Version = new QLabel(QStringLiteral("Ver 2.0"), Panel1);
    Version->setObjectName(QStringLiteral("Version"));
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(13);
    Version->setFont(arial);
    Version->setStyleSheet(QStringLiteral("color: blue"));
    Version->move(208, 14);

    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(pictureAt(QStringLiteral("banner"), QSize(188, 18)));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setGeometry(20, 64, 188, 18);

    cwHyperLink1 = new HyperLink(QStringLiteral("http://www.example.org"),
                                 QUrl(QStringLiteral("http://www.example.org")), dialogs, Panel1);
    cwHyperLink1->setObjectName(QStringLiteral("cwHyperLink1"));
    cwHyperLink1->move(16, 88);
    cwHyperLink3 = new HyperLink(TForm1::homePage(),
                                 QUrl(QStringLiteral("http://lumitra.example.com")), dialogs, Panel1);
    cwHyperLink3->setObjectName(QStringLiteral("cwHyperLink3"));
    cwHyperLink3->move(16, 108);
    cwHyperLink2 = new HyperLink(QStringLiteral("IM: 100000  电话: 000-5550-0100"),
                                 QUrl(QStringLiteral("mailto:author@example.org")), dialogs, Panel1);
    cwHyperLink2->setObjectName(QStringLiteral("cwHyperLink2"));
    // This font replaces the one the HyperLink constructor underlined, so underline is set again
    // here. The adjustSize below then remeasures the label for the new font.
    cwHyperLink2->setFont([&] {
        QFont f = songti(12);
        f.setUnderline(true);
        return f;
    }());
    cwHyperLink2->adjustSize();
    cwHyperLink2->move(16, 130);

    OKButton = new QPushButton(QStringLiteral("确 定"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setFont(songti(12));
    OKButton->setGeometry(207, 156, 50, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &TForm2::OKButtonClick);
}

} // namespace lumitra::ui

namespace lumitra::ui {

void TForm2::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // This runs on every show, after the base handling, so a dialog shown several times is centred
    // each time.
    centreOnScreen(this);
}

void TForm2::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The panel is kept at the full client rectangle, so its raised frame always borders the whole
    // window.
    Panel1->setGeometry(rect());
}

void TForm2::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept(); // only the close box and OK close the about box
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace lumitra::ui
