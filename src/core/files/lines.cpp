/*
 * Reads list files as bytes. LineReader pulls 64 KiB chunks from a device and cuts lines at LF.
 * scanList makes one pass in 2 MiB chunks to count lines and decide the encoding. ListReader then
 * reads the same file with that scan's result, and listLines chains the two. spoolList copies a
 * descriptor that cannot be read twice into a device, with a byte cap.
 */
#include "core/files/lines.h"

#include "core/base/errors.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <limits>
#include <poll.h>
#include <unistd.h>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumitra {

namespace {
constexpr qsizetype kChunk = 1 << 16;
constexpr qsizetype kScanChunk = 1 << 21;
// Only the first three bytes are compared; the terminating zero is never used.
const char kUtf8Mark[] = "\xEF\xBB\xBF";
} // namespace

LineReader::LineReader(const QString &path)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        throw Error(cannotOpen(path));
    m_device = file.get();
    // The device pointer is taken before the move; moving the unique_ptr keeps the same QFile, so
    // the pointer stays valid.
    m_owned = std::move(file);
}

LineReader::LineReader(QIODevice *device)
    : m_device(device)
{
}

LineReader::~LineReader() = default;

bool LineReader::fill()
{
    if (m_exhausted)
        return false;
    if (m_pos > 0) {
        // Consumed bytes are dropped before growing the buffer. Because readLine marks a whole
        // LF-less buffer as consumed before refilling, the buffer stays near one chunk even for a
        // gigabyte line.
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    const qsizetype old = m_buffer.size();
    m_buffer.resize(old + kChunk);
    const qint64 got = m_device->read(m_buffer.data() + old, kChunk);
    if (got < 0) {
        m_buffer.resize(old);
        const auto *file = qobject_cast<QFile *>(m_device);
        // The file name is known only when the device is a QFile; otherwise it is left empty, and
        // the device's own error text is passed along.
        throw Error(ioError(file ? file->fileName() : QString(), 0, m_device->errorString()));
    }
    m_buffer.resize(old + got);
    // Once a read returns nothing, later calls return false without asking the device again.
    if (got == 0)
        m_exhausted = true;
    return got > 0;
}

bool LineReader::atEnd()
{
    if (m_pos >= m_buffer.size() && !fill())
        return true;
    // Ctrl-Z counts only at the position where the next line would begin; inside a line it is
    // ordinary text.
    return m_buffer.at(m_pos) == '\x1a';
}

void LineReader::skipBytes(qsizetype bytes)
{
    while (bytes > 0) {
        if (m_pos >= m_buffer.size() && !fill())
            return;
        // Running out of data ends the skip early, without an error.
        const qsizetype step = std::min(bytes, m_buffer.size() - m_pos);
        m_pos += step;
        bytes -= step;
    }
}

QByteArray LineReader::readLine(qsizetype most)
{
    QByteArray line;
    m_cut = false;
    if (atEnd())
        return line;
    for (;;) {
        const char *start = m_buffer.constData() + m_pos;
        const qsizetype available = m_buffer.size() - m_pos;
        const auto *lf = static_cast<const char *>(std::memchr(start, '\n', size_t(available)));
        const qsizetype length = lf ? lf - start : available;
        // When the line would pass `most`, only what still fits is kept and m_cut is set. Later
        // chunks of the same line then append nothing: first a zero-length append, then the else
        // branch is closed. Example: with most 4, "abcdef\n" gives "abcd" and a cut.
        if (most >= 0 && line.size() + length > most) {
            line.append(start, std::max<qsizetype>(0, most - line.size()));
            m_cut = true;
        } else if (!m_cut) {
            line.append(start, length);
        }
        if (lf) {
            // The added 1 steps past the LF, which belongs to no line.
            m_pos += length + 1;
            break;
        }
        // There is no LF in the buffer, so all of it is consumed and fill may discard it. If the
        // data ends here, the text so far is the last line.
        m_pos = m_buffer.size();
        if (!fill())
            break;
    }
    // Every CR is removed, not only the one before the LF.
    if (line.contains('\r'))
        line.removeIf([](char c) { return c == '\r'; });
    return line;
}

namespace {

struct Counted
{
    qint64 lineFeeds = 0;
    bool ascii = true;  // no byte above 0x7F
    bool ctrlZ = false; // some byte is 0x1A
};

// Line feeds in a block, whether every byte is ASCII and whether a Ctrl-Z is there, in one pass:
// sixteen bytes a step where SSE2 is at hand (it is on every x86-64), one otherwise.
Counted countBlock(const unsigned char *p, qsizetype n)
{
    Counted c;
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i sub = _mm_set1_epi8('\x1a');
    __m128i high = _mm_setzero_si128();
    __m128i z = _mm_setzero_si128();
    while (n - i >= 16) {
        // Per-byte counters, summed before any of them can overflow.
        __m128i counts = _mm_setzero_si128();
        // Each byte counter gains at most 1 per step and would wrap at 256, so the loop runs 255
        // steps at most before the counters are summed.
        const qsizetype steps = std::min<qsizetype>(255, (n - i) / 16);
        for (qsizetype k = 0; k < steps; ++k, i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            // A matching byte compares to 0xFF, which is -1, so subtracting it adds 1 to that
            // byte's count.
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(bytes, lf));
            z = _mm_or_si128(z, _mm_cmpeq_epi8(bytes, sub));
            high = _mm_or_si128(high, bytes);
        }
        // Sum of absolute differences against zero adds the eight byte counts of each half into
        // two 64-bit lanes.
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        c.lineFeeds += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
    }
    // The OR of every byte has a top bit set only if some byte was 0x80 or above; movemask
    // collects those top bits.
    c.ascii = _mm_movemask_epi8(high) == 0;
    c.ctrlZ = _mm_movemask_epi8(z) != 0;
#endif
    for (; i < n; ++i) {
        c.lineFeeds += p[i] == '\n';
        c.ascii = c.ascii && p[i] < 0x80;
        c.ctrlZ = c.ctrlZ || p[i] == 0x1A;
    }
    return c;
}

} // namespace

