// lumitra generate: the address-list generator of the 创建 window, from the command line.

#include "browser/webbrowser.h"
#include "cli/cli.h"
#include "cli/common.h"
#include "core/base/errors.h"
#include "core/files/generator.h"
#include "core/files/integers.h"
#include "core/files/atomicfile.h"

#include <QFileInfo>

#include <atomic>
#include <csignal>

#include <QCoreApplication>

namespace lumitra::cli {

namespace {

struct Field
{
    const char *name;
    const char *valueName;
    const char *help;
    const char *defaultValue;
};

// The window's fields and defaults: the upper group (one counter) and the lower (two counters).
const Field kOne[] = {
    {"prefix", "TEXT", "网址前缀（BBS网址前缀），默认 http://", "http://"},
    {"from", "N", "初始计数，默认 0", "0"},
    {"to", "N", "结束计数（必填）", ""},
    {"rate", "N", "增长率：每行的数字是 增长率 × 计数，默认 1", "1"},
    {"suffix", "TEXT", "网址后缀", ""},
};
const Field kTwo[] = {
    {"front", "TEXT", "两组计数：网址前段，默认 http://", "http://"},
    {"first-from", "N", "两组计数：第一组初始计数，默认 0", "0"},
    {"first-to", "N", "两组计数：第一组结束计数（必填）", ""},
    {"middle", "TEXT", "两组计数：网址中部", ""},
    {"second-from", "N", "两组计数：第二组初始计数（每行加 1），默认 0", "0"},
    {"back", "TEXT", "两组计数：网址后段", ""},
};

QString value(const QCommandLineParser &parser, const Field &f)
{
    return parser.isSet(QLatin1String(f.name)) ? parser.value(QLatin1String(f.name))
                                               : QString::fromUtf8(f.defaultValue);
}

// The toolkit's integer syntax (hexadecimal too), as the window reads its fields.
void checkNumber(const QCommandLineParser &parser, const Field &f)
{
    const QString text = value(parser, f);
    if (!parseInteger(text))
        throw UsageError{QStringLiteral("--%1: %2").arg(QLatin1String(f.name), invalidInteger(text).words)};
}

// A stop asked by a signal: the generator sees it within a few thousand lines, leaves the old
// list and removes its temporary file. The handler resets itself, so a second signal ends the
// program at once (its temporary file is then swept at the next run in that folder).
GeneratorProgress *g_progress = nullptr;
volatile std::sig_atomic_t g_stopSignal = 0;
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void stopGenerating(int number)
{
    g_stopSignal = number;
    if (g_progress)
        g_progress->cancel.store(true, std::memory_order_relaxed);
}

class StopHandlers
{
public:
    explicit StopHandlers(GeneratorProgress &progress)
    {
        g_progress = &progress;
        struct sigaction action = {};
        action.sa_handler = stopGenerating;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < 3; ++i)
            ::sigaction(kSignals[i], &action, &m_old[i]);
    }
    ~StopHandlers()
    {
        for (int i = 0; i < 3; ++i)
            ::sigaction(kSignals[i], &m_old[i], nullptr);
        g_progress = nullptr;
    }

private:
    static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction m_old[3];
};

} // namespace

