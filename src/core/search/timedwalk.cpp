#include "core/search/timedwalk.h"

#include <QPointer>
#include <QTimer>

namespace lumitra {

namespace {
constexpr int kFastWaitMs = 1000; // a waiting tick when the interval is 0
} // namespace

TimedWalk::TimedWalk(Browser &browser, QTimer &timer, std::unique_ptr<ListReader> reader, qint32 linesTaken, Pace pace,
                     QObject *parent)
    : Walk(parent), m_browser(browser), m_timer(timer), m_reader(std::move(reader)), m_line(linesTaken),
      m_pace(std::move(pace))
{
    m_browser.setCompletionHandler([this] { documentCompleted(); });
}

TimedWalk::~TimedWalk()
{
    abandon();
}

void TimedWalk::abandon()
{
    if (std::exchange(m_abandoned, true))
        return; // the browser and the timer may be another walk's by now
    m_ended = true;
    m_browser.setCompletionHandler({});
    m_timer.stop();
    ++m_generation; // a link read still on its way belongs to a walk that is over
}

bool TimedWalk::atEnd() const
{
    return !m_reader || m_reader->atEnd();
}

void TimedWalk::readInterval()
{
    const int seconds = m_pace.intervalSeconds();
    m_timer.setInterval(seconds > 0 ? seconds * 1000 : kFastWaitMs);
}

void TimedWalk::start()
{
    readInterval();
    next();
}

void TimedWalk::stop()
{
    m_stopping = true;
}

void TimedWalk::next()
{
    if (m_ended)
        return;
    if (atEnd() || m_stopping) {
        m_ended = true;
        m_timer.stop();
        m_loading = false;
        ++m_generation;
        m_reader.reset();
        Q_EMIT finished(m_stopping);
        return;
    }
    try {
        navigate();
    } catch (const Error &e) {
        m_ended = true;
        m_timer.stop();
        ++m_generation;
        m_reader.reset();
        Q_EMIT broke(e);
    }
}

void TimedWalk::navigate()
{
    m_currentUrl = addressOfLine(m_reader->readLine()); // throws Error
    ++m_line;
    m_waitTicks = 0;
    m_loading = true;
    Q_EMIT navigating(m_line);
    try {
        m_browser.navigate(m_currentUrl);
    } catch (...) {
        // A failed navigation is waited for like a slow page.
    }
    readInterval();
    m_timer.start();
}

void TimedWalk::tick()
{
    if (m_harvesting || m_ended)
        return;
    m_timer.stop();
    readInterval();
    if (!m_browser.pageComplete() && m_waitTicks < kMaxWaitTicks) {
        ++m_waitTicks;
        m_timer.start();
        return;
    }
    m_waitTicks = 0;
    harvest([this] { next(); });
}

void TimedWalk::documentCompleted()
{
    // With an interval of 0 a completed page is harvested at once.
    if (m_pace.intervalSeconds() <= 0 && m_loading && !m_harvesting && m_timer.isActive())
        m_timer.start(0);
}

void TimedWalk::harvest(std::function<void()> then)
{
    if (!m_browser.locationUrl().isEmpty())
        m_harvesting = true;
    const quint64 generation = ++m_generation;
    QPointer<TimedWalk> self(this);
    harvestPage(m_browser, m_pace.filter(), m_currentUrl, m_line,
                [self, generation, then = std::move(then)](Harvest h) {
                    if (!self || self->m_generation != generation)
                        return; // a read still on its way when its walk ended
                    self->m_harvesting = false;
                    Q_EMIT self->pageHarvested(h);
                    if (self && self->m_generation == generation)
                        then();
                });
}

} // namespace lumitra
