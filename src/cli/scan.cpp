// lumitra scan: one search over an address list, with the window's reader, browser, wait rule,
// harvest and filter, but no window. Results go to standard output (or a file), progress and
// messages to standard error.

#include "browser/engineprofile.h"
#include "browser/webbrowser.h"
#include "core/search/proxy.h"
#include "cli/cli.h"
#include "cli/common.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/scan.h"
#include "service/signals.h"
#include "core/files/codepage.h"
#include "core/files/cookiefile.h"
#include "core/base/errors.h"
#include "core/stores/history.h"
#include "core/search/pace.h"
#include "core/files/paths.h"
#include "core/search/session.h"
#include "core/filter/titlefilter.h"
#include "core/search/pacing.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QDir>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumitra::cli {

namespace {

// A list read from a pipe is copied aside up to this size: a million lines of addresses.
constexpr qint64 kMostSpooledList = qint64(64) << 20;

// ---- the options -------------------------------------------------------------------------

struct Options
{
    QString list;
    QString must;    // memo text: one keyword a line
    QString mustNot;
    bool filter = true;
    // Seconds between pages, limited to 0..60 by parse.
    int interval = 5;
    // Lines of the list to skip before searching, the same resume point the window uses.
    int from = 0;
    ResultOutput::Format format = ResultOutput::Format::Text;
    QString output;
    bool newOnly = false;
    bool append = false;
    bool history = true;
    bool quiet = false;
    QString cookies;
    bool keepCookies = false;
    MatchOptions match;
    bool threads = false;
    ThreadFilter threadFilter; // pinned threads listed, marked
    int parallelHosts = 1; // 1: page after page, as the window walks
    ProxyAddress proxy;    // none: directly
};

// Fills Options from the arguments and throws UsageError for anything wrong. For --help and
// --version it returns default Options at once, and the caller checks the parser. Keyword memos
// are read later in prepare, not here, since they may need files.
Options parse(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "按网址列表逐页载入（真正的浏览器引擎，执行页面的脚本），列出标题含有全部“须包含”关键词、\n"
        "不含任何“不包含”关键词的链接。结果写到标准输出，进度和消息写到标准错误。\n"
        "退出状态：0 全部页面载入；3 有页面失败；2 用法错误；1 无法搜索；128+n 被信号 n 终止。\n"
        "第一次 Ctrl+C（或 SIGTERM）在当前页面之后停止并写出已找到的结果，第二次立即结束。"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("LIST"), QStringLiteral("网址列表文件，每行一个网址（UTF-8 或 GBK）"));
    parser.addOptions(keywordOptions());
    parser.addOptions(matchOptions());
    parser.addOptions(threadOptions(false));
    parser.addOption(formatOption());
    parser.addOptions({
        {QStringLiteral("interval"), QStringLiteral("每页的间隔秒数，0 到 60，默认 5；0 表示页面载入完就取下一页"),
         QStringLiteral("SECONDS"), QStringLiteral("5")},
        {QStringLiteral("from"), QStringLiteral("先跳过这么多行（同“继续”的断点）"), QStringLiteral("LINE"), QStringLiteral("0")},
        {QStringLiteral("output"), QStringLiteral("写入文件（逐页写入 FILE.part，结束时改名为 FILE）；默认标准输出"),
         QStringLiteral("FILE")},
        {QStringLiteral("append"), QStringLiteral("结果接在 --output 文件原有内容之后（继续一次停止的搜索时用）")},
        {QStringLiteral("new-only"), QStringLiteral("只输出以前的搜索没有列出过的结果（需要历史记录）")},
        {QStringLiteral("no-history"), QStringLiteral("不记入搜索历史")},
        {QStringLiteral("quiet"), QStringLiteral("不显示进度")},
        {QStringLiteral("cookies"), QStringLiteral("搜索前导入 Netscape 格式的 Cookie 文件（只用于这一次，除非同时给出 --keep-cookies）"),
         QStringLiteral("FILE")},
        {QStringLiteral("keep-cookies"), QStringLiteral("把 --cookies 导入的 Cookie 保存到登录信息中")},
        {QStringLiteral("parallel-hosts"),
         QStringLiteral("同时载入几个网站的页面，1 到 8，默认 1（逐页）；每个网站一次只载入一页，两页开始相隔至少 --interval 秒"),
         QStringLiteral("K"), QStringLiteral("1")},
        {QStringLiteral("proxy"), QStringLiteral("经这个代理载入页面：http://主机:端口、https://… 或 socks5://…（可带 用户:密码@）"),
         QStringLiteral("URL")},
    });
    if (!parser.parse(QCoreApplication::arguments()))
        throw UsageError{parser.errorText()};
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("version")))
        return {};
    if (parser.positionalArguments().size() != 1)
        throw UsageError{parser.positionalArguments().isEmpty() ? QStringLiteral("缺少网址列表文件：lumitra scan LIST")
                                                                : QStringLiteral("只能给出一个网址列表文件")};
    Options o;
    o.list = parser.positionalArguments().first();
    o.filter = !parser.isSet(QStringLiteral("no-filter"));
    o.interval = decimalOption(parser, QStringLiteral("interval"), 0, 60);
    o.from = decimalOption(parser, QStringLiteral("from"), 0, std::numeric_limits<int>::max());
    o.format = formatOf(parser);
    o.output = parser.value(QStringLiteral("output"));
    o.newOnly = parser.isSet(QStringLiteral("new-only"));
    o.append = parser.isSet(QStringLiteral("append"));
    // Options that depend on one another are checked in pairs: --append needs --output, --new-only
    // needs the history, and --keep-cookies needs --cookies.
    if (o.append && o.output.isEmpty())
        throw UsageError{QStringLiteral("--append 需要 --output FILE")};
    o.history = !parser.isSet(QStringLiteral("no-history"));
    if (o.newOnly && !o.history)
        throw UsageError{QStringLiteral("--new-only 需要历史记录，不能与 --no-history 同用")};
    o.quiet = parser.isSet(QStringLiteral("quiet"));
    o.cookies = parser.value(QStringLiteral("cookies"));
    o.keepCookies = parser.isSet(QStringLiteral("keep-cookies"));
    o.match = matchOf(parser);
    o.threads = parser.isSet(QStringLiteral("threads"));
    o.threadFilter = threadFilterOf(parser, o.threadFilter);
    // A thread filter that differs from the default means --author, --not-author, --min-replies or
    // --min-views was given, and those only mean something with --threads.
    if (!o.threads && o.threadFilter != ThreadFilter{})
        throw UsageError{QStringLiteral("--author、--not-author、--min-replies、--min-views 需要 --threads")};
    o.parallelHosts = decimalOption(parser, QStringLiteral("parallel-hosts"), 1, 8);
    if (parser.isSet(QStringLiteral("proxy"))) {
        const auto proxy = parseProxy(parser.value(QStringLiteral("proxy")));
        if (!proxy)
            throw UsageError{QStringLiteral("--proxy: ") + proxy.problem()};
        o.proxy = *proxy;
    }
    if (o.keepCookies && o.cookies.isEmpty())
        throw UsageError{QStringLiteral("--keep-cookies 需要 --cookies FILE")};
    return o;
}

