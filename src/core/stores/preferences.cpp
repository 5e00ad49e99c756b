/*
 * Reads and writes the named settings as rows of the history database's settings table, using the
 * connection that HistoryStore shares. Every typed getter and setter goes through value and
 * setValue. Each setter checks or parses its input first and stores the normalized text, so the
 * getters read back a canonical form. parseServerAddress turns what the user wrote as host[:port]
 * into a ServerAddress, and its text() is the form feedServer keeps.
 */
#include "core/stores/preferences.h"

#include "core/news/channels.h"
#include "core/search/proxy.h"
#include "core/base/errors.h"
#include "core/stores/history.h"
#include "core/stores/sqlsupport.h"

#include <QRegularExpression>

#include <arpa/inet.h>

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
    // An empty value deletes the row instead of storing "", so clearing a setting and never
    // setting it read the same. The upsert replaces the row keyed by name.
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
    // Every channel is parsed before anything is written, so one bad line leaves the stored list
    // untouched. The first problem found is the one returned.
    for (const QString &c : channels)
        if (const auto parsed = parseChannel(c); !parsed)
            return problem(parsed.problem());
    return setValue(QStringLiteral("default_channels"), channels.join(QLatin1Char('\n')));
}

Telling Preferences::defaultTelling() const
{
    // A failed read falls back to empty text, which reaches fromText just as an unset setting
    // would.
    return Telling::fromText(value(QStringLiteral("telling")).value_or(QString()));
}

Done Preferences::setDefaultTelling(const Telling &telling)
{
    // Groups and quote replies belong to a watch, so a default that carries them is refused before
    // its other checks run.
    if (!telling.groups.isEmpty() || !telling.quoteReplies.isEmpty())
        return problem(QStringLiteral("关键字分组和引用新回复属于各个监视任务，不能作为默认设置"));
    if (Done ok = telling.check(); !ok)
        return ok;
    return setValue(QStringLiteral("telling"), telling.text());
}

QString Preferences::defaultProxy() const
{
    return value(QStringLiteral("proxy")).value_or(QString());
}

Done Preferences::setDefaultProxy(const QString &proxy)
{
    const auto parsed = parseProxy(proxy);
    if (!parsed)
        return problem(parsed.problem());
    return setValue(QStringLiteral("proxy"), parsed->text());
}

Expected<QString> Preferences::feedServer() const
{
    return value(QStringLiteral("feed_server"));
}

Done Preferences::setFeedServer(const QString &address)
{
    // Blank or whitespace-only input clears the setting rather than being parsed.
    if (address.trimmed().isEmpty())
        return setValue(QStringLiteral("feed_server"), QString());
    const auto parsed = parseServerAddress(address);
    if (!parsed)
        return problem(parsed.problem());
    return setValue(QStringLiteral("feed_server"), parsed->text()); // kept as it is served
}

int Preferences::parallelHosts() const
{
    const auto v = value(QStringLiteral("parallel_hosts"));
    bool ok = false;
    const int n = v ? v->toInt(&ok) : 0;
    // Both "12" (out of range) and a failed read (ok stays false) fall back to 3.
    return ok && n >= 1 && n <= 8 ? n : 3;
}

Done Preferences::setParallelHosts(int hosts)
{
    if (hosts < 1 || hosts > 8)
        return problem(QStringLiteral("同时载入的网站数应在 1 到 8 之间"));
    return setValue(QStringLiteral("parallel_hosts"), QString::number(hosts));
}

QString ServerAddress::text() const
{
    // A host containing ':' is IPv6 and is bracketed, so the port's colon is not ambiguous: "::1"
    // with port 8790 gives "[::1]:8790".
    return (host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host) + QLatin1Char(':') + QString::number(port);
}

Expected<ServerAddress> parseServerAddress(const QString &given)
{
    const QString text = given.trimmed();
    if (text.isEmpty())
        return problem(QStringLiteral("订阅服务的地址是空的"));
    ServerAddress a;
    QString host = text;
    QString port;
    // For "[::1]:8790", close is 4, host is "::1", after is ":8790" and port is "8790". With
    // nothing after the bracket, port stays null.
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return problem(QStringLiteral("%1 缺少“]”").arg(quoted(text)));
        host = text.mid(1, close - 1);
        const QString after = text.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(QLatin1Char(':')))
            return problem(QStringLiteral("%1 的“]”后只能是“:端口”").arg(quoted(text)));
        if (!after.isEmpty())
            port = after.mid(1);
        if (!host.contains(QLatin1Char(':')))
            return problem(QStringLiteral("方括号中应是 IPv6 地址：%1").arg(quoted(host)));
    } else if (text.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        host = text.left(colon);
        port = text.mid(colon + 1);
        if (host.isEmpty())
            host = QStringLiteral("127.0.0.1"); // ":8790": this machine
        else if (port.isEmpty())
            return problem(QStringLiteral("%1 的“:”后缺少端口").arg(quoted(text)));
    }
    // Port is null only when no colon split happened, and then the default port is kept. ":" gives
    // an empty, non-null port, which is refused.
    if (!port.isNull()) {
        // At most five digits keeps toInt well within int. "65536" passes the digit check but
        // fails the range check.
        bool digits = !port.isEmpty() && port.size() <= 5;
        for (const QChar c : port)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const int number = digits ? port.toInt() : 0;
        if (number < 1 || number > 65535)
            return problem(QStringLiteral("端口 %1 无效（应是 1 到 65535 的数）").arg(quoted(port)));
        a.port = quint16(number);
    }
    if (host == QLatin1String("localhost")) {
        a.host = QStringLiteral("127.0.0.1");
        return a;
    }
    static const QRegularExpression ipv4(QStringLiteral("^((25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])\\.){3}(25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])$"));
    in6_addr v6{};
    const bool isV4 = ipv4.match(host).hasMatch();
    const bool isV6 = !isV4 && ::inet_pton(AF_INET6, host.toLatin1().constData(), &v6) == 1 && host.size() < 64;
    if (!isV4 && !isV6)
        return problem(QStringLiteral("%1 不是本机的一个地址（例如 127.0.0.1、192.168.1.5、:8790 或 [::1]:8790）").arg(quoted(host)));
    // Re-spelling through inet_ntop stores one canonical form, so "0:0:0:0:0:0:0:1" is kept as
    // "::1".
    if (isV6) {
        char spelled[INET6_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET6, &v6, spelled, sizeof spelled);
        host = QString::fromLatin1(spelled);
    }
    a.host = host;
    return a;
}

} // namespace lumitra
