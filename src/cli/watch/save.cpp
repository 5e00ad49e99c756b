// lumitra watch add, edit: a watch made or changed, only what the options given say.

#include "cli/options.h"
#include "cli/watch/command.h"
#include "core/base/errors.h"
#include "core/news/channels.h"
#include "core/search/proxy.h"

#include <QFileInfo>

namespace lumitra::cli {

namespace {

// SaveCommand serves both add and edit. With m_adding set, it starts from a new Watch that holds
// only the name. Otherwise it starts from the stored watch of that name. After that, each field is
// overwritten only when its option was given, so an edit leaves every setting it does not mention
// as it was.
class SaveCommand : public WatchCommand
{
public:
    explicit SaveCommand(bool adding) : m_adding(adding) {}

    void describe(QCommandLineParser &parser) override
    {
        parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("监视任务的名字"));
        parser.addOptions(keywordOptions());
        parser.addOptions({
            {QStringLiteral("list"), QStringLiteral("网址列表文件"), QStringLiteral("FILE")},
            {QStringLiteral("filter"), QStringLiteral("按标题筛选（edit）")},
            {QStringLiteral("interval"), QStringLiteral("同一网站两页之间的秒数，1 到 60"), QStringLiteral("SECONDS")},
            {QStringLiteral("every"), QStringLiteral("每隔多少分钟运行一次，1 到 10080"), QStringLiteral("MINUTES")},
            {QStringLiteral("paused"), QStringLiteral("暂停")},
            {QStringLiteral("resume"), QStringLiteral("恢复运行（edit）")},
            {QStringLiteral("notify"), QStringLiteral("通知地址（可多次给出）"), QStringLiteral("URL")},
            {QStringLiteral("no-notify"), QStringLiteral("去掉这个任务自己的通知地址")},
            {QStringLiteral("stop-when-seen"), QStringLiteral("遇到无新链接的页面即停止")},
            {QStringLiteral("no-stop-when-seen"), QStringLiteral("每轮搜索全部页面（edit）")},
            {QStringLiteral("full-every"), QStringLiteral("每 N 轮搜索一次全部页面，1 到 1000，默认 24"), QStringLiteral("N")},
            {QStringLiteral("follow-next"), QStringLiteral("从每个网址起跟随“下一页”最多 N 页，0 到 1000（0：不跟随）"), QStringLiteral("N")},
            {QStringLiteral("next-selector"), QStringLiteral("指出“下一页”链接的 CSS 选择器（空：自动识别）"), QStringLiteral("CSS")},
            {QStringLiteral("proxy"), QStringLiteral("每轮经这个代理载入页面：http://、https://、socks5://主机:端口"), QStringLiteral("URL")},
            {QStringLiteral("no-proxy"), QStringLiteral("去掉这个任务自己的代理（用默认的）")},
        });
        // The match options are asked for with true only when editing, so their set differs
        // between add and edit.
        parser.addOptions(matchOptions(!m_adding));
        parser.addOptions(threadOptions(true));
        parser.addOptions(tellingOptions(true));
    }

