// lumitra generate: the address-list generator of the 创建 window, from the command line.

#include "browser/webbrowser.h"
#include "cli/cli.h"
#include "cli/common.h"
#include "core/errors.h"
#include "core/generator.h"
#include "core/integers.h"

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
        throw UsageError{QStringLiteral("--%1: %2").arg(QLatin1String(f.name), invalidIntegerMessage(text))};
}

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
    } catch (const UsageError &e) {
        complain(e.message);
        return kUsage;
    }

    const QString output = parser.isSet(QStringLiteral("output")) ? parser.value(QStringLiteral("output"))
                                                                   : QStringLiteral("-");
    try {
        qint64 lines;
        if (parser.isSet(QStringLiteral("to")) || parser.isSet(QStringLiteral("prefix"))
            || parser.isSet(QStringLiteral("from")) || parser.isSet(QStringLiteral("rate"))
            || parser.isSet(QStringLiteral("suffix")))
            lines = writeOneCounterList(output, {value(parser, kOne[0]), value(parser, kOne[1]),
                                                 value(parser, kOne[2]), value(parser, kOne[4]),
                                                 value(parser, kOne[3])});
        else
            lines = writeTwoCounterList(output, {value(parser, kTwo[0]), value(parser, kTwo[1]),
                                                 value(parser, kTwo[2]), value(parser, kTwo[3]),
                                                 value(parser, kTwo[4]), value(parser, kTwo[5])});
        if (output == QLatin1String("-"))
            complain(QStringLiteral("已写入 %1 行").arg(lines));
        else
            put(stdout, QString::number(lines) + QLatin1Char('\n'));
    } catch (const Error &e) {
        complain(e.message());
        return kCouldNotRun;
    }
    return kDone;
}

} // namespace lumitra::cli
