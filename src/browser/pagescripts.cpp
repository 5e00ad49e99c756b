#include "browser/pagescripts.h"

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

// Whether the page is a check or a wall standing before the forum, and what kind: a CDN's
// browser check, a CAPTCHA, a "too many requests" page, a guest wall, a script that sets a cookie
// and reloads. Only a page with little text of its own is judged (a forum's list has plenty):
// '' or "kind<TAB>what it says".
const QString kChallengeJs = QStringLiteral(R"JS(
  function challengeOf() {
    var title = String(document.title || '').trim(), m;
    var marked = document.querySelector('#challenge-platform, #challenge-form, #cf-challenge-running, .cf-browser-verification, '
      + 'script[src*="/cdn-cgi/challenge"], form[action*="__cf_chl"], #ddg-captcha, .ddos-guard');
    if (marked || (m = /^(Just a moment|Attention Required|Checking your browser|DDoS-Guard)|正在检查您的浏览器|正在验证您的浏览器|浏览器安全检查/i.exec(title)))
      return 'browser_check\t' + (m ? m[0] : title || '浏览器检查');
    // A forum's page has many links: only a page with few is read for what it says (reading a
    // big page's text would cost more than its links).
    if (document.links.length > 200 || !document.body) return '';
    var body = String(document.body.textContent || '').slice(0, 20000);
    var bare = body.replace(/\s+/g, '');
    if (bare.length > 3000) return '';
    var said = function (re) { var x = re.exec(title) || re.exec(body); return x ? x[0] : ''; };
    if (document.querySelector('iframe[src*="recaptcha"], iframe[src*="hcaptcha"], iframe[src*="turnstile"], .g-recaptcha, .h-captcha, '
                               + '.cf-turnstile, input[name*="captcha" i], input[id*="captcha" i], img[src*="captcha" i], #captcha, .geetest_holder'))
      return 'captcha\t' + (said(/请输入验证码|验证码|人机验证|captcha|verify you are (a )?human|i'?m not a robot/i) || '验证码');
    if ((m = said(/访问过于频繁|请求过于频繁|操作过于频繁|访问太频繁|访问频率过高|请求太快|请勿频繁刷新|Too Many Requests|rate limit(ed)?|slow down/i)))
      return 'rate_limit\t' + m;
    if ((m = said(/您需要登录后才可以[^\s，。]*|游客不能访问[^\s，。]*|您无权进行当前操作[^\s，。]*|登录后才能(查看|访问|浏览)[^\s，。]*|You must be (logged in|registered)[^.]*|You are not authori[sz]ed to (read|view)[^.]*|You need to (log ?in|sign in)[^.]*/i)))
      return 'guest_wall\t' + m;
    if (bare.length < 400) {
      var code = Array.prototype.map.call(document.scripts, function (x) { return x.textContent || ''; }).join('\n').slice(0, 30000);
      if (/document\.cookie\s*=/.test(code) && /location\.(reload|replace|assign|href)|window\.location\s*=|location\s*=/.test(code))
        return 'script_check\t页面用脚本设置 Cookie 后重新载入';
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
                                 nextPage: filter[3] ? nextPage(filter[4]) : '', challenge: challengeOf() };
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
  return JSON.stringify([total, end, out, r.signin, r.nextPage, r.challenge]);
})(%1, %2, %3)
)JS").replace(QLatin1String("/*NEXT*/"), kNextPageJs + kChallengeJs);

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
                                 nextPage: next[0] ? nextPage(next[1]) : '', challenge: challengeOf() };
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
  var answer = JSON.stringify([r.total, r.rows.length, end, out, r.signin, r.reason, r.nextPage, r.challenge]);
  if (end >= r.rows.length) delete window.__lumitraRows;
  return answer;
})(%1, %2, %3)
)JS").replace(QLatin1String("/*NEXT*/"), kNextPageJs + kChallengeJs);

} // namespace

const QString &readSliceScript()
{
    return kReadSliceScript;
}

const QString &readRowsScript()
{
    return kReadRowsScript;
}

const QString &readPostsScript()
{
    // A post is a block the engines mark as one (an id such as post_123 or pid123, a data
    // attribute, an article, a comment's microdata) that names its author; a block holding
    // several such is their list, not a post. The author: the block's author mark, else its first
    // link to a person's page; its words: the block's content mark, else all of its text.
    static const QString script = QStringLiteral(R"JS((() => {
  const blocks = '[id^="post_"],[id^="pid"],[id^="post-"],[id^="postmessage_"],[data-post-id],[data-pid],[data-post-number],'
    + 'article,[itemprop="comment"],.l_post,.reply_item,div.cell[id^="r_"],div.post,li.post,div.postbody';
  const person = /(space-uid-|mod=space|[?&]uid=|\/u\/|\/user\/|\/users\/|\/member|memberlist\.php\?mode=viewprofile|\/profile|\/people\/|\/home\/)/i;
  const authorMarks = '[itemprop="author"],.author,.username,.poster,.authi a.xw1,.favicon-author,[class*="author"] a,[data-username]';
  const contentMarks = '.t_f,[id^="postmessage_"],.postbody .content,.cooked,.post-body,.message,.postmessage,[itemprop="text"],'
    + '.d_post_content,.reply_content,[component="post/content"],.content';
  const words = (e) => (e ? (e.innerText || e.textContent || '') : '').replace(/\s+/g, ' ').trim();
  const authorOf = (b) => {
    const marked = b.querySelector(authorMarks);
    if (marked && words(marked)) return words(marked);
    for (const a of b.querySelectorAll('a[href]'))
      if (person.test(a.getAttribute('href')) && words(a)) return words(a);
    return '';
  };
  let found = Array.from(document.querySelectorAll(blocks)).filter((b) => authorOf(b) && words(b));
  found = found.filter((b) => found.filter((o) => o !== b && b.contains(o)).length < 2);
  found = found.filter((b) => !found.some((o) => o !== b && o.contains(b)));
  const posts = found.map((b) => {
    const author = authorOf(b);
    const content = b.querySelector(contentMarks);
    let text = words(content);
    if (!text) text = words(b).replace(author, '').trim();
    return [author, text.slice(0, 2000)];
  });
  const pages = [];
  for (const a of document.querySelectorAll('a[href]')) {
    const t = words(a);
    if (/^\d{1,5}$/.test(t)) pages.push([Number(t), a.href]);
  }
  return JSON.stringify({posts, pages, text: words(document.body).slice(0, 3000)});
})())JS");
    return script;
}

} // namespace lumitra
