/*
 * Shows a round's notices as one desktop notification per watch through the session bus's
 * notification service, and turns clicks on it back into signals. available() probes the bus once,
 * records whether the server offers actions, and subscribes to its ActionInvoked and
 * NotificationClosed signals; show() goes through it first, so the subscriptions exist before any
 * bubble is shown. m_bubbles maps a watch to its bubble id, which is passed as the id to replace,
 * so a watch's new round overwrites its old bubble. m_shown keeps the notice behind each id so
 * that actionInvoked() can find its threads, site or watch, and closed() drops both entries.
 */
#include "service/desktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QVariantMap>

#include <algorithm>

namespace lumitra {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// The kinds that count as news; any kind that is neither these nor Recovered nor Test is handled
// as an alert.
bool isNews(NoticeKind kind)
{
    return kind == NoticeKind::New || kind == NoticeKind::Replies || kind == NoticeKind::Digest;
}

QString categoryOf(NoticeKind kind)
{
    switch (kind) {
    case NoticeKind::New:
    case NoticeKind::Replies:
    case NoticeKind::Digest:
    case NoticeKind::Test:
        return QStringLiteral("x-lumitra.news");
    case NoticeKind::Recovered:
        return QStringLiteral("x-lumitra.recovered");
    default:
        // Every other kind, that is the alerts, falls under the standard error category.
        return QStringLiteral("network.error");
    }
}

} // namespace

DesktopNotifier::DesktopNotifier(QObject *parent)
    : QObject(parent)
{
}

bool DesktopNotifier::available()
{
    // The cached answer, even a false one, so the bus is probed only on the first call.
    if (m_available)
        return *m_available;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The service counts when it is registered now or when the bus can start it on demand.
    m_available = bus.isConnected() && bus.interface()
                  && (bus.interface()->isServiceRegistered(kService).value()
                      || bus.interface()->activatableServiceNames().value().contains(kService));
    if (*m_available) {
        const QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetCapabilities"));
        // A server that does not answer within 3000 ms, or whose capabilities lack "actions", gets
        // no action buttons.
        const QDBusReply<QStringList> capabilities = bus.call(ask, QDBus::Block, 3000);
        m_actions = capabilities.isValid() && capabilities.value().contains(QStringLiteral("actions"));
        bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
        bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this, SLOT(closed(uint, uint)));
    }
    return *m_available;
}

bool DesktopNotifier::show(const QList<Notice> &notices)
{
    if (notices.isEmpty() || !available())
        return false;
    // The bubble's lead: an alert, else the news, else what recovered; the others follow in its text.
    const auto rank = [](NoticeKind k) {
        // Alerts rank 0 and lead; stable_sort keeps the round's order among equal ranks, so
        // Recovered, New, alert becomes alert, New, Recovered.
        return isNews(k) ? 1 : k == NoticeKind::Recovered ? 2 : k == NoticeKind::Test ? 3 : 0;
    };
    QList<Notice> ordered = notices;
    std::stable_sort(ordered.begin(), ordered.end(), [&rank](const Notice &a, const Notice &b) { return rank(a.kind) < rank(b.kind); });
    Notice notice = ordered.first();
    // The lead's first line is left out of the body, since its title already names the round;
    // every other notice follows whole on a line of its own.
    QString body = notice.text().section(QLatin1Char('\n'), 1);
    for (qsizetype i = 1; i < ordered.size(); ++i)
        body += QLatin1Char('\n') + ordered[i].text();
    // When the lead is not a New notice, the items of a New notice (the last one, if there are
    // several) replace its own, so the thread buttons stay on the bubble.
    for (const Notice &n : std::as_const(ordered))
        if (n.kind == NoticeKind::New && notice.kind != NoticeKind::New)
            notice.items = n.items; // the threads' actions still offered
    QStringList actions;
    if (m_actions) {
        // Actions go as key and label pairs; "default" is the key the server sends when the
        // bubble's body itself is clicked.
        actions << QStringLiteral("default") << QStringLiteral("打开");
        for (int i = 0; i < std::min<int>(3, int(notice.items.size())); ++i)
                actions << QStringLiteral("thread:%1").arg(i) << notice.items[i].title.left(40);
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("lumitra"));
    hints.insert(QStringLiteral("category"), categoryOf(notice.kind));
    // Only alerts carry urgency 2, the critical level of the notification specification.
    if (!isNews(notice.kind) && notice.kind != NoticeKind::Recovered && notice.kind != NoticeKind::Test)
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(2));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // The id to replace is the watch's earlier bubble, or 0 for a new bubble; the final -1 leaves
    // the timeout to the server.
    call << QStringLiteral("Lumitra") << m_bubbles.value(notice.watchId, 0u) << QStringLiteral("lumitra") << notice.title()
         << body.toHtmlEscaped() << actions << hints << int(-1);
    const QDBusReply<uint> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (!reply.isValid())
        return false;
    // The replaced bubble's notice is forgotten; on a watch's first bubble this removes key 0,
    // which is never stored.
    m_shown.remove(m_bubbles.value(notice.watchId, 0u));
    m_bubbles.insert(notice.watchId, reply.value());
    m_shown.insert(reply.value(), notice);
    return true;
}

void DesktopNotifier::actionInvoked(uint id, const QString &key)
{
    const auto found = m_shown.constFind(id);
    if (found == m_shown.constEnd())
        return; // another program's bubble
    const Notice &n = *found;
    if (key.startsWith(QLatin1String("thread:"))) {
        // A thread of the round's news (its notice may lead with an alert).
        const int i = key.mid(7).toInt();
        if (i >= 0 && i < n.items.size())
            Q_EMIT openAddress(n.items[i].address);
    } else if (n.kind == NoticeKind::SigninExpired || n.kind == NoticeKind::Challenged) {
        Q_EMIT openSignin(n.site); // 登录网站, at the very page that asks for a person
    } else {
        Q_EMIT openWatch(n.watchId);
    }
}

void DesktopNotifier::closed(uint id, uint)
{
    // An id this notifier never showed, or has already forgotten, changes nothing.
    if (!m_shown.remove(id))
        return;
    // m_bubbles is keyed by watch, so the bubble id is searched for among its values; one id
    // belongs to at most one watch.
    for (auto it = m_bubbles.begin(); it != m_bubbles.end(); ++it)
        if (it.value() == id) {
            m_bubbles.erase(it);
            break;
        }
}

} // namespace lumitra
