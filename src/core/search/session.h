#pragma once

#include "core/search/browser.h"
#include "core/base/errors.h"
#include "core/base/expected.h"
#include "core/search/harvest.h"
#include "core/search/hostwalk.h"
#include "core/search/timedwalk.h"
#include "core/files/lines.h"
#include "core/search/settings.h"
#include "core/files/statefiles.h"
#include "core/search/tally.h"
#include "core/filter/titlefilter.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace lumitra {

class HistoryStore;

// The toolbar's enable sets for 网址, 搜索, 终止 and 继续.
enum class Toolbar {
    IdleButtons,        // 网址, 搜索, 继续 enabled; 终止 disabled
    RunningButtons,     // 终止 enabled; the others disabled
    StopPendingButtons, // all four disabled until the stopped search has finished
};

// The status texts a search keeps up to date (the window's status panels 1, 3, 5 and 6).
enum class StatusField {
    Total,    // the list's line count
    Progress, // the line being loaded: the breakpoint
    Links,    // the links listed so far
    Message,  // what the search is doing
};

// What a search tells its front end. Every call has a default: nothing, which is the right
// answer for a front end without that part (the command line has no toolbar).
class SearchEvents
{
public:
    virtual ~SearchEvents() = default;
    virtual void statusChanged(StatusField, const QString &) {}
    virtual void toolbarChanged(Toolbar) {}
    virtual void resultsCleared() {}
    virtual void resultsListed(const QList<ResultEntry> &) {} // and scrolled to the last
    virtual void pageHarvested(const PageRecord &, const QList<ResultEntry> &) {}
    virtual void searchEnded(const SearchSummary &) {}
    // The history cannot be used or written; the search goes on without it.
    virtual void historyProblem(const QString &) {}
    // Settings read from the program's files (at start-up, and by 继续), for the front end to
    // show; it answers them from then on.
    virtual void settingsRestored(const SearchSettings &) {}
    // The window's search pauses at two of its steps, its status painted first; no other front
    // end waits there.
    virtual void pause(int /*milliseconds*/) {}
};

// What a search asks of a person: the dialogs seam.
class SearchPrompts
{
public:
    virtual ~SearchPrompts() = default;
    virtual void information(const QString &text) = 0; // "信息"
    virtual void message(const QString &text) = 0;     // the plain box
    virtual void showError(const QString &message) = 0; // the standard error box
    // An error that ended what the session was doing: the window shows its message in the
    // standard error box; the command line may use its own words.
    virtual void failed(const Error &error) { showError(error.message()); }
    // Continue's input dialog; nullopt when cancelled.
    virtual std::optional<QString> askText(const QString &caption, const QString &prompt,
                                           const QString &value) = 0;
};

// One search over an address list, for any front end: the window, the command line, a watch's
// round. It runs a walk over the list (one page per tick of its timer, or forum by forum), lists
// what passes the filter from every page the walk harvests, records every page in the history
// and, for the window, saves the keyword and progress files at its end. It handles each page and
// the end the same way whichever walk told them.
//
// A session assumes nothing of other sessions: each has its own browser, timer and recorder.
// Public operations other than firstNavigation() and finish() are event handlers: they show
// their errors through the prompts and never throw.
class SearchSession : public QObject, private ProgressSink
{
    Q_OBJECT
public:
    using SettingsSource = std::function<SearchSettings()>;

    // `appDir` ends with "/": the keyword and progress files (and the history) live there. The
    // session drives `timer` (the window's Timer1) and reacts to its ticks and to the browser's
    // completed documents by itself.
    SearchSession(QString appDir, Browser &browser, QTimer &timer, SettingsSource settings,
                  SearchEvents &events, SearchPrompts &prompts, QObject *parent = nullptr);
    // A session that only walks by host (a watch's round): pages of its own, no timer.
    SearchSession(QString appDir, SettingsSource settings, SearchEvents &events, SearchPrompts &prompts,
                  QObject *parent = nullptr);
    ~SearchSession() override;

    QString filePath(const char *name) const { return m_appDir + QLatin1String(name); }

    // Whether the machine counts as online (the window's check; the command line needs none).
    void setOnlineCheck(std::function<bool()> check) { m_online = std::move(check); }
    // Whether the finish step writes the keyword and progress files (the window's state; the
    // command line leaves them alone).
    void setSavesStateFiles(bool saves) { m_savesStateFiles = saves; }
    // Where searches are remembered; none by default. Not owned.
    void setRecorder(SearchRecorder *recorder) { m_tally.setRecorder(recorder); }
    // Opens the history of the data folder and records every search in it from now on. A history
    // that cannot be used is told as a history problem; the searches go on without it.
    HistoryStore *openHistory(int lockWaitMs);
    HistoryStore *history() const { return m_history.get(); }
    // The watch whose rounds this session walks (0: none).
    void setWatchId(qint64 id) { m_watchId = id; }
    // The search records what it finds as seen, and tells nothing as new (a watch's first round).
    void setBaseline(bool baseline) { m_baseline = baseline; }

    void restoreAtStartup();               // the keyword lists and the progress file
    void listChosen(const QString &path); // 网址, after its dialog
    void start();                          // 搜索
    void stop();                           // 终止
    void resume();                         // 继续
    void tick();                           // Timer1

    // Continue without the progress file and its dialog, from a breakpoint the caller knows
    // (a search of the history, the command line's --from). Returns whether a page was navigated.
    bool continueFrom(qint32 breakpoint);

