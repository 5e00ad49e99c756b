// The program's side of the anchored benchmarks (scripts/bench.sh): each subcommand does one
// thing the way the program does it, and, where the anchor lives in the same process, measures
// the anchor too, interleaved. Results are printed as "name value" lines.
//
//   count FILE                  the list count (the anchor, wc -l, runs as a process of its own)
//   count-rss FILE              the same, printing the peak memory in KB
//   write-plain N FILE          the anchor of the generator: std::to_chars into a buffer, fwrite
//   write-core N FILE           the generator's core function
//   write-window N FILE         the generator window's path (its button, offscreen)
//   stall FILE                  the longest pause of the event loop while a list is counted
//   harvest N                   a page of N links: one whole-page script read vs the harvest
//   rows N                      bytes a result row takes above its text, and an append of 100
//   history-record              a page of 10,000 results recorded vs a plain insert
//   history-open                the history window over 1,000 searches / 1,000,000 results
//   bare-loop LIST              pages a second of a plain QWebEngineView loop over a list
//   link-memory PAGES           a 100-link page harvested vs what the memory of links seen adds
//   thread-rows N               a listing of N thread rows: its threads read vs its plain link
//                               harvest, and the threads' keys vs that harvest
//   dispositions                what keeping every link's disposition adds to the history on
//                               disk: a watch's 100 rounds of 1,000 links (950 left out, 50
//                               listed, 20 new threads a round) recorded with them and without

#include "core/files/generator.h"
#include "core/search/harvest.h"
#include "core/stores/history.h"
#include "core/search/linkmemory.h"
#include "core/files/lines.h"
#include "core/search/linkslice.h"
#include "core/search/session.h"
#include "core/threads/identity.h"
#include "core/watches/watchstore.h"
#ifndef LUMITRA_BENCH_CORE_ONLY
#include "browser/webbrowser.h"
#include "ui/bbskit.h"
#include "ui/dialogs.h"
#include "ui/historywindow.h"
#include "ui/resultmodel.h"

#include <QApplication>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#endif
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <malloc.h>
#include <functional>
#include <sys/resource.h>

using namespace lumitra;

