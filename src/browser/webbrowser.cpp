#include "browser/webbrowser.h"

#include "core/files/lines.h"
#include "core/search/linkslice.h"
#include "core/search/pacing.h"
#include "core/threads/rows.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QJsonArray>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QJsonDocument>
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

// Reads one slice of the document's links. It runs in an isolated world, so a page cannot feed
// back its own version of the DOM helpers, and it keeps its snapshot of the link list there
// between slices. Links to one address (as the page writes it, its fragment aside) are one: the
// first with the best text (words before a short mark, a mark before a number, a number before
// none) stands for them, so an icon's empty text, a count or a "New" never passes for a thread's
// title. Only those whose text passes the keywords travel back; the caller filters again, with
// the same character-exact rule.
// How the next-page link is found: the link a selector points out (the element itself, or the
// link around or inside it), else the one marked rel="next", else a link whose text says so.
const QString kNextPageJs = QStringLiteral(R"JS(
  function hrefOf(e) {
    if (!e) return '';
    var a = e.closest ? e.closest('a[href], area[href]') : null;
    if (!a && e.querySelector) a = e.querySelector('a[href], area[href]');
    return a && /^https?:/i.test(a.href) ? String(a.href) : '';
  }
  function nextPage(selector) {
    if (selector) {
      try { return hrefOf(document.querySelector(selector)); } catch (e) { return ''; }
    }
    var rel = document.querySelector('a[rel~="next" i][href], area[rel~="next" i][href], link[rel~="next" i][href]');
    if (rel && /^https?:/i.test(rel.href)) return String(rel.href);
    var words = ['下一页', '下页', '后页', '下一頁', 'next', 'nextpage', '›', '»'];
    for (var i = 0; i < document.links.length; ++i) {
      var a = document.links[i], t = String(a.innerText || a.title || '').toLowerCase();
      var bare = t.replace(/[\s\[\]()（）【】<>«‹→]+/g, '');
      if (words.indexOf(bare) >= 0 || words.indexOf(bare.replace(/[›»]+$/, '')) >= 0)
        if (/^https?:/i.test(a.href)) return String(a.href);
    }
    return '';
  }
)JS");

