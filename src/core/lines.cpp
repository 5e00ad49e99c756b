/*
 * Reads address lists as byte lines and measures them before a search. LineReader buffers a
 * QIODevice in 64 KiB reads and returns lines split at LF with each CR removed. ListReader wraps
 * one, skips the UTF-8 mark that scanList found and decodes each line with the encoding scanList
 * chose. scanList makes one pass in 1 MiB chunks, counting lines and checking UTF-8 validity with
 * a few carried bytes, so a sequence cut at a chunk's end is checked whole. Both treat a 0x1A byte
 * that starts a line as the end of the text.
 */
#include "core/lines.h"

#include "core/errors.h"

#include <QFile>

#include <cstring>
#include <limits>

namespace lumitra {

namespace {
constexpr qsizetype kChunk = 1 << 16;
constexpr qsizetype kScanChunk = 1 << 20;
const char kUtf8Mark[] = "\xEF\xBB\xBF";
} // namespace

LineReader::LineReader(const QString &path)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        throw Error(cannotOpenMessage(path));
    m_device = file.get();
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
    // Consumed bytes go before more are read. readLine moves m_pos to the end before each refill,
    // so even a very long line leaves at most one chunk here while the line itself grows inside
    // readLine.
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    const qsizetype old = m_buffer.size();
    m_buffer.resize(old + kChunk);
    const qint64 got = m_device->read(m_buffer.data() + old, kChunk);
    if (got < 0) {
        // The size goes back to the bytes actually read, and the message names the file only when
        // the device is a QFile.
        m_buffer.resize(old);
        const auto *file = qobject_cast<QFile *>(m_device);
        throw Error(ioErrorMessage(file ? file->fileName() : QString(), m_device->errorString()));
    }
    m_buffer.resize(old + got);
    if (got == 0)
        m_exhausted = true;
    return got > 0;
}

bool LineReader::atEnd()
{
    if (m_pos >= m_buffer.size() && !fill())
        return true;
    // A successful fill leaves m_pos inside the buffer, so at() is in range; a 0x1A here ends the
    // text even when more bytes follow it.
    return m_buffer.at(m_pos) == '\x1a';
}

void LineReader::skipBytes(qsizetype bytes)
{
    while (bytes > 0) {
        if (m_pos >= m_buffer.size() && !fill())
            return;
        const qsizetype step = std::min(bytes, m_buffer.size() - m_pos);
        m_pos += step;
        bytes -= step;
    }
}

QByteArray LineReader::readLine()
{
    QByteArray line;
    if (atEnd())
        return line;
    for (;;) {
        const char *start = m_buffer.constData() + m_pos;
        const qsizetype available = m_buffer.size() - m_pos;
        const auto *lf = static_cast<const char *>(std::memchr(start, '\n', size_t(available)));
        const qsizetype length = lf ? lf - start : available;
        line.append(start, length);
        if (lf) {
            m_pos += length + 1;
            break;
        }
        m_pos = m_buffer.size();
        if (!fill())
            break;
    }
    // Every CR goes, not only one before the LF: a, CR, b, CR, LF gives "ab".
    if (line.contains('\r'))
        line.removeIf([](char c) { return c == '\r'; });
    return line;
}

ListScan scanList(const QString &path, const std::atomic<bool> *cancel)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(cannotOpenMessage(path));

    ListScan scan;
    // Room for one chunk plus the carried bytes, which are a lead byte and at most three
    // continuation bytes left from the chunk before.
    const auto buffer = std::make_unique<char[]>(size_t(kScanChunk) + 4);
    qint64 lines = 0;
    bool atLineStart = true;
    bool ended = false;    // a line start held 0x1A: the list ends there
    bool utf8 = true;      // valid UTF-8 so far
    qsizetype carried = 0; // bytes of a UTF-8 sequence cut by the chunk's end
    bool first = true;

    while (!ended) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            break;
        const qint64 got = file.read(buffer.get() + carried, kScanChunk);
        if (got < 0)
            throw Error(ioErrorMessage(path, file.errorString()));
        if (got == 0)
            break;
        const char *data = buffer.get() + carried;
        const char *end = data + got;
        const char *p = data;
        if (first) {
            first = false;
            if (got >= 3 && std::memcmp(data, kUtf8Mark, 3) == 0) {
                scan.utf8Mark = true;
                p += 3;
            }
        }
        // Lines: one memchr a line, and a look at each line's first byte.
        const char *linesEnd = end;
        // A line counts at its first byte, so "a\nb" and "a\nb\n" both give 2 and an empty file
        // gives 0. Bytes after a line-starting 0x1A are neither counted nor checked.
        for (const char *q = p; q < end;) {
            if (atLineStart) {
                if (*q == '\x1a') {
                    ended = true;
                    linesEnd = q;
                    break;
                }
                ++lines;
                atLineStart = false;
            }
            const auto *lf = static_cast<const char *>(std::memchr(q, '\n', size_t(end - q)));
            if (!lf)
                break;
            q = lf + 1;
            atLineStart = true;
        }
        // Encoding: validate whole sequences; carry a cut one into the next chunk.
        if (utf8 && !scan.utf8Mark) {
            const char *validEnd = linesEnd;
            if (!ended) {
                const char *back = linesEnd;
                int steps = 0;
                // Holds back the last sequence whenever a lead byte precedes the trailing
                // continuation bytes, even when the sequence is complete: a chunk ending C3 A9
                // carries both bytes into the next chunk, whose check starts at the buffer's front
                // and so includes them.
                while (back > buffer.get() && steps < 3 && (static_cast<unsigned char>(back[-1]) & 0xC0) == 0x80) {
                    --back;
                    ++steps;
                }
                if (back > buffer.get() && static_cast<unsigned char>(back[-1]) >= 0xC0)
                    validEnd = back - 1;
            }
            utf8 = isValidUtf8(QByteArrayView(buffer.get(), validEnd - buffer.get()));
            carried = linesEnd - validEnd;
            std::memmove(buffer.get(), validEnd, size_t(carried));
        } else {
            carried = 0;
        }
    }
    if (utf8 && carried > 0) // the last sequence: whole, or cut by the end of the file
        utf8 = isValidUtf8(QByteArrayView(buffer.get(), carried));
    scan.lines = qint32(std::min<qint64>(lines, std::numeric_limits<qint32>::max()));
    // An empty file, or one whose first byte is 0x1A, is taken as UTF-8.
    scan.encoding = (scan.utf8Mark || utf8) ? TextEncoding::Utf8 : TextEncoding::Cp936;
    return scan;
}

qint32 countLines(const QString &path)
{
    return scanList(path).lines;
}

ListReader::ListReader(const QString &path, const ListScan &scan)
    : m_lines(path), m_encoding(scan.encoding)
{
    if (scan.utf8Mark)
        m_lines.skipBytes(3);
}

QString addressOfLine(const QString &line)
{
    qsizetype start = 0;
    while (start < line.size() && (line.at(start) == QLatin1Char(' ') || line.at(start) == QLatin1Char('\t')))
        ++start;
    const qsizetype blank = line.indexOf(QLatin1Char(' '), start);
    return blank < 0 ? line.mid(start) : line.mid(start, blank - start);
}

} // namespace lumitra
