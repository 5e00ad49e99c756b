// lumitra watch: named watches that run by themselves — kept, listed, run now, their results
// read, moved between machines — and the round a scheduler runs in a process of its own.

#include "browser/engineprofile.h"
#include "browser/webbrowser.h"
#include "cli/cli.h"
#include "cli/common.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/scan.h"
#include "notify/delivery.h"
#include "notify/sender.h"
#include "service/signals.h"
#include "core/files/atomicfile.h"
#include "core/news/channels.h"
#include "core/base/errors.h"
#include "core/news/feeds.h"
#include "core/news/alerts.h"
#include "core/stores/history.h"
#include "core/search/linkmemory.h"
#include "core/news/roundnews.h"
#include "core/news/outbox.h"
#include "core/stores/preferences.h"
#include "core/search/pacing.h"
#include "core/files/paths.h"
#include "core/watches/roundrunner.h"
#include "core/watches/schedule.h"
#include "core/search/session.h"
#include "core/watches/watchstore.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/prctl.h>
#include <csignal>
#include <unistd.h>
#include <vector>

namespace lumitra::cli {

namespace {

// Help for every watch command. watch() prints it to standard error with status kUsage when no
// command is given. It prints it to standard output with kDone for help, --help or -h. It also
// goes to standard error after an unknown command's complaint. The raw string is read as UTF-8
// only when it is printed.
const char kWatchHelp[] = R"(用法: lumitra watch 命令 [选项]

  add NAME --list FILE [选项]   新建监视任务（网址列表保存在任务里）
  edit NAME [选项]              修改监视任务（只改给出的选项）
  list [--format txt|jsonl]     列出监视任务
  remove NAME                   删除监视任务及其各轮记录
  run [NAME…]                   立即运行并等待；不给名字：运行所有到期的任务一次（供 cron 使用）
  results NAME [--new-only | --unread] [--format txt|csv|jsonl]
                                最近一轮的结果；--unread：各轮中所有未读的新结果（列出后即为已读）
  export FILE [--with-secrets]  把全部监视任务写入一个 JSON 文件（通知地址中的密码和令牌写成 ***，除非 --with-secrets）
  import FILE                   从 JSON 文件导入监视任务（同名的被替换）
  notify-test NAME              向监视任务的每个通知地址发送一条测试消息，并说出结果
  defaults [选项]               没有自己通知地址的任务所用的通知地址，订阅服务的地址；不给选项则显示
  daemon                        在后台按计划运行监视任务，直到收到 SIGTERM（无需图形界面）

add 与 edit 的选项：
  --list FILE          网址列表文件（UTF-8 或 GBK），每行一个网址
  --must TEXT          标题须包含的关键词（可多次给出）；--must-file FILE 每行一个
  --not TEXT           标题不包含的关键词（可多次给出）；--not-file FILE 每行一个
  --no-filter          列出所有链接；--filter 恢复按标题筛选（edit）
  --interval SECONDS   同一网站两页之间的间隔，1 到 60，默认 5
  --every MINUTES      每隔多少分钟运行一次，1 到 10080，默认 60
  --paused             暂停；--resume 恢复（edit）
  --notify URL         新帖和警报发往这个地址（可多次给出）：ntfy://服务器/主题、tgram://令牌/聊天ID、
                       json://服务器/路径、mailto://用户:密码@服务器?to=收件人，其他方式经 apprise
  --no-notify          去掉这个任务自己的通知地址（改用默认的）
  --ignore-case --fold-width --fold-chinese --regex
                       忽略大小写、全角半角视同、繁简视同、每行关键词是正则表达式；--exact 取消（edit）
  --stop-when-seen     遇到无新链接的页面即停止：每个网站按列表顺序，读到一页没有一个未见过的链接
                       就不再载入它后面的页面；--no-stop-when-seen 取消（edit）
  --full-every N       但每 N 轮仍搜索全部页面，1 到 1000，默认 24
  --follow-next N      列表中的网址是起点：从每页跟随“下一页”链接，最多再读 N 页（0：不跟随）
  --next-selector CSS  “下一页”链接的 CSS 选择器；不给则找 rel="next"，再找文字为下一页、下页、
                       后页、下一頁、next、›、» 的链接

defaults 的选项：
  --notify URL (可多次) / --no-notify   默认通知地址
  --feed-server ADDRESS / --no-feed-server
                       在这个地址上提供订阅（Atom），例如 127.0.0.1:8790；只在给出时才提供
  --parallel-hosts K   一轮同时载入的网站数，1 到 8，默认 3

退出状态：0 完成；3 有页面失败；2 用法错误；1 无法运行。
)";

// What every watch command needs: its options parsed, and the history of the data folder.
class WatchCommand
{
public:
    // commandNamed hands each command out as a std::unique_ptr<WatchCommand>, so the derived
    // object is destroyed through this virtual destructor.
    virtual ~WatchCommand() = default;
    // The command's own options and arguments (after "watch NAME").
    virtual void describe(QCommandLineParser &parser) = 0;
    // watch() calls this only after the parser has accepted the arguments and --help was not
    // asked. A UsageError thrown here becomes kUsage there. Other failures are complained about
    // here and returned as kCouldNotRun.
    virtual int run(QCommandLineParser &parser) = 0; // throws UsageError

protected:
    // The history, or why it cannot be used (told, then the command ends with 1).
    HistoryStore *history()
    {
        // Opened at most once while it succeeds, and later calls reuse m_history. When opening
        // yields no store, m_history stays null, so the next call tries again and complains again.
        // A non-empty problem is told even when a store did open.
        if (!m_history) {
            // Uses this program's own data folder; round and deliver instead take theirs from
            // dataFolderOf, which honours --data-folder.
            HistoryStore::Opened opened = HistoryStore::openInDataFolder(appDirectory());
            if (!opened.problem.isEmpty())
                complain(opened.problem);
            m_history = std::move(opened.store);
        }
        // Null when the history could not be opened; the reason has already been told, so callers
        // just return kCouldNotRun.
        return m_history.get();
    }
    // The watch of that name, or nothing when there is none or no history (the reason told).
    std::optional<Watch> namedWatch(const QString &name)
    {
        // Any later history() call returns this same store, so commands that got a watch here may
        // use history() without a null check.
        HistoryStore *store = history();
        if (!store)
            return std::nullopt;
        // The lookup's failure carries its own problem text, which is told as it is.
        auto w = WatchStore(*store).watchNamed(name);
        if (!w) {
            complain(w.problem());
            return std::nullopt;
        }
        return std::move(*w);
    }
    static QString oneArgument(const QCommandLineParser &parser, const QString &what)
    {
        // Exactly one positional argument is accepted. With none the message says the thing is
        // missing; with two or more (e.g. `watch remove a b`) it says only one may be given.
        if (parser.positionalArguments().size() != 1)
            throw UsageError{parser.positionalArguments().isEmpty() ? QStringLiteral("缺少%1").arg(what)
                                                                    : QStringLiteral("只能给出一个%1").arg(what)};
        return parser.positionalArguments().first();
    }

private:
    // Owned by the command object, which watch() keeps until run returns, so the store stays open
    // for the whole command.
    std::unique_ptr<HistoryStore> m_history;
};

// ---- add, edit -------------------------------------------------------------------------------

class SaveCommand : public WatchCommand
{
public:
    // true for add, false for edit. This decides whether --list is required, whether the watch
    // starts fresh or from its stored copy, and what matchOptions is asked for (true for edit).
    explicit SaveCommand(bool adding) : m_adding(adding) {}

