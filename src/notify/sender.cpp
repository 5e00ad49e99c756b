/*
 * Turns one notice into a message for one channel and sends it, returning a Done that fails with a
 * reason in which the channel's secrets are masked. sendNotice is the single entry: it makes sure
 * libcurl is set up, picks the message's key, and switches on the channel's kind to a sender that
 * shapes the text to that service's limits and form. Most senders build a body and post it through
 * a Transfer, which owns one curl handle and its header and recipient lists for one request.
 * Services that answer 200 even when they refuse a message are judged a second time by
 * serviceAnswered from the code in their JSON answer. Apprise is run as a child process instead of
 * over curl.
 */
#include "notify/sender.h"

#include "core/base/errors.h"
#include "core/files/results.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUuid>

#include <curl/curl.h>

#include <cstring>
#include <mutex>

namespace lumitra {

namespace {

void curlReady()
{
    // curl_global_init must run once per process before any handle is made and is not thread-safe
    // by itself; call_once lets several senders on different threads start together.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl's write callback: each piece of the server's answer is appended to the QByteArray passed
// as CURLOPT_WRITEDATA. It must return the whole size it was given, or curl treats the transfer as
// failed.
size_t collect(char *data, size_t size, size_t count, void *answer)
{
    static_cast<QByteArray *>(answer)->append(data, qsizetype(size * count));
    return size * count;
}

// The mail message being uploaded and how far into it curl has read so far.
struct Upload
{
    QByteArray bytes;
    qsizetype at = 0;
};

// libcurl's read callback for the mail upload: copies at most what curl's buffer holds, or what is
// left, and moves `at` on. Once everything is given it returns 0, which ends the upload.
size_t give(char *buffer, size_t size, size_t count, void *upload)
{
    auto *u = static_cast<Upload *>(upload);
    const size_t n = std::min(size * count, size_t(u->bytes.size() - u->at));
    std::memcpy(buffer, u->bytes.constData() + u->at, n);
    u->at += qsizetype(n);
    return n;
}

// One easy handle, cleaned up however the send ends.
class Transfer
{
public:
    // `channel` masks its secrets in whatever the server answers, before any of it is cut.
    Transfer(int timeoutMs, const Channel &channel) : m_curl(curl_easy_init()), m_channel(channel)
    {
        // Empty at first, so perform() can tell whether curl wrote its own detailed message here.
        m_error[0] = 0;
        // Keeps curl from using signals for its timeouts, which is needed when sends run on
        // threads other than the main one.
        curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_curl, CURLOPT_TIMEOUT_MS, long(timeoutMs));
        // The same limit for connecting as for the whole transfer, so a server that cannot be
        // reached fails within timeoutMs too.
        curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs));
        curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_error);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &m_answer);
        curl_easy_setopt(m_curl, CURLOPT_USERAGENT, "Lumitra/2.0");
    }
    ~Transfer()
    {
        // Both lists are owned here and freed last, after curl_easy_perform has finished with
        // them.
        curl_slist_free_all(m_headers);
        curl_slist_free_all(m_recipients);
        curl_easy_cleanup(m_curl);
    }
    Transfer(const Transfer &) = delete;
    Transfer &operator=(const Transfer &) = delete;

    CURL *handle() const { return m_curl; }
    // Each call adds one line; the list is handed to curl only in post(), so every header must be
    // added before post() is called.
    void header(const QByteArray &line) { m_headers = curl_slist_append(m_headers, line.constData()); }
    void recipient(const QByteArray &to) { m_recipients = curl_slist_append(m_recipients, to.constData()); }

    // Posts `body` to `url`; an answer of 400 or more is a failure that quotes the answer.
    Done post(const QByteArray &url, const QByteArray &body)
    {
        // An empty "Expect:" removes the header curl would otherwise add for larger bodies.
        header("Expect:"); // the body goes with the request, no "100 Continue" awaited
        curl_easy_setopt(m_curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(m_curl, CURLOPT_POST, 1L);
        // CURLOPT_POSTFIELDS does not copy the body; `body` stays alive because perform() runs
        // before post() returns.
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
        if (Done done = perform(); !done)
            return done;
        long status = 0;
        curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
        // A transport error has already returned above; here the server did answer, but with an
        // error status. The answer is cut to 64 KiB, masked, then shortened to 300 characters for
        // the message.
        if (status >= 400)
            return problem(QStringLiteral("服务器回答 HTTP %1：%2")
                               .arg(status)
                               .arg(quoted(m_channel.withoutSecrets(QString::fromUtf8(m_answer.left(64 * 1024))).simplified().left(300))));
        return {};
    }

    // Sends `message` over SMTP to every address added with recipient(); `useSsl` is a CURLUSESSL_
    // value chosen by the caller.
    Done mail(const QByteArray &url, const QByteArray &from, const QByteArray &message, long useSsl)
    {
        // Lives on this stack frame, which is fine only because perform() finishes before mail()
        // returns.
        Upload upload{message};
        curl_easy_setopt(m_curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(m_curl, CURLOPT_MAIL_FROM, ("<" + from + ">").constData());
        curl_easy_setopt(m_curl, CURLOPT_MAIL_RCPT, m_recipients);
        curl_easy_setopt(m_curl, CURLOPT_USE_SSL, useSsl);
        curl_easy_setopt(m_curl, CURLOPT_READFUNCTION, give);
        curl_easy_setopt(m_curl, CURLOPT_READDATA, &upload);
        curl_easy_setopt(m_curl, CURLOPT_UPLOAD, 1L);
        return perform();
    }

    QByteArray answer() const { return m_answer; }

private:
    Done perform()
    {
        const CURLcode code = curl_easy_perform(m_curl);
        if (code == CURLE_OK)
            return {};
        // curl's own detailed text when it wrote one, otherwise the generic text for the code; the
        // three most common failures get a Chinese prefix in front.
        QString why = QString::fromUtf8(m_error[0] ? m_error : curl_easy_strerror(code));
        if (code == CURLE_OPERATION_TIMEDOUT)
            why = QStringLiteral("没有回答（超时）：") + why;
        else if (code == CURLE_COULDNT_CONNECT)
            why = QStringLiteral("无法连接：") + why;
        else if (code == CURLE_COULDNT_RESOLVE_HOST)
            why = QStringLiteral("找不到服务器：") + why;
        return problem(why);
    }

    CURL *m_curl;
    // A reference: the Channel must outlive the Transfer, as it does in every sender here, where
    // both live in the same call.
    const Channel &m_channel;
    char m_error[CURL_ERROR_SIZE];
    QByteArray m_answer;
    curl_slist *m_headers = nullptr;
    curl_slist *m_recipients = nullptr;
};

// A mail header's value as RFC 2047 has it when it is not plain ASCII: encoded words of at most
// 75 characters, each on a line of its own (a folded header), never splitting a character.
QByteArray headerText(const QString &text)
{
    // Line breaks become spaces first: a header value must stay on one line, and a CR or LF inside
    // it would start a new header.
    const QString line = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    // Only printable ASCII of at most 900 characters goes through as it is; anything longer or
    // with other characters is encoded.
    bool ascii = line.size() <= 900;
    for (const QChar c : line)
        ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7F;
    if (ascii)
        return line.toLatin1();
    QList<QByteArray> words;
    QByteArray chunk;
    for (qsizetype i = 0; i < line.size(); ++i) {
        // A surrogate pair is taken whole, so one character never ends up split between two
        // encoded words.
        qsizetype n = line.at(i).isHighSurrogate() && i + 1 < line.size() ? 2 : 1;
        const QByteArray character = line.mid(i, n).toUtf8();
        i += n - 1;
        // The word is closed before the next character would push its Base64 past 63 characters.
        // For example, with 45 bytes in the chunk, base64 gives 60 characters, and 60 + 12 = 72
        // fits in 75; a 3-byte CJK character added to 45 bytes gives (48 + 2) / 3 * 4 = 64 > 63,
        // so each word holds 15 such characters.
        if ((chunk.size() + character.size() + 2) / 3 * 4 > 75 - 12) { // "=?UTF-8?B?" and "?=" around it
            words << "=?UTF-8?B?" + chunk.toBase64() + "?=";
            chunk.clear();
        }
        chunk += character;
    }
    if (!chunk.isEmpty())
        words << "=?UTF-8?B?" + chunk.toBase64() + "?=";
    // CRLF followed by a space folds the header, so each encoded word stays on a line of its own.
    return words.join("\r\n ");
}

QString firstLink(const Notice &n)
{
    // The first new thread's address, or the site when the notice lists no threads.
    return n.items.isEmpty() ? n.site : n.items.first().address;
}

QString tagsOf(const Notice &n)
{
    switch (n.kind) {
    case NoticeKind::New:
    case NoticeKind::Replies:
    case NoticeKind::Digest:
        return QStringLiteral("lumitra,new");
    case NoticeKind::Recovered:
        return QStringLiteral("lumitra,white_check_mark");
    case NoticeKind::Test:
        return QStringLiteral("lumitra,test");
    // Every other kind (failures and the like) gets the warning tag.
    default:
        return QStringLiteral("lumitra,warning");
    }
}

// The buttons a message of new threads carries where its channel has them: 打开帖子 (the first new
// thread) and 打开列表 (the listing page it was found on). Links only: nothing listens for them.
QList<std::pair<QString, QString>> buttonsOf(const Notice &n)
{
    QList<std::pair<QString, QString>> buttons;
    if ((n.kind != NoticeKind::New && n.kind != NoticeKind::Replies) || n.items.isEmpty())
        return buttons;
    const auto add = [&buttons](const QString &label, const QString &address) {
        const QUrl url(address, QUrl::StrictMode);
        // Only absolute http(s) addresses with a host and at most 2,000 characters become buttons;
        // any other address is left out without a word.
        if (address.size() <= 2000 && url.isValid() && !url.host().isEmpty()
            && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
            buttons.append({label, address});
    };
    add(QStringLiteral("打开帖子"), n.items.first().address);
    // The list button is added only when the page differs from the thread's own address, so the
    // same link never appears twice.
    if (n.items.first().page != n.items.first().address)
        add(QStringLiteral("打开列表"), n.items.first().page);
    return buttons;
}

// The Bot API's HTML: the title in bold, each thread a link, as many as fit in what Telegram
// takes (its limit counts the text with its markup, to be safe).
QString telegramHtml(const Notice &n)
{
    QString html = QStringLiteral("<b>%1</b>").arg(shortened(n.title(), 300).toHtmlEscaped());
    if (n.kind == NoticeKind::New) {
        // The "还有 N 条" tail that follows the links when some threads are not shown.
        const auto rest = [&n](qsizetype shown) { return QStringLiteral("\n还有 %1 条").arg(n.newResults - shown); };
        qsizetype shown = 0;
        for (const NoticeItem &item : n.items) {
            const QString link = QStringLiteral("\n<a href=\"%1\">%2</a>%3")
                                     .arg(savedText(item.address).toHtmlEscaped(),
                                          savedText(shortened(item.title, Notice::kMostTitleChars)).toHtmlEscaped(),
                                          item.matched.isEmpty() ? QString()
                                              : QStringLiteral("　〔%1〕").arg(savedText(shortened(item.matched, 60)).toHtmlEscaped()));
            // Room is always kept for the tail. For example, with 10 new results and 3 links
            // shown, a fourth link is added only if the text, that link and "还有 6 条" still fit
            // together.
            if (html.size() + link.size() + rest(shown + 1).size() > kTelegramMostChars)
                break;
            html += link;
            ++shown;
        }
        if (n.newResults > shown)
            html += rest(shown);
    } else {
        // The notice's text without its title line, which is already in bold above, with 200
        // characters kept back for the growth that escaping adds.
        const QString body = n.text(kTelegramMostChars - html.size() - 200).section(QLatin1Char('\n'), 1);
        html += QLatin1Char('\n') + body.toHtmlEscaped();
        // If escaping still pushes it past the limit, only the bold title is sent.
        if (html.size() > kTelegramMostChars)
            html = QStringLiteral("<b>%1</b>").arg(shortened(n.title(), 300).toHtmlEscaped());
    }
    return html;
}

// The ntfy JSON document: everything in one body, so no header needs encoding.
QByteArray ntfyDocument(const Channel &c, const Notice &n, const QString &key)
{
    // The topic goes in the JSON, so the post goes to the server's root and no header needs
    // encoding; `sequence_id` carries the message key.
    QJsonObject o{{QStringLiteral("topic"), c.path},
                  {QStringLiteral("title"), shortened(n.title(), 250)},
                  {QStringLiteral("message"), n.text(kNtfyMostBytes, utf8Length).section(QLatin1Char('\n'), 1)},
                  {QStringLiteral("tags"), QJsonArray::fromStringList(tagsOf(n).split(QLatin1Char(',')))},
                  {QStringLiteral("sequence_id"), key}};
    if (const QString click = firstLink(n); !click.isEmpty() && click.size() <= 2000)
        o.insert(QStringLiteral("click"), click);
    QJsonArray actions;
    for (const auto &[label, url] : buttonsOf(n))
        actions.append(QJsonObject{{QStringLiteral("action"), QStringLiteral("view")},
                                   {QStringLiteral("label"), label},
                                   {QStringLiteral("url"), url}});
    if (!actions.isEmpty())
        o.insert(QStringLiteral("actions"), actions);
    // An empty body is replaced with the title, so the message field is never sent empty.
    if (o.value(QStringLiteral("message")).toString().isEmpty())
        o.insert(QStringLiteral("message"), shortened(n.title(), 250));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The notice's own document with its identity; threads left out from the end while it is longer
// than a hook should have to take.
QByteArray jsonDocument(const Notice &notice, const QString &key)
{
    Notice n = notice;
    for (;;) {
        // Built anew from the shortened notice on each pass, so the size checked is that of the
        // document actually sent.
        QJsonObject document = QJsonDocument::fromJson(n.json()).object();
        document.remove(QStringLiteral("watch_id"));
        document.remove(QStringLiteral("search_id"));
        document.insert(QStringLiteral("id"), key);
        const QByteArray bytes = QJsonDocument(document).toJson(QJsonDocument::Compact);
        // A notice that has no threads left is returned even if it is still over the limit.
        if (bytes.size() <= kJsonMostBytes || n.items.isEmpty())
            return bytes;
        n.items.removeLast();
    }
}

bool isThisMachine(const QString &host)
{
    // A plain match on the host's text: only "localhost", "::1" and any 127.x address count as
    // this machine.
    return host == QLatin1String("localhost") || host.startsWith(QLatin1String("127.")) || host == QLatin1String("::1");
}

Done sendMail(const Channel &c, const Notice &n, int timeoutMs, const QString &key)
{
    Transfer t(timeoutMs, c);
    if (!c.user.isEmpty()) {
        // libcurl copies option strings, so the temporary UTF-8 bytes need not outlive this call.
        curl_easy_setopt(t.handle(), CURLOPT_USERNAME, c.user.toUtf8().constData());
        curl_easy_setopt(t.handle(), CURLOPT_PASSWORD, c.password.toUtf8().constData());
    }
    for (const QString &to : c.to)
        t.recipient("<" + to.toUtf8() + ">");
    QByteArray body = n.text(kMailMostBytes, utf8Length).toUtf8().toBase64();
    // Lines of 76 Base64 characters: the first break goes in at 76, and each later break 78
    // further on, because the previous CRLF added two bytes. For example, 200 characters get
    // breaks after characters 76 and 152.
    for (qsizetype at = 76; at < body.size(); at += 78)
        body.insert(at, "\r\n");
    const QByteArray message =
        "Date: " + QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toLatin1() + "\r\n"
        "From: " + c.from.toUtf8() + "\r\n"
        "To: " + c.to.join(QStringLiteral(", ")).toUtf8() + "\r\n"
        "Subject: " + headerText(shortened(n.title(), 300)) + "\r\n"
        "Message-ID: <" + key.toLatin1() + "@" + QSysInfo::machineHostName().toLatin1() + ".lumitra>\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=UTF-8\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n" + body + "\r\n";
    // mailto: STARTTLS, required unless the server is this machine (where nothing travels);
    // mailtos: TLS from the start (the smtps:// address).
    const long useSsl = c.secure ? long(CURLUSESSL_ALL) : isThisMachine(c.host) ? long(CURLUSESSL_TRY) : long(CURLUSESSL_ALL);
    // The endpoint tells curl which protocol and port to use; the "from" address is given bare,
    // because mail() adds the angle brackets.
    return t.mail(c.endpoint().toEncoded(), c.from.toUtf8(), message, useSsl);
}

Done sendApprise(const Channel &c, const Notice &n, int timeoutMs)
{
    // The address (its keys) goes in the environment, readable by this user only, and the text
    // on standard input: nothing of either in the process list, and no length an argument list
    // would refuse.
    QProcess apprise;
    // Merged, so readAll() below holds whatever apprise printed on stderr as well as on stdout.
    apprise.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("APPRISE_URLS"), c.address);
    apprise.setProcessEnvironment(env);
    apprise.start(QStringLiteral("apprise"), {QStringLiteral("-t"), shortened(n.title(), 250)});
    // Failing to start (apprise not installed, for example) is reported within 5 s, not after the
    // full timeout.
    if (!apprise.waitForStarted(5000))
        return problem(QStringLiteral("无法运行 apprise：%1").arg(apprise.errorString()));
    apprise.write(n.text(kAppriseMostBytes, utf8Length).section(QLatin1Char('\n'), 1).toUtf8());
    apprise.closeWriteChannel();
    // Apprise may send to several services in turn, so it gets twice the timeout; after that it is
    // killed and given 2 s to exit.
    if (!apprise.waitForFinished(timeoutMs * 2)) {
        apprise.kill();
        apprise.waitForFinished(2000);
        return problem(QStringLiteral("apprise 没有在 %1 秒内完成").arg(timeoutMs * 2 / 1000));
    }
    if (apprise.exitStatus() != QProcess::NormalExit || apprise.exitCode() != 0)
        return problem(QStringLiteral("apprise 没有送出（退出状态 %1）：%2")
                           .arg(apprise.exitCode())
                           .arg(quoted(QString::fromUtf8(apprise.readAll()).simplified())));
    return {};
}

// Where a service at a fixed address is reached: an environment variable may name another (a
// server of one's own, a test's stand-in).
QByteArray serviceApi(const char *variable, const char *fallback)
{
    QByteArray api = qgetenv(variable);
    if (api.isEmpty())
        api = fallback;
    // Trailing slashes are trimmed, because every caller appends a path that starts with "/".
    while (api.endsWith('/'))
        api.chop(1);
    return api;
}

// HMAC-SHA256 of `message` under `key`, in base 64: how the robots' messages are signed.
QByteArray signature(const QByteArray &key, const QByteArray &message)
{
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256).toBase64();
}

// The message's text without its title line (the services show the title apart), within `most`
// bytes of UTF-8.
QString bodyText(const Notice &n, qsizetype most)
{
    const QString body = n.text(most, utf8Length).section(QLatin1Char('\n'), 1);
    // When the text has nothing beyond its title, the title is sent as the body, so the body is
    // never empty.
    return body.isEmpty() ? shortened(n.title(), 250) : body;
}

// A robot's or push service's answer: its own code says whether it took the message (they answer
// 200 to a refused message). `codeName` is where the code stands, `ok` the code of success.
Done serviceAnswered(const QByteArray &answer, const QString &service, const QStringList &codeNames, int ok,
                     const Channel &c)
{
    const QJsonObject o = QJsonDocument::fromJson(answer).object();
    // Only the first code name found in the answer decides; the names are tried in the order
    // given.
    for (const QString &name : codeNames) {
        if (!o.contains(name))
            continue;
        // toInteger(-1): a code that is missing as a number reads as -1, which is never a code of
        // success here.
        if (o.value(name).toInteger(-1) == ok)
            return {};
        QString said;
        // The service's explanation is taken from the first of these fields that is not empty.
        for (const char *why : {"errmsg", "msg", "message", "StatusMessage"})
            if (said.isEmpty())
                said = o.value(QLatin1String(why)).toString();
        return problem(QStringLiteral("%1 没有接受（%2）：%3")
                           .arg(service)
                           .arg(o.value(name).toInteger(-1))
                           .arg(quoted(c.withoutSecrets(said).simplified().left(300))));
    }
    // An answer with none of the code fields (not JSON, or some other form) is a failure too,
    // quoting its first 300 bytes with the secrets masked.
    return problem(QStringLiteral("%1 的回答读不懂：%2").arg(service, quoted(c.withoutSecrets(QString::fromUtf8(answer.left(300))).simplified())));
}

// Two checks, one after the other: the HTTP status inside post(), then the service's own code in
// its JSON answer.
Done postJson(const Channel &c, int timeoutMs, const QByteArray &url, const QJsonObject &document, const QString &service,
              const QStringList &codeNames, int ok)
{
    Transfer t(timeoutMs, c);
    t.header("Content-Type: application/json; charset=utf-8");
    if (Done sent = t.post(url, QJsonDocument(document).toJson(QJsonDocument::Compact)); !sent)
        return sent;
    return serviceAnswered(t.answer(), service, codeNames, ok, c);
}

Done sendWeCom(const Channel &c, const Notice &n, int timeoutMs)
{
    // A text message of at most 2,048 bytes; the title is its first line.
    const QJsonObject message{{QStringLiteral("msgtype"), QStringLiteral("text")},
                              {QStringLiteral("text"), QJsonObject{{QStringLiteral("content"), n.text(kWeComMostBytes, utf8Length)}}}};
    // The robot's key is percent-encoded into the query; an environment variable can name another
    // server in place of the default.
    return postJson(c, timeoutMs, serviceApi("LUMITRA_WECOM_API", "https://qyapi.weixin.qq.com") + "/cgi-bin/webhook/send?key="
                        + QUrl::toPercentEncoding(c.token),
                    message, QStringLiteral("企业微信"), {QStringLiteral("errcode")}, 0);
}

Done sendFeishu(const Channel &c, const Notice &n, int timeoutMs)
{
    QJsonObject message{{QStringLiteral("msg_type"), QStringLiteral("text")},
                        {QStringLiteral("content"), QJsonObject{{QStringLiteral("text"), n.text(kFeishuMostBytes, utf8Length)}}}};
    if (!c.secret.isEmpty()) {
        // Signed: the key is "timestamp\nsecret", the message empty.
        const QByteArray timestamp = QByteArray::number(QDateTime::currentSecsSinceEpoch());
        message.insert(QStringLiteral("timestamp"), QString::fromLatin1(timestamp));
        // Feishu signs with an HMAC whose key is "timestamp\nsecret" and whose message is empty;
        // the timestamp is in seconds.
        message.insert(QStringLiteral("sign"), QString::fromLatin1(signature(timestamp + '\n' + c.secret.toUtf8(), {})));
    }
    // Feishu reports success as `code` in some answers and as `StatusCode` in others; either one,
    // when it is 0, means the message was accepted.
    return postJson(c, timeoutMs, serviceApi("LUMITRA_FEISHU_API", "https://open.feishu.cn") + "/open-apis/bot/v2/hook/"
                        + QUrl::toPercentEncoding(c.token),
                    message, QStringLiteral("飞书"), {QStringLiteral("code"), QStringLiteral("StatusCode")}, 0);
}

Done sendDingTalk(const Channel &c, const Notice &n, int timeoutMs)
{
    QByteArray url = serviceApi("LUMITRA_DINGTALK_API", "https://oapi.dingtalk.com") + "/robot/send?access_token="
                     + QUrl::toPercentEncoding(c.token);
    if (!c.secret.isEmpty()) {
        // Signed: "timestamp\nsecret" under the secret, the timestamp in milliseconds.
        const QByteArray timestamp = QByteArray::number(QDateTime::currentMSecsSinceEpoch());
        // The HMAC of "timestamp\nsecret" under the secret, in Base64, percent-encoded because
        // Base64 may contain '+', '/' and '='.
        url += "&timestamp=" + timestamp + "&sign="
               + QUrl::toPercentEncoding(QString::fromLatin1(signature(c.secret.toUtf8(), timestamp + '\n' + c.secret.toUtf8())));
    }
    const QJsonObject message{{QStringLiteral("msgtype"), QStringLiteral("text")},
                              {QStringLiteral("text"), QJsonObject{{QStringLiteral("content"), n.text(kDingTalkMostBytes, utf8Length)}}}};
    return postJson(c, timeoutMs, url, message, QStringLiteral("钉钉"), {QStringLiteral("errcode")}, 0);
}

Done sendBark(const Channel &c, const Notice &n, int timeoutMs)
{
    QJsonObject message{{QStringLiteral("device_key"), c.token},
                        {QStringLiteral("title"), shortened(n.title(), 120)},
                        {QStringLiteral("body"), bodyText(n, kBarkMostBytes)},
                        {QStringLiteral("group"), QStringLiteral("Lumitra")}};
    // Tapping the push opens the first thread, or the site, when the address has at most 2,000
    // characters.
    if (const QString click = firstLink(n); !click.isEmpty() && click.size() <= 2000)
        message.insert(QStringLiteral("url"), click);
    Transfer t(timeoutMs, c);
    t.header("Content-Type: application/json; charset=utf-8");
    if (!c.user.isEmpty()) {
        curl_easy_setopt(t.handle(), CURLOPT_USERNAME, c.user.toUtf8().constData());
        curl_easy_setopt(t.handle(), CURLOPT_PASSWORD, c.password.toUtf8().constData());
    }
    // Bark's address comes from the channel itself, and the answer's `code` must be 200 rather
    // than 0.
    if (Done sent = t.post(c.endpoint().toEncoded(), QJsonDocument(message).toJson(QJsonDocument::Compact)); !sent)
        return sent;
    return serviceAnswered(t.answer(), QStringLiteral("Bark"), {QStringLiteral("code")}, 200, c);
}

Done sendServerChan(const Channel &c, const Notice &n, int timeoutMs)
{
    // Its newer keys (sctpNNNNt…) have a server of their own.
    QByteArray api = qgetenv("LUMITRA_SCHAN_API");
    static const QRegularExpression own(QStringLiteral("^sctp(\\d+)t"));
    if (api.isEmpty()) {
        const QRegularExpressionMatch m = own.match(c.token);
        api = m.hasMatch() ? "https://" + m.captured(1).toLatin1() + ".push.ft07.com/send" : "https://sctapi.ftqq.com";
    }
    while (api.endsWith('/'))
        api.chop(1);
    // The text is Markdown there: a line of its own needs a blank line before it.
    const QString desp = bodyText(n, kServerChanMostBytes - 2048).replace(QLatin1Char('\n'), QStringLiteral("\n\n"));
    // The title is cut to 32 characters; both fields are sent as a URL-encoded form, not as JSON.
    const QByteArray form = "title=" + QUrl::toPercentEncoding(shortened(n.title(), 32)) + "&desp=" + QUrl::toPercentEncoding(desp);
    Transfer t(timeoutMs, c);
    t.header("Content-Type: application/x-www-form-urlencoded");
    if (Done sent = t.post(api + '/' + QUrl::toPercentEncoding(c.token) + ".send", form); !sent)
        return sent;
    return serviceAnswered(t.answer(), QStringLiteral("Server酱"), {QStringLiteral("code")}, 0, c);
}

Done sendPushPlus(const Channel &c, const Notice &n, int timeoutMs)
{
    const QJsonObject message{{QStringLiteral("token"), c.token},
                              {QStringLiteral("title"), shortened(n.title(), 100)},
                              {QStringLiteral("content"), bodyText(n, kPushPlusMostBytes)},
                              {QStringLiteral("template"), QStringLiteral("txt")}};
    // PushPlus, like Bark, reports success with code 200.
    return postJson(c, timeoutMs, serviceApi("LUMITRA_PUSHPLUS_API", "https://www.pushplus.plus") + "/send", message,
                    QStringLiteral("PushPlus"), {QStringLiteral("code")}, 200);
}

} // namespace

