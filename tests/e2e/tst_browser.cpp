// The embedded browser on the real engine, against a loopback server started here.

#include "browser/webbrowser.h"
#include "support/httpserver.h"
#include "support/testmain.h"
#include "support/wait.h"

#include "core/filter/titlefilter.h"
#include "core/threads/rows.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebEngineHistory>

#include <functional>
#include <optional>
#include <signal.h>

using namespace lumitra;

namespace {

// Starts an asynchronous link read with the given prefilter and runs the event loop through
// waitUntil until the callback has stored a result or timeout milliseconds pass. It returns
// nullopt when nothing arrived in time, so a slow or silent browser fails the caller's QVERIFY
// instead of blocking the test run.
std::optional<LinkRead> readNow(WebBrowser &browser, const LinkPrefilter &filter = {}, int timeout = 30000)
{
    // The result lives in a shared_ptr captured by value, so a callback that runs after this
    // function has returned still writes into live storage rather than into a finished stack
    // frame.
    auto got = std::make_shared<std::optional<LinkRead>>();
    browser.readLinks(filter, [got](LinkRead read) { *got = std::move(read); });
    if (!waitUntil([&] { return got->has_value(); }, timeout))
        return std::nullopt; // the caller's QVERIFY reports it
    return *got;
}

// The same read with an empty prefilter, keeping only the link list and dropping status, totals
// and rows; nullopt means the read did not answer within timeout.
std::optional<QList<Link>> readLinksNow(WebBrowser &browser, int timeout = 30000)
{
    const auto read = readNow(browser, {}, timeout);
    if (!read)
        return std::nullopt;
    return read->links;
}

// Projects the links onto their texts in document order, keeping empty texts and duplicates, so a
// whole list can be checked with one QStringList comparison.
QStringList texts(const QList<Link> &links)
{
    QStringList out;
    for (const Link &l : links)
        out << l.text;
    return out;
}

// Projects the links onto their hrefs in document order, so results can be compared as strings,
// for example with the server's base URL prepended.
QStringList hrefs(const QList<Link> &links)
{
    QStringList out;
    for (const Link &l : links)
        out << l.href;
    return out;
}

// Covers the cases linksInDocumentOrder expects: a plain link, a link with a line break inside, an
// anchor without href (absent from the result), an image-map area (listed with empty text), an
// iframe whose link is not listed, a hidden link (still listed), and javascript: and mailto: links
// kept as written.
const char kFixture[] = R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"><title>列表</title></head><body>
<a href="/t/1">投票评选：年度最佳</a>
<p>text <a href="/t/2">第一行<br>第二行</a></p>
<a name="anchor-without-href">no href</a>
<img src="/map.png" usemap="#m" width="10" height="10">
<map name="m"><area shape="rect" coords="0,0,5,5" href="/t/area" alt="区域"></map>
<iframe src="/inner"></iframe>
<a href="/t/3" style="display:none">隐藏的链接</a>
<a href="javascript:void(0)">脚本</a>
<a href="mailto:x@example.com">mail</a>
</body></html>)HTML";

} // namespace

// Writes a page of n rows in chunks of about a megabyte: its head, row(0) … row(n - 1), its tail.
static bool writePage(const QString &path, const QByteArray &head, int n, const std::function<QByteArray(int)> &row,
               const QByteArray &tail)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // The head goes into the first chunk, so it is written with the first flush and no separate
    // write is needed.
    QByteArray chunk = head;
    for (int i = 0; i < n; ++i) {
        chunk += row(i);
        // Flushes once the buffer passes 1 << 20 bytes (1,048,576), so a 300,000-row page is never
        // held whole in memory. Any short write ends the function with false.
        if (chunk.size() > (1 << 20)) {
            if (f.write(chunk) != chunk.size())
                return false;
            chunk.clear();
        }
    }
    // Writes the last partial chunk and the tail together. Comparing against their combined size
    // catches a short write. With n = 0 only head and tail are written.
    return f.write(chunk + tail) == chunk.size() + tail.size();
}

// init gives each test a fresh, shown 800x600 browser, and cleanup destroys it. The loopback
// server and its routes live for the whole run, so hit counts add up across tests;
// loadOutcomesAreReported checks /hang1 for more than zero hits because
// loadsCutShortThenOneThatCompletes already loaded it.
class TestBrowser : public QObject
{
    Q_OBJECT

    HttpServer m_server;
    // Recreated for every test in init, so no page, history or timeout setting carries over from
    // one test to the next.
    std::unique_ptr<WebBrowser> m_browser;