    void describe(QCommandLineParser &parser) override
    {
        // Only the name is positional; every setting comes as an option, so edit changes only what
        // is given.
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
        });
        // The match options are added last; matchOf reads them back in run.
        parser.addOptions(matchOptions(!m_adding));
    }

    int run(QCommandLineParser &parser) override
    {
        // Checked before anything else, so a missing or extra name is a usage error even when
        // --list is also missing.
        const QString name = oneArgument(parser, QStringLiteral("监视任务的名字"));
        // Only add needs the list; edit keeps the stored pages unless a new list is given.
        if (m_adding && !parser.isSet(QStringLiteral("list")))
            throw UsageError{QStringLiteral("lumitra watch add 需要 --list FILE")};
        // Each pair sets one setting both ways, so giving both is a usage error. The check happens
        // before the history is opened.
        for (const auto &[a, b] : {std::pair{"filter", "no-filter"}, std::pair{"paused", "resume"}, std::pair{"notify", "no-notify"},
                                   std::pair{"stop-when-seen", "no-stop-when-seen"}})
            if (parser.isSet(QLatin1String(a)) && parser.isSet(QLatin1String(b)))
                throw UsageError{QStringLiteral("--%1 与 --%2 不能同用").arg(QLatin1String(a), QLatin1String(b))};
        // 0: not given.
        const int interval = parser.isSet(QStringLiteral("interval")) ? decimalOption(parser, QStringLiteral("interval"), 1, 60) : 0;
        // As with interval, 0 means "not given": the allowed range starts at 1, so 0 cannot be a
        // real value.
        const int every = parser.isSet(QStringLiteral("every"))
                              ? decimalOption(parser, QStringLiteral("every"), 1, Watch::kMaxEveryMinutes) : 0;
        // 0 again means "not given", and the stored or default full-every count stays.
        const int fullEvery = parser.isSet(QStringLiteral("full-every"))
                                  ? decimalOption(parser, QStringLiteral("full-every"), 1, Watch::kMaxFullEvery) : 0;
        // The sentinel here is -1, because 0 is a valid --follow-next meaning "do not follow".
        const int followNext = parser.isSet(QStringLiteral("follow-next"))
                                   ? decimalOption(parser, QStringLiteral("follow-next"), 0, Watch::kMaxFollowNext) : -1;
        // nullopt means the option was not given and the stored keywords stay. An Error from
        // keywordMemo (for example an unreadable keyword file) is not a usage error, so it ends
        // with kCouldNotRun.
        std::optional<QString> must, mustNot;
        try {
            must = keywordMemo(parser, QStringLiteral("must"));
            mustNot = keywordMemo(parser, QStringLiteral("not"));
        } catch (const Error &e) {
            complain(e.words());
            return kCouldNotRun;
        }
        // The store is opened only after every argument check has passed.
        HistoryStore *store = history();
        if (!store)
            return kCouldNotRun;
        WatchStore watches(*store);
        Watch w;
        // Edit starts from the stored watch, so any setting not named on the command line keeps
        // its value. Add starts from a default Watch carrying only the name.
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
        // A new list replaces the pages wholesale. The source is kept as an absolute path, so a
        // relative FILE still names the same file later.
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
        // If either flag is set, the setting becomes whether --filter was the one given; with
        // neither, it is left as it was. The same pattern is used for paused/resume and
        // stop-when-seen.
        if (parser.isSet(QStringLiteral("no-filter")) || parser.isSet(QStringLiteral("filter")))
            w.filterEnabled = parser.isSet(QStringLiteral("filter"));
        if (interval)
            w.intervalSeconds = interval;
        if (every)
            w.everyMinutes = every;
        if (parser.isSet(QStringLiteral("paused")) || parser.isSet(QStringLiteral("resume")))
            w.enabled = parser.isSet(QStringLiteral("resume"));
        // --notify replaces the whole list of addresses rather than adding to it. --no-notify
        // empties it, so the watch falls back to the default addresses.
        if (parser.isSet(QStringLiteral("notify")))
            w.channels = parser.values(QStringLiteral("notify"));
        if (parser.isSet(QStringLiteral("no-notify")))
            w.channels.clear();
        // The watch's current match is passed in, so on edit the stored setting is what the given
        // match options are applied to.
        w.match = matchOf(parser, w.match);
        if (parser.isSet(QStringLiteral("stop-when-seen")) || parser.isSet(QStringLiteral("no-stop-when-seen")))
            w.stopWhenSeen = parser.isSet(QStringLiteral("stop-when-seen"));
        if (fullEvery)
            w.fullEvery = fullEvery;
        if (followNext >= 0)
            w.followNext = followNext;
        // Trimmed. An empty selector means automatic detection, as the option's description says.
        if (parser.isSet(QStringLiteral("next-selector")))
            w.nextSelector = parser.value(QStringLiteral("next-selector")).trimmed();
        // Nothing is reported as saved unless the store accepted the watch.
        const auto saved = watches.save(w);
        if (!saved) {
            complain(saved.problem());
            return kCouldNotRun;
        }
        // The confirmation goes through complain like the other messages. The count uses
        // w.lines().size(), and the name is trimmed for display.
        complain(QStringLiteral("%1监视任务“%2”：%3 个网址，每 %4 分钟运行一次%5")
                     .arg(m_adding ? QStringLiteral("已新建") : QStringLiteral("已修改"), w.name.trimmed())
                     .arg(w.lines().size()).arg(w.everyMinutes)
                     .arg(w.enabled ? QString() : QStringLiteral("（已暂停）")));
        if (!w.channels.isEmpty()) {
            QStringList shown;
            // Each address is shown through maskedChannel, never as given.
            for (const QString &c : std::as_const(w.channels))
                shown << maskedChannel(c);
            complain(QStringLiteral("通知发往：%1").arg(shown.join(QStringLiteral("、"))));
        }
        if (!w.match.isExact())
            complain(QStringLiteral("匹配方式：%1").arg(w.match.description()));
        // walkDescription gives an empty string when there is nothing to say about the walk, and
        // then nothing is printed.
        if (const QString walk = walkDescription(w); !walk.isEmpty())
            complain(walk);
        return kDone;
    }

