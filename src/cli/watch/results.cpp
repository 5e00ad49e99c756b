// lumitra watch results: what a watch's last round found, or every new thread not read yet.

#include "cli/options.h"
#include "cli/output.h"
#include "cli/watch/command.h"
#include "core/base/errors.h"

namespace lumitra::cli {

namespace {

// Prints either the results of one round or every unread new result of the watch; in the unread
// case, the rows listed are then marked seen.
class ResultsCommand : public WatchCommand
{
public:
    void describe(QCommandLineParser &parser) override
    {
        parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("监视任务的名字"));
        parser.addOption(formatOption());
        parser.addOption({QStringLiteral("new-only"), QStringLiteral("只列出新结果")});
        parser.addOption({QStringLiteral("unread"), QStringLiteral("列出各轮中所有未读的新结果（列出后即为已读）")});
    }
    int run(QCommandLineParser &parser) override
    {
        const QString name = oneArgument(parser, QStringLiteral("监视任务的名字"));
        const ResultOutput::Format format = formatOf(parser);
        const bool unread = parser.isSet(QStringLiteral("unread"));
        // --unread already lists only new results, so adding --new-only is refused.
        if (unread && parser.isSet(QStringLiteral("new-only")))
            throw UsageError{QStringLiteral("--unread 与 --new-only 不能同用（未读的都是新结果）")};
        const auto w = namedWatch(name);
        if (!w)
            return kCouldNotRun;
        // Non-null here, because namedWatch succeeded.
        HistoryStore *store = history();
        // The unread scope is the default; without --unread it is replaced by the scope of the
        // first round that searches returns.
        HistoryStore::ResultScope scope = HistoryStore::ResultScope::unread(w->id);
        if (!unread) {
            const auto rounds = store->searches(w->id);
            if (!rounds) {
                complain(rounds.problem());
                return kCouldNotRun;
            }
            // A watch that has never run is not an error: this is told, and the command ends with
            // kDone.
            if (rounds->isEmpty()) {
                complain(QStringLiteral("监视任务“%1”还没有运行过").arg(w->name));
                return kDone;
            }
            scope = HistoryStore::ResultScope::of(rounds->first().id);
        }
        const auto rows = store->results(scope);
        if (!rows) {
            complain(rows.problem());
            return kCouldNotRun;
        }
        QList<ResultEntry> entries;
        QList<qint64> shown;
        // Row ids are kept beside the entries, so exactly the rows listed here are the ones marked
        // seen.
        for (const HistoryStore::ResultRow &r : *rows) {
            entries << r.entry();
            shown << r.id;
        }
        ResultOutput output(format, {}, parser.isSet(QStringLiteral("new-only")));
        output.setHistory(true);
        // Thread columns are shown when w->threads is set or when any entry is a thread.
        output.setThreads(w->threads || std::any_of(entries.begin(), entries.end(), [](const ResultEntry &e) { return e.thread; }));
        try {
            output.begin();
            output.write(entries);
            output.finish();
        } catch (const Error &e) {
            complain(e.words());
            return kCouldNotRun;
        }
        // What was listed is read now; news found meanwhile stays unread.
        if (unread)
            if (Done marked = store->markSeen(shown); !marked)
                complain(marked.problem());
        // Marking happens only after the output succeeded; a failed mark is told, but the command
        // still ends with kDone because the results were shown.
        return kDone;
    }
};

} // namespace

std::unique_ptr<WatchCommand> makeResultsCommand()
{
    return std::make_unique<ResultsCommand>();
}

} // namespace lumitra::cli