// The search without a window: results to the output, progress and messages to standard error.
class ScanCommand : private SearchEvents, private SearchPrompts
{
public:
    // m_tty chooses the form of progress. m_arguments keeps argv after the program name as raw
    // bytes, so openList can find a list name that the locale cannot decode.
    ScanCommand(QApplication &app, int argc, char **argv)
        : m_app(app), m_tty(::isatty(STDERR_FILENO) == 1), m_arguments(argv + 1, argv + argc)
    {
    }
    ~ScanCommand()
    {
        if (m_listFd >= 0)
            ::close(m_listFd);
    }

    // Reads the options and checks everything that can be checked before the engine starts.
    // Answers the exit status when the command ends here (help, a usage error, a missing file).
    std::optional<int> prepare();
    void run();
    int report();

private:
    // SearchEvents
    void resultsListed(const QList<ResultEntry> &entries) override;
    void pageHarvested(const PageRecord &page, const QList<ResultEntry> &listed) override;
    void searchEnded(const SearchSummary &summary) override;
    void historyProblem(const QString &problem) override;
    // SearchPrompts: no one to ask; what would be asked is why the scan could not run.
    void information(const QString &text) override { fail(text); }
    void message(const QString &text) override { fail(text); }
    void showError(const QString &text) override { fail(errorBoxText(text)); }
    void failed(const Error &error) override { fail(error.words()); }
    std::optional<QString> askText(const QString &, const QString &, const QString &) override { return std::nullopt; }