    // A walk by host instead of the timed walk (a watch's round, lumitra scan --parallel-hosts):
    // `lines` from list line `firstLine` on, the pages of each host in list order and at the
    // interval apart, several hosts side by side, each page told and recorded in list order. The
    // pages come from `browsers`, their turns from `pacer`. 终止 (stop) works as in the timed walk.
    // `options` say how many hosts at once, what to follow and what to remember; the filter,
    // the pace and the waits come from the settings, as the timed walk's do.
    void walkByHost(const QStringList &lines, qint32 firstLine, BrowserFactory &browsers, HostPacer &pacer,
                    HostWalk::Options options);

    [[nodiscard]] Done firstNavigation();
    [[nodiscard]] Done finish();

    // The harvest of the loaded page; `then` runs when the links have been listed.
    void harvestLinks(std::function<void()> then);
    // The filter of the settings in force, made again only when the keywords or how they match
    // changed (folding traditional Chinese builds a table once, not once a page).
    const PageFilter &pageFilter();

    bool stopRequested() const { return m_stopRequested; }
    qint32 progressIndex() const { return m_progressIndex; }
    qint32 urlTotal() const { return m_urlTotal; }
    qint32 linkCount() const { return m_linkCount; }
    qint32 waitTicks() const { return m_timed ? m_timed->waitTicks() : 0; }
    QString currentUrl() const { return m_timed ? m_timed->currentUrl() : QString(); }
    bool isActive() const { return m_active; } // a search has navigated and not finished
    bool isHarvesting() const { return m_timed && m_timed->isHarvesting(); }
    bool isCountingLines() const { return m_scanRunning; }
    const SearchSummary &summary() const { return m_tally.summary(); }

    // How far the running search is, for a tooltip or a terminal: "第 3/40 行 · 结果 5 · 新 2 ·
    // 失败 1 · 每分钟 11.8 页 · 预计还需 3分20秒" (new results only with a history).
    QString progressText() const;

    // A list smaller than this is counted at once; a larger one off the UI thread.
    static constexpr qint64 kCountInBackgroundFrom = 4 << 20;

Q_SIGNALS:
    void linesCounted(qint32 total);

private:
    // The progress file's lines, applied to a copy of the settings as they are read.
    void applyListPath(const QString &path) override { m_restoring.listPath = path; }
    void applyProgressIndex(qint32 value) override { m_progressIndex = value; }
    void applyUrlTotal(qint32 value) override { m_urlTotal = value; }
    void applySiteLinksOnly(bool on) override { m_restoring.siteLinksOnly = on; }
    void applyInterval(qint32 seconds) override { m_restoring.intervalSeconds = std::clamp(seconds, 1, 60); }
    void applyFilter(bool on) override { m_restoring.filterEnabled = on; }
    // Reads the progress file; what was read before a bad line stays applied. Throws Error.
    void readProgress();

    struct KnownScan
    {
        QString path;
        qint64 size = -1;
        QDateTime modified;
        ListScan scan;
    };
    ListScan scanFor(const QString &path); // a fresh count of an unchanged list is reused
    void scanFinished(quint64 generation, const QString &path, std::optional<ListScan> scan,
                      const std::optional<Error> &error);

    SearchSettings settings() const { return m_settings(); }
    void status(StatusField field, const QString &text) { m_events.statusChanged(field, text); }
    void toolbar(Toolbar set) { m_events.toolbarChanged(set); }
    bool checkListAndNetwork(const QString &missingListText);
    void openList(); // a reader left open by an earlier search is replaced
    bool continueSearch(std::optional<qint32> breakpoint);
    // The steps Start and Continue share up to the first navigation: the cleaner, the record of
    // the search. Start opens its list only after the cleaner has run.
    void beginWalk(const QString &message, const std::function<void()> &openListNow);
    // What every walk tells, handled the same way: a page harvested, the end.
    void runWalk(std::unique_ptr<Walk> walk);
    void pageHarvested(const Harvest &harvest);
    void walkEnded(bool stopped);
    void walkBroke(const Error &error);
    void runFirstNavigation();
    void endWalk(SearchEnd end);  // the walk stops and its record ends
    void tearDown(SearchEnd end); // the search stops where it is, after an error, and is told
    void saveStateFiles();        // throws WriteError
    QString m_appDir;
    Browser *m_browser = nullptr; // none for a session that only walks by host
    QTimer *m_timer = nullptr;
    SettingsSource m_settings;
    SearchEvents &m_events;
    SearchPrompts &m_prompts;
    std::function<bool()> m_online;
    bool m_savesStateFiles = true;
    std::unique_ptr<HistoryStore> m_history;
    SearchSettings m_restoring;
    qint64 m_watchId = 0;
    bool m_baseline = false;

    bool m_stopRequested = false;
    qint32 m_progressIndex = 0;
    qint32 m_urlTotal = 0;
    qint32 m_linkCount = 0;
    std::unique_ptr<ListReader> m_urlListReader; // opened for the next timed walk
    bool m_active = false;
    QElapsedTimer m_clock; // since the search started

    // The count of the chosen list, in the background for a large one.
    std::optional<KnownScan> m_knownScan;
    bool m_scanRunning = false;
    bool m_startWhenCounted = false;
    quint64 m_scanGeneration = 0;
    std::shared_ptr<std::atomic<bool>> m_scanCancel;

    SearchTally m_tally;
    struct FilterInForce
    {
        SearchSettings keys;
        PageFilter filter;
    };
    std::optional<FilterInForce> m_filter;
    std::unique_ptr<Walk> m_walk;
    TimedWalk *m_timed = nullptr; // m_walk, when it is the timed walk
};

inline constexpr int kMaxWaitTicks = TimedWalk::kMaxWaitTicks;

} // namespace lumitra
