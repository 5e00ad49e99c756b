#pragma once

#include "core/files/lines.h"
#include "core/search/walk.h"

#include <functional>
#include <memory>

class QTimer;

namespace lumitra {

// The walk of the window and of `lumitra scan`: the lines of a list in order, one page a tick of
// a timer the walk drives (the interval read again at every tick, so a change applies from the
// next), each page given up to six ticks to complete and read as it is after that. With an
// interval of 0 a completed page is read at once. Stopped, it harvests the page under way first.
class TimedWalk : public Walk
{
    Q_OBJECT
public:
    struct Pace
    {
        std::function<int()> intervalSeconds;        // read at every tick; 0 or less: as fast as pages load
        std::function<const PageFilter &()> filter;  // the filter in force when a page is read
    };

    // `linesTaken` lines of the list were taken before (a continued search); `reader` is
    // positioned after them.
    TimedWalk(Browser &browser, QTimer &timer, std::unique_ptr<ListReader> reader, qint32 linesTaken, Pace pace,
              QObject *parent = nullptr);
    ~TimedWalk() override;

    void start() override; // the first page, or the end when the list has none left
    void stop() override;
    void abandon() override;
    qint32 lastLine() const override { return m_line; }

    // The timer's tick (the window's Timer1).
    void tick();
    // Loads the next line's page now, or ends the walk when there is none (or it was stopped).
    void next();
    // Reads the loaded page now; `then` runs once it has been told.
    void harvest(std::function<void()> then);

    bool atEnd() const;
    int waitTicks() const { return m_waitTicks; }
    bool isHarvesting() const { return m_harvesting; }
    const QString &currentUrl() const { return m_currentUrl; }

    static constexpr int kMaxWaitTicks = 5;

Q_SIGNALS:
    void navigating(qint32 line); // a page's load began: the breakpoint moved

private:
    void navigate();
    void documentCompleted();
    void readInterval();

    Browser &m_browser;
    QTimer &m_timer;
    std::unique_ptr<ListReader> m_reader;
    qint32 m_line;
    Pace m_pace;
    QString m_currentUrl;
    int m_waitTicks = 0;
    bool m_loading = false; // the walk has begun loading pages
    bool m_harvesting = false;
    bool m_stopping = false;
    bool m_ended = false;
    bool m_abandoned = false; // the browser and the timer are no longer its
    quint64 m_generation = 0;
};

} // namespace lumitra
