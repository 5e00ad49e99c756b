/*
 * Drives a HostWalk from list lines to told pages. The constructor turns lines into items and
 * per-host queues; pump asks the pacer for a turn for up to parallelHosts hosts; granted loads
 * that host's next item in a free browser slot; loaded (page complete or wait timer) starts
 * harvestPage; harvested chooses retry, follow or skip and gives the ticket back with the host's
 * feedback; tell emits finished pages strictly in m_order. Each slot's generation counter lets
 * callbacks from a load the slot has moved past be dropped. The walk finishes once no host holds a
 * ticket and every item is told, or stop was asked.
 */
#include "core/search/hostwalk.h"

#include "core/files/lines.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

namespace lumitra {

HostWalk::HostWalk(const QStringList &lines, qint32 firstLine, BrowserFactory &browsers, HostPacer &pacer,
                   Options options, QObject *parent)
    : Walk(parent), m_firstLine(firstLine), m_browsers(browsers), m_pacer(pacer), m_options(std::move(options)),
      m_lastLine(firstLine - 1)
{
    // With parallelHosts at 0, pump's limit would refuse every request and no page would ever
    // load; a negative followNext is treated as 0.
    m_options.parallelHosts = std::max(1, m_options.parallelHosts);
    m_options.followNext = std::max(0, m_options.followNext);
    // The memory needs the key of every link, not only the listed ones, so the page's prefilter is
    // turned off.
    if (m_options.memory)
        m_options.filter.keepEveryLinkKey();
    // The page read must look for a next-page link for harvested to have one to follow.
    if (m_options.followNext > 0) {
        m_options.filter.prefilter.findNext = true;
        m_options.filter.prefilter.nextSelector = m_options.nextSelector;
    }
    m_items.reserve(size_t(lines.size()));
    m_order.reserve(size_t(lines.size()));
    for (const QString &line : lines) {
        Item item;
        item.address = addressOfLine(line);
        const int index = int(m_items.size());
        item.line = m_firstLine + index;
        // A blank line gets a finished Harvest at once and joins no host queue, so tell emits it
        // in its place.
        if (item.address.trimmed().isEmpty()) {
            // A line without an address is told as it is, without a load.
            Harvest h;
            h.page.line = item.line;
            h.page.address = item.address;
            h.page.outcome = PageOutcome::BlankLine;
            h.page.at = QDateTime::currentDateTimeUtc();
            item.done = std::move(h);
        } else {
            item.host = pacingHost(item.address);
            // Checked before m_queues[] creates the entry, so m_hosts keeps first-appearance
            // order.
            if (!m_queues.contains(item.host))
                m_hosts << item.host;
            m_queues[item.host].append(index);
            // Start addresses are marked visited (case-folded), so a next-page link back to any
            // list line is not queued again.
            if (m_options.followNext > 0)
                m_visited.insert(item.address.toCaseFolded());
        }
        m_order.push_back(index);
        m_items.push_back(std::move(item));
    }
}

bool HostWalk::comesBefore(int a, int b) const
{
    const Item &x = m_items[size_t(a)];
    const Item &y = m_items[size_t(b)];
    return x.line != y.line ? x.line < y.line : x.depth < y.depth;
}

HostWalk::~HostWalk()
{
    // m_running false makes granted ignore any pacer grant arriving during teardown; held tickets
    // are returned so the shared pacer does not keep the hosts busy.
    m_running = false;
    for (const quint64 ticket : std::as_const(m_asking))
        m_pacer.release(ticket);
    for (Slot &slot : m_slots)
        ++slot.generation; // a read answered while its browser goes is of no use
    m_slots.clear();
}

void HostWalk::start()
{
    m_running = true;
    tell();
    pump();
}

void HostWalk::stop()
{
    if (!m_running)
        return;
    m_stopping = true;
    // Hosts still waiting for their turn give it up; pages under way finish.
    for (auto it = m_asking.begin(); it != m_asking.end();) {
        bool loading = false;
        // A ticket held by a busy slot stays, so harvested can release it later with the host's
        // feedback.
        for (const Slot &slot : m_slots)
            loading = loading || (slot.item >= 0 && slot.ticket == it.value());
        if (loading) {
            ++it;
            continue;
        }
        m_pacer.release(it.value());
        it = m_asking.erase(it);
    }
    // Later, not inside whoever stops it (a page being told, say).
    QMetaObject::invokeMethod(this, &HostWalk::pump, Qt::QueuedConnection);
}

int HostWalk::freeSlot()
{
    // Slots are never removed, so an index captured by a browser or timer callback stays valid.
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i].item < 0)
            return int(i);
    Slot slot;
    slot.browser = m_browsers.newBrowser();
    // Only the walk's first browser clears; the ones made later share its profile.
    if (m_slots.empty())
        slot.browser->clearHistoryAndCache(); // a walk starts without the cache of the last one
    const int index = int(m_slots.size());
    QPointer<HostWalk> self(this);
    // Passes the slot's current generation; loaded drops it if the slot is idle or already
    // harvesting.
    slot.browser->setCompletionHandler([self, index] {
        if (self && index < int(self->m_slots.size()) && self->m_slots[size_t(index)].browser->pageComplete())
            self->loaded(index, self->m_slots[size_t(index)].generation);
    });
    slot.wait = new QTimer(this);
    slot.wait->setSingleShot(true);
    // A page that never completes is read as it is when the wait runs out, through the same path.
    connect(slot.wait, &QTimer::timeout, this, [this, index] { loaded(index, m_slots[size_t(index)].generation); });
    m_slots.push_back(std::move(slot));
    return index;
}

