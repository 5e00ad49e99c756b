/*
 * Reads and writes named settings in the history's settings table, one row per name. It checks the
 * typed ones before keeping them: the default channels, the feed server's address and how many
 * hosts load at once.
 */
#include "core/preferences.h"

#include "core/channels.h"
#include "core/errors.h"
#include "core/history.h"
#include "core/sqlsupport.h"

#include <QRegularExpression>

namespace lumitra {

using namespace sql;

Expected<QString> Preferences::value(const QString &name) const
{
    const auto v = single(m_history.connectionName(), QStringLiteral("SELECT value FROM settings WHERE name = ?"), {name});
    if (!v)
        return problem(v.problem());
    return v->toString();
}

Done Preferences::setValue(const QString &name, const QString &value)
{
    // An empty value deletes the row instead of storing "". Any other value is an upsert, so a
    // name has at most one row.
    const auto q = value.isEmpty()
                       ? run(m_history.connectionName(), QStringLiteral("DELETE FROM settings WHERE name = ?"), {name})
                       : run(m_history.connectionName(),
                             QStringLiteral("INSERT INTO settings (name, value) VALUES (?, ?)"
                                            " ON CONFLICT (name) DO UPDATE SET value = excluded.value"),
                             {name, value});
    return q ? Done() : Done(problem(q.problem()));
}

Expected<QStringList> Preferences::defaultChannels() const
{
    const auto v = value(QStringLiteral("default_channels"));
    if (!v)
        return problem(v.problem());
    return channelLines(*v);
}

Done Preferences::setDefaultChannels(const QStringList &channels)
{
    // Every channel is parsed before anything is written, so one bad channel leaves the stored
    // list unchanged. The list is kept one channel per line.
    for (const QString &c : channels)
        if (const auto parsed = parseChannel(c); !parsed)
            return problem(parsed.problem());
    return setValue(QStringLiteral("default_channels"), channels.join(QLatin1Char('\n')));
}

Expected<QString> Preferences::feedServer() const
{
    return value(QStringLiteral("feed_server"));
}

Done Preferences::setFeedServer(const QString &address)
{
    // An empty address clears the setting; any other address must parse first.
    if (!address.isEmpty())
        if (const auto parsed = parseServerAddress(address); !parsed)
            return problem(parsed.problem());
    return setValue(QStringLiteral("feed_server"), address.trimmed());
}

int Preferences::parallelHosts() const
{
    const auto v = value(QStringLiteral("parallel_hosts"));
    bool ok = false;
    const int n = v ? v->toInt(&ok) : 0;
    // An unreadable, missing or out-of-range value gives 3: "12" or "x" both read as 3.
    return ok && n >= 1 && n <= 8 ? n : 3;
}

Done Preferences::setParallelHosts(int hosts)
{
    if (hosts < 1 || hosts > 8)
        return problem(QStringLiteral("同时载入的网站数应在 1 到 8 之间"));
    return setValue(QStringLiteral("parallel_hosts"), QString::number(hosts));
}

Expected<ServerAddress> parseServerAddress(const QString &given)
{
    const QString text = given.trimmed();
    ServerAddress a;
    QString host = text;
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon > 0 && !text.endsWith(QLatin1Char(']')) && text.count(QLatin1Char(':')) == 1) {
        bool ok = false;
        const int port = text.mid(colon + 1).toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return problem(QStringLiteral("端口 %1 无效").arg(quoted(text.mid(colon + 1))));
        a.port = quint16(port);
        host = text.left(colon);
    }
    // "[::1]" has its brackets removed, leaving "::1" for the IPv6 test.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    static const QRegularExpression ipv4(QStringLiteral("^((25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])\\.){3}(25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])$"));
    static const QRegularExpression ipv6(QStringLiteral("^[0-9A-Fa-f:]*:[0-9A-Fa-f:.]*$"));
    // Only numeric IPv4 or IPv6 addresses and "localhost" are accepted; other host names are
    // refused.
    if (!ipv4.match(host).hasMatch() && !ipv6.match(host).hasMatch() && host != QLatin1String("localhost"))
        return problem(QStringLiteral("%1 不是本机的一个地址（例如 127.0.0.1 或 192.168.1.5）").arg(quoted(host)));
    a.host = host;
    return a;
}

} // namespace lumitra
