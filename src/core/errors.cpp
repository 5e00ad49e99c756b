#include "core/errors.h"

namespace lumitra {

QString invalidIntegerMessage(const QString &text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

QString cannotOpenMessage(const QString &path)
{
    return QStringLiteral("Cannot open file %1").arg(path);
}

QString cannotCreateMessage(const QString &path)
{
    return QStringLiteral("Cannot create file %1").arg(path);
}

QString ioErrorMessage(const QString &path, const QString &reason)
{
    return QStringLiteral("I/O error: %1 (%2)").arg(reason, path);
}

QString errorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

} // namespace lumitra