private:
    bool m_adding;
};

// ---- list ------------------------------------------------------------------------------------

QString localTime(const QDateTime &t)
{
    // Minute precision in the local zone. An invalid time, such as a watch that never ran, prints
    // "-".
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("-");
}

// ISO 8601 in UTC for the jsonl output. An invalid time gives an empty string, but the callers
// test validity first and write null instead.
QString utcText(const QDateTime &t)
{
    return t.isValid() ? t.toUTC().toString(Qt::ISODate) : QString();
}

// Joins each watch with its last state, alerts in force and undelivered messages, and prints one
// row per watch.
class ListCommand : public WatchCommand
{
public:
    void describe(QCommandLineParser &parser) override
    {
        // Defaults to "txt", so value() is never empty.
        parser.addOption({QStringLiteral("format"), QStringLiteral("txt（表格）或 jsonl"), QStringLiteral("FORMAT"),
                          QStringLiteral("txt")});
    }

    int run(QCommandLineParser &parser) override
    {
        const QString format = parser.value(QStringLiteral("format"));
        // The format and the absence of extra arguments are checked before the store is opened.
        if (format != QLatin1String("txt") && format != QLatin1String("jsonl"))
            throw UsageError{QStringLiteral("--format: '%1' 不是 txt 或 jsonl").arg(quoted(format))};
        if (!parser.positionalArguments().isEmpty())
            throw UsageError{QStringLiteral("多余的参数：%1").arg(parser.positionalArguments().join(QLatin1Char(' ')))};
        HistoryStore *store = history();
        if (!store)
            return kCouldNotRun;
        WatchStore watches(*store);
        // Both the watches and their states are needed. If either fails, the problem told is that
        // of the watches when they failed, else that of the states.
        const auto all = watches.watches();
        const auto states = watches.states();
        if (!all || !states) {
            complain(all ? states.problem() : all.problem());
            return kCouldNotRun;
        }
        // States are indexed by watch id. A watch with no state row gets a default WatchState from
        // value(), with zero counts and lastSearch 0.
        QHash<qint64, WatchState> stateOf;
        for (const WatchState &s : *states)
            stateOf.insert(s.watchId, s);
        // Alerts and the outbox are extras: a failure to read either is treated as an empty list
        // rather than ending the command.
        const auto alerts = AlertBook(*store).inForce();
        const auto waiting = Outbox(*store).undelivered();
        QHash<qint64, QList<Alert>> alertsOf;
        for (const Alert &a : alerts.value_or(QList<Alert>{}))
            alertsOf[a.watchId].append(a);
        QHash<qint64, int> undeliveredOf;
        for (const Outbox::Message &m : waiting.value_or(QList<Outbox::Message>{}))
            undeliveredOf[m.watchId] += m.abandonedAt.isValid() ? 0 : 1;
        QString out;
        for (const Watch &w : *all) {
            // For a watch that never ran, lastSearch is 0, so healthName and healthText are told
            // it has not searched.
            const WatchState s = stateOf.value(w.id);
            const QList<Alert> held = alertsOf.value(w.id);
            QStringList channels;
            for (const QString &c : w.channels)
                channels << maskedChannel(c);
            // One compact JSON object per line. Times that do not exist are JSON null rather than
            // empty strings. last_run_at depends on whether there was a last search, not on the
            // time itself.
            if (format == QLatin1String("jsonl")) {
                const QJsonObject o{
                    {QStringLiteral("name"), w.name},
                    {QStringLiteral("enabled"), w.enabled},
                    {QStringLiteral("every_minutes"), w.everyMinutes},
                    {QStringLiteral("interval_s"), w.intervalSeconds},
                    {QStringLiteral("pages"), w.lines().size()},
                    {QStringLiteral("next_run_at"), w.nextRunAt.isValid() ? QJsonValue(utcText(w.nextRunAt)) : QJsonValue()},
                    {QStringLiteral("last_run_at"), s.lastSearch ? QJsonValue(utcText(s.lastRunAt)) : QJsonValue()},
                    {QStringLiteral("last_end"), s.lastEnd ? QJsonValue(searchEndName(*s.lastEnd)) : QJsonValue()},
                    {QStringLiteral("last_new"), s.lastNew},
                    {QStringLiteral("last_failed"), s.lastFailed},
                    {QStringLiteral("unseen"), s.unseen},
                    {QStringLiteral("health"), healthName(s.lastSearch != 0, held)},
                    {QStringLiteral("health_reason"), held.isEmpty() ? QJsonValue() : QJsonValue(held.first().reason)},
                    {QStringLiteral("channels"), QJsonArray::fromStringList(channels)},
                    {QStringLiteral("undelivered"), undeliveredOf.value(w.id)},
                    {QStringLiteral("match"), w.match.names()},
                    {QStringLiteral("stop_when_seen"), w.stopWhenSeen},
                    {QStringLiteral("full_every"), w.fullEvery},
                    {QStringLiteral("follow_next"), w.followNext},
                    {QStringLiteral("next_selector"), w.nextSelector},
                    {QStringLiteral("feed"), watchFeedPath(appDirectory(), w.id)},
                };
                // Compact form keeps each object on one line, which the jsonl format needs.
                out += QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
            } else {
                // Tab-separated columns. The next run shows "立即" for an enabled watch with no set
                // time, and "-" for a paused one.
                out += QStringLiteral("%1\t%2\t每 %3 分钟\t下次 %4\t上次 %5 新 %6 失败 %7\t未读 %8\t%9\n")
                           .arg(w.name, w.enabled ? QStringLiteral("运行") : QStringLiteral("暂停"))
                           .arg(w.everyMinutes)
                           .arg(w.enabled ? (w.nextRunAt.isValid() ? localTime(w.nextRunAt) : QStringLiteral("立即")) : QStringLiteral("-"))
                           .arg(localTime(s.lastRunAt)).arg(s.lastNew).arg(s.lastFailed).arg(s.unseen)
                           .arg(healthText(s.lastSearch != 0, held));
            }
        }
        // All rows are printed in one write, after every row has been built.
        put(stdout, out);
        return kDone;
    }
};

