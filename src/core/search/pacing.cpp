#include "core/search/pacing.h"

#include "core/base/process.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace lumitra {

QString pacingHost(const QString &address)
{
    return QUrl::fromUserInput(address.trimmed()).host().toLower();
}

qint64 retryAfterMs(const QByteArray &value, const QDateTime &now)
{
    const QByteArray v = value.trimmed();
    if (v.isEmpty())
        return -1;
    bool isNumber = true;
    for (const char c : v)
        isNumber = isNumber && c >= '0' && c <= '9';
    if (isNumber)
        return v.size() > 9 ? HostPace::kMostGapMs : std::min(v.toLongLong() * 1000, HostPace::kMostGapMs);
    // "Sun, 06 Nov 1994 08:49:37 GMT", the one date form servers are to send.
    QString text = QString::fromLatin1(v);
    if (text.endsWith(QLatin1String(" GMT")))
        text.replace(text.size() - 3, 3, QStringLiteral("+0000")); // the zone as Qt reads it
    const QDateTime at = QDateTime::fromString(text, Qt::RFC2822Date);
    if (!at.isValid())
        return -1;
    return std::max<qint64>(0, now.msecsTo(at));
}

// ---- the pace of a host ----------------------------------------------------------------

qint64 HostPace::gap(qint64 requestedGapMs) const
{
    qint64 gap = requestedGapMs;
    for (int i = 0; i < backoff && gap < kMostGapMs; ++i)
        gap = gap > 0 ? gap * 2 : 1000; // a host paced by nothing but its answers gets a second
    return std::min(gap, std::max(kMostGapMs, requestedGapMs));
}

qint64 HostPace::readyAt(qint64 requestedGapMs, qint64 now) const
{
    // A start "in the future" is a clock set back: wait one gap from now at most.
    const qint64 last = std::min(since, now);
    const qint64 ready = since < 0 ? now : last + gap(requestedGapMs);
    return std::max(ready, std::min(retryAfterUntil, now + kMostGapMs));
}

void HostPace::finished(const HostFeedback &feedback, qint64 now)
{
    since = std::max(since, now);
    if (feedback.throttled()) {
        if (gap(0) < kMostGapMs)
            ++backoff;
        if (feedback.retryAfterMs >= 0)
            retryAfterUntil = now + std::min(feedback.retryAfterMs, kMostGapMs);
    } else if (backoff > 0) {
        --backoff; // a page served: the host relaxes back
    }
}

bool HostPace::settle(qint64 now)
{
    bool changed = false;
    if (since > now) {
        since = now;
        changed = true;
    }
    if (retryAfterUntil > now + kMostGapMs) {
        retryAfterUntil = now;
        changed = true;
    }
    return changed;
}

// ---- the keeper of paces ----------------------------------------------------------------------

namespace {

// "since backoff retryAfterUntil" — one line; anything else reads as a host never seen.
HostPace readPace(int fd)
{
    char buffer[128] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    HostPace pace;
    if (n <= 0)
        return pace;
    const QList<QByteArray> fields = QByteArray(buffer, n).trimmed().split(' ');
    if (fields.size() != 3)
        return pace;
    bool ok[3] = {};
    const qint64 last = fields[0].toLongLong(&ok[0]);
    const int backoff = fields[1].toInt(&ok[1]);
    const qint64 until = fields[2].toLongLong(&ok[2]);
    if (!ok[0] || !ok[1] || !ok[2] || backoff < 0 || backoff > 64)
        return pace;
    pace.since = last;
    pace.backoff = backoff;
    pace.retryAfterUntil = until;
    return pace;
}

} // namespace

PaceKeeper::PaceKeeper(QString folder, QObject *parent)
    : QObject(parent),
      m_folder(std::move(folder)),
      m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    if (!m_folder.isEmpty())
        QDir().mkpath(m_folder);
}

PaceKeeper::~PaceKeeper()
{
    for (Host &h : m_hosts)
        unlock(h);
}

QString PaceKeeper::fileOf(const QString &host) const
{
    if (m_folder.isEmpty())
        return {};
    // Host names are letters, digits, dots and hyphens; anything else is spelled out.
    QString name;
    for (const QChar c : host) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || c == QLatin1Char('.') || c == QLatin1Char('-'))
            name += c;
        else
            name += QStringLiteral("_%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name.prepend(QLatin1Char('_'));
    return QDir(m_folder).filePath(name + QLatin1String(".pace"));
}

