/*
 * Serves a fixed, made-up forum for tests, rendered in ten different thread-list page layouts.
 * board() builds the thread list for a round and page() splits it into two pages. One renderer per
 * Engine turns a page of threads into HTML, and every renderer fills its templates with fill().
 * serve() registers routes on an HttpServer that render the current round on every request. The
 * round is read through a pointer, so a test can change what is served between fetches.
 * pageAddresses() builds the two page addresses from pagePath() and pageQuery(), and pageOf()
 * reads the page number back from a request, so these three must stay in step.
 */
#include "support/forums.h"

#include "core/files/codepage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <algorithm>

namespace forums {

namespace {

// Authors are picked by id modulo 6, so ids six apart share an author.
const QStringList kAuthors{QStringLiteral("张三"), QStringLiteral("alice"), QStringLiteral("李四_2"), QStringLiteral("bob"),
                           QStringLiteral("小明"), QStringLiteral("carol.w")};
// Titles are picked by (id - 100) modulo 18. Ids 100 to 117 therefore each get their own title,
// and 118 wraps back to the first. The fifth entry holds '&', '<' and '>' so that every renderer's
// escaping is exercised.
const QStringList kTitles{
    QStringLiteral("显卡求推荐，预算三千"), QStringLiteral("Kernel 6.8 on old laptops"), QStringLiteral("年度评选 广告"),
    QStringLiteral("2026 年度人气投票"), QStringLiteral("A&B <测试> 转义"), QStringLiteral("周末爬山活动报名"),
    QStringLiteral("二手书交换"), QStringLiteral("How to back up a phone?"), QStringLiteral("新人报到"),
    QStringLiteral("相机镜头选择"), QStringLiteral("求助：路由器掉线"), QStringLiteral("读书笔记 第三章"),
    QStringLiteral("公司团建去哪儿"), QStringLiteral("Rust or Go for a CLI"), QStringLiteral("猫粮怎么选"),
    QStringLiteral("老照片修复"), QStringLiteral("关于论坛改版的意见"), QStringLiteral("今天的晚饭")};

// Builds a thread whose fields depend only on its id, so every round and every layout agrees on
// the numbers. For example, id 105 gives title index 5, author index 105 % 6 = 3, replies 735 % 23
// = 22 and views 22 * 13 + 105 = 391. sticky is not set here.
Thread make(int id)
{
    Thread t;
    t.id = id;
    t.title = kTitles[(id - 100) % kTitles.size()];
    t.author = kAuthors[id % kAuthors.size()];
    t.replies = (id * 7) % 23;
    t.views = t.replies * 13 + id;
    return t;
}

// Used for every title and author placed in markup, so '&', '<', '>' and '"' cannot break the
// surrounding element or attribute.
QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

QString n(qint64 value)
{
    return QString::number(value);
}

// Percent-encodes the UTF-8 bytes of an author name for use inside a path. The Chinese names
// become %XX runs, while "carol.w" passes through unchanged.
QString encoded(const QString &text)
{
    return QString::fromUtf8(QUrl::toPercentEncoding(text));
}

// %1 … %99 replaced in one pass: what is put in is never read again (addresses hold "%9D").
QString fill(const QString &pattern, const QStringList &values)
{
    // The result is rebuilt character by character. Substituted values are appended to out and
    // never scanned again.
    QString out;
    out.reserve(pattern.size() * 2);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        // A placeholder is a '%' followed by a digit. A '%' followed by anything else, as in
        // width="100%", is copied as is.
        if (pattern[i] == QLatin1Char('%') && i + 1 < pattern.size() && pattern[i + 1].isDigit()) {
            qsizetype j = i + 1;
            int number = 0;
            // At most two digits are read (j stops at i + 3), so "%123" is taken as %12 followed
            // by a literal '3'.
            while (j < pattern.size() && j < i + 3 && pattern[j].isDigit())
                number = number * 10 + pattern[j++].digitValue();
            // Numbers outside 1..values.size() are left in place: the '%' is copied here, and the
            // digits are copied on the following iterations. With 9 values, "%10" stays as
            // written.
            if (number >= 1 && number <= values.size()) {
                out += values[number - 1];
                // Sets i to the last digit consumed, so the loop's ++i resumes right after the
                // placeholder.
                i = j - 1;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

// The list pages of the engines, under `base` (the engine's folder, ending with "/").

QString discuzLink(const Thread &t, int page, int threadPage, bool rewritten, const QString &base)
{
    // The page number lives in the path. For thread 105 on list page 1, threadPage 1 gives
    // "thread-105-1-1.html".
    if (rewritten)
        return base + QStringLiteral("thread-") + n(t.id) + QLatin1Char('-') + n(threadPage) + QLatin1Char('-') + n(page) + QStringLiteral(".html");
    // Built by concatenation rather than through fill(). A pattern holding "page%3D" would have
    // its "%3" taken as a placeholder. "&amp;" is used because the link goes into an href
    // attribute. The page parameter appears only from thread page 2 on.
    return base + QStringLiteral("forum.php?mod=viewthread&amp;tid=") + n(t.id) + QStringLiteral("&amp;extra=page%3D") + n(page)
           + (threadPage > 1 ? QStringLiteral("&amp;page=") + n(threadPage) : QString());
}

// One tbody per thread. The same link serves as both the icon and the title (%3 appears twice),
// and sticky decides both the id prefix and the icon.
QString discuzRow(const Thread &t, int page, bool rewritten, const QString &base)
{
    const QString link = discuzLink(t, page, 1, rewritten, base);
    // The category label alternates with id parity. typeid is id % 3, so it stays within 0..2.
    QString row = fill(QStringLiteral("<tbody id=\"%1_%2\"><tr><td class=\"icn\"><a href=\"%3\" title=\"新窗口打开\" target=\"_blank\">"
                                      "<img src=\"static/image/common/%4\" alt=\"\"></a></td><th class=\"%5\">"
                                      "<a href=\"javascript:;\" class=\"showcontent y\" title=\"更多操作\"></a>"
                                      "<em>[<a href=\"%6forum.php?mod=forumdisplay&amp;fid=2&amp;filter=typeid&amp;typeid=%7\">%8</a>]</em> "
                                      "<a href=\"%3\" onclick=\"return true\" class=\"s xst\">%9</a>"),
                       {t.sticky ? QStringLiteral("stickthread") : QStringLiteral("normalthread"), n(t.id), link,
                        t.sticky ? QStringLiteral("pin_1.gif") : QStringLiteral("folder_common.gif"),
                        t.replies > 10 ? QStringLiteral("new") : QStringLiteral("common"), base, n(t.id % 3),
                        t.id % 2 ? QStringLiteral("讨论") : QStringLiteral("求助"), esc(t.title)});
    // More than 10 replies adds a link to thread page 2. Thread 105, with 22 replies, gets it and
    // also the "New" link below.
    if (t.replies > 10)
        row += fill(QStringLiteral(" <span class=\"tps\">&nbsp;...<a href=\"%1\">2</a></span>"), {discuzLink(t, page, 2, rewritten, base)});
    // The "New" last-post link needs more than 15 replies, so a thread with 11 to 15 replies shows
    // only the page-2 link.
    if (t.replies > 15)
        row += fill(QStringLiteral(" <a href=\"%1forum.php?mod=redirect&amp;tid=%2&amp;goto=lastpost#lastpost\" class=\"xi1\">New</a>"), {base, n(t.id)});
    // %1 (base) appears three times and is filled with the same value each time. The day is 1 + id
    // % 12, in 1..12. The minute is 10 + id % 40, in 10..49, so it always has two digits.
    row += fill(QStringLiteral("</th><td class=\"by\"><cite><a href=\"%1home.php?mod=space&amp;uid=%2\" c=\"1\">%3</a></cite>"
                               "<em><span>2026-12-%4</span></em></td><td class=\"num\"><a href=\"%5\" class=\"xi2\">%6</a><em>%7</em></td>"
                               "<td class=\"by\"><cite><a href=\"%1home.php?mod=space&amp;username=z\" c=\"1\">z</a></cite>"
                               "<em><a href=\"%1forum.php?mod=redirect&amp;tid=%8&amp;goto=lastpost#lastpost\">2026-12-13 10:%9</a></em></td></tr></tbody>"),
                {base, n(t.id % 50), esc(t.author), n(1 + t.id % 12), link, n(t.replies), n(t.views), n(t.id), n(10 + t.id % 40)});
    return row;
}

// Writes the page header with charset and base, then the rows, then a next-page link. charset only
// labels the page; the byte encoding is chosen by the caller.
QString discuz(const QList<Thread> &threads, int page, bool rewritten, const QString &base, const QString &charset)
{
    QString html = fill(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"%1\"><title>灌水区 - 论坛</title></head><body id=\"nv_forum\">"
                                       "<div id=\"hd\"><div class=\"wp\"><a href=\"%2forum.php\">论坛</a> <a href=\"%2home.php\">家园</a> "
                                       "<a href=\"%2member.php?mod=logging&amp;action=login\">登录</a></div></div>"
                                       "<div id=\"pt\" class=\"bm cl\"><div class=\"z\"><a href=\"%2forum.php\">论坛</a> <em>›</em> "
                                       "<a href=\"%2forum-2-1.html\">灌水区</a></div></div>"
                                       "<div id=\"threadlist\" class=\"tl bm bmw\"><div class=\"th\"><table><tr><th colspan=\"2\">"
                                       "<a href=\"%2forum.php?mod=forumdisplay&amp;fid=2&amp;filter=lastpost&amp;orderby=lastpost\" class=\"xi2\">最新</a> "
                                       "<a href=\"%2forum.php?mod=forumdisplay&amp;fid=2&amp;filter=heat&amp;orderby=heats\" class=\"xi2\">热门</a></th>"
                                       "<td class=\"by\">作者</td><td class=\"num\">回复/查看</td><td class=\"by\">最后发表</td></tr></table></div>"
                                       "<div class=\"bm_c\"><table summary=\"forum_2\" id=\"threadlisttableid\">"),
                        {charset, base});
    // Makes sure the separator row is written only once, just before the first non-sticky thread.
    // A list made only of sticky threads gets no separator at all.
    bool separated = false;
    for (const Thread &t : threads) {
        if (!t.sticky && !separated) {
            separated = true;
            html += QStringLiteral("<tbody id=\"separatorline\"><tr class=\"ts\"><td>&nbsp;</td><th><a href=\"javascript:;\" "
                                   "onclick=\"return false\">隐藏置顶帖</a></th><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td></tr></tbody>");
        }
        html += discuzRow(t, page, rewritten, base);
    }
    // The next link follows the same form as the rows, rewritten or query, and points at page + 1.
    const QString next = rewritten ? base + QStringLiteral("forum-2-") + n(page + 1) + QStringLiteral(".html")
                                   : base + QStringLiteral("forum.php?mod=forumdisplay&amp;fid=2&amp;page=") + n(page + 1);
    return html + fill(QStringLiteral("</table></div></div><div class=\"pg\"><a href=\"%1\" class=\"nxt\">下一页</a></div></body></html>"), {next});
}

// One list item per topic, with sid added to every link. The row class alternates: even rows get
// bg1 and odd rows get bg2. %9 (the day) appears twice in the time element.
QString phpbbRow(const Thread &t, int row, const QString &base, const QString &sid)
{
    const QString link = fill(QStringLiteral("%1viewtopic.php?f=2&amp;t=%2&amp;sid=%3"), {base, n(t.id), sid});
    QString out = fill(QStringLiteral("<li class=\"row bg%1%2\"><dl class=\"row-item topic_read\"><dt title=\"No unread posts\">"
                                      "<div class=\"list-inner\"><a href=\"%3\" class=\"topictitle\">%4</a><br>"
                                      "<div class=\"topic-poster responsive-hide left-box\">by <a href=\"%5memberlist.php?mode=viewprofile&amp;u=%6&amp;sid=%7\" "
                                      "class=\"username\">%8</a> » <time datetime=\"2026-12-%9T09:00:00+00:00\">Sun Dec %9, 2026 9:00 am</time> » in "
                                      "<a href=\"%5viewforum.php?f=2&amp;sid=%7\">Chat</a></div>"),
                       {n(row % 2 + 1), t.sticky ? QStringLiteral(" sticky") : QString(), link, esc(t.title), base, n(t.id % 50), sid,
                        esc(t.author), n(1 + t.id % 12)});
    // The threshold here is 10 or more replies, where the discuz rows use more than 10. Thread
    // 100, with exactly 10 replies, gets a page-2 link here but none in discuzRow.
    if (t.replies >= 10)
        out += fill(QStringLiteral("<div class=\"pagination\"><ul><li><a class=\"button\" href=\"%1viewtopic.php?f=2&amp;t=%2&amp;sid=%3&amp;start=10\">2</a></li></ul></div>"),
                    {base, n(t.id), sid});
    // The last-post anchor is id * 100 + replies. For thread 105 that is 10522, which appears in
    // both the query and the fragment.
    out += fill(QStringLiteral("</div></dt><dd class=\"posts\">%1 <dfn>Replies</dfn></dd><dd class=\"views\">%2 <dfn>Views</dfn></dd>"
                               "<dd class=\"lastpost\"><span><dfn>Last post </dfn>by <a href=\"%3memberlist.php?mode=viewprofile&amp;u=9&amp;sid=%4\" "
                               "class=\"username\">z</a> <a href=\"%3viewtopic.php?p=%5&amp;sid=%4#p%5\" title=\"Go to last post\">"
                               "<i class=\"icon fa-external-link-square\"></i></a><br><time>Sun Dec 13, 2026 10:00 am</time></span></dd></dl></li>"),
                {n(t.replies), n(t.views), base, sid, n(t.id * 100 + t.replies)});
    return out;
}

// Sticky topics go into their own announcements block, and the rest go into a topics block. Each
// group keeps its original order.
QString phpbb(const QList<Thread> &threads, int page, const QString &base, const QString &sid)
{
    QString html = fill(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Chat - Board</title></head><body>"
                                       "<div class=\"navbar\"><ul class=\"nav-main\"><li><a href=\"%1faq.php?sid=%2\">FAQ</a></li>"
                                       "<li><a href=\"%1ucp.php?mode=login&amp;sid=%2\">Login</a></li></ul></div>"
                                       "<h2 class=\"forum-title\"><a href=\"%1viewforum.php?f=2&amp;sid=%2\">Chat</a></h2>"),
                        {base, sid});
    // header is a pattern that is used twice, filled once with "Announcements" and once with
    // "Topics".
    const QString header = QStringLiteral("<ul class=\"topiclist\"><li class=\"header\"><dl class=\"row-item\"><dt><div class=\"list-inner\">%1</div></dt>"
                                          "<dd class=\"posts\">Replies</dd><dd class=\"views\">Views</dd><dd class=\"lastpost\"><span>Last post</span></dd>"
                                          "</dl></li></ul><ul class=\"topiclist topics\">");
    QList<Thread> pinned, normal;
    for (const Thread &t : threads)
        (t.sticky ? pinned : normal) << t;
    // The row counter is not reset between the blocks, so the bg1/bg2 alternation carries on from
    // the last announcement.
    int row = 0;
    // The announcements block is written only when at least one topic is sticky.
    if (!pinned.isEmpty()) {
        html += QStringLiteral("<div class=\"forumbg announcement\"><div class=\"inner\">") + fill(header, {QStringLiteral("Announcements")});
        for (const Thread &t : pinned)
            html += phpbbRow(t, row++, base, sid);
        html += QStringLiteral("</ul></div></div>");
    }
    html += QStringLiteral("<div class=\"forumbg\"><div class=\"inner\">") + fill(header, {QStringLiteral("Topics")});
    for (const Thread &t : normal)
        html += phpbbRow(t, row++, base, sid);
    // The next link's start is page * 8. From page 1 that is start=8, which pageOf() reads back as
    // 8 / 8 + 1 = 2.
    return html + fill(QStringLiteral("</ul></div></div><div class=\"pagination\"><ul><li class=\"arrow next\"><a class=\"button\" rel=\"next\" "
                                      "href=\"%1viewforum.php?f=2&amp;sid=%2&amp;start=%3\">Next</a></li></ul></div></body></html>"),
                       {base, sid, n(page * 8)});
}

QString slug(const Thread &t)
{
    return QStringLiteral("topic-") + n(t.id);
}

// Values of 1000 or more are shown in thousands with one decimal place: 1234 becomes "1.2k", while
// 999 stays "999".
QString shortCount(int value)
{
    return value >= 1000 ? QString::number(value / 1000.0, 'f', 1) + QLatin1Char('k') : n(value);
}

// One table row per topic. The title attribute holds the exact view count (%10), while the visible
// number uses shortCount (%11).
QString discourse(const QList<Thread> &threads, const QString &base)
{
    QString html = fill(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Latest - Community</title></head><body>"
                                       "<header class=\"d-header\"><a href=\"%1\">Community</a> <a href=\"%1login\">Log In</a></header>"
                                       "<div class=\"topic-list-container\"><table class=\"topic-list\"><thead><tr><th class=\"default\">Topic</th>"
                                       "<th class=\"posters\"></th><th class=\"posts num\">Replies</th><th class=\"views num\">Views</th>"
                                       "<th class=\"activity num\">Activity</th></tr></thead><tbody>"),
                        {base});
    for (const Thread &t : threads) {
        // For thread 105 this gives base + "t/topic-105/105".
        const QString link = base + QStringLiteral("t/") + slug(t) + QLatin1Char('/') + n(t.id);
        // %3 holds the pin markup only for sticky topics. %12, which is replies + 1, is used as
        // the post number in the activity link.
        html += fill(QStringLiteral("<tr class=\"topic-list-item category-general%1\" data-topic-id=\"%2\"><td class=\"main-link clearfix\">"
                                    "<span class=\"link-top-line\">%3<a href=\"%4\" class=\"title raw-link raw-topic-link\" data-topic-id=\"%2\">%5</a></span>"
                                    "<div class=\"link-bottom-line\"><a class=\"badge-wrapper bullet\" href=\"%6c/general/5\">"
                                    "<span class=\"badge-category-bg\"></span><span class=\"badge-category clear-badge\"><span class=\"category-name\">General</span></span></a>"
                                    "<div class=\"discourse-tags\"><a href=\"%6tag/help\" class=\"discourse-tag simple\">help</a></div></div></td>"
                                    "<td class=\"posters\"><a href=\"%6u/%7\" data-user-card=\"%7\" class=\"latest\"><img alt=\"\" width=\"25\" height=\"25\" "
                                    "src=\"%6letter_avatar/x.png\" class=\"avatar\" title=\"%8 - Original Poster\"></a></td>"
                                    "<td class=\"num posts-map posts\" title=\"This topic has %9 replies\"><a href=\"%4/1\" class=\"badge-posts\">"
                                    "<span class=\"number\">%9</span></a></td>"
                                    "<td class=\"num views\"><span class=\"number\" title=\"this topic has been viewed %10 times\">%11</span></td>"
                                    "<td class=\"num activity\"><a class=\"post-activity\" href=\"%4/%12\"><span class=\"relative-date\" data-format=\"tiny\">%13h</span></a></td></tr>"),
                     {t.sticky ? QStringLiteral(" pinned") : QString(), n(t.id),
                      t.sticky ? QStringLiteral("<span class=\"topic-statuses\"><span title=\"This topic is pinned\" class=\"topic-status\">"
                                                "<svg class=\"fa d-icon d-icon-thumbtack\"></svg></span></span>")
                               : QString(),
                      link, esc(t.title), base, encoded(t.author), esc(t.author), n(t.replies), n(t.views), shortCount(t.views),
                      n(t.replies + 1), n(1 + t.id % 20)});
    }
    return html + fill(QStringLiteral("</tbody></table></div><footer class=\"noscript-footer-nav\"><a href=\"%1latest?page=1\" rel=\"next\">Next Page</a></footer></body></html>"), {base});
}

// Drawn by a script a moment after the page has loaded, from the JSON document it carries.
QString flarum(const QList<Thread> &threads, const QString &base)
{
    // Only id, title, author, replies and sticky are carried. The page therefore has no view
    // counts.
    QJsonArray data;
    for (const Thread &t : threads)
        data.append(QJsonObject{{QStringLiteral("id"), t.id}, {QStringLiteral("title"), t.title}, {QStringLiteral("author"), t.author},
                                {QStringLiteral("replies"), t.replies}, {QStringLiteral("sticky"), t.sticky}});
    const QString json = QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)).replace(QLatin1Char('<'), QLatin1String("\\u003c"));
    // The HTML body holds no thread rows. The script builds them from the JSON 400 ms after the
    // load event, so a client sees the threads only if it runs scripts and waits. Titles and
    // authors are set through textContent, so the JSON needs no HTML escaping.
    return fill(QStringLiteral(
                    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Forum</title></head><body>"
                    "<div id=\"app\"><header id=\"header\"><a href=\"%1\" class=\"Header-title\">Forum</a></header>"
                    "<main class=\"App-content\"><div class=\"IndexPage-results\"></div></main></div>"
                    "<noscript><ul><li><a href=\"%1d/1-noscript\">This forum needs JavaScript</a></li></ul></noscript>"
                    "<script id=\"flarum-json-payload\" type=\"application/json\">%2</script>"
                    "<script>window.addEventListener('load', function () { setTimeout(function () {"
                    "  var data = JSON.parse(document.getElementById('flarum-json-payload').textContent);"
                    "  var ul = document.createElement('ul'); ul.className = 'DiscussionList-discussions';"
                    "  data.forEach(function (d) {"
                    "    var li = document.createElement('li'); li.setAttribute('data-id', d.id);"
                    "    var item = document.createElement('div'); item.className = 'DiscussionListItem' + (d.sticky ? ' DiscussionListItem--sticky' : '');"
                    "    var content = document.createElement('div'); content.className = 'DiscussionListItem-content';"
                    "    var author = document.createElement('a'); author.className = 'DiscussionListItem-author';"
                    "    author.href = '%1u/' + encodeURIComponent(d.author); author.title = d.author + ' started 2 days ago';"
                    "    var avatar = document.createElement('span'); avatar.className = 'Avatar'; avatar.textContent = d.author.charAt(0).toUpperCase();"
                    "    author.appendChild(avatar); content.appendChild(author);"
                    "    var badges = document.createElement('ul'); badges.className = 'DiscussionListItem-badges badges';"
                    "    if (d.sticky) badges.innerHTML = '<li class=\"item-sticky\"><div class=\"Badge Badge--sticky\" title=\"Sticky\"><i class=\"icon fas fa-thumbtack Badge-icon\"></i></div></li>';"
                    "    content.appendChild(badges);"
                    "    var main = document.createElement('a'); main.className = 'DiscussionListItem-main'; main.href = '%1d/' + d.id + '-discussion-' + d.id;"
                    "    var h3 = document.createElement('h3'); h3.className = 'DiscussionListItem-title'; h3.textContent = d.title; main.appendChild(h3);"
                    "    var info = document.createElement('ul'); info.className = 'DiscussionListItem-info';"
                    "    info.innerHTML = '<li class=\"item-tags\"><span class=\"TagsLabel\"><span class=\"TagLabel\">General</span></span></li>'"
                    "      + '<li class=\"item-terminalPost\"><span><span class=\"username\">z</span> replied <time>3 hours ago</time></span></li>';"
                    "    main.appendChild(info); content.appendChild(main);"
                    "    var count = document.createElement('span'); count.className = 'DiscussionListItem-count';"
                    "    count.innerHTML = '<span aria-hidden=\"true\">' + d.replies + '</span><span class=\"visually-hidden\">' + d.replies + ' replies</span>';"
                    "    content.appendChild(count); item.appendChild(content); li.appendChild(item); ul.appendChild(li);"
                    "  });"
                    "  document.querySelector('.IndexPage-results').appendChild(ul);"
                    "}, 400); });</script></body></html>"),
                {base, json});
}