// ---- remove ----------------------------------------------------------------------------------

class RemoveCommand : public WatchCommand
{
public:
    void describe(QCommandLineParser &parser) override
    {
        // Removal takes the name only; there are no options.
        parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("监视任务的名字"));
    }
    int run(QCommandLineParser &parser) override
    {
        // namedWatch has already told why when it returns nothing.
        const auto w = namedWatch(oneArgument(parser, QStringLiteral("监视任务的名字")));
        if (!w)
            return kCouldNotRun;
        HistoryStore *store = history();
        // Dropping the watch comes first. The feed is removed only after that succeeds, and a
        // failure to remove the feed does not change the result.
        if (Done done = WatchStore(*store).remove(w->id); !done) {
            complain(done.problem());
            return kCouldNotRun;
        }
        (void)removeFeed(*store, appDirectory(), w->id);
        // The confirmation names the watch as it was stored.
        complain(QStringLiteral("已删除监视任务“%1”及其各轮记录").arg(w->name));
        return kDone;
    }
};

// ---- run -------------------------------------------------------------------------------------

class RunCommand : public WatchCommand
{
    // Filled by the finished handlers with (watch id, search id) for each round that recorded a
    // search. It is read after the event loop, to compose news and write feeds.
    QList<std::pair<qint64, qint64>> m_ended; // watch, round

public:
    void describe(QCommandLineParser &parser) override
    {
        parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("要运行的监视任务；不给则运行所有到期的任务"),
                                     QStringLiteral("[NAME…]"));
        // Has a default of 3, so decimalOption always has a value to check against the range 1 to
        // 8.
        parser.addOption({QStringLiteral("parallel-hosts"), QStringLiteral("同时载入的网站数，1 到 8，默认 3"),
                          QStringLiteral("K"), QStringLiteral("3")});
    }

    int run(QCommandLineParser &parser) override
    {
        // Parsed before the history is opened, so a bad K is a usage error with no store touched.
        const int hosts = decimalOption(parser, QStringLiteral("parallel-hosts"), 1, 8);
        HistoryStore *store = history();
        if (!store)
            return kCouldNotRun;
        WatchStore watches(*store);
        QList<Watch> chosen;
        // With no names, the scheduler's rule decides which enabled watches are due right now.
        if (parser.positionalArguments().isEmpty()) {
            const auto all = watches.watches();
            if (!all) {
                complain(all.problem());
                return kCouldNotRun;
            }
            QList<schedule::Entry> entries;
            for (const Watch &w : *all)
                entries.append({w.id, w.enabled, w.everyMinutes, w.nextRunAt, false});
            // Due-ness is judged against the current UTC time. chosen keeps the order of the
            // stored watches, not the order of the ids in due.
            const QList<qint64> due = schedule::due(entries, QDateTime::currentDateTimeUtc());
            for (const Watch &w : *all)
                if (due.contains(w.id))
                    chosen << w;
        } else {
            // Named watches run whether or not they are paused or due. One unknown name ends the
            // command before any round starts.
            for (const QString &name : parser.positionalArguments()) {
                const auto w = watches.watchNamed(name);
                if (!w) {
                    complain(w.problem());
                    return kCouldNotRun;
                }
                chosen << *w;
            }
        }
        // Nothing due is not an error: the command ends with kDone.
        if (chosen.isEmpty()) {
            complain(QStringLiteral("没有到期的监视任务"));
            return kDone;
        }
        // Each round in a process of its own, as the scheduler runs them, the watch's next round
        // counted from this one.
        int status = kDone;
        // The handler connected below stops every runner, and at the end a received signal n turns
        // the status into 128 + n.
        StopSignals signals;
        QList<RoundRunner *> runners;
        int running = 0;
        for (const Watch &w : std::as_const(chosen)) {
            // Each runner starts this same executable as a separate process. Runners are owned by
            // the runners list and deleted with qDeleteAll after the loop.
            auto *runner = new RoundRunner(QCoreApplication::applicationFilePath(), appDirectory(), *store);
            runners << runner;
            // The handler captures status, running, watches and m_ended by reference; they outlive
            // the event loop. It copies w because the loop variable changes.
            QObject::connect(runner, &RoundRunner::finished, [&, w](const RoundReport &report) {
                // When the last round reports, running reaches 0 and quit ends the exec below.
                --running;
                if (report.searchId)
                    m_ended.append({w.id, report.searchId});
                const SearchSummary &s = report.summary;
                complain(QStringLiteral("“%1”：%2，%3 页，结果 %4 条，新结果 %5 条，失败页面 %6 个")
                             .arg(w.name, searchEndDescription(s.end)).arg(s.pages).arg(s.results)
                             .arg(s.newResults).arg(s.failedPages));
                for (const QString &p : report.problems)
                    complain(QStringLiteral("“%1”：%2").arg(w.name, p));
                if (s.failedPages > 0)
                    complain(QStringLiteral("“%1”：%2").arg(w.name, failedLinesText(s)));
                // The command's status is the highest of the rounds' statuses. A round that did
                // not end itself counts as failed (1), and pages failing give 3. Rounds ending 0,
                // 3 and 1 give 3.
                status = std::max(status, scanExitStatus({true, s, !report.endedItself, 0}));
                // The next run is moved only when the round ended by itself and was not stopped
                // here. A stopped or killed round leaves the schedule as it was.
                if (report.endedItself && !report.stoppedByUs)
                    (void)watches.setNextRun(w.id, schedule::nextRunAfterRound(report.started, report.ended,
                                                                               w.everyMinutes, 0));
                if (running == 0)
                    QCoreApplication::quit();
            });
            ++running;
            // Every runner is started inside this loop, so the chosen rounds run side by side,
            // each with the time limit timeoutFor gives for its watch and host count.
            runner->start(w, hosts, RoundRunner::timeoutFor(w, hosts));
        }
        QObject::connect(&signals, &StopSignals::stopAsked, [&] {
            for (RoundRunner *r : std::as_const(runners))
                r->stop();
        });
        // The loop is entered only while some round is still running.
        if (running > 0)
            QCoreApplication::exec();
        // After the loop no handler can fire any more, so the runners can go.
        qDeleteAll(runners);
        // Each round's news, as the scheduler tells it: queued, the feeds written, and sent now
        // (this command waits for the channels' answers).
        for (const auto &[watchId, searchId] : std::as_const(m_ended)) {
            // News is composed only for rounds that recorded a search. If composing fails, the
            // problem is told and the feeds are still written.
            if (const auto told = composeRoundNews(*store, searchId, QDateTime::currentDateTimeUtc()); !told)
                complain(told.problem());
            if (Done written = writeFeeds(*store, appDirectory(), watchId); !written)
                complain(QStringLiteral("订阅文件无法写入：%1").arg(written.problem()));
        }
        // Each chosen watch's due messages are sent, including older ones, and the problems are
        // told with the watch's name.
        for (const Watch &w : std::as_const(chosen)) {
            const Delivery d = deliverDue(*store, QDateTime::currentDateTimeUtc(), w.id);
            for (const QString &p : d.problems)
                complain(QStringLiteral("“%1”的消息没有送出：%2").arg(w.name, p));
        }
        // A stop signal wins over every round's status: with n = 2 the command exits with 130.
        return signals.received() ? 128 + signals.received() : status;
    }
};

