#include "cli/cli.h"

#include "cli/common.h"
#include "core/base/errors.h"
#include "core/files/integers.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

#include <cstring>

namespace lumitra::cli {

namespace {

// The command this process runs, as messages name it ("lumitra scan"), and the program's path as
// it was invoked (for a command line to be run again). One command per process.
QString g_commandName = QStringLiteral("lumitra");
QString g_invokedAs = QStringLiteral("lumitra");

} // namespace

void complain(const QString &text)
{
    put(stderr, g_commandName + QStringLiteral(": ") + text + QLatin1Char('\n'));
}

void setCommandName(const QString &name)
{
    g_commandName = name;
}

QString commandName()
{
    return g_commandName;
}

QString invokedAs()
{
    return g_invokedAs;
}

void put(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int decimalOption(const QCommandLineParser &parser, const QString &name, int least, int most)
{
    const QString value = parser.value(name);
    const auto number = parseDecimal(value);
    if (!number)
        throw UsageError{QStringLiteral("--%1: '%2' 不是整数").arg(name, quoted(value))};
    if (*number < least || *number > most)
        throw UsageError{QStringLiteral("--%1: %2 不在 %3 到 %4 之间").arg(name, value).arg(least).arg(most)};
    return *number;
}

QString versionText()
{
    return QStringLiteral("lumitra 2.0");
}

namespace {

const char kHelp[] = R"(用法: lumitra [--hidden] [LIST]       打开窗口（--hidden：只在通知区域显示；LIST：选好的网址列表）
      lumitra scan LIST [选项]        按网址列表搜索标题，不开窗口
      lumitra generate [选项]         生成网址列表，与“创建”窗口写出的文件相同
      lumitra watch 命令 [选项]       监视任务：add、edit、list、remove、run、results、export、import、daemon
      lumitra help | --help           本说明
      lumitra --version               版本

各命令的选项: lumitra scan --help, lumitra generate --help, lumitra watch --help
)";

const char *const kCommands[] = {"scan", "generate", "watch", "help", "--help", "-h", "--version", "-v"};

} // namespace

bool isCommandLine(int argc, char **argv)
{
    if (argc < 2)
        return false;
    // The window takes --hidden and a list to open; anything else is a command (or a mistake,
    // which the command line answers without ever starting the window).
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument = argv[i];
        if (argument == "--hidden")
            continue;
        // What a desktop notification's 打开 asks the window for.
        if ((argument == "--show-watch" || argument == "--signin") && i + 1 < argc) {
            ++i;
            continue;
        }
        if (i == argc - 1 && !argument.startsWith('-') && QFileInfo(QFile::decodeName(argument)).isFile())
            continue;
        return true;
    }
    return false;
}

int run(int argc, char **argv)
{
    const QByteArray command = argv[1];
    g_invokedAs = QFile::decodeName(argv[0]);
    if (command == "scan" || command == "generate" || command == "watch") {
        // The command's arguments, named as the user knows the command: its help begins
        // "用法：lumitra scan" and its messages "lumitra scan: ".
        QByteArray name = "lumitra " + command;
        g_commandName = QString::fromLatin1(name);
        std::vector<char *> arguments(argv + 1, argv + argc);
        arguments.front() = name.data();
        arguments.push_back(nullptr);
        const int count = argc - 1;
        if (command == "scan")
            return scan(count, arguments.data());
        if (command == "generate")
            return generate(count, arguments.data());
        return watch(count, arguments.data());
    }
    if (command == "--version" || command == "-v") {
        put(stdout, versionText() + QLatin1Char('\n'));
        return kDone;
    }
    if (std::find_if(std::begin(kCommands), std::end(kCommands), [&](const char *c) { return command == c; })
        != std::end(kCommands)) {
        put(stdout, QString::fromUtf8(kHelp));
        return kDone;
    }
    // A mistake: said in words, with the usage, and nothing started.
    const QString given = QString::fromLocal8Bit(command);
    complain(command.startsWith('-') ? QStringLiteral("未知选项：%1").arg(quoted(given))
                                     : QStringLiteral("未知命令：%1（不是命令，也不是一个网址列表文件）").arg(quoted(given)));
    put(stderr, QString::fromUtf8(kHelp));
    return kUsage;
}

} // namespace lumitra::cli
