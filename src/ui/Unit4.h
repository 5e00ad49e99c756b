#pragma once

#include <QDialog>
#include <QLabel>
#include <QUrl>

class QFrame;
class QPushButton;

namespace lumitra::ui {

class Dialogs;

// A link label: underlined text in a link colour that changes under the mouse and after the
// link was used; a left click hands its address to the desktop.
class HyperLink : public QLabel
{
    Q_OBJECT
public:
    HyperLink(const QString &caption, QUrl url, Dialogs &dialogs, QWidget *parent = nullptr);

    QUrl url() const { return m_url; }
    bool visited() const { return m_visited; }
    QColor currentColor() const;

    static QColor linkColor() { return QColor(0, 0, 255); }
    static QColor hoverColor() { return QColor(255, 0, 0); }
    static QColor visitedColor() { return QColor(128, 0, 128); }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void updateColor();

    QUrl m_url;
    Dialogs &m_dialogs;
    bool m_visited = false;
    bool m_hovered = false;
};

// The about box.
class TForm2 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm2(Dialogs &dialogs, QWidget *parent = nullptr);

    void OKButtonClick() { accept(); }

protected:
    void showEvent(QShowEvent *event) override;   // centred on the screen
    void resizeEvent(QResizeEvent *event) override; // the panel fills the window
    void keyPressEvent(QKeyEvent *event) override;  // Esc does not close it

public:
    QFrame *Panel1 = nullptr;
    QLabel *ProgramIcon = nullptr, *ProductName = nullptr, *Version = nullptr, *Image1 = nullptr;
    HyperLink *cwHyperLink1 = nullptr, *cwHyperLink2 = nullptr, *cwHyperLink3 = nullptr;
    QPushButton *OKButton = nullptr;
};

} // namespace lumitra::ui