void HostWalk::pump()
{
    if (!m_running)
        return;
    if (!m_stopping) {
        // The hosts whose next line comes first in the list go first.
        QStringList hosts;
        // Hosts already holding a ticket are left out, which keeps at most one page per host under
        // way.
        for (const QString &host : std::as_const(m_hosts))
            if (!m_queues.value(host).isEmpty() && !m_asking.contains(host))
                hosts << host;
        std::sort(hosts.begin(), hosts.end(), [this](const QString &a, const QString &b) {
            return comesBefore(m_queues.value(a).first(), m_queues.value(b).first());
        });
        for (const QString &host : std::as_const(hosts)) {
            // The limit counts hosts waiting for their turn as well as hosts loading.
            if (m_asking.size() >= m_options.parallelHosts)
                break;
            QPointer<HostWalk> self(this);
            m_asking.insert(host, m_pacer.request(host, m_options.gapMs, [self, host] {
                if (self)
                    self->granted(host, self->m_asking.value(host));
            }));
        }
    }
    // A host is busy from request until its page is harvested or its turn is given back.
    const bool busy = !m_asking.isEmpty();
    if (!busy && (m_stopping || m_told == m_order.size())) {
        m_running = false;
        Q_EMIT finished(m_stopping);
    }
}

void HostWalk::granted(const QString &host, quint64 ticket)
{
    // A grant whose ticket is no longer the host's (released by stop) is ignored.
    if (!m_running || m_asking.value(host) != ticket)
        return;
    QList<int> &queue = m_queues[host];
    // The queue may have been emptied by skipRestOf while waiting: the turn is given back unused.
    if (queue.isEmpty() || m_stopping) {
        m_pacer.release(ticket);
        m_asking.remove(host);
        pump();
        return;
    }
    const int slotIndex = freeSlot();
    Slot &slot = m_slots[size_t(slotIndex)];
    slot.item = queue.takeFirst();
    slot.ticket = ticket;
    // Callbacks still pending from the slot's previous load now carry an old generation and are
    // dropped.
    ++slot.generation;
    Item &item = m_items[size_t(slot.item)];
    ++item.tries;
    slot.browser->navigate(item.address);
    // The wait is at least one second: loadWaitMs 200 waits 1000 ms.
    slot.wait->start(int(std::max<qint64>(m_options.loadWaitMs, 1000)));
}

void HostWalk::loaded(int slotIndex, quint64 generation)
{
    Slot &slot = m_slots[size_t(slotIndex)];
    // The completion handler and the timer may both fire; only the first starts a harvest.
    if (slot.item < 0 || slot.harvesting || slot.generation != generation)
        return;
    slot.wait->stop();
    slot.harvesting = true;
    const Item &item = m_items[size_t(slot.item)];
    QPointer<HostWalk> self(this);
    // done may run before harvestPage returns; the generation check drops an answer the slot has
    // moved past.
    harvestPage(*slot.browser, m_options.filter, item.address, item.line,
                [self, slotIndex, generation](Harvest h) {
                    if (self && self->m_slots[size_t(slotIndex)].generation == generation)
                        self->harvested(slotIndex, std::move(h));
                });
}

