#include "core/news/channels.h"

#include "core/base/errors.h"
#include "core/news/notice.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrlQuery>

#include <algorithm>

namespace lumitra {

namespace {

const QString kHidden = QStringLiteral("***");

// An address that did not parse, shown without anything after its scheme (it may hold a secret).
QString roughlyMasked(const QString &address)
{
    const qsizetype at = address.indexOf(QStringLiteral("://"));
    return at < 0 ? kHidden : address.left(at) + QStringLiteral("://") + kHidden;
}

Problem bad(const QString &address, const QString &why)
{
    return problem(QStringLiteral("通知地址 %1 无效：%2").arg(quoted(roughlyMasked(address)), why));
}

// host[:port] with optional user:password@ before it, as QUrl reads an authority.
bool readAuthority(const QUrl &url, Channel &c)
{
    c.host = url.host();
    c.port = url.port();
    c.user = url.userName(QUrl::FullyDecoded);
    c.password = url.password(QUrl::FullyDecoded);
    return !c.host.isEmpty();
}

} // namespace

bool appriseInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("apprise")).isEmpty();
}

AppriseVerdict appriseAssumed(const QString &)
{
    return {AppriseVerdict::State::Reads, {}};
}

AppriseVerdict askApprise(const QString &address)
{
    if (!appriseInstalled())
        return {};
    QProcess apprise;
    apprise.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("APPRISE_URLS"), address);
    apprise.setProcessEnvironment(env);
    apprise.start(QStringLiteral("apprise"), {QStringLiteral("--dry-run")});
    if (!apprise.waitForStarted(5000))
        return {AppriseVerdict::State::Refuses, QStringLiteral("无法运行 apprise：%1").arg(apprise.errorString())};
    if (!apprise.waitForFinished(20000)) {
        apprise.kill();
        apprise.waitForFinished(2000);
        return {AppriseVerdict::State::Refuses, QStringLiteral("apprise 没有回答")};
    }
    const QString said = QString::fromUtf8(apprise.readAll()).simplified();
    if (apprise.exitStatus() == QProcess::NormalExit && apprise.exitCode() == 0 && !said.contains(QLatin1String("Unparseable")))
        return {AppriseVerdict::State::Reads, {}};
    return {AppriseVerdict::State::Refuses, said.contains(QLatin1String("Unparseable"))
                                                ? QStringLiteral("apprise 读不懂这个地址")
                                                : QStringLiteral("apprise 不接受这个地址（退出状态 %1）").arg(apprise.exitCode())};
}