// One list item per topic. data-index counts from 0 across the page, and the posts figure is
// replies + 1.
QString nodebb(const QList<Thread> &threads, const QString &base)
{
    QString html = fill(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>General | Forum</title></head><body>"
                                       "<nav class=\"navbar\"><a href=\"%1\">Home</a> <a href=\"%1recent\">Recent</a> <a href=\"%1login\">Login</a></nav>"
                                       "<ul component=\"category\" class=\"topic-list\" data-set=\"cid:1:tids\">"),
                        {base});
    int index = 0;
    for (const Thread &t : threads) {
        // For thread 105 this gives base + "topic/105/topic-105", with the id before the slug.
        const QString link = base + QStringLiteral("topic/") + n(t.id) + QLatin1Char('/') + slug(t);
        // Every topic has the pin; it is hidden where the topic is not pinned. NodeBB counts
        // posts, the first one among them.
        html += fill(QStringLiteral("<li component=\"category/topic\" class=\"category-item%1\" data-tid=\"%2\" data-index=\"%3\">"
                                    "<div class=\"content\"><div class=\"avatar pull-left\"><a href=\"%4user/%5\" class=\"pull-left\">"
                                    "<img component=\"user/picture\" src=\"%4avatar.png\" class=\"user-img\" title=\"%6\" alt=\"%6\"></a></div>"
                                    "<h2 component=\"topic/header\" class=\"title\"><i component=\"topic/pinned\" class=\"fa fa-thumb-tack%7\" title=\"Pinned\"></i>"
                                    "<a href=\"%8\" itemprop=\"url\">%9</a><br><small><a href=\"%4category/1/general\">General</a> • "
                                    "<span class=\"timeago\" title=\"2026-12-01T10:00:00.000Z\"></span></small></h2></div>"
                                    "<div class=\"mobile-stat visible-xs\"><span class=\"human-readable-number\">%10</span> "
                                    "<a href=\"%8/%10\"><i class=\"fa fa-arrow-circle-right\"></i></a></div>"
                                    "<div class=\"stats hidden-xs\"><span class=\"human-readable-number\" title=\"%10\">%10</span><br><small>Posts</small></div>"
                                    "<div class=\"stats hidden-xs\"><span class=\"human-readable-number\" title=\"%11\">%12</span><br><small>Views</small></div>"
                                    "<div class=\"teaser\"><p><a href=\"%4user/z\"><img class=\"user-img\" title=\"z\"></a>"
                                    "<a class=\"permalink\" href=\"%8/%10\"><span class=\"timeago\" title=\"2026-12-13T10:00:00.000Z\"></span></a></p></div></li>"),
                     {t.sticky ? QStringLiteral(" pinned") : QString(), n(t.id), n(index++), base, encoded(t.author), esc(t.author),
                      t.sticky ? QString() : QStringLiteral(" hidden"), link, esc(t.title), n(t.replies + 1), n(t.views), shortCount(t.views)});
    }
    // The next link is relative and always asks for page 2, whatever page is being rendered.
    return html + QStringLiteral("</ul><ul class=\"pagination\"><li class=\"next\"><a href=\"?page=2\">»</a></li></ul></body></html>");
}