namespace {

const QByteArray kPrefix = "http://bbs.example.com/forum-12-";
const QByteArray kSuffix = ".html";

void print(const char *name, double value)
{
    std::printf("%s %.6f\n", name, value);
    std::fflush(stdout);
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

[[maybe_unused]] bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    QDeadlineTimer deadline(timeoutMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    poll.start(1);
    if (!done())
        loop.exec();
    return done();
}

// ---- the generator --------------------------------------------------------------------------

int writePlain(qint64 n, const char *path)
{
    std::FILE *f = std::fopen(path, "wb");
    if (!f)
        return 1;
    std::vector<char> buffer(1 << 20);
    size_t used = 0;
    for (qint64 i = 1; i <= n; ++i) {
        if (used + 64 > buffer.size()) {
            std::fwrite(buffer.data(), 1, used, f);
            used = 0;
        }
        char *p = buffer.data() + used;
        std::memcpy(p, kPrefix.constData(), size_t(kPrefix.size()));
        p += kPrefix.size();
        p = std::to_chars(p, p + 20, i).ptr;
        std::memcpy(p, kSuffix.constData(), size_t(kSuffix.size()));
        p += kSuffix.size();
        *p++ = '\r';
        *p++ = '\n';
        used = size_t(p - buffer.data());
    }
    std::fwrite(buffer.data(), 1, used, f);
    return std::fclose(f) == 0 ? 0 : 1;
}

OneCounterFields fields(qint64 n)
{
    return {QString::fromLatin1(kPrefix), QStringLiteral("1"), QString::number(n), QString::fromLatin1(kSuffix),
            QStringLiteral("1")};
}

#ifndef LUMITRA_BENCH_CORE_ONLY
// Answers the generator window's save dialog with the bench's file.
class FixedDialogs : public ui::Dialogs
{
public:
    QString path;
    void information(QWidget *, const QString &) override {}
    void message(QWidget *, const QString &) override {}
    void error(QWidget *, const QString &m) override { std::fprintf(stderr, "error: %s\n", qPrintable(m)); }
    bool confirm(QWidget *, const QString &) override { return true; }
    int choose(QWidget *, const QString &, const QStringList &) override { return 0; }
    std::optional<QString> inputText(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString openFile(QWidget *, const QString &, const QString &, const QString &, const QString &) override { return path; }
    QString saveFile(QWidget *, const QString &, const QString &, const QString &, const QString &, QString *) override
    {
        return path;
    }
    void showModal(QDialog *) override {}
    bool openUrl(const QUrl &) override { return true; }
};

// ---- the harvest ----------------------------------------------------------------------------

// The whole-page read in one script call, as the program read links before it read in slices.
const QString kWholePageRead = QStringLiteral(
    "(function () {"
    "  var links = document.links, out = [];"
    "  for (var i = 0; i < links.length; ++i)"
    "    out.push([String(links[i].innerText), String(links[i].href)]);"
    "  return JSON.stringify(out);"
    "})()");

// A front end that lists into the window's result model, and nothing else.
class ModelFrontEnd : public SearchEvents, public SearchPrompts
{
public:
    ui::ResultModel model;
    void resultsCleared() override { model.clear(); }
    void resultsListed(const QList<ResultEntry> &e) override { model.append(e); }
    void searchEnded(const SearchSummary &) override { ended = true; }
    bool ended = false;
    // What the search would show the user goes to standard error, where the benchmark's log is.
    void information(const QString &text) override { say(text); }
    void message(const QString &text) override { say(text); }
    void showError(const QString &text) override { say(text); }
    std::optional<QString> askText(const QString &, const QString &, const QString &) override { return {}; }
    static void say(const QString &text) { std::fprintf(stderr, "%s\n", qPrintable(text)); }
};

// A search over the window's default keywords, listing into the window's result model.
struct BenchSearch
{
    BenchSearch(const QString &appDir, Browser &browser)
        : session(appDir, browser, timer, [this] {
              SearchSettings s;
              s.listPath = list;
              s.intervalSeconds = 1;
              s.mustContain = QStringLiteral("投票\n评选\n");
              s.mustNot = QStringLiteral("2010\n");
              return s;
          }, front, front)
    {
    }
    QString list; // the address list, when the search walks one
    ModelFrontEnd front;
    QTimer timer;
    SearchSession session;
};

// Writes a page of n rows in chunks of about a megabyte: its head, row(0) … row(n - 1), its tail.
static void writePage(const QString &path, const QByteArray &head, int n, const std::function<QByteArray(int)> &row,
               const QByteArray &tail)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray chunk = head;
    for (int i = 0; i < n; ++i) {
        chunk += row(i);
        if (chunk.size() > (1 << 20)) {
            f.write(chunk);
            chunk.clear();
        }
    }
    f.write(chunk + tail);
}

// Loads a page the benchmark wrote, and lets its layout settle before the first measurement.
static bool loadPage(WebBrowser &browser, const QString &path)
{
    browser.resize(1024, 768);
    browser.setLinkReadTimeout(600000);
    browser.navigate(QUrl::fromLocalFile(path).toString());
    if (!waitFor([&] { return browser.pageComplete(); }, 600000))
        return false;
    waitFor([] { return false; }, 500);
    return true;
}

int harvest(int n)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.html"));
    // A row a link, as a forum's listing has them; short, so that half a million of them still
    // load (the engine's renderer runs out of memory on a page of a million).
    writePage(path, "<!DOCTYPE html><meta charset=utf-8><body>\n", n, [](int i) -> QByteArray {
        return "<p><a href=/t/" + QByteArray::number(i) + ">"
               + (i % 3 == 0 ? QStringLiteral("%1 投票评选").arg(i) : QStringLiteral("%1 闲聊").arg(i)).toUtf8() + "</a>\n";
    }, {});
    WebBrowser browser;
    if (!loadPage(browser, path))
        return 1;

    BenchSearch search(dir.path() + QLatin1Char('/'), browser);
    ui::ResultModel &model = search.front.model;
    // The search loads the page itself (a list of that one page), so that what it harvests
    // afterwards is a page it asked for.
    search.list = dir.filePath(QStringLiteral("list.txt"));
    {
        QFile f(search.list);
        f.open(QIODevice::WriteOnly);
        f.write(QUrl::fromLocalFile(path).toEncoded() + "\n");
    }
    search.session.setSavesStateFiles(false);
    search.session.setOnlineCheck([] { return true; }); // a local file needs no network
    search.session.listChosen(search.list);
    search.session.start();
    if (!waitFor([&] { return search.front.ended; }, 600000) || model.rowCount() == 0) {
        std::fprintf(stderr, "the search over the page listed nothing\n");
        return 1;
    }
    waitFor([] { return false; }, 500);
    QList<double> anchor, program, cpp;
    qint64 anchorLinks = -1;
    for (int round = 0; round < 5; ++round) {
        // The anchor: the whole page in one call (where it still answers).
        QElapsedTimer t;
        if (n <= 600'000) {
            auto got = std::make_shared<std::optional<QString>>();
            t.start();
            browser.page()->runJavaScript(kWholePageRead, QWebEngineScript::ApplicationWorld,
                                          [got](const QVariant &v) { *got = v.toString(); });
            if (!waitFor([&] { return got->has_value(); }, 600000))
                return 1;
            anchor << double(t.nsecsElapsed()) / 1e6;
            anchorLinks = QJsonDocument::fromJson((*got)->toUtf8()).array().size();
        } else {
            // One call fails at this size: the anchor is the sliced read of every link.
            auto got = std::make_shared<std::optional<LinkRead>>();
            t.start();
            browser.readLinks(LinkPrefilter{}, [got](LinkRead r) { *got = std::move(r); });
            if (!waitFor([&] { return got->has_value(); }, 600000))
                return 1;
            anchor << double(t.nsecsElapsed()) / 1e6;
            anchorLinks = (*got)->links.size();
        }
        // The program: the harvest as the search does it, rows in the result model included.
        model.clear();
        bool harvested = false;
        t.start();
        search.session.harvestLinks([&] { harvested = true; });
        if (!waitFor([&] { return harvested; }, 600000))
            return 1;
        program << double(t.nsecsElapsed()) / 1e6;
        // The C++ share: what the program does with the slices that come back (parsing them,
        // filtering, de-duplicating, the rows of the model), timed on its own.
        QStringList slices;
        {
            QJsonArray pairs;
            for (int i = 0; i < model.rowCount(); ++i) {
                pairs << model.at(i).title << model.at(i).address;
                if (pairs.size() == 40000 || i + 1 == model.rowCount()) {
                    slices << QString::fromUtf8(QJsonDocument(QJsonArray{n, n, pairs}).toJson(QJsonDocument::Compact));
                    pairs = QJsonArray();
                }
            }
        }
        ui::ResultModel again;
        SeenLinks seen;
        const TitleFilter filter(true, {QStringLiteral("投票"), QStringLiteral("评选")}, {QStringLiteral("2010")});
        QElapsedTimer c;
        c.start();
        QList<Link> links;
        for (const QString &slice : slices)
            parseLinkSlice(slice, &links);
        QList<ResultEntry> listed;
        for (const Link &l : links)
            if (filter.passes(l.text) && seen.insert(l.href))
                listed.append({l.text, l.href, QString(), 1});
        again.append(listed);
        cpp << double(c.nsecsElapsed()) / 1e6;
    }
    print("anchor_ms", median(anchor));
    print("program_ms", median(program));
    print("cpp_ms", median(cpp));
    print("links_read", double(anchorLinks));
    print("rows", double(model.rowCount()));
    return 0;
}

// ---- the memory of links seen ---------------------------------------------------------------

// A forum's listing of 100 links harvested as a round does (the anchor), against what the memory
// of links adds to it: the key of every link, the look-up, remembering them; with a memory that
// already holds the links of `known` pages. And the bytes a link takes on disk.
int linkMemory(int known)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.html"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        QByteArray html = "<!DOCTYPE html><meta charset=utf-8><body>\n";
        for (int i = 0; i < 100; ++i)
            html += "<p><a href=\"http://bbs.example.com/thread-" + QByteArray::number(900000 + i) + "-1-1.html\">"
                    + QStringLiteral("第%1帖 年度人气投票评选").arg(i).toUtf8() + "</a>\n";
        f.write(html);
    }
    WebBrowser browser;
    browser.resize(1024, 768);
    browser.navigate(QUrl::fromLocalFile(path).toString());
    if (!waitFor([&] { return browser.pageComplete(); }, 60000))
        return 1;
    waitFor([] { return false; }, 300);

    // The memory of a watch that has read `known` pages of 100 links.
    LinkMemory memory;
    {
        QList<quint64> keys;
        keys.reserve(qsizetype(known) * 100);
        for (int i = 0; i < known * 100; ++i)
            keys << LinkMemory::keyOf(QStringLiteral("http://bbs.example.com/thread-%1-1-1.html").arg(i));
        memory.remember(keys, LinkMemory::dayOf(QDate::currentDate()));
        const QString file = dir.filePath(QStringLiteral("watch.seen"));
        if (!memory.save(file, LinkMemory::dayOf(QDate::currentDate())))
            return 1;
        print("bytes_per_link", double(QFileInfo(file).size()) / double(keys.size()));
        memory = LinkMemory::load(file).value(); // as a round has it: read from the file
    }

    PageFilter filter;
    filter.filter = TitleFilter(true, {QStringLiteral("投票")}, {});
    filter.prefilter.enabled = false; // every link comes back, as with the memory
    QList<double> harvests, lookups;
    for (int round = 0; round < 7; ++round) {
        std::optional<Harvest> got;
        QElapsedTimer t;
        t.start();
        harvestPage(browser, filter, path, 1, [&got](Harvest h) { got = std::move(h); });
        if (!waitFor([&] { return got.has_value(); }, 60000))
            return 1;
        harvests << double(t.nsecsElapsed()) / 1e6;
        // What the memory adds, a thousand times over for a measurable time.
        QList<Link> links;
        for (const ResultEntry &r : std::as_const(got->listed))
            links << Link{r.title, r.address};
        if (links.size() != 100)
            return 1;
        constexpr int kRepeats = 1000;
        bool unseen = false;
        t.start();
        for (int i = 0; i < kRepeats; ++i) {
            LinkMemory scratch = memory;
            QList<quint64> keys;
            keys.reserve(links.size());
            for (const Link &l : std::as_const(links))
                keys << LinkMemory::keyOf(l.href);
            unseen = scratch.anyUnseen(keys) || unseen;
            scratch.remember(keys, 1);
        }
        const double withCopies = double(t.nsecsElapsed());
        // The copy of the memory above is the benchmark's, not the round's: taken out again.
        t.start();
        for (int i = 0; i < kRepeats; ++i) {
            LinkMemory scratch = memory;
            unseen = scratch.isEmpty() || unseen;
        }
        lookups << std::max(0.0, withCopies - double(t.nsecsElapsed())) / kRepeats / 1e6;
        if (!unseen)
            return 1;
    }
    print("harvest_ms", median(harvests));
    print("memory_ms", median(lookups));
    return 0;
}

