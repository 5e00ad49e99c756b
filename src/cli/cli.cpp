#include "cli/cli.h"

#include "cli/common.h"
#include "core/errors.h"
#include "core/integers.h"

#include <QCoreApplication>

#include <cstring>

namespace lumitra::cli {

void complain(const QString &text)
{
    put(stderr, QStringLiteral("lumitra: ") + text + QLatin1Char('\n'));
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

const char kHelp[] = R"(用法: lumitra                      打开窗口
      lumitra scan LIST [选项]      按网址列表搜索标题，不开窗口
      lumitra generate [选项]       生成网址列表，与“创建”窗口写出的文件相同
      lumitra help | --help         本说明
      lumitra --version             版本

各命令的选项: lumitra scan --help, lumitra generate --help
)";

} // namespace

bool isCommandLine(int argc, char **argv)
{
    if (argc < 2)
        return false;
    for (const char *command : {"scan", "generate", "help", "--help", "-h", "--version", "-v"})
        if (std::strcmp(argv[1], command) == 0)
            return true;
    return false;
}

int run(int argc, char **argv)
{
    const QByteArray command = argv[1];
    if (command == "scan")
        return scan(argc - 1, argv + 1);
    if (command == "generate")
        return generate(argc - 1, argv + 1);
    if (command == "--version" || command == "-v") {
        put(stdout, versionText() + QLatin1Char('\n'));
        return kDone;
    }
    put(stdout, QString::fromUtf8(kHelp));
    return kDone;
}

} // namespace lumitra::cli
