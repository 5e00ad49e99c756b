// Speed of the core's heavy paths: writing and counting long address lists, filtering a page
// with many links, and recording a page of results in the history. (scripts/bench.sh compares
// the program with its anchors; these are the finer-grained numbers behind it.)

#include "core/files/generator.h"
#include "core/stores/history.h"
#include "core/files/lines.h"
#include "core/filter/titlefilter.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace lumitra;

static void GenerateList(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.txt"));
    const QString end = QString::number(state.range(0));
    qint64 lines = 0;
    for (auto _ : state)
        lines = writeOneCounterList(path, {QStringLiteral("http://bbs.example.com/forum-12-"),
                                           QStringLiteral("1"), end, QStringLiteral(".html"),
                                           QStringLiteral("1")});
    state.counters["lines"] = double(lines);
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(GenerateList)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

static void CountLines(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.txt"));
    writeOneCounterList(path, {QStringLiteral("http://bbs.example.com/forum-12-"), QStringLiteral("1"),
                               QString::number(state.range(0)), QStringLiteral(".html"), QStringLiteral("1")});
    for (auto _ : state)
        benchmark::DoNotOptimize(countLines(path));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(CountLines)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The titles of a page of links as a board shows them: every seventh title forbidden, half the
// titles in traditional characters and with full-width letters. The filter alone is timed: the
// page's de-duplication of addresses, which no option changes, is the harvest's (bench_tool).
static void filterPage(benchmark::State &state, const MatchOptions &options,
                       const QStringList &must = {QStringLiteral("投票"), QStringLiteral("评选")},
                       const QStringList &mustNot = {QStringLiteral("2010")})
{
    QStringList titles;
    for (int i = 0; i < state.range(0); ++i) {
        const QString topic = i % 2 ? QStringLiteral("年度人氣投票評選 ＰＳ５") : QStringLiteral("年度人气投票评选 PS5");
        titles << QStringLiteral("第%1帖 %2 %3").arg(i).arg(topic, i % 7 ? QString() : QStringLiteral("2010"));
    }
    // The filter is made once a search; the page's titles are filtered one by one.
    const TitleFilter filter(true, must, mustNot, options);
    int passed = 0;
    for (auto _ : state) {
        passed = 0;
        for (const QString &title : titles)
            passed += filter.passes(title) ? 1 : 0;
        benchmark::DoNotOptimize(passed);
    }
    state.counters["passed"] = passed;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
static void FilterPage(benchmark::State &state)
{
    filterPage(state, {});
}
// Every option on, and two of the three keyword lines patterns: an alternative, and a year at the
// end of a title (the titles it forbids are those "2010" forbids).
static void FilterPageEveryOption(benchmark::State &state)
{
    filterPage(state, {.ignoreCase = true, .foldWidth = true, .foldChinese = true, .regex = true},
               {QStringLiteral("投票|票选"), QStringLiteral("评选")}, {QStringLiteral("\\s20\\d\\d$")});
}
BENCHMARK(FilterPage)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterPageEveryOption)->Arg(100'000)->Unit(benchmark::kMillisecond);

// A page of 10,000 listed results recorded in the history, against a history that already holds
// 100,000 results: one transaction, an indexed look-up and an insert a result.
static void RecordPage(benchmark::State &state)
{
    QTemporaryDir dir;
    auto store = HistoryStore::open(dir.filePath(QStringLiteral("h.db"))).store;
    SearchSettings settings;
    settings.listPath = QStringLiteral("/l.txt");
    qint64 serial = 0;
    const auto page = [&serial](int n) {
        QList<ResultEntry> results;
        for (int i = 0; i < n; ++i, ++serial)
            results.append({QStringLiteral("投票评选 %1").arg(serial),
                            QStringLiteral("http://bbs.example.com/thread-%1-1-1.html").arg(serial), {}, 1});
        return results;
    };
    (void)store->beginSearch({settings, 1});
    for (int i = 0; i < 10; ++i) {
        QList<ResultEntry> r = page(10'000);
        PageRecord p;
        p.line = i + 1;
        p.address = QStringLiteral("http://bbs.example.com/list");
        (void)store->recordPage(p, r);
    }
    int line = 11;
    for (auto _ : state) {
        state.PauseTiming();
        QList<ResultEntry> r = page(int(state.range(0)));
        PageRecord p;
        p.line = line++;
        p.address = QStringLiteral("http://bbs.example.com/list");
        state.ResumeTiming();
        (void)store->recordPage(p, r);
    }
    (void)store->endSearch(SearchEnd::Finished);
}
BENCHMARK(RecordPage)->Arg(10'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
