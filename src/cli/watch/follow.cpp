// lumitra watch follow, unfollow: threads followed for their new replies, or no longer; with only
// a name, the threads the watch follows.

#include "cli/watch/command.h"

namespace lumitra::cli {

namespace {

// One class serves both follow and unfollow, told apart by m_following. With only a name, follow
// lists the threads the watch already follows.
class FollowCommand : public WatchCommand
{
public:
    explicit FollowCommand(bool following) : m_following(following) {}

    void describe(QCommandLineParser &parser) override
    {
        parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("监视任务的名字"));
        parser.addPositionalArgument(QStringLiteral("THREAD"), m_following ? QStringLiteral("帖子的网址，可以给出多个（不给则列出已关注的帖子）")
                                                                           : QStringLiteral("帖子的网址或标题，可以给出多个"));
        if (m_following)
            parser.addOption({QStringLiteral("title"), QStringLiteral("帖子的标题（不给则取这个任务见过的标题）"), QStringLiteral("TITLE")});
    }
    int run(QCommandLineParser &parser) override
    {
        const QStringList args = parser.positionalArguments();
        // follow needs at least NAME; unfollow needs NAME plus at least one thread, because a bare
        // name is a listing only for follow.
        if (args.isEmpty() || (!m_following && args.size() < 2))
            throw UsageError{m_following ? QStringLiteral("用法：lumitra watch follow NAME [ADDRESS…] [--title TITLE]")
                                         : QStringLiteral("用法：lumitra watch unfollow NAME ADDRESS|TITLE…")};
        // --title is added only for follow and names one thread, so it needs exactly NAME and one
        // address.
        if (parser.isSet(QStringLiteral("title")) && args.size() != 2)
            throw UsageError{QStringLiteral("--title 只能用于一个帖子")};
        const auto w = namedWatch(args[0]);
        if (!w)
            return kCouldNotRun;
        // The desk is asked for after the watch lookup, which has already opened the history.
        WatchDesk *d = desk();
        if (!d)
            return kCouldNotRun;
        // With a name alone, each followed thread is printed as title, address and reply count,
        // with - in place of a negative count.
        if (args.size() == 1) {
            const auto all = d->followed(w->id);
            if (!all) {
                complain(all.problem());
                return kCouldNotRun;
            }
            for (const FollowedThread &f : *all)
                put(stdout, QStringLiteral("%1\t%2\t%3\n").arg(f.title, f.address,
                                                              f.replies >= 0 ? QString::number(f.replies) : QStringLiteral("-")));
            return kDone;
        }
        // Each thread said; the command fails when any could not be done.
        int status = kDone;
        // A thread that fails does not stop the loop; the remaining threads are still tried.
        for (const QString &thread : args.mid(1)) {
            // The title is empty when --title is not given; for unfollow, each thread may be an
            // address or a title.
            const auto f = m_following ? d->follow(w->id, thread, parser.value(QStringLiteral("title"))) : d->unfollow(w->id, thread);
            if (!f) {
                complain(f.problem());
                status = kCouldNotRun;
            } else if (m_following) {
                // The reply count is added to the message only when it is zero or more.
                complain(QStringLiteral("监视任务“%1”已关注《%2》%3").arg(w->name, f->title,
                         f->replies >= 0 ? QStringLiteral("（现有 %1 条回复）").arg(f->replies) : QString()));
            } else {
                complain(QStringLiteral("监视任务“%1”不再关注《%2》").arg(w->name, f->title));
            }
        }
        return status;
    }

private:
    bool m_following;
};

} // namespace

std::unique_ptr<WatchCommand> makeFollowCommand(bool following)
{
    return std::make_unique<FollowCommand>(following);
}

} // namespace lumitra::cli