// ---- results ---------------------------------------------------------------------------------

class ResultsCommand : public WatchCommand
{
public:
    void describe(QCommandLineParser &parser) override
    {
        parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("监视任务的名字"));
        // The common --format option; formatOf reads it back in run.
        parser.addOption(formatOption());
        parser.addOption({QStringLiteral("new-only"), QStringLiteral("只列出新结果")});
        parser.addOption({QStringLiteral("unread"), QStringLiteral("列出各轮中所有未读的新结果（列出后即为已读）")});
    }
    int run(QCommandLineParser &parser) override
    {
        const QString name = oneArgument(parser, QStringLiteral("监视任务的名字"));
        const ResultOutput::Format format = formatOf(parser);
        const bool unread = parser.isSet(QStringLiteral("unread"));
        // The exclusion is checked before the watch is looked up.
        if (unread && parser.isSet(QStringLiteral("new-only")))
            throw UsageError{QStringLiteral("--unread 与 --new-only 不能同用（未读的都是新结果）")};
        const auto w = namedWatch(name);
        if (!w)
            return kCouldNotRun;
        HistoryStore *store = history();
        // The scope starts as unread news across all rounds, and is replaced by the single latest
        // round when --unread is not given.
        HistoryStore::ResultScope scope = HistoryStore::ResultScope::unread(w->id);
        if (!unread) {
            // The first entry is the round taken as the latest, the one the help says results
            // lists.
            const auto rounds = store->searches(w->id);
            if (!rounds) {
                complain(rounds.problem());
                return kCouldNotRun;
            }
            // A watch that never ran is not an error: it is told, and the command ends with kDone.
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
        // The row ids are kept so that only what was actually listed is marked seen afterwards.
        QList<qint64> shown;
        for (const HistoryStore::ResultRow &r : *rows) {
            entries << r.entry();
            shown << r.id;
        }
        // The new-only flag goes to the output, which does the filtering; setHistory(true) marks
        // the entries as coming from the history.
        ResultOutput output(format, {}, parser.isSet(QStringLiteral("new-only")));
        output.setHistory(true);
        // If writing fails, the command returns before marking anything, so unread results stay
        // unread.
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
        return kDone;
    }
};

// ---- export, import --------------------------------------------------------------------------

class ExportCommand : public WatchCommand
{
public:
    void describe(QCommandLineParser &parser) override
    {
        // The file is the only positional argument; --with-secrets is the only option.
        parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("写入的 JSON 文件"));
        parser.addOption({QStringLiteral("with-secrets"), QStringLiteral("通知地址中的密码和令牌照原样写出")});
    }
    int run(QCommandLineParser &parser) override
    {
        const QString file = oneArgument(parser, QStringLiteral("文件"));
        HistoryStore *store = history();
        if (!store)
            return kCouldNotRun;
        // Every watch is exported; there is no selection by name.
        const auto all = WatchStore(*store).watches();
        if (!all) {
            complain(all.problem());
            return kCouldNotRun;
        }
        try {
            // With its secrets, the file is its owner's only.
            if (parser.isSet(QStringLiteral("with-secrets")))
                writeOwnerOnlyFile(file, exportWatches(*all, true));
            else
                writeFileAtomically(file, exportWatches(*all, false));
        } catch (const Error &e) {
            complain(e.words());
            return kCouldNotRun;
        }
        // The count is of all the watches read, which is what exportWatches was given.
        complain(QStringLiteral("已导出 %1 个监视任务到 %2").arg(all->size()).arg(file));
        return kDone;
    }
};

// Reads a file written by export, parses it fully, and then hands all of its watches to the store.
class ImportCommand : public WatchCommand
{
public:
    void describe(QCommandLineParser &parser) override
    {
        parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("lumitra watch export 写出的 JSON 文件"));
    }
    int run(QCommandLineParser &parser) override
    {
        const QString file = oneArgument(parser, QStringLiteral("文件"));
        QFile f(file);
        // The file is read and parsed before the history is opened, so a missing or malformed file
        // leaves the store untouched.
        if (!f.open(QIODevice::ReadOnly)) {
            complain(QStringLiteral("无法读取 %1：%2").arg(quoted(file), f.errorString()));
            return kCouldNotRun;
        }
        const auto parsed = parseWatches(f.readAll());
        if (!parsed) {
            complain(QStringLiteral("没有导入任何监视任务：%1").arg(parsed.problem()));
            return kCouldNotRun;
        }
        HistoryStore *store = history();
        if (!store)
            return kCouldNotRun;
        // Watches whose names already exist are replaced, as the help says; the result counts
        // additions and replacements.
        const auto imported = WatchStore(*store).import(*parsed);
        if (!imported) {
            complain(QStringLiteral("没有导入任何监视任务：%1").arg(imported.problem()));
            return kCouldNotRun;
        }
        // The first number is the count of watches in the file; the other two come from the
        // store's own result.
        complain(QStringLiteral("已导入 %1 个监视任务（新增 %2，替换 %3）")
                     .arg(parsed->size()).arg(imported->added).arg(imported->replaced));
        return kDone;
    }
};

