/*
 * Paces page loads for each host inside one process. request queues an asker for a host and pump
 * grants the first waiting one once the host is free, its gap since the last start has passed and
 * any Retry-After wait is over. release frees the host and lets the site's answer raise or lower
 * the back-off that gapOf applies. Each grant and each re-check goes through the event loop.
 */
#include "core/pacing.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>

namespace lumitra {

QString pacingHost(const QString &address)
{
    return QUrl::fromUserInput(address.trimmed()).host().toLower();
}

LocalPacer::LocalPacer(QObject *parent)
    : QObject(parent)
{
    // The timer is shared with the lambda, so every copy of m_clock keeps it alive; setClock can
    // replace the clock in tests.
    auto steady = std::make_shared<QElapsedTimer>();
    steady->start();
    m_clock = [steady] { return steady->elapsed(); };
}

qint64 LocalPacer::gapOf(const QString &host, qint64 requestedGapMs) const
{
    const Host h = m_hosts.value(host);
    qint64 gap = requestedGapMs;
    // Each back-off level doubles the gap until it reaches kMostGapMs. With 2000 ms and a back-off
    // of 3, the gap is 4000, 8000, 16000.
    for (int i = 0; i < h.backoff && gap < kMostGapMs; ++i)
        gap = gap > 0 ? gap * 2 : 1000; // a host paced by nothing but its answers gets a second
    // A requested gap above ten minutes is kept as asked: 900000 ms is returned unchanged.
    return std::min(gap, std::max(kMostGapMs, requestedGapMs));
}

quint64 LocalPacer::request(const QString &host, qint64 gapMs, std::function<void()> granted)
{
    // Tickets start at 1, so a holder of 0 means that no request holds the host.
    const quint64 ticket = ++m_tickets;
    m_hosts[host].queue.append({ticket, gapMs, std::move(granted)});
    m_ticketHost.insert(ticket, host);
    // Granted from the event loop, never inside the call: the asker is ready for it then.
    QTimer::singleShot(0, this, [this, host] { pump(host); });
    return ticket;
}

void LocalPacer::pump(const QString &host)
{
    Host &h = m_hosts[host];
    if (h.busy || h.queue.isEmpty())
        return;
    const qint64 now = m_clock();
    const Waiting &next = h.queue.first();
    // A host's first page starts at once. Later pages use the gap asked for by the request that
    // waits first.
    qint64 readyAt = h.lastStart < 0 ? now : h.lastStart + gapOf(host, next.gapMs);
    readyAt = std::max(readyAt, h.retryAfterUntil);
    if (readyAt > now) {
        // A wait longer than kMostGapMs is covered by several timers, and pump checks everything
        // again each time.
        QTimer::singleShot(int(std::min<qint64>(readyAt - now, kMostGapMs)), this, [this, host] { pump(host); });
        return;
    }
    Waiting granted = h.queue.takeFirst();
    h.busy = true;
    h.holder = granted.ticket;
    h.lastStart = now;
    granted.granted();
}

void LocalPacer::release(quint64 ticket, const HostFeedback &feedback)
{
    // An unknown or already released ticket is ignored, so releasing twice does nothing.
    const auto found = m_ticketHost.constFind(ticket);
    if (found == m_ticketHost.constEnd())
        return;
    const QString host = *found;
    m_ticketHost.erase(found);
    Host &h = m_hosts[host];
    if (h.busy && h.holder == ticket) {
        h.busy = false;
        h.holder = 0;
        if (feedback.throttled()) {
            ++h.backoff;
            if (feedback.retryAfterMs >= 0)
                h.retryAfterUntil = m_clock() + std::min(feedback.retryAfterMs, kMostGapMs);
        } else if (h.backoff > 0) {
            --h.backoff; // a page served: the host relaxes back
        }
    } else {
        // A ticket that does not hold the host is a withdrawn request and simply leaves the queue.
        h.queue.removeIf([ticket](const Waiting &w) { return w.ticket == ticket; });
    }
    QTimer::singleShot(0, this, [this, host] { pump(host); });
}

} // namespace lumitra
