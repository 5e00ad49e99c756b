#include "core/search/proxy.h"

#include <QUrl>

namespace lumitra {

QString ProxyAddress::server() const
{
    const QString shownHost = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return QStringLiteral("%1://%2:%3").arg(scheme, shownHost).arg(port);
}

QString ProxyAddress::masked() const
{
    if (isEmpty())
        return {};
    const QString who = user.isEmpty() ? QString() : QUrl::toPercentEncoding(user) + (password.isEmpty() ? QString() : QStringLiteral(":***")) + QLatin1Char('@');
    return server().replace(QStringLiteral("://"), QStringLiteral("://") + who);
}

QString ProxyAddress::text() const
{
    if (isEmpty())
        return {};
    const QString who = user.isEmpty() ? QString()
                                       : QString::fromLatin1(QUrl::toPercentEncoding(user))
                                             + (password.isEmpty() ? QString() : QLatin1Char(':') + QString::fromLatin1(QUrl::toPercentEncoding(password)))
                                             + QLatin1Char('@');
    return server().replace(QStringLiteral("://"), QStringLiteral("://") + who);
}

Expected<ProxyAddress> parseProxy(const QString &written)
{
    const QString text = written.trimmed();
    if (text.isEmpty())
        return ProxyAddress{};
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("socks5")))
        return problem(QStringLiteral("代理“%1”应写作 http://主机:端口、https://主机:端口 或 socks5://主机:端口").arg(text));
    if (url.host().isEmpty())
        return problem(QStringLiteral("代理地址缺少主机"));
    if (url.port() <= 0)
        return problem(QStringLiteral("代理地址缺少端口（1 到 65535）"));
    if ((!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() || url.hasFragment())
        return problem(QStringLiteral("代理地址只有主机和端口，没有路径"));
    return ProxyAddress{scheme, url.host(), quint16(url.port()), url.userName(QUrl::FullyDecoded), url.password(QUrl::FullyDecoded)};
}

QString maskedProxy(const QString &text)
{
    return parseProxy(text).value_or(ProxyAddress{}).masked();
}

} // namespace lumitra
