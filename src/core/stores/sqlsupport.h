#pragma once

// What the stores on the history database share: times as text, values bound and read by
// name, reads that answer rows or a problem, and write transactions that wait their turn.

#include "core/base/expected.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace lumitra::sql {

// ISO 8601 UTC with milliseconds, as every time column holds it.
QString timeText(const QDateTime &t);
QDateTime timeFrom(const QVariant &v);
// Text columns are NOT NULL: an empty text is stored as '' (Qt binds a null string as NULL).
QVariant text(const QString &s);

QString problemWith(const QSqlError &error);
inline Problem failed(const QSqlError &error) { return problem(problemWith(error)); }

// The values of a query's current row, by column name.
class Columns
{
public:
    explicit Columns(const QSqlQuery &q) : m_q(q) {}
    QVariant value(const char *name) const { return m_q.value(QLatin1String(name)); }
    QString text(const char *name) const { return value(name).toString(); }
    qint64 number(const char *name) const { return value(name).toLongLong(); }
    qint32 line(const char *name) const { return value(name).toInt(); }
    bool flag(const char *name) const { return value(name).toBool(); }
    QDateTime time(const char *name) const { return timeFrom(value(name)); }

private:
    const QSqlQuery &m_q;
};

// Runs a statement with its values bound; a read is positioned before its first row.
Expected<QSqlQuery> run(const QString &connection, const QString &sql, const QVariantList &values = {});

template <typename Row, typename Make>
Expected<QList<Row>> rowsOf(Expected<QSqlQuery> query, Make make)
{
    if (!query)
        return problem(query.problem());
    QList<Row> rows;
    while (query->next())
        rows.append(make(*query));
    if (query->lastError().isValid())
        return failed(query->lastError());
    return rows;
}

// The first column of the first row.
Expected<QVariant> single(const QString &connection, const QString &sql, const QVariantList &values = {});

// A write transaction that takes the database's write lock at once (BEGIN IMMEDIATE), waiting
// for another writer as long as the connection's busy timeout allows: several programs record
// at once, each in short transactions. Rolled back unless committed.
class WriteTransaction
{
public:
    explicit WriteTransaction(QString connection);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

    const Done &begun() const { return m_begun; }
    Done commit();
    void rollback();

private:
    QString m_connection;
    Done m_begun;
    bool m_open = false;
};

} // namespace lumitra::sql
