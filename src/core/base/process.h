#pragma once

#include "core/base/expected.h"

#include <QString>

namespace lumitra {

// This process as the history names the runner of a search: the boot, the process id and its
// start time, so that a process id used again after a crash or a reboot never passes for the
// runner it once was.
QString thisRunner();
// Whether the process a runner names still runs.
bool runnerAlive(const QString &runner);
// Whether a process of that id runs (a zombie does not); for files named by their writer's id.
bool processRuns(qint64 pid);

// Opens (creating it, 0600) a small file of the program's own data folder for reading and
// writing, never through a symbolic link and never a pipe or a device: whatever else stands at
// its name is removed and the file made anew. -1 with errno when it cannot be had.
int openDataFile(const QString &path);

// A lock that belongs to this process while it runs and to nobody once it has ended, however it
// ended (the kernel drops it with the last descriptor): no stale lock files after a crash or a
// power cut, whatever the file holds. The file keeps a line for people ("pid 123 lumitra-watchd").
class ProcessLock
{
public:
    explicit ProcessLock(QString path) : m_path(std::move(path)) {}
    ~ProcessLock() { release(); }
    ProcessLock(const ProcessLock &) = delete;
    ProcessLock &operator=(const ProcessLock &) = delete;

    // Takes the lock if no running process holds it; `note` is written into the file. Answers
    // false when another process holds it, a problem when the lock file cannot be used at all.
    Expected<bool> tryLock(const QString &note = {});
    void release();
    bool isLocked() const { return m_fd >= 0; }
    // What the holder wrote into the file ("" when nobody holds it).
    QString holder() const;
    QString path() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace lumitra
