/*
 * Replaces a file only once it has been written whole: bytes go into a temporary file beside the
 * target or of a given name, and commit() syncs, closes and renames it over the target, then syncs
 * the directory. begin() chooses between that path and a direct write into a device or pipe, from
 * what stands at the name. fail() ends every failed step, keeping or removing the temporary file
 * before it throws WriteError. removeStaleTemporaries() reads a writer's process id back out of
 * such names.
 */
#include "core/files/atomicfile.h"

#include "core/base/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace lumitra {

namespace {

QString randomSuffix()
{
    // bounded(62) picks one of the 62 letters and digits, never the closing NUL; six of them match
    // the [A-Za-z0-9]{6} that removeStaleTemporaries looks for.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(62)]);
    return suffix;
}

// Makes the rename of an entry of `directory` durable.
void syncDirectory(const QString &directory)
{
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd); // some filesystems refuse to sync a directory; the rename has happened either way
    ::close(fd);
}

} // namespace

AtomicFile::AtomicFile(const QString &path, Durability durability, Place place)
    : m_path(path), m_target(path), m_durability(durability)
{
    begin(path, QString(), place);
}

AtomicFile::AtomicFile(const QString &path, Durability durability, const QString &temporaryPath)
    : m_path(path), m_target(path), m_durability(durability)
{
    begin(path, temporaryPath, Place::Named);
}

void AtomicFile::begin(const QString &path, const QString &temporaryPath, Place place)
{
    const bool own = place == Place::DataFolder;
    const QFileInfo info(path);
    // Only a user-named link is followed: canonicalFilePath resolves its whole chain, so the
    // rename replaces the real file and the link stays.
    if (!own && info.isSymLink() && info.exists())
        m_target = info.canonicalFilePath();
    struct stat existing{};
    const QByteArray targetName = QFile::encodeName(m_target);
    // lstat sees a link as itself, so a link in the data folder is neither followed nor written
    // into as a device, and the rename replaces it.
    const bool replaces = (own ? ::lstat(targetName.constData(), &existing) : ::stat(targetName.constData(), &existing)) == 0;
    if (replaces && S_ISDIR(existing.st_mode))
        throw WriteError(cannotCreate(path));
    if (replaces && !S_ISREG(existing.st_mode) && !own) {
        // A device or a pipe takes the bytes as they come: nothing to replace, nothing to rename.
        m_fd = ::open(QFile::encodeName(m_target).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0)
            throw WriteError(ioError(path, errno));
        m_direct = true;
        return;
    }

    if (!temporaryPath.isEmpty()) {
        // Whatever stands at that name goes (a link is removed, never followed), and the file is
        // made anew, exclusively.
        m_temporary = temporaryPath;
        m_namedTemporary = true;
        const QByteArray name = QFile::encodeName(m_temporary);
        ::unlink(name.constData());
        m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    }
    // Up to 100 random names; only EEXIST, a name already taken, tries another, and any other
    // error stops at once. Example: in process 4242, "list.txt" gets
    // "list.txt.lumitra-4242-aB3xY9".
    for (int attempt = 0; temporaryPath.isEmpty() && attempt < 100 && m_fd < 0; ++attempt) {
        m_temporary = m_target + QStringLiteral(".lumitra-%1-").arg(::getpid()) + randomSuffix();
        m_fd = ::open(QFile::encodeName(m_temporary).constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        m_temporary.clear();
        throw WriteError(cannotCreate(path));
    }
    if (replaces && S_ISREG(existing.st_mode))
        ::fchmod(m_fd, existing.st_mode & 07777); // a replaced file keeps its permissions
}

void AtomicFile::restrictToOwner()
{
    if (m_fd >= 0 && !m_direct && ::fchmod(m_fd, 0600) != 0)
        fail(errno);
}

AtomicFile::~AtomicFile()
{
    discard();
}

void AtomicFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // After a successful commit m_temporary is already empty, so the renamed target is never
    // unlinked here.
    if (!m_temporary.isEmpty()) {
        ::unlink(QFile::encodeName(m_temporary).constData());
        m_temporary.clear();
    }
}

void AtomicFile::fail(int error)
{
    if (m_namedTemporary && !m_direct && !m_temporary.isEmpty()) {
        // What was written before the failure stays where it can be found.
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
        // Moving the name out of m_temporary is what stops discard() below from unlinking the
        // partial file.
        m_kept = std::exchange(m_temporary, QString());
    }
    discard();
    throw WriteError(ioError(m_path, error));
}

void AtomicFile::write(QByteArrayView bytes)
{
    if (m_fd < 0)
        fail(EBADF);
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    // A short write goes on from where it stopped; EINTR retries, and a write of nothing counts as
    // a full disk.
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        if (n == 0)
            fail(ENOSPC);
        data += n;
        left -= n;
    }
}

void AtomicFile::commit()
{
    if (m_fd < 0)
        fail(EBADF);
    if (m_direct) {
        if (::close(std::exchange(m_fd, -1)) != 0)
            fail(errno);
        return;
    }
    // The data are synced before the rename, so the target's name never points at a file whose
    // bytes have not reached the disk.
    if (m_durability == Durability::Synced && ::fsync(m_fd) != 0)
        fail(errno);
    // The descriptor is given up before close, so a close that fails is not closed a second time
    // by discard().
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0)
        fail(errno);
    if (::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_target).constData()) != 0)
        fail(errno);
    // Cleared so that the destructor does not unlink the file now standing at the target's name.
    m_temporary.clear();
    syncDirectory(QFileInfo(m_target).absolutePath());
}

void writeFileAtomically(const QString &path, QByteArrayView bytes)
{
    AtomicFile file(path);
    file.write(bytes);
    file.commit();
}

void writeDataFile(const QString &path, QByteArrayView bytes)
{
    AtomicFile file(path, AtomicFile::Durability::Synced, AtomicFile::Place::DataFolder);
    file.write(bytes);
    file.commit();
}

void writeOwnerOnlyFile(const QString &path, QByteArrayView bytes)
{
    AtomicFile file(path);
    file.restrictToOwner();
    file.write(bytes);
    file.commit();
}

QStringList removeStaleTemporaries(const QString &directory, const QStringList &names)
{
    QStringList removed;
    const QDir dir(directory);
    const QStringList any{QString()};
    // With no names, a single empty name stands for any name, giving the pattern ".+" and the glob
    // "*.lumitra-*".
    for (const QString &name : names.isEmpty() ? any : names) {
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(
            (name.isEmpty() ? QStringLiteral(".+") : QRegularExpression::escape(name))
            + QStringLiteral("\\.lumitra-([0-9]+)-[A-Za-z0-9]{6}")));
        const QStringList candidates = dir.entryList({name.isEmpty() ? QStringLiteral("*.lumitra-*")
                                                                     : name + QStringLiteral(".lumitra-*")},
                                                     QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &candidate : candidates) {
            const QRegularExpressionMatch match = pattern.match(candidate);
            if (!match.hasMatch())
                continue;
            // A writer that still runs (another instance, another command) keeps its file.
            const pid_t writer = pid_t(match.captured(1).toLongLong());
            // kill with signal 0 sends nothing: success or EPERM means a process of that id
            // exists, so its file is left, as are this process's own files.
            if (writer == ::getpid() || ::kill(writer, 0) == 0 || errno == EPERM)
                continue;
            if (QFile::remove(dir.filePath(candidate)))
                removed.append(candidate);
        }
    }
    return removed;
}

} // namespace lumitra
