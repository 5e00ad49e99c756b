#pragma once

#include "core/search/harvest.h"
#include "core/search/linkmemory.h"
#include "core/search/pacing.h"
#include "core/search/walk.h"

#include <QObject>
#include <QSet>
#include <QStringList>

#include <memory>
#include <vector>

class QTimer;

namespace lumitra {

// Makes the pages a walk loads, all on one profile (so sign-ins hold).
class BrowserFactory
{
public:
    virtual ~BrowserFactory() = default;
    virtual std::unique_ptr<Browser> newBrowser() = 0;
};

// A walk over list lines, host by host: the lines of each host in list order, at most one page
// of a host under way, the host's pace kept by the pacer, and several hosts side by side. Pages
// are told in list order, whatever order they end in, so a search records and lists them as a
// walk one page at a time would.
class HostWalk : public Walk
{
    Q_OBJECT
public:
    struct Options
    {
        PageFilter filter;
        qint64 gapMs = 5000;    // between two page starts on one host
        qint64 loadWaitMs = 30000; // a page not complete by then is read as it is
        int parallelHosts = 3;  // hosts under way at once
        int retries = 2;        // more tries for a page its site answered 429 or 503
        // Each list line's page is a start: its next-page link is followed up to this many
        // pages (nextSelector points it out where the page does not mark it).
        int followNext = 0;
        QString nextSelector;
        // The links the walk's owner has seen: every link of each page read is remembered
        // (seen on `today`). With stopWhenSeen, a host's walk ends after its first page none of
        // whose links was unseen; its pages after that are told skipped.
        LinkMemory *memory = nullptr;
        bool stopWhenSeen = false;
        quint16 today = 0;
        // A page that is a check or a wall (challenged) pauses its host: its later pages are told
        // skipped, and its pace slows as for a site that asked to (a watch's round).
        bool pauseWhenChallenged = false;
    };

    // `lines` are list lines (an address, then anything after a blank); the first is line
    // `firstLine` of its list.
    HostWalk(const QStringList &lines, qint32 firstLine, BrowserFactory &browsers, HostPacer &pacer,
             Options options, QObject *parent = nullptr);
    ~HostWalk() override;

    void start() override;
    // No page begins any more; the pages under way are harvested, then the walk finishes.
    void stop() override;
    bool isRunning() const { return m_running; }
    // The breakpoint: the list line of the last page told (pages followed from a line count
    // as that line).
    qint32 lastLine() const override { return m_lastLine; }
    // Pages followed from list lines, and list pages not loaded because their forum's walk
    // stopped where nothing was unseen.
    int followedPages() const { return m_followed; }
    int skippedPages() const { return m_skipped; }

private:
    struct Item
    {
        QString address;
        QString host;
        qint32 line = 0;    // its list line
        int depth = 0;      // pages followed to reach it from that line's page
        int tries = 0;
        std::optional<Harvest> done;
    };
    struct Slot
    {
        std::unique_ptr<Browser> browser;
        int item = -1;
        quint64 ticket = 0;
        QTimer *wait = nullptr;
        quint64 generation = 0;
        bool harvesting = false;
    };
    void pump();
    void granted(const QString &host, quint64 ticket);
    void loaded(int slot, quint64 generation);
    void harvested(int slot, Harvest h);
    void tell();
    int freeSlot();
    void follow(int parent, const QString &nextPage);
    void skipRestOf(const QString &host);
    bool comesBefore(int a, int b) const;

    std::vector<Item> m_items;           // never reordered: queues and slots name items by index
    std::vector<int> m_order;            // the order pages are told in (list order, followed pages after theirs)
    QSet<QString> m_visited;             // addresses loaded or queued, so a next-page loop ends
    QHash<QString, QList<int>> m_queues; // each host's items not begun, in list order
    QStringList m_hosts;                 // in the order they first appear
    QHash<QString, quint64> m_asking;    // hosts under way: their pacer ticket
    std::vector<Slot> m_slots;
    qint32 m_firstLine;
    BrowserFactory &m_browsers;
    HostPacer &m_pacer;
    Options m_options;
    size_t m_told = 0;                   // in m_order
    qint32 m_lastLine;
    int m_followed = 0;
    int m_skipped = 0;
    bool m_running = false;
    bool m_stopping = false;
};

} // namespace lumitra
