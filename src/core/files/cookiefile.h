#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace lumitra {

// One cookie of a Netscape-format cookies file (the format of browser export add-ons and of
// command-line downloaders): seven tab-separated fields a line — domain, whether subdomains
// share it (TRUE/FALSE), path, secure only (TRUE/FALSE), expiry (Unix seconds, 0 for a session
// cookie), name, value. A "#HttpOnly_" prefix on the domain marks an HTTP-only cookie; other
// lines starting with "#", and blank lines, are comments.
struct NetscapeCookie
{
    QString domain; // without a leading dot
    bool includeSubdomains = false;
    QString path;
    bool secure = false;
    bool httpOnly = false;
    qint64 expires = 0; // Unix seconds; 0 for a session cookie
    QByteArray name;
    QByteArray value;
};

struct CookieFile
{
    QList<NetscapeCookie> cookies;
    QList<int> skippedLines; // 1-based line numbers of lines that are not cookies
};

CookieFile parseCookieFile(QByteArrayView bytes);

} // namespace lumitra