// One cell per topic. Titles and authors are escaped, and a topic with no replies gets no count
// link.
QString v2ex(const QList<Thread> &threads, const QString &base)
{
    QString html = fill(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>节点 › 问与答</title></head><body>"
                                       "<div id=\"Top\"><a href=\"%1\">首页</a> <a href=\"%1signin\">登录</a></div>"
                                       "<div id=\"Main\"><div class=\"box\"><div class=\"cell\"><a href=\"%1\">V2</a> › 问与答</div><div id=\"TopicsNode\">"),
                        {base});
    for (const Thread &t : threads) {
        // The address of a topic carries its reply count.
        const QString link = base + QStringLiteral("t/") + n(t.id) + QStringLiteral("#reply") + n(t.replies);
        const QString member = base + QStringLiteral("member/") + encoded(t.author);
        // %10 comes before %3 in the pattern. Because fill() substitutes in a single pass with
        // two-digit lookup, the order makes no difference.
        html += fill(QStringLiteral("<div class=\"cell from_%1 t_%2\"%10><table cellpadding=\"0\" cellspacing=\"0\" border=\"0\" width=\"100%\"><tr>"
                                    "<td width=\"48\" valign=\"top\" align=\"center\"><a href=\"%3\"><img src=\"%4avatar.png\" class=\"avatar\" alt=\"%5\"></a></td>"
                                    "<td width=\"10\"></td><td width=\"auto\" valign=\"middle\"><span class=\"item_title\">"
                                    "<a href=\"%6\" class=\"topic-link\" id=\"topic-link-%2\">%7</a></span><div class=\"sep5\"></div>"
                                    "<span class=\"small fade\"><strong><a href=\"%3\">%5</a></strong> &nbsp;•&nbsp; <span title=\"2026-12-13 07:00:00 +08:00\">%8 小时前</span>"
                                    " &nbsp;•&nbsp; 最后回复来自 <strong><a href=\"%4member/z\">z</a></strong></span></td>"
                                    "<td width=\"70\" align=\"right\" valign=\"middle\">%9</td></tr></table></div>"),
                     {n(t.id % 50), n(t.id), member, base, esc(t.author), link, esc(t.title), n(1 + t.id % 9),
                      t.replies > 0 ? fill(QStringLiteral("<a href=\"%1\" class=\"count_livid\">%2</a>"), {link, n(t.replies)}) : QString(),
                      // A pinned topic has a star in its corner, and nothing else.
                      t.sticky ? QStringLiteral(" style=\"background-image: url('/static/img/corner_star.png'); background-repeat: no-repeat;"
                                                " background-position: right top;\"")
                               : QString()});
    }
    return html + QStringLiteral("</div></div></div></body></html>");
}

