// The walk by host with pages the test completes by hand, and the pace of hosts on a steady
// clock (lower bounds only: a slow machine makes gaps longer, never shorter).

#include "core/hostwalk.h"

#include <QElapsedTimer>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace lumitra;

namespace {

struct Log
{
    QStringList navigated;
    int loading = 0, mostLoading = 0;
    QHash<QString, int> perHost, mostPerHost;
};

class ManualBrowser : public Browser
{
public:
    explicit ManualBrowser(Log &log) : m_log(log) {}
    QString location;
    bool complete = false;
    int status = 200;

    void navigate(const QString &address) override
    {
        location = address;
        complete = false;
        m_log.navigated << address;
        m_log.mostLoading = std::max(m_log.mostLoading, ++m_log.loading);
        const QString host = pacingHost(address);
        m_log.mostPerHost[host] = std::max(m_log.mostPerHost[host], ++m_log.perHost[host]);
    }
    QString locationUrl() const override { return location; }
    bool pageComplete() const override { return complete; }
    LoadReport loadReport() const override
    {
        LoadReport r;
        r.state = status >= 400 ? LoadReport::State::Failed : LoadReport::State::Succeeded;
        r.httpStatus = status;
        return r;
    }
    void readLinks(const LinkPrefilter &, std::function<void(LinkRead)> done) override
    {
        --m_log.loading;
        --m_log.perHost[pacingHost(location)];
        LinkRead read;
        read.links = {{QStringLiteral("t ") + location, location + QStringLiteral("/t")}};
        read.total = 1;
        done(read);
    }
    void clearHistoryAndCache() override {}
    void finishLoad(int httpStatus = 200)
    {
        status = httpStatus;
        complete = true;
        documentCompleted();
    }

private:
    Log &m_log;
};

class ManualBrowsers : public BrowserFactory
{
public:
    Log log;
    QList<ManualBrowser *> made;
    std::unique_ptr<Browser> newBrowser() override
    {
        auto b = std::make_unique<ManualBrowser>(log);
        made << b.get();
        return b;
    }
    // Completes every page under way; answers how many.
    int finishAll(const QHash<QString, int> &statusByAddress = {})
    {
        int n = 0;
        for (ManualBrowser *b : made)
            if (!b->location.isEmpty() && !b->complete) {
                b->finishLoad(statusByAddress.value(b->location, 200));
                ++n;
            }
        return n;
    }
};

// Grants at once (on the event loop), and counts what it was told.
class OpenPacer : public HostPacer
{
public:
    QList<int> statuses;
    quint64 request(const QString &, qint64, std::function<void()> granted) override
    {
        QTimer::singleShot(0, [granted] { granted(); });
        return ++m_tickets;
    }
    void release(quint64, const HostFeedback &feedback) override { statuses << feedback.httpStatus; }

private:
    quint64 m_tickets = 0;
};

QStringList lines(const QStringList &addresses) { return addresses; }

} // namespace

class TestHostWalk : public QObject
{
    Q_OBJECT

    // Runs the walk to its end, completing pages as they come.
    QList<Harvest> walk(HostWalk &walk, ManualBrowsers &browsers, const QHash<QString, int> &statuses = {})
    {
        QList<Harvest> told;
        connect(&walk, &HostWalk::pageHarvested, this, [&told](const Harvest &h) { told << h; });
        QSignalSpy finished(&walk, &HostWalk::finished);
        walk.start();
        for (int round = 0; round < 200 && finished.isEmpty(); ++round) {
            QCoreApplication::processEvents();
            browsers.finishAll(statuses);
        }
        return told;
    }

private Q_SLOTS:
    // Four hosts in a shuffled list: never two pages of one host at once, at most the limit of
    // hosts at once, and every page told in list order.
    void hostsSideBySideToldInListOrder()
    {
        QStringList list;
        for (int i = 0; i < 12; ++i)
            list << QStringLiteral("http://127.0.0.%1/p%2 第%2页").arg(2 + (i * 7) % 4).arg(i);
        list.insert(5, QString()); // a blank line keeps its place
        ManualBrowsers browsers;
        OpenPacer pacer;
        HostWalk::Options options;
        options.parallelHosts = 3;
        SearchSettings unfiltered;
        unfiltered.filterEnabled = false;
        options.filter = PageFilter(unfiltered);
        HostWalk w(list, 1, browsers, pacer, options);
        const QList<Harvest> told = walk(w, browsers);
        QCOMPARE(told.size(), 13);
        for (int i = 0; i < told.size(); ++i)
            QCOMPARE(told[i].page.line, i + 1);
        QCOMPARE(told[5].page.outcome, PageOutcome::BlankLine);
        QCOMPARE(told[0].listed.first().address, QStringLiteral("http://127.0.0.2/p0/t"));
        QCOMPARE(browsers.log.navigated.size(), 12);
        QCOMPARE(browsers.log.mostLoading, 3);
        for (int most : std::as_const(browsers.log.mostPerHost))
            QCOMPARE(most, 1);
        QCOMPARE(w.lastLine(), 13);
    }

