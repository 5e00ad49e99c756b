// lumitra watch defaults: the settings of every watch (default channels, the feeds' server,
// forums at once), changed or shown.

#include "cli/options.h"
#include "cli/watch/command.h"
#include "core/files/paths.h"
#include "core/news/channels.h"
#include "core/news/feeds.h"
#include "core/search/proxy.h"
#include "core/stores/preferences.h"

namespace lumitra::cli {

namespace {

// Applies the settings given on the command line in a fixed order, stopping at the first failure,
// then reads every setting back from the preferences and prints them all.
class DefaultsCommand : public WatchCommand
{
public:
    void describe(QCommandLineParser &parser) override
    {
        parser.addOptions({
            {QStringLiteral("notify"), QStringLiteral("默认通知地址（可多次给出）"), QStringLiteral("URL")},
            {QStringLiteral("no-notify"), QStringLiteral("不要默认通知地址")},
            {QStringLiteral("feed-server"), QStringLiteral("在这个地址上提供订阅，例如 127.0.0.1:8790"), QStringLiteral("ADDRESS")},
            {QStringLiteral("no-feed-server"), QStringLiteral("不提供订阅服务")},
            {QStringLiteral("parallel-hosts"), QStringLiteral("一轮同时载入的网站数，1 到 8"), QStringLiteral("K")},
            {QStringLiteral("proxy"), QStringLiteral("没有自己代理的任务所用的代理"), QStringLiteral("URL")},
            {QStringLiteral("no-proxy"), QStringLiteral("不用默认代理")},
        });
        // The quiet-hours and digest options are passed false here, as at the tellingOf call
        // below.
        parser.addOptions(tellingOptions(false));
    }
    int run(QCommandLineParser &parser) override
    {
        noArguments(parser);
        // The usage checks run before the history is opened, so a bad combination of options fails
        // without touching the store.
        eitherOr(parser, "notify", "no-notify");
        eitherOr(parser, "feed-server", "no-feed-server");
        eitherOr(parser, "proxy", "no-proxy");
        // Zero stands for "not given": decimalOption holds a given value to 1 through 8, so zero
        // can never be a real choice.
        const int hosts = parser.isSet(QStringLiteral("parallel-hosts"))
                              ? decimalOption(parser, QStringLiteral("parallel-hosts"), 1, 8) : 0;
        HistoryStore *store = history();
        if (!store)
            return kCouldNotRun;
        Preferences prefs(*store);
        Done changed;
        // --no-notify stores an empty list of default channels.
        if (parser.isSet(QStringLiteral("notify")) || parser.isSet(QStringLiteral("no-notify")))
            changed = prefs.setDefaultChannels(parser.isSet(QStringLiteral("notify")) ? parser.values(QStringLiteral("notify")) : QStringList{});
        // Each later setter runs only while every earlier one succeeded, so the problem told below
        // is always the first failure's.
        if (changed && (parser.isSet(QStringLiteral("feed-server")) || parser.isSet(QStringLiteral("no-feed-server"))))
            changed = prefs.setFeedServer(parser.isSet(QStringLiteral("feed-server")) ? parser.value(QStringLiteral("feed-server")) : QString());
        if (changed && hosts)
            changed = prefs.setParallelHosts(hosts);
        if (changed && (parser.isSet(QStringLiteral("proxy")) || parser.isSet(QStringLiteral("no-proxy"))))
            changed = prefs.setDefaultProxy(parser.value(QStringLiteral("proxy")));
        if (changed) {
            // The telling is rebuilt from the current default plus any options given, and it is
            // written only when it differs from that default.
            const Telling telling = tellingOf(parser, prefs.defaultTelling(), false);
            if (telling != prefs.defaultTelling())
                changed = prefs.setDefaultTelling(telling);
        }
        if (!changed) {
            complain(changed.problem());
            return kCouldNotRun;
        }
        QStringList channels;
        // Channels and the proxy are masked before they are printed.
        for (const QString &c : prefs.defaultChannels().value_or(QStringList{}))
            channels << maskedChannel(c);
        const QString feeds = prefs.feedServer().value_or(QString());
        const QString telling = prefs.defaultTelling().description();
        const QString proxy = maskedProxy(prefs.defaultProxy());
        put(stdout, QStringLiteral("默认通知地址\t%1\n订阅服务\t%2\n订阅文件\t%3\n同时载入的网站数\t%4\n安静时段与汇总\t%5\n默认代理\t%6\n")
                        .arg(channels.isEmpty() ? QStringLiteral("（没有）") : channels.join(QStringLiteral("、")),
                             feeds.isEmpty() ? QStringLiteral("（不提供）") : QStringLiteral("http://%1/all.atom").arg(feeds),
                             allFeedPath(appDirectory()))
                        .arg(prefs.parallelHosts())
                        .arg(telling.isEmpty() ? QStringLiteral("（没有）") : telling,
                             proxy.isEmpty() ? QStringLiteral("（不用代理）") : proxy));
        return kDone;
    }
};

} // namespace

std::unique_ptr<WatchCommand> makeDefaultsCommand()
{
    return std::make_unique<DefaultsCommand>();
}

} // namespace lumitra::cli
