#pragma once

#include "core/base/expected.h"

#include <QString>

namespace lumitra {

// A proxy a watch's rounds (or a scan) go through: "http://host:port", "https://…" or
// "socks5://…", with "user:password@" where it asks for them. Shown only masked.
struct ProxyAddress
{
    QString scheme; // http, https, socks5
    QString host;
    quint16 port = 0;
    QString user;
    QString password;

    bool isEmpty() const { return host.isEmpty(); }
    QString server() const;   // "socks5://127.0.0.1:1080": what the engine is told
    QString masked() const;   // "http://user:***@proxy.example:8080"
    QString text() const;     // as it is kept, secrets and all
};

// A proxy's address as the user writes it; "" for none. A scheme other than the three, no host,
// or a port that is no port is refused with the reason.
Expected<ProxyAddress> parseProxy(const QString &text);
// A kept proxy's address as it may be shown ("" for none, or for one that no longer reads).
QString maskedProxy(const QString &text);

} // namespace lumitra