Done sendNotice(const Channel &c, const Notice &n, const SendOptions &options)
{
    curlReady();
    const int timeoutMs = options.timeoutMs;
    // With no key given (a test send), a fresh random key is used, so two test messages never
    // share an ID.
    const QString key = options.messageKey.isEmpty()
                            ? QStringLiteral("lumitra-test-") + QUuid::createUuid().toString(QUuid::Id128)
                            : options.messageKey;
    Done sent;
    // Basic credentials only when the channel names a user; used by ntfy and plain JSON hooks.
    const auto login = [&c](Transfer &t) {
        if (!c.user.isEmpty()) {
            curl_easy_setopt(t.handle(), CURLOPT_USERNAME, c.user.toUtf8().constData());
            curl_easy_setopt(t.handle(), CURLOPT_PASSWORD, c.password.toUtf8().constData());
        }
    };
    switch (c.kind) {
    case Channel::Kind::Ntfy: {
        Transfer t(timeoutMs, c);
        t.header("Content-Type: application/json; charset=utf-8");
        login(t);
        // ntfy takes the JSON form at its root path, whatever path the channel's address shows.
        QUrl root = c.endpoint();
        root.setPath(QStringLiteral("/"));
        sent = t.post(root.toEncoded(), ntfyDocument(c, n, key));
        break;
    }
    case Channel::Kind::Json: {
        Transfer t(timeoutMs, c);
        t.header("Content-Type: application/json; charset=utf-8");
        login(t);
        sent = t.post(c.endpoint().toEncoded(), jsonDocument(n, key));
        break;
    }
    case Channel::Kind::Telegram: {
        QByteArray api = qgetenv("LUMITRA_TELEGRAM_API");
        if (api.isEmpty())
            api = "https://api.telegram.org";
        QJsonObject message{{QStringLiteral("chat_id"), c.chat},
                            {QStringLiteral("text"), telegramHtml(n)},
                            {QStringLiteral("parse_mode"), QStringLiteral("HTML")},
                            {QStringLiteral("disable_web_page_preview"), true}};
        QJsonArray row;
        for (const auto &[label, url] : buttonsOf(n))
            row.append(QJsonObject{{QStringLiteral("text"), label}, {QStringLiteral("url"), url}});
        if (!row.isEmpty())
            message.insert(QStringLiteral("reply_markup"), QJsonObject{{QStringLiteral("inline_keyboard"), QJsonArray{row}}});
        // The bot token is part of the method's path, which is why every problem is masked at the
        // end.
        const QByteArray method = api + "/bot" + c.token.toUtf8() + "/sendMessage";
        const auto send = [&](const QJsonObject &m) -> Done {
            Transfer t(timeoutMs, c);
            t.header("Content-Type: application/json; charset=utf-8");
            if (Done posted = t.post(method, QJsonDocument(m).toJson(QJsonDocument::Compact)); !posted)
                return posted;
            const QJsonObject answer = QJsonDocument::fromJson(t.answer()).object();
            // Telegram puts `ok: false` and a `description` in the answer when it refuses a
            // message.
            if (!answer.value(QStringLiteral("ok")).toBool())
                return problem(QStringLiteral("Telegram 没有接受：%1").arg(quoted(answer.value(QStringLiteral("description")).toString())));
            return {};
        };
        sent = send(message);
        // A button Telegram will not take (an address it refuses to link) costs the buttons, not
        // the message.
        if (!sent && message.contains(QStringLiteral("reply_markup")) && sent.problem().contains(QLatin1String("BUTTON"), Qt::CaseInsensitive)) {
            message.remove(QStringLiteral("reply_markup"));
            sent = send(message);
        }
        break;
    }
    case Channel::Kind::Mail:
        sent = sendMail(c, n, timeoutMs, key);
        break;
    case Channel::Kind::Apprise:
        sent = sendApprise(c, n, timeoutMs);
        break;
    case Channel::Kind::WeCom:
        sent = sendWeCom(c, n, timeoutMs);
        break;
    case Channel::Kind::Feishu:
        sent = sendFeishu(c, n, timeoutMs);
        break;
    case Channel::Kind::DingTalk:
        sent = sendDingTalk(c, n, timeoutMs);
        break;
    case Channel::Kind::Bark:
        sent = sendBark(c, n, timeoutMs);
        break;
    case Channel::Kind::ServerChan:
        sent = sendServerChan(c, n, timeoutMs);
        break;
    case Channel::Kind::PushPlus:
        sent = sendPushPlus(c, n, timeoutMs);
        break;
    }
    // Every sender's problem passes through here, so a token or password that ends up in a
    // server's answer or a curl message is masked before anyone sees it.
    if (!sent)
        return problem(c.withoutSecrets(sent.problem()));
    return {};
}

} // namespace lumitra
