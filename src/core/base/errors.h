#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace lumitra {

// A failure in two voices: the window's (the toolkit's English messages its error box has always
// shown, kept as they are) and the command line's, in Chinese.
struct Said
{
    QString window;
    QString words;
};

// An error that ends the handler it happens in. Handlers show its message in the
// standard error box; nothing else catches it unless it is expected there.
class Error : public std::exception
{
public:
    explicit Error(QString message)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8())
    {
    }
    explicit Error(const Said &said) : Error(said.window) { m_words = said.words; }
    const QString &message() const noexcept { return m_message; }
    // The command line's words for it (the message itself when it has no others).
    const QString &words() const noexcept { return m_words.isEmpty() ? m_message : m_words; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QString m_words;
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

Said invalidInteger(const QString &text);
Said cannotOpen(const QString &path);
Said cannotCreate(const QString &path);
// `error` is the system's error number, or 0 when `reason` is a text already.
Said ioError(const QString &path, int error, const QString &reason = {});
inline QString invalidIntegerMessage(const QString &text) { return invalidInteger(text).window; }
inline QString cannotOpenMessage(const QString &path) { return cannotOpen(path).window; }

// The system's reason for an error number, in Chinese for the common ones.
QString systemReasonWords(int error);

// The text of the standard error box: the message, with a full stop appended when the
// message is not empty and its last character sorts after ".".
QString errorBoxText(const QString &message);

} // namespace lumitra
