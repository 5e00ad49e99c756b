#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace lumitra {

// Reads a text file line by line:
// - a line ends at LF or CR LF, neither belongs to it; a CR not followed by LF is dropped;
// - lines have no length limit;
// - the reader is at the end when no byte is left, or when the next line would begin
//   with 0x1A (Ctrl-Z);
// - reading a line at the end yields an empty line.
// Lines come back as the file's bytes (code page 936); decode them with fromCp936.
class LineReader
{
public:
    // Throws Error("Cannot open file <path>") when the file cannot be opened.
    explicit LineReader(const QString &path);

    bool atEnd();
    QByteArray readLine(); // throws on a read error

private:
    bool fill();

    QFile m_file;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_exhausted = false;
};

// The number of lines a LineReader gives for the file.
qint32 countLines(const QString &path);

// The address of a list line: the text before its first blank, or the whole line.
QString addressOfLine(const QString &line);

} // namespace lumitra
