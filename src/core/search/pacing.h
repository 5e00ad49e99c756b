#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

namespace lumitra {

// The folder of the data folder whose files keep each host's pace for every program of it.
inline constexpr char kPacingFolder[] = "pacing";

// How a page of a host ended, as far as its pace is concerned.
struct HostFeedback
{
    int httpStatus = 0;
    qint64 retryAfterMs = -1; // what the site asked for, when it said (Retry-After)
    bool throttled() const { return httpStatus == 429 || httpStatus == 503; }
};

// The pace of one host: since when its gap runs, and how far its answers slowed it down. The gap
// runs from a page's start and again from its end: the engine's own delays (a renderer starting,
// a cache being cleared) can hold a page's request back after its start, but never past its end,
// so two requests to a host are never closer than the gap.
// Times are milliseconds on whatever clock the keeper uses.
struct HostPace
{
    qint64 since = -1;           // the latest page start or end; -1: no page yet
    int backoff = 0;             // doublings of the gap
    qint64 retryAfterUntil = -1; // the site asked to wait until then

    static constexpr qint64 kMostGapMs = 10 * 60 * 1000;

    // The gap its pages keep now: the requested one, doubled once a 429 or 503, at most ten
    // minutes (or the requested gap, when that is longer).
    qint64 gap(qint64 requestedGapMs) const;
    // When the next page may start.
    qint64 readyAt(qint64 requestedGapMs, qint64 now) const;
    // A page ended: a throttled one slows the host down, any other lets it relax by one step.
    void finished(const HostFeedback &feedback, qint64 now);
    // Times that lie ahead of `now` further than they can (a start after now, a site's wait
    // beyond the longest back-off) were written before the clock was set back, or by no keeper
    // at all: they are read as now. Answers whether anything changed.
    bool settle(qint64 now);
};

// Who may load a page of a host, and when: never two pages of one host at once, and at least a
// gap between one page's end and the next one's start on it. Pages of other hosts go on meanwhile.
class HostPacer
{
public:
    virtual ~HostPacer() = default;
    // Asks for the host; `granted` runs (on the event loop) once no page of it is under way and
    // its gap has passed since its last page started and ended. Answers a ticket to cancel or release with.
    virtual quint64 request(const QString &host, qint64 gapMs, std::function<void()> granted) = 0;
    // The page is done (or the request is withdrawn): the host is free again, and what the site
    // answered sets its pace.
    virtual void release(quint64 ticket, const HostFeedback &feedback = {}) = 0;
};

// The pace of each host: one page at a time per host, the gap after each (its back-off
// included). With a folder, shared by every program of the data folder that walks by host (watch
// rounds, lumitra scan --parallel-hosts): they ask the same files, so two rounds that share a
// forum never load two of its pages at once and keep its gap between them. A host is a file in
// `folder` that a walk holds locked (flock) while its page is under way and that keeps the
// host's pace; the kernel drops the lock of a process that ends, however it ends. Without a
// folder, or where it cannot be used, the pace is kept in this process only.
class PaceKeeper : public QObject, public HostPacer
{
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // milliseconds since the epoch: shared by processes
    explicit PaceKeeper(QString folder = {}, QObject *parent = nullptr);
    ~PaceKeeper() override;
    void setClock(Clock clock) { m_clock = std::move(clock); }

    quint64 request(const QString &host, qint64 gapMs, std::function<void()> granted) override;
    void release(quint64 ticket, const HostFeedback &feedback = {}) override;

    // The file that keeps a host's pace ("" without a folder).
    QString fileOf(const QString &host) const;
    // The gap a host's pages keep now (its back-off included), as the file says when there is one.
    qint64 gapOf(const QString &host, qint64 requestedGapMs) const;

    static constexpr int kLockPollMs = 50; // how often a host another process holds is asked again

private:
    struct Waiting
    {
        quint64 ticket;
        qint64 gapMs;
        std::function<void()> granted;
    };
    struct Host
    {
        int fd = -1;        // open and locked while this process holds the host
        bool busy = false;  // a page is under way
        quint64 holder = 0;
        HostPace pace;      // as read from the file when locked; this process's own without one
        bool shared = true; // false without a folder, or once the file could not be used
        QList<Waiting> queue;
    };
    void pump(const QString &host);
    void later(const QString &host, qint64 ms);
    bool lock(Host &h, const QString &host); // false: another process holds it
    void unlock(Host &h);
    void store(const Host &h);

    QString m_folder;
    Clock m_clock;
    quint64 m_tickets = 0;
    QHash<QString, Host> m_hosts;
    QHash<quint64, QString> m_ticketHost;
};

// What a Retry-After header asks for, in milliseconds from `now`: delay-seconds or an HTTP date;
// -1 when the value is neither.
qint64 retryAfterMs(const QByteArray &value, const QDateTime &now);

// The host an address's pages are paced by: its host name, lower case; "" for an address without
// one.
QString pacingHost(const QString &address);

} // namespace lumitra
