#pragma once

#include "core/codepage.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <atomic>
#include <memory>

namespace lumitra {

// Reads text line by line:
// - a line ends at LF or CR LF, neither belongs to it; a CR not followed by LF is dropped;
// - lines have no length limit;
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
    QByteArray readLine(); // throws on a read error
    // Skips `bytes` bytes at the current position (a byte-order mark).
    void skipBytes(qsizetype bytes);

private:
    bool fill();

    std::unique_ptr<QIODevice> m_owned;
    QIODevice *m_device = nullptr;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_exhausted = false;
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

// An address list opened for a search: lines decoded with the list's encoding.
class ListReader
{
public:
    ListReader(const QString &path, const ListScan &scan); // throws Error
    bool atEnd() { return m_lines.atEnd(); }
    QString readLine() { return decode(m_lines.readLine(), m_encoding); }

private:
    LineReader m_lines;
    TextEncoding m_encoding;
};

// The address of a list line: blanks and tabs at its start are skipped, then the address is
// the text before the first blank, or the rest of the line.
QString addressOfLine(const QString &line);

} // namespace lumitra
