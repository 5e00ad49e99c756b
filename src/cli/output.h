#pragma once

#include "core/files/atomicfile.h"
#include "core/files/results.h"

#include <QString>

#include <cstdio>
#include <memory>

namespace lumitra::cli {

// Where `lumitra scan` writes its results: standard output, or a file. A file is written page by
// page into "<file>.part" (so a kill loses nothing already found) and takes its name only when
// the search has ended.
class ResultOutput
{
public:
    enum class Format { Text, Csv, JsonLines };

    // With `append`, a file's earlier content is kept and the results follow it (a resumed
    // search adds to what the stopped one wrote).
    ResultOutput(Format format, const QString &path, bool newOnly, bool append = false);
    // Whether results say if they are new (they can only with a history).
    void setHistory(bool history) { m_history = history; }
    // Whether results are threads (CSV: their author, replies, views and pin as columns).
    void setThreads(bool threads) { m_threads = threads; }
    ~ResultOutput();

    void begin();                                // throws WriteError
    void write(const QList<ResultEntry> &entries); // throws WriteError
    void finish();                               // throws WriteError; nothing after a failed write
    qint64 written() const { return m_written; }
    QString partialPath() const;
    bool failed() const { return m_failed; }
    // After a failed write: where what was found before it is kept (empty when nowhere).
    QString keptAt() const { return m_keptAt; }

    // "title|address"; a thread whose row showed its author or replies followed by a tab, its
    // author, a tab and its replies ("" for what the row did not show).
    static QByteArray textLine(const ResultEntry &e);
    // A JSON object a line; a thread's with its author, replies, views (null where the page
    // showed none) and pin.
    static QByteArray jsonLine(const ResultEntry &e, bool history, bool threads = false);

private:
    void send(const QByteArray &bytes);

    Format m_format;
    QString m_path;
    bool m_newOnly;
    bool m_append;
    bool m_history = false;
    bool m_threads = false;
    std::unique_ptr<AtomicFile> m_file;
    qint64 m_written = 0;
    bool m_failed = false;
    QString m_keptAt;
};

} // namespace lumitra::cli