ListScan scanList(const QString &path, const std::atomic<bool> *cancel)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(cannotOpen(path));

    ListScan scan;
    // The 4 extra bytes make room for the at most 3 bytes of a cut UTF-8 sequence carried in front
    // of a full chunk.
    const auto buffer = std::make_unique<char[]>(size_t(kScanChunk) + 4);
    const auto *bytes = reinterpret_cast<const unsigned char *>(buffer.get());
    qint64 lineFeeds = 0;
    bool any = false;          // the list has at least one byte
    // Starting at LF makes a Ctrl-Z at the file's first byte a line start, and gives an empty file
    // zero lines.
    char last = '\n';          // the list's last byte so far
    bool utf8 = true;          // valid UTF-8 so far
    qsizetype carried = 0;     // bytes of a UTF-8 sequence cut by the chunk's end
    bool first = true;
    bool ended = false;        // a line began with 0x1A: the list ends there

    while (!ended) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            break;
        const qint64 got = file.read(buffer.get() + carried, kScanChunk);
        if (got < 0)
            throw Error(ioError(path, 0, file.errorString()));
        if (got == 0)
            break;
        qsizetype from = carried;
        qsizetype to = carried + got;
        if (first) {
            first = false;
            // The mark is looked for only in the first chunk, and only when at least three bytes
            // came.
            if (got >= 3 && std::memcmp(buffer.get() + from, kUtf8Mark, 3) == 0) {
                scan.utf8Mark = true;
                from += 3;
            }
        }
        Counted counted = countBlock(bytes + from, to - from);
        // A Ctrl-Z that begins a line ends the list; one inside a line is text.
        for (qsizetype at = from; counted.ctrlZ && at < to;) {
            const auto *z = static_cast<const char *>(std::memchr(buffer.get() + at, '\x1a', size_t(to - at)));
            if (!z)
                break;
            const qsizetype zi = z - buffer.get();
            // For the chunk's first counted byte, the byte before it is the previous chunk's last
            // byte, kept in `last`.
            const bool lineStart = zi == from ? last == '\n' : buffer[zi - 1] == '\n';
            if (lineStart) {
                to = zi;
                ended = true;
                // The block is counted again so that line feeds and the ASCII test cover only the
                // bytes before the Ctrl-Z.
                counted = countBlock(bytes + from, to - from);
                break;
            }
            at = zi + 1;
        }
        lineFeeds += counted.lineFeeds;
        if (to > from) {
            any = true;
            last = buffer[to - 1];
        }
        // Encoding: ASCII needs no more; otherwise whole sequences are checked and one cut by
        // the chunk's end is carried into the next.
        if (utf8 && !scan.utf8Mark) {
            // A chunk that is all ASCII, with nothing carried in, cannot break UTF-8, so the check
            // is skipped.
            if (counted.ascii && carried == 0) {
                carried = 0;
            } else {
                const char *validEnd = buffer.get() + to;
                if (!ended) {
                    const char *back = validEnd;
                    int steps = 0;
                    // The loop steps back over up to three continuation bytes. If a lead byte
                    // comes before them, that sequence is held back whole, even when it is
                    // complete. Example: a chunk ending E4 BD carries both bytes; one ending E4 BD
                    // A0 carries all three.
                    while (back > buffer.get() && steps < 3 && (static_cast<unsigned char>(back[-1]) & 0xC0) == 0x80) {
                        --back;
                        ++steps;
                    }
                    if (back > buffer.get() && static_cast<unsigned char>(back[-1]) >= 0xC0)
                        validEnd = back - 1;
                }
                // The check starts at the buffer's start, so bytes carried from the last chunk are
                // checked with their continuation. Once the result is false, the test above stops
                // all further checks.
                utf8 = isValidUtf8(QByteArrayView(buffer.get(), validEnd - buffer.get()));
                carried = (buffer.get() + to) - validEnd;
                std::memmove(buffer.get(), validEnd, size_t(carried));
            }
        } else {
            // With a mark, or after invalid UTF-8 has been seen, the encoding is settled and
            // nothing needs carrying.
            carried = 0;
        }
    }
    // Bytes still held back at the end of the file are checked here.
    if (utf8 && carried > 0) // the last sequence: whole, or cut by the end of the file
        utf8 = isValidUtf8(QByteArrayView(buffer.get(), carried));
    // A last line without LF still counts: "a\nb" gives 1 LF plus 1, so 2 lines, while "a\n" gives
    // 1.
    const qint64 lines = lineFeeds + (any && last != '\n' ? 1 : 0);
    scan.lines = qint32(std::min<qint64>(lines, std::numeric_limits<qint32>::max()));
    scan.encoding = textFileEncoding(scan.utf8Mark, utf8);
    return scan;
}