    void fail(const QString &text);
    void endLine();
    SearchSettings settings() const;
    std::optional<int> openList();

    QApplication &m_app;
    bool m_tty;
    QCommandLineParser m_parser;
    Options m_options;
    CookieFile m_cookies;
    std::unique_ptr<ResultOutput> m_output;
    SearchSession *m_session = nullptr;
    bool m_lineOpen = false;
    ScanEnd m_end;
    bool m_outputFailed = false;
    bool m_hadHistory = false;
    std::unique_ptr<QTemporaryDir> m_profileCopy;
    StopSignals m_signals;
    std::vector<QByteArray> m_arguments;      // as given, bytes and all
    QString m_readPath;                       // where the list is read: the file, or a copy of a pipe
    QString m_listName;                       // how the history names it
    int m_listFd = -1;                        // a list opened by the bytes of its name
    std::unique_ptr<QTemporaryFile> m_spool;  // a list that cannot be read twice, copied

public:
    // The folder of a copy of the profile, to be removed once the application object is gone.
    std::unique_ptr<QTemporaryDir> takeProfileCopy() { return std::move(m_profileCopy); }
};

// Built afresh from the options each time the session asks, through the lambda given in run. The
// proxy goes in masked.
SearchSettings ScanCommand::settings() const
{
    return {.listPath = m_readPath, .intervalSeconds = m_options.interval, .mustContain = m_options.must,
            .mustNot = m_options.mustNot, .filterEnabled = m_options.filter, .listName = m_listName,
            .match = m_options.match, .threads = m_options.threads, .threadFilter = m_options.threadFilter,
            .proxy = m_options.proxy.masked()};
}

