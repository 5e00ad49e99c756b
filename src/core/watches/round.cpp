#include "core/watches/round.h"

#include "core/stores/history.h"
#include "core/search/proxy.h"
#include "core/stores/preferences.h"
#include "core/stores/sqlsupport.h"
#include "core/watches/follows.h"

#include <QDate>

namespace lumitra {

WatchRound::WatchRound(HistoryStore &history, Watch watch, QString appDir, SearchEvents &events, SearchPrompts &prompts,
                       QObject *parent)
    : QObject(parent), m_history(history), m_watch(std::move(watch)), m_appDir(std::move(appDir)), m_events(events),
      m_session(m_appDir, [this] { return m_settings; }, *this, prompts)
{
    // A round notes the replies of the threads its watch follows wherever its pages show them,
    // and keeps what became of every link it did not list.
    m_settings = m_watch.searchSettings();
    m_settings.followed = FollowStore(m_history).keys(m_watch.id).value_or(QStringList{});
    m_settings.keepDispositions = true;
    const QString proxy = m_watch.proxy.isEmpty() ? Preferences(m_history).defaultProxy() : m_watch.proxy;
    m_settings.proxy = maskedProxy(proxy);
    m_session.setSavesStateFiles(false); // a round leaves the window's files alone
    m_session.setRecorder(&m_history);
    m_session.setWatchId(m_watch.id);
}

WatchRound::~WatchRound() = default;

void WatchRound::start(BrowserFactory &browsers, HostPacer &pacer, int parallelHosts)
{
    HostWalk::Options options;
    options.parallelHosts = parallelHosts;
    options.followNext = m_watch.followNext;
    options.nextSelector = m_watch.nextSelector;
    options.pauseWhenChallenged = true; // a person must pass the check; the rest of that forum waits
    // Its first round records what is there: none of it is news, unless the watch asks for it.
    if (!m_watch.firstRoundNews) {
        const auto read = WatchStore(m_history).everRead(m_watch.id);
        m_session.setBaseline(read && !*read);
        if (read && !*read)
            m_notes << QStringLiteral("第一轮：记下现有的主题帖，不作为新结果推送");
    }
    // A watch that stops where nothing is unseen reads its memory of links first.
    if (m_watch.stopWhenSeen) {
        m_remembers = true;
        if (auto loaded = LinkMemory::load(linkMemoryPath(m_appDir, m_watch.id)))
            m_memory = std::move(*loaded);
        else
            m_notes << loaded.problem() + QStringLiteral("：本轮搜索全部页面");
        const auto rounds = WatchStore(m_history).finishedRounds(m_watch.id);
        m_walksEverything = lumitra::walksEverything(rounds.value_or(0), m_watch.fullEvery, m_memory.isEmpty());
        options.memory = &m_memory;
        options.stopWhenSeen = !m_walksEverything;
    }
    m_browsers = &browsers;
    m_pacer = &pacer;
    m_session.walkByHost(m_watch.lines(), 1, browsers, pacer, options);
    m_search = m_history.currentSearch();
    if (m_search)
        Q_EMIT begun(m_search);
}

void WatchRound::stop()
{
    m_stopped = true;
    if (m_followUp)
        m_followUp->stop();
    m_session.stop();
}

void WatchRound::searchEnded(const SearchSummary &summary)
{
    // The follows' pages, after the walk: not for a round that was stopped or not recorded.
    if (!m_stopped && summary.recorded && m_search && m_browsers && summary.end == SearchEnd::Finished) {
        m_followUp = std::make_unique<FollowUp>(m_history, m_watch, m_search);
        m_followUp->run(*m_browsers, *m_pacer, [this, summary](const QStringList &notes) {
            m_notes << notes;
            end(summary);
        });
        return;
    }
    end(summary);
}

void WatchRound::end(const SearchSummary &summary)
{
    if (m_remembers)
        if (Done saved = m_memory.save(linkMemoryPath(m_appDir, m_watch.id), LinkMemory::dayOf(QDate::currentDate())); !saved)
            m_notes << QStringLiteral("已见链接未能保存，下一轮将搜索全部页面：") + saved.problem();
    if (summary.skippedPages > 0) {
        const auto challenged = m_search ? sql::single(m_history.connectionName(),
                                                       QStringLiteral("SELECT count(*) FROM pages WHERE search_id = ? AND outcome = 'challenged'"),
                                                       {m_search})
                                         : Expected<QVariant>(QVariant(0));
        if (challenged && challenged->toInt() > 0)
            m_notes << QStringLiteral("需要人工验证的网站本轮暂停读取%1：%2 个页面未载入")
                           .arg(m_watch.stopWhenSeen ? QStringLiteral("（或遇到无新链接的页面即停止）") : QString())
                           .arg(summary.skippedPages);
        else
            m_notes << QStringLiteral("遇到无新链接的页面即停止：%1 个页面未载入").arg(summary.skippedPages);
    }
    if (m_search)
        for (const QString &note : std::as_const(m_notes))
            if (Done added = m_history.addNote(m_search, note); !added)
                m_events.historyProblem(added.problem());
    m_events.searchEnded(summary);
    Q_EMIT ended(summary);
}

} // namespace lumitra
