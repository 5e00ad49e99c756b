// lumitra scan: one search over an address list, with the window's reader, browser, wait rule,
// harvest and filter, but no window. Results go to standard output (or a file), progress and
// messages to standard error.

#include "browser/engineprofile.h"
#include "browser/webbrowser.h"
#include "cli/cli.h"
#include "cli/common.h"
#include "cli/output.h"
#include "core/codepage.h"
#include "core/cookiefile.h"
#include "core/errors.h"
#include "core/history.h"
#include "core/pace.h"
#include "core/paths.h"
#include "core/search.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace lumitra::cli {

namespace {

// ---- signals: the first stops after the current page, the second ends at once -------------

int g_signalPipe[2] = {-1, -1};
std::atomic<int> g_signals{0};

void onSignal(int number)
{
    if (g_signals.fetch_add(1) > 0)
        _exit(128 + number);
    const char byte = char(number);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// ---- the options -------------------------------------------------------------------------

struct Options
{
    QString list;
    QString must;    // memo text: one keyword a line
    QString mustNot;
    bool filter = true;
    int interval = 5;
    int from = 0;
    ResultOutput::Format format = ResultOutput::Format::Text;
    QString output;
    bool newOnly = false;
    bool history = true;
    bool quiet = false;
    QString cookies;
    bool keepCookies = false;
};

// A keyword file: one keyword a line, in UTF-8 or code page 936, as the keyword files are read.
QString readKeywordFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("无法读取关键词文件：%1").arg(path));
    QByteArray bytes = file.readAll();
    TextEncoding encoding = TextEncoding::Cp936;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes.remove(0, 3);
        encoding = TextEncoding::Utf8;
    } else if (isValidUtf8(bytes)) {
        encoding = TextEncoding::Utf8;
    }
    return fromAnyLineBreaks(decode(bytes, encoding));
}

