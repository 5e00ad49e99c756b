// lumitra watch daemon: the scheduler runs in a small program of its own (lumitra-watchd) that
// holds no browser engine; this program only hands over to it.

#include "cli/cli.h"
#include "cli/common.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace lumitra::cli {

namespace {

// Where the scheduler's program is: beside this one (a build tree), or where the package puts
// the programs it does not put on the PATH.
QByteArray schedulerProgram()
{
    char self[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    QByteArray dir = n > 0 ? QByteArray(self, n) : QByteArray();
    dir.truncate(dir.lastIndexOf('/') + 1);
    for (const QByteArray &candidate : {dir + "lumitra-watchd", QByteArray(LUMITRA_LIBEXEC_DIR "/lumitra-watchd")})
        if (::access(candidate.constData(), X_OK) == 0)
            return candidate;
    return {};
}

} // namespace

int watchDaemon(int argc, char **argv)
{
    const QByteArray program = schedulerProgram();
    if (program.isEmpty()) {
        complain(QStringLiteral("找不到调度程序 lumitra-watchd（应在本程序旁边或 %1）").arg(QLatin1String(LUMITRA_LIBEXEC_DIR)));
        return kCouldNotRun;
    }
    // "lumitra watch daemon [options]" -> "lumitra-watchd [options]", this process replaced.
    std::vector<char *> arguments{const_cast<char *>("lumitra-watchd")};
    for (int i = 2; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    ::execv(program.constData(), arguments.data());
    complain(QStringLiteral("无法启动 %1：%2").arg(QString::fromLocal8Bit(program), QString::fromLocal8Bit(std::strerror(errno))));
    return kCouldNotRun;
}

} // namespace lumitra::cli