    int run(QCommandLineParser &parser) override
    {
        const QString name = oneArgument(parser, QStringLiteral("监视任务的名字"));
        // Only add needs --list; an edit without it keeps the stored pages and source.
        if (m_adding && !parser.isSet(QStringLiteral("list")))
            throw UsageError{QStringLiteral("lumitra watch add 需要 --list FILE")};
        // Each pair of opposite options goes through eitherOr before any value is read, so the
        // field-by-field steps below never start on a rejected pair.
        for (const auto &[a, b] : {std::pair{"filter", "no-filter"}, std::pair{"paused", "resume"}, std::pair{"notify", "no-notify"},
                                   std::pair{"stop-when-seen", "no-stop-when-seen"}, std::pair{"threads", "no-threads"},
                                   std::pair{"first-round-news", "no-first-round-news"}, std::pair{"proxy", "no-proxy"}})
            eitherOr(parser, a, b);
        // 0: not given.
        const int interval = parser.isSet(QStringLiteral("interval")) ? decimalOption(parser, QStringLiteral("interval"), 1, 60) : 0;
        // Zero stands for "not given" here and for interval and fullEvery, since each of their
        // ranges starts at 1.
        const int every = parser.isSet(QStringLiteral("every"))
                              ? decimalOption(parser, QStringLiteral("every"), 1, Watch::kMaxEveryMinutes) : 0;
        const int fullEvery = parser.isSet(QStringLiteral("full-every"))
                                  ? decimalOption(parser, QStringLiteral("full-every"), 1, Watch::kMaxFullEvery) : 0;
        // Here -1 means "not given", because 0 is a real value. --follow-next 0 yields 0, which is
        // stored and turns following off. Leaving the option out yields -1, and the stored count
        // stays.
        const int followNext = parser.isSet(QStringLiteral("follow-next"))
                                   ? decimalOption(parser, QStringLiteral("follow-next"), 0, Watch::kMaxFollowNext) : -1;
        // nullopt means no keyword option of that kind was given, so the stored keywords stay.
        // keywordMemo may throw Error; that is reported as could-not-run and not as a usage error.
        std::optional<QString> must, mustNot;
        try {
            must = keywordMemo(parser, QStringLiteral("must"));
            mustNot = keywordMemo(parser, QStringLiteral("not"));
        } catch (const Error &e) {
            complain(e.words());
            return kCouldNotRun;
        }
        HistoryStore *store = history();
        if (!store)
            return kCouldNotRun;
        WatchStore watches(*store);
        Watch w;
        // For edit, a watch that cannot be found ends the command before anything is changed.
        if (!m_adding) {
            auto found = watches.watchNamed(name);
            if (!found) {
                complain(found.problem());
                return kCouldNotRun;
            }
            w = *found;
        } else {
            w.name = name;
        }
        // The list file's pages replace the stored ones wholesale. Its absolute path is kept as
        // the source, so it does not depend on the directory the command ran in.
        if (parser.isSet(QStringLiteral("list"))) {
            const QString list = parser.value(QStringLiteral("list"));
            const auto pages = pagesOfListFile(list);
            if (!pages) {
                complain(pages.problem());
                return kCouldNotRun;
            }
            w.pages = *pages;
            w.source = QFileInfo(list).absoluteFilePath();
        }
        if (must)
            w.mustContain = *must;
        if (mustNot)
            w.mustNot = *mustNot;
        // This is the rule for each option pair: if either was given, the field becomes whether
        // the positive one was. So edit --no-filter sets filterEnabled to false, and giving
        // neither leaves it unchanged.
        if (parser.isSet(QStringLiteral("no-filter")) || parser.isSet(QStringLiteral("filter")))
            w.filterEnabled = parser.isSet(QStringLiteral("filter"));
        if (interval)
            w.intervalSeconds = interval;
        if (every)
            w.everyMinutes = every;
        if (parser.isSet(QStringLiteral("paused")) || parser.isSet(QStringLiteral("resume")))
            w.enabled = parser.isSet(QStringLiteral("resume"));
        // Every --notify value replaces the whole list; --no-notify empties it.
        if (parser.isSet(QStringLiteral("notify")))
            w.channels = parser.values(QStringLiteral("notify"));
        if (parser.isSet(QStringLiteral("no-notify")))
            w.channels.clear();
        // The stored match is passed in as the starting point, so only the match options actually
        // given change it.
        w.match = matchOf(parser, w.match);
        if (parser.isSet(QStringLiteral("stop-when-seen")) || parser.isSet(QStringLiteral("no-stop-when-seen")))
            w.stopWhenSeen = parser.isSet(QStringLiteral("stop-when-seen"));
        if (fullEvery)
            w.fullEvery = fullEvery;
        if (followNext >= 0)
            w.followNext = followNext;
        if (parser.isSet(QStringLiteral("next-selector")))
            w.nextSelector = parser.value(QStringLiteral("next-selector")).trimmed();
        if (parser.isSet(QStringLiteral("threads")) || parser.isSet(QStringLiteral("no-threads")))
            w.threads = parser.isSet(QStringLiteral("threads"));
        if (parser.isSet(QStringLiteral("first-round-news")) || parser.isSet(QStringLiteral("no-first-round-news")))
            w.firstRoundNews = parser.isSet(QStringLiteral("first-round-news"));
        w.threadFilter = threadFilterOf(parser, w.threadFilter);
        w.telling = tellingOf(parser, w.telling, true);
        // With --no-proxy, the unset "proxy" option has no default and reads as an empty string.
        // That empties the watch's own proxy.
        if (parser.isSet(QStringLiteral("proxy")) || parser.isSet(QStringLiteral("no-proxy")))
            w.proxy = parser.value(QStringLiteral("proxy")).trimmed(); // checked when saved
        // Nothing has been printed yet, so a rejected save leaves only its problem on screen.
        const auto saved = watches.save(w);
        if (!saved) {
            complain(saved.problem());
            return kCouldNotRun;
        }
        // The count shown is w.lines().size(), taken from the watch as saved.
        complain(QStringLiteral("%1监视任务“%2”：%3 个网址，每 %4 分钟运行一次%5")
                     .arg(m_adding ? QStringLiteral("已新建") : QStringLiteral("已修改"), w.name.trimmed())
                     .arg(w.lines().size()).arg(w.everyMinutes)
                     .arg(w.enabled ? QString() : QStringLiteral("（已暂停）")));
        // Each notify address is passed through maskedChannel before it is printed.
        if (!w.channels.isEmpty()) {
            QStringList shown;
            for (const QString &c : std::as_const(w.channels))
                shown << maskedChannel(c);
            complain(QStringLiteral("通知发往：%1").arg(shown.join(QStringLiteral("、"))));
        }
        if (!w.match.isExact())
            complain(QStringLiteral("匹配方式：%1").arg(w.match.description()));
        if (const QString walk = walkDescription(w); !walk.isEmpty())
            complain(walk);
        if (const QString threads = threadDescription(w); !threads.isEmpty())
            complain(threads);
        if (const QString telling = w.telling.description(); !telling.isEmpty())
            complain(telling);
        // A proxy that parseProxy rejects, or an empty one, prints nothing here.
        if (const auto proxy = parseProxy(w.proxy); proxy && !proxy->isEmpty())
            complain(QStringLiteral("代理：%1").arg(proxy->masked()));
        return kDone;
    }

private:
    // True for add, false for edit; set once by makeSaveCommand.
    bool m_adding;
};

} // namespace

std::unique_ptr<WatchCommand> makeSaveCommand(bool adding)
{
    return std::make_unique<SaveCommand>(adding);
}

} // namespace lumitra::cli