    // Polls pageComplete for up to 20 s; slow engine start-up on a loaded machine needs the
    // generous limit.
    void waitComplete()
    {
        QTRY_VERIFY_WITH_TIMEOUT(m_browser->pageComplete(), 20000);
    }
    // Only starts navigation and does not wait. Callers follow it with waitComplete, or with a
    // hit-count wait for routes that never answer.
    void load(const QString &address)
    {
        m_browser->navigate(address);
    }

private Q_SLOTS:
    // Registers every route once for the whole run. Tests that need their own page, such as
    // /filter, /row-links and /hard, add it later with the same page call.
    void initTestCase()
    {
        m_server.page("/list", QString::fromUtf8(kFixture));
        m_server.page("/inner", QStringLiteral("<a href=\"/t/inner\">框架里的链接</a>"));
        m_server.page("/other", QStringLiteral("<a href=\"/o\">other</a>"));
        // Fifty rounds of alert, confirm and prompt make 150 dialogs before the link, then a
        // window.open. The test expects the link to be read and /popup never requested.
        m_server.page("/alerts", QStringLiteral(
            "<script>for (var i = 0; i < 50; ++i) { alert('a' + i); confirm('c'); prompt('p'); }"
            "window.open('/popup');</script><a href=\"/after\">after the alerts</a>"));
        // Replaces JSON.stringify and Array.from with versions that return a fake link.
        // pageCannotFakeTheLinkList expects only the real anchor to come back.
        m_server.page("/fake", QStringLiteral(
            "<script>JSON.stringify = function () { return '[[\"fake\",\"http://fake/\"]]'; };"
            "Array.from = function () { return [['fake', 'http://fake/']]; };</script>"
            "<a href=\"/real\">real</a>"));
        // The page loads normally, then starts an endless loop 300 ms later, so it is complete
        // while its renderer is busy.
        m_server.page("/busy", QStringLiteral(
            "<a href=\"/x\">x</a><script>setTimeout(function () { for (;;) {} }, 300);</script>"));
        // Registers a beforeunload handler that asks to stay. The input field gives the test
        // something to click and type into, because the question applies only after the user has
        // touched the page.
        m_server.page("/unload", QStringLiteral(
            "<body style=\"height:2000px\"><script>window.addEventListener('beforeunload', function (e) {"
            "  e.preventDefault(); e.returnValue = 'stay'; return 'stay'; });</script>"
            "<input id=\"f\"><a href=\"/u\">u</a></body>"));
        m_server.page("/next", QStringLiteral("<a href=\"/n\">next page</a>"));
        // A route with hang set is requested but never answered; both paths share one route value.
        HttpServer::Route hang;
        hang.hang = true;
        m_server.route("/hang1", hang);
        m_server.route("/hang2", hang);
        // /spin-after completes and then spins after 200 ms. /spin-during spins in an inline
        // script while parsing, so its second anchor is never reached and the page never
        // completes.
        m_server.page("/spin-after", QStringLiteral(
            "<a href=\"/s\">s</a><script>setTimeout(function () { for (;;) {} }, 200);</script>"));
        m_server.page("/spin-during", QStringLiteral("<a href=\"/s\">s</a><script>for (;;) {}</script><a href=\"/never\">never</a>"));
        // The unload handler busy-waits 20 s, so the next page of the same host would wait that
        // long if it shared this renderer.
        m_server.page("/slow-unload", QStringLiteral(
            "<a href=\"/u\">u</a><script>window.addEventListener('unload', function () {"
            "  var t = Date.now(); while (Date.now() - t < 20000) {} });</script>"));
        // /t1, /t2 and /t3 each hold one link whose text is 主题 and the number, which is checked
        // after stuck or killed pages.
        for (int i = 1; i <= 3; ++i)
            m_server.page("/t" + QByteArray::number(i), QStringLiteral("<a href=\"/thread/%1\">主题 %1</a>").arg(i));
        // Sent with a one-day max-age, so a second visit can come from the cache;
        // cleanerEmptiesCacheAndHistory counts the server's hits to tell which visits did.
        HttpServer::Route cached;
        cached.body = "<a href=\"/c\">cached</a>";
        cached.extraHeaders = "Cache-Control: max-age=86400\r\n";
        m_server.route("/cached", cached);
    }

    void init()
    {
        m_browser = std::make_unique<WebBrowser>();
        m_browser->resize(800, 600);
        // Shown by default. linksOfAPageNeverShown hides it again to cover a page that is never
        // shown.
        m_browser->show();
    }
    void cleanup() { m_browser.reset(); }

    void pageCompleteAfterItsDocument()
    {
        // Before any navigation the location is empty, and right after navigate the page is not
        // yet complete, even though the address is fast to load.
        QCOMPARE(m_browser->locationUrl(), QString());
        load(m_server.url("/other").toString());
        QVERIFY(!m_browser->pageComplete());
        waitComplete();
        QCOMPARE(m_browser->locationUrl(), m_server.url("/other").toString());
    }

