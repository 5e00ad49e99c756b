/*
 * Reads a Netscape cookies file line by line, keeping each line that passes every field check as a
 * cookie and recording the 1-based number of each line that does not.
 */
#include "core/files/cookiefile.h"

namespace lumitra {

namespace {

bool flag(QByteArrayView field, bool *value)
{
    if (field.compare("TRUE", Qt::CaseInsensitive) == 0)
        *value = true;
    else if (field.compare("FALSE", Qt::CaseInsensitive) == 0)
        *value = false;
    else
        return false;
    return true;
}

} // namespace

CookieFile parseCookieFile(QByteArrayView bytes)
{
    CookieFile file;
    int number = 0;
    // Numbers count every line, comments and blanks included; a trailing newline only adds an
    // empty last line, which is skipped.
    for (QByteArray line : bytes.toByteArray().split('\n')) {
        ++number;
        if (line.endsWith('\r'))
            line.chop(1);
        bool httpOnly = false;
        if (line.startsWith("#HttpOnly_")) {
            httpOnly = true;
            // The 10-character prefix is dropped and the rest is parsed like any other cookie
            // line.
            line.remove(0, 10);
        } else if (line.trimmed().isEmpty() || line.startsWith('#')) {
            continue;
        }
        const QList<QByteArray> fields = line.split('\t');
        NetscapeCookie c;
        c.httpOnly = httpOnly;
        bool ok = fields.size() == 7;
        qint64 expires = 0;
        if (ok) {
            QByteArray domain = fields[0].trimmed();
            if (domain.startsWith('.'))
                domain.remove(0, 1);
            c.domain = QString::fromUtf8(domain);
            c.path = QString::fromUtf8(fields[2]);
            c.name = fields[5];
            c.value = fields[6];
            expires = fields[4].toLongLong(&ok);
            // A negative expiry, a flag other than TRUE or FALSE in any case, an empty domain or
            // one with a space, a path without a leading "/", or a ";" in the name or value, or an
            // "=" in the name, rejects the line.
            ok = ok && expires >= 0 && flag(fields[1], &c.includeSubdomains) && flag(fields[3], &c.secure)
                 && !c.domain.isEmpty() && !c.domain.contains(QLatin1Char(' ')) && c.path.startsWith(QLatin1Char('/'))
                 && !c.name.isEmpty() && !c.name.contains(';') && !c.name.contains('=')
                 && !c.value.contains(';');
        }
        if (!ok) {
            file.skippedLines.append(number);
            continue;
        }
        c.expires = expires;
        file.cookies.append(c);
    }
    return file;
}

} // namespace lumitra