const QString kReadSliceScript = QString(R"JS(
(function (id, slice, filter) {
  /*NEXT*/
  var r = window.__lumitraRead;
  if (!r || r.id !== id) {
    // A sign-in form the user would see: a password field that takes up room and is shown.
    var signin = Array.prototype.some.call(document.querySelectorAll('input[type=password]'), function (e) {
      var box = e.getBoundingClientRect(), style = window.getComputedStyle(e);
      return box.width > 0 && box.height > 0 && style.visibility !== 'hidden' && style.display !== 'none';
    });
    // A text's worth as a title: none, a count or page number, a mark of a few letters ("New",
    // "热"), words; the first of the best stands.
    function worth(text) {
      var letters = text.replace(/[\s\d.,:;!?#()\[\]{}<>«»‹›|\/\\\-+_*~'"，。：；！？（）【】《》、…·]+/g, '').length;
      return !text ? 0 : letters === 0 ? 1 : letters <= 3 ? 2 : 3;
    }
    // Texts are weighed only where one address has several links (most pages have few such).
    var links = Array.prototype.slice.call(document.links), first = new Map(), stands = new Uint8Array(links.length);
    var rankOf = function (k) { return worth(String(links[k].textContent || '').trim()); };
    var ranks = null;
    for (var i = 0; i < links.length; ++i) {
      // The address as written: resolving every link's address costs more than reading the page.
      var h = links[i].getAttribute('href') || '', cut = h.indexOf('#'), key = cut < 0 ? h : h.slice(0, cut);
      var b = first.get(key);
      if (b === undefined) { first.set(key, i); stands[i] = 1; continue; }
      ranks = ranks || new Map();
      var bestRank = ranks.get(b);
      if (bestRank === undefined) ranks.set(b, bestRank = rankOf(b));
      if (bestRank === 3) continue;
      var rank = rankOf(i);
      if (rank > bestRank) { stands[b] = 0; stands[i] = 1; first.set(key, i); ranks.set(i, rank); }
    }
    r = window.__lumitraRead = { id: id, links: links, stands: stands, next: 0, signin: signin ? 1 : 0,
                                 nextPage: filter[3] ? nextPage(filter[4]) : '' };
  }
  var on = filter[0], must = filter[1], not = filter[2];
  function passes(t) {
    if (!on) return true;
    for (var i = 0; i < must.length; ++i)
      if (must[i] === '' || t.indexOf(must[i]) < 0) return false;
    for (var j = 0; j < not.length; ++j)
      if (not[j] !== '' && t.indexOf(not[j]) >= 0) return false;
    return true;
  }
  var out = [], total = r.links.length, end = Math.min(r.next + slice, total);
  for (var k = r.next; k < end; ++k) {
    if (!r.stands[k]) continue;
    var t = String(r.links[k].innerText);
    if (passes(t)) out.push(t, String(r.links[k].href));
  }
  r.next = end;
  if (end >= total) delete window.__lumitraRead;
  return JSON.stringify([total, end, out, r.signin, r.nextPage]);
})(%1, %2, %3)
)JS").replace(QLatin1String("/*NEXT*/"), kNextPageJs);

// Finds the page's thread rows and describes them, a slice of rows a call. The title links are
// the links that repeat with one shape (the link's tag and class and the tags of three of its
// ancestors) and carry the most text; each title's row is the largest part of the page around
// it that holds no other title. A row is told as its items in document order (links, and the
// elements with text of their own), its marks and the heading of its part of the list; what a
// thread is made of is read from that by the program, not here. A page with fewer than two such
// rows has none: it is read as links, and the reason said.
const QString kReadRowsScript = QString(R"JS(
(function (id, slice, next) {
  /*NEXT*/
  var MAX_ITEMS = 48, MAX_TEXT = 120, MAX_TITLE = 4000, MAX_MARK = 160;
  var MARKED = /badge|icon|pin|sticky|top/i; // an element without text that may still mark the thread
  function cls(e) {
    var c = e && e.getAttribute ? e.getAttribute('class') : '';
    return c ? String(c) : '';
  }
  function squeeze(t, most) {
    t = String(t || '').replace(/\s+/g, ' ').trim();
    return t.length > most ? t.slice(0, most) : t;
  }
  function addressOf(a) { return String(a.href || ''); }
  function markOf(e) {
    var m = cls(e) + '|' + cls(e.parentElement) + '|' + (e.getAttribute('title') || e.getAttribute('aria-label') ||
            e.getAttribute('datetime') || e.getAttribute('data-title') || '');
    return m.length > MAX_MARK ? m.slice(0, MAX_MARK) : m;
  }
  var r = window.__lumitraRows;
  if (!r || r.id !== id) {
    var signin = Array.prototype.some.call(document.querySelectorAll('input[type=password]'), function (e) {
      var box = e.getBoundingClientRect(), style = window.getComputedStyle(e);
      return box.width > 0 && box.height > 0 && style.visibility !== 'hidden' && style.display !== 'none';
    });
    // Links that move about the site are never a thread's title: the pages of a list, its
    // breadcrumbs, the site's menus.
    var NOT_A_PAGE = /^\s*(javascript|mailto|tel|data|about|blob|ftp):/i;
    var WORDS = /[^\s\d.,:;\/\-+_|()\[\]【】·•»«<>#]{2}/;
    var NAV_WORDS = /^(上一?页|下一?页|首页|尾页|末页|前页|后页|返回.*|更多.*|prev(ious)?|next|first|last|more|older|newer|[«»‹›<>]+)$/i;
    var NAV_PARTS = 'nav, header, footer, [role=navigation], .pagination, .pager, .pg, .pages, .pagenav, .page-nav, .paging, .breadcrumb, .breadcrumbs';
    var links = document.links, total = links.length;
    var moving = new Set();
    document.querySelectorAll(NAV_PARTS).forEach(function (part) {
      var inside = part.getElementsByTagName('a');
      for (var j = 0; j < inside.length; ++j) moving.add(inside[j]);
    });
    var score = new Map(), members = new Map(), texts = new Map();
    for (var i = 0; i < total; ++i) {
      var a = links[i];
      if (moving.has(a) || NOT_A_PAGE.test(a.getAttribute('href') || '')) continue; // never a script's, a mail address
      var rel = a.getAttribute('rel');
      if (rel && /\b(next|prev)\b/i.test(rel)) continue;
      var t = a.textContent;
      // A title has words: two letters in a row at least (never a count, a date, a page number).
      if (t.length < 2 || !WORDS.test(t)) continue;
      t = t.trim();
      if (NAV_WORDS.test(t)) continue;
      var w = Math.min(t.length, 60);
      var p = a.parentElement, g = p && p.parentElement, h = g && g.parentElement;
      var sig = a.tagName + '.' + cls(a) + '<' + (p ? p.tagName : '') + '<' + (g ? g.tagName : '') + '<' + (h ? h.tagName : '');
      score.set(sig, (score.get(sig) || 0) + w);
      var m = members.get(sig);
      if (!m) members.set(sig, m = [], texts.set(sig, new Set()));
      m.push(a);
      texts.get(sig).add(t);
    }
    // Titles differ from one another; a label every row repeats ("Last Post", "New") does not.
    var best = null, bestScore = 0;
    members.forEach(function (m, sig) {
      var s = score.get(sig) * texts.get(sig).size / m.length;
      if (m.length >= 2 && s > bestScore) { best = sig; bestScore = s; }
    });
    var rows = [], reason = '';
    if (!best) {
      reason = '没有找到重复出现的主题帖链接';
    } else {
      var titles = members.get(best), count = new Map(), body = document.body;
      for (var j = 0; j < titles.length; ++j)
        for (var e = titles[j].parentElement; e && e !== body; e = e.parentElement)
          count.set(e, (count.get(e) || 0) + 1);
      var parents = new Map();
      for (var k = 0; k < titles.length; ++k) {
        var row = titles[k];
        while (row.parentElement && row.parentElement !== body && count.get(row.parentElement) === 1)
          row = row.parentElement;
        rows.push([row, titles[k], '']);
        var siblings = parents.get(row.parentElement);
        if (!siblings) parents.set(row.parentElement, siblings = []);
        siblings.push(rows.length - 1);
      }
      var largest = 0;
      parents.forEach(function (list) { largest = Math.max(largest, list.length); });
      if (rows.length < 2 || largest < 2) {
        reason = '主题帖链接没有排成列表';
        rows = [];
      } else {
        // Each part of a list may have a heading: the text of a sibling between the rows that
        // holds no title (a separator row), or a header just before the list.
        var rowOf = new Map();
        rows.forEach(function (x, n) { rowOf.set(x[0], n); });
        parents.forEach(function (list, parent) {
          var heading = '';
          for (var q = parent ? parent.previousElementSibling : null, steps = 0; q && steps < 3 && !heading; q = q.previousElementSibling, ++steps)
            if (!count.get(q)) heading = squeeze(q.textContent, 80);
          if (!parent) return;
          for (var c = parent.firstElementChild; c; c = c.nextElementSibling) {
            var n = rowOf.get(c);
            if (n !== undefined) { rows[n][2] = heading; continue; }
            if (count.get(c)) continue;
            var text = squeeze(c.textContent, 81);
            if (text && text.length <= 80) heading = text;
          }
        });
      }
    }
    r = window.__lumitraRows = { id: id, rows: rows, next: 0, total: total, signin: signin ? 1 : 0, reason: reason,
                                 nextPage: next[0] ? nextPage(next[1]) : '' };
  }
  function describe(x) {
    var row = x[0], title = x[1], items = [];
    // The row's nodes in document order; what is inside a link is the link's. An element's item
    // comes where its first text does (or where it is, for a picture, an icon, a time, a mark).
    var walk = document.createTreeWalker(row, 5 /* elements and texts */), at = new Map();
    function past() {
      var next = walk.nextSibling();
      while (!next) {
        var up = walk.parentNode();
        if (!up || up === row) return null;
        next = walk.nextSibling();
      }
      return next;
    }
    // A title link that holds more than the title (a heading, then the tags and the last post
    // under it) is read by its heading.
    function titleItem(n) {
      var head = n.firstElementChild ? n.querySelector('h1, h2, h3, h4, h5, h6, [class*=title]') : null;
      var shown = head ? squeeze(head.innerText, MAX_TITLE) : '';
      items.push(2, shown || squeeze(n.firstElementChild ? n.innerText : n.textContent, MAX_TITLE), addressOf(n), markOf(n));
    }
    // A row that is its title link alone (a bare list of links) is that title.
    var n = row === title ? (titleItem(row), null) : walk.nextNode();
    while (n && items.length < MAX_ITEMS * 4) {
      if (n.nodeType === 3) {
        var v = n.nodeValue;
        if (v.trim()) {
          var p = n.parentNode, k = at.get(p);
          if (k === undefined) { at.set(p, items.length + 1); items.push(0, v, '', markOf(p)); }
          else items[k] += v;
        }
        n = walk.nextNode();
        continue;
      }
      var tag = n.tagName;
      if ((tag === 'A' || tag === 'AREA') && n.hasAttribute('href')) {
        if (n === title) {
          titleItem(n);
        } else {
          // A link that shows a picture of a person (an avatar, their initial) says so.
          var mark = markOf(n);
          for (var pic = n.firstElementChild; pic; pic = pic.firstElementChild)
            if (pic.tagName === 'IMG' || /avatar/i.test(cls(pic))) { mark = 'avatar ' + mark; break; }
          items.push(1, squeeze(n.textContent, MAX_TEXT), addressOf(n), mark);
        }
        n = past();
        continue;
      }
      if (tag === 'SCRIPT' || tag === 'STYLE' || tag === 'TEMPLATE') {
        n = past();
        continue;
      }
      if (tag === 'IMG' || tag === 'I' || tag === 'TIME' || MARKED.test(cls(n))) {
        var m = tag === 'TIME' ? 'time ' + markOf(n) : markOf(n);
        if (tag === 'IMG') m += ' ' + String(n.getAttribute('alt') || '') + ' ' + String(n.getAttribute('src') || '').split('/').pop();
        at.set(n, items.length + 1);
        items.push(0, '', '', m);
      }
      n = walk.nextNode();
    }
    for (var t = 0; t < items.length; t += 4)
      if (items[t] === 0 && items[t + 1]) items[t + 1] = squeeze(items[t + 1], MAX_TEXT);
    var marks = cls(row) + ' ' + String(row.id || '');
    // A picture the row's own style puts in its corner (a star on a pinned topic).
    var picture = row.style && row.style.backgroundImage;
    if (picture) marks += ' ' + String(picture).split('/').pop().replace(/["')]/g, '');
    for (var d = 0; d < row.attributes.length; ++d) {
      var attribute = row.attributes[d];
      if (attribute.name.indexOf('data-') === 0) marks += ' ' + attribute.name + '=' + attribute.value;
    }
    if (marks.length > 600) marks = marks.slice(0, 600);
    return [items, marks, x[2]];
  }
  var out = [], end = Math.min(r.next + slice, r.rows.length);
  for (var z = r.next; z < end; ++z) out.push(describe(r.rows[z]));
  r.next = end;
  var answer = JSON.stringify([r.total, r.rows.length, end, out, r.signin, r.reason, r.nextPage]);
  if (end >= r.rows.length) delete window.__lumitraRows;
  return answer;
})(%1, %2, %3)
)JS").replace(QLatin1String("/*NEXT*/"), kNextPageJs);

const QString kProbeScript = QStringLiteral("0");
constexpr int kWatchEveryMs = 500;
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
    if (m_read)
        finishRead(m_read, LinkRead::Status::Read);
    auto read = std::make_shared<Read>();
    read->id = ++m_reads;
    read->page = m_page;
    read->filter = filterLiteral(prefilter);
    read->rowsPhase = prefilter.rows;
    read->result.rowsAsked = prefilter.rows;
    read->next = QString::fromUtf8(QJsonDocument(QJsonArray{prefilter.findNext, prefilter.nextSelector}).toJson(QJsonDocument::Compact));
    read->done = std::move(done);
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

void WebBrowser::readSlice(const std::shared_ptr<Read> &read)
{
    if (!read->page) {
        finishRead(read, LinkRead::Status::TimedOut);
        return;
    }
    read->deadline->start(); // each slice has the whole limit
    const QString script = read->rowsPhase ? kReadRowsScript.arg(read->id).arg(m_rowSlice).arg(read->next)
                                           : kReadSliceScript.arg(read->id).arg(m_linkSlice).arg(read->filter);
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

void WebBrowser::linksRead(const std::shared_ptr<Read> &r, const QString &json)
{
    const auto slice = parseLinkSlice(json, &r->result.links);
    if (!slice) {
        // No answer from a page that went away, or a document that changed under the read: what
        // was read stands.
        finishRead(r, r->page ? LinkRead::Status::Read : LinkRead::Status::TimedOut);
        return;
    }
    r->result.total = slice->total;
    r->result.signinForm = r->result.signinForm || slice->signin;
    if (!slice->nextPage.isEmpty())
        r->result.nextPage = slice->nextPage;
    if (slice->next >= slice->total)
        finishRead(r, LinkRead::Status::Read);
    else
        readSlice(r);
}

void WebBrowser::rowsRead(const std::shared_ptr<Read> &r, const QString &json)
{
    const auto slice = parseRowSlice(json, r->result.rows);
    if (!slice) {
        finishRead(r, r->page ? LinkRead::Status::Read : LinkRead::Status::TimedOut);
        return;
    }
    r->result.total = slice->total;
    r->result.signinForm = r->result.signinForm || slice->signin;
    if (!slice->nextPage.isEmpty())
        r->result.nextPage = slice->nextPage;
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
