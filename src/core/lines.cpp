#include "core/lines.h"

#include "core/errors.h"

#include <limits>

namespace lumitra {

namespace {
constexpr qsizetype kChunk = 1 << 16;
}

LineReader::LineReader(const QString &path)
    : m_file(path)
{
    if (!m_file.open(QIODevice::ReadOnly))
        throw Error(cannotOpenMessage(path));
}

bool LineReader::fill()
{
    if (m_exhausted)
        return false;
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    const qsizetype old = m_buffer.size();
    m_buffer.resize(old + kChunk);
    const qint64 got = m_file.read(m_buffer.data() + old, kChunk);
    if (got < 0) {
        m_buffer.resize(old);
        throw Error(ioErrorMessage(m_file.fileName(), m_file.errorString()));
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
    return m_buffer.at(m_pos) == '\x1a';
}

QByteArray LineReader::readLine()
{
    QByteArray line;
    if (atEnd())
        return line;
    for (;;) {
        const qsizetype lf = m_buffer.indexOf('\n', m_pos);
        const qsizetype stop = lf < 0 ? m_buffer.size() : lf;
        line.append(m_buffer.constData() + m_pos, stop - m_pos);
        if (lf >= 0) {
            m_pos = lf + 1;
            break;
        }
        m_pos = m_buffer.size();
        if (!fill())
            break;
    }
    line.removeIf([](char c) { return c == '\r'; });
    return line;
}

qint32 countLines(const QString &path)
{
    LineReader reader(path);
    qint32 count = 0;
    while (!reader.atEnd() && count < std::numeric_limits<qint32>::max()) {
        reader.readLine();
        ++count;
    }
    return count;
}

QString addressOfLine(const QString &line)
{
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    return blank < 0 ? line : line.left(blank);
}

} // namespace lumitra
