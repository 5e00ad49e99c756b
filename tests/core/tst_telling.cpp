// How a watch tells what it found, on a real history file in a temporary directory: quiet hours
// and daily digests held in the outbox and told in one message, keyword groups routed to their own
// channels with the group named, followed threads' new replies told once, and the one-sentence
// answer to "why was this not sent?".

#include "core/news/notice.h"
#include "core/news/outbox.h"
#include "core/news/roundnews.h"
#include "core/news/telling.h"
#include "core/stores/history.h"
#include "core/stores/preferences.h"
#include "core/threads/identity.h"
#include "core/watches/desk.h"
#include "core/watches/followup.h"
#include "core/watches/follows.h"
#include "core/watches/watchjson.h"
#include "core/watches/watchstore.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace lumitra;

namespace {

// A thread a page listed.
struct Listed
{
    QString address;
    QString title;
    qint64 replies = -1;
};

// What one page of a round shows.
struct PageSpec
{
    QString address = QStringLiteral("http://a.example/list");
    QList<Listed> listed = {};
    QList<LinkFate> leftOut = {};
    QList<ThreadCount> followed = {};
    PageOutcome outcome = PageOutcome::Loaded;
    int linksRead = 20;
};

// Local wall-clock time today (or `days` on) as the instant it is.
QDateTime local(int hour, int minute, int days = 0)
{
    return QDateTime(QDate::currentDate().addDays(days), QTime(hour, minute)).toUTC();
}

QString channelOf(const char *path)
{
    return QStringLiteral("json://127.0.0.1:9/%1").arg(QLatin1String(path));
}

} // namespace

