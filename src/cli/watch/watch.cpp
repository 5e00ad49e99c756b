// lumitra watch: named watches that run by themselves — kept, listed, run now, their results
// read, moved between machines — and the programs a scheduler runs (a round, a delivery). Each
// command is a class of its own; this is where they are found by name.

#include "browser/webbrowser.h"
#include "cli/cli.h"
#include "cli/watch/command.h"
#include "core/base/errors.h"

#include <QCoreApplication>

#include <vector>

namespace lumitra::cli {

namespace {

// This is printed to stderr for a bare "lumitra watch", to stdout for help, -h or --help, and to
// stderr again after an unknown command name.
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
  follow NAME [ADDRESS…]        关注帖子：它的回复数在本轮读到的页面上增加时通知（不多载入页面）；
                                不给网址则列出已关注的帖子
  unfollow NAME ADDRESS|TITLE…  不再关注
  why NAME ADDRESS|TITLE        一句话说明这个帖子为什么推送了或没有推送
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

  --quiet-hours FROM-TO 安静时段（本地时间），例如 23:00-07:30：其间的消息等到结束时汇总成一条；
                       --alerts-in-quiet-hours 警报照发；--no-quiet-hours 取消
  --digest HH:MM       每日汇总：新帖每天在这个时刻汇总成一条；--no-digest 取消
  --group NAME=WORDS   关键字分组，例如 显卡=4090,4080（可多次给出）；消息写明每个帖子匹配的分组或关键字
  --route NAME=URL     分组的帖子发往这个地址（可多次给出）；--no-groups 去掉分组
  --proxy URL          每轮经这个代理载入页面：http://、https://、socks5://主机:端口（可带 用户:密码@）；
                       代理连不上时页面记为网络错误，绝不改为直接连接；--no-proxy 用默认的
  --quote-replies WHO  关注的帖子有新回复时，打开它（及它的最后一页）引用新回复：all 全部，
                       starter 只看楼主，或某个作者的名字；--no-quote-replies 取消

defaults 的选项：
  --notify URL (可多次) / --no-notify   默认通知地址
  --feed-server ADDRESS / --no-feed-server
                       在这个地址上提供订阅（Atom），例如 127.0.0.1:8790；只在给出时才提供
  --parallel-hosts K   一轮同时载入的网站数，1 到 8，默认 3
  --quiet-hours FROM-TO, --alerts-in-quiet-hours, --digest HH:MM （及 --no-…）
                       没有自己安静时段或汇总的任务所用的
  --proxy URL / --no-proxy
                       没有自己代理的任务所用的代理

退出状态：0 完成；3 有页面失败；2 用法错误；1 无法运行。
)";

} // namespace

// round, deliver and daemon get argc and argv untouched, before any QCoreApplication exists here.
// Every other name is looked up as a WatchCommand and run under a parser of its own. The result is
// kDone or the command's status, and kUsage for a bare call, an unknown name or any UsageError.
int watch(int argc, char **argv)
{
    const QByteArray name = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (name == "round")
        return watchRound(argc, argv);
    if (name == "deliver")
        return watchDeliver(argc, argv);
    if (name == "daemon")
        return watchDaemon(argc, argv);
    // A bare call is a usage error and ends with kUsage. Asking for help is a normal run and ends
    // with kDone.
    if (name.isEmpty() || name == "--help" || name == "-h" || name == "help") {
        put(name.isEmpty() ? stderr : stdout, QString::fromUtf8(kWatchHelp));
        return name.isEmpty() ? kUsage : kDone;
    }
    const std::unique_ptr<WatchCommand> command = watchCommandNamed(name);
    if (!command) {
        // The name is passed through quoted, so an overlong argument is cut to 200 characters in
        // the message.
        complain(QStringLiteral("未知命令“%1”").arg(quoted(QString::fromLocal8Bit(name))));
        put(stderr, QString::fromUtf8(kWatchHelp));
        return kUsage;
    }
    // "lumitra watch add NAME …": the command's own arguments are "NAME …", and its messages
    // and help name it whole.
    QByteArray commandWords = "lumitra watch " + name;
    // The command's own argv is built with "lumitra watch NAME" in place of the program path. For
    // "lumitra watch add foo --every 5", argc is 5; words becomes "lumitra watch add", "foo",
    // "--every", "5" and a null entry, and count is 4. Qt needs argc and argv to outlive the
    // application object, and both locals live until the function returns.
    setCommandName(QString::fromLatin1(commandWords));
    std::vector<char *> words{commandWords.data()};
    words.insert(words.end(), argv + 2, argv + argc);
    words.push_back(nullptr);
    int count = argc - 1;
    QCoreApplication app(count, words.data());
    QCoreApplication::setApplicationName(QStringLiteral("lumitra"));
    useChineseTexts();
    QCommandLineParser parser;
    parser.addHelpOption();
    // The command declares its options before parsing, so parse() can reject what it does not
    // know.
    command->describe(parser);
    const QStringList arguments = QCoreApplication::arguments();
    try {
        if (!parser.parse(arguments))
            throw UsageError{parser.errorText()};
        if (parser.isSet(QStringLiteral("help"))) {
            put(stdout, parser.helpText());
            return kDone;
        }
        // A UsageError thrown from run(), for example add without --list, is also caught below and
        // ends with kUsage. Other exceptions pass on.
        return command->run(parser);
    } catch (const UsageError &e) {
        complain(e.message);
        return kUsage;
    }
}

} // namespace lumitra::cli
