// lumitra watch run: the watches named (or every one that is due), a round each now, as the
// scheduler runs them: each in a process of its own, then the desk's step after it (its next
// run, its news, its feed), then its messages sent while this command waits for the answers.

#include "cli/scan.h"
#include "cli/watch/command.h"
#include "core/files/paths.h"
#include "core/watches/roundrunner.h"
#include "notify/delivery.h"
#include "service/signals.h"

#include <QCoreApplication>
#include <QRandomGenerator>

namespace lumitra::cli {

namespace {

class RunCommand : public WatchCommand
{
public:
    void describe(QCommandLineParser &parser) override
    {
        parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("要运行的监视任务；不给则运行所有到期的任务"),
                                     QStringLiteral("[NAME…]"));
        parser.addOption({QStringLiteral("parallel-hosts"), QStringLiteral("同时载入的网站数，1 到 8，默认 3"),
                          QStringLiteral("K"), QStringLiteral("3")});
    }

    int run(QCommandLineParser &parser) override
    {
        const int hosts = decimalOption(parser, QStringLiteral("parallel-hosts"), 1, 8);
        WatchDesk *watches = desk();
        if (!watches)
            return kCouldNotRun;
        QList<Watch> chosen;
        if (parser.positionalArguments().isEmpty()) {
            const auto due = watches->dueWatches();
            if (!due) {
                complain(due.problem());
                return kCouldNotRun;
            }
            chosen = *due;
        } else {
            for (const QString &name : parser.positionalArguments()) {
                const auto w = namedWatch(name);
                if (!w)
                    return kCouldNotRun;
                chosen << *w;
            }
        }
        if (chosen.isEmpty()) {
            complain(QStringLiteral("没有到期的监视任务"));
            return kDone;
        }
        int status = kDone;
        StopSignals signals;
        std::vector<std::unique_ptr<RoundRunner>> runners;
        int running = 0;
        for (const Watch &w : std::as_const(chosen)) {
            runners.push_back(std::make_unique<RoundRunner>(QCoreApplication::applicationFilePath(), appDirectory(), *history()));
            QObject::connect(runners.back().get(), &RoundRunner::finished, [&, w](const RoundReport &report) {
                --running;
                status = std::max(status, ended(w, report));
                if (running == 0)
                    QCoreApplication::quit();
            });
            ++running;
            runners.back()->start(w, hosts, RoundRunner::timeoutFor(w, hosts));
        }
        QObject::connect(&signals, &StopSignals::stopAsked, [&] {
            for (const auto &r : runners)
                r->stop();
        });
        if (running > 0)
            QCoreApplication::exec();
        runners.clear();
        // The messages of these rounds (and what waited for them), sent now.
        for (const Watch &w : std::as_const(chosen)) {
            const Delivery d = deliverDue(*history(), QDateTime::currentDateTimeUtc(), w.id);
            for (const QString &p : d.problems)
                complain(QStringLiteral("“%1”的消息没有送出：%2").arg(w.name, p));
        }
        return signals.received() ? 128 + signals.received() : status;
    }

private:
    // How a round went, said; the desk's step after it taken. Answers its exit status.
    int ended(const Watch &w, const RoundReport &report)
    {
        const SearchSummary &s = report.summary;
        complain(QStringLiteral("“%1”：%2，%3 页，结果 %4 条，新结果 %5 条，失败页面 %6 个")
                     .arg(w.name, searchEndDescription(s.end)).arg(s.pages).arg(s.results)
                     .arg(s.newResults).arg(s.failedPages));
        for (const QString &p : report.problems)
            complain(QStringLiteral("“%1”：%2").arg(w.name, p));
        if (s.failedPages > 0)
            complain(QStringLiteral("“%1”：%2").arg(w.name, failedLinesText(s)));
        for (const QString &p : desk()->afterRound(report, QRandomGenerator::global()->generateDouble()).problems)
            complain(QStringLiteral("“%1”：%2").arg(w.name, p));
        return scanExitStatus({true, s, !report.endedItself, 0});
    }
};

} // namespace

std::unique_ptr<WatchCommand> makeRunCommand()
{
    return std::make_unique<RunCommand>();
}

} // namespace lumitra::cli