// A table with one row per thread, under separator headings. Numbers and authors come straight
// from the thread.
QString mybb(const QList<Thread> &threads, int page, const QString &base)
{
    QString html = fill(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Board - General</title></head><body>"
                                       "<div id=\"header\"><a href=\"%1index.php\">Board</a> <a href=\"%1member.php?action=login\">Login</a></div>"
                                       "<table border=\"0\" cellspacing=\"1\" cellpadding=\"4\" class=\"tborder clear\"><tr><td class=\"thead\" colspan=\"6\">"
                                       "<strong>General</strong></td></tr><tr><td class=\"tcat\" colspan=\"3\"><span class=\"smalltext\"><strong>"
                                       "<a href=\"%1forumdisplay.php?fid=2&amp;sortby=subject\">Thread</a></strong> / Author</span></td>"
                                       "<td class=\"tcat\"><span class=\"smalltext\"><strong>Replies</strong></span></td><td class=\"tcat\">"
                                       "<span class=\"smalltext\"><strong>Views</strong></span></td><td class=\"tcat\"><span class=\"smalltext\">"
                                       "<strong>Last Post</strong></span></td></tr>"),
                        {base});
    // These two flags make each separator heading appear at most once per page.
    bool normalHeading = false;
    bool first = true;
    for (const Thread &t : threads) {
        // "Important Threads" is written only when the first thread is sticky. A sticky thread
        // further down gets no heading.
        if (first && t.sticky)
            html += QStringLiteral("<tr><td class=\"trow_sep\" colspan=\"6\">Important Threads</td></tr>");
        first = false;
        // "Normal Threads" is written before the first non-sticky thread, wherever it falls.
        if (!t.sticky && !normalHeading) {
            normalHeading = true;
            html += QStringLiteral("<tr><td class=\"trow_sep\" colspan=\"6\">Normal Threads</td></tr>");
        }
        const QString cls = t.sticky ? QStringLiteral("trow1 forumdisplay_sticky") : QStringLiteral("trow1 forumdisplay_regular");
        html += fill(QStringLiteral("<tr class=\"inline_row\"><td align=\"center\" class=\"%1\"><span class=\"thread_status hotfolder\" title=\"Hot thread\">&nbsp;</span></td>"
                                    "<td class=\"%1\"><div><span> <span class=\"subject_old\" id=\"tid_%2\"><a href=\"%3showthread.php?tid=%2\">%4</a></span>"),
                     {cls, n(t.id), base, esc(t.title)});
        // More than 10 replies adds links to pages 1 and 2 of the thread.
        if (t.replies > 10)
            html += fill(QStringLiteral(" <span class=\"smalltext\">(Pages: <a href=\"%1showthread.php?tid=%2&amp;page=1\">1</a> "
                                        "<a href=\"%1showthread.php?tid=%2&amp;page=2\">2</a>)</span>"),
                         {base, n(t.id)});
        html += fill(QStringLiteral("</span><div class=\"author smalltext\"><a href=\"%1member.php?action=profile&amp;uid=%2\">%3</a></div></div></td>"
                                    "<td align=\"center\" class=\"%4\"><a href=\"javascript:MyBB.whoPosted(%5);\">%6</a></td>"
                                    "<td align=\"center\" class=\"%4\">%7</td><td class=\"%4\" style=\"white-space: nowrap; text-align: right;\">"
                                    "<span class=\"lastpost smalltext\">12-13-2026, 10:00 AM<br><a href=\"%1showthread.php?tid=%5&amp;action=lastpost\">Last Post</a>: "
                                    "<a href=\"%1member.php?action=profile&amp;uid=9\">z</a></span></td></tr>"),
                     {base, n(t.id % 50), esc(t.author), cls, n(t.id), n(t.replies), n(t.views)});
    }
    return html + fill(QStringLiteral("</table><div class=\"pagination\"><a href=\"%1forumdisplay.php?fid=2&amp;page=%2\" class=\"pagination_next\">Next »</a></div></body></html>"),
                       {base, n(page + 1)});
}

