#pragma once

#include <QWebEnginePage>
#include <QWidget>

class QLineEdit;
class QToolButton;
class QPushButton;
class QWebEngineView;

namespace lumitra {
class EngineProfile;
}

namespace lumitra::ui {

class Dialogs;

// A page of the sign-in window: an ordinary browser page, which may open the pop-ups a sign-in
// needs (a captcha window, say) — unlike the search's page.
class SignInPage : public QWebEnginePage
{
    Q_OBJECT
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    QWebEnginePage *createWindow(WebWindowType type) override;
};

// 登录网站: the user opens a forum here and signs in as in any browser, in the profile the search
// uses, so the search sees the forum as a member does. Cookies can also be imported from a
// Netscape-format file, and every sign-in forgotten.
class SignInWindow : public QWidget
{
    Q_OBJECT
public:
    SignInWindow(EngineProfile &profile, Dialogs &dialogs, QWidget *parent = nullptr);
    ~SignInWindow() override;

    void open(const QString &address);
    void importCookies();   // asks for the file
    void importCookiesFrom(const QString &path);
    void clearSignIns();    // asks first

    QWebEngineView *view() const { return m_view; }
    QLineEdit *addressEdit() const { return m_address; }

private:
    EngineProfile &m_profile;
    Dialogs &m_dialogs;
    QLineEdit *m_address = nullptr;
    QToolButton *m_back = nullptr, *m_forward = nullptr, *m_reload = nullptr;
    QPushButton *m_import = nullptr, *m_clear = nullptr;
    QWebEngineView *m_view = nullptr;
    SignInPage *m_page = nullptr;
};

} // namespace lumitra::ui