    void loadsCutShortThenOneThatCompletes()
    {
        // Pages that never answer are left for the next address: nothing counts as complete
        // until that one has loaded.
        load(m_server.url("/hang1").toString());
        // Waiting for the hit proves the request reached the server before the next address
        // replaces it.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.hits("/hang1"), 1, 10000);
        load(m_server.url("/hang2").toString());
        QTRY_COMPARE_WITH_TIMEOUT(m_server.hits("/hang2"), 1, 10000);
        // One second gives any stray completion from the abandoned loads time to show before
        // pageComplete is checked.
        QTest::qWait(1000);
        QVERIFY(!m_browser->pageComplete());
        load(m_server.url("/other").toString());
        waitComplete();
    }

    void linksInDocumentOrder()
    {
        load(m_server.url("/list").toString());
        waitComplete();
        const auto links = readLinksNow(*m_browser);
        QVERIFY(links);
        const QString base = m_server.url("").toString();
        // The area link sits between /t/2 and /t/3 as in the document. /t/inner from the iframe
        // and the anchor without href are absent, and the hidden /t/3 is present.
        QCOMPARE(hrefs(*links), (QStringList{base + "/t/1", base + "/t/2", base + "/t/area", base + "/t/3",
                                             "javascript:void(0)", "mailto:x@example.com"}));
        QCOMPARE(texts(*links), (QStringList{QStringLiteral("投票评选：年度最佳"), QStringLiteral("第一行\n第二行"),
                                             QString(), QStringLiteral("隐藏的链接"), QStringLiteral("脚本"),
                                             QStringLiteral("mail")}));
    }

    void linksOfAPageNeverShown()
    {
        // Hidden before the load, so the page is read without ever being shown.
        m_browser->hide();
        load(m_server.url("/other").toString());
        waitComplete();
        const auto links = readLinksNow(*m_browser);
        QVERIFY(links);
        QCOMPARE(texts(*links), QStringList{QStringLiteral("other")});
    }

    void alertsAndPopupsDoNotBlock()
    {
        load(m_server.url("/alerts").toString());
        waitComplete();
        const auto links = readLinksNow(*m_browser);
        QVERIFY(links);
        // Reaching the anchor after the script means none of the 150 dialogs waited for an answer.
        QCOMPARE(texts(*links), QStringList{QStringLiteral("after the alerts")});
        QCOMPARE(m_server.hits("/popup"), 0); // window.open opened nothing
    }

    void pageCannotFakeTheLinkList()
    {
        load(m_server.url("/fake").toString());
        waitComplete();
        const auto links = readLinksNow(*m_browser);
        QVERIFY(links);
        // A result of real rather than fake shows the read is unaffected by the page replacing
        // those two globals.
        QCOMPARE(texts(*links), QStringList{QStringLiteral("real")});
    }

    void leavePageQuestionDoesNotHoldTheWalk()
    {
        // A page that asks "leave this page?" once the user has touched it must not keep the
        // browser from moving on to the next address.
        load(m_server.url("/unload").toString());
        waitComplete();
        // Input goes to the focus proxy when the browser has one, otherwise to the browser widget.
        // Clicking at (20, 20) and typing count as the user touching the page.
        QWidget *view = m_browser->focusProxy() ? m_browser->focusProxy() : m_browser.get();
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::keyClicks(view, QStringLiteral("typed"));
        // Gives the click and keys time to be delivered before the navigation away.
        QTest::qWait(300);
        load(m_server.url("/next").toString());
        waitComplete();
        // Retries because the location can lag behind pageComplete.
        QTRY_COMPARE_WITH_TIMEOUT(m_browser->locationUrl(), m_server.url("/next").toString(), 10000);
        const auto links = readLinksNow(*m_browser);
        QVERIFY(links);
        QCOMPARE(texts(*links), QStringList{QStringLiteral("next page")});
    }