// The list comes inside a comment; the page's script puts it in place.
QString tieba(const QList<Thread> &threads, const QString &base)
{
    // The whole list is built first as one string, so it can be put into the comment below in a
    // single step.
    QString list = QStringLiteral("<ul id=\"thread_list\" class=\"threadlist_bright j_threadlist_bright\">");
    // data-field holds JSON inside a single-quoted attribute, with its quotes written as &quot;.
    // is_top is 1 or 0 according to sticky.
    for (const Thread &t : threads)
        list += fill(QStringLiteral("<li class=\" j_thread_list clearfix%1\" data-field='{&quot;id&quot;:%2,&quot;author_name&quot;:&quot;x&quot;,"
                                    "&quot;reply_num&quot;:%3,&quot;is_top&quot;:%4}' data-tid=\"%2\"><div class=\"t_con cleafix\">"
                                    "<div class=\"col2_left j_threadlist_li_left\"><span class=\"threadlist_rep_num center_text\" title=\"回复\">%3</span></div>"
                                    "<div class=\"col2_right j_threadlist_li_right\"><div class=\"threadlist_lz clearfix\">"
                                    "<div class=\"threadlist_title pull_left j_th_tit\">%5<a rel=\"noreferrer\" href=\"%6p/%2\" title=\"%7\" target=\"_blank\" class=\"j_th_tit\">%7</a></div>"
                                    "<div class=\"threadlist_author pull_right\"><span class=\"tb_icon_author\" title=\"主题作者: %8\"><i class=\"icon_author\"></i>"
                                    "<span class=\"frs-author-name-wrap\"><a rel=\"noreferrer\" class=\"frs-author-name j_user_card\" href=\"%6home/main/?un=%9\" target=\"_blank\">%8</a></span></span>"
                                    "<span class=\"pull-right is_show_create_time\" title=\"创建时间\">12-%10</span></div></div></div></div></li>"),
                     {t.sticky ? QStringLiteral(" thread_top_list_folder") : QString(), n(t.id), n(t.replies), n(t.sticky ? 1 : 0),
                      t.sticky ? QStringLiteral("<i class=\"icon-top\" title=\"置顶\"></i>") : QString(), base, esc(t.title), esc(t.author),
                      encoded(t.author), n(1 + t.id % 12)});
    list += QStringLiteral("</ul>");
    // The list sits in an HTML comment inside a hidden code element. The inline script copies the
    // comment's text into content_leftList, so the threads become elements only after the script
    // runs.
    return fill(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>某某吧</title></head><body>"
                               "<div class=\"head_inner\"><a href=\"%1\">贴吧</a> <a href=\"%1passport\">登录</a></div>"
                               "<div id=\"content_leftList\"></div>"
                               "<code id=\"pagelet_html_frs-list/pagelet/thread_list\" style=\"display:none;\"><!--%2--></code>"
                               "<script>(function () { var code = document.getElementById('pagelet_html_frs-list/pagelet/thread_list');"
                               "  var html = code.firstChild.nodeValue;"
                               "  document.getElementById('content_leftList').innerHTML = html; })();</script></body></html>"),
                {base, list});
}