int generate(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumitra"));
    useChineseTexts();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "生成网址列表，与“创建”窗口写出的文件逐字节相同（代码页 936，每行以 CR LF 结束）。\n"
        "一组计数：--prefix --from --to [--rate] [--suffix]，每行为 前缀 + 增长率×计数 + 后缀。\n"
        "两组计数：--front --first-from --first-to [--middle] --second-from [--back]，\n"
        "每行为 前段 + 第一组计数 + 中部 + 第二组计数 + 后段，第二组每行加 1。\n"
        "数字可写十进制，或以 $、x、0x 开头的十六进制。"));
    parser.addHelpOption();
    for (const Field &f : kOne)
        parser.addOption({QLatin1String(f.name), QString::fromUtf8(f.help), QLatin1String(f.valueName)});
    for (const Field &f : kTwo)
        parser.addOption({QLatin1String(f.name), QString::fromUtf8(f.help), QLatin1String(f.valueName)});
    parser.addOption({QStringLiteral("output"), QStringLiteral("写入的文件（整个写完才替换旧文件）；不给则写到标准输出"),
                      QStringLiteral("FILE")});

    try {
        if (!parser.parse(QCoreApplication::arguments()))
            throw UsageError{parser.errorText()};
        if (parser.isSet(QStringLiteral("help"))) {
            put(stdout, parser.helpText());
            return kDone;
        }
        if (!parser.positionalArguments().isEmpty())
            throw UsageError{QStringLiteral("多余的参数：%1").arg(parser.positionalArguments().join(QLatin1Char(' ')))};
        bool one = false, two = false;
        for (const Field &f : kOne)
            one = one || parser.isSet(QLatin1String(f.name));
        for (const Field &f : kTwo)
            two = two || parser.isSet(QLatin1String(f.name));
        if (one == two)
            throw UsageError{one ? QStringLiteral("一组计数与两组计数的选项不能同用")
                                 : QStringLiteral("请给出 --to（一组计数）或 --first-to（两组计数）；见 lumitra generate --help")};

        // Every number is checked before anything is written; the rate, as in the window, only
        // when there are lines to multiply.
        if (one) {
            checkNumber(parser, kOne[1]);
            checkNumber(parser, kOne[2]);
            if (toInteger(value(parser, kOne[2])) >= toInteger(value(parser, kOne[1])))
                checkNumber(parser, kOne[3]);
        } else {
            checkNumber(parser, kTwo[4]);
            checkNumber(parser, kTwo[1]);
            checkNumber(parser, kTwo[2]);
        }
        // The window writes an empty list for an empty range; a command never empties a list by
        // mistake: nothing is written.
        const Field &from = one ? kOne[1] : kTwo[1];
        const Field &to = one ? kOne[2] : kTwo[2];
        if (toInteger(value(parser, to)) < toInteger(value(parser, from))) {
            const QString untouched = parser.isSet(QStringLiteral("output"))
                                          ? QStringLiteral("%1 未改动").arg(quoted(parser.value(QStringLiteral("output"))))
                                          : QStringLiteral("什么也没有写出");
            throw UsageError{QStringLiteral("--%1 %2 小于 --%3 %4，没有一行可写；%5")
                                 .arg(QLatin1String(to.name), value(parser, to), QLatin1String(from.name),
                                      value(parser, from), untouched)};
        }
    } catch (const UsageError &e) {
        complain(e.message);
        return kUsage;
    }

    const QString output = parser.isSet(QStringLiteral("output")) ? parser.value(QStringLiteral("output"))
                                                                   : QStringLiteral("-");
    if (output != QLatin1String("-")) {
        // What an earlier generate left here when it was killed.
        const QFileInfo target(output);
        removeStaleTemporaries(target.absolutePath(), {});
    }
    GeneratorProgress progress;
    const StopHandlers handlers(progress);
    try {
        qint64 lines;
        if (parser.isSet(QStringLiteral("to")) || parser.isSet(QStringLiteral("prefix"))
            || parser.isSet(QStringLiteral("from")) || parser.isSet(QStringLiteral("rate"))
            || parser.isSet(QStringLiteral("suffix")))
            lines = writeOneCounterList(output, {value(parser, kOne[0]), value(parser, kOne[1]),
                                                 value(parser, kOne[2]), value(parser, kOne[4]),
                                                 value(parser, kOne[3])},
                                        &progress);
        else
            lines = writeTwoCounterList(output, {value(parser, kTwo[0]), value(parser, kTwo[1]),
                                                 value(parser, kTwo[2]), value(parser, kTwo[3]),
                                                 value(parser, kTwo[4]), value(parser, kTwo[5])},
                                        &progress);
        // Only the list goes to standard output; the count is a message.
        complain(output == QLatin1String("-") ? QStringLiteral("已写出 %1 行").arg(lines)
                                              : QStringLiteral("已写入 %1 行到 %2").arg(lines).arg(quoted(output)));
    } catch (const GenerationCancelled &) {
        complain(output == QLatin1String("-") ? QStringLiteral("已停止")
                                              : QStringLiteral("已停止，%1 未改动").arg(quoted(output)));
        return 128 + int(g_stopSignal);
    } catch (const Error &e) {
        complain(e.words());
        return kCouldNotRun;
    }
    return kDone;
}

} // namespace lumitra::cli
