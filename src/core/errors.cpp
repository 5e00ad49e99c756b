/*
 * Builds the program's error messages, cutting every quoted value to a bounded length, and
 * finishes the text of the standard error box.
 */
#include "core/errors.h"

namespace lumitra {

QString quoted(const QString &value)
{
    if (value.size() <= kQuotedLength)
        return value;
    qsizetype cut = kQuotedLength;
    // A value of 250 characters keeps 200 and gains "…"; when the 200th is a high surrogate, 199
    // are kept instead.
    if (value.at(cut - 1).isHighSurrogate())
        --cut; // never half a character
    return value.left(cut) + QChar(0x2026);
}

QString invalidIntegerMessage(const QString &text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(quoted(text));
}

QString cannotOpenMessage(const QString &path)
{
    return QStringLiteral("Cannot open file %1").arg(quoted(path));
}

QString cannotCreateMessage(const QString &path)
{
    return QStringLiteral("Cannot create file %1").arg(quoted(path));
}

QString ioErrorMessage(const QString &path, const QString &reason)
{
    return QStringLiteral("I/O error: %1 (%2)").arg(reason, quoted(path));
}

QString errorBoxText(const QString &message)
{
    // Compares code units: "Cannot open file x" gains a full stop, while text ending in ")" or "."
    // stays as it is.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

} // namespace lumitra