// ---- thread rows ----------------------------------------------------------------------------

// A forum's listing of N thread rows (an icon link, the title, the author, the counts, the last
// post), harvested as links (the anchor) and read as threads; and the keys of its threads, made
// from every link the harvest read, against that harvest.
int threadRows(int n)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rows.html"));
    writePage(path, "<!DOCTYPE html><meta charset=utf-8><body><table>\n", n, [](int i) -> QByteArray {
        const QByteArray id = QByteArray::number(900000 + i);
        return "<tbody id=normalthread_" + id + "><tr><td><a href=thread-" + id + "-1-1.html><img src=i.gif></a></td>"
               "<th><a class=xst href=thread-" + id + "-1-1.html>" + QStringLiteral("第%1帖 年度人气投票评选").arg(i).toUtf8()
                     + "</a></th><td class=by><a href=space-uid-" + QByteArray::number(i % 97) + ".html>u" + QByteArray::number(i % 97)
                     + "</a></td><td class=num><a href=thread-" + id + "-1-1.html>" + QByteArray::number(i % 50) + "</a><em>"
                     + QByteArray::number(i % 500) + "</em></td></tr></tbody>\n";
    }, "</table>");
    WebBrowser browser;
    if (!loadPage(browser, path))
        return 1;

    SearchSettings settings;
    settings.filterEnabled = false; // every link, every thread
    const PageFilter links(settings);
    settings.threads = true;
    const PageFilter threads(settings);
    const auto harvest = [&](const PageFilter &filter) -> std::optional<std::pair<double, Harvest>> {
        std::optional<Harvest> got;
        QElapsedTimer t;
        t.start();
        harvestPage(browser, filter, path, 1, [&got](Harvest h) { got = std::move(h); });
        if (!waitFor([&] { return got.has_value(); }, 600000))
            return std::nullopt;
        return std::pair{double(t.nsecsElapsed()) / 1e6, std::move(*got)};
    };
    QList<double> anchor, program, keys, script;
    for (int round = 0; round < 5; ++round) {
        const auto plain = harvest(links);
        const auto read = harvest(threads);
        if (!plain || !read || read->second.page.threadRows != n || read->second.listed.size() != n) {
            std::fprintf(stderr, "the listing was not read as %d threads\n", n);
            return 1;
        }
        anchor << plain->first;
        program << read->first;
        // The page's share: the rows described and sent back, nothing read of them.
        {
            LinkPrefilter asked;
            asked.rows = true;
            std::optional<LinkRead> got;
            QElapsedTimer t;
            t.start();
            browser.readLinks(asked, [&got](LinkRead r) { got = std::move(r); });
            if (!waitFor([&] { return got.has_value(); }, 600000))
                return 1;
            script << double(t.nsecsElapsed()) / 1e6;
        }
        // The keys of every link the harvest read (a stop-when-seen round keys them all).
        QElapsedTimer t;
        t.start();
        qsizetype length = 0;
        for (const ResultEntry &e : plain->second.listed)
            length += threadKey(e.address).size();
        keys << double(t.nsecsElapsed()) / 1e6;
        if (length == 0)
            return 1;
    }
    print("anchor_ms", median(anchor));
    print("program_ms", median(program));
    print("keys_ms", median(keys));
    print("script_ms", median(script));
    return 0;
}

