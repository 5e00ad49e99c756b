// lumitra watch why: why a thread was or was not told, in one sentence.

#include "cli/watch/command.h"

namespace lumitra::cli {

namespace {

// WhyCommand takes exactly the name and one address or title. It resolves the watch, then asks the
// desk's why() and prints that sentence on stdout.
class WhyCommand : public WatchCommand
{
public:
    void describe(QCommandLineParser &parser) override
    {
        parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("监视任务的名字"));
        parser.addPositionalArgument(QStringLiteral("THREAD"), QStringLiteral("帖子的网址或标题（或标题的一部分）"));
    }
    int run(QCommandLineParser &parser) override
    {
        const QStringList args = parser.positionalArguments();
        // Too few or too many arguments throw UsageError, which watch() turns into kUsage.
        if (args.size() != 2)
            throw UsageError{QStringLiteral("用法：lumitra watch why NAME ADDRESS|TITLE")};
        const auto w = namedWatch(args[0]);
        if (!w)
            return kCouldNotRun;
        WatchDesk *d = desk();
        if (!d)
            return kCouldNotRun;
        // A problem from why(), such as no matching thread, is shown and ends with kCouldNotRun.
        const auto answer = d->why(w->id, args[1]);
        if (!answer) {
            complain(answer.problem());
            return kCouldNotRun;
        }
        put(stdout, *answer + QLatin1Char('\n'));
        return kDone;
    }
};

} // namespace

std::unique_ptr<WatchCommand> makeWhyCommand()
{
    return std::make_unique<WhyCommand>();
}

} // namespace lumitra::cli
