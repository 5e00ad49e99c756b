#include "core/files/generator.h"

#include "core/files/atomicfile.h"
#include "core/files/codepage.h"
#include "core/base/errors.h"
#include "core/files/integers.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace lumitra {

namespace {

// Lines are assembled in a large buffer and written to the temporary file a megabyte at a time
// (or, for the path "-", to standard output).
class ListWriter
{
public:
    explicit ListWriter(const QString &path)
        : m_buffer(std::make_unique<char[]>(kCapacity))
    {
        if (path != QLatin1String("-"))
            m_file = std::make_unique<AtomicFile>(path, AtomicFile::Durability::Unsynced);
    }

    // Room for a line of `length` bytes at the write position; the caller advances past it.
    char *reserve(qsizetype length)
    {
        if (m_used + length > kCapacity) {
            flush();
            if (length > kCapacity) { // a line longer than the buffer: written on its own
                m_large.resize(length);
                m_largePending = true;
                return m_large.data();
            }
        }
        return m_buffer.get() + m_used;
    }
    void advance(qsizetype length)
    {
        if (m_largePending) {
            write(QByteArrayView(m_large.constData(), length));
            m_largePending = false;
            return;
        }
        m_used += length;
    }
    void commit()
    {
        flush();
        if (m_file)
            m_file->commit();
    }

private:
    void flush()
    {
        if (m_used > 0)
            write(QByteArrayView(m_buffer.get(), m_used));
        m_used = 0;
    }
    void write(QByteArrayView bytes)
    {
        if (m_file) {
            m_file->write(bytes);
            return;
        }
        const char *p = bytes.data();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(STDOUT_FILENO, p, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw WriteError(ioError(QStringLiteral("-"), errno));
            p += n;
            left -= n;
        }
    }

    static constexpr qsizetype kCapacity = 1 << 20;
    std::unique_ptr<AtomicFile> m_file;
    std::unique_ptr<char[]> m_buffer;
    qsizetype m_used = 0;
    QByteArray m_large;
    bool m_largePending = false;
};

char *put(char *out, const QByteArray &bytes)
{
    std::memcpy(out, bytes.constData(), size_t(bytes.size()));
    return out + bytes.size();
}

char *put(char *out, qint64 number)
{
    return std::to_chars(out, out + 20, number).ptr;
}

constexpr qint64 kProgressStep = 4096; // lines between updates of the shared count

void report(GeneratorProgress *progress, qint64 lines)
{
    if (!progress)
        return;
    progress->lines.store(lines, std::memory_order_relaxed);
    if (progress->cancel.load(std::memory_order_relaxed))
        throw GenerationCancelled{};
}

} // namespace

namespace {

// Runs `lines` (which reads the counts and writes the lines, counting them) into a new list that
// replaces `path` when whole. A count that does not read leaves the list empty, as the window
// always showed it; an I/O error or a stop leaves the old list.
template<typename Lines>
qint64 writeList(const QString &path, GeneratorProgress *progress, Lines lines)
{
    ListWriter out(path);
    qint64 written = 0;
    try {
        lines(out, [&] {
            if (++written % kProgressStep == 0)
                report(progress, written);
        });
    } catch (const GenerationCancelled &) {
        throw;
    } catch (const WriteError &) {
        throw;
    } catch (const Error &) {
        ListWriter empty(path);
        empty.commit();
        throw;
    }
    report(progress, written);
    out.commit();
    return written;
}

} // namespace

qint64 writeOneCounterList(const QString &path, const OneCounterFields &f,
                           GeneratorProgress *progress)
{
    return writeList(path, progress, [&f](ListWriter &out, const auto &counted) {
        const qint64 start = toInteger(f.start);
        const qint64 end = toInteger(f.end);
        if (end < start)
            return;
        const QByteArray prefix = toCp936(f.prefix);
        const QByteArray suffix = toCp936(f.suffix);
        const qint64 rate = toInteger(f.rate);
        const qsizetype most = prefix.size() + suffix.size() + 20 + 2;
        for (qint64 i = start; i <= end; ++i) {
            char *const begin = out.reserve(most);
            char *p = put(begin, prefix);
            p = put(p, rate * i);
            p = put(p, suffix);
            *p++ = '\r';
            *p++ = '\n';
            out.advance(p - begin);
            counted();
        }
    });
}

qint64 writeTwoCounterList(const QString &path, const TwoCounterFields &f,
                           GeneratorProgress *progress)
{
    qint64 second = toInteger(f.secondStart); // before the file is touched
    return writeList(path, progress, [&f, &second](ListWriter &out, const auto &counted) {
        const qint64 start = toInteger(f.start);
        const qint64 end = toInteger(f.end);
        if (end < start)
            return;
        const QByteArray front = toCp936(f.front);
        const QByteArray middle = toCp936(f.middle);
        const QByteArray back = toCp936(f.back);
        const qsizetype most = front.size() + middle.size() + back.size() + 20 + 20 + 2;
        for (qint64 i = start; i <= end; ++i) {
            char *const begin = out.reserve(most);
            char *p = put(begin, front);
            p = put(p, i);
            p = put(p, middle);
            p = put(p, second++);
            p = put(p, back);
            *p++ = '\r';
            *p++ = '\n';
            out.advance(p - begin);
            counted();
        }
    });
}

} // namespace lumitra
