/*
 * Provides a browser window in the engine profile the search uses, where the user opens a forum
 * and signs in as in any browser. An address bar with back, forward and reload drives one view.
 * Cookies can also be imported from a file, or every sign-in can be cleared from the profile.
 * SignInPage lets pop-ups open in small views of their own in the same profile, so whatever they
 * set is shared with the search. The destructor deletes the view first, so that its page goes
 * before the profile.
 */
#include "ui/signinwindow.h"

#include "browser/engineprofile.h"
#include "core/files/cookiefile.h"
#include "core/base/errors.h"
#include "ui/appearance.h"
#include "ui/dialogs.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineView>

namespace lumitra::ui {

// Every pop-up, whatever its type, gets a new top-level view. The page is a child of that view and
// goes with it when the view closes itself on WA_DeleteOnClose. Returning the page lets the engine
// load the pop-up into it.
QWebEnginePage *SignInPage::createWindow(WebWindowType)
{
    // A pop-up of the sign-in: a small window of its own, in the same profile.
    auto *view = new QWebEngineView;
    view->setAttribute(Qt::WA_DeleteOnClose);
    // The same profile, so cookies set in the pop-up reach the sign-in and the search.
    auto *page = new SignInPage(profile(), view);
    view->setPage(page);
    // A script's window.close() closes the whole pop-up view.
    connect(page, &QWebEnginePage::windowCloseRequested, view, &QWidget::close);
    view->resize(480, 420);
    view->show();
    return page;
}

SignInWindow::SignInWindow(EngineProfile &profile, Dialogs &dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window), m_profile(profile), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("signInForm"));
    setWindowTitle(QStringLiteral("登录网站"));
    setWindowIcon(programIcon());
    setFont(songti(12));
    resize(820, 600);

    // The button pointer is taken by reference, so each call fills in its member.
    const auto tool = [this](QToolButton *&b, const char *name, const QString &text, QStyle::StandardPixmap icon) {
        b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(text);
        b->setIcon(style()->standardIcon(icon));
        b->setAutoRaise(true);
    };
    tool(m_back, "BackButton", QStringLiteral("后退"), QStyle::SP_ArrowBack);
    tool(m_forward, "ForwardButton", QStringLiteral("前进"), QStyle::SP_ArrowForward);
    tool(m_reload, "ReloadButton", QStringLiteral("刷新"), QStyle::SP_BrowserReload);
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("AddressEdit"));
    m_address->setPlaceholderText(QStringLiteral("输入论坛的网址，在下面登录"));
    m_import = new QPushButton(QStringLiteral("导入Cookie文件..."), this);
    m_import->setObjectName(QStringLiteral("ImportCookiesButton"));
    m_clear = new QPushButton(QStringLiteral("清除登录信息"), this);
    m_clear->setObjectName(QStringLiteral("ClearSignInsButton"));

    m_view = new QWebEngineView(this);
    m_view->setObjectName(QStringLiteral("SignInView"));
    // The page shares the search's profile and is a child of the view.
    m_page = new SignInPage(m_profile.profile(), m_view);
    m_view->setPage(m_page);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(4, 4, 4, 4);
    // The casts give the initializer list one element type.
    for (QWidget *w : {static_cast<QWidget *>(m_back), static_cast<QWidget *>(m_forward),
                       static_cast<QWidget *>(m_reload), static_cast<QWidget *>(m_address)})
        bar->addWidget(w);
    // The address field takes the spare width of the bar.
    bar->setStretchFactor(m_address, 1);
    bar->addWidget(m_import);
    bar->addWidget(m_clear);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(m_view, 1);

    connect(m_address, &QLineEdit::returnPressed, this, [this] { open(m_address->text()); });
    connect(m_back, &QToolButton::clicked, m_view, &QWebEngineView::back);
    connect(m_forward, &QToolButton::clicked, m_view, &QWebEngineView::forward);
    connect(m_reload, &QToolButton::clicked, m_view, &QWebEngineView::reload);
    // Every navigation updates the address field and the state of back and forward. Both buttons
    // start disabled because the history is empty.
    connect(m_view, &QWebEngineView::urlChanged, this, [this](const QUrl &url) {
        m_address->setText(url.toString());
        m_back->setEnabled(m_view->history()->canGoBack());
        m_forward->setEnabled(m_view->history()->canGoForward());
    });
    connect(m_import, &QPushButton::clicked, this, &SignInWindow::importCookies);
    connect(m_clear, &QPushButton::clicked, this, &SignInWindow::clearSignIns);
    m_back->setEnabled(false);
    m_forward->setEnabled(false);
}

SignInWindow::~SignInWindow()
{
    delete m_view; // its page goes before the profile does
}

void SignInWindow::open(const QString &address)
{
    // fromUserInput turns "example.com" into an http address. Blank input gives an empty URL, so
    // nothing is loaded.
    const QUrl url = QUrl::fromUserInput(address.trimmed());
    if (url.isValid() && !url.isEmpty())
        m_view->load(url);
}

void SignInWindow::importCookies()
{
    const QString path = m_dialogs.openFile(this, QStringLiteral("导入Cookie文件"), QString(),
                                            QStringLiteral("Cookie 文件 (*.txt)|*.txt|所有文件 (*.*)|*.*"),
                                            QStringLiteral("txt"));
    // An empty path means the dialog was cancelled.
    if (!path.isEmpty())
        importCookiesFrom(path);
}

void SignInWindow::importCookiesFrom(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened is reported, and nothing is imported.
    if (!file.open(QIODevice::ReadOnly)) {
        m_dialogs.error(this, cannotOpenMessage(path));
        return;
    }
    // The whole file is read and parsed at once, and the parsed cookies go into the profile. The
    // message reports what the import did.
    const EngineProfile::Imported imported = m_profile.importCookies(parseCookieFile(file.readAll()));
    m_dialogs.information(this, EngineProfile::importMessage(imported));
}

void SignInWindow::clearSignIns()
{
    // Nothing is cleared unless the user confirms.
    if (!m_dialogs.confirm(this, QStringLiteral("清除所有网站的登录信息（Cookie 和网站存储）吗?")))
        return;
    m_profile.clearSignIns();
    m_dialogs.information(this, QStringLiteral("登录信息已清除。"));
}

} // namespace lumitra::ui
