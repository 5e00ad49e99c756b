#include "core/base/process.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumitra {

namespace {

QByteArray bootId()
{
    QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

// Field 22 of /proc/<pid>/stat: when the process started, in clock ticks since the boot; empty
// for a process that is gone or has ended and waits to be reaped (a zombie runs nothing).
QByteArray startTime(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = f.readAll();
    const qsizetype close = stat.lastIndexOf(')'); // the command name may hold blanks
    if (close < 0)
        return {};
    const QList<QByteArray> fields = stat.mid(close + 2).split(' '); // from field 3, the state, on
    if (fields.size() <= 19 || fields.at(0) == "Z" || fields.at(0) == "X")
        return {};
    return fields.at(19);
}

} // namespace

QString thisRunner()
{
    const qint64 pid = ::getpid();
    return QString::fromLatin1(bootId() + '/' + QByteArray::number(pid) + '/' + startTime(pid));
}

bool processRuns(qint64 pid)
{
    return pid > 0 && !startTime(pid).isEmpty();
}

bool runnerAlive(const QString &runner)
{
    const QStringList parts = runner.split(QLatin1Char('/'));
    if (parts.size() != 3 || parts[0].toLatin1() != bootId())
        return false;
    bool ok = false;
    const qint64 pid = parts[1].toLongLong(&ok);
    return ok && pid > 0 && !parts[2].isEmpty() && startTime(pid) == parts[2].toLatin1();
}

int openDataFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        if (fd >= 0) {
            struct stat st{};
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                return fd;
            }
            ::close(fd); // a pipe or a device placed there: replaced like a link
        } else if (errno != ELOOP) {
            return -1;
        }
        // Not a file of ours (a symbolic link, a pipe): it goes, and the file is made anew.
        if (::unlink(name.constData()) != 0 && errno != ENOENT)
            return -1;
    }
    errno = ELOOP;
    return -1;
}

Expected<bool> ProcessLock::tryLock(const QString &note)
{
    if (m_fd >= 0)
        return true;
    const int fd = openDataFile(m_path);
    if (fd < 0)
        return problem(QStringLiteral("无法使用锁文件 %1：%2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno))));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return false;
        return problem(QStringLiteral("无法使用锁文件 %1：%2").arg(m_path, QString::fromLocal8Bit(std::strerror(error))));
    }
    // Whatever an earlier holder left in the file goes; a note that cannot be written costs only
    // the note (the lock is the kernel's).
    const QByteArray line = (QStringLiteral("pid %1 %2").arg(::getpid()).arg(note).trimmed() + QLatin1Char('\n')).toUtf8();
    if (::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, line.constData(), size_t(line.size()), 0);
    m_fd = fd;
    return true;
}

void ProcessLock::release()
{
    if (m_fd < 0)
        return;
    (void)!::ftruncate(m_fd, 0);
    ::close(m_fd); // the lock goes with the descriptor
    m_fd = -1;
}

QString ProcessLock::holder() const
{
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

} // namespace lumitra