void HostWalk::harvested(int slotIndex, Harvest h)
{
    Slot &slot = m_slots[size_t(slotIndex)];
    // The slot is free again; bumping the generation drops any late callback of this load.
    const int index = std::exchange(slot.item, -1);
    slot.harvesting = false;
    ++slot.generation;
    Item &item = m_items[size_t(index)];
    // A check or a wall is not passed by trying again soon (a site that asks to slow down is
    // tried again at the slower pace, as any); its host is slowed as one that asked for it.
    const bool challenged = h.page.outcome == PageOutcome::Challenged;
    // Only unchallenged pages and rate-limit challenges are loaded again.
    const bool retried = !challenged || h.challengeKind == QLatin1String("rate_limit");
    // With pauseWhenChallenged a challenge is reported as 429, so the pacer slows the host.
    const HostFeedback feedback{challenged && m_options.pauseWhenChallenged ? 429 : h.page.httpStatus, h.retryAfterMs};
    const QString host = item.host;
    // tries already counts the first load, so retries 2 allows three loads; the item goes back to
    // the front of its host's queue.
    if (feedback.throttled() && retried && item.tries <= m_options.retries && !m_stopping) {
        m_queues[host].prepend(index); // again, once the host's slower pace allows
    } else {
        bool nothingUnseen = false;
        // Only loaded pages feed the memory; anyUnseen is asked before remember, otherwise the
        // page's own keys would already count as seen.
        if (m_options.memory && h.page.outcome == PageOutcome::Loaded) {
            nothingUnseen = !m_options.memory->anyUnseen(h.linkKeys);
            m_options.memory->remember(h.linkKeys, m_options.today);
        }
        // Copied before h is moved into item.done.
        const QString nextPage = h.nextPage;
        item.done = std::move(h);
        if ((m_options.stopWhenSeen && nothingUnseen) || (challenged && m_options.pauseWhenChallenged)) {
            skipRestOf(host); // what lies deeper was seen before too, or stands behind the same check
        } else if (!nextPage.isEmpty() && item.depth < m_options.followNext && !m_stopping) {
            follow(index, nextPage);
        }
    }
    // Released only after the outcome is decided, so the pacer paces the host's next start with
    // this page's feedback.
    m_pacer.release(slot.ticket, feedback);
    m_asking.remove(host);
    tell();
    pump();
}

void HostWalk::follow(int parent, const QString &nextPage)
{
    // Compared case-folded, as the start addresses were stored.
    const QString key = nextPage.toCaseFolded();
    if (m_visited.contains(key))
        return; // a page that leads back: the chain ends
    m_visited.insert(key);
    Item child;
    child.address = nextPage;
    child.host = pacingHost(nextPage);
    // The child keeps its parent's list line, so lastLine reports list lines only.
    child.line = m_items[size_t(parent)].line;
    child.depth = m_items[size_t(parent)].depth + 1;
    const int index = int(m_items.size());
    m_items.push_back(std::move(child));
    // Told right after its parent; loaded before the host's later lines.
    const auto at = std::find(m_order.begin() + qsizetype(m_told), m_order.end(), parent);
    m_order.insert(at == m_order.end() ? at : at + 1, index);
    const QString &host = m_items[size_t(index)].host;
    if (!m_queues.contains(host))
        m_hosts << host;
    QList<int> &queue = m_queues[host];
    const auto before = std::find_if(queue.begin(), queue.end(), [&](int other) { return comesBefore(index, other); });
    queue.insert(before, index);
    ++m_followed;
}

void HostWalk::skipRestOf(const QString &host)
{
    // take removes the host's queue, so pump asks nothing more for it; each skipped item is
    // finished with no outcome set.
    for (const int index : m_queues.take(host)) {
        Item &item = m_items[size_t(index)];
        Harvest h;
        h.page.line = item.line;
        h.page.address = item.address;
        h.page.at = QDateTime::currentDateTimeUtc();
        h.skipped = true;
        item.done = std::move(h);
        ++m_skipped;
    }
}

void HostWalk::tell()
{
    // Stops at the first unfinished item in m_order, so a page that ended early waits for the ones
    // before it.
    while (m_told < m_order.size() && m_items[size_t(m_order[m_told])].done) {
        Item &item = m_items[size_t(m_order[m_told])];
        const Harvest h = std::move(*item.done);
        item.done.reset();
        ++m_told;
        // A skipped page counts too, so the breakpoint moves past it.
        m_lastLine = h.page.line;
        Q_EMIT pageHarvested(h);
    }
}

} // namespace lumitra
