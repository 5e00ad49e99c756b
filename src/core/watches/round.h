#pragma once

#include "core/search/hostwalk.h"
#include "core/search/linkmemory.h"
#include "core/search/session.h"
#include "core/watches/followup.h"
#include "core/watches/watchstore.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace lumitra {

class HistoryStore;

// One round of a watch, in the process that runs it: the watch's search walked by host over its
// pages and recorded as the watch's round; for a watch that stops where nothing is unseen, its
// memory of links read first and saved after, and whether this round walks everything (its first,
// one whose memory is lost, every fullEvery-th); and the notes it leaves on its round (pages not
// loaded, a memory that could not be read or saved). After the walk, what the watch's follows need
// of the threads' own pages (FollowUp). What the session tells goes on to the front end's events,
// the end once the notes are written. `lumitra watch round` is its adapter to the
// engine; a test runs it with pages of its own.
class WatchRound : public QObject, private SearchEvents
{
    Q_OBJECT
public:
    // `appDir` is the data folder (ending with "/") whose memory of links the round keeps.
    WatchRound(HistoryStore &history, Watch watch, QString appDir, SearchEvents &events, SearchPrompts &prompts,
               QObject *parent = nullptr);
    ~WatchRound() override;

    // Walks the watch's pages: `begun` tells its search in the history (none when the history
    // could not record it), `ended` that it is over.
    void start(BrowserFactory &browsers, HostPacer &pacer, int parallelHosts);
    void stop();
    const SearchSummary &summary() const { return m_session.summary(); }
    // Whether this round walks everything, and why it had to (read after start()).
    bool walksEverything() const { return m_walksEverything; }

Q_SIGNALS:
    void begun(qint64 searchId);
    void ended(const lumitra::SearchSummary &summary);

private:
    // SearchEvents: passed on, the end after the round's own step.
    void statusChanged(StatusField field, const QString &text) override { m_events.statusChanged(field, text); }
    void toolbarChanged(Toolbar set) override { m_events.toolbarChanged(set); }
    void resultsCleared() override { m_events.resultsCleared(); }
    void resultsListed(const QList<ResultEntry> &entries) override { m_events.resultsListed(entries); }
    void pageHarvested(const PageRecord &page, const QList<ResultEntry> &listed) override
    {
        m_events.pageHarvested(page, listed);
    }
    void historyProblem(const QString &problem) override { m_events.historyProblem(problem); }
    void searchEnded(const SearchSummary &summary) override;

    HistoryStore &m_history;
    Watch m_watch;
    SearchSettings m_settings;
    QString m_appDir;
    SearchEvents &m_events;
    SearchSession m_session;
    LinkMemory m_memory;
    bool m_remembers = false;
    bool m_walksEverything = true;
    qint64 m_search = 0;
    QStringList m_notes;
    // What the round's follows need of the threads' own pages, after its walk.
    BrowserFactory *m_browsers = nullptr;
    HostPacer *m_pacer = nullptr;
    std::unique_ptr<FollowUp> m_followUp;
    bool m_stopped = false;
    void end(const SearchSummary &summary);
};

} // namespace lumitra
