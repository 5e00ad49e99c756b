#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace lumitra {

// An error that ends the handler it happens in. Handlers show its message in the
// standard error box; nothing else catches it unless it is expected there.
class Error : public std::exception
{
public:
    explicit Error(QString message)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8())
    {
    }
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A file of the program could not be written. The search reports these even where it
// ignores other errors, so that a lost keyword list or breakpoint never goes unnoticed.
class WriteError : public Error
{
public:
    using Error::Error;
};

// A value from a file or an entry field as messages quote it: at most kQuotedLength characters,
// with "…" after the cut, so that a huge value can never stall the box that shows it.
inline constexpr qsizetype kQuotedLength = 200;
QString quoted(const QString &value);

QString invalidIntegerMessage(const QString &text);
QString cannotOpenMessage(const QString &path);
QString cannotCreateMessage(const QString &path);
QString ioErrorMessage(const QString &path, const QString &reason);

// The text of the standard error box: the message, with a full stop appended when the
// message is not empty and its last character sorts after ".".
QString errorBoxText(const QString &message);

} // namespace lumitra
