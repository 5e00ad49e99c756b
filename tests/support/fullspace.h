#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A directory where writes fail part-way, as on a full disk. As root it is a small tmpfs filled
// to the last block, mounted in a private mount namespace (so nothing outlives the test); for
// other users the process's file size limit stands in (RLIMIT_FSIZE, SIGXFSZ ignored), set to
// `limit` bytes while a Guard is alive.
class FullSpace
{
public:
    explicit FullSpace(int kilobytes = 64);
    ~FullSpace();

    bool isTmpfs() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QString description() const;

    // Makes writes fail from now until the guard goes. With a tmpfs, the filesystem is filled
    // up; otherwise a file may grow to at most `limit` bytes.
    class Guard
    {
    public:
        Guard(FullSpace &space, qint64 limit);
        ~Guard();

    private:
        FullSpace &m_space;
        bool m_limited = false;
    };

private:
    void fill();
    void unfill();

    QTemporaryDir m_dir;
    bool m_mounted = false;
    int m_kilobytes;
};
