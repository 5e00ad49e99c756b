#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

namespace lumitra {

// How a page of a host ended, as far as its pace is concerned.
struct HostFeedback
{
    int httpStatus = 0;
    qint64 retryAfterMs = -1; // what the site asked for, when it said (Retry-After)
    bool throttled() const { return httpStatus == 429 || httpStatus == 503; }
};

// Who may load a page of a host, and when: never two pages of one host at once, and at least a
// gap between two page starts on it. Pages of other hosts go on meanwhile.
class HostPacer
{
public:
    virtual ~HostPacer() = default;
    // Asks for the host; `granted` runs (on the event loop) once no page of it is under way and
    // its gap since the last start has passed. Answers a ticket to cancel or release with.
    virtual quint64 request(const QString &host, qint64 gapMs, std::function<void()> granted) = 0;
    // The page is done (or the request is withdrawn): the host is free again, and what the site
    // answered sets its pace.
    virtual void release(quint64 ticket, const HostFeedback &feedback = {}) = 0;
};

// The pace of each host, in one process: one page at a time per host, the gap between starts.
// A host that answers 429 or 503 gets twice the gap (up to ten minutes, or what its Retry-After
// asked), and relaxes back by half after each page it serves.
class LocalPacer : public QObject, public HostPacer
{
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // milliseconds, steady
    explicit LocalPacer(QObject *parent = nullptr);
    void setClock(Clock clock) { m_clock = std::move(clock); }

    quint64 request(const QString &host, qint64 gapMs, std::function<void()> granted) override;
    void release(quint64 ticket, const HostFeedback &feedback = {}) override;

    // The gap a host's pages keep now (its back-off included), for tests and reports.
    qint64 gapOf(const QString &host, qint64 requestedGapMs) const;

    static constexpr qint64 kMostGapMs = 10 * 60 * 1000;

private:
    struct Waiting
    {
        quint64 ticket;
        qint64 gapMs;
        std::function<void()> granted;
    };
    struct Host
    {
        bool busy = false;
        quint64 holder = 0;
        qint64 lastStart = -1;
        int backoff = 0;            // doublings of the gap
        qint64 retryAfterUntil = -1; // the site asked to wait until then
        QList<Waiting> queue;
    };
    void pump(const QString &host);

    Clock m_clock;
    quint64 m_tickets = 0;
    QHash<QString, Host> m_hosts;
    QHash<quint64, QString> m_ticketHost;
};

// The host an address's pages are paced by: its host name, lower case; "" for an address without
// one.
QString pacingHost(const QString &address);

} // namespace lumitra
