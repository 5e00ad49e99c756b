// The main window's rooms: the history, the sign-in window, the watches (their window and the
// host that runs them), and what another launch or a notification asks of the window.

#include "ui/Unit1.h"

#include "browser/engineprofile.h"
#include "browser/webbrowser.h"
#include "core/base/errors.h"
#include "core/search/netcheck.h"
#include "ui/DelIECache.h"
#include "ui/Unit4.h"
#include "ui/appearance.h"
#include "ui/bbskit.h"
#include "ui/historywindow.h"
#include "ui/resultmodel.h"
#include "ui/signinwindow.h"
#include "ui/watchhost.h"
#include "ui/watchwindow.h"
#include "service/watchservice.h"
#include "service/desktop.h"
#include "core/watches/scheduler.h"
#include "ui/widgets.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QSpinBox>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTableView>
#include <QVBoxLayout>

namespace lumitra::ui {

// Builds the history window on first use and wires it; later calls only refresh it. Either way it
// is then shown, raised and activated, so callers such as showWatchResults can rely on
// m_historyWindow being non-null afterwards.
void TForm1::HistoryClick()
{
    if (!m_historyWindow) {
        m_historyWindow = new HistoryWindow(history(), m_dialogs);
        // A Qt parent with the Qt::Window flag: the main window owns and deletes it, but it still
        // appears as a top-level window of its own.
        m_historyWindow->setParent(this, Qt::Window);
        connect(m_historyWindow, &HistoryWindow::continueRequested, this, &TForm1::continueFromHistory);
        connect(m_historyWindow, &HistoryWindow::watchRequested, this, [this](const HistoryStore::SearchRow &row) {
            makeWatch(row.settings);
        });
        // Reading news there goes through updateNews to the watch host, which can then update the
        // tray's unread mark.
        connect(m_historyWindow, &HistoryWindow::newsRead, this, &TForm1::updateNews);
    } else {
        m_historyWindow->refresh();
    }
    m_historyWindow->show();
    m_historyWindow->raise();
    m_historyWindow->activateWindow();
}

void TForm1::SignInClick()
{
    // Made once. engineProfile() builds the embedded browser's profile if nothing has needed it
    // yet.
    if (!m_signIn) {
        m_signIn = new SignInWindow(*engineProfile(), m_dialogs, this);
        m_signIn->setWindowFlag(Qt::Window);
    }
    m_signIn->show();
    m_signIn->raise();
    m_signIn->activateWindow();
}

void TForm1::showBrowserMenu(const QPoint &globalPos)
{
    // A stack menu: exec blocks until an entry is chosen or the menu is dismissed, and the menu is
    // destroyed on return.
    QMenu menu(this);
    menu.addAction(QStringLiteral("登录网站...\tCtrl+L"), this, &TForm1::SignInClick);
    menu.addAction(QStringLiteral("导入Cookie文件..."), this, [this] {
        // SignInClick runs first so that m_signIn exists before it is used.
        SignInClick();
        m_signIn->importCookies();
    });
    menu.addAction(QStringLiteral("清除登录信息..."), this, [this] {
        SignInClick();
        m_signIn->clearSignIns();
    });
    menu.exec(globalPos);
}

void TForm1::WatchClick()
{
    // Called for its side effect of creating the window. Unlike the history window, it is
    // refreshed even on its first show.
    watchWindow();
    m_watchWindow->refresh();
    m_watchWindow->show();
    m_watchWindow->raise();
    m_watchWindow->activateWindow();
}

WatchWindow *TForm1::watchWindow()
{
    if (!m_watchWindow) {
        m_watchWindow = new WatchWindow(history(), m_dialogs);
        m_watchWindow->setParent(this, Qt::Window);
        m_watchWindow->setProgram(m_program);
        m_watchWindow->setDataFolder(m_appDir);
        // The predicate reads m_host each time it is called, so it keeps working if a host is
        // adopted after this window exists. With no host, every watch counts as not running.
        m_watchWindow->setRunning([this](qint64 id) { return m_host && m_host->isRunning(id); });
        connect(m_watchWindow, &WatchWindow::runRequested, this, &TForm1::runWatchNow);
        connect(m_watchWindow, &WatchWindow::resultsRequested, this, &TForm1::showWatchResults);
        connect(m_watchWindow, &WatchWindow::changed, this, [this] {
            if (m_host)
                m_host->refresh(); // a changed watch takes effect at its next round
        });
        // Without a host there is no scheduler text yet; adoptWatches supplies it once a host
        // arrives.
        if (m_host)
            m_watchWindow->setSchedulerText(m_host->schedulerText());
    }
    return m_watchWindow;
}

void TForm1::MakeWatchClick()
{
    makeWatch(searchSettings());
}

// For example, listPath "lists/a.txt" gives an absolute source path and the name "a". An empty
// listPath leaves both the source and the name empty, and the watch has no pages.
void TForm1::makeWatch(const SearchSettings &settings)
{
    // A watch of the list, keywords and interval: the list's pages kept inside it.
    Watch w;
    w.source = settings.listPath.isEmpty() ? QString() : QFileInfo(settings.listPath).absoluteFilePath();
    w.name = QFileInfo(settings.listPath).completeBaseName();
    w.mustContain = settings.mustContain;
    w.mustNot = settings.mustNot;
    w.filterEnabled = settings.filterEnabled;
    // The same 1..60 range that setIntervalSeconds keeps. For example, 0 becomes 1 and 90 becomes
    // 60.
    w.intervalSeconds = std::clamp(settings.intervalSeconds, 1, 60);
    if (!settings.listPath.isEmpty()) {
        // If the list cannot be read, the problem is shown, but the watch window still opens with
        // the watch and no pages.
        if (const auto pages = pagesOfListFile(settings.listPath))
            w.pages = *pages;
        else
            showError(pages.problem());
    }
    // WatchClick guarantees that m_watchWindow exists before newWatch is called on it.
    WatchClick();
    m_watchWindow->newWatch(w);
}

void TForm1::runWatchNow(qint64 watchId)
{
    // Without a history store there is nothing to look the watch up in, so a problem value takes
    // the watch's place and is reported below.
    const auto w = history() ? WatchStore(*history()).watch(watchId) : Expected<Watch>(problem(QStringLiteral("历史记录无法使用")));
    if (!w)
        return showError(w.problem());
    if (!m_host)
        return showError(QStringLiteral("监视任务没有运行"));
    // A non-empty string from runNow is its reason, shown to the user. The "started" note appears
    // only when runNow returned no reason and runsWatches() is false.
    if (const QString why = m_host->runNow(watchId, w->name); !why.isEmpty())
        information(why);
    else if (!m_host->runsWatches())
        information(QStringLiteral("已开始运行“%1”。").arg(w->name));
    if (m_watchWindow)
        m_watchWindow->refresh();
}

void TForm1::showWatchResults(qint64 watchId)
{
    // Opens the history window first, creating it if needed, so that m_historyWindow is valid
    // below.
    HistoryClick();
    m_historyWindow->showWatch(watchId); // its news read as it is shown
}

void TForm1::startWatches(const QString &program)
{
    // A second call while a host exists does nothing.
    if (!m_host)
        adoptWatches(std::make_unique<WatchHost>(m_appDir, program));
}

void TForm1::adoptWatches(std::unique_ptr<WatchHost> host)
{
    // Started here, or the program waited hidden and ran the watches: this window carries on.
    m_host = std::move(host);
    // Detaches the host from any Qt parent, so that m_host alone deletes it and no Qt parent
    // deletes it a second time.
    m_host->setParent(nullptr);
    m_program = m_host->program();
    if (m_watchWindow)
        m_watchWindow->setProgram(m_program);
    // The host asks this window whether the user is looking at it. If not, it can fall back to a
    // tray message through notify.
    m_host->setLooking([this] { return isVisible() && isActiveWindow(); });
    m_host->setFallback([this](const QString &title, const QString &text) { notify(title, text); });
    connect(m_host.get(), &WatchHost::schedulerChanged, this, [this](const QString &text) {
        if (m_watchWindow)
            m_watchWindow->setSchedulerText(text);
    });
    connect(m_host.get(), &WatchHost::watchesChanged, this, [this] {
        if (m_watchWindow && m_watchWindow->isVisible())
            m_watchWindow->refresh();
    });
    connect(m_host.get(), &WatchHost::roundFinished, this, [this] {
        if (m_watchWindow && m_watchWindow->isVisible())
            m_watchWindow->refresh();
    });
    connect(m_host.get(), &WatchHost::newsChanged, this, [this](qint64 unseen) {
        m_unseen = unseen;
        // The tray's icon says that news is waiting.
        antTaskbarIcon1->setIcon(unseen > 0 ? programIconWithNews() : programIcon());
        updateTrayToolTip();
    });
    // The indicator shows only the first line, for example "监视任务：a" for "a\nb", with the whole
    // text in its tooltip. The property marks the text as a watch problem.
    connect(m_host.get(), &WatchHost::problem, this, [this](const QString &text) {
        m_indicator->setToolTip(text);
        m_indicator->setText(QStringLiteral("监视任务：") + text.section(QLatin1Char('\n'), 0, 0));
        m_indicator->setProperty("newsProblem", true);
        m_indicator->show();
    });
    // Once the messages that waited have gone, their problem is no more to be said.
    connect(m_host.get(), &WatchHost::problemOver, this, [this] {
        // The indicator is hidden only if it still shows a watch problem. pageHarvested and
        // resultsCleared clear the mark, so their text is left alone.
        if (m_indicator->property("newsProblem").toBool()) {
            m_indicator->setProperty("newsProblem", false);
            m_indicator->hide();
        }
    });
    connect(m_host.get(), &WatchHost::openWatch, this, &TForm1::showWatchResults);
    connect(m_host.get(), &WatchHost::openSignin, this, &TForm1::openSignin);
    connect(m_host.get(), &WatchHost::openAddress, this, [this](const QString &url) { openOrSay(m_dialogs, this, QUrl(url)); });
    // Started only after every connection is made, so signals emitted while the host starts are
    // received.
    m_host->start();
    if (m_watchWindow)
        m_watchWindow->setSchedulerText(m_host->schedulerText());
}

WatchService *TForm1::watchService() const
{
    return m_host ? m_host->service() : nullptr;
}

void TForm1::openSignin(const QString &site)
{
    SignInClick();
    // An empty site only brings the sign-in window forward.
    if (!site.isEmpty())
        m_signIn->open(site);
}

void TForm1::updateNews()
{
    if (m_host)
        m_host->updateNews();
}

void TForm1::notify(const QString &title, const QString &text)
{
    // An injected notifier wins. Otherwise the tray shows the message for 15 seconds, and with
    // neither, nothing is said.
    if (m_notify)
        m_notify(title, text);
    else if (m_trayAvailable)
        antTaskbarIcon1->showMessage(title, text, QSystemTrayIcon::Information, 15000);
}

void TForm1::launchRequested(const QJsonObject &request)
{
    // Another launch: this window comes forward, out of the tray too, with the list it was given.
    const QString token = request.value(QStringLiteral("xdg_activation_token")).toString();
    // Placed in the environment before N17Click brings the window forward, so that call can use
    // it.
    if (!token.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    const QString startup = request.value(QStringLiteral("desktop_startup_id")).toString();
    if (!startup.isEmpty())
        useStartupId(startup);
    N17Click();
    const QString list = request.value(QStringLiteral("list")).toString();
    if (!list.isEmpty())
        listDropped(list);
    // A desktop notification's 打开, from the service that showed it.
    if (const qint64 watch = request.value(QStringLiteral("show_watch")).toInteger(); watch > 0)
        showWatchResults(watch);
    if (const QString site = request.value(QStringLiteral("signin")).toString(); !site.isEmpty())
        openSignin(site);
}

void TForm1::showAtStart(bool hidden)
{
    if (!hidden) {
        show();
        return;
    }
    // In the tray when there is one; never out of reach otherwise.
    if (m_trayAvailable) {
        N17->setEnabled(true);
        N18->setEnabled(false);
    } else {
        showMinimized();
    }
}

void TForm1::continueFromHistory(const HistoryStore::SearchRow &search)
{
    // Ignored while a search runs or while the continue button is disabled, since toolbarChanged
    // enables it only in the idle set.
    if (m_search->isActive() || !SpeedButton4->isEnabled())
        return;
    // The settings of that search, then on from the line after its last page.
    SearchSettings settings = searchSettings();
    settings.mustContain = search.settings.mustContain;
    settings.mustNot = search.settings.mustNot;
    settings.filterEnabled = search.settings.filterEnabled;
    settings.intervalSeconds = search.settings.intervalSeconds;
    settings.match = search.settings.match;
    // Written to the controls before the session is told, because the session takes its settings
    // from the controls when it asks for them.
    applySettings(settings);
    m_search->listChosen(search.settings.listPath);
    m_search->continueFrom(search.lastLine);
}

} // namespace lumitra::ui
