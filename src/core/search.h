#pragma once

#include "core/browser.h"
#include "core/lines.h"
#include "core/recorder.h"
#include "core/results.h"
#include "core/statefiles.h"
#include "core/titlefilter.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace lumitra {

// The toolbar's enable sets for 网址, 搜索, 终止 and 继续.
enum class Toolbar {
    IdleButtons,        // 网址, 搜索, 继续 enabled; 终止 disabled
    RunningButtons,     // 终止 enabled; the others disabled
    StopPendingButtons, // all four disabled until the stopped search has finished
};

// What the search needs of its front end (the main window, or the command line): its
// controls, status bar, timer and dialogs.
class Surface
{
public:
    virtual ~Surface() = default;

    virtual QString listPath() const = 0;
    virtual void setListPath(const QString &path) = 0;
    // The interval in seconds. 0 (the command line only) means: the next page as soon as the
    // page is harvested, waiting ticks of one second for a page that does not complete.
    virtual int intervalSeconds() const = 0;
    virtual void setIntervalSeconds(int seconds) = 0; // brought into 1..60
    virtual bool checkBox1() const = 0;
    virtual void setCheckBox1(bool checked) = 0;
    virtual bool filterEnabled() const = 0;
    virtual void setFilterEnabled(bool checked) = 0;
    virtual QString mustContainText() const = 0;
    virtual void setMustContainText(const QString &text) = 0;
    virtual QString mustNotText() const = 0;
    virtual void setMustNotText(const QString &text) = 0;

    virtual void setPanel(int index, const QString &text) = 0;
    virtual void setToolbar(Toolbar set) = 0;

    virtual void setTimerInterval(int milliseconds) = 0;
    virtual void setTimerActive(bool active) = 0;

    virtual void clearResults() = 0;
    virtual void appendResults(const QList<ResultEntry> &entries) = 0; // and scroll to the last

    virtual void information(const QString &text) = 0;
    virtual void message(const QString &text) = 0;
    virtual void showError(const QString &message) = 0;
    // Continue's input dialog; nullopt when cancelled.
    virtual std::optional<QString> askText(const QString &caption, const QString &prompt,
                                           const QString &value) = 0;

    virtual void pause(int milliseconds) = 0; // paints pending status texts first
    virtual void repaint() = 0;
    virtual void runCleaner() = 0;
    virtual bool isOnline() = 0;

    // Beyond the window's own controls: each harvested page, the end of a search, and a
    // history that cannot be used (the search goes on without it).
    virtual void pageHarvested(const PageRecord &, const QList<ResultEntry> &) {}
    virtual void searchEnded(const SearchSummary &) {}
    virtual void historyProblem(const QString &) {}
};

// The search: choosing the list, Start, Stop, Continue, the timer tick, the first navigation,
// the harvest of each page and the finish step that saves the keyword and progress files.
// Public operations other than firstNavigation() and finish() are event handlers: they show
// their errors through the surface and never throw.
class SearchDriver : public QObject, private ProgressSink
{
    Q_OBJECT
public:
    SearchDriver(QString appDir, Browser &browser, Surface &surface, QObject *parent = nullptr);
    ~SearchDriver() override;

    QString filePath(const char *name) const { return m_appDir + QLatin1String(name); }

    // Where searches are remembered; none by default. Not owned.
    void setRecorder(SearchRecorder *recorder) { m_recorder = recorder; }
    // Whether the finish step writes the keyword and progress files (the window's state; the
    // command line leaves them alone).
    void setSavesStateFiles(bool saves) { m_savesStateFiles = saves; }

    void restoreAtStartup(); // the keyword lists and the progress file
    void listChosen(const QString &path); // 网址, after its dialog
    void start();                          // 搜索
    void stop();                           // 终止
    void resume();                         // 继续
    void tick();                           // Timer1
    void documentCompleted();              // the browser's document-complete event

    // Continue without the progress file and its dialog, from a breakpoint the caller knows
    // (a search of the history, the command line's --from), with the settings the surface
    // holds. Returns whether a page was navigated.
    bool continueFrom(qint32 breakpoint);

    void firstNavigation(); // throws
    void finish();          // throws

    // The harvest of the loaded page; `then` runs when the links have been listed.
    void HarvestLinks(std::function<void()> then);

    bool stopRequested() const { return m_stopRequested; }
    qint32 progressIndex() const { return m_progressIndex; }
    qint32 urlTotal() const { return m_urlTotal; }
    qint32 linkCount() const { return m_linkCount; }
    qint32 waitTicks() const { return m_waitTicks; }
    QString currentUrl() const { return m_currentUrl; }
    bool isActive() const { return m_active; }   // a search has navigated and not finished
    bool isHarvesting() const { return m_harvesting; }
    bool isCountingLines() const { return m_scanRunning; }
    const SearchSummary &summary() const { return m_summary; }

    // A list smaller than this is counted at once; a larger one off the UI thread.
    static constexpr qint64 kCountInBackgroundFrom = 4 << 20;

Q_SIGNALS:
    void linesCounted(qint32 total);

private:
    void applyListPath(const QString &path) override;
    void applyProgressIndex(qint32 value) override;
    void applyUrlTotal(qint32 value) override;
    void applyCheckBox1(bool checked) override;
    void applyInterval(qint32 seconds) override;
    void applyFilter(bool checked) override;

    struct KnownScan
    {
        QString path;
        qint64 size = -1;
        QDateTime modified;
        ListScan scan;
    };
    ListScan scanFor(const QString &path); // a fresh count of an unchanged list is reused
    void scanFinished(quint64 generation, const QString &path, std::optional<ListScan> scan,
                      const QString &error);

    void openList(); // a reader left open by an earlier search is replaced
    bool continueSearch(std::optional<qint32> breakpoint); // Continue from its check of the list on
    bool resumeAt(qint32 breakpoint);
    void takeNextAddress(bool resetWait);
    void afterHarvest();
    void runFirstNavigationIgnoringErrors();
    void halt();
    void saveStateFiles(); // throws WriteError
    void readInterval();
    bool fastMode() const { return m_surface.intervalSeconds() <= 0; }

    void beginRecord(qint32 firstLine);
    void recordPage(PageRecord &page, QList<ResultEntry> &listed);
    void endRecord(SearchEnd end);
    void historyFailed(const std::optional<QString> &problem);

    QString m_appDir;
    Browser &m_browser;
    Surface &m_surface;
    SearchRecorder *m_recorder = nullptr;
    bool m_savesStateFiles = true;

    bool m_stopRequested = false;
    qint32 m_progressIndex = 0;
    qint32 m_urlTotal = 0;
    qint32 m_linkCount = 0;
    qint32 m_waitTicks = 0;
    QString m_currentUrl;
    std::unique_ptr<ListReader> m_urlListReader;
    SeenLinks m_seenLinks;
    bool m_active = false;
    bool m_harvesting = false;
    bool m_timerOn = false;
    quint64 m_generation = 0;

    // The count of the chosen list, in the background for a large one.
    std::optional<KnownScan> m_knownScan;
    bool m_scanRunning = false;
    bool m_startWhenCounted = false;
    quint64 m_scanGeneration = 0;
    std::shared_ptr<std::atomic<bool>> m_scanCancel;

    // The search being recorded, and what it did so far.
    bool m_searchOpen = false;
    bool m_recording = false;
    SearchSummary m_summary;
};

inline constexpr int kMaxWaitTicks = 5;

} // namespace lumitra
