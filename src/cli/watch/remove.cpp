// lumitra watch remove: a watch and its rounds, gone.

#include "cli/watch/command.h"

namespace lumitra::cli {

namespace {

// Removes the named watch, with its rounds, through the desk.
class RemoveCommand : public WatchCommand
{
public:
    void describe(QCommandLineParser &parser) override
    {
        parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("监视任务的名字"));
    }
    int run(QCommandLineParser &parser) override
    {
        const auto w = namedWatch(oneArgument(parser, QStringLiteral("监视任务的名字")));
        if (!w)
            return kCouldNotRun;
        // desk() is non-null here: it returns null only without a history, and namedWatch has just
        // succeeded.
        if (Done done = desk()->removeWatch(w->id); !done) {
            complain(done.problem());
            return kCouldNotRun;
        }
        // Success is reported through complain, naming the removed watch.
        complain(QStringLiteral("已删除监视任务“%1”及其各轮记录").arg(w->name));
        return kDone;
    }
};

} // namespace

std::unique_ptr<WatchCommand> makeRemoveCommand()
{
    return std::make_unique<RemoveCommand>();
}

} // namespace lumitra::cli
