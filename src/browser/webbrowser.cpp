#include "browser/webbrowser.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>

#include <memory>

#include <unistd.h>

namespace lumitra {

namespace {

// Runs in an isolated world, so a page cannot feed back its own version of the DOM helpers.
const QString kReadLinksScript = QStringLiteral(
    "(function () {"
    "  var links = document.links, out = [];"
    "  for (var i = 0; i < links.length; ++i)"
    "    out.push([String(links[i].innerText), String(links[i].href)]);"
    "  return JSON.stringify(out);"
    "})()");

QList<Link> parseLinks(const QVariant &result)
{
    QList<Link> links;
    if (result.typeId() != QMetaType::QString)
        return links;
    const QJsonArray array = QJsonDocument::fromJson(result.toString().toUtf8()).array();
    links.reserve(array.size());
    for (const QJsonValue &item : array) {
        const QJsonArray pair = item.toArray();
        links.append({pair.at(0).toString(), pair.at(1).toString()});
    }
    return links;
}

} // namespace

void prepareWebEngine()
{
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

GuardedPage::GuardedPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
    QWebEngineSettings *s = settings();
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
}

bool GuardedPage::javaScriptConfirm(const QUrl &, const QString &message)
{
    // The engine asks its "leave this page?" question through this same call; a page must
    // never keep the browser from the next address of the list.
    static const QString leavePage = QCoreApplication::translate(
        "QWebEnginePage",
        "Are you sure you want to leave this page? Changes that you made may not be saved.");
    return message == leavePage;
}

WebBrowser::WebBrowser(QWidget *parent)
    : QWebEngineView(parent)
{
    installFreshPage();
}

WebBrowser::~WebBrowser()
{
    // The page must go before its profile.
    delete m_page;
    m_page = nullptr;
    delete m_profile;
}

void WebBrowser::installFreshPage()
{
    QWebEngineProfile *oldProfile = m_profile;
    GuardedPage *oldPage = m_page;

    m_profile = new QWebEngineProfile(this); // no storage name: off the record, memory cache
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_page = new GuardedPage(m_profile, this);

    // A load that a later navigation cuts short reports no end of its own: the engine reports
    // one finish, for the page that is finally shown.
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool) { Q_EMIT documentComplete(); });
    setPage(m_page);

    if (oldPage) {
        oldPage->disconnect(this);
        delete oldPage;
    }
    delete oldProfile;
}

QUrl WebBrowser::urlForAddress(const QString &address)
{
    // Only addresses of documents are loaded; a script address would run inside the page
    // already shown and leave it there, to be harvested again.
    static const QStringList documentSchemes = {QStringLiteral("http"), QStringLiteral("https"),
                                                QStringLiteral("file"), QStringLiteral("about"),
                                                QStringLiteral("data")};
    const QUrl url = address.trimmed().isEmpty() ? QUrl() : QUrl::fromUserInput(address);
    if (!url.isValid() || url.isEmpty() || !documentSchemes.contains(url.scheme().toLower()))
        return QUrl(QStringLiteral("about:blank"));
    return url;
}

void WebBrowser::navigate(const QString &address)
{
    load(urlForAddress(address));
}

QString WebBrowser::locationUrl() const
{
    return url().toString();
}

void WebBrowser::readLinks(std::function<void(QList<Link>)> done)
{
    // Whichever comes first, the answer or the time-out, calls `done`; the other is dropped.
    auto pending = std::make_shared<std::function<void(QList<Link>)>>(std::move(done));
    const auto answer = [pending](QList<Link> links) {
        if (!*pending)
            return;
        auto callback = std::exchange(*pending, nullptr);
        callback(std::move(links));
    };
    QPointer<WebBrowser> self(this);
    m_page->runJavaScript(kReadLinksScript, QWebEngineScript::ApplicationWorld,
                          [self, answer](const QVariant &result) {
                              if (self)
                                  answer(parseLinks(result));
                          });
    QTimer::singleShot(m_linkReadTimeout, this, [answer] { answer({}); });
}

void WebBrowser::clearHistoryAndCache()
{
    // A fresh off-the-record profile starts with an empty cache, no visited links and no
    // history. (Clearing the old profile's cache in place can leave the next load hanging.)
    installFreshPage();
}

} // namespace lumitra