qint64 PaceKeeper::gapOf(const QString &host, qint64 requestedGapMs) const
{
    // A host this process holds, or keeps the pace of itself: the pace at hand; else its file's.
    const auto found = m_hosts.constFind(host);
    if (found != m_hosts.constEnd() && (found->fd >= 0 || !found->shared))
        return found->pace.gap(requestedGapMs);
    if (m_folder.isEmpty())
        return HostPace{}.gap(requestedGapMs);
    const int fd = ::open(QFile::encodeName(fileOf(host)).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return HostPace{}.gap(requestedGapMs);
    const HostPace pace = readPace(fd);
    ::close(fd);
    return pace.gap(requestedGapMs);
}

quint64 PaceKeeper::request(const QString &host, qint64 gapMs, std::function<void()> granted)
{
    const quint64 ticket = ++m_tickets;
    m_hosts[host].queue.append({ticket, gapMs, std::move(granted)});
    m_ticketHost.insert(ticket, host);
    later(host, 0); // granted from the event loop, never inside the call
    return ticket;
}

void PaceKeeper::later(const QString &host, qint64 ms)
{
    QTimer::singleShot(int(std::clamp<qint64>(ms, 0, HostPace::kMostGapMs)), this, [this, host] { pump(host); });
}

bool PaceKeeper::lock(Host &h, const QString &host)
{
    if (m_folder.isEmpty())
        h.shared = false;
    if (h.fd >= 0 || !h.shared)
        return true;
    const int fd = openDataFile(fileOf(host));
    if (fd < 0) {
        h.shared = false; // a folder that cannot be used: this process keeps the pace alone
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK || error == EINTR)
            return false;
        h.shared = false;
        return true;
    }
    h.fd = fd;
    h.pace = readPace(fd);
    if (h.pace.settle(m_clock()))
        store(h); // or every later look at the file would find the same time ahead
    return true;
}

void PaceKeeper::unlock(Host &h)
{
    if (h.fd < 0)
        return;
    ::close(h.fd); // the lock goes with the descriptor
    h.fd = -1;
}

void PaceKeeper::store(const Host &h)
{
    if (h.fd < 0)
        return;
    const QByteArray line = QByteArray::number(h.pace.since) + ' ' + QByteArray::number(h.pace.backoff) + ' '
                            + QByteArray::number(h.pace.retryAfterUntil) + '\n';
    // The pace is advice: a write that fails costs a gap, never a page.
    if (::pwrite(h.fd, line.constData(), size_t(line.size()), 0) == line.size())
        (void)!::ftruncate(h.fd, line.size());
}

void PaceKeeper::pump(const QString &host)
{
    Host &h = m_hosts[host];
    if (h.busy)
        return;
    if (h.queue.isEmpty()) {
        unlock(h);
        return;
    }
    if (!lock(h, host)) {
        later(host, kLockPollMs); // another program's page of this host is under way
        return;
    }
    const qint64 now = m_clock();
    const qint64 readyAt = h.pace.readyAt(h.queue.first().gapMs, now);
    if (readyAt > now) {
        // Let go meanwhile: whichever program asks first once the gap has passed goes next.
        unlock(h);
        later(host, readyAt - now);
        return;
    }
    Waiting granted = h.queue.takeFirst();
    h.busy = true;
    h.holder = granted.ticket;
    h.pace.since = now;
    store(h);
    granted.granted();
}

void PaceKeeper::release(quint64 ticket, const HostFeedback &feedback)
{
    const auto found = m_ticketHost.constFind(ticket);
    if (found == m_ticketHost.constEnd())
        return;
    const QString host = *found;
    m_ticketHost.erase(found);
    Host &h = m_hosts[host];
    if (h.busy && h.holder == ticket) {
        h.busy = false;
        h.holder = 0;
        h.pace.finished(feedback, m_clock());
        store(h);
        unlock(h); // other programs get their turn; ours asks again
    } else {
        h.queue.removeIf([ticket](const Waiting &w) { return w.ticket == ticket; });
    }
    later(host, 0);
}

} // namespace lumitra
