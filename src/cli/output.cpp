/*
 * Formats search results as text, CSV or JSON lines, and sends the bytes to standard output or,
 * when a path is given, to an AtomicFile that is committed only at the end. Calls go in this
 * order: begin, then write for each batch, then finish. begin may read the old file for append and
 * writes the CSV header. The first failed send sets m_failed, after which send and finish do
 * nothing and the file is never committed.
 */
#include "cli/output.h"

#include "core/base/errors.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>

namespace lumitra::cli {

ResultOutput::ResultOutput(Format format, const QString &path, bool newOnly, bool append)
    : m_format(format), m_path(path), m_newOnly(newOnly), m_append(append)
{
}

ResultOutput::~ResultOutput() = default;

QString ResultOutput::partialPath() const
{
    return m_path.isEmpty() ? QString() : m_path + QStringLiteral(".part");
}

void ResultOutput::begin()
{
    QByteArray earlier;
    if (!m_path.isEmpty()) {
        // With append, the old content is read before the AtomicFile is created on the same path.
        // When that file is not direct, the old bytes are written into it first, so the committed
        // file still starts with them.
        if (m_append && QFileInfo(m_path).isFile()) {
            QFile file(m_path);
            if (!file.open(QIODevice::ReadOnly))
                throw Error(QStringLiteral("无法读取 %1：%2").arg(quoted(m_path), file.errorString()));
            earlier = file.readAll();
        }
        m_file = std::make_unique<AtomicFile>(m_path, AtomicFile::Durability::Synced, partialPath());
        if (!m_file->isDirect() && !earlier.isEmpty())
            send(earlier);
    }
    // The CSV header is written only when no earlier content was kept, so an appended CSV does not
    // repeat it. Standard output always gets one.
    if (m_format == Format::Csv && earlier.isEmpty())
        send(resultHeader(ResultFormat::Csv, m_threads));
}

QByteArray ResultOutput::textLine(const ResultEntry &e)
{
    QString line = resultLine(e);
    // Tabs in the author become spaces, so a thread row keeps exactly three tab-separated fields.
    if (e.thread && (!e.author.isEmpty() || e.replies >= 0))
        line += QLatin1Char('\t') + oneLineText(e.author).replace(QLatin1Char('\t'), QLatin1Char(' ')) + QLatin1Char('\t') + countText(e.replies);
    return (line + QLatin1Char('\n')).toUtf8();
}

QByteArray ResultOutput::jsonLine(const ResultEntry &e, bool history, bool threads)
{
    QJsonObject o;
    o.insert(QStringLiteral("title"), savedText(e.title));
    o.insert(QStringLiteral("address"), savedText(e.address));
    if (threads || e.thread) {
        o.insert(QStringLiteral("author"), e.thread ? QJsonValue(savedText(e.author)) : QJsonValue());
        o.insert(QStringLiteral("replies"), e.replies >= 0 ? QJsonValue(e.replies) : QJsonValue());
        o.insert(QStringLiteral("views"), e.views >= 0 ? QJsonValue(e.views) : QJsonValue());
        o.insert(QStringLiteral("sticky"), e.sticky);
        o.insert(QStringLiteral("time"), e.time.isEmpty() ? QJsonValue() : QJsonValue(savedText(e.time)));
    }
    o.insert(QStringLiteral("page"), savedText(e.page));
    o.insert(QStringLiteral("line"), e.line);
    // Without a history, "new" and "first_seen" are null. A firstSeen of zero or less is null too;
    // otherwise it is written as UTC ISO time with milliseconds.
    o.insert(QStringLiteral("new"), history ? QJsonValue(e.isNew) : QJsonValue());
    o.insert(QStringLiteral("first_seen"),
             history && e.firstSeen > 0
                 ? QJsonValue(QDateTime::fromMSecsSinceEpoch(e.firstSeen, Qt::UTC).toString(Qt::ISODateWithMs))
                 : QJsonValue());
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

void ResultOutput::write(const QList<ResultEntry> &entries)
{
    QByteArray bytes;
    for (const ResultEntry &e : entries) {
        if (m_newOnly && !e.isNew)
            continue;
        switch (m_format) {
        case Format::Text:
            bytes += textLine(e);
            break;
        case Format::Csv:
            bytes += resultEntryBytes(e, ResultFormat::Csv, m_threads);
            break;
        case Format::JsonLines:
            bytes += jsonLine(e, m_history, m_threads);
            break;
        }
        ++m_written;
    }
    if (!bytes.isEmpty())
        send(bytes);
}

void ResultOutput::finish()
{
    if (m_file && !m_failed) {
        m_file->commit();
        m_file.reset();
    }
}

void ResultOutput::send(const QByteArray &bytes)
{
    if (m_failed)
        return;
    if (m_file) {
        try {
            m_file->write(bytes); // unbuffered: on disk page by page
        } catch (const WriteError &) {
            m_failed = true;
            // Where the partial file was kept is recorded for the caller's message before the
            // error is passed on.
            m_keptAt = m_file->partialKept();
            throw;
        }
        return;
    }
    // A short write or a failed flush of standard output becomes a WriteError carrying errno.
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size())
        || std::fflush(stdout) != 0) {
        m_failed = true;
        throw WriteError(ioError(QStringLiteral("stdout"), errno));
    }
}

} // namespace lumitra::cli