    // A page its site answers 429 is tried again twice, then told as it ended; the pacer hears of
    // each answer.
    void throttledPageRetriedThenTold()
    {
        ManualBrowsers browsers;
        OpenPacer pacer;
        HostWalk w(lines({QStringLiteral("http://a.example/1"), QStringLiteral("http://b.example/1")}), 1, browsers,
                   pacer, {});
        const QList<Harvest> told = walk(w, browsers, {{QStringLiteral("http://a.example/1"), 429}});
        QCOMPARE(told.size(), 2);
        QCOMPARE(told[0].page.outcome, PageOutcome::HttpError);
        QCOMPARE(told[0].page.httpStatus, 429);
        QCOMPARE(browsers.log.navigated.count(QStringLiteral("http://a.example/1")), 3);
        QCOMPARE(pacer.statuses.count(429), 3);
    }

    // Stopped: pages under way are harvested, nothing new begins, and the breakpoint is the
    // last line told without a gap.
    void stopFinishesWhatIsUnderWay()
    {
        ManualBrowsers browsers;
        OpenPacer pacer;
        HostWalk::Options options;
        options.parallelHosts = 1;
        HostWalk w(lines({QStringLiteral("http://a.example/1"), QStringLiteral("http://a.example/2"),
                          QStringLiteral("http://a.example/3")}), 10, browsers, pacer, options);
        QList<Harvest> told;
        connect(&w, &HostWalk::pageHarvested, this, [&](const Harvest &h) {
            told << h;
            w.stop();
        });
        QSignalSpy finished(&w, &HostWalk::finished);
        w.start();
        QTRY_COMPARE(browsers.log.navigated.size(), 1);
        browsers.finishAll();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(told.size(), 1);
        QCOMPARE(browsers.log.navigated.size(), 1);
        QCOMPARE(w.lastLine(), 10);
    }

    // One page of a host at a time, the gap between starts; 429 doubles the gap, a page served
    // relaxes it again.
    void pacerKeepsEachHostsGap()
    {
        LocalPacer pacer;
        QElapsedTimer clock;
        clock.start();
        QList<qint64> startsA, startsB;
        QList<quint64> ticketsA;
        for (int i = 0; i < 3; ++i) {
            ticketsA << pacer.request(QStringLiteral("a"), 150, [&] { startsA << clock.elapsed(); });
            pacer.request(QStringLiteral("b"), 150, [&] { startsB << clock.elapsed(); });
        }
        QTRY_COMPARE(startsA.size(), 1);
        QTest::qWait(300);
        QCOMPARE(startsA.size(), 1); // the first page of a is still under way
        pacer.release(ticketsA[0], {429});
        QCOMPARE(pacer.gapOf(QStringLiteral("a"), 150), 300);
        QTRY_COMPARE(startsA.size(), 2);
        QVERIFY2(startsA[1] - startsA[0] >= 300, qPrintable(QString::number(startsA[1] - startsA[0])));
        pacer.release(ticketsA[1], {200});
        QCOMPARE(pacer.gapOf(QStringLiteral("a"), 150), 150);
        QTRY_COMPARE(startsA.size(), 3);
        QVERIFY(startsA[2] - startsA[1] >= 150);
        QCOMPARE(startsB.size(), 1); // b goes on by itself: its first page was never released
    }
};

QTEST_GUILESS_MAIN(TestHostWalk)
#include "tst_hostwalk.moc"
