// lumitra watch notify-test: a test message to each of a watch's channels, and each answer.

#include "cli/watch/command.h"
#include "core/news/roundnews.h"
#include "notify/sender.h"

namespace lumitra::cli {

namespace {

// Sends a test notice to each channel of the named watch through WatchDesk::testChannels and
// prints one line per channel.
class NotifyTestCommand : public WatchCommand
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
        // namedWatch returns a watch only when the history opened, so history() is non-null here.
        const auto channels = channelsOfWatch(*history(), w->id);
        if (!channels) {
            complain(channels.problem());
            return kCouldNotRun;
        }
        // An empty channel list is an error, and the message suggests edit --notify.
        if (channels->isEmpty()) {
            complain(QStringLiteral("监视任务“%1”没有通知地址（也没有默认的）：lumitra watch edit %1 --notify URL").arg(w->name));
            return kCouldNotRun;
        }
        int status = kDone;
        // Sending is passed in as a function, so testChannels drives the sending while this
        // command only reports the results.
        const auto send = [](const Channel &c, const Notice &n) { return sendNotice(c, n); };
        for (const ChannelTest &t : WatchDesk::testChannels(*channels, w->name, send)) {
            if (t.sent) {
                put(stdout, QStringLiteral("%1\t已送达\n").arg(t.address));
            } else {
                put(stdout, QStringLiteral("%1\t没有送达：%2\n").arg(t.address, t.sent.problem()));
                // Any channel that fails makes the exit status kCouldNotRun, but every channel is
                // still tried and printed.
                status = kCouldNotRun;
            }
        }
        return status;
    }
};

} // namespace

std::unique_ptr<WatchCommand> makeNotifyTestCommand()
{
    return std::make_unique<NotifyTestCommand>();
}

} // namespace lumitra::cli
