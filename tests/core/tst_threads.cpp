// Forum listings read as threads: a thread's identity across the addresses that name it, and the
// reader of a page's thread rows over descriptions shaped like the engines' listing pages.

#include "core/threads/identity.h"
#include "core/threads/rows.h"

#include <QTest>

// Registering RowDescription as a metatype lets it serve as a QTest column type, so the rows below
// can carry whole row descriptions through QFETCH.
Q_DECLARE_METATYPE(lumitra::RowDescription)

using namespace lumitra;

namespace {

// Items as the page's script describes them.
RowItem title(const char *text, const char *href, const char *marks = "")
{
    // Builds the item a row marks as its thread title. In the rows below, marks are three
    // bar-separated parts, any of which may be empty; the default empty string gives an item with
    // none.
    return {RowItem::Kind::Title, QString::fromUtf8(text), QString::fromUtf8(href), QString::fromUtf8(marks)};
}
// Builds a Link item. The rows use these for every link that is not the title: the icon, category,
// page numbers, author, counts and last post.
RowItem anchor(const char *text, const char *href, const char *marks = "")
{
    return {RowItem::Kind::Link, QString::fromUtf8(text), QString::fromUtf8(href), QString::fromUtf8(marks)};
}
// Text items carry no address, so their href is a null QString.
RowItem text(const char *text, const char *marks = "")
{
    return {RowItem::Kind::Text, QString::fromUtf8(text), QString(), QString::fromUtf8(marks)};
}

} // namespace

