#pragma once

#include "core/browser.h"

#include <QWebEnginePage>
#include <QWebEngineView>

class QWebEngineProfile;

namespace lumitra {

// Call before the QApplication is made: the engine wants shared GL contexts, and as root
// Chromium refuses to start unless its sandbox is switched off (only then is it).
void prepareWebEngine();

// A page that never stalls a walk over many sites: scripts cannot open windows or show
// alert, confirm and prompt boxes, a page's "leave this page?" question is answered with
// leave, and file pickers are refused.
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
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    QStringList chooseFiles(FileSelectionMode, const QStringList &, const QStringList &) override
    {
        return {};
    }
};

// The embedded browser over Qt WebEngine. Every page runs in an off-the-record profile of its
// own; clearHistoryAndCache() replaces it with a fresh one.
class WebBrowser : public QWebEngineView, public Browser
{
    Q_OBJECT
public:
    explicit WebBrowser(QWidget *parent = nullptr);
    ~WebBrowser() override;

    void navigate(const QString &address) override;
    QString locationUrl() const override;
    int pageComplete() const override { return m_pageComplete; }
    void setPageComplete(int value) override { m_pageComplete = value; }
    void readLinks(std::function<void(QList<Link>)> done) override;

    // Forgets the visited addresses, the back/forward list and every cached page.
    void clearHistoryAndCache();

    void setLinkReadTimeout(int milliseconds) { m_linkReadTimeout = milliseconds; }
    QWebEngineProfile *profile() const { return m_profile; }

    // The address a user's address line becomes; about:blank when it cannot be loaded.
    static QUrl urlForAddress(const QString &address);

Q_SIGNALS:
    // The document of the latest navigation finished loading, or failed to.
    void documentComplete();

private:
    void installFreshPage();

    QWebEngineProfile *m_profile = nullptr;
    GuardedPage *m_page = nullptr;
    int m_pageComplete = 0;
    int m_linkReadTimeout = 15000;
};

} // namespace lumitra