// ---- result rows ----------------------------------------------------------------------------

int rows(int n)
{
    const auto entry = [](int i) {
        return ResultEntry{QStringLiteral("第%1帖 年度人气投票评选 精华").arg(i),
                           QStringLiteral("http://bbs.example.com/thread-%1-1-1.html").arg(i),
                           QStringLiteral("http://bbs.example.com/forum-12-%1.html").arg(i / 50), i / 50 + 1};
    };
    malloc_trim(0);
    const size_t before = mallinfo2().uordblks;
    auto *model = new ui::ResultModel;
    double text = 0;
    for (int start = 0; start < n; start += 50) {
        QList<ResultEntry> page;
        for (int i = start; i < std::min(n, start + 50); ++i) {
            page.append(entry(i));
            text += double(page.last().title.size() + page.last().address.size()) * 2;
        }
        model->append(page);
    }
    malloc_trim(0);
    const size_t after = mallinfo2().uordblks;
    print("text_bytes_per_row", text / n);
    print("bytes_per_row", double(after - before) / n);

    // Appending 100 rows, the view's update included: to a list of 1,000 rows (the anchor) and to
    // one of n rows.
    // Both lists in views of their own, appended to in turn (the anchor and the program
    // interleaved, so that a busy moment of the machine falls on both), the median of each.
    auto *small = new ui::ResultModel;
    QList<ResultEntry> thousand;
    for (int i = 0; i < 1000; ++i)
        thousand.append(entry(i));
    small->append(thousand);
    QTableView smallView, bigView;
    for (auto [view, m] : {std::pair{&smallView, small}, std::pair{&bigView, model}}) {
        ui::setUpResultView(view);
        view->setModel(m);
        view->resize(300, 400);
        view->show();
    }
    waitFor([] { return false; }, 200);
    const auto appendMs = [&](QTableView &view, ui::ResultModel *m, int round) {
        QList<ResultEntry> more;
        for (int i = 0; i < 100; ++i)
            more.append(entry(n + round * 100 + i));
        QElapsedTimer t;
        t.start();
        m->append(more);
        view.scrollToBottom();
        QCoreApplication::processEvents(); // the view's update: layout and paint
        return double(t.nsecsElapsed()) / 1e6;
    };
    QList<double> anchorTimes, programTimes;
    for (int round = 0; round < 15; ++round) {
        anchorTimes << appendMs(smallView, small, round);
        programTimes << appendMs(bigView, model, round);
    }
    print("append_anchor_ms", median(anchorTimes));
    print("append_ms", median(programTimes));
    delete small;
    delete model;
    return 0;
}