Expected<Channel> parseChannel(const QString &given, const AppriseJudge &apprise)
{
    const QString address = given.trimmed();
    Channel c;
    c.address = address;
    static const QRegularExpression schemeForm(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://(.*)$"));
    const QRegularExpressionMatch form = schemeForm.match(address);
    if (!form.hasMatch() || form.captured(2).isEmpty())
        return bad(address, QStringLiteral("应写成 方式://…，例如 ntfy://ntfy.sh/我的主题"));
    const QString scheme = form.captured(1).toLower();
    const QString rest = form.captured(2);
    if (address.contains(QLatin1Char('\n')) || address.contains(QLatin1Char(' ')))
        return bad(address, QStringLiteral("地址中不能有空格或换行"));

    if (scheme == QLatin1String("tgram")) {
        // tgram://123456789:AAH…/CHAT: the token holds a colon, so this is no URL authority.
        c.kind = Channel::Kind::Telegram;
        c.secure = true;
        const QStringList parts = rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        static const QRegularExpression token(QStringLiteral("^[0-9]+:[A-Za-z0-9_-]+$"));
        static const QRegularExpression chat(QStringLiteral("^(-?[0-9]+|@[A-Za-z0-9_]{3,})$"));
        if (parts.size() != 2)
            return bad(address, QStringLiteral("应写成 tgram://机器人令牌/聊天ID"));
        if (!token.match(parts[0]).hasMatch())
            return bad(address, QStringLiteral("机器人令牌应形如 123456789:AAH…"));
        if (!chat.match(parts[1]).hasMatch())
            return bad(address, QStringLiteral("聊天ID应是数字（群组以 - 开头）或 @频道名"));
        c.token = parts[0];
        c.chat = parts[1];
        return c;
    }

    // The robots and push services: a key, and for the robots that sign, their secret.
    static const QRegularExpression keyForm(QStringLiteral("^[A-Za-z0-9_-]{4,200}$"));
    const auto keyed = [&](Channel::Kind kind, const QString &form, bool signs) -> Expected<Channel> {
        c.kind = kind;
        c.secure = true;
        const qsizetype q = rest.indexOf(QLatin1Char('?'));
        c.token = q < 0 ? rest : rest.left(q);
        if (c.token.endsWith(QLatin1Char('/')))
            c.token.chop(1);
        if (!keyForm.match(c.token).hasMatch())
            return bad(address, QStringLiteral("应写成 %1（密钥是字母、数字、- 或 _）").arg(form));
        if (q >= 0) {
            for (const auto &[name, value] : QUrlQuery(rest.mid(q + 1)).queryItems(QUrl::FullyDecoded)) {
                if (!signs || name != QLatin1String("secret"))
                    return bad(address, QStringLiteral("不认识的参数“%1”，应写成 %2").arg(shortened(name, 40), form));
                if (value.isEmpty())
                    return bad(address, QStringLiteral("secret 是空的"));
                c.secret = value;
            }
        }
        return c;
    };
    if (scheme == QLatin1String("wecombot"))
        return keyed(Channel::Kind::WeCom, QStringLiteral("wecombot://机器人的key"), false);
    if (scheme == QLatin1String("feishu"))
        return keyed(Channel::Kind::Feishu, QStringLiteral("feishu://机器人的token[?secret=签名密钥]"), true);
    if (scheme == QLatin1String("dingtalk"))
        return keyed(Channel::Kind::DingTalk, QStringLiteral("dingtalk://机器人的access_token[?secret=签名密钥]"), true);
    if (scheme == QLatin1String("schan"))
        return keyed(Channel::Kind::ServerChan, QStringLiteral("schan://SendKey"), false);
    if (scheme == QLatin1String("pushplus"))
        return keyed(Channel::Kind::PushPlus, QStringLiteral("pushplus://token"), false);

    const QUrl url(address, QUrl::StrictMode);
    if (scheme == QLatin1String("bark") || scheme == QLatin1String("barks")) {
        c.kind = Channel::Kind::Bark;
        c.secure = scheme == QLatin1String("barks");
        if (!url.isValid() || !readAuthority(url, c))
            return bad(address, QStringLiteral("缺少服务器，应写成 bark://服务器[:端口]/设备key"));
        const QString key = url.path().mid(1);
        if (!url.path().startsWith(QLatin1Char('/')) || !keyForm.match(key).hasMatch() || url.hasQuery())
            return bad(address, QStringLiteral("应写成 bark://服务器[:端口]/设备key（key 是字母、数字、- 或 _）"));
        c.token = key;
        return c;
    }
    if (scheme == QLatin1String("ntfy") || scheme == QLatin1String("ntfys")) {
        c.kind = Channel::Kind::Ntfy;
        c.secure = scheme == QLatin1String("ntfys");
        if (!url.isValid() || !readAuthority(url, c))
            return bad(address, QStringLiteral("缺少服务器，应写成 ntfy://服务器/主题"));
        static const QRegularExpression topic(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
        const QString path = url.path();
        if (!path.startsWith(QLatin1Char('/')) || !topic.match(path.mid(1)).hasMatch())
            return bad(address, QStringLiteral("主题应是 1 到 64 个字母、数字、- 或 _"));
        c.path = path.mid(1);
        return c;
    }
    if (scheme == QLatin1String("json") || scheme == QLatin1String("jsons")) {
        c.kind = Channel::Kind::Json;
        c.secure = scheme == QLatin1String("jsons");
        if (!url.isValid() || !readAuthority(url, c))
            return bad(address, QStringLiteral("缺少服务器，应写成 json://服务器[:端口]/路径"));
        c.path = url.path(QUrl::FullyEncoded).isEmpty() ? QStringLiteral("/") : url.path(QUrl::FullyEncoded);
        if (url.hasQuery())
            c.path += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
        return c;
    }
    if (scheme == QLatin1String("mailto") || scheme == QLatin1String("mailtos")) {
        c.kind = Channel::Kind::Mail;
        c.secure = scheme == QLatin1String("mailtos");
        if (!url.isValid() || !readAuthority(url, c))
            return bad(address, QStringLiteral("缺少邮件服务器，应写成 mailto://用户:密码@服务器[:端口]?to=收件人"));
        const QUrlQuery query(url);
        static const QRegularExpression mail(QStringLiteral("^[^@\\s,;<>]+@[^@\\s,;<>]+$"));
        for (const QString &to : query.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (!mail.match(to.trimmed()).hasMatch())
                return bad(address, QStringLiteral("收件人 %1 不是邮件地址").arg(quoted(to)));
            c.to << to.trimmed();
        }
        if (c.to.isEmpty())
            return bad(address, QStringLiteral("缺少收件人（?to=地址）"));
        c.from = query.queryItemValue(QStringLiteral("from"), QUrl::FullyDecoded).trimmed();
        if (c.from.isEmpty())
            c.from = c.user.contains(QLatin1Char('@')) ? c.user : QStringLiteral("lumitra@%1").arg(c.host);
        if (!mail.match(c.from).hasMatch())
            return bad(address, QStringLiteral("发件人 %1 不是邮件地址").arg(quoted(c.from)));
        return c;
    }
    // Any other service: apprise knows some eighty of them by address.
    const AppriseVerdict verdict = apprise(address);
    if (verdict.state == AppriseVerdict::State::Missing)
        return bad(address, QStringLiteral("不认识的方式“%1”。本程序直接支持 ntfy、ntfys、tgram、json、jsons、mailto、mailtos、"
                                           "wecombot、feishu、dingtalk、bark、barks、schan、pushplus；"
                                           "其他方式需要安装 apprise 命令").arg(scheme));
    if (verdict.state == AppriseVerdict::State::Refuses)
        return bad(address, verdict.reason);
    c.kind = Channel::Kind::Apprise;
    return c;
}

QStringList Channel::secrets() const
{
    QStringList found;
    const auto add = [&found](const QString &secret) {
        if (secret.size() < 2)
            return; // a one-letter value would mask half of any text
        found << secret << QString::fromLatin1(QUrl::toPercentEncoding(secret));
    };
    add(password);
    add(token);
    add(secret);
    const QUrl url(address);
    for (const auto &[name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        if (name != QLatin1String("to") && name != QLatin1String("from"))
            add(value);
    if (kind == Kind::Apprise) {
        // Apprise's forms are its own: every part after the host may be a key.
        add(url.password(QUrl::FullyDecoded));
        for (const QString &part : url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts))
            add(part);
    }
    found.removeDuplicates();
    // The longest first, so that a secret holding another is masked whole.
    std::sort(found.begin(), found.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return found;
}

QString Channel::withoutSecrets(QString text) const
{
    for (const QString &secret : secrets())
        text.replace(secret, kHidden);
    return text;
}

QString Channel::masked() const
{
    switch (kind) {
    case Kind::Telegram:
        return QStringLiteral("tgram://%1/%2").arg(kHidden, chat);
    case Kind::Ntfy:
    case Kind::Json:
    case Kind::Mail: {
        QUrl url(address);
        if (!url.password().isEmpty())
            url.setPassword(kHidden);
        if (url.hasQuery()) {
            // Recipients stay readable; any other value may be a key.
            QUrlQuery query(url);
            const auto items = query.queryItems(QUrl::FullyDecoded);
            QUrlQuery shown;
            for (const auto &[name, value] : items)
                shown.addQueryItem(name, name == QLatin1String("to") || name == QLatin1String("from") ? value : kHidden);
            url.setQuery(shown);
        }
        return url.toString();
    }
    case Kind::WeCom:
    case Kind::ServerChan:
    case Kind::PushPlus:
        return QUrl(address).scheme() + QStringLiteral("://") + kHidden;
    case Kind::Feishu:
    case Kind::DingTalk:
        return QUrl(address).scheme() + QStringLiteral("://") + kHidden + (secret.isEmpty() ? QString() : QStringLiteral("?secret=") + kHidden);
    case Kind::Bark: {
        QUrl url(address);
        if (!url.password().isEmpty())
            url.setPassword(kHidden);
        url.setPath(QLatin1Char('/') + kHidden);
        return url.toString(QUrl::PrettyDecoded);
    }
    case Kind::Apprise:
        break;
    }
    // Apprise's forms are its own: only the scheme and the host (when it has one) are shown.
    const QUrl url(address);
    return url.scheme() + QStringLiteral("://") + (url.host().isEmpty() ? kHidden : url.host() + QLatin1Char('/') + kHidden);
}

QUrl Channel::endpoint() const
{
    QUrl url;
    switch (kind) {
    case Kind::Ntfy:
    case Kind::Json:
        url.setScheme(secure ? QStringLiteral("https") : QStringLiteral("http"));
        url.setHost(host);
        url.setPort(port);
        if (kind == Kind::Ntfy) {
            url.setPath(QLatin1Char('/') + path);
        } else {
            const qsizetype q = path.indexOf(QLatin1Char('?'));
            url.setPath(q < 0 ? path : path.left(q), QUrl::TolerantMode);
            if (q >= 0)
                url.setQuery(path.mid(q + 1), QUrl::TolerantMode);
        }
        return url;
    case Kind::Mail:
        url.setScheme(secure ? QStringLiteral("smtps") : QStringLiteral("smtp"));
        url.setHost(host);
        url.setPort(port);
        return url;
    case Kind::Bark:
        // The key goes in the document, never in the address a log could show.
        url.setScheme(secure ? QStringLiteral("https") : QStringLiteral("http"));
        url.setHost(host);
        url.setPort(port);
        url.setPath(QStringLiteral("/push"));
        return url;
    case Kind::Telegram:
    case Kind::Apprise:
    case Kind::WeCom:
    case Kind::Feishu:
    case Kind::DingTalk:
    case Kind::ServerChan:
    case Kind::PushPlus:
        break;
    }
    return url;
}

QString maskedChannel(const QString &address)
{
    const auto parsed = parseChannel(address, appriseAssumed);
    return parsed ? parsed->masked() : roughlyMasked(address);
}

QStringList channelLines(const QString &memo)
{
    QStringList out;
    for (const QString &line : memo.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            out << line.trimmed();
    return out;
}

} // namespace lumitra
