#pragma once

#include "core/base/expected.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace lumitra {

// Where a watch's news goes, by address, in the forms users of notification tools know:
//
//   ntfy://[user:password@]host[:port]/topic      ntfys://… (HTTPS)
//   tgram://BOT_TOKEN/CHAT_ID
//   json://host[:port]/path                       jsons://… (HTTPS)
//   mailto://user:password@smtp-host[:port]?to=a@example.org[,b@example.org][&from=…]
//                                                 mailtos://… (TLS from the start)
//   wecombot://KEY                                a WeCom group robot
//   feishu://TOKEN[?secret=S]                     a Feishu group robot (signed with its secret)
//   dingtalk://TOKEN[?secret=S]                   a DingTalk group robot (signed with its secret)
//   bark://host[:port]/DEVICE_KEY                 a Bark server (barks://… over TLS)
//   schan://SENDKEY                               ServerChan
//   pushplus://TOKEN                              PushPlus
//   any other scheme: handed to the `apprise` command, when it is installed.
struct Channel
{
    enum class Kind { Ntfy, Telegram, Json, Mail, Apprise, WeCom, Feishu, DingTalk, Bark, ServerChan, PushPlus };

    Kind kind = Kind::Ntfy;
    QString address; // as given
    bool secure = false;
    QString host;
    int port = -1;
    QString path;     // the ntfy topic, the JSON endpoint's path (with its query)
    QString user;     // ntfy's basic authentication, the mail login
    QString password;
    QString token;    // the Telegram bot's token; the robot's or push service's key
    QString secret;   // what a Feishu or DingTalk robot's messages are signed with
    QString chat;     // the Telegram chat
    QStringList to;   // mail recipients
    QString from;     // mail sender

    // The address with its secrets (passwords, tokens, query values) as ***: for lists, logs,
    // messages and exports.
    QString masked() const;
    // Whatever in the address may be a secret, as written and as the address spells it
    // (percent-encoded): what any text shown or stored must not hold.
    QStringList secrets() const;
    // `text` (an error a service answered, which may quote the address) without the secrets.
    QString withoutSecrets(QString text) const;
    // Where an HTTP channel posts; for mail, the SMTP server (smtp:// or smtps://).
    QUrl endpoint() const;
};

// Whether the `apprise` command can be run (on the PATH).
bool appriseInstalled();

// What apprise says of an address it is to send to.
struct AppriseVerdict
{
    enum class State { Missing, Reads, Refuses };
    State state = State::Missing;
    QString reason; // why it refuses, in its words
};
using AppriseJudge = std::function<AppriseVerdict(const QString &address)>;
// Asks the installed apprise (`apprise --dry-run`, the address in its environment, never in the
// process list) whether it can read the address.
AppriseVerdict askApprise(const QString &address);
// An address of another scheme taken as apprise's without asking (for sending what was
// checked when it was saved, and for showing addresses).
AppriseVerdict appriseAssumed(const QString &address);

// Reads an address, or says why it is not one: a malformed address of a known scheme names what
// is wrong; another scheme is refused when `apprise` is not installed or cannot read it.
Expected<Channel> parseChannel(const QString &address, const AppriseJudge &apprise = askApprise);

// An address as lists show it: parsed and masked, or, when it does not parse, everything after
// the scheme hidden.
QString maskedChannel(const QString &address);

// The channels of a memo (one address a line, blanks around and empty lines ignored).
QStringList channelLines(const QString &memo);

} // namespace lumitra
