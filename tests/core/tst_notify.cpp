// What a watch says, and that it is said once: channel addresses, the message document, the
// outbox with its back-off, the alerts a watch's rounds raise and end, and the Atom feeds — on a
// real history file in a temporary directory.

#include "core/news/channels.h"
#include "core/news/feeds.h"
#include "core/threads/identity.h"
#include "core/news/alerts.h"
#include "core/stores/history.h"
#include "core/news/roundnews.h"
#include "core/news/notice.h"
#include "core/news/outbox.h"
#include "core/stores/preferences.h"
#include "core/watches/watchstore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace lumitra;

namespace {

struct PageSpec
{
    QString address;
    PageOutcome outcome = PageOutcome::Loaded;
    int linksRead = 10;
    bool signin = false;
    QStringList results = {}; // addresses listed from it
};

QDateTime at(const char *text)
{
    return QDateTime::fromString(QLatin1String(text), Qt::ISODate);
}

} // namespace

class TestNotify : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HistoryStore> m_history;
    qint64 m_watch = 0;

    QString appDir() const { return m_dir->path() + QLatin1Char('/'); }

    // A round of the watch, recorded as its child process records it; answers its search.
    qint64 round(const QList<PageSpec> &pages, SearchEnd end = SearchEnd::Finished)
    {
        SearchSettings s;
        s.listPath = QStringLiteral("/l.txt");
        if (!m_history->beginSearch({s, 1, m_watch}))
            return 0;
        const qint64 id = m_history->currentSearch();
        int line = 0;
        for (const PageSpec &p : pages) {
            PageRecord r;
            r.line = ++line;
            r.address = p.address;
            r.outcome = p.outcome;
            r.httpStatus = p.outcome == PageOutcome::HttpError ? 503 : 200;
            r.linksRead = p.linksRead;
            r.signin = p.signin;
            r.at = QDateTime::currentDateTimeUtc();
            QList<ResultEntry> results;
            for (const QString &a : p.results)
                results.append({QStringLiteral("帖子 ") + a.section(QLatin1Char('/'), -1), a, p.address, line});
            r.linksListed = results.size();
            if (!m_history->recordPage(r, results))
                return 0;
        }
        return m_history->endSearch(end) ? id : 0;
    }

    QList<NoticeKind> kinds(const QList<Notice> &notices)
    {
        QList<NoticeKind> out;
        for (const Notice &n : notices)
            out << n.kind;
        return out;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_history = HistoryStore::open(m_dir->filePath(QStringLiteral("history.db"))).store;
        QVERIFY(m_history);
        Watch w;
        w.name = QStringLiteral("论坛A");
        w.pages = QStringLiteral("http://a.example/1\nhttp://a.example/2\n");
        w.channels = {QStringLiteral("ntfy://127.0.0.1:9/topic"), QStringLiteral("json://127.0.0.1:9/hook")};
        const auto id = WatchStore(*m_history).save(w);
        QVERIFY2(id, qPrintable(id.problem()));
        m_watch = *id;
    }
    void cleanup() { m_history.reset(); }

    // Addresses of the known forms parse; a malformed one names what is wrong; another scheme is
    // handed to apprise when it is there, refused when not. Secrets never show.
    void channelAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("apprise");
        QTest::addColumn<QString>("result"); // the masked form, or the reason's start with "!"
        QTest::newRow("ntfy") << "ntfy://ntfy.sh/lumitra_news" << false << "ntfy://ntfy.sh/lumitra_news";
        QTest::newRow("ntfys with login") << "ntfys://me:s3cret@push.example:8443/news" << false
                                          << "ntfys://me:***@push.example:8443/news";
        QTest::newRow("ntfy without topic") << "ntfy://ntfy.sh/" << false << QStringLiteral("!主题应是");
        QTest::newRow("ntfy bad topic") << "ntfy://ntfy.sh/a/b" << false << QStringLiteral("!主题应是");
        QTest::newRow("telegram") << "tgram://123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw/-1001234" << false
                                  << "tgram://***/-1001234";
        QTest::newRow("telegram channel") << "tgram://1:abc/@my_channel" << false << "tgram://***/@my_channel";
        QTest::newRow("telegram without chat") << "tgram://123:abc" << false << QStringLiteral("!应写成 tgram://");
        QTest::newRow("telegram bad token") << "tgram://abc/123" << false << QStringLiteral("!机器人令牌");
        QTest::newRow("json with key") << "jsons://hooks.example/in?key=abcdef" << false << "jsons://hooks.example/in?key=***";
        QTest::newRow("json without host") << "json:///path" << false << QStringLiteral("!缺少服务器");
        QTest::newRow("mail") << "mailtos://me%40example.org:pw@smtp.example.org:465?to=a@example.org,b@example.org" << false
                              << "mailtos://me%40example.org:***@smtp.example.org:465?to=a@example.org,b@example.org";
        QTest::newRow("mail without recipient") << "mailto://u:p@smtp.example.org" << false << QStringLiteral("!缺少收件人");
        QTest::newRow("mail bad recipient") << "mailto://u:p@smtp.example.org?to=nobody" << false << QStringLiteral("!收件人");
        QTest::newRow("no scheme") << "ntfy.sh/topic" << false << QStringLiteral("!应写成 方式://");
        QTest::newRow("blank inside") << "ntfy://ntfy.sh/a b" << false << QStringLiteral("!地址中不能有空格");
        QTest::newRow("wecom robot") << "wecombot://693a91f6-7xxx-4bc4-97a0-0ec2sifa5aaa" << false << "wecombot://***";
        QTest::newRow("wecom without key") << "wecombot://" << false << QStringLiteral("!应写成 方式://");
        QTest::newRow("wecom bad key") << "wecombot://a/b" << false << QStringLiteral("!应写成 wecombot://");
        QTest::newRow("feishu") << "feishu://2f8b5c1e-aaaa-bbbb-cccc-0123456789ab" << false << "feishu://***";
        QTest::newRow("feishu signed") << "feishu://2f8b5c1e-aaaa?secret=s3cret" << false << "feishu://***?secret=***";
        QTest::newRow("feishu unknown parameter") << "feishu://2f8b5c1e-aaaa?sign=s3cret" << false
                                                  << QStringLiteral("!不认识的参数“sign”");
        QTest::newRow("dingtalk signed") << "dingtalk://abcdef0123456789?secret=SECs3cret" << false << "dingtalk://***?secret=***";
        QTest::newRow("dingtalk empty secret") << "dingtalk://abcdef0123456789?secret=" << false << QStringLiteral("!secret 是空的");
        QTest::newRow("bark public") << "barks://api.day.app/AbCdEfGh12345" << false << "barks://api.day.app/***";
        QTest::newRow("bark own server") << "bark://192.168.1.9:8080/AbCdEfGh12345" << false << "bark://192.168.1.9:8080/***";
        QTest::newRow("bark without key") << "bark://api.day.app/" << false << QStringLiteral("!应写成 bark://");
        QTest::newRow("bark two parts") << "bark://api.day.app/a/abcdef" << false << QStringLiteral("!应写成 bark://");
        QTest::newRow("serverchan") << "schan://SCT123456TAbCdEf" << false << "schan://***";
        QTest::newRow("serverchan parameter") << "schan://SCT123456TAbCdEf?x=1" << false << QStringLiteral("!不认识的参数“x”");
        QTest::newRow("pushplus") << "pushplus://0123456789abcdef0123456789abcdef" << false << "pushplus://***";
        QTest::newRow("pushplus short") << "pushplus://abc" << false << QStringLiteral("!应写成 pushplus://");
        QTest::newRow("other scheme, apprise there") << "discord://webhook_id/webhook_token" << true << "discord://webhook_id/***";
        QTest::newRow("other scheme, no apprise") << "discord://webhook_id/webhook_token" << false
                                                  << QStringLiteral("!不认识的方式“discord”");
    }
    void channelAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, apprise);
        QFETCH(QString, result);
        const auto parsed = parseChannel(address, [apprise](const QString &) {
            return AppriseVerdict{apprise ? AppriseVerdict::State::Reads : AppriseVerdict::State::Missing, {}};
        });
        if (result.startsWith(QLatin1Char('!'))) {
            QVERIFY(!parsed);
            QVERIFY2(parsed.problem().contains(result.mid(1)), qPrintable(parsed.problem()));
            for (const char *secret : {"s3cret", "AAHdq", "webhook_token", "abcdef", "2f8b5c1e"})
                QVERIFY(!parsed.problem().contains(QLatin1String(secret)));
        } else {
            QVERIFY2(parsed, qPrintable(parsed.problem()));
            QCOMPARE(parsed->masked(), result);
            QCOMPARE(maskedChannel(address), result);
        }
    }

    void channelEndpoints()
    {
        QCOMPARE(parseChannel(QStringLiteral("ntfys://push.example:8443/news"))->endpoint(), QUrl(QStringLiteral("https://push.example:8443/news")));
        QCOMPARE(parseChannel(QStringLiteral("json://127.0.0.1:8080/in?x=1"))->endpoint(), QUrl(QStringLiteral("http://127.0.0.1:8080/in?x=1")));
        QCOMPARE(parseChannel(QStringLiteral("mailto://u:p@127.0.0.1:2525?to=a@b.c"))->endpoint(), QUrl(QStringLiteral("smtp://127.0.0.1:2525")));
        const auto mail = parseChannel(QStringLiteral("mailto://me%40example.org:p@smtp.example.org?to=a@b.c"));
        QCOMPARE(mail->user, QStringLiteral("me@example.org"));
        QCOMPARE(mail->from, QStringLiteral("me@example.org"));
    }

    // The document json:// posts, and what the outbox keeps: it reads back whole.
    void noticeDocument()
    {
        Notice n;
        n.kind = NoticeKind::New;
        n.watch = QStringLiteral("论坛A");
        n.watchId = 7;
        n.searchId = 9;
        n.startedAt = at("2026-12-13T05:00:00.000Z");
        n.pages = 10;
        n.newResults = 23;
        for (int i = 0; i < Notice::kMostItems; ++i)
            n.items.append({QStringLiteral("帖 %1").arg(i), QStringLiteral("http://a/t%1").arg(i), QStringLiteral("http://a/1"), 1});
        const QJsonObject o = QJsonDocument::fromJson(n.json()).object();
        QCOMPARE(o.value(QStringLiteral("kind")).toString(), QStringLiteral("new"));
        QCOMPARE(o.value(QStringLiteral("watch")).toString(), QStringLiteral("论坛A"));
        QCOMPARE(o.value(QStringLiteral("round")).toObject().value(QStringLiteral("new_results")).toInt(), 23);
        QCOMPARE(o.value(QStringLiteral("round")).toObject().value(QStringLiteral("started_at")).toString(),
                 QStringLiteral("2026-12-13T05:00:00.000Z"));
        QCOMPARE(o.value(QStringLiteral("items")).toArray().size(), 20);
        QVERIFY(n.text().endsWith(QStringLiteral("还有 3 条")));
        QVERIFY(n.text().startsWith(QStringLiteral("Lumitra：论坛A 新帖 23 条\n帖 0\nhttp://a/t0\n")));
        const auto back = Notice::fromJson(n.json());
        QVERIFY(back);
        QCOMPARE(back->json(), n.json());
    }

    // Back-off: 1, 5, 30 minutes, then at the watch's next round; given up after two days.
    void outboxRetries()
    {
        const QDateTime t0 = at("2026-12-13T05:00:00.000Z");
        QCOMPARE(Outbox::retryAt(1, t0, {}), t0.addSecs(60));
        QCOMPARE(Outbox::retryAt(2, t0, {}), t0.addSecs(300));
        QCOMPARE(Outbox::retryAt(3, t0, {}), t0.addSecs(1800));
        QCOMPARE(Outbox::retryAt(4, t0, t0.addSecs(7200)), t0.addSecs(7200));
        QCOMPARE(Outbox::retryAt(4, t0, t0.addSecs(-5)), t0.addSecs(3600)); // no round coming: an hour

        Outbox outbox(*m_history);
        Notice n;
        n.watchId = m_watch;
        n.watch = QStringLiteral("论坛A");
        QVERIFY(outbox.enqueue(n, {QStringLiteral("ntfy://h/t")}, t0));
        auto due = outbox.claimDue(t0);
        QCOMPARE(due->size(), 1);
        QCOMPARE(outbox.claimDue(t0)->size(), 1); // a claim of this very program is its own
        QVERIFY(outbox.failed(due->first(), QStringLiteral("拒绝连接"), t0));
        QCOMPARE(outbox.claimDue(t0.addSecs(59))->size(), 0);
        due = outbox.claimDue(t0.addSecs(60));
        QCOMPARE(due->size(), 1);
        QCOMPARE(due->first().attempts, 1);
        QCOMPARE(due->first().lastError, QStringLiteral("拒绝连接"));
        QVERIFY(outbox.delivered(due->first().id, t0.addSecs(61)));
        QCOMPARE(outbox.claimDue(t0.addDays(1))->size(), 0); // never twice once delivered
        QCOMPARE(outbox.undelivered(m_watch)->size(), 0);

        QVERIFY(outbox.enqueue(n, {QStringLiteral("ntfy://h/t")}, t0));
        QCOMPARE(outbox.claimDue(t0.addSecs(Outbox::kGiveUpAfterSecs + 1))->size(), 0);
        const auto left = outbox.undelivered(m_watch);
        QCOMPARE(left->size(), 1);
        QVERIFY(left->first().abandonedAt.isValid());
        QVERIFY(left->first().lastError.contains(QStringLiteral("两天内未能送达")));
    }

    // One message per channel per round with news, nothing for a round without; composed once
    // however often asked (a restart asks again); the round is found again when it was never told.
    void roundNewsIsToldOnce()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const qint64 first = round({{QStringLiteral("http://a.example/1"), PageOutcome::Loaded, 10, false,
                                     {QStringLiteral("http://a.example/t1"), QStringLiteral("http://a.example/t2")}}});
        QCOMPARE(roundsAwaitingNews(*m_history, now).value(), QList<qint64>{first});
        auto notices = composeRoundNews(*m_history, first, now);
        QVERIFY2(notices, qPrintable(notices.problem()));
        QCOMPARE(kinds(*notices), QList<NoticeKind>{NoticeKind::New});
        QCOMPARE(notices->first().items.size(), 2);
        QCOMPARE(composeRoundNews(*m_history, first, now)->size(), 0);
        QCOMPARE(roundsAwaitingNews(*m_history, now)->size(), 0);
        QCOMPARE(Outbox(*m_history).undelivered(m_watch)->size(), 2); // ntfy and json

        const qint64 quiet = round({{QStringLiteral("http://a.example/1"), PageOutcome::Loaded, 10, false,
                                     {QStringLiteral("http://a.example/t1")}}});
        QCOMPARE(composeRoundNews(*m_history, quiet, now)->size(), 0);
        QCOMPARE(Outbox(*m_history).undelivered(m_watch)->size(), 2);

        // A watch without channels of its own uses the default ones.
        Watch w = WatchStore(*m_history).watch(m_watch).value();
        w.channels.clear();
        QVERIFY(WatchStore(*m_history).save(w));
        QVERIFY(Preferences(*m_history).setDefaultChannels({QStringLiteral("json://127.0.0.1:9/all")}));
        const qint64 third = round({{QStringLiteral("http://a.example/1"), PageOutcome::Loaded, 10, false,
                                     {QStringLiteral("http://a.example/t3")}}});
        QCOMPARE(composeRoundNews(*m_history, third, now)->size(), 1);
        QCOMPARE(Outbox(*m_history).undelivered(m_watch)->last().channel, QStringLiteral("json://127.0.0.1:9/all"));
        // Without apprise (the test's choice: a PATH that has none), another scheme is refused.
        const QByteArray path = qgetenv("PATH");
        QTemporaryDir noApprise;
        qputenv("PATH", noApprise.path().toUtf8());
        QVERIFY(!Preferences(*m_history).setDefaultChannels({QStringLiteral("bogus://x")}));
        qputenv("PATH", path);
    }

    // A watch that goes blind says so once when it starts and once when it is over.
    void alertsBeginAndEnd()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QString a1 = QStringLiteral("http://a.example/1"), a2 = QStringLiteral("http://a.example/2");
        const auto told = [&](const QList<PageSpec> &pages, SearchEnd end = SearchEnd::Finished) {
            const qint64 id = round(pages, end);
            return kinds(composeRoundNews(*m_history, id, now).value_or(QList<Notice>{}));
        };
        const PageSpec ok1{a1}, ok2{a2};
        const PageSpec down2{a2, PageOutcome::HttpError, 0};
        QCOMPARE(told({ok1, ok2}), QList<NoticeKind>{});
        QCOMPARE(told({ok1, down2}), QList<NoticeKind>{});
        QCOMPARE(told({ok1, down2}), QList<NoticeKind>{});
        QCOMPARE(told({ok1, down2}), QList<NoticeKind>{NoticeKind::Failing}); // the third in a row
        QCOMPARE(told({ok1, down2}), QList<NoticeKind>{});                    // said once
        QCOMPARE(AlertBook(*m_history).inForce(m_watch)->first().reason.contains(QStringLiteral("第 2 行")), true);
        QCOMPARE(told({ok1, ok2}), QList<NoticeKind>{NoticeKind::Recovered});

        // A page that had links has none; then a page read signed in shows a sign-in form.
        QCOMPARE(told({PageSpec{a1, PageOutcome::Loaded, 0}, ok2}), QList<NoticeKind>{NoticeKind::Empty});
        QCOMPARE(told({ok1, PageSpec{a2, PageOutcome::Loaded, 3, true}}),
                 (QList<NoticeKind>{NoticeKind::SigninExpired, NoticeKind::Recovered}));
        const auto alerts = AlertBook(*m_history).inForce(m_watch).value();
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(alerts.first().subject, QStringLiteral("http://a.example/"));
        QCOMPARE(told({ok1, ok2}), QList<NoticeKind>{NoticeKind::Recovered});

        // A whole round that failed is failing at once.
        QCOMPARE(told({ok1}, SearchEnd::Failed), QList<NoticeKind>{NoticeKind::Failing});
        QCOMPARE(told({ok1, ok2}), QList<NoticeKind>{NoticeKind::Recovered});
        // Every message queued for both channels.
        const auto queued = Outbox(*m_history).undelivered(m_watch).value();
        QCOMPARE(queued.size(), 2 * 8); // eight notices
        QVERIFY(std::all_of(queued.begin(), queued.end(), [](const Outbox::Message &m) {
            return Notice::fromJson(m.payload).has_value();
        }));
    }

    // Only a page that was read can end its alert: a round that stops before the failing page
    // (a stop-when-seen round whose first page had nothing new, a round stopped by its
    // scheduler, one stopped before its first page) leaves the alert in force and says nothing.
    void alertsEndOnlyWhereThePageWasRead()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QString a1 = QStringLiteral("http://a.example/1"), a2 = QStringLiteral("http://a.example/2");
        const auto told = [&](const QList<PageSpec> &pages, SearchEnd end = SearchEnd::Finished) {
            const qint64 id = round(pages, end);
            return kinds(composeRoundNews(*m_history, id, now).value_or(QList<Notice>{}));
        };
        const PageSpec ok1{a1}, ok2{a2}, down2{a2, PageOutcome::HttpError, 0};
        QCOMPARE(told({ok1, ok2}), QList<NoticeKind>{});
        for (int i = 0; i < 2; ++i)
            QCOMPARE(told({ok1, down2}), QList<NoticeKind>{});
        QCOMPARE(told({ok1, down2}), QList<NoticeKind>{NoticeKind::Failing});
        QCOMPARE(told({ok1}), QList<NoticeKind>{});                    // page 2 not loaded this round
        QCOMPARE(told({ok1}, SearchEnd::Stopped), QList<NoticeKind>{}); // the scheduler stopped
        QCOMPARE(told({}, SearchEnd::Stopped), QList<NoticeKind>{});    // stopped before its first page
        const auto held = AlertBook(*m_history).inForce(m_watch).value();
        QCOMPARE(held.size(), 1);
        QVERIFY2(held.first().reason.contains(QStringLiteral("第 2 行")), qPrintable(held.first().reason));
        QCOMPARE(told({ok1, down2}), QList<NoticeKind>{});              // read again, still down: said once
        QCOMPARE(told({ok1, ok2}), QList<NoticeKind>{NoticeKind::Recovered});

        // The same for a page that lost its links, and for a page left unread that never began
        // an alert: what it showed last time keeps nothing new from being raised.
        QCOMPARE(told({ok1, PageSpec{a2, PageOutcome::Loaded, 0}}), QList<NoticeKind>{NoticeKind::Empty});
        QCOMPARE(told({ok1}), QList<NoticeKind>{});
        QCOMPARE(told({ok1, ok2}), QList<NoticeKind>{NoticeKind::Recovered});
        for (int i = 0; i < 3; ++i)
            QCOMPARE(told({ok1, down2}, SearchEnd::Stopped).contains(NoticeKind::Recovered), false);
        QCOMPARE(AlertBook(*m_history).inForce(m_watch)->size(), 1); // three reads, three failures
        // A page read by no round for longer than the watch looks back is forgotten.
        for (int i = 0; i < 11; ++i)
            (void)told({ok1});
        QCOMPARE(AlertBook(*m_history).inForce(m_watch)->size(), 0);
    }

    // The feeds parse as Atom, hold the newest new threads, and keep an entry's id from one
    // writing to the next.
    void feedsKeepTheirIds()
    {
        round({{QStringLiteral("http://a.example/1"), PageOutcome::Loaded, 10, false,
                {QStringLiteral("http://a.example/T1"), QStringLiteral("http://a.example/t2")}}});
        QVERIFY(writeFeeds(*m_history, appDir(), m_watch));
        const auto entryIds = [](const QString &path) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                return QStringList{QStringLiteral("unreadable")};
            QXmlStreamReader xml(&f);
            const QString atom = QStringLiteral("http://www.w3.org/2005/Atom");
            QStringList ids;
            bool inEntry = false, isAtom = false;
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement() && xml.name() == QLatin1String("feed"))
                    isAtom = xml.namespaceUri() == atom;
                if (xml.isStartElement() && xml.name() == QLatin1String("entry"))
                    inEntry = true;
                if (xml.isEndElement() && xml.name() == QLatin1String("entry"))
                    inEntry = false;
                if (inEntry && xml.isStartElement() && xml.name() == QLatin1String("id"))
                    ids << xml.readElementText();
            }
            if (xml.hasError() || !isAtom)
                return QStringList{QStringLiteral("not Atom: ") + xml.errorString()};
            return ids;
        };
        const QStringList before = entryIds(watchFeedPath(appDir(), m_watch));
        QCOMPARE(before.size(), 2);
        QVERIFY(before.first().startsWith(QStringLiteral("urn:lumitra:thread:")));
        // One id a thread, however its listing spelled the address.
        QCOMPARE(entryId(threadKey(QStringLiteral("http://a.example/viewtopic.php?t=1&sid=0123456789abcdef0123456789abcdef"))),
                 entryId(threadKey(QStringLiteral("HTTP://A.EXAMPLE/viewtopic.php?f=3&t=1#p9"))));
        round({{QStringLiteral("http://a.example/1"), PageOutcome::Loaded, 10, false,
                {QStringLiteral("http://a.example/t3"), QStringLiteral("http://a.example/t2")}}});
        QVERIFY(writeFeeds(*m_history, appDir(), m_watch));
        const QStringList after = entryIds(watchFeedPath(appDir(), m_watch));
        QCOMPARE(after.size(), 3); // the thread seen again is no new entry
        QVERIFY(after.contains(before[0]) && after.contains(before[1]));
        QCOMPARE(entryIds(allFeedPath(appDir())), after);
    }
};

QTEST_GUILESS_MAIN(TestNotify)
#include "tst_notify.moc"
