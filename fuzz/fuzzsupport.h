#pragma once

// Shared by the fuzz targets: an in-memory file with a path, and a check that aborts loudly.

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

#define FUZZ_CHECK(condition)                                                                   \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

// The bytes as a file the code under test opens by path (no disk involved).
class MemoryFile
{
public:
    MemoryFile(const uint8_t *data, size_t size)
        : m_fd(memfd_create("fuzz", 0))
    {
        if (m_fd < 0 || (size > 0 && ::write(m_fd, data, size) != ssize_t(size)))
            std::abort();
    }
    ~MemoryFile() { ::close(m_fd); }
    QString path() const { return QStringLiteral("/proc/self/fd/%1").arg(m_fd); }

private:
    int m_fd;
};