// ---- notify-test, defaults ------------------------------------------------------------------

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
        HistoryStore *store = history();
        // The addresses used are the watch's own or, failing those, the defaults, as the message
        // below implies.
        const auto channels = channelsOfWatch(*store, w->id);
        if (!channels) {
            complain(channels.problem());
            return kCouldNotRun;
        }
        // No address at all is a failure, and the message shows the edit command that adds one.
        if (channels->isEmpty()) {
            complain(QStringLiteral("监视任务“%1”没有通知地址（也没有默认的）：lumitra watch edit %1 --notify URL").arg(w->name));
            return kCouldNotRun;
        }
        // A Notice of kind Test, carrying the watch's id and name and the time now, sent as it is
        // to every address.
        Notice test;
        test.kind = NoticeKind::Test;
        test.watchId = w->id;
        test.watch = w->name;
        test.startedAt = QDateTime::currentDateTimeUtc();
        int status = kDone;
        // Every address is tried even after one fails. An address that does not parse counts as
        // not delivered, with its parse problem. Any failure makes the status kCouldNotRun.
        for (const QString &address : *channels) {
            const auto channel = parseChannel(address);
            const Done sent = channel ? sendNotice(*channel, test) : Done(problem(channel.problem()));
            if (sent) {
                // One tab-separated line per address on standard output, with the address masked.
                put(stdout, QStringLiteral("%1\t已送达\n").arg(maskedChannel(address)));
            } else {
                put(stdout, QStringLiteral("%1\t没有送达：%2\n").arg(maskedChannel(address), sent.problem()));
                status = kCouldNotRun;
            }
        }
        return status;
    }
};

// Stores or shows the settings used by all watches: default notify addresses, the feed server
// address and the number of hosts loaded at once.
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
        });
    }
    // With no options the command only shows the current settings.
    int run(QCommandLineParser &parser) override
    {
        if (!parser.positionalArguments().isEmpty())
            throw UsageError{QStringLiteral("多余的参数：%1").arg(parser.positionalArguments().join(QLatin1Char(' ')))};
        // Opposite pairs are refused together, as in add and edit.
        for (const auto &[a, b] : {std::pair{"notify", "no-notify"}, std::pair{"feed-server", "no-feed-server"}})
            if (parser.isSet(QLatin1String(a)) && parser.isSet(QLatin1String(b)))
                throw UsageError{QStringLiteral("--%1 与 --%2 不能同用").arg(QLatin1String(a), QLatin1String(b))};
        // 0 means not given; the allowed range starts at 1.
        const int hosts = parser.isSet(QStringLiteral("parallel-hosts"))
                              ? decimalOption(parser, QStringLiteral("parallel-hosts"), 1, 8) : 0;
        HistoryStore *store = history();
        if (!store)
            return kCouldNotRun;
        Preferences prefs(*store);
        // Each setter runs only if everything before it succeeded, so the first failure's problem
        // is what gets told, and later settings are not written.
        Done changed;
        if (parser.isSet(QStringLiteral("notify")) || parser.isSet(QStringLiteral("no-notify")))
            changed = prefs.setDefaultChannels(parser.isSet(QStringLiteral("notify")) ? parser.values(QStringLiteral("notify")) : QStringList{});
        if (changed && (parser.isSet(QStringLiteral("feed-server")) || parser.isSet(QStringLiteral("no-feed-server"))))
            changed = prefs.setFeedServer(parser.isSet(QStringLiteral("feed-server")) ? parser.value(QStringLiteral("feed-server")) : QString());
        if (changed && hosts)
            changed = prefs.setParallelHosts(hosts);
        if (!changed) {
            complain(changed.problem());
            return kCouldNotRun;
        }
        QStringList channels;
        // The settings are read back after saving. A failed read shows as none rather than ending
        // the command.
        for (const QString &c : prefs.defaultChannels().value_or(QStringList{}))
            channels << maskedChannel(c);
        const QString feeds = prefs.feedServer().value_or(QString());
        // The feed server is shown as the URL of its all.atom feed. The feed file's path is shown
        // whether or not a server is set.
        put(stdout, QStringLiteral("默认通知地址\t%1\n订阅服务\t%2\n订阅文件\t%3\n同时载入的网站数\t%4\n")
                        .arg(channels.isEmpty() ? QStringLiteral("（没有）") : channels.join(QStringLiteral("、")),
                             feeds.isEmpty() ? QStringLiteral("（不提供）") : QStringLiteral("http://%1/all.atom").arg(feeds),
                             allFeedPath(appDirectory()))
                        .arg(prefs.parallelHosts()));
        return kDone;
    }
};

// ---- round: one round of a watch, for its scheduler ------------------------------------------

class RoundEvents : public SearchEvents, public SearchPrompts
{
public:
    // Reports each harvested page to the parent as a Page event, with the number of results listed
    // and how many of them are new.
    void pageHarvested(const PageRecord &page, const QList<ResultEntry> &listed) override
    {
        RoundEvent e;
        e.kind = RoundEvent::Kind::Page;
        e.page = page;
        e.listed = int(listed.size());
        for (const ResultEntry &r : listed)
            e.fresh += r.isNew ? 1 : 0;
        send(e);
    }
    // searchEnded comes once per search. The Ended event is written before the zero-delay quit.
    // The ended flag lets round skip app.exec when the search ends before the loop starts.
    void searchEnded(const SearchSummary &summary) override
    {
        RoundEvent e;
        e.kind = RoundEvent::Kind::Ended;
        e.summary = summary;
        send(e);
        ended = true;
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    }
    // Every kind of message from the search becomes a Problem event; a round has no other place to
    // show text.
    void historyProblem(const QString &problem) override { tell(problem); }
    void information(const QString &text) override { tell(text); }
    void message(const QString &text) override { tell(text); }
    void showError(const QString &text) override { tell(text); }
    void failed(const Error &error) override { tell(error.words()); }
    // A round runs unattended, so any question goes unanswered.
    std::optional<QString> askText(const QString &, const QString &, const QString &) override { return std::nullopt; }