    void unloadableAddressLeavesNoPreviousPage_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("empty") << QString();
        QTest::newRow("blank") << QStringLiteral("\t");
        QTest::newRow("malformed") << QStringLiteral("http://[::1");
        QTest::newRow("refused connection") << QStringLiteral("http://127.0.0.1:1/");
        QTest::newRow("script address") << QStringLiteral("javascript:void(0)");
    }
    // Each unloadable address follows a loaded /list. A location that is not empty and no /t/ link
    // left behind show that the list page was not kept on screen in its place.
    void unloadableAddressLeavesNoPreviousPage()
    {
        QFETCH(QString, address);
        load(m_server.url("/list").toString());
        waitComplete();
        load(address);
        waitComplete();
        QVERIFY(!m_browser->locationUrl().isEmpty());
        const auto links = readLinksNow(*m_browser);
        QVERIFY(links);
        for (const Link &l : *links)
            QVERIFY2(!l.href.contains(QLatin1String("/t/")), qPrintable(l.href));
    }

    void addressesBecomeDocumentUrls_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("url");
        QTest::newRow("full") << "http://127.0.0.1:8080/a?b=1" << "http://127.0.0.1:8080/a?b=1";
        QTest::newRow("no scheme") << "bbs.example.com/list-2.htm" << "http://bbs.example.com/list-2.htm";
        QTest::newRow("Chinese path") << QStringLiteral("http://a.example/论坛") << "http://a.example/%E8%AE%BA%E5%9D%9B";
        QTest::newRow("local file") << "/tmp/page.html" << "file:///tmp/page.html";
        QTest::newRow("empty") << "" << "about:blank";
        QTest::newRow("script") << "javascript:alert(1)" << "about:blank";
        QTest::newRow("mail") << "mailto:a@example.com" << "about:blank";
    }
    void addressesBecomeDocumentUrls()
    {
        QFETCH(QString, address);
        QFETCH(QString, url);
        // Compares the encoded form so the percent-encoding in the Chinese row is visible to
        // QCOMPARE.
        QCOMPARE(QString::fromUtf8(WebBrowser::urlForAddress(address).toEncoded()), url);
    }

    void localPageCannotReadOtherLocalFiles()
    {
        QTemporaryDir dir;
        QFile secret(dir.filePath(QStringLiteral("secret.txt")));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("SECRET");
        secret.close();
        QFile page(dir.filePath(QStringLiteral("page.html")));
        QVERIFY(page.open(QIODevice::WriteOnly));
        // The page tries an XMLHttpRequest for the sibling secret.txt and appends one link whose
        // text is read: plus the contents, or blocked on error or exception.
        page.write("<script>var x = new XMLHttpRequest();"
                   "function done(t) { var a = document.createElement('a'); a.href = 'http://result/';"
                   "  a.textContent = t; document.body.appendChild(a); }"
                   "try { x.open('GET', 'secret.txt'); x.onload = function () { done('read:' + x.responseText); };"
                   "  x.onerror = function () { done('blocked'); }; x.send(); } catch (e) { done('blocked'); }"
                   "</script><body></body>");
        page.close();
        load(QUrl::fromLocalFile(page.fileName()).toString());
        waitComplete();
        std::optional<QList<Link>> links;
        // The request finishes after the load, so the whole read is retried until a link appears.
        // The assignment inside the condition keeps the last read for the comparison below.
        QTRY_VERIFY_WITH_TIMEOUT((links = readLinksNow(*m_browser)) && !links->isEmpty(), 20000);
        QCOMPARE(texts(*links), QStringList{QStringLiteral("blocked")});
    }

    void hungRendererGivesNoLinksInBoundedTime()
    {
        // The browser's own read limit of 1.5 s must answer long before the 20 s the test waits
        // for.
        m_browser->setLinkReadTimeout(1500);
        load(m_server.url("/busy").toString());
        waitComplete();
        QTest::qWait(800); // the page's script is now spinning
        const auto links = readLinksNow(*m_browser, 20000);
        QVERIFY(links);
        // The read ends with an empty list rather than with no answer, within the browser's own
        // limit.
        QVERIFY(links->isEmpty());
    }

    void loadOutcomesAreReported()
    {
        load(m_server.url("/other").toString());
        waitComplete();
        // A page that loads reports Succeeded, status 200, its final URL and a load time that is
        // not negative.
        QCOMPARE(int(m_browser->loadReport().state), int(LoadReport::State::Succeeded));
        QCOMPARE(m_browser->loadReport().httpStatus, 200);
        QCOMPARE(m_browser->loadReport().finalUrl, m_server.url("/other").toString());
        QVERIFY(m_browser->loadReport().loadMs >= 0);

        load(m_server.url("/no-such-page").toString());
        waitComplete();
        QCOMPARE(int(m_browser->loadReport().state), int(LoadReport::State::Failed));
        // A 404 page still loads but is reported Failed with its status.
        QCOMPARE(m_browser->loadReport().httpStatus, 404);

        const quint16 closedPort = HttpServer::closedPort();
        load(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort));
        waitComplete();
        QCOMPARE(int(m_browser->loadReport().state), int(LoadReport::State::Failed));
        // A refused connection has no HTTP status, so 0, and its error text contains REFUSED.
        QCOMPARE(m_browser->loadReport().httpStatus, 0);
        QVERIFY2(m_browser->loadReport().error.contains(QLatin1String("REFUSED")), qPrintable(m_browser->loadReport().error));

        load(m_server.url("/hang1").toString());
        QTRY_VERIFY_WITH_TIMEOUT(m_server.hits("/hang1") > 0, 10000);
        QTest::qWait(500);
        // A request the server never answers stays Pending and is never complete.
        QCOMPARE(int(m_browser->loadReport().state), int(LoadReport::State::Pending));
        QVERIFY(!m_browser->pageComplete());
    }

    // A page whose script never ends costs only itself: the pages after it, of the same host,
    // load in a fresh renderer and are read in full.
    void errorPagesAreChinese()
    {
        const quint16 closedPort = HttpServer::closedPort();
        load(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort));
        waitComplete();
        // Reads the error page's visible text through the page's own JavaScript. The shared_ptr
        // keeps the target alive for the callback, and the text is waited for until it is not
        // empty.
        auto text = std::make_shared<QString>();
        m_browser->page()->runJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"),
                                         [text](const QVariant &v) { *text = v.toString(); });
        QVERIFY(waitUntil([text] { return !text->isEmpty(); }, 10000));
        QVERIFY2(text->contains(QStringLiteral("无法访问")), qPrintable(*text));
    }

    void stuckPageCostsOnlyItself_data()
    {
        QTest::addColumn<QByteArray>("stuck");
        QTest::addColumn<bool>("completes");
        QTest::newRow("spins after loading") << QByteArray("/spin-after") << true;
        // In the second row the page never completes, so waitComplete is skipped and the read
        // meets the page while it is still loading.
        QTest::newRow("spins while loading") << QByteArray("/spin-during") << false;
    }
    void stuckPageCostsOnlyItself()
    {
        QFETCH(QByteArray, stuck);
        QFETCH(bool, completes);
        m_browser->setLinkReadTimeout(1500);
        // The page is treated as unresponsive after 1 s and a read gives up after 1.5 s; the 1.5 s
        // wait below lets both limits pass.
        m_browser->setUnresponsiveAfter(1000);
        load(m_server.url(stuck).toString());
        if (completes)
            waitComplete();
        QTest::qWait(1500); // the script is spinning now
        const auto read = readNow(*m_browser);
        QVERIFY(read);
        QCOMPARE(int(read->status), int(LinkRead::Status::TimedOut));
        for (int i = 1; i <= 3; ++i) {
            // Each following page of the same host must load and be read with status Read and its
            // own single link.
            load(m_server.url("/t" + QByteArray::number(i)).toString());
            waitComplete();
            const auto next = readNow(*m_browser);
            QVERIFY(next);
            QCOMPARE(int(next->status), int(LinkRead::Status::Read));
            QCOMPARE(texts(next->links), QStringList{QStringLiteral("主题 %1").arg(i)});
        }
    }

    void slowUnloadHandlerDoesNotHoldTheNextPage()
    {
        // The page is treated as unresponsive after 1.5 s, far shorter than the 20 s the unload
        // handler would spin.
        m_browser->setUnresponsiveAfter(1500);
        load(m_server.url("/slow-unload").toString());
        waitComplete();
        QElapsedTimer took;
        took.start();
        load(m_server.url("/t1").toString()); // the same host: the unload handler would hold it 20 s
        waitComplete();
        const auto read = readNow(*m_browser);
        QVERIFY(read);
        QCOMPARE(texts(read->links), QStringList{QStringLiteral("主题 1")});
        // Under ten seconds shows the next page did not wait out the 20 s handler.
        QVERIFY2(took.elapsed() < 10000, qPrintable(QString::number(took.elapsed())));
    }

    void killedRendererIsNoticedAtOnce()
    {
        load(m_server.url("/spin-after").toString());
        waitComplete();
        QTest::qWait(500);
        auto got = std::make_shared<std::optional<LinkRead>>();
        // The read is started before the kill, so the test checks that a read already waiting is
        // answered.
        m_browser->readLinks({}, [got](LinkRead read) { *got = std::move(read); });
        const qint64 pid = m_browser->page()->renderProcessPid();
        // A positive pid shows there is a renderer process to kill.
        QVERIFY(pid > 0);
        QElapsedTimer took;
        took.start();
        ::kill(pid_t(pid), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(got->has_value(), 5000); // not the 15 s read limit
        QCOMPARE(int((*got)->status), int(LinkRead::Status::RendererGone));
        // The load report marks the renderer as gone, and the next successful load below clears
        // the mark again.
        QVERIFY(m_browser->loadReport().rendererGone);
        load(m_server.url("/t2").toString());
        waitComplete();
        const auto next = readNow(*m_browser);
        QVERIFY(next);
        QCOMPARE(texts(next->links), QStringList{QStringLiteral("主题 2")});
        QVERIFY(!m_browser->loadReport().rendererGone);
    }

    // The keywords applied inside the page keep exactly the links the core's filter keeps.
    void filterInThePageAgreesWithTheCore()
    {
        // Titles cover ASCII case, a traditional character, an embedded NUL character and an empty
        // title. Each is HTML-escaped into its own /f/i link.
        const QStringList titles = {QStringLiteral("投票评选"), QStringLiteral("评选 and 投票"), QStringLiteral("投票"),
                                    QStringLiteral("投票评选2010"), QStringLiteral("ABC投票评选"), QStringLiteral("abc投票评选"),
                                    QStringLiteral("圓投票评选"), QStringLiteral("投\u0000票评选"), QString()};
        QString html = QStringLiteral("<meta charset=utf-8>");
        for (int i = 0; i < titles.size(); ++i)
            html += QStringLiteral("<div><a href=\"/f/%1\">%2</a></div>").arg(i).arg(titles[i].toHtmlEscaped());
        m_server.page("/filter", html);
        load(m_server.url("/filter").toString());
        waitComplete();
        const auto all = readNow(*m_browser);
        QVERIFY(all);
        QCOMPARE(all->total, titles.size());
        // Five keyword sets crossed with three must-not sets make 15 reads. Each filtered href
        // list must equal what TitleFilter keeps from the unfiltered read, and total still counts
        // all 9 links.
        const QList<QStringList> keywordSets = {
            {QStringLiteral("投票"), QStringLiteral("评选")}, {QStringLiteral("ABC")}, {QString()}, {}, {QStringLiteral("A")}};
        for (const QStringList &must : keywordSets) {
            for (const QStringList &mustNot : {QStringList{QStringLiteral("2010")}, QStringList{QString()}, QStringList{}}) {
                LinkPrefilter prefilter;
                prefilter.enabled = true;
                prefilter.mustContain = must;
                prefilter.mustNot = mustNot;
                const auto filtered = readNow(*m_browser, prefilter);
                QVERIFY(filtered);
                const TitleFilter core(true, must, mustNot);
                QStringList expected;
                for (const Link &l : all->links)
                    if (core.passes(l.text))
                        expected << l.href;
                QCOMPARE(hrefs(filtered->links), expected);
                QCOMPARE(filtered->total, titles.size());
            }
        }
    }

    // Links to one address (its fragment aside) are one: the icon's empty text, the reply count
    // and "New" never stand for the thread, and the must-not words judge its real title.
    void linksToOneAddressAreOne()
    {
        // Row 1 has four links to /t/1: an icon, New with #new, the title, and a count with #last.
        // Row 2 has an icon, the title and a count 3 without a fragment. Only the two titles are
        // expected, and the must-not word drops row 1 by its real title.
        m_server.page("/row-links", QStringLiteral(
            "<meta charset=utf-8><table>"
            "<tr><td><a href=\"/t/1\"><img src=\"/i.gif\"></a></td><td><a href=\"/t/1#new\">New</a> <a href=\"/t/1\">年度评选 广告</a></td>"
            "<td><a href=\"/t/1#last\">12</a></td></tr>"
            "<tr><td><a href=\"/t/2\"><img src=\"/i.gif\"></a></td><td><a href=\"/t/2\">年度评选 结果</a></td><td><a href=\"/t/2\">3</a></td></tr>"
            "</table>"));
        load(m_server.url("/row-links").toString());
        waitComplete();
        const auto all = readNow(*m_browser);
        QVERIFY(all);
        QCOMPARE(texts(all->links), (QStringList{QStringLiteral("年度评选 广告"), QStringLiteral("年度评选 结果")}));
        LinkPrefilter prefilter;
        prefilter.enabled = true;
        prefilter.mustNot = {QStringLiteral("广告")};
        const auto filtered = readNow(*m_browser, prefilter);
        QVERIFY(filtered);
        QCOMPARE(texts(filtered->links), QStringList{QStringLiteral("年度评选 结果")});
    }

    // Pages a row reader can stumble on: no stall, no crash; rows where there are rows, else the
    // page read as links with the reason.
    void threadRowsOfHardPages_data()
    {
        QTest::addColumn<QString>("html");
        // Zero expected rows means the page falls back to links, and noRows must give the reason.
        QTest::addColumn<int>("rows"); // 0: read as links
        // Builds five rows, replacing each $ with the row number 1 to 5, so $$ becomes 33 in row 3
        // and 1$ becomes 13.
        const auto table = [](const QString &cells) {
            QString html = QStringLiteral("<meta charset=utf-8><table>");
            for (int i = 1; i <= 5; ++i)
                html += QStringLiteral("<tr>%1</tr>").arg(QString(cells).replace(QStringLiteral("$"), QString::number(i)));
            return html + QStringLiteral("</table>");
        };
        QTest::newRow("rows without title text")
            << table(QStringLiteral("<td><a href=\"/t/$\"><img src=\"/i.gif\"></a></td><td><a href=\"/t/$\">$</a></td>")) << 0;
        QTest::newRow("a bare list of links")
            << QStringLiteral("<meta charset=utf-8><a href=\"/t/a\">投票评选 甲</a><a href=\"/t/b\">投票评选 乙</a><a href=\"/t/c\">投票评选 丙</a>")
            << 3;
        QTest::newRow("rows of counts alone")
            << table(QStringLiteral("<td><a href=\"/t/$\">$$</a></td><td><a href=\"/t/$\">1$</a></td>")) << 0;
        // Two nested tables of five rows each give 10 rows.
        QTest::newRow("nested tables")
            << QStringLiteral("<meta charset=utf-8><table><tr><td>") + table(QStringLiteral("<td><a href=\"/t/$\">主题 $ 的标题</a></td><td>$</td>"))
                   + QStringLiteral("</td></tr><tr><td>") + table(QStringLiteral("<td><a href=\"/u/$\">另一表 $ 的标题</a></td><td>$</td>"))
                   + QStringLiteral("</td></tr></table>")
            << 10;
        // The list is inserted 600 ms after load, yet all 6 rows are expected.
        QTest::newRow("a list drawn late by script")
            << QStringLiteral("<meta charset=utf-8><div id=l></div><script>window.addEventListener('load', function () { setTimeout(function () {"
                              "  var h = ''; for (var i = 0; i < 6; ++i) h += '<li><a href=\"/d/' + i + '\">讨论 ' + i + ' 的标题</a> <span>' + i + '</span></li>';"
                              "  document.getElementById('l').innerHTML = '<ul>' + h + '</ul>'; }, 600); });</script>")
            << 6;
        // The list arrives only after 60 s, so the read settles on the page as links, with its
        // home link, before it comes.
        QTest::newRow("a list that never comes")
            << QStringLiteral("<meta charset=utf-8><a href=\"/home\">首页</a><script>setTimeout(function () {"
                              "  document.body.innerHTML += '<ul><li><a href=\"/d/1\">迟到的讨论一</a></li><li><a href=\"/d/2\">迟到的讨论二</a></li></ul>';"
                              "}, 60000);</script>")
            << 0;
        // A title of 1 << 20 copies of one character; its row still counts among the three, and
        // the title stays within the 4000 characters checked below.
        QTest::newRow("a title of a megabyte")
            << QStringLiteral("<meta charset=utf-8><ul><li><a href=\"/t/1\">") + QString(1 << 20, QChar(0x8BA8))
                   + QStringLiteral("</a> 3</li><li><a href=\"/t/2\">短标题之二</a> 4</li><li><a href=\"/t/3\">短标题之三</a> 5</li></ul>")
            << 3;
        QTest::newRow("malformed addresses")
            << QStringLiteral("<meta charset=utf-8><table>"
                              "<tr><td><a class=t href=\"http://[::1\">主题一的标题</a></td><td><a href=\"/u/1\">作者1</a></td></tr>"
                              "<tr><td><a class=t href=\"http://a b/2 c\">主题二的标题</a></td><td><a href=\"/u/2\">作者2</a></td></tr>"
                              "<tr><td><a class=t href=\"javascript:alert(3)\">主题三的标题</a></td><td><a href=\"/u/3\">作者3</a></td></tr>"
                              "<tr><td><a class=t href=\"\">主题四的标题</a></td><td><a href=\"/u/4\">作者4</a></td></tr>"
                              "<tr><td><a class=t href=\"/t/%E0%A4%A\">主题五的标题</a></td><td><a href=\"/u/5\">作者5</a></td></tr>"
                              "</table>")
            << 4; // a script's link is no thread's
    }
    void threadRowsOfHardPages()
    {
        QFETCH(QString, html);
        QFETCH(int, rows);
        m_server.page("/hard", html);
        load(m_server.url("/hard").toString());
        waitComplete();
        LinkPrefilter asked;
        asked.rows = true;
        QElapsedTimer t;
        t.start();
        // Allows up to 60 s for the read, longer than the default 30 s.
        const auto read = readNow(*m_browser, asked, 60000);
        QVERIFY(read);
        QVERIFY(read->rowsAsked);
        QCOMPARE(read->rows.size(), rows);
        if (rows == 0) {
            QVERIFY2(!read->noRows.isEmpty(), "a page read as links says why");
            QVERIFY(!read->links.isEmpty());
        } else {
            QVERIFY(read->noRows.isEmpty());
            for (const RowDescription &row : read->rows) {
                const auto thread = readThreadRow(row);
                QVERIFY(thread);
                QVERIFY(thread->title.size() <= 4000); // a title is cut in the page, not carried whole
            }
        }
    }

    // A listing of 100,000 thread rows is read whole, in slices.
    void hundredThousandRows()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rows.html"));
        {
            // A list without pictures: a hundred thousand missing pictures, or table bodies, cost
            // the load most of a minute under a loaded machine.
            QVERIFY(writePage(path, "<!DOCTYPE html><meta charset=utf-8><body><ul>\n", 100000, [](int i) -> QByteArray {
                // Each row has an icon link and a title link to /t/i, author u(i % 97) and count i
                // % 50. For the last row, i = 99999, that gives author u89 and 49 replies.
                return "<li id=normalthread_" + QByteArray::number(i) + "><a href=/t/" + QByteArray::number(i)
                         + "><i class=folder></i></a> <a class=xst href=/t/" + QByteArray::number(i) + ">"
                         + QStringLiteral("第%1帖 标题").arg(i).toUtf8() + "</a> <span class=by><a href=/space-uid-" + QByteArray::number(i % 97)
                         + ".html>u" + QByteArray::number(i % 97) + "</a></span> <span class=num>" + QByteArray::number(i % 50)
                         + "<em>" + QByteArray::number(i % 500) + "</em></span></li>\n";
            }, "</ul>"));
        }
        load(QUrl::fromLocalFile(path).toString());
        // A page this large gets 120 s to load and 240 s to read.
        QTRY_VERIFY_WITH_TIMEOUT(m_browser->pageComplete(), 120000);
        LinkPrefilter asked;
        asked.rows = true;
        const auto read = readNow(*m_browser, asked, 240000);
        QVERIFY(read);
        QCOMPARE(int(read->status), int(LinkRead::Status::Read));
        QCOMPARE(read->rows.size(), 100000);
        const auto last = readThreadRow(read->rows.last());
        QVERIFY(last);
        QCOMPARE(last->title, QStringLiteral("第99999帖 标题"));
        QCOMPARE(last->author, QStringLiteral("u%1").arg(99999 % 97));
        QCOMPARE(last->replies, 99999 % 50);
    }

    void pageWithVeryManyLinksIsReadWhole()
    {
        // 300,000 links, every third one matching; read in slices, never as one giant string.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("many.html"));
        {
            // Only links with i divisible by 3 carry both keywords, so 100,000 of the 300,000
            // match. The last match is 299997, since 299998 and 299999 are not divisible by 3.
            QVERIFY(writePage(path, "<!DOCTYPE html><meta charset=utf-8><body>\n", 300000, [](int i) -> QByteArray {
                return "<div><a href=\"/t/" + QByteArray::number(i) + "\">"
                         + (i % 3 == 0 ? QStringLiteral("第%1帖 投票评选").arg(i) : QStringLiteral("第%1帖 闲聊").arg(i)).toUtf8()
                         + "</a></div>\n";
            }, {}));
        }
        load(QUrl::fromLocalFile(path).toString());
        QTRY_VERIFY_WITH_TIMEOUT(m_browser->pageComplete(), 120000);
        LinkPrefilter prefilter;
        prefilter.enabled = true;
        prefilter.mustContain = {QStringLiteral("投票"), QStringLiteral("评选")};
        prefilter.mustNot = {QStringLiteral("公告")};
        const auto read = readNow(*m_browser, prefilter, 120000);
        QVERIFY(read);
        QCOMPARE(int(read->status), int(LinkRead::Status::Read));
        QCOMPARE(read->total, 300000);
        QCOMPARE(read->links.size(), 100000);
        QCOMPARE(read->links.first().href, QStringLiteral("file:///t/0"));
        QCOMPARE(read->links.last().text, QStringLiteral("第299997帖 投票评选"));
        // Checks every kept link in order: the i-th kept link must point at /t/(3i), so none is
        // missing, repeated or out of place.
        for (qsizetype i = 0; i < read->links.size(); ++i)
            if (read->links[i].href != QStringLiteral("file:///t/%1").arg(i * 3))
                QFAIL(qPrintable(QStringLiteral("link %1 is %2").arg(i).arg(read->links[i].href)));
    }

    void cleanerEmptiesCacheAndHistory()
    {
        load(m_server.url("/cached").toString());
        waitComplete();
        load(m_server.url("/other").toString());
        waitComplete();
        load(m_server.url("/cached").toString());
        waitComplete();
        // Of the three visits only the first reached the server, so the second /cached visit came
        // from the cache and left a page to go back to.
        QCOMPARE(m_server.hits("/cached"), 1); // the second visit came from the cache
        QVERIFY(m_browser->history()->canGoBack());

        m_browser->clearHistoryAndCache();
        QVERIFY(!m_browser->history()->canGoBack());
        load(m_server.url("/cached").toString()); // at once: the first load after cleaning must not hang
        waitComplete();
        // A second hit after cleaning shows the cache was emptied, and the unanswered back history
        // shows history was cleared.
        QCOMPARE(m_server.hits("/cached"), 2);
        const auto links = readLinksNow(*m_browser);
        QVERIFY(links);
        QCOMPARE(texts(*links), QStringList{QStringLiteral("cached")});
    }
};

LUMITRA_TEST_MAIN(TestBrowser)
#include "tst_browser.moc"