QString memoOf(const QStringList &keywords)
{
    return keywords.isEmpty() ? QString() : keywords.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// ---- the surface without a window ----------------------------------------------------------

class CliSurface : public Surface
{
public:
    CliSurface(const Options &options, ResultOutput &output, QApplication &app)
        : m_options(options), m_output(output), m_app(app), m_tty(::isatty(STDERR_FILENO) == 1)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_clock.start();
    }

    QTimer &timer() { return m_timer; }
    void setDriver(SearchDriver *driver) { m_driver = driver; }
    bool ended() const { return m_ended; }
    const SearchSummary &summary() const { return m_summary; }
    bool outputFailed() const { return m_outputFailed; }
    bool problem() const { return m_problem; }

    QString listPath() const override { return m_options.list; }
    void setListPath(const QString &) override {}
    int intervalSeconds() const override { return m_options.interval; }
    void setIntervalSeconds(int) override {}
    bool checkBox1() const override { return false; }
    void setCheckBox1(bool) override {}
    bool filterEnabled() const override { return m_options.filter; }
    void setFilterEnabled(bool) override {}
    QString mustContainText() const override { return m_options.must; }
    void setMustContainText(const QString &) override {}
    QString mustNotText() const override { return m_options.mustNot; }
    void setMustNotText(const QString &) override {}
    void setPanel(int, const QString &) override {}
    void setToolbar(Toolbar) override {}
    void setTimerInterval(int ms) override { m_timer.setInterval(ms); }
    void setTimerActive(bool active) override
    {
        if (active)
            m_timer.start();
        else
            m_timer.stop();
    }
    void clearResults() override {}
    void appendResults(const QList<ResultEntry> &entries) override
    {
        try {
            m_output.write(entries);
        } catch (const Error &e) {
            if (!m_outputFailed)
                complain(e.message());
            m_outputFailed = true;
            if (m_driver)
                m_driver->stop();
        }
    }
    void information(const QString &text) override { fail(text); }
    void message(const QString &text) override { fail(text); }
    void showError(const QString &text) override { fail(errorBoxText(text)); }
    std::optional<QString> askText(const QString &, const QString &, const QString &) override
    {
        return std::nullopt;
    }
    void pause(int) override {}
    void repaint() override {}
    void runCleaner() override
    {
        if (m_browser)
            m_browser->clearHistoryAndCache();
    }
    bool isOnline() override { return true; } // a failed page says so; local pages need no network
    void setBrowser(WebBrowser *browser) { m_browser = browser; }

    void pageHarvested(const PageRecord &page, const QList<ResultEntry> &listed) override
    {
        ++m_pages;
        for (const ResultEntry &e : listed)
            m_new += e.isNew ? 1 : 0;
        m_results += listed.size();
        if (isFailure(page.outcome))
            ++m_failed;
        if (m_options.quiet || !m_driver)
            return;
        const qint32 total = m_driver->urlTotal();
        if (m_tty) {
            const qint64 remaining = std::max<qint64>(0, qint64(total) - page.line);
            const Pace pace = measurePace(m_pages, m_pages + remaining, m_clock.elapsed(),
                                          qint64(std::max(1, m_options.interval)) * 1000);
            QString line = QStringLiteral("\r\x1b[K第 %1/%2 行 · 结果 %3").arg(page.line).arg(total).arg(m_results);
            if (m_options.history)
                line += QStringLiteral(" · 新 %1").arg(m_new);
            line += QStringLiteral(" · 失败 %1").arg(m_failed);
            if (pace.remainingMs > 0)
                line += QStringLiteral(" · 预计还需 ") + durationText(pace.remainingMs);
            put(stderr, line);
            m_lineOpen = true;
        } else {
            put(stderr, QStringLiteral("第 %1/%2 行：%3，列出 %4 条  %5\n")
                            .arg(page.line).arg(total).arg(outcomeDescription(page.outcome, page.httpStatus))
                            .arg(listed.size()).arg(quoted(page.address)));
        }
    }
    void searchEnded(const SearchSummary &summary) override
    {
        endLine();
        m_ended = true;
        m_summary = summary;
        QTimer::singleShot(0, &m_app, &QCoreApplication::quit);
    }
    void historyProblem(const QString &problem) override
    {
        endLine();
        complain(problem);
        if (m_options.newOnly) {
            // Without the history nothing can be told new: the search cannot do what was asked.
            m_problem = true;
            if (m_driver)
                m_driver->stop();
        }
    }

    void endLine()
    {
        if (m_lineOpen) {
            put(stderr, QStringLiteral("\n"));
            m_lineOpen = false;
        }
    }

private:
    void fail(const QString &text)
    {
        endLine();
        complain(text);
        m_problem = true;
    }

    const Options &m_options;
    ResultOutput &m_output;
    QApplication &m_app;
    SearchDriver *m_driver = nullptr;
    WebBrowser *m_browser = nullptr;
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_tty;
    bool m_lineOpen = false;
    bool m_ended = false;
    bool m_outputFailed = false;
    bool m_problem = false;
    qint64 m_pages = 0, m_results = 0, m_new = 0, m_failed = 0;
    SearchSummary m_summary;
};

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
    parser.addOptions({
        {QStringLiteral("must"), QStringLiteral("标题须包含的关键词（可多次给出）"), QStringLiteral("TEXT")},
        {QStringLiteral("not"), QStringLiteral("标题不包含的关键词（可多次给出）"), QStringLiteral("TEXT")},
        {QStringLiteral("must-file"), QStringLiteral("须包含的关键词，每行一个（UTF-8 或 GBK）"), QStringLiteral("FILE")},
        {QStringLiteral("not-file"), QStringLiteral("不包含的关键词，每行一个（UTF-8 或 GBK）"), QStringLiteral("FILE")},
        {QStringLiteral("no-filter"), QStringLiteral("列出所有链接，不按标题筛选")},
        {QStringLiteral("interval"), QStringLiteral("每页的间隔秒数，0 到 60，默认 5；0 表示页面载入完就取下一页"),
         QStringLiteral("SECONDS"), QStringLiteral("5")},
        {QStringLiteral("from"), QStringLiteral("先跳过这么多行（同“继续”的断点）"), QStringLiteral("LINE"), QStringLiteral("0")},
        {QStringLiteral("format"), QStringLiteral("输出格式：txt（“标题|网址”，UTF-8）、csv（同“保存”）、jsonl"),
         QStringLiteral("FORMAT"), QStringLiteral("txt")},
        {QStringLiteral("output"), QStringLiteral("写入文件（逐页写入 FILE.part，结束时改名为 FILE）；默认标准输出"),
         QStringLiteral("FILE")},
        {QStringLiteral("new-only"), QStringLiteral("只输出以前的搜索没有列出过的结果（需要历史记录）")},
        {QStringLiteral("no-history"), QStringLiteral("不记入搜索历史")},
        {QStringLiteral("quiet"), QStringLiteral("不显示进度")},
        {QStringLiteral("cookies"), QStringLiteral("搜索前导入 Netscape 格式的 Cookie 文件（只用于这一次，除非同时给出 --keep-cookies）"),
         QStringLiteral("FILE")},
        {QStringLiteral("keep-cookies"), QStringLiteral("把 --cookies 导入的 Cookie 保存到登录信息中")},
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
    if (parser.isSet(QStringLiteral("must")) && parser.isSet(QStringLiteral("must-file")))
        throw UsageError{QStringLiteral("--must 与 --must-file 不能同用")};
    if (parser.isSet(QStringLiteral("not")) && parser.isSet(QStringLiteral("not-file")))
        throw UsageError{QStringLiteral("--not 与 --not-file 不能同用")};
    o.filter = !parser.isSet(QStringLiteral("no-filter"));
    o.interval = decimalOption(parser, QStringLiteral("interval"), 0, 60);
    o.from = decimalOption(parser, QStringLiteral("from"), 0, std::numeric_limits<int>::max());
    const QString format = parser.value(QStringLiteral("format"));
    if (format == QLatin1String("txt"))
        o.format = ResultOutput::Format::Text;
    else if (format == QLatin1String("csv"))
        o.format = ResultOutput::Format::Csv;
    else if (format == QLatin1String("jsonl"))
        o.format = ResultOutput::Format::JsonLines;
    else
        throw UsageError{QStringLiteral("--format: '%1' 不是 txt、csv 或 jsonl").arg(quoted(format))};
    o.output = parser.value(QStringLiteral("output"));
    o.newOnly = parser.isSet(QStringLiteral("new-only"));
    o.history = !parser.isSet(QStringLiteral("no-history"));
    if (o.newOnly && !o.history)
        throw UsageError{QStringLiteral("--new-only 需要历史记录，不能与 --no-history 同用")};
    o.quiet = parser.isSet(QStringLiteral("quiet"));
    o.cookies = parser.value(QStringLiteral("cookies"));
    o.keepCookies = parser.isSet(QStringLiteral("keep-cookies"));
    if (o.keepCookies && o.cookies.isEmpty())
        throw UsageError{QStringLiteral("--keep-cookies 需要 --cookies FILE")};
    o.must = memoOf(parser.values(QStringLiteral("must")));
    o.mustNot = memoOf(parser.values(QStringLiteral("not")));
    return o;
}

} // namespace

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

    QCommandLineParser parser;
    Options options;
    try {
        options = parse(parser);
    } catch (const UsageError &e) {
        complain(e.message);
        return kUsage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        put(stdout, parser.helpText());
        return kDone;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        put(stdout, versionText() + QLatin1Char('\n'));
        return kDone;
    }
    setEngineNotes(!options.quiet);

    // Everything that can be checked is checked before the engine starts.
    const QFileInfo list(options.list);
    if (!list.exists() || list.isDir()) {
        complain(QStringLiteral("网址列表文件不存在：%1").arg(quoted(options.list)));
        return kCouldNotRun;
    }
    if (!QFile(options.list).open(QIODevice::ReadOnly)) {
        complain(QStringLiteral("无法读取网址列表文件：%1").arg(quoted(options.list)));
        return kCouldNotRun;
    }
    try {
        if (parser.isSet(QStringLiteral("must-file")))
            options.must = readKeywordFile(parser.value(QStringLiteral("must-file")));
        if (parser.isSet(QStringLiteral("not-file")))
            options.mustNot = readKeywordFile(parser.value(QStringLiteral("not-file")));
    } catch (const Error &e) {
        complain(e.message());
        return kCouldNotRun;
    }
    CookieFile cookies;
    if (!options.cookies.isEmpty()) {
        QFile file(options.cookies);
        if (!file.open(QIODevice::ReadOnly)) {
            complain(QStringLiteral("无法读取 Cookie 文件：%1").arg(quoted(options.cookies)));
            return kCouldNotRun;
        }
        cookies = parseCookieFile(file.readAll());
    }
    const QString appDir = appDirectory();
    std::unique_ptr<HistoryStore> history;
    if (options.history) {
        HistoryStore::Opened opened = HistoryStore::openInDataFolder(appDir, 3000);
        history = std::move(opened.store);
        if (!opened.problem.isEmpty())
            complain(opened.problem);
        if (!history && options.newOnly) {
            complain(QStringLiteral("--new-only 需要历史记录，历史记录无法使用"));
            return kCouldNotRun;
        }
    }

    ResultOutput output(options.format, options.output, options.newOnly, history != nullptr);
    try {
        output.begin();
    } catch (const Error &e) {
        complain(e.message());
        return kCouldNotRun;
    }

    if (::pipe(g_signalPipe) == 0) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }

    // The sign-ins the window keeps; imported cookies only for this run unless they are to be kept.
    const bool onlyThisRun = !options.cookies.isEmpty() && !options.keepCookies;
    EngineProfile profile(appDir + QLatin1String(EngineProfile::kFolder),
                          onlyThisRun ? EngineProfile::Mode::Copy : EngineProfile::Mode::Own);
    if (profile.isCopy() && !onlyThisRun) {
        if (options.keepCookies) {
            complain(QStringLiteral("另一个Lumitra正在使用登录信息，--keep-cookies 无法保存"));
            return kCouldNotRun;
        }
        if (!options.quiet)
            complain(QStringLiteral("另一个Lumitra正在使用登录信息，本次使用其副本"));
    }
    if (!options.cookies.isEmpty()) {
        const EngineProfile::Imported imported = profile.importCookies(cookies);
        if (!options.quiet || !imported.skippedLines.isEmpty())
            complain(EngineProfile::importMessage(imported));
    }

    int exitStatus = kDone;
    int stoppedBy = 0;
    {
        WebBrowser browser(profile.profile());
        CliSurface surface(options, output, app);
        surface.setBrowser(&browser);
        SearchDriver driver(appDir, browser, surface);
        surface.setDriver(&driver);
        driver.setRecorder(history.get());
        driver.setSavesStateFiles(false); // the window's keyword and progress files stay as they are
        QObject::connect(&surface.timer(), &QTimer::timeout, &driver, &SearchDriver::tick);
        QObject::connect(&browser, &WebBrowser::documentComplete, &driver, [&browser, &driver] {
            browser.setPageComplete(9);
            driver.documentCompleted();
        });
        QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&signalNotifier, &QSocketNotifier::activated, &driver, [&] {
            char number = 0;
            if (::read(g_signalPipe[0], &number, 1) == 1)
                stoppedBy = number;
            surface.endLine();
            if (!options.quiet)
                complain(QStringLiteral("收到信号 %1，当前页面完成后停止……（再按一次立即结束）").arg(int(number)));
            driver.stop();
        });

        driver.listChosen(options.list);
        if (options.from > 0)
            driver.continueFrom(options.from);
        else
            driver.start();
        if (!surface.ended() && (driver.isActive() || driver.isCountingLines()))
            app.exec();
        surface.endLine();

        try {
            output.finish();
        } catch (const Error &e) {
            complain(e.message());
            exitStatus = kCouldNotRun;
        }
        const SearchSummary &summary = surface.summary();
        if (!surface.ended()) {
            if (!surface.problem())
                complain(QStringLiteral("网址列表已搜索完毕（从第 %1 行之后没有网址）").arg(options.from));
            if (surface.problem())
                exitStatus = kCouldNotRun;
        } else {
            if (!options.quiet) {
                QString line = QStringLiteral("搜索结束：%1 页，结果 %2 条").arg(summary.pages).arg(summary.results);
                if (history)
                    line += QStringLiteral("，新结果 %1 条").arg(summary.newResults);
                line += QStringLiteral("，失败页面 %1 个").arg(summary.failedPages);
                if (!options.output.isEmpty())
                    line += QStringLiteral("；已写入 %1").arg(options.output);
                complain(line);
            }
            if (summary.failedPages > 0) {
                QStringList lines;
                for (qint32 l : summary.failedLines)
                    lines << QString::number(l);
                complain(QStringLiteral("失败的页面 %1 个，列表行号：%2").arg(summary.failedPages).arg(lines.join(QStringLiteral(", "))));
                exitStatus = std::max(exitStatus, int(kSomePagesFailed));
            }
            if (summary.end == SearchEnd::Failed || surface.problem() || surface.outputFailed())
                exitStatus = kCouldNotRun;
            if (stoppedBy) {
                complain(QStringLiteral("已停止。从这里继续：lumitra scan %1 --from %2")
                             .arg(options.list).arg(summary.lastLine));
                exitStatus = 128 + stoppedBy;
            }
        }
    }
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    profileCopy = profile.takeCopyFolder();
    return exitStatus;
}

} // namespace lumitra::cli
