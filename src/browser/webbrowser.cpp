#include "browser/webbrowser.h"

#include "browser/pagescripts.h"

#include "core/base/errors.h"
#include "core/files/atomicfile.h"
#include "core/files/lines.h"
#include "core/search/linkslice.h"
#include "core/search/pacing.h"
#include "core/threads/rows.h"

#include <QAuthenticator>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QCoreApplication>
#include <QJsonArray>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>

#include <algorithm>
#include <chrono>

#include <cstdio>
#include <unistd.h>

namespace lumitra {

namespace {


const QString kProbeScript = QStringLiteral("0");
constexpr int kWatchEveryMs = 500;
constexpr int kScriptCheckWaits = 3;     // reads again after a script check, at most
constexpr int kScriptCheckWaitMs = 2500; // apart
constexpr int kCacheSettleMs = 100; // measured: a gap of 50 ms after clearing the cache suffices
constexpr char kClearedAt[] = "lumitraCacheClearedAt"; // on the profile: when its cache was last cleared

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QString filterLiteral(const LinkPrefilter &f)
{
    const QJsonArray array{f.enabled, QJsonArray::fromStringList(f.mustContain),
                           QJsonArray::fromStringList(f.mustNot), f.findNext, f.nextSelector};
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace

namespace {

QtMessageHandler g_previousHandler = nullptr;
bool g_quiet = false;
bool g_sandboxOffByUs = false;
bool g_notes = true;

void engineMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QLatin1String category(context.category ? context.category : "");
    if (message.startsWith(QLatin1String("Sandboxing disabled by user"))) {
        if (!g_notes)
            return;
        if (g_sandboxOffByUs) {
            std::fputs("lumitra: 以 root 身份运行，程序关闭了浏览器引擎的沙箱（Chromium 不许 root 使用沙箱）。\n", stderr);
            return;
        }
    } else if (g_quiet && (category.startsWith(QLatin1String("qt.webenginecontext"))
                           || category == QLatin1String("js")
                           || message.contains(QLatin1String("No suitable graphics backend"))
                           || message.startsWith(QLatin1String("WebEngineContext used before"))
                           || message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))) {
        return;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

bool useChineseTexts()
{
    // The engine takes its interface language from the default locale when it starts.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

void setEngineNotes(bool shown)
{
    g_notes = shown;
}

void prepareWebEngine(EngineMessages messages)
{
    // The engine draws in software: it shows forum listings, and a GPU context would cost the
    // program tens of megabytes while it waits in the tray, before any page is shown. Whoever
    // sets these knows better.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    QByteArray chromium = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!chromium.contains("-gpu"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (chromium + " --disable-gpu").trimmed());
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        g_sandboxOffByUs = true;
    }
    g_quiet = messages == EngineMessages::Quiet;
    if (g_quiet) {
        // Chromium's own log lines go to standard error unless told otherwise.
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        if (!flags.contains("--log-level"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --log-level=3").trimmed());
    }
    g_previousHandler = qInstallMessageHandler(engineMessages);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

namespace {
ProxyAddress g_proxy; // this process's, as useProxy set it
} // namespace

void useProxy(const ProxyAddress &proxy)
{
    g_proxy = proxy;
    if (proxy.isEmpty())
        return;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --proxy-server=" + proxy.server().toUtf8();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}

GuardedPage::GuardedPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this, [](const QUrl &, QAuthenticator *auth, const QString &) {
        if (!g_proxy.user.isEmpty()) {
            auth->setUser(g_proxy.user);
            auth->setPassword(g_proxy.password);
        }
    });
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

// ---- the browser ---------------------------------------------------------------------------

struct WebBrowser::Read
{
    quint64 id = 0;
    QPointer<GuardedPage> page;
    QString filter;
    bool rowsPhase = false; // the thread rows are read first, when asked for
    bool lookedAgain = false; // a page without rows was looked at once more
    QString next;           // [findNext, selector], for the rows script
    std::function<void(LinkRead)> done;
    LinkRead result;
    QTimer *deadline = nullptr;
    bool finished = false;
};

WebBrowser::WebBrowser(QWidget *parent)
    : WebBrowser(nullptr, parent)
{
}

WebBrowser::WebBrowser(QWebEngineProfile *profile, QWidget *parent)
    : QWebEngineView(parent), m_profile(profile)
{
    if (!m_profile) {
        m_profile = new QWebEngineProfile(this); // no storage name: off the record
        m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        m_ownsProfile = true;
    }
    m_watchdog = new QTimer(this);
    m_watchdog->setInterval(kWatchEveryMs);
    connect(m_watchdog, &QTimer::timeout, this, &WebBrowser::watch);
    installFreshPage();
}

WebBrowser::~WebBrowser()
{
    if (m_read)
        finishRead(m_read, LinkRead::Status::TimedOut);
    // The page must go before its profile.
    releasePage(std::exchange(m_page, nullptr));
    if (m_ownsProfile)
        delete m_profile;
}

void WebBrowser::installFreshPage()
{
    GuardedPage *old = std::exchange(m_page, new GuardedPage(m_profile, this));
    // The forum's icon is of no use here: one request less to each forum for every page.
    m_page->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    ++m_freshPages;
    releasePage(old);
    m_pageConnections = {
        connect(m_page, &QWebEnginePage::loadingChanged, this, &WebBrowser::onLoadingChanged),
        // A load that a later navigation cuts short reports no end of its own: the engine
        // reports one finish, for the page that is finally shown.
        connect(m_page, &QWebEnginePage::loadFinished, this, &WebBrowser::onLoadFinished),
        connect(m_page, &QWebEnginePage::renderProcessTerminated, this, &WebBrowser::onRendererTerminated),
    };
    setPage(m_page);
    m_probeOutstanding = false;
}

void WebBrowser::releasePage(GuardedPage *page)
{
    if (!page)
        return;
    for (const QMetaObject::Connection &c : std::exchange(m_pageConnections, {}))
        disconnect(c);
    // Going, the page answers its pending script calls with nothing; the reads check which
    // page they belong to. Its renderer, stuck or not, is ended by the engine.
    delete page;
}

QUrl WebBrowser::urlForAddress(const QString &address)
{
    // Only addresses of documents are loaded; a script address would run inside the page
    // already shown and leave it there, to be harvested again.
    static const QStringList documentSchemes = {QStringLiteral("http"), QStringLiteral("https"),
                                                QStringLiteral("file"), QStringLiteral("about"),
                                                QStringLiteral("data")};
    // An address longer than any browser takes is never parsed (nor loaded).
    const QUrl url = address.trimmed().isEmpty() || address.size() > kLongestAddress ? QUrl() : QUrl::fromUserInput(address);
    if (!url.isValid() || url.isEmpty() || !documentSchemes.contains(url.scheme().toLower()))
        return QUrl(QStringLiteral("about:blank"));
    return url;
}

void WebBrowser::navigate(const QString &address)
{
    if (m_read) // a read of the page being left ends with what it has
        finishRead(m_read, LinkRead::Status::Read);
    if (std::exchange(m_needFreshPage, false))
        installFreshPage();
    ++m_navigation;
    m_scriptCheckWaits = 0;
    m_pageComplete = false;
    m_url = urlForAddress(address);
    m_report = LoadReport{};
    m_retried = false;
    m_sinceNavigate.start();
    startLoad(m_url);
}

void WebBrowser::startLoad(const QUrl &url)
{
    m_loading = true;
    m_probeOutstanding = false;
    m_watchdog->start();
    // The cache is the profile's: every page of it waits for a clearing to settle, not only the
    // one that cleared it (a page loading meanwhile may never finish).
    // A load started right after the cache was cleared can hang: such a load waits a moment.
    const QVariant clearedAt = m_profile->property(kClearedAt);
    const qint64 sinceClear = steadyMs() - clearedAt.toLongLong();
    if (clearedAt.isValid() && sinceClear < kCacheSettleMs) {
        const quint64 navigation = m_navigation;
        QTimer::singleShot(int(kCacheSettleMs - sinceClear), this, [this, navigation, url] {
            if (navigation == m_navigation)
                m_page->load(url);
        });
        return;
    }
    m_page->load(url);
}

QString WebBrowser::locationUrl() const
{
    return url().toString();
}

void WebBrowser::onLoadingChanged(const QWebEngineLoadingInfo &info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        m_report.state = LoadReport::State::Succeeded;
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        m_report.state = LoadReport::State::Failed;
        if (info.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain)
            m_report.error = info.errorString();
        break;
    }
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
        m_report.httpStatus = info.errorCode();
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // Engines that show the answer's headers let a throttled host say how long to wait.
    const auto headers = info.responseHeaders();
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
        if (it.key().compare("retry-after", Qt::CaseInsensitive) == 0)
            m_report.retryAfterMs = retryAfterMs(it.value(), QDateTime::currentDateTimeUtc());
#endif
}

void WebBrowser::onLoadFinished(bool ok)
{
    m_loading = false;
    m_watchdog->stop();
    if (m_report.state == LoadReport::State::Pending)
        m_report.state = ok ? LoadReport::State::Succeeded : LoadReport::State::Failed;
    m_report.loadMs = m_sinceNavigate.elapsed();
    m_report.finalUrl = m_page->url().toString();
    completed();
}

void WebBrowser::completed()
{
    m_pageComplete = true;
    documentCompleted();
    Q_EMIT documentComplete();
}

void WebBrowser::onRendererTerminated()
{
    // Crashed, out of memory or killed: told at once, and the next navigation starts afresh.
    m_report.rendererGone = true;
    m_needFreshPage = true;
    if (m_read)
        finishRead(m_read, LinkRead::Status::RendererGone);
    if (m_loading) {
        m_loading = false;
        m_watchdog->stop();
        m_report.loadMs = m_sinceNavigate.elapsed();
        completed();
    }
}

void WebBrowser::watch()
{
    // While a load is under way, the page's renderer must answer a trivial script now and
    // then. One that does not is busy in a script of its own or of the page being left (an
    // unload handler that never ends): the load is retried once in a fresh page.
    if (!m_loading) {
        m_watchdog->stop();
        return;
    }
    if (m_probeOutstanding) {
        if (m_probeSent.elapsed() < m_unresponsiveAfter)
            return;
        m_probeOutstanding = false;
        if (m_retried) {
            m_watchdog->stop(); // the page costs itself; its wait runs out as any page's would
            return;
        }
        m_retried = true;
        installFreshPage();
        startLoad(m_url);
        return;
    }
    const quint64 probe = ++m_probe;
    m_probeOutstanding = true;
    m_probeSent.start();
    QPointer<WebBrowser> self(this);
    QPointer<GuardedPage> page(m_page);
    m_page->runJavaScript(kProbeScript, QWebEngineScript::ApplicationWorld,
                          [self, page, probe](const QVariant &) {
                              if (self && page && self->m_page == page && self->m_probe == probe)
                                  self->m_probeOutstanding = false;
                          });
}

void WebBrowser::readLinks(const LinkPrefilter &prefilter, std::function<void(LinkRead)> done)
{
    // A script check that passes by itself (sets its cookie and loads the page again) is waited
    // for, a few seconds at most, and the page it leads to is what is read.
    const quint64 navigation = m_navigation;
    auto answer = [this, prefilter, navigation, done = std::move(done)](LinkRead result) mutable {
        if (result.status == LinkRead::Status::Read && result.challenge.startsWith(QLatin1String("script_check"))
            && navigation == m_navigation && m_scriptCheckWaits < kScriptCheckWaits) {
            ++m_scriptCheckWaits;
            QTimer::singleShot(kScriptCheckWaitMs, this, [this, prefilter, done = std::move(done)]() mutable {
                readLinks(prefilter, std::move(done));
            });
            return;
        }
        done(std::move(result));
    };
    if (m_read)
        finishRead(m_read, LinkRead::Status::Read);
    auto read = std::make_shared<Read>();
    read->id = ++m_reads;
    read->page = m_page;
    read->filter = filterLiteral(prefilter);
    read->rowsPhase = prefilter.rows;
    read->result.rowsAsked = prefilter.rows;
    read->next = QString::fromUtf8(QJsonDocument(QJsonArray{prefilter.findNext, prefilter.nextSelector}).toJson(QJsonDocument::Compact));
    read->done = std::move(answer);
    read->deadline = new QTimer(this);
    read->deadline->setSingleShot(true);
    read->deadline->setInterval(m_linkReadTimeout);
    connect(read->deadline, &QTimer::timeout, this, [this, weak = std::weak_ptr<Read>(read)] {
        if (auto r = weak.lock()) {
            m_needFreshPage = true; // a renderer that does not answer is not used again
            finishRead(r, LinkRead::Status::TimedOut);
        }
    });
    m_read = read;
    // A page read before it finished loading (its wait is over) is not retried any more.
    m_loading = false;
    m_watchdog->stop();
    readSlice(read);
}

void WebBrowser::readPosts(std::function<void(PostRead)> done)
{
    if (!m_page) {
        done(PostRead{});
        return;
    }
    // One answer, whichever comes first: the page's, or the limit's.
    auto once = std::make_shared<std::function<void(PostRead)>>(std::move(done));
    const auto answer = [once](PostRead read) {
        if (*once) {
            auto call = std::move(*once);
            *once = nullptr;
            call(std::move(read));
        }
    };
    QTimer::singleShot(m_linkReadTimeout, this, [answer] { answer(PostRead{}); });
    m_page->runJavaScript(readPostsScript(), QWebEngineScript::ApplicationWorld, [answer](const QVariant &result) {
        const QJsonObject o = QJsonDocument::fromJson(result.toString().toUtf8()).object();
        PostRead read;
        read.answered = !o.isEmpty();
        for (const QJsonValue &p : o.value(QStringLiteral("posts")).toArray())
            read.posts.append({p.toArray().at(0).toString(), p.toArray().at(1).toString()});
        for (const QJsonValue &p : o.value(QStringLiteral("pages")).toArray())
            read.pageLinks.append({p.toArray().at(0).toInt(), p.toArray().at(1).toString()});
        read.text = o.value(QStringLiteral("text")).toString();
        answer(std::move(read));
    });
}

namespace {

// A file of the evidence, written whole or not at all; false when it could not be.
bool keepFile(const QString &path, QByteArrayView bytes)
{
    try {
        writeDataFile(path, bytes);
        return true;
    } catch (const Error &) {
        return false;
    }
}

} // namespace

void WebBrowser::keepEvidence(const QString &base, std::function<void(QString)> done)
{
    if (!m_page || !QDir().mkpath(QFileInfo(base).path())) {
        done(QString());
        return;
    }
    // The picture first, as the view shows it now (none where the engine draws nothing), scaled
    // down until it is small.
    QImage picture = grab().toImage();
    if (!picture.isNull() && picture.width() > 0 && !picture.allGray()) {
        picture = picture.scaledToWidth(std::min(picture.width(), 800), Qt::SmoothTransformation);
        for (;;) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
            if (bytes.size() <= kMostEvidencePng || picture.width() < 100) {
                if (bytes.size() <= kMostEvidencePng)
                    (void)keepFile(base + QStringLiteral(".png"), bytes); // a picture is a help, not a must
                break;
            }
            picture = picture.scaledToWidth(picture.width() / 2, Qt::SmoothTransformation);
        }
    }
    // Then its markup, as the page has it now.
    auto once = std::make_shared<std::function<void(QString)>>(std::move(done));
    const auto answer = [once](const QString &file) {
        if (*once)
            std::exchange(*once, nullptr)(file);
    };
    QTimer::singleShot(m_linkReadTimeout, this, [answer] { answer(QString()); });
    const QString address = m_report.finalUrl.isEmpty() ? m_url.toString() : m_report.finalUrl;
    m_page->runJavaScript(QStringLiteral("document.documentElement ? document.documentElement.outerHTML : ''"),
                          QWebEngineScript::ApplicationWorld, [answer, base, address](const QVariant &result) {
                              QByteArray html = QStringLiteral("<!-- %1 -->\n").arg(QString(address).replace(QStringLiteral("--"), QStringLiteral("%2D%2D")))
                                                    .toUtf8() + result.toString().toUtf8();
                              if (html.size() > kMostEvidenceHtml)
                                  html = html.left(kMostEvidenceHtml) + "\n<!-- cut -->\n";
                              const QString file = base + QStringLiteral(".html");
                              answer(keepFile(file, html) ? file : QString());
                          });
}

void WebBrowser::readSlice(const std::shared_ptr<Read> &read)
{
    if (!read->page) {
        finishRead(read, LinkRead::Status::TimedOut);
        return;
    }
    read->deadline->start(); // each slice has the whole limit
    const QString script = read->rowsPhase ? readRowsScript().arg(read->id).arg(m_rowSlice).arg(read->next)
                                           : readSliceScript().arg(read->id).arg(m_linkSlice).arg(read->filter);
    QPointer<WebBrowser> self(this);
    std::weak_ptr<Read> weak = read;
    read->page->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                              [self, weak](const QVariant &result) {
                                  auto r = weak.lock();
                                  if (!self || !r || r->finished)
                                      return;
                                  const QString json = result.typeId() == QMetaType::QString
                                                           ? result.toString()
                                                           : QString();
                                  if (r->rowsPhase)
                                      self->rowsRead(r, json);
                                  else
                                      self->linksRead(r, json);
                              });
}

namespace {

// What every slice, of links or of rows, tells of the page; false when there was no slice.
template <typename Slice>
bool tookSlice(LinkRead &result, const std::optional<Slice> &slice)
{
    if (!slice)
        return false;
    result.total = slice->total;
    result.signinForm = result.signinForm || slice->signin;
    if (!slice->nextPage.isEmpty())
        result.nextPage = slice->nextPage;
    if (!slice->challenge.isEmpty())
        result.challenge = slice->challenge;
    return true;
}

} // namespace

void WebBrowser::linksRead(const std::shared_ptr<Read> &r, const QString &json)
{
    const auto slice = parseLinkSlice(json, &r->result.links);
    if (!tookSlice(r->result, slice)) {
        // No answer from a page that went away, or a document that changed under the read: what
        // was read stands.
        finishRead(r, r->page ? LinkRead::Status::Read : LinkRead::Status::TimedOut);
        return;
    }
    if (slice->next >= slice->total)
        finishRead(r, LinkRead::Status::Read);
    else
        readSlice(r);
}

void WebBrowser::rowsRead(const std::shared_ptr<Read> &r, const QString &json)
{
    const auto slice = parseRowSlice(json, r->result.rows);
    if (!tookSlice(r->result, slice)) {
        finishRead(r, r->page ? LinkRead::Status::Read : LinkRead::Status::TimedOut);
        return;
    }
    if (slice->next < slice->rows)
        return readSlice(r);
    if (!r->result.rows.isEmpty()) {
        // Rows of which not one reads as a thread (bare pictures and counts) are no thread list.
        if (std::any_of(r->result.rows.cbegin(), r->result.rows.cend(),
                        [](const RowDescription &row) { return readThreadRow(row).has_value(); }))
            return finishRead(r, LinkRead::Status::Read);
        r->result.noRows = QStringLiteral("%1 行没有可读的标题").arg(r->result.rows.size());
        r->result.rows.clear();
        r->rowsPhase = false;
        return readSlice(r);
    }
    // A list a script draws after the page has loaded (from a JSON document, out of a comment)
    // may not be there yet: the rows are looked for once more a moment later.
    if (!r->lookedAgain && r->page) {
        r->lookedAgain = true;
        r->deadline->start();
        QPointer<WebBrowser> self(this);
        std::weak_ptr<Read> weak = r;
        QTimer::singleShot(m_lateListMs, this, [self, weak] {
            if (const auto again = weak.lock(); self && again && !again->finished)
                self->readSlice(again);
        });
        return;
    }
    // No thread rows: the page is read as links, and why is said.
    r->result.noRows = slice->reason.isEmpty() ? QStringLiteral("没有找到主题帖行") : slice->reason;
    r->rowsPhase = false;
    readSlice(r);
}

void WebBrowser::finishRead(std::shared_ptr<Read> read, LinkRead::Status status)
{
    if (read->finished)
        return;
    read->finished = true;
    if (read->deadline) {
        read->deadline->stop();
        read->deadline->deleteLater();
        read->deadline = nullptr;
    }
    if (m_read == read)
        m_read.reset();
    read->result.status = status;
    auto done = std::exchange(read->done, nullptr);
    if (done)
        done(std::move(read->result));
}

void WebBrowser::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    Q_EMIT contextMenuWanted(event->globalPos());
}

void WebBrowser::clearHistoryAndCache()
{
    // The profile's cookies and site storage stay: a user signed in to a forum stays signed in.
    m_profile->clearHttpCache();
    m_profile->clearAllVisitedLinks();
    m_profile->setProperty(kClearedAt, steadyMs());
    installFreshPage(); // a fresh page has no back/forward list
}

} // namespace lumitra