qint32 countLines(const QString &path)
{
    return scanList(path).lines;
}

ListReader::ListReader(const QString &path, const ListScan &scan)
    : m_lines(path), m_encoding(scan.encoding)
{
    // The mark is skipped so that it does not become part of the first line.
    if (scan.utf8Mark)
        m_lines.skipBytes(3);
}

Expected<qint64> spoolList(int fd, QIODevice &target, qint64 most, const std::function<bool()> &cancelled)
{
    std::vector<char> buffer(static_cast<size_t>(kChunk));
    qint64 copied = 0;
    for (;;) {
        if (cancelled && cancelled())
            return problem(QStringLiteral("已停止（读入了 %1 字节）").arg(copied));
        pollfd waiting{fd, POLLIN, 0};
        // The 200 ms wait makes `cancelled` be asked at least that often while the descriptor
        // stays silent.
        const int ready = ::poll(&waiting, 1, 200);
        if (ready < 0 && errno != EINTR)
            return problem(systemReasonWords(errno));
        // A timeout or an interrupted wait goes back to the cancel check.
        if (ready <= 0)
            continue;
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return problem(systemReasonWords(errno));
        }
        if (got == 0)
            return copied;
        // The cap is tested before writing, so `target` never gets more than `most` bytes; the
        // message gives `most` in whole megabytes (most >> 20).
        if (copied + got > most)
            return problem(QStringLiteral("超过 %1 MB，不像是网址列表").arg(most >> 20));
        if (target.write(buffer.data(), got) != got)
            return problem(target.errorString());
        copied += got;
    }
}

QString addressOfLine(const QString &line)
{
    qsizetype start = 0;
    while (start < line.size() && (line.at(start) == QLatin1Char(' ') || line.at(start) == QLatin1Char('\t')))
        ++start;
    // Only a space ends the address; a tab after the address stays in it.
    const qsizetype blank = line.indexOf(QLatin1Char(' '), start);
    return blank < 0 ? line.mid(start) : line.mid(start, blank - start);
}

Expected<QStringList> listLines(const QString &path, qint64 skip, qint32 most)
{
    try {
        const ListScan scan = scanList(path);
        // The count comes from the scan, so a list that is too long is refused before any line is
        // decoded; lines after a line-starting Ctrl-Z are not counted.
        if (scan.lines - skip > most)
            return problem(QStringLiteral("网址列表太长：%1 行（最多 %2 行）").arg(scan.lines - skip).arg(most));
        ListReader reader(path, scan);
        QStringList lines;
        // Skipped lines are still read, because that is how the reader moves past them.
        for (qint64 n = 0; !reader.atEnd(); ++n) {
            QString line = reader.readLine();
            if (n >= skip)
                lines << std::move(line);
        }
        return lines;
    } catch (const Error &e) {
        // An open or read error from the scan or the reader comes back as a problem instead of an
        // exception.
        return problem(e.words());
    }
}

} // namespace lumitra
