#pragma once

#include "core/files/codepage.h"
#include "core/base/expected.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace lumitra {

// Reads text line by line:
// - a line ends at LF or CR LF, neither belongs to it; a CR not followed by LF is dropped;
// - lines have no length limit, unless the reader is asked for at most so many bytes of a line:
//   then the rest of a longer line is skipped, never held;
// - the reader is at the end when no byte is left, or when the next line would begin
//   with 0x1A (Ctrl-Z);
// - reading a line at the end yields an empty line.
// Lines come back as the file's bytes; decode them with the file's encoding.
class LineReader
{
public:
    // Throws Error("Cannot open file <path>") when the file cannot be opened.
    explicit LineReader(const QString &path);
    // Reads from an open device the caller keeps alive.
    explicit LineReader(QIODevice *device);
    ~LineReader();

    bool atEnd();
    // Throws on a read error. With `most` >= 0, at most that many bytes of the line come back,
    // and lastLineCut() says whether there were more.
    QByteArray readLine(qsizetype most = -1);
    bool lastLineCut() const { return m_cut; }
    // Skips `bytes` bytes at the current position (a byte-order mark).
    void skipBytes(qsizetype bytes);

private:
    bool fill();

    std::unique_ptr<QIODevice> m_owned;
    QIODevice *m_device = nullptr;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_exhausted = false;
    bool m_cut = false;
};

// What reading a whole list tells: its line count (saturating at the 32-bit limit) and how its
// text is encoded: UTF-8 when it starts with the UTF-8 mark (which belongs to no line) or is
// valid UTF-8 throughout, code page 936 otherwise.
struct ListScan
{
    qint32 lines = 0;
    TextEncoding encoding = TextEncoding::Cp936;
    bool utf8Mark = false;
};

// Reads the file once in constant memory. `cancel`, when set, ends the scan early (the result
// is then incomplete). Throws Error when the file cannot be opened or read.
ListScan scanList(const QString &path, const std::atomic<bool> *cancel = nullptr);

// The number of lines a LineReader gives for the file.
qint32 countLines(const QString &path);

// The longest address a list may hold, in characters: more than any browser takes. A longer line
// is read only a little beyond it (its address then fails as too long), so that a list of one
// line of gigabytes costs no more memory than a normal one.
inline constexpr qsizetype kLongestAddress = 65536;

// An address list opened for a search: lines decoded with the list's encoding.
class ListReader
{
public:
    ListReader(const QString &path, const ListScan &scan); // throws Error
    bool atEnd() { return m_lines.atEnd(); }
    // A line, or the start of one longer than any address (which then exceeds kLongestAddress
    // characters, unless a blank ends its address earlier).
    QString readLine() { return decode(m_lines.readLine(kLongestAddress * 4 + 4), m_encoding); }

private:
    LineReader m_lines;
    TextEncoding m_encoding;
};

// The lines of a list after its first `skip` ones, decoded by the list's rules; why not, when the
// file cannot be read or holds more than `most` lines.
Expected<QStringList> listLines(const QString &path, qint64 skip = 0, qint32 most = 10'000'000);

// Copies a list that cannot be read twice (a pipe, a terminal, a device) from the open descriptor
// `fd` into `target`, at most `most` bytes. `cancelled` is asked between reads, and at least every
// 200 ms while nothing comes. Answers the number of bytes copied, or why the copy stopped (too
// long, a read error, cancelled).
Expected<qint64> spoolList(int fd, QIODevice &target, qint64 most, const std::function<bool()> &cancelled);

// The address of a list line: blanks and tabs at its start are skipped, then the address is
// the text before the first blank, or the rest of the line.
QString addressOfLine(const QString &line);

} // namespace lumitra
