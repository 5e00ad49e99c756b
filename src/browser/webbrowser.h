#pragma once

#include "core/search/browser.h"
#include "core/search/proxy.h"
#include "core/search/hostwalk.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

class QTimer;
class QWebEngineProfile;
class QWebEngineLoadingInfo;

namespace lumitra {

// What the engine may say on standard error: the window leaves its messages as they are
// (but for the program's own word about the sandbox); the command line keeps them out of the
// way of its own output.
enum class EngineMessages { Normal, Quiet };

// Call before the QApplication is made: the engine wants shared GL contexts, and as root
// Chromium refuses to start unless its sandbox is switched off (only then is it, and the
// program says so in its own words).
void prepareWebEngine(EngineMessages messages = EngineMessages::Normal);
// Every page of this process goes through the proxy (none: directly), its user and password
// answered when it asks; before the engine's first page. A proxy that cannot be reached fails
// the page (ERR_PROXY_CONNECTION_FAILED): there is no falling back to a direct connection.
void useProxy(const ProxyAddress &proxy);
// Qt's own texts (file dialogs, their buttons, standard menus, command-line errors) in
// Chinese, and the engine's own pages (its error pages) in Chinese too. Call once the application
// object exists and before the engine starts. Returns whether Qt's translation was found.
bool useChineseTexts();

// Whether the program's own notes about the engine (the sandbox as root) are printed; on by default.
void setEngineNotes(bool shown);

// A page that never stalls a walk over many sites: scripts cannot open windows or show
// alert, confirm and prompt boxes, a page's "leave this page?" question is answered with
// leave, file pickers are refused, and pages' console messages go nowhere.
class GuardedPage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit GuardedPage(QWebEngineProfile *profile, QObject *parent = nullptr);

protected:
    void javaScriptAlert(const QUrl &, const QString &) override {}
    bool javaScriptConfirm(const QUrl &, const QString &message) override;
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override
    {
        return false;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int,
                                  const QString &) override
    {
    }
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    QStringList chooseFiles(FileSelectionMode, const QStringList &, const QStringList &) override
    {
        return {};
    }
};

// The embedded browser over Qt WebEngine.
//
// One page serves navigation after navigation while things go well. A page whose renderer
// stops answering (a script that never ends, an unload handler that holds the next document)
// or dies costs only itself: the next navigation, or a retry of the stuck one, gets a fresh
// page in a fresh renderer process.
class WebBrowser : public QWebEngineView, public Browser
{
    Q_OBJECT
public:
    // With its own off-the-record profile.
    explicit WebBrowser(QWidget *parent = nullptr);
    // On a profile that outlives the browser (where sign-ins are kept).
    explicit WebBrowser(QWebEngineProfile *profile, QWidget *parent = nullptr);
    ~WebBrowser() override;

    void navigate(const QString &address) override;
    QString locationUrl() const override;
    bool pageComplete() const override { return m_pageComplete; }
    LoadReport loadReport() const override { return m_report; }
    void readLinks(const LinkPrefilter &prefilter, std::function<void(LinkRead)> done) override;
    // Every link, unfiltered.
    void readLinks(std::function<void(LinkRead)> done) { readLinks(LinkPrefilter{}, std::move(done)); }

    // Forgets the visited addresses, the back/forward list and every cached page; keeps the
    // profile's cookies and site storage (sign-ins).
    void clearHistoryAndCache() override;
    void readPosts(std::function<void(PostRead)> done) override;
    void keepEvidence(const QString &base, std::function<void(QString)> done) override;
    // At most this much of a page's markup, and of its picture, is kept.
    static constexpr qsizetype kMostEvidenceHtml = 100 * 1024;
    static constexpr qsizetype kMostEvidencePng = 100 * 1024;

    // Limits, changeable for tests.
    void setLinkReadTimeout(int milliseconds) { m_linkReadTimeout = milliseconds; }
    void setUnresponsiveAfter(int milliseconds) { m_unresponsiveAfter = milliseconds; }
    void setLinkSlice(int links) { m_linkSlice = links; }
    void setRowSlice(int rows) { m_rowSlice = rows; }
    // How long after a page without thread rows they are looked for once more (a list drawn late).
    void setLateListWait(int milliseconds) { m_lateListMs = milliseconds; }

    QWebEngineProfile *profile() const { return m_profile; }
    GuardedPage *guardedPage() const { return m_page; }
    int freshPages() const { return m_freshPages; } // pages made after the first one

    // The address a user's address line becomes; about:blank when it cannot be loaded.
    static QUrl urlForAddress(const QString &address);

Q_SIGNALS:
    // The document of the latest navigation finished loading, or failed to (the page is complete).
    void documentComplete();
    // The user asked for a context menu over the page (the program offers its own).
    void contextMenuWanted(const QPoint &globalPos);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct Read;

    void installFreshPage();
    void releasePage(GuardedPage *page);
    void startLoad(const QUrl &url);
    void onLoadingChanged(const QWebEngineLoadingInfo &info);
    void onLoadFinished(bool ok);
    void onRendererTerminated();
    void completed(); // the page is complete: told to the search and to whoever listens
    void watch();
    void readSlice(const std::shared_ptr<Read> &read);
    void linksRead(const std::shared_ptr<Read> &read, const QString &json);
    void rowsRead(const std::shared_ptr<Read> &read, const QString &json);
    void finishRead(std::shared_ptr<Read> read, LinkRead::Status status); // by value: it may be m_read

    QWebEngineProfile *m_profile = nullptr;
    bool m_ownsProfile = false;
    GuardedPage *m_page = nullptr;
    QList<QMetaObject::Connection> m_pageConnections; // ours only: the view has its own
    bool m_pageComplete = false;
    int m_freshPages = -1;

    // The latest navigation.
    quint64 m_navigation = 0;
    QUrl m_url;
    QElapsedTimer m_sinceNavigate;
    LoadReport m_report;
    bool m_loading = false;
    bool m_retried = false;
    bool m_needFreshPage = false;

    // Whether the page's renderer answers while a load is under way.
    QTimer *m_watchdog = nullptr;
    quint64 m_probe = 0;
    QElapsedTimer m_probeSent;
    bool m_probeOutstanding = false;

    std::shared_ptr<Read> m_read;
    quint64 m_reads = 0;

    int m_linkReadTimeout = 15000;
    int m_scriptCheckWaits = 0; // of the latest navigation
    int m_unresponsiveAfter = 5000;
    int m_linkSlice = 20000;
    int m_rowSlice = 5000;
    int m_lateListMs = 1500;
};

// Pages for a walk by host, all on one profile: each a browser of its own, so that a stuck page
// of one forum never holds another's.
class ProfileBrowsers : public BrowserFactory
{
public:
    explicit ProfileBrowsers(QWebEngineProfile *profile) : m_profile(profile) {}
    std::unique_ptr<Browser> newBrowser() override { return std::make_unique<WebBrowser>(m_profile); }

private:
    QWebEngineProfile *m_profile;
};

} // namespace lumitra