class TestTelling : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HistoryStore> m_history;

    QString dbPath() const { return m_dir->filePath(QStringLiteral("history.db")); }

    qint64 addWatch(const QString &name, const Telling &telling = {}, const QString &mustNot = {},
                    const QStringList &channels = {channelOf("all")}, const QString &mustContain = {})
    {
        Watch w;
        w.name = name;
        w.pages = QStringLiteral("http://a.example/list\n");
        w.channels = channels;
        w.telling = telling;
        w.mustNot = mustNot;
        w.mustContain = mustContain;
        const auto id = WatchStore(*m_history).save(w);
        if (!id)
            qWarning() << id.problem();
        return id.value_or(0);
    }

    // A round of a watch, recorded as its round records it; answers its search.
    qint64 round(qint64 watch, const QList<PageSpec> &pages)
    {
        const Watch w = WatchStore(*m_history).watch(watch).value();
        SearchSettings s = w.searchSettings();
        s.listPath = QStringLiteral("/l.txt");
        if (!m_history->beginSearch({s, 1, watch}))
            return 0;
        const qint64 id = m_history->currentSearch();
        qint32 line = 0;
        for (const PageSpec &p : pages) {
            PageRecord r;
            r.line = ++line;
            r.address = p.address;
            r.outcome = p.outcome;
            r.httpStatus = p.outcome == PageOutcome::Loaded ? 200 : 503;
            r.linksRead = p.linksRead;
            r.at = QDateTime::currentDateTimeUtc();
            r.leftOut = p.leftOut;
            r.followed = p.followed;
            QList<ResultEntry> results;
            for (const Listed &l : p.listed) {
                ResultEntry e{l.title, l.address, p.address, line};
                e.thread = true;
                e.author = QStringLiteral("作者");
                e.replies = l.replies;
                results.append(e);
            }
            r.linksListed = results.size();
            if (!m_history->recordPage(r, results))
                return 0;
        }
        return m_history->endSearch(SearchEnd::Finished) ? id : 0;
    }

    // Every message the outbox holds for a channel (merged ones too), in order.
    QList<Outbox::Message> messagesTo(const QString &channel)
    {
        QList<Outbox::Message> out;
        for (qint64 id = 1; id < 200; ++id)
            if (const auto m = Outbox(*m_history).message(id); m && m->channel == channel)
                out << *m;
        return out;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_history = HistoryStore::open(dbPath()).store;
        QVERIFY(m_history);
    }
    void cleanup() { m_history.reset(); }

    void quietSpansAndHolds_data()
    {
        QTest::addColumn<QString>("quiet");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<bool>("alertsPass");
        QTest::addColumn<bool>("alert");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("until"); // invalid: at once

        const QString night = QStringLiteral("23:00-07:30");
        QTest::newRow("news before quiet hours") << night << QString() << false << false << local(22, 59) << QDateTime();
        QTest::newRow("news at their start") << night << QString() << false << false << local(23, 0) << local(7, 30, 1);
        QTest::newRow("news after midnight") << night << QString() << false << false << local(3, 0) << local(7, 30);
        QTest::newRow("news at their end") << night << QString() << false << false << local(7, 30) << QDateTime();
        QTest::newRow("an alert is held") << night << QString() << false << true << local(1, 0) << local(7, 30);
        QTest::newRow("an alert passes when asked") << night << QString() << true << true << local(1, 0) << QDateTime();
        QTest::newRow("a span within a day") << QStringLiteral("12:00-13:30") << QString() << false << false << local(12, 10) << local(13, 30);
        QTest::newRow("digest later today") << QString() << QStringLiteral("18:00") << false << false << local(9, 0) << local(18, 0);
        QTest::newRow("digest tomorrow") << QString() << QStringLiteral("08:00") << false << false << local(8, 0) << local(8, 0, 1);
        QTest::newRow("a digest holds no alert") << QString() << QStringLiteral("08:00") << false << true << local(9, 0) << QDateTime();
        QTest::newRow("the later of both") << night << QStringLiteral("08:00") << false << false << local(23, 30) << local(8, 0, 1);
    }
    void quietSpansAndHolds()
    {
        QFETCH(QString, quiet);
        QFETCH(QString, digest);
        QFETCH(bool, alertsPass);
        QFETCH(bool, alert);
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, until);
        const Telling own{quiet, alertsPass, digest, {}};
        QCOMPARE(heldUntil(own, {}, now, alert), until);
        // The same as a default, for a watch with none of its own.
        QCOMPARE(heldUntil({}, own, now, alert), until);
    }

    void tellingIsCheckedAndRoundTrips()
    {
        for (const char *bad : {"23:00", "25:00-07:00", "07:00-07:00", "7-8"})
            QVERIFY2(!quietSpan(QLatin1String(bad)), bad);
        QVERIFY(!(Telling{QStringLiteral("夜里"), false, {}, {}}.check()));
        QVERIFY(!(Telling{{}, false, QStringLiteral("8点"), {}}.check()));
        QVERIFY(!(Telling{{}, false, {}, {{QStringLiteral("a"), {QStringLiteral("x")}, {}}, {QStringLiteral("a"), {QStringLiteral("y")}, {}}}}.check()));
        QVERIFY(!(Telling{{}, false, {}, {{QStringLiteral("a"), {}, {}}}}.check()));
        QVERIFY(!(Telling{{}, false, {}, {{QStringLiteral("a"), {QStringLiteral("x")}, {QStringLiteral("nonsense")}}}}.check()));
        QVERIFY(!Telling::groupFromText(QStringLiteral("显卡")));
        QCOMPARE(Telling::groupFromText(QStringLiteral("显卡=4090，4080, ")).value().keywords,
                 (QStringList{QStringLiteral("4090"), QStringLiteral("4080")}));

        // A watch keeps its telling, and its JSON form carries it (routes masked unless asked).
        const Telling t{QStringLiteral("23:00-07:30"), true, QStringLiteral("08:00"),
                        {{QStringLiteral("显卡"), {QStringLiteral("4090")}, {QStringLiteral("ntfy://u:secret@127.0.0.1:9/gpu")}}}};
        const qint64 id = addWatch(QStringLiteral("论坛"), t);
        QVERIFY(id);
        QCOMPARE(WatchStore(*m_history).watch(id)->telling, t);
        const QByteArray masked = exportWatches(WatchStore(*m_history).watches().value());
        QVERIFY(!masked.contains("secret"));
        const QByteArray whole = exportWatches(WatchStore(*m_history).watches().value(), true);
        QCOMPARE(parseWatches(whole).value().first().telling, t);
        // Imported without secrets, the group keeps the routes it has.
        QVERIFY(WatchStore(*m_history).import(parseWatches(masked).value()));
        QCOMPARE(WatchStore(*m_history).watch(id)->telling, t);
        // Defaults take no groups.
        QVERIFY(!Preferences(*m_history).setDefaultTelling(t));
        QVERIFY(Preferences(*m_history).setDefaultTelling({QStringLiteral("22:00-06:00"), false, {}, {}}));
        QCOMPARE(Preferences(*m_history).defaultTelling().quietHours, QStringLiteral("22:00-06:00"));
    }

    // News composed in quiet hours waits: two rounds of one watch and one of another (quiet by
    // the defaults) become one catch-up message a channel at their end, grouped by watch; an
    // alert passes when the watch asks; a restart in between loses nothing.
    void quietHoursHoldThenOneCatchUp()
    {
        const qint64 a = addWatch(QStringLiteral("论坛A"), {QStringLiteral("23:00-07:30"), true, {}, {}});
        const qint64 b = addWatch(QStringLiteral("论坛B"));
        QVERIFY(Preferences(*m_history).setDefaultTelling({QStringLiteral("23:00-07:30"), false, {}, {}}));

        const qint64 first = round(a, {{.listed = {{QStringLiteral("http://a.example/t/1"), QStringLiteral("夜里的帖子一")}}}});
        QVERIFY(composeRoundNews(*m_history, first, local(23, 30)).value().isEmpty()); // nothing for the desktop either
        const qint64 second = round(a, {{.listed = {{QStringLiteral("http://a.example/t/2"), QStringLiteral("夜里的帖子二")}}}});
        QVERIFY(composeRoundNews(*m_history, second, local(2, 0, 1)));
        const qint64 other = round(b, {{.listed = {{QStringLiteral("http://a.example/t/3"), QStringLiteral("另一个论坛的帖子")}}}});
        QVERIFY(composeRoundNews(*m_history, other, local(3, 0, 1)));
        // A page that had links and has none raises an alert, which this watch lets through.
        const qint64 blind = round(a, {{.linksRead = 0}});
        const auto alert = composeRoundNews(*m_history, blind, local(4, 0, 1));
        QCOMPARE(alert->size(), 1);
        QCOMPARE(alert->first().kind, NoticeKind::Empty);

        // Nothing new is due in the night but the alert.
        auto due = Outbox(*m_history).claimDue(local(4, 1, 1));
        QCOMPARE(due->size(), 1);
        QCOMPARE(due->first().kind, NoticeKind::Empty);
        QVERIFY(Outbox(*m_history).delivered(due->first().id, local(4, 1, 1)));
        QVERIFY(Outbox(*m_history).claimDue(local(7, 0, 1))->isEmpty());

        m_history.reset(); // a restart
        m_history = HistoryStore::open(dbPath()).store;
        QVERIFY(m_history);
        due = Outbox(*m_history).claimDue(local(7, 31, 1));
        QVERIFY2(due, qPrintable(due.problem()));
        QCOMPARE(due->size(), 1);
        const Outbox::Message catchUp = due->first();
        QCOMPARE(catchUp.kind, NoticeKind::Digest);
        const Notice digest = Notice::fromJson(catchUp.payload).value();
        QCOMPARE(digest.parts.size(), 3);
        const QString text = digest.text();
        QVERIFY2(text.startsWith(QStringLiteral("Lumitra：安静时段的消息（3 条消息）")), qPrintable(text));
        const qsizetype groupA = text.indexOf(QStringLiteral("【论坛A】"));
        const qsizetype groupB = text.indexOf(QStringLiteral("【论坛B】"));
        QVERIFY(groupA > 0 && groupB > groupA);
        QCOMPARE(text.count(QStringLiteral("【论坛A】")), 1);
        QVERIFY(text.indexOf(QStringLiteral("夜里的帖子一")) > groupA && text.indexOf(QStringLiteral("夜里的帖子二")) < groupB);
        QVERIFY(text.indexOf(QStringLiteral("另一个论坛的帖子")) > groupB);
        // What went into it is no longer waiting, and is never sent again.
        QVERIFY(Outbox(*m_history).delivered(catchUp.id, local(7, 32, 1)));
        QVERIFY(Outbox(*m_history).claimDue(local(9, 0, 1))->isEmpty());
        QVERIFY(Outbox(*m_history).undelivered()->isEmpty());
    }

    // A daily digest: a day's news in one message at its time, alerts at once.
    void digestOnceADay()
    {
        const qint64 w = addWatch(QStringLiteral("论坛"), {{}, false, QStringLiteral("08:00"), {}});
        const qint64 r1 = round(w, {{.listed = {{QStringLiteral("http://a.example/t/1"), QStringLiteral("上午的帖子")}}}});
        QVERIFY(composeRoundNews(*m_history, r1, local(10, 0)));
        const qint64 r2 = round(w, {{.listed = {{QStringLiteral("http://a.example/t/2"), QStringLiteral("下午的帖子")}}}});
        QVERIFY(composeRoundNews(*m_history, r2, local(15, 0)));
        QVERIFY(Outbox(*m_history).claimDue(local(23, 0))->isEmpty());
        const auto due = Outbox(*m_history).claimDue(local(8, 0, 1));
        QCOMPARE(due->size(), 1);
        const Notice digest = Notice::fromJson(due->first().payload).value();
        QCOMPARE(digest.kind, NoticeKind::Digest);
        QCOMPARE(digest.reason, QStringLiteral("每日汇总"));
        QCOMPARE(digest.parts.size(), 2);
        QVERIFY(digest.text().contains(QStringLiteral("上午的帖子")) && digest.text().contains(QStringLiteral("下午的帖子")));
        // A digest as a service gets it: whole messages while they fit, the rest counted.
        const QString cut = digest.text(digest.title().size() + 60);
        QVERIFY2(cut.endsWith(QStringLiteral("还有 1 条消息")) || cut.endsWith(QStringLiteral("还有 2 条消息")), qPrintable(cut));
    }

    // Keyword groups: a group with a route gets its threads on a channel of its own; every
    // thread names the group, or the keywords, it matched.
    void routesByKeywordGroup()
    {
        const Telling t{{}, false, {}, {{QStringLiteral("显卡"), {QStringLiteral("4090"), QStringLiteral("4080")}, {channelOf("gpu")}},
                                        {QStringLiteral("内存"), {QStringLiteral("DDR5")}, {}}}};
        const qint64 w = addWatch(QStringLiteral("二手"), t, {}, {channelOf("all")}, QStringLiteral("出\n"));
        QVERIFY(w);
        const qint64 r = round(w, {{.listed = {{QStringLiteral("http://a.example/t/1"), QStringLiteral("出 RTX 4090 公版")},
                                               {QStringLiteral("http://a.example/t/2"), QStringLiteral("出 ddr5 内存 32G")},
                                               {QStringLiteral("http://a.example/t/3"), QStringLiteral("出 旧书")}}}});
        QVERIFY(composeRoundNews(*m_history, r, QDateTime::currentDateTimeUtc()));
        const auto gpu = messagesTo(channelOf("gpu"));
        const auto all = messagesTo(channelOf("all"));
        QCOMPARE(gpu.size(), 1);
        QCOMPARE(all.size(), 1);
        const Notice toGpu = Notice::fromJson(gpu.first().payload).value();
        QCOMPARE(toGpu.items.size(), 1);
        QCOMPARE(toGpu.newResults, 1);
        QCOMPARE(toGpu.items.first().matched, QStringLiteral("显卡"));
        QVERIFY(toGpu.text().contains(QStringLiteral("〔显卡〕")));
        const Notice toAll = Notice::fromJson(all.first().payload).value();
        QCOMPARE(toAll.newResults, 2);
        QCOMPARE(toAll.items.size(), 2);
        // Exact matching is the watch's: "ddr5" is not "DDR5", so that thread matched only "出".
        QCOMPARE(toAll.items[0].matched, QStringLiteral("出"));
        QCOMPARE(toAll.items[1].matched, QStringLiteral("出"));
        Watch ignoring = WatchStore(*m_history).watch(w).value();
        ignoring.match.ignoreCase = true;
        QVERIFY(WatchStore(*m_history).save(ignoring));
        const qint64 r2 = round(w, {{.listed = {{QStringLiteral("http://a.example/t/4"), QStringLiteral("出 ddr5 内存 64G")}}}});
        QVERIFY(composeRoundNews(*m_history, r2, QDateTime::currentDateTimeUtc()));
        QCOMPARE(Notice::fromJson(messagesTo(channelOf("all")).last().payload)->items.first().matched, QStringLiteral("内存"));
    }

    // A followed thread's replies, as the pages a round reads show them: a rise told once with
    // its count, a count unchanged told never.
    void followedRepliesToldOnce()
    {
        const qint64 w = addWatch(QStringLiteral("论坛"));
        const QString address = QStringLiteral("http://a.example/thread-7-1-1.html");
        QVERIFY(round(w, {{.listed = {{address, QStringLiteral("显卡求助"), 5}}}}));
        WatchDesk desk(*m_history, m_dir->path() + QLatin1Char('/'));
        // Any of its links will do: the thread is what is followed.
        const auto f = desk.follow(w, QStringLiteral("http://a.example/thread-7-3-2.html"));
        QVERIFY2(f, qPrintable(f.problem()));
        QCOMPARE(f->title, QStringLiteral("显卡求助"));
        QCOMPARE(f->replies, 5);
        QVERIFY(!desk.follow(w, address)); // already followed
        const QString key = threadKey(address);
        const auto repliesIn = [&](qint64 replies) {
            const qint64 r = round(w, {{.followed = {{key, QStringLiteral("显卡求助"), address, replies}}}});
            const auto notices = composeRoundNews(*m_history, r, QDateTime::currentDateTimeUtc());
            QList<Notice> replied;
            for (const Notice &n : notices.value())
                if (n.kind == NoticeKind::Replies)
                    replied << n;
            return replied;
        };
        auto told = repliesIn(8);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().items.first().newReplies, 3);
        QVERIFY(told.first().text().contains(QStringLiteral("《显卡求助》 新回复 3 条")));
        QVERIFY(repliesIn(8).isEmpty());
        QCOMPARE(repliesIn(10).first().items.first().newReplies, 2);
        QCOMPARE(messagesTo(channelOf("all")).size(), 2); // the two rises

        QVERIFY(desk.unfollow(w, QStringLiteral("显卡求助")));
        QVERIFY(desk.followed(w)->isEmpty());
        QVERIFY(!desk.unfollow(w, QStringLiteral("显卡求助")));
        // A person: their name joins the watch's authors once.
        QVERIFY(desk.followAuthor(w, QStringLiteral("张三")));
        QVERIFY(!desk.followAuthor(w, QStringLiteral("张三")));
        QCOMPARE(WatchStore(*m_history).watch(w)->threadFilter.authors, QStringLiteral("张三\n"));
        QCOMPARE(WatchStore(*m_history).watch(w)->channels, QStringList{channelOf("all")});
    }

    // What a thread's own pages say: its new replies quoted (everyone's, the starter's, a named
    // author's; the latest five at most), its replies counted from its first and last pages, a
    // notice that it was removed.
    void threadPagesRead()
    {
        QList<Post> posts;
        for (int i = 1; i <= 8; ++i)
            posts.append({i % 2 ? QStringLiteral("甲") : QStringLiteral("乙"), QStringLiteral("第%1楼").arg(i)});
        QCOMPARE(FollowUp::quoteOf(posts, 2, QStringLiteral("all"), QStringLiteral("甲")), QStringLiteral("甲：第7楼\n乙：第8楼"));
        QCOMPARE(FollowUp::quoteOf(posts, 3, QStringLiteral("starter"), QStringLiteral("甲")), QStringLiteral("甲：第7楼"));
        QCOMPARE(FollowUp::quoteOf(posts, 3, QStringLiteral("乙"), QStringLiteral("甲")), QStringLiteral("乙：第6楼\n乙：第8楼"));
        QCOMPARE(FollowUp::quoteOf(posts, 100, QStringLiteral("all"), {}).count(QLatin1Char('\n')), 4);
        QVERIFY(FollowUp::quoteOf(posts, 1, QStringLiteral("丙"), {}).isEmpty());
        QCOMPARE(FollowUp::repliesOf(10, 3, 4), 23);
        QCOMPARE(FollowUp::repliesOf(6, 1, 6), 5);
        QCOMPARE(FollowUp::repliesOf(0, 1, 0), -1);
        for (const char *removed : {"指定的主题不存在或已被删除或正在被审核", "The topic or post you requested does not exist",
                                    "该贴已被删除"})
            QVERIFY2(FollowUp::saysRemoved(QString::fromUtf8(removed)), removed);
        QVERIFY(!FollowUp::saysRemoved(QStringLiteral("显卡求助 第1楼 谢谢")));
    }

    // "Why was this not sent?", answered for a thread sent, one left out by a keyword, one seen
    // before, a pinned one, one whose page failed, one never met.
    void whyInOneSentence()
    {
        const qint64 w = addWatch(QStringLiteral("论坛"), {}, QStringLiteral("广告\n"));
        const QString sent = QStringLiteral("http://a.example/t/1");
        const qint64 r1 = round(w, {{.listed = {{sent, QStringLiteral("新显卡到了")}},
                                     .leftOut = {{threadKey(QStringLiteral("http://a.example/t/9")), QStringLiteral("广告 低价"),
                                                  QStringLiteral("http://a.example/t/9"), LeftOut::Keywords},
                                                 {threadKey(QStringLiteral("http://a.example/t/0")), QStringLiteral("版规"),
                                                  QStringLiteral("http://a.example/t/0"), LeftOut::Sticky}}},
                                    {.address = QStringLiteral("http://a.example/list2"),
                                     .listed = {{QStringLiteral("http://a.example/t/5"), QStringLiteral("第二页的帖子")}}}});
        QVERIFY(composeRoundNews(*m_history, r1, QDateTime::currentDateTimeUtc()));
        const auto due = Outbox(*m_history).claimDue(QDateTime::currentDateTimeUtc());
        QCOMPARE(due->size(), 1);
        QVERIFY(Outbox(*m_history).delivered(due->first().id, QDateTime::currentDateTimeUtc()));
        WatchDesk desk(*m_history, m_dir->path() + QLatin1Char('/'));
        const auto why = [&](const QString &thread) {
            const auto answer = desk.why(w, thread);
            return answer ? *answer : QStringLiteral("(problem) ") + answer.problem();
        };
        QString a = why(sent);
        QVERIFY2(a.startsWith(QStringLiteral("《新显卡到了》已作为新帖推送：")) && a.contains(channelOf("all")), qPrintable(a));
        a = why(QStringLiteral("广告"));
        QVERIFY2(a.contains(QStringLiteral("标题含有不包含的关键字“广告”")), qPrintable(a));
        a = why(QStringLiteral("http://a.example/t/0#top"));
        QVERIFY2(a.contains(QStringLiteral("置顶帖")), qPrintable(a));
        a = why(QStringLiteral("没有这个帖子"));
        QVERIFY2(a.contains(QStringLiteral("没有标题含")), qPrintable(a));

        // The next round sees the first thread again, and the second page fails.
        QVERIFY(round(w, {{.listed = {{sent, QStringLiteral("新显卡到了")}}},
                          {.address = QStringLiteral("http://a.example/list2"), .outcome = PageOutcome::HttpError}}));
        a = why(QStringLiteral("新显卡"));
        QVERIFY2(a.contains(QStringLiteral("起已见过")) && a.contains(QStringLiteral("首次见到时")) && a.contains(QStringLiteral("已作为新帖推送")),
                 qPrintable(a));
        a = why(QStringLiteral("第二页的帖子"));
        QVERIFY2(a.contains(QStringLiteral("载入失败")), qPrintable(a));
    }
};

QTEST_GUILESS_MAIN(TestTelling)
#include "tst_telling.moc"
