/*
 * Gives tests a directory where writes fail part-way. As root, the constructor enters a mount
 * namespace of its own, makes its mounts private and mounts a size-limited tmpfs over the
 * temporary directory; a Guard then fills it with a filler file and deletes that file when it
 * goes. Without root, or when any mount step fails, a Guard lowers RLIMIT_FSIZE with SIGXFSZ
 * ignored instead, and its destructor restores both.
 */
#include "support/fullspace.h"

#include <QFile>

#include <csignal>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// The limit and handler in force before a Guard changed them, put back by its destructor; being
// file-wide, they hold one saved state at a time.
rlimit g_oldLimit{};
void (*g_oldHandler)(int) = nullptr;
} // namespace

FullSpace::FullSpace(int kilobytes)
    : m_kilobytes(kilobytes)
{
    // Only root can unshare and mount; for other users m_mounted stays false and Guards fall back
    // to the file size limit.
    if (geteuid() != 0)
        return;
    // A mount namespace of our own: the tmpfs disappears with the process, whatever happens.
    if (unshare(CLONE_NEWNS) != 0)
        return;
    // Marking every mount private keeps the tmpfs mounted below from showing up outside this
    // namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return;
    // With the default of 64 this gives "size=64k".
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
    m_mounted = mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) == 0;
}

FullSpace::~FullSpace()
{
    if (m_mounted)
        umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

QString FullSpace::description() const
{
    return m_mounted ? QStringLiteral("a full %1 KB tmpfs").arg(m_kilobytes) : QStringLiteral("a file size limit");
}

void FullSpace::fill()
{
    // Unbuffered, so each write reaches the filesystem at once and a short write shows the space
    // is gone.
    QFile filler(filePath(QStringLiteral(".filler")));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) {
    }
    // The last partial block, byte by byte.
    while (filler.write("f", 1) == 1) {
    }
}

void FullSpace::unfill()
{
    QFile::remove(filePath(QStringLiteral(".filler")));
}

FullSpace::Guard::Guard(FullSpace &space, qint64 limit)
    : m_space(space)
{
    if (space.m_mounted) {
        space.fill();
        return;
    }
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the test
    // process.
    g_oldHandler = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &g_oldLimit);
    rlimit small = g_oldLimit;
    small.rlim_cur = rlim_t(limit);
    setrlimit(RLIMIT_FSIZE, &small);
    m_limited = true;
}

FullSpace::Guard::~Guard()
{
    if (m_limited) {
        setrlimit(RLIMIT_FSIZE, &g_oldLimit);
        signal(SIGXFSZ, g_oldHandler);
    } else {
        m_space.unfill();
    }
}