// The folder name doubles as the route prefix and as engineName(). The return after the switch
// covers values outside the enumerators.
QString folder(Engine engine)
{
    switch (engine) {
    case Engine::DiscuzRewritten: return QStringLiteral("discuz-rewritten");
    case Engine::DiscuzQuery: return QStringLiteral("discuz-query");
    case Engine::DiscuzGbk: return QStringLiteral("discuz-gbk");
    case Engine::PhpBB: return QStringLiteral("phpbb");
    case Engine::Discourse: return QStringLiteral("discourse");
    case Engine::Flarum: return QStringLiteral("flarum");
    case Engine::NodeBB: return QStringLiteral("nodebb");
    case Engine::V2ex: return QStringLiteral("v2ex");
    case Engine::MyBB: return QStringLiteral("mybb");
    case Engine::Tieba: return QStringLiteral("tieba");
    }
    return {};
}

// Each engine's list page, and how it names its page number.
QByteArray pagePath(Engine engine)
{
    const QByteArray f = "/" + folder(engine).toUtf8() + "/";
    switch (engine) {
    case Engine::DiscuzRewritten: return f + "forum-2-%1.html";
    case Engine::DiscuzQuery:
    case Engine::DiscuzGbk: return f + "forum.php";
    case Engine::PhpBB: return f + "viewforum.php";
    case Engine::Discourse: return f + "latest";
    case Engine::Flarum: return f + "all";
    case Engine::NodeBB: return f + "category/1/general";
    case Engine::V2ex: return f + "go/qna";
    case Engine::MyBB: return f + "forumdisplay.php";
    case Engine::Tieba: return f + "f";
    }
    return {};
}

