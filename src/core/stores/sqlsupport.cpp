/*
 * Helpers the history stores share on a named Qt SQL connection: run prepares, binds values by
 * position and executes each statement, single reads through it, and WriteTransaction sends BEGIN
 * IMMEDIATE, COMMIT and ROLLBACK the same way.
 */
#include "core/stores/sqlsupport.h"

#include <QSqlDatabase>

namespace lumitra::sql {

QString timeText(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime timeFrom(const QVariant &v)
{
    if (v.isNull())
        return {};
    // Falls back to plain ISO 8601, so times stored without milliseconds still read.
    QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(v.toString(), Qt::ISODate);
    return t;
}

QVariant text(const QString &s)
{
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

QString problemWith(const QSqlError &error)
{
    return error.text().trimmed();
}

Expected<QSqlQuery> run(const QString &connection, const QString &sql, const QVariantList &values)
{
    // The false leaves the connection as it is instead of opening it.
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return failed(q.lastError());
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        return failed(q.lastError());
    return q;
}

Expected<QVariant> single(const QString &connection, const QString &sql, const QVariantList &values)
{
    auto q = run(connection, sql, values);
    if (!q)
        return problem(q.problem());
    // No row and no error gives a null QVariant, so an empty result differs from a failed read.
    if (!q->next())
        return q->lastError().isValid() ? Expected<QVariant>(failed(q->lastError())) : Expected<QVariant>(QVariant());
    return q->value(0);
}

WriteTransaction::WriteTransaction(QString connection)
    : m_connection(std::move(connection))
{
    auto q = run(m_connection, QStringLiteral("BEGIN IMMEDIATE"));
    if (q)
        m_open = true;
    else
        m_begun = problem(q.problem());
}

WriteTransaction::~WriteTransaction()
{
    rollback();
}

Done WriteTransaction::commit()
{
    // After a commit or rollback this gives "no transaction"; if BEGIN failed, that problem.
    if (!m_open)
        return m_begun ? Done(problem(QStringLiteral("no transaction"))) : m_begun;
    auto q = run(m_connection, QStringLiteral("COMMIT"));
    if (!q)
        return problem(q.problem()); // still open: the destructor rolls it back
    m_open = false;
    return {};
}

void WriteTransaction::rollback()
{
    if (!m_open)
        return;
    // Cleared first, so a failed ROLLBACK is never retried and the destructor after a commit does
    // nothing.
    m_open = false;
    (void)run(m_connection, QStringLiteral("ROLLBACK"));
}

} // namespace lumitra::sql