#endif

// ---- the history -----------------------------------------------------------------------------

QList<ResultEntry> resultsOf(qint64 from, int n)
{
    QList<ResultEntry> out;
    for (int i = 0; i < n; ++i)
        out.append({QStringLiteral("第%1帖 投票评选").arg(from + i),
                    QStringLiteral("http://bbs.example.com/thread-%1-1-1.html").arg(from + i), {}, 1});
    return out;
}

int historyRecord()
{
    QTemporaryDir dir;
    auto store = HistoryStore::open(dir.filePath(QStringLiteral("h.db"))).store;
    SearchSettings settings;
    settings.listPath = QStringLiteral("/l.txt");
    (void)store->beginSearch({settings, 1});
    qint64 serial = 0;
    // A history with 100,000 results already.
    for (int p = 1; p <= 10; ++p) {
        QList<ResultEntry> r = resultsOf(serial, 10'000);
        serial += 10'000;
        PageRecord page;
        page.line = p;
        page.address = QStringLiteral("http://bbs.example.com/list");
        (void)store->recordPage(page, r);
    }
    // The anchor: the same rows inserted plainly into a table of the same shape, one transaction.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("anchor"));
    db.setDatabaseName(dir.filePath(QStringLiteral("anchor.db")));
    db.open();
    QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    // Its shape is the history's: a key of the address and a key of the thread, both indexed.
    QSqlQuery(db).exec(QStringLiteral("CREATE TABLE results (id INTEGER PRIMARY KEY, search_id INTEGER, page_id INTEGER,"
                                      " title TEXT, address TEXT, address_key TEXT, first_seen_at TEXT, is_new INTEGER,"
                                      " thread_key TEXT)"));
    QSqlQuery(db).exec(QStringLiteral("CREATE INDEX k ON results(address_key)"));
    QSqlQuery(db).exec(QStringLiteral("CREATE INDEX t ON results(thread_key)"));
    QList<double> anchor, program;
    for (int round = 0; round < 7; ++round) {
        const QList<ResultEntry> rows = resultsOf(serial, 10'000);
        serial += 10'000;
        QElapsedTimer t;
        t.start();
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO results (search_id, page_id, title, address, address_key,"
                                      " first_seen_at, is_new, thread_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        for (const ResultEntry &r : rows) {
            insert.bindValue(0, 1);
            insert.bindValue(1, round);
            insert.bindValue(2, r.title);
            insert.bindValue(3, r.address);
            insert.bindValue(4, r.address.toCaseFolded());
            insert.bindValue(5, QStringLiteral("2026-12-12T00:00:00.000Z"));
            insert.bindValue(6, 1);
            insert.bindValue(7, r.address);
            insert.exec();
        }
        db.commit();
        anchor << double(t.nsecsElapsed()) / 1e6;

        QList<ResultEntry> recorded = rows;
        PageRecord page;
        page.line = 11 + round;
        page.address = QStringLiteral("http://bbs.example.com/list");
        t.start();
        (void)store->recordPage(page, recorded);
        program << double(t.nsecsElapsed()) / 1e6;
    }
    (void)store->endSearch(SearchEnd::Finished);
    print("anchor_ms", median(anchor));
    print("program_ms", median(program));
    return 0;
}

// The history's file after a watch's rounds, in bytes: every page's links, the ones left out
// kept with why when `dispositions`.
qint64 roundsOnDisk(const QString &path, bool dispositions, int rounds, int links)
{
    auto store = HistoryStore::open(path).store;
    Watch w;
    w.name = QStringLiteral("论坛");
    w.pages = QStringLiteral("http://bbs.example.com/forum-1-1.html\n");
    const qint64 watch = WatchStore(*store).save(w).value();
    constexpr int kPerPage = 100;
    for (int round = 0; round < rounds; ++round) {
        (void)store->beginSearch({w.searchSettings(), 1, watch});
        for (int p = 0; p < links / kPerPage; ++p) {
            PageRecord page;
            page.line = p + 1;
            page.address = QStringLiteral("http://bbs.example.com/forum-1-%1.html").arg(p + 1);
            QList<ResultEntry> listed;
            for (int i = 0; i < kPerPage; ++i) {
                // Threads move down the board: 20 new ones a round push the others on.
                const int id = 1'000'000 + round * 20 - (p * kPerPage + i);
                const QString address = QStringLiteral("http://bbs.example.com/thread-%1-1-1.html").arg(id);
                const QString title = QStringLiteral("二手交易 第%1帖 出闲置显卡一块，成色九新，价格可议").arg(id);
                if (id % 20 == 0)
                    listed.append({title, address, page.address, page.line});
                else if (dispositions)
                    page.leftOut.append({threadKey(address), title, address, LeftOut::Keywords});
            }
            (void)store->recordPage(page, listed);
        }
        (void)store->endSearch(SearchEnd::Finished);
    }
    store.reset(); // the last connection's close writes the journal back into the file
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
}

int dispositionsOnDisk()
{
    QTemporaryDir dir;
    constexpr int kRounds = 100, kLinks = 1000;
    const qint64 without = roundsOnDisk(dir.filePath(QStringLiteral("without.db")), false, kRounds, kLinks);
    const qint64 with = roundsOnDisk(dir.filePath(QStringLiteral("with.db")), true, kRounds, kLinks);
    print("links", double(kRounds) * kLinks);
    print("without_bytes", double(without));
    print("with_bytes", double(with));
    print("bytes_per_link", double(with - without) / (double(kRounds) * kLinks));
    return 0;
}

#ifndef LUMITRA_BENCH_CORE_ONLY
int historyOpen()
{
    QTemporaryDir dir;
    const QString full = dir.filePath(QStringLiteral("full.db"));
    {
        auto store = HistoryStore::open(full).store;
        qint64 serial = 0;
        SearchSettings settings;
        settings.listPath = QStringLiteral("/home/u/论坛.txt");
        settings.mustContain = QStringLiteral("投票\n评选\n");
        for (int s = 0; s < 1000; ++s) {
            (void)store->beginSearch({settings, 1});
            for (int p = 1; p <= 10; ++p) {
                QList<ResultEntry> r = resultsOf(serial % 300'000, 100);
                serial += 100;
                PageRecord page;
                page.line = p;
                page.address = QStringLiteral("http://bbs.example.com/list-%1").arg(p);
                (void)store->recordPage(page, r);
            }
            (void)store->endSearch(SearchEnd::Finished);
        }
    }
    FixedDialogs dialogs;
    QList<double> anchor, program;
    for (int round = 0; round < 5; ++round) {
        const QString empty = dir.filePath(QStringLiteral("empty%1.db").arg(round));
        for (const auto &[path, into] : {std::pair{empty, &anchor}, std::pair{full, &program}}) {
            QElapsedTimer t;
            t.start();
            auto store = HistoryStore::open(path).store;
            ui::HistoryWindow window(store.get(), dialogs);
            window.show();
            QCoreApplication::processEvents();
            *into << double(t.nsecsElapsed()) / 1e6;
            if (path == full && window.searchModel()->rowCount() != 1000)
                return 1;
        }
    }
    print("anchor_ms", median(anchor));
    print("program_ms", median(program));
    return 0;
}

// ---- a bare engine loop over a list ------------------------------------------------------------

int bareLoop(const QString &list)
{
    QStringList addresses;
    LineReader reader(list);
    while (!reader.atEnd())
        addresses << QString::fromUtf8(reader.readLine()).section(QLatin1Char(' '), 0, 0);
    QWebEngineView view;
    view.resize(1024, 768);
    QElapsedTimer t;
    t.start();
    for (const QString &a : addresses) {
        bool loaded = false;
        auto c = QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
        view.load(QUrl(a));
        waitFor([&] { return loaded; }, 60000);
        QObject::disconnect(c);
        auto got = std::make_shared<bool>(false);
        view.page()->runJavaScript(kWholePageRead, QWebEngineScript::ApplicationWorld,
                                   [got](const QVariant &) { *got = true; });
        waitFor([&] { return *got; }, 60000);
    }
    print("pages_per_second", addresses.size() / (double(t.elapsed()) / 1000.0));
    print("peak_kb", double(peakKb()));
    return 0;
}
#endif

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2)
        return 2;
    const QByteArray command = argv[1];
    if (command == "write-plain")
        return writePlain(QByteArray(argv[2]).toLongLong(), argv[3]);
    if (command == "count" || command == "count-rss") {
        QCoreApplication app(argc, argv);
        const ListScan scan = scanList(QString::fromLocal8Bit(argv[2]));
        std::printf("%d\n", scan.lines);
        if (command == "count-rss")
            print("peak_kb", double(peakKb()));
        return 0;
    }
    if (command == "write-core") {
        QCoreApplication app(argc, argv);
        return writeOneCounterList(QString::fromLocal8Bit(argv[3]), fields(QByteArray(argv[2]).toLongLong())) > 0 ? 0 : 1;
    }
    if (command == "history-record") {
        QCoreApplication app(argc, argv);
        return historyRecord();
    }
    if (command == "dispositions") {
        QCoreApplication app(argc, argv);
        return dispositionsOnDisk();
    }

#ifdef LUMITRA_BENCH_CORE_ONLY
    return 2;
#else
    prepareWebEngine(EngineMessages::Quiet);
    QApplication app(argc, argv);
    if (command == "write-window") {
        FixedDialogs dialogs;
        dialogs.path = QString::fromLocal8Bit(argv[3]);
        ui::TbbsForm form(dialogs);
        form.Edit2->setText(QStringLiteral("1"));
        form.Edit3->setText(QString::fromLatin1(argv[2]));
        form.Edit1->setText(QString::fromLatin1(kPrefix));
        form.Edit4->setText(QString::fromLatin1(kSuffix));
        form.SpeedButton1Click();
        return 0;
    }
    if (command == "stall") {
        // The longest gap between 10 ms ticks, while idle (the anchor) and while the driver counts
        // the list in the background as 网址 does.
        WebBrowser browser;
        QTemporaryDir dir;
        BenchSearch search(dir.path() + QLatin1Char('/'), browser);
        SearchSession &driver = search.session;
        const auto longestGap = [](const std::function<bool()> &running, int atLeastMs) {
            QElapsedTimer since, clock;
            since.start();
            clock.start();
            double longest = 0;
            QTimer tick;
            QObject::connect(&tick, &QTimer::timeout, [&] {
                longest = std::max(longest, double(since.nsecsElapsed()) / 1e6);
                since.restart();
            });
            tick.start(10);
            waitFor([&] { return !running() && clock.elapsed() >= atLeastMs; }, 600000);
            return longest;
        };
        print("anchor_ms", longestGap([] { return false; }, 2000));
        driver.listChosen(QString::fromLocal8Bit(argv[2]));
        QElapsedTimer counting;
        counting.start();
        print("program_ms", longestGap([&] { return driver.isCountingLines(); }, 0));
        print("count_ms", double(counting.elapsed()));
        return 0;
    }
    if (command == "harvest")
        return harvest(QByteArray(argv[2]).toInt());
    if (command == "rows")
        return rows(QByteArray(argv[2]).toInt());
    if (command == "link-memory")
        return linkMemory(QByteArray(argv[2]).toInt());
    if (command == "history-open")
        return historyOpen();
    if (command == "thread-rows")
        return threadRows(QByteArray(argv[2]).toInt());
    if (command == "bare-loop")
        return bareLoop(QString::fromLocal8Bit(argv[2]));
    return 2;
#endif
}