// Gives the query that pageOf() turns back into the same page number. For page 2: PhpBB gives
// start=8, Discourse gives the zero-based page=1, and Tieba gives pn=50. DiscuzRewritten needs no
// query.
QString pageQuery(Engine engine, int page)
{
    switch (engine) {
    case Engine::DiscuzRewritten: return {};
    case Engine::DiscuzQuery:
    case Engine::DiscuzGbk: return QStringLiteral("?mod=forumdisplay&fid=2&page=%1").arg(page);
    case Engine::PhpBB: return QStringLiteral("?f=2&start=%1").arg((page - 1) * 8);
    case Engine::Discourse: return QStringLiteral("?page=%1").arg(page - 1);
    case Engine::Flarum:
    case Engine::NodeBB: return QStringLiteral("?page=%1").arg(page);
    case Engine::V2ex: return QStringLiteral("?p=%1").arg(page);
    case Engine::MyBB: return QStringLiteral("?fid=2&page=%1").arg(page);
    case Engine::Tieba: return QStringLiteral("?kw=x&pn=%1").arg((page - 1) * 50);
    }
    return {};
}

// The inverse of pageQuery(). A missing parameter reads as 0 through toInt(), so each case gives
// page 1: start 0 / 8 + 1, page 0 + 1, pn 0 / 50 + 1, or the max(1, 0) of V2ex and the default
// case.
int pageOf(Engine engine, const QByteArray &query)
{
    const QUrlQuery q(QString::fromUtf8(query));
    switch (engine) {
    case Engine::PhpBB: return q.queryItemValue(QStringLiteral("start")).toInt() / 8 + 1;
    case Engine::Discourse: return q.queryItemValue(QStringLiteral("page")).toInt() + 1;
    case Engine::V2ex: return std::max(1, q.queryItemValue(QStringLiteral("p")).toInt());
    case Engine::Tieba: return q.queryItemValue(QStringLiteral("pn")).toInt() / 50 + 1;
    default: return std::max(1, q.queryItemValue(QStringLiteral("page")).toInt());
    }
}

} // namespace