// Settles where the list is read and how the history names it, and returns an exit status when it
// cannot be read. A regular file is read in place; anything else is first copied into a temporary
// file.
std::optional<int> ScanCommand::openList()
{
    m_readPath = m_options.list;
    m_listName = QFileInfo(m_options.list).absoluteFilePath();
    // A name that the locale's encoding cannot hold (a list named in code page 936 on a UTF-8
    // system) is opened by its bytes, and remembered as code page 936 reads it.
    const auto raw = std::find_if(m_arguments.begin(), m_arguments.end(), [this](const QByteArray &a) {
        return QFile::decodeName(a) == m_options.list;
    });
    // The raw argument whose decoding equals the list name is compared with the name encoded
    // again. If they differ, the name did not survive decoding, so the file is opened by its
    // original bytes and read through /proc/self/fd.
    if (raw != m_arguments.end() && QFile::encodeName(m_options.list) != *raw) {
        m_listFd = ::open(raw->constData(), O_RDONLY | O_CLOEXEC);
        if (m_listFd < 0) {
            complain(QStringLiteral("网址列表文件不存在：%1").arg(quoted(m_options.list)));
            return kCouldNotRun;
        }
        m_readPath = QStringLiteral("/proc/self/fd/%1").arg(m_listFd);
        // The history name is taken as UTF-8 when the bytes are valid UTF-8, and as code page 936
        // otherwise.
        const QString name = isValidUtf8(*raw) ? QString::fromUtf8(*raw) : fromCp936(*raw);
        m_listName = QFileInfo(name).absoluteFilePath();
    }
    struct stat st{};
    // stat on /proc/self/fd/N follows the link to the opened file. A directory counts as missing.
    if (::stat(QFile::encodeName(m_readPath).constData(), &st) != 0 || S_ISDIR(st.st_mode)) {
        complain(QStringLiteral("网址列表文件不存在：%1").arg(quoted(m_options.list)));
        return kCouldNotRun;
    }
    if (S_ISREG(st.st_mode)) {
        // The file is opened once only to learn whether it is readable; the session reads it again
        // later by path.
        if (!QFile(m_readPath).open(QIODevice::ReadOnly)) {
            complain(QStringLiteral("无法读取网址列表文件：%1").arg(quoted(m_options.list)));
            return kCouldNotRun;
        }
        return std::nullopt;
    }
    // A pipe, a terminal or a device can be read once: its lines are copied aside (as far as a
    // list can reasonably go), then counted and walked like a file. Ctrl+C stops the copy.
    const int fd = ::open(QFile::encodeName(m_readPath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        complain(QStringLiteral("无法读取网址列表：%1").arg(quoted(m_options.list)));
        return kCouldNotRun;
    }
    m_spool = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/lumitra-list-XXXXXX"));
    if (!m_spool->open()) {
        ::close(fd);
        complain(QStringLiteral("无法在临时文件夹中保存网址列表：%1").arg(m_spool->errorString()));
        return kCouldNotRun;
    }
    // Copies at most kMostSpooledList bytes and polls StopSignals::pending(), so a signal ends the
    // copy.
    const Expected<qint64> copied = spoolList(fd, *m_spool, kMostSpooledList, [] { return StopSignals::pending() != 0; });
    ::close(fd);
    // Flushed so all the bytes are in the file before the session opens it by name.
    m_spool->flush();
    if (!copied) {
        // A signal during the copy ends with 128 plus its number, the same rule scanExitStatus
        // keeps.
        if (const int number = StopSignals::pending()) {
            complain(QStringLiteral("收到信号 %1，已停止读入网址列表").arg(number));
            return 128 + number;
        }
        complain(QStringLiteral("无法读入网址列表 %1：%2").arg(quoted(m_options.list), copied.problem()));
        return kCouldNotRun;
    }
    // From here on the copy is read, but m_listName still names the list as given.
    m_readPath = m_spool->fileName();
    return std::nullopt;
}

// On a terminal the progress line is left without a line break. Every message ends it first, so
// the message starts on a line of its own.
void ScanCommand::endLine()
{
    if (m_lineOpen) {
        put(stderr, QStringLiteral("\n"));
        m_lineOpen = false;
    }
}

void ScanCommand::fail(const QString &text)
{
    endLine();
    complain(text);
    // A failure makes the exit status 1 through scanExitStatus, unless a signal was also recorded.
    m_end.failed = true;
}

void ScanCommand::resultsListed(const QList<ResultEntry> &entries)
{
    // ResultOutput sends nothing after a failure, so later batches are dropped here, and the
    // session is stopped after the first one.
    if (m_outputFailed)
        return;
    try {
        m_output->write(entries);
    } catch (const Error &e) {
        m_outputFailed = true;
        fail(e.words());
        if (!m_output->keptAt().isEmpty())
            complain(QStringLiteral("到此为止找到的结果保存在 %1").arg(m_output->keptAt()));
        if (m_session)
            m_session->stop(); // nothing more can be written
    }
}

void ScanCommand::pageHarvested(const PageRecord &page, const QList<ResultEntry> &listed)
{
    // No progress is shown when quiet, or before run has set m_session.
    if (m_options.quiet || !m_session)
        return;
    if (m_tty) {
        // On a terminal, a carriage return and the erase-line sequence rewrite one progress line
        // in place. Otherwise each page gets a line of its own, suited to logs.
        put(stderr, QStringLiteral("\r\x1b[K") + m_session->progressText());
        m_lineOpen = true;
    } else {
        put(stderr, QStringLiteral("第 %1/%2 行：%3，列出 %4 条  %5%6\n")
                        .arg(page.line).arg(m_session->urlTotal()).arg(outcomeDescription(page.outcome, page.httpStatus))
                        .arg(listed.size()).arg(quoted(page.address))
                        .arg(page.note.isEmpty() ? QString() : QStringLiteral("（%1）").arg(page.note)));
    }
}

void ScanCommand::searchEnded(const SearchSummary &summary)
{
    endLine();
    m_end.searched = true;
    m_end.summary = summary;
    // quit is posted rather than called, so the session finishes its handler first. If the search
    // ended before exec, run sees m_end.searched and never enters the loop.
    QTimer::singleShot(0, &m_app, &QCoreApplication::quit);
}

void ScanCommand::historyProblem(const QString &problem)
{
    endLine();
    complain(problem);
    // Every history problem is reported; with --new-only it also fails the scan and stops the
    // session.
    if (m_options.newOnly) {
        // Without the history nothing can be told new: the search cannot do what was asked.
        m_end.failed = true;
        if (m_session)
            m_session->stop();
    }
}

// The steps run in order. Help and version end before anything else. Engine notes and the proxy
// are set before the engine loads a page. The list is opened before the keywords are checked,
// since settings() carries its read path. The output is begun last, so an unwritable output fails
// before any page loads.
std::optional<int> ScanCommand::prepare()
{
    try {
        m_options = parse(m_parser);
    } catch (const UsageError &e) {
        complain(e.message);
        return kUsage;
    }
    if (m_parser.isSet(QStringLiteral("help"))) {
        put(stdout, m_parser.helpText());
        return kDone;
    }
    if (m_parser.isSet(QStringLiteral("version"))) {
        put(stdout, versionText() + QLatin1Char('\n'));
        return kDone;
    }
    setEngineNotes(!m_options.quiet);
    useProxy(m_options.proxy); // before the engine's first page

    if (const std::optional<int> ended = openList())
        return ended;
    try {
        m_options.must = keywordMemo(m_parser, QStringLiteral("must")).value_or(QString());
        m_options.mustNot = keywordMemo(m_parser, QStringLiteral("not")).value_or(QString());
    } catch (const UsageError &e) {
        complain(e.message);
        return kUsage;
    } catch (const Error &e) {
        complain(e.words());
        return kCouldNotRun;
    }
    // A keyword that is no pattern is refused before anything runs.
    if (Done usable = checkKeywords(settings()); !usable) {
        complain(usable.problem());
        // With --regex, a keyword that is no pattern ends with status 2; any other keyword problem
        // ends with 1.
        return m_options.match.regex ? kUsage : kCouldNotRun;
    }
    if (!m_options.cookies.isEmpty()) {
        QFile file(m_options.cookies);
        if (!file.open(QIODevice::ReadOnly)) {
            complain(QStringLiteral("无法读取 Cookie 文件：%1").arg(quoted(m_options.cookies)));
            return kCouldNotRun;
        }
        // The cookies are only parsed here. They go into the engine profile in run, once the
        // profile is open.
        m_cookies = parseCookieFile(file.readAll());
    }
    m_output = std::make_unique<ResultOutput>(m_options.format, m_options.output, m_options.newOnly,
                                            m_options.append);
    m_output->setThreads(m_options.threads);
    try {
        m_output->begin();
    } catch (const Error &e) {
        complain(e.words());
        return kCouldNotRun;
    }
    return std::nullopt;
}

void ScanCommand::run()
{
    const QString appDir = appDirectory();
    // The sign-ins the window keeps; imported cookies only for this run unless they are to be kept.
    const bool onlyThisRun = !m_options.cookies.isEmpty() && !m_options.keepCookies;
    EngineProfile profile(appDir + QLatin1String(EngineProfile::kFolder),
                          onlyThisRun ? EngineProfile::Mode::Copy : EngineProfile::Mode::Own);
    // Ownership was asked for but a copy was given. --keep-cookies cannot save into a copy and
    // fails; without it, the copy is only announced.
    if (profile.isCopy() && !onlyThisRun) {
        if (m_options.keepCookies) {
            fail(profile.whyCopy().isEmpty() ? QStringLiteral("另一个Lumitra正在使用登录信息，--keep-cookies 无法保存")
                                             : QStringLiteral("登录信息无法独占（%1），--keep-cookies 无法保存").arg(profile.whyCopy()));
            return;
        }
        if (!m_options.quiet)
            complain(profile.copyMessage());
    }
    if (!m_options.cookies.isEmpty()) {
        const EngineProfile::Imported imported = profile.importCookies(m_cookies);
        // The import message is shown even when quiet if some lines were skipped.
        if (!m_options.quiet || !imported.skippedLines.isEmpty())
            complain(EngineProfile::importMessage(imported));
    }

    {
        // With several forums side by side: pages of the same profile, each forum's pace kept
        // with every other program of this data folder.
        ProfileBrowsers browsers(profile.profile());
        PaceKeeper pacer(appDir + QLatin1String(kPacingFolder));
        WebBrowser browser(profile.profile());
        QTimer timer;
        SearchSession session(appDir, browser, timer, [this] { return settings(); },
                              static_cast<SearchEvents &>(*this), static_cast<SearchPrompts &>(*this));
        session.setOnlineCheck([] { return true; }); // a failed page says so; local pages need no network
        session.setSavesStateFiles(false);           // the window's keyword and progress files stay as they are
        // A history that fails to open matters only with --new-only; otherwise the search runs
        // without it.
        if (m_options.history && !session.openHistory(3000) && m_options.newOnly) {
            fail(QStringLiteral("--new-only 需要历史记录，历史记录无法使用"));
            return;
        }
        // Results can say whether they are new only when a history is open.
        m_output->setHistory(session.history() != nullptr);
        m_session = &session;
        // The first stop signal asks the session to stop after the current page. While the list is
        // still being counted the session is not active and nothing would end the loop, so quit is
        // posted directly.
        QObject::connect(&m_signals, &StopSignals::stopAsked, &session, [&](int number) {
            m_end.signal = number;
            endLine();
            if (!m_options.quiet)
                complain(QStringLiteral("收到信号 %1，当前页面完成后停止……（再按一次立即结束）").arg(number));
            session.stop();
            if (!session.isActive()) // still counting the list: nothing to finish
                QTimer::singleShot(0, &m_app, &QCoreApplication::quit);
        });

        if (m_options.parallelHosts > 1) {
            const auto lines = listLines(m_readPath, m_options.from);
            if (!lines) {
                // A list that cannot be read fails. An empty remainder starts nothing, and report
                // then says that no addresses were left.
                fail(lines.problem());
            } else if (!lines->isEmpty()) {
                HostWalk::Options options;
                options.parallelHosts = m_options.parallelHosts;
                session.walkByHost(*lines, m_options.from + 1, browsers, pacer, options);
            }
        } else {
            // One page at a time, the window's path: continueFrom resumes after the skipped lines,
            // and start begins at the top.
            session.listChosen(m_readPath);
            if (m_options.from > 0)
                session.continueFrom(m_options.from);
            else
                session.start();
        }
        // The loop runs only while the session is active or still counting lines, since only then
        // will something post quit.
        if (!m_end.searched && (session.isActive() || session.isCountingLines()))
            m_app.exec();
        endLine();
        m_session = nullptr;
        try {
            // finish commits the output file; a failure is reported like any other and makes the
            // status 1.
            m_output->finish();
        } catch (const Error &e) {
            fail(e.words());
        }
        // Recorded before the session is destroyed, for report's summary line.
        m_hadHistory = session.history() != nullptr;
    }
    // The copy folder is taken out of the profile so it can outlive the application object.
    m_profileCopy = profile.takeCopyFolder();
}

int ScanCommand::report()
{
    const SearchSummary &summary = m_end.summary;
    // No search ran: a signal came first, something failed, or no line was left after --from. Only
    // the last case gets its own message here.
    if (!m_end.searched) {
        if (m_end.signal)
            complain(QStringLiteral("已停止，没有开始搜索"));
        else if (!m_end.failed)
            complain(QStringLiteral("网址列表已搜索完毕（从第 %1 行之后没有网址）").arg(m_options.from));
        return scanExitStatus(m_end);
    }
    if (!m_options.quiet) {
        // The new-result count appears only when a history was open. The output file is named only
        // when it was written without failure.
        QString line = QStringLiteral("搜索结束：%1 页，结果 %2 条").arg(summary.pages).arg(summary.results);
        if (m_hadHistory)
            line += QStringLiteral("，新结果 %1 条").arg(summary.newResults);
        line += QStringLiteral("，失败页面 %1 个").arg(summary.failedPages);
        if (!m_options.output.isEmpty() && !m_outputFailed)
            line += QStringLiteral("；已写入 %1").arg(m_options.output);
        complain(line);
    }
    if (summary.failedPages > 0)
        complain(failedLinesText(summary));
    // After a signal, prints a command that continues from summary.lastLine and appends to the
    // same output file when there is one.
    if (m_end.signal)
        complain(QStringLiteral("已停止。从这里继续：")
                 + resumeCommand(invokedAs(), QCoreApplication::arguments().mid(1), summary.lastLine));
    return scanExitStatus(m_end);
}

} // namespace