    // tell is public so round can report its own setup failures as Problem events too.
    void tell(const QString &text)
    {
        RoundEvent e;
        e.kind = RoundEvent::Kind::Problem;
        e.text = text;
        send(e);
    }
    // Each event is one line on standard output, flushed at once. stdout to a pipe is otherwise
    // fully buffered, and the parent reads events as they come.
    static void send(const RoundEvent &e)
    {
        const QByteArray line = roundEventLine(e);
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    }
    // Set by searchEnded; round reads it to decide whether to enter the event loop.
    bool ended = false;
};

// The data folder a command of the scheduler's names with --data-folder DIR; this program's own
// without one.
QString dataFolderOf(const QCommandLineParser &parser)
{
    // The path is made absolute and given a trailing slash, because callers append folder names
    // directly, as in appDir + EngineProfile::kFolder.
    return parser.isSet(QStringLiteral("data-folder"))
               ? QDir(parser.value(QStringLiteral("data-folder"))).absolutePath() + QLatin1Char('/')
               : appDirectory();
}

// Runs one round of one watch and writes its progress as RoundEvent lines on standard output. The
// exit status is the one scanExitStatus gives for the round.
int round(int argc, char **argv)
{
    // A round dies with its scheduler: killed, it is found interrupted at the next start, and
    // its watch runs again.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A headless platform is chosen only when none is set, so the round needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The web engine is set up before the QApplication exists, with its messages quiet.
    prepareWebEngine(EngineMessages::Quiet);
    setEngineNotes(false);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumitra"));
    useChineseTexts();
    QCommandLineParser parser;
    // The positionals as parsed are "round" and the ID, so exactly two are required and the ID is
    // the second.
    parser.addPositionalArgument(QStringLiteral("ID"), QString());
    parser.addOption({QStringLiteral("parallel-hosts"), QString(), QStringLiteral("K"), QStringLiteral("3")});
    parser.addOption({QStringLiteral("data-folder"), QString(), QStringLiteral("DIR")});
    if (!parser.parse(QCoreApplication::arguments()) || parser.positionalArguments().size() != 2) {
        complain(QStringLiteral("用法：lumitra watch round ID [--parallel-hosts K] [--data-folder DIR]"));
        return kUsage;
    }
    // A non-numeric ID gives 0; the lookup of watch 0 then fails and is reported as a Problem
    // event.
    const qint64 id = parser.positionalArguments().at(1).toLongLong();
    // Out-of-range or non-numeric values are clamped: "abc" reads as 0 and becomes 1, and 20
    // becomes 8.
    const int hosts = std::clamp(parser.value(QStringLiteral("parallel-hosts")).toInt(), 1, 8);
    RoundEvents events;
    const QString appDir = dataFolderOf(parser); // the scheduler's that started this round
    // Declared outside the block, so a copied profile folder is removed only after the profile and
    // the browsers using it have been destroyed.
    std::unique_ptr<QTemporaryDir> profileCopy;
    int status = kDone;
    {
        // The history is opened in the scheduler's data folder, not necessarily in this program's
        // own.
        HistoryStore::Opened opened = HistoryStore::openInDataFolder(appDir);
        if (!opened.store) {
            events.tell(opened.problem);
            // Setup failures reach the parent as Problem events like any other text, then the
            // round ends with kCouldNotRun.
            return kCouldNotRun;
        }
        const auto watch = WatchStore(*opened.store).watch(id);
        if (!watch) {
            events.tell(watch.problem());
            return kCouldNotRun;
        }
        // The sign-ins the window keeps: its profile, or a copy while another program uses it.
        EngineProfile profile(appDir + QLatin1String(EngineProfile::kFolder), EngineProfile::Mode::Own);
        {
            // The browsers load pages with the profile's sign-ins.
            ProfileBrowsers browsers(profile.profile());
            PaceKeeper pacer(appDir + QLatin1String(kPacingFolder)); // shared with every other round
            // A watch that stops where nothing is unseen reads its memory of links first.
            LinkMemory memory;
            // The walk options come from the watch, except the host count, which comes from the
            // command line.
            HostWalk::Options options;
            options.parallelHosts = hosts;
            options.followNext = watch->followNext;
            options.nextSelector = watch->nextSelector;
            QStringList notes;
            // If the memory cannot be loaded, it stays empty and a note says this round searches
            // every page. options.memory is set either way, so the memory is saved after the
            // round.
            if (watch->stopWhenSeen) {
                if (auto loaded = LinkMemory::load(linkMemoryPath(appDir, watch->id)))
                    memory = std::move(*loaded);
                else
                    notes << loaded.problem() + QStringLiteral("：本轮搜索全部页面");
                // A failure to count finished rounds counts as 0. walksEverything then decides,
                // from that count, fullEvery and whether the memory is empty, whether this round
                // walks every page.
                const auto rounds = WatchStore(*opened.store).finishedRounds(watch->id);
                options.memory = &memory;
                options.stopWhenSeen = !walksEverything(rounds.value_or(0), watch->fullEvery, memory.isEmpty());
            }
            NoBrowser unused; // a round walks by host, with pages of its own
            QTimer timer;
            // The settings come from a copy of the watch captured in the lambda, so they do not
            // depend on the optional staying alive.
            SearchSession session(appDir, unused, timer, [w = *watch] { return w.searchSettings(); }, events, events);
            // The round writes no state files of its own. Its search is recorded in the history
            // under the watch's id.
            session.setSavesStateFiles(false);
            session.setRecorder(opened.store.get());
            session.setWatchId(watch->id);
            StopSignals signals;
            // A stop signal stops the session; the summary and signals.received() then show a
            // stopped round.
            QObject::connect(&signals, &StopSignals::stopAsked, &session, [&session] { session.stop(); });
            // Starts the walk over the watch's pages. The search it records becomes the store's
            // current search.
            session.walkByHost(watch->lines(), 1, browsers, pacer, options);
            // When a search was recorded, its id is sent as a Begun event, and the notes below are
            // attached to it.
            const qint64 roundSearch = opened.store->currentSearch();
            if (const qint64 search = roundSearch) {
                RoundEvent begun;
        begun.kind = RoundEvent::Kind::Begun;
                begun.search = search;
                RoundEvents::send(begun);
            }
            // If the search already ended during walkByHost, the quit it queued would be the only
            // thing to end exec, so exec is skipped.
            if (!events.ended)
                app.exec();
            // The round is never marked failed here; its status comes from the summary and any
            // stop signal.
            status = scanExitStatus({true, session.summary(), false, signals.received()});
            // The memory is saved after every stop-when-seen round, full walks included, stamped
            // with today's day. A failed save is noted, since the next round then searches every
            // page.
            if (options.memory) {
                if (Done saved = memory.save(linkMemoryPath(appDir, watch->id), LinkMemory::dayOf(QDate::currentDate())); !saved)
                    notes << QStringLiteral("已见链接未能保存，下一轮将搜索全部页面：") + saved.problem();
            }
            // Pages skipped because nothing on a page was unseen are counted in a note.
            if (const qint32 skipped = session.summary().skippedPages; skipped > 0)
                notes << QStringLiteral("遇到无新链接的页面即停止：%1 个页面未载入").arg(skipped);
            // Notes are kept only when there is a search to attach them to; a failed addNote is
            // ignored.
            if (roundSearch)
                for (const QString &note : std::as_const(notes))
                    (void)opened.store->addNote(roundSearch, note);
        }
        // The copy folder is taken out of the profile before the profile is destroyed, so it
        // outlives it.
        profileCopy = profile.takeCopyFolder();
    }
    return status;
}