// The list is sorted latest activity first, with pinned thread 100 at the head. Round 1 lists 116
// down to 101, for 17 threads. Any other round puts 113, 118, 109, 117 and 103 first, then the
// rest of 116..101 without repeats, for 19 threads.
QList<Thread> board(int round)
{
    Thread pinned = make(100);
    pinned.title = QStringLiteral("本版规则（请先阅读）");
    pinned.sticky = true;
    QList<int> order; // latest activity first
    if (round == 1) {
        for (int id = 116; id >= 101; --id)
            order << id;
    } else {
        order << 113 << 118 << 109 << 117 << 103;
        for (int id = 116; id >= 101; --id)
            if (!order.contains(id))
                order << id;
    }
    QList<Thread> out{pinned};
    for (const int id : order) {
        Thread t = make(id);
        // In round 2, the three threads moved up gain 3 replies and 40 views. For example, 113
        // goes from 9 replies and 230 views to 12 replies and 270 views.
        if (round == 2 && (id == 113 || id == 109 || id == 103))
            t.replies += 3, t.views += 40;
        // Only round 2 includes ids 117 and 118. They are fresh topics with 0 replies and 1 view,
        // which overrides what make() computed.
        if (id >= 117)
            t.replies = 0, t.views = 1;
        out << t;
    }
    return out;
}

QList<Thread> page(int round, int number)
{
    const QList<Thread> all = board(round);
    // Page 1 is the pinned thread plus the next 8, and any other number gives the following 8. In
    // round 2, page 1 is 100, 113, 118, 109, 117, 103, 116, 115 and 114, and page 2 runs from 112
    // to 104, so 102 and 101 are not served at all.
    return number == 1 ? all.mid(0, 9) : all.mid(9, 8);
}

QList<int> posted()
{
    // These are the ids that appear only in round 2's board.
    return {117, 118};
}

QString engineName(Engine engine)
{
    return folder(engine);
}

QList<Engine> engines()
{
    // All ten enumerators, in the order in which serve() registers their routes.
    return {Engine::DiscuzRewritten, Engine::DiscuzQuery, Engine::DiscuzGbk, Engine::PhpBB, Engine::Discourse,
            Engine::Flarum, Engine::NodeBB, Engine::V2ex, Engine::MyBB, Engine::Tieba};
}

Views viewsShown(Engine engine)
{
    // Exact covers the layouts that print n(t.views). Discourse is Approximate because its visible
    // figure comes from shortCount(). Flarum, V2ex and Tieba fall to the default, and their pages
    // carry no view count.
    switch (engine) {
    case Engine::DiscuzRewritten:
    case Engine::DiscuzQuery:
    case Engine::DiscuzGbk:
    case Engine::PhpBB:
    case Engine::MyBB:
    case Engine::NodeBB: return Views::Exact;
    case Engine::Discourse: return Views::Approximate;
    default: return Views::None;
    }
}

// round is captured as a raw pointer and read on every request, so it must outlive the server's
// routes.
void serve(HttpServer &server, const int *round)
{
    for (const Engine engine : engines()) {
        // The base is the engine's folder address ending in "/". Every link a renderer writes is
        // built from it.
        const QString base = server.url("/" + folder(engine).toUtf8() + "/").toString();
        // Builds the response for a page number. served is the request count for this engine, and
        // only the PhpBB case uses it.
        const auto render = [engine, base, round](int number, int served) -> HttpServer::Response {
            const QList<Thread> threads = page(*round, number);
            HttpServer::Response r;
            QString html;
            switch (engine) {
            case Engine::DiscuzRewritten: html = discuz(threads, number, true, base, QStringLiteral("utf-8")); break;
            case Engine::DiscuzQuery: html = discuz(threads, number, false, base, QStringLiteral("utf-8")); break;
            case Engine::DiscuzGbk:
                // The GBK variant encodes the page with lumitra::toCp936 and sets its own content
                // type. It returns early, so html is never used for it.
                r.body = lumitra::toCp936(discuz(threads, number, false, base, QStringLiteral("gbk")));
                r.contentType = "text/html; charset=gbk";
                return r;
            case Engine::PhpBB:
                // A guest's session, new with every page (its cookie is never kept).
                html = phpbb(threads, number, base, QStringLiteral("%1").arg(qint64(served) * 7919 + *round * 104729, 32, 16, QLatin1Char('0')));
                break;
            case Engine::Discourse: html = discourse(threads, base); break;
            case Engine::Flarum: html = flarum(threads, base); break;
            case Engine::NodeBB: html = nodebb(threads, base); break;
            case Engine::V2ex: html = v2ex(threads, base); break;
            case Engine::MyBB: html = mybb(threads, number, base); break;
            case Engine::Tieba: html = tieba(threads, base); break;
            }
            // All engines except DiscuzGbk send their page as UTF-8 and set no contentType here.
            r.body = html.toUtf8();
            return r;
        };
        // A counter shared by every handler of this engine, including both DiscuzRewritten routes.
        // It is incremented before rendering, so the first request sees 1.
        auto served = std::make_shared<int>(0);
        // The rewritten layout has its page number in the path, so each of its two routes gets a
        // fixed number and ignores the query.
        if (engine == Engine::DiscuzRewritten) {
            for (int number = 1; number <= 2; ++number) {
                HttpServer::Route route;
                route.handler = [render, number, served](const HttpServer::Request &) { return render(number, ++*served); };
                server.route(QString::fromUtf8(pagePath(engine)).arg(number).toUtf8(), route);
            }
            continue;
        }
        HttpServer::Route route;
        // The other engines have a single route, and the page number is read from the query on
        // each request.
        route.handler = [render, engine, served](const HttpServer::Request &request) {
            return render(pageOf(engine, request.query), ++*served);
        };
        server.route(pagePath(engine), route);
    }
}

// The two list-page addresses a client fetches. For PhpBB page 2 this is the server URL of
// viewforum.php plus "?f=2&start=8". The ampersands are plain here because this is an address, not
// markup.
QStringList pageAddresses(const HttpServer &server, Engine engine)
{
    QStringList out;
    for (int number = 1; number <= 2; ++number) {
        const QByteArray path = engine == Engine::DiscuzRewritten ? QString::fromUtf8(pagePath(engine)).arg(number).toUtf8()
                                                                  : pagePath(engine);
        out << server.url(path).toString() + pageQuery(engine, number);
    }
    return out;
}

} // namespace forums