// The cases are checked in order: a signal wins over a failure, which wins over failed pages. A
// scan stopped by SIGINT (2) that also had failed pages ends with 130; a complete search with one
// failed page ends with 3.
int scanExitStatus(const ScanEnd &end)
{
    if (end.signal)
        return 128 + end.signal;
    if (end.failed || (end.searched && end.summary.end == SearchEnd::Failed))
        return kCouldNotRun;
    if (end.searched && end.summary.failedPages > 0)
        return kSomePagesFailed;
    return kDone;
}

// Words made only of the listed characters pass unchanged. Others go in single quotes, with each
// quote inside written as '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'.
QString shellQuoted(const QString &word)
{
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (safe.match(word).hasMatch())
        return word;
    QString quotedWord = word;
    quotedWord.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quotedWord + QLatin1Char('\'');
}

// Rebuilds the scan command keeping every argument except --from and its value. It then adds
// --from with the new line and, when --output was given without --append, adds --append so the
// resumed run adds to what was written.
QString resumeCommand(const QString &program, const QStringList &arguments, int line)
{
    // The options that take a value: their value is the next word unless written --name=value.
    static const QStringList valued{QStringLiteral("must"), QStringLiteral("not"), QStringLiteral("must-file"),
                                    QStringLiteral("not-file"), QStringLiteral("format"), QStringLiteral("interval"),
                                    QStringLiteral("from"), QStringLiteral("output"), QStringLiteral("cookies")};
    QStringList words{shellQuoted(program), QStringLiteral("scan")};
    bool toFile = false, appends = false, positionalOnly = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // Words that do not start with "--" are copied as they stand, and so are "--" itself and
        // every word after it.
        if (positionalOnly || !argument.startsWith(QLatin1String("--")) || argument == QLatin1String("--")) {
            positionalOnly = positionalOnly || argument == QLatin1String("--");
            words << shellQuoted(argument);
            continue;
        }
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        // The name lies between "--" and any '=': "--from=10" gives equals 6 and the name "from",
        // with no separate value following.
        const QString name = argument.mid(2, equals < 0 ? -1 : equals - 2);
        // Only the listed options take the next word as their value, and only when a next word
        // exists.
        const bool valueFollows = equals < 0 && valued.contains(name) && i + 1 < arguments.size();
        toFile = toFile || name == QLatin1String("output");
        appends = appends || name == QLatin1String("append");
        if (name == QLatin1String("from")) {
            i += valueFollows ? 1 : 0;
            continue;
        }
        words << shellQuoted(argument);
        if (valueFollows)
            words << shellQuoted(arguments[++i]);
    }
    if (positionalOnly) {
        // Options must come before "--": put the new ones there.
        const qsizetype at = words.indexOf(QStringLiteral("--"));
        words.insert(at, QStringLiteral("--from"));
        words.insert(at + 1, QString::number(line));
        if (toFile && !appends)
            words.insert(at + 2, QStringLiteral("--append"));
    } else {
        words << QStringLiteral("--from") << QString::number(line);
        if (toFile && !appends)
            words << QStringLiteral("--append");
    }
    return words.join(QLatin1Char(' '));
}

int scan(int argc, char **argv)
{
    // A copy of the profile outlives the application object: the engine writes to it until then.
    std::unique_ptr<QTemporaryDir> profileCopy;
    // No display: Qt's offscreen platform, the real engine all the same.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    prepareWebEngine(EngineMessages::Quiet);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumitra"));
    QApplication::setApplicationVersion(QStringLiteral("2.0"));
    useChineseTexts();

    int status;
    {
        // The block destroys ScanCommand, with its session and output, before app. profileCopy is
        // declared before app, so it is removed only after app is gone.
        ScanCommand command(app, argc, argv);
        if (const std::optional<int> ended = command.prepare())
            return *ended;
        command.run();
        status = command.report();
        profileCopy = command.takeProfileCopy();
    }
    return status;
}

} // namespace lumitra::cli