// Each private slot is run by QTest in turn. A slot ending in _data fills the table that QTest
// then feeds, row by row, to the slot of the same name without the suffix.
class TestThreads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every address a thread goes by on a listing page, and on a later round's, gives one key;
    // two threads never share one.
    void oneKeyAThread_data()
    {
        // Each expected key below is spelled in natural case; the test slot folds it before
        // comparing.
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("key");
        // The one key every discuz address of thread 123 must give: the query-string, redirect,
        // old viewthread.php and rewritten thread-123-x-y.html forms all collapse to
        // thread-123.html on the same host.
        const QString discuz = QStringLiteral("http://bbs.example/thread-123.html");
        QTest::newRow("discuz title") << "http://bbs.example/forum.php?mod=viewthread&tid=123&extra=page%3D1" << discuz;
        QTest::newRow("discuz on page 2") << "http://bbs.example/forum.php?mod=viewthread&tid=123&extra=page%3D2" << discuz;
        QTest::newRow("discuz thread page") << "http://bbs.example/forum.php?mod=viewthread&tid=123&extra=page%3D1&page=3" << discuz;
        QTest::newRow("discuz last post") << "http://bbs.example/forum.php?mod=redirect&tid=123&goto=lastpost#lastpost" << discuz;
        // In thread-123-1-1.html the two trailing numbers are dropped, so the rewritten address of
        // a board's first page gives the same key as the query form.
        QTest::newRow("discuz rewritten") << "http://bbs.example/thread-123-1-1.html" << discuz;
        QTest::newRow("discuz old form") << "http://bbs.example/viewthread.php?tid=123&page=2" << discuz;
        // thread-123-1-2.html differs only in the last number, which the row name ties to the
        // board's page; it still keys to thread-123.html.
        QTest::newRow("discuz rewritten, page 2 of the board") << "http://bbs.example/thread-123-1-2.html"
                                                              << "http://bbs.example/thread-123.html";
        // thread-123-3-2.html: the middle number, the thread's own page, is dropped too, so the
        // key is again thread-123.html.
        QTest::newRow("discuz rewritten, its third page") << "http://bbs.example/thread-123-3-2.html"
                                                          << "http://bbs.example/thread-123.html";
        // mybb's rewritten -page-2 suffix is cut, but the key stays in the rewritten form rather
        // than turning into showthread.php.
        QTest::newRow("mybb rewritten page") << "http://f.example/thread-77-page-2.html" << "http://f.example/thread-77.html";
        // For mybb, action=lastpost is dropped and tid kept, and the key stays
        // showthread.php?tid=77; it is not rewritten the way discuz keys are.
        QTest::newRow("mybb last post") << "http://f.example/showthread.php?tid=77&action=lastpost" << "http://f.example/showthread.php?tid=77";
        // phpbb keys keep only t: the forum number f and the guest session sid, which changes
        // between visits, are both removed.
        QTest::newRow("phpbb guest's sid") << "https://f.example/viewtopic.php?f=2&t=9&sid=0123456789abcdef0123456789abcdef"
                                           << "https://f.example/viewtopic.php?t=9";
        // start=25 is the offset of a later page of the topic; it is dropped like f.
        QTest::newRow("phpbb page of the topic") << "https://f.example/viewtopic.php?f=2&t=9&start=25" << "https://f.example/viewtopic.php?t=9";
        // With no t present, the post number p is kept as the key and sid and the fragment are
        // cut. A post link therefore keys by its post, not by its topic.
        QTest::newRow("phpbb post, no topic") << "https://f.example/viewtopic.php?p=456&sid=abc#p456" << "https://f.example/viewtopic.php?p=456";
        // Only the fragment differs between reply counts here, so cutting it is enough.
        QTest::newRow("v2ex reply count") << "https://v.example/t/1024#reply12" << "https://v.example/t/1024";
        // Both the slug and the trailing bookmark number are dropped, leaving /topic/55.
        QTest::newRow("nodebb bookmark") << "https://n.example/topic/55/a-slug/7" << "https://n.example/topic/55";
        QTest::newRow("nodebb title") << "https://n.example/topic/55/a-slug" << "https://n.example/topic/55";
        // Discourse puts the slug before the id: /t/some-title/314/12 becomes /t/314, dropping the
        // slug and the post number 12.
        QTest::newRow("discourse last post") << "https://d.example/t/some-title/314/12" << "https://d.example/t/314";
        // The flarum segment 8-hello-world keeps only its leading number, and the post number 5
        // after it is dropped.
        QTest::newRow("flarum near a post") << "https://fl.example/d/8-hello-world/5" << "https://fl.example/d/8";
        // Both pn, the page, and see_lz are dropped, leaving the bare /p/7000.
        QTest::newRow("tieba page") << "https://tieba.example/p/7000?pn=2&see_lz=1" << "https://tieba.example/p/7000";
        // A page query added to a rewritten address is dropped as well, giving the same discuz
        // key.
        QTest::newRow("rewritten thread, a page of it") << "http://bbs.example/thread-123-1-1.html?page=4" << discuz;
        // thread-1234 must not be read as thread 123 followed by extra digits; the whole number is
        // the id.
        QTest::newRow("two threads") << "http://bbs.example/thread-1234-1-1.html" << "http://bbs.example/thread-1234.html";
        // The ;jsessionid path parameter is removed from the path while the query is kept.
        QTest::newRow("java session in the path") << "http://j.example/view.jsp;jsessionid=ABC123?id=4" << "http://j.example/view.jsp?id=4";
        // Tracking parameters utm_source and spm are removed, and other parameters such as id
        // survive.
        QTest::newRow("tracking") << "http://x.example/a?id=4&utm_source=feed&spm=1.2" << "http://x.example/a?id=4";
        // Scheme, host, path and the parameter name TID are all matched regardless of case, so
        // this still yields the discuz key.
        QTest::newRow("letter case") << "HTTP://BBS.Example/Forum.php?mod=viewthread&TID=123" << discuz;
        // Although the segment after /d/ starts with digits and a hyphen like flarum's
        // 8-hello-world, this file name is left whole.
        QTest::newRow("no thread: a file of a d/ folder") << "http://x.example/d/2024-report.pdf" << "http://x.example/d/2024-report.pdf";
        // In a search address t is not a topic, and every parameter is kept.
        QTest::newRow("no thread: a search") << "http://x.example/search?q=abc&t=1700000000" << "http://x.example/search?q=abc&t=1700000000";
        // Text that is no address still loses its fragment, along with the blank before the #.
        QTest::newRow("malformed") << "::: not an address #x" << "::: not an address";
        // Empty input gives an empty key.
        QTest::newRow("empty") << "" << "";
    }
    void oneKeyAThread()
    {
        QFETCH(QString, address);
        QFETCH(QString, key);
        // Comparing against the folded expectation means threadKey must return case-folded keys.
        QCOMPARE(threadKey(address), key.toCaseFolded());
    }

    // Rows shaped like the listing pages of the common engines: each read as one thread with its
    // title (never the icon's empty text, the count, a page number or a category), author,
    // counts (none where the page shows none) and pin.
    void rowsOfTheEngines_data()
    {
        // In the count columns, -1 stands for "the page shows no such count"; the time column
        // holds the time text as shown.
        QTest::addColumn<RowDescription>("row");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::addColumn<qint64>("replies");
        QTest::addColumn<qint64>("views");
        QTest::addColumn<bool>("sticky");
        QTest::addColumn<QString>("time");
        // The icon, the title and the reply-count link all point to this one address, so an item's
        // link alone cannot single out the title.
        const char *dz = "http://bbs.example/forum.php?mod=viewthread&tid=12&extra=page%3D1";
        // A discuz row: the icon link with empty text comes first, then a category link under em,
        // the title, a page-2 link, the author, the date, a reply link 12 and a view text 345, the
        // last poster and a last-post time. Expected are the title text, the first cite (小明, not
        // 小红), the first em text after the author as time, and no pin.
        QTest::newRow("discuz") << RowDescription{
            {anchor("", dz, "||新窗口打开"), anchor("讨论", "http://bbs.example/forum.php?mod=forumdisplay&fid=2&typeid=3", "|em|"),
             title("年度评选 广告", dz, "s xst|new|"), anchor("2", "http://bbs.example/forum.php?mod=viewthread&tid=12&extra=page%3D1&page=2", "|tps|"),
             anchor("小明", "http://bbs.example/home.php?mod=space&uid=7", "|cite|"), text("2026-12-13", "|em|"),
             anchor("12", dz, "xi2|num|"), text("345", "|num|"), anchor("小红", "http://bbs.example/home.php?mod=space&username=hong", "|cite|"),
             anchor("2026-12-13 10:20", "http://bbs.example/forum.php?mod=redirect&tid=12&goto=lastpost#lastpost", "|em|")},
            QString(), QStringLiteral("版块主题")} << "年度评选 广告" << "小明" << qint64(12) << qint64(345) << false << "2026-12-13";
        // Nothing but the row's id stickthread_12 marks this row pinned. With no date text the
        // time is empty.
        QTest::newRow("discuz pinned by its id") << RowDescription{
            {title("公告 帖", dz, "s xst|common|"), anchor("站长", "http://bbs.example/space-uid-1.html", "|cite|"),
             anchor("3", dz, "xi2|num|"), text("99", "|num|")},
            QStringLiteral("stickthread_12"), QString()} << "公告 帖" << "站长" << qint64(3) << qint64(99) << true << "";
        // The pin comes from the Announcements heading. The counts are parsed from labelled text:
        // "1,204 Views" gives 1204. The author is the first profile link, admin; bob is the last
        // poster. The time keeps its » as shown. The empty-text "Go to last post" link is ignored.
        QTest::newRow("phpbb, section of announcements") << RowDescription{
            {title("Read me first", "https://f.example/viewtopic.php?f=2&t=9&sid=0123456789abcdef0123456789abcdef", "topictitle|dt|"),
             text("by", "|dt|"), anchor("admin", "https://f.example/memberlist.php?mode=viewprofile&u=2&sid=x", "username-coloured|dt|"),
             text("» Sun Dec 13, 2026 9:00 am", "|dt|"), text("7 Replies", "posts|dl|"), text("1,204 Views", "views|dl|"),
             anchor("bob", "https://f.example/memberlist.php?mode=viewprofile&u=5", "username|dd|"),
             anchor("", "https://f.example/viewtopic.php?p=456#p456", "|span|Go to last post")},
            QStringLiteral("row bg1"), QStringLiteral("Announcements Replies Views Last post")}
            << "Read me first" << "admin" << qint64(7) << qint64(1204) << true << "» Sun Dec 13, 2026 9:00 am";
        // The author link has no text, so alice comes from its third mark part. Views are read
        // from the shown 1.2k, giving 1200, not the 1,234 in the tooltip sentence. The category
        // badge "Support" is not taken as the title.
        QTest::newRow("discourse") << RowDescription{
            {title("How do I start?", "https://d.example/t/how-do-i-start/314", "title raw-link raw-topic-link|link-top-line|"),
             anchor("Support", "https://d.example/c/support/5", "badge-category|badge-wrapper|"),
             anchor("", "https://d.example/u/alice", "|posters|alice - Original Poster"),
             text("12", "number|posts|This topic has 12 replies"), text("1.2k", "number|views|This topic has been viewed 1,234 times"),
             anchor("2h", "https://d.example/t/how-do-i-start/314/13", "relative-date|activity|")},
            QStringLiteral("topic-list-item category-support"), QString()}
            << "How do I start?" << "alice" << qint64(12) << qint64(1200) << false << "2h";
        // The pin comes from the Badge--sticky text item, which itself has no text. carol comes
        // from an empty-text link. With no view figure on the row, views are -1.
        QTest::newRow("flarum, a sticky badge") << RowDescription{
            {anchor("", "https://fl.example/u/carol", "DiscussionListItem-author|DiscussionListItem-content|"),
             text("", "Badge Badge--sticky|DiscussionListItem-badges|Sticky"),
             title("Welcome to the forum", "https://fl.example/d/8-welcome-to-the-forum", "DiscussionListItem-main|DiscussionListItem-content|"),
             text("5", "DiscussionListItem-count|DiscussionListItem|")},
            QStringLiteral("DiscussionListItem"), QString()} << "Welcome to the forum" << "carol" << qint64(5) << qint64(-1) << true << "";
        // NodeBB counts posts including the first, so 3 posts give replies 2. For views, the bare
        // number 1534 in the third mark part is taken over the shown 1.5k. The pin comes from the
        // row's pinned class.
        QTest::newRow("nodebb: posts, the first one among them") << RowDescription{
            {title("Topic one", "https://n.example/topic/55/topic-one", "|title|"),
             anchor("dave", "https://n.example/user/dave", "|avatar|"), text("3", "human-readable-number|stats|3"), text("Posts", "|stats|"),
             text("1.5k", "human-readable-number|stats|1534"), text("Views", "|stats|")},
            QStringLiteral("category-item pinned"), QString()} << "Topic one" << "dave" << qint64(2) << qint64(1534) << true << "";
        // The first link is an empty-text avatar, and the node link 程序员 is a category, so neither
        // becomes the title or author. The time stays the shown "3 小时前" rather than the exact
        // timestamp in its marks.
        QTest::newRow("v2ex") << RowDescription{
            {anchor("", "https://v.example/member/erin", "|td|"), title("求推荐 显卡", "https://v.example/t/1024#reply12", "topic-link|item_title|"),
             anchor("程序员", "https://v.example/go/programmer", "node|topic_info|"), anchor("erin", "https://v.example/member/erin", "|strong|"),
             text("3 小时前", "|topic_info|2026-12-13 07:00:00"), anchor("12", "https://v.example/t/1024#reply12", "count_livid|td|")},
            QStringLiteral("cell item"), QString()} << "求推荐 显卡" << "erin" << qint64(12) << qint64(-1) << false << "3 小时前";
        // The reply count 4 is a link to a javascript: address, not a thread. The pin comes from
        // the "Important Threads" section heading.
        QTest::newRow("mybb, important threads") << RowDescription{
            {title("Rules", "http://m.example/showthread.php?tid=77", "|subject_old|"), anchor("frank", "http://m.example/member.php?action=profile&uid=3", "|author smalltext|"),
             anchor("4", "javascript:MyBB.whoPosted(77);", "|trow1|"), text("88", "|trow1|"),
             anchor("Last Post", "http://m.example/showthread.php?tid=77&action=lastpost", "|lastpost smalltext|")},
            QStringLiteral("inline_row"), QStringLiteral("Important Threads")} << "Rules" << "frank" << qint64(4) << qint64(88) << true << "";
        // Neither count appears as an item here: reply_num 21 is read from the JSON appended to
        // the row's class string, where is_top and the thread_top class mark the pin.
        QTest::newRow("tieba, counts in its data") << RowDescription{
            {title("吧规", "https://tieba.example/p/7000", "j_th_tit|threadlist_title|"), anchor("吧主", "https://tieba.example/home/main?un=x", "frs-author-name j_user_card|tb_icon_author|")},
            QStringLiteral("j_thread_list thread_top clearfix {\"id\":7000,\"reply_num\":21,\"is_top\":1}"), QString()}
            << "吧规" << "吧主" << qint64(21) << qint64(-1) << true << "";
        // Traps: a pin icon every row has, hidden where it does not apply; a section after the
        // link that hides the pinned threads; the poster's line read as a whole before its link;
        // an avatar's initial in the author's link; the mobile copy of a count before the labelled one.
        QTest::newRow("nodebb, the pin hidden") << RowDescription{
            {text("", "fa fa-thumb-tack hidden|title|Pinned"), title("Topic two", "https://n.example/topic/56/topic-two", "|title|"),
             anchor("", "https://n.example/user/%E5%BC%A0%E4%B8%89", "pull-left avatar|avatar pull-left|"),
             text("9", "human-readable-number|mobile-stat|"), text("9", "human-readable-number|stats|9"), text("Posts", "|stats|"),
             text("40", "human-readable-number|stats|40"), text("Views", "|stats|")},
            QStringLiteral("category-item"), QString()} << "Topic two" << "张三" << qint64(8) << qint64(40) << false << "";
        // The leading space before normalthread_12 must not break id matching. The section 隐藏置顶帖
        // is the separator after the pinned threads, so the row is not sticky.
        QTest::newRow("discuz, after the separator that hides pins") << RowDescription{
            {title("普通 帖", dz, "s xst|new|"), anchor("小明", "http://bbs.example/home.php?mod=space&uid=7", "|cite|"),
             anchor("1", dz, "xi2|num|"), text("20", "|num|")},
            QStringLiteral(" normalthread_12"), QStringLiteral("隐藏置顶帖")} << "普通 帖" << "小明" << qint64(1) << qint64(20) << false << "";
        // The whole line "by admin » …" comes before the author's link, yet the author is still
        // just admin. The time is the time element's shown text, not its ISO attribute. "0
        // Replies" gives 0, not -1.
        QTest::newRow("phpbb, the poster's line first") << RowDescription{
            {title("Topic", "https://f.example/viewtopic.php?f=2&t=10", "topictitle|list-inner|"),
             text("by admin » Sun Dec 13, 2026 9:00 am", "topic-poster responsive-hide left-box|list-inner|"),
             anchor("admin", "https://f.example/memberlist.php?mode=viewprofile&u=2", "username-coloured|topic-poster|"),
             text("Sun Dec 13, 2026 9:00 am", "time||2026-12-13T09:00:00+00:00"), text("0 Replies", "posts|row-item|"),
             text("5 Views", "views|row-item|")},
            QStringLiteral("row bg2"), QStringLiteral("Topics Replies Views Last post")}
            << "Topic" << "admin" << qint64(0) << qint64(5) << false << "Sun Dec 13, 2026 9:00 am";
        // No item has marks here, so the author is the text after the label 作者：, the date text is
        // the time, and 回复：3 gives 3 replies.
        QTest::newRow("a name after its label") << RowDescription{
            {title("自建论坛的标题", "http://x.example/read.php?tid=5"), text("作者："), text("老王"), text("2026-12-01"), text("回复：3")},
            QString(), QString()} << "自建论坛的标题" << "老王" << qint64(3) << qint64(-1) << false << "2026-12-01";
        // The avatar link's one-letter text C is not taken as the author; the expected carol is
        // also what its address and its note carry.
        QTest::newRow("flarum, an avatar's initial") << RowDescription{
            {anchor("C", "https://fl.example/u/carol", "DiscussionListItem-author avatar|DiscussionListItem-content|carol started 2 days ago"),
             title("Hello", "https://fl.example/d/9-hello", "DiscussionListItem-main|DiscussionListItem-content|"),
             text("0", "|DiscussionListItem-count|")},
            QString(), QString()} << "Hello" << "carol" << qint64(0) << qint64(-1) << false << "";
    }
    void rowsOfTheEngines()
    {
        QFETCH(RowDescription, row);
        QFETCH(QString, title);
        QFETCH(QString, author);
        QFETCH(qint64, replies);
        QFETCH(qint64, views);
        QFETCH(bool, sticky);
        QFETCH(QString, time);
        // readThreadRow returns an empty result for a row that is no thread, and its fields are
        // reached through ->.
        const auto thread = readThreadRow(row);
        // Checked first, so a row that is not read as a thread fails here and the dereferences
        // below are never reached.
        QVERIFY(thread);
        QCOMPARE(thread->title, title);
        QCOMPARE(thread->author, author);
        QCOMPARE(thread->replies, replies);
        QCOMPARE(thread->views, views);
        QCOMPARE(thread->sticky, sticky);
        QCOMPARE(thread->time, time);
    }

    // A row whose title is empty or a number is no thread.
    void rowsWithoutATitle()
    {
        // An empty title makes the row no thread, even with a count text after it.
        QVERIFY(!readThreadRow(RowDescription{{title("", "http://a/t/1"), text("12")}, {}, {}}));
        // A title that is only a number, once its blanks are trimmed, is rejected as a count.
        QVERIFY(!readThreadRow(RowDescription{{title("  12 ", "http://a/t/1")}, {}, {}}));
        // Without a Title-kind item there is no thread, even though the link has text.
        QVERIFY(!readThreadRow(RowDescription{{anchor("x", "http://a/t/1")}, {}, {}}));
        // 1 << 20 is 1,048,576 characters; the title must come back whole, neither cut nor
        // refused.
        const auto huge = readThreadRow(RowDescription{{title(QByteArray(1 << 20, 'x').constData(), "http://a/t/1")}, {}, {}});
        QVERIFY(huge && huge->title.size() == 1 << 20);
    }

    void countsAsShown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("count");
        QTest::newRow("plain") << "12" << qint64(12);
        QTest::newRow("thousands") << "1,234" << qint64(1234);
        // The k suffix multiplies by 1000: 1.2k gives 1200.
        QTest::newRow("k") << "1.2k" << qint64(1200);
        // 万 is ten thousand: 3.4万 gives 3.4 × 10,000 = 34000.
        QTest::newRow("wan") << "3.4万" << qint64(34000);
        // A label after the number is allowed: "7 Replies" gives 7.
        QTest::newRow("with a label") << "7 Replies" << qint64(7);
        // A date with hyphens is no count, so it gives -1 rather than 2026.
        QTest::newRow("a date") << "2026-12-13" << qint64(-1);
        // A colon-separated time likewise gives -1.
        QTest::newRow("a time") << "10:30" << qint64(-1);
        QTest::newRow("words") << "abc" << qint64(-1);
        // A hundred digits overflow qint64, whose maximum has 19 digits, so the result is -1
        // rather than a wrapped value.
        QTest::newRow("a hundred digits") << QString(100, QLatin1Char('2')) << qint64(-1);
        // Twenty-one nines times 10,000 overflows too, so the 万 multiplication must detect the
        // overflow and give -1.
        QTest::newRow("more than a number holds, in wan") << QStringLiteral("9%1万").arg(QString(20, QLatin1Char('9'))) << qint64(-1);
    }
    void countsAsShown()
    {
        QFETCH(QString, text);
        QFETCH(qint64, count);
        // shownCount returns -1 for text that is no count, the same value the row tests expect for
        // a missing count.
        QCOMPARE(shownCount(text), count);
    }

    void threadsKeepKeysOfTheirOwn()
    {
        // Thread 12 and thread 123 share a prefix but must stay apart.
        QVERIFY(threadKey(u"http://bbs.example/thread-12-1-1.html") != threadKey(u"http://bbs.example/thread-123-1-1.html"));
        // t=9 must not match t=90, so parameter values are compared whole.
        QVERIFY(threadKey(u"http://f.example/viewtopic.php?t=9") != threadKey(u"http://f.example/viewtopic.php?t=90"));
        // The same path on a different host is a different thread.
        QVERIFY(threadKey(u"https://n.example/topic/55") != threadKey(u"https://m.example/topic/55"));
        // A 1 MB address is keyed, not choked on.
        const QString huge = QStringLiteral("http://x.example/") + QString(1 << 20, QLatin1Char('a'));
        // The path's lowercase letters are unchanged by folding, so the key's length equals the
        // input's: nothing is cut or dropped.
        QCOMPARE(threadKey(huge).size(), huge.size());
    }
};

// Builds a main that runs TestThreads under a QCoreApplication with no GUI. The moc include is
// required because Q_OBJECT is declared in this .cpp.
QTEST_GUILESS_MAIN(TestThreads)
#include "tst_threads.moc"