// Gives nullptr for any other name. round, deliver and daemon are handled in watch() before this
// is asked.
std::unique_ptr<WatchCommand> commandNamed(const QByteArray &name)
{
    if (name == "add")
        return std::make_unique<SaveCommand>(true);
    if (name == "edit")
        return std::make_unique<SaveCommand>(false);
    if (name == "list")
        return std::make_unique<ListCommand>();
    if (name == "remove")
        return std::make_unique<RemoveCommand>();
    if (name == "run")
        return std::make_unique<RunCommand>();
    if (name == "results")
        return std::make_unique<ResultsCommand>();
    if (name == "export")
        return std::make_unique<ExportCommand>();
    if (name == "import")
        return std::make_unique<ImportCommand>();
    if (name == "notify-test")
        return std::make_unique<NotifyTestCommand>();
    if (name == "defaults")
        return std::make_unique<DefaultsCommand>();
    return nullptr;
}

// lumitra watch deliver --data-folder DIR: what the scheduler's courier runs. Sends what the
// outbox holds due, and says how it went in one line of JSON on standard output.
int deliver(int argc, char **argv)
{
    // A plain QCoreApplication: delivering needs no web engine.
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("deliver"), QString());
    parser.addOption({QStringLiteral("data-folder"), QString(), QStringLiteral("DIR")});
    // The only positional is "deliver" itself.
    if (!parser.parse(QCoreApplication::arguments()) || parser.positionalArguments().size() != 1) {
        complain(QStringLiteral("用法：lumitra watch deliver [--data-folder DIR]"));
        return kUsage;
    }
    const QString appDir = dataFolderOf(parser);
    HistoryStore::Opened opened = HistoryStore::openInDataFolder(appDir);
    QJsonObject said;
    // Without a store the line still has the same three fields: zeros and the reason. The exit
    // status is kCouldNotRun.
    if (!opened.store) {
        said = {{QStringLiteral("delivered"), 0}, {QStringLiteral("failed"), 0},
                {QStringLiteral("problems"), QJsonArray{opened.problem}}};
    } else {
        // Called without a watch id, unlike run's call for each chosen watch.
        const Delivery d = deliverDue(*opened.store, QDateTime::currentDateTimeUtc());
        said = {{QStringLiteral("delivered"), d.delivered}, {QStringLiteral("failed"), d.failed},
                {QStringLiteral("problems"), QJsonArray::fromStringList(d.problems)}};
    }
    // Exactly one compact JSON line is written, whether or not the store opened.
    put(stdout, QString::fromUtf8(QJsonDocument(said).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
    return opened.store ? kDone : kCouldNotRun;
}

} // namespace

int watch(int argc, char **argv)
{
    // argv[1] is the command name; an absent one reads as empty.
    const QByteArray name = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    // round, deliver and daemon each build their own application from the full argv, so they are
    // dispatched before anything else is set up.
    if (name == "round")
        return round(argc, argv);
    if (name == "deliver")
        return deliver(argc, argv);
    if (name == "daemon")
        return watchDaemon(argc, argv);
    // Empty means no command was given: the help is shown as a usage error. Asking for help shows
    // it as a success.
    if (name.isEmpty() || name == "--help" || name == "-h" || name == "help") {
        put(name.isEmpty() ? stderr : stdout, QString::fromUtf8(kWatchHelp));
        return name.isEmpty() ? kUsage : kDone;
    }
    const std::unique_ptr<WatchCommand> command = commandNamed(name);
    // The unknown name is quoted in the complaint, and the help follows on standard error.
    if (!command) {
        complain(QStringLiteral("未知命令“%1”").arg(quoted(QString::fromLocal8Bit(name))));
        put(stderr, QString::fromUtf8(kWatchHelp));
        return kUsage;
    }
    // "lumitra watch add NAME …": the command's own arguments are "NAME …", and its messages
    // and help name it whole.
    QByteArray commandWords = "lumitra watch " + name;
    // Messages and help text name the command whole, for example "lumitra watch add".
    setCommandName(QString::fromLatin1(commandWords));
    // The argument vector is rebuilt with the full command words in place of argv[0] and the
    // command name dropped. For argv [x, "add", "news", "--list", "f"] (argc 5), this gives
    // ["lumitra watch add", "news", "--list", "f", null] with count 4.
    std::vector<char *> words{commandWords.data()};
    words.insert(words.end(), argv + 2, argv + argc);
    words.push_back(nullptr);
    // commandWords, words and count must outlive app, because QCoreApplication keeps the argc
    // reference and argv pointers it is given.
    int count = argc - 1;
    QCoreApplication app(count, words.data());
    QCoreApplication::setApplicationName(QStringLiteral("lumitra"));
    useChineseTexts();
    QCommandLineParser parser;
    // The help option is added before the command's own options, so --help works for every
    // command.
    parser.addHelpOption();
    command->describe(parser);
    const QStringList arguments = QCoreApplication::arguments();
    try {
        // Unknown options and missing values become usage errors with the parser's own text.
        if (!parser.parse(arguments))
            throw UsageError{parser.errorText()};
        if (parser.isSet(QStringLiteral("help"))) {
            put(stdout, parser.helpText());
            return kDone;
        }
        // Only UsageError is caught here; each command turns its other failures into a returned
        // status itself.
        return command->run(parser);
    } catch (const UsageError &e) {
        complain(e.message);
        return kUsage;
    }
}

} // namespace lumitra::cli
