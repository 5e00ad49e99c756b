#pragma once

#include "core/browser.h"
#include "core/lines.h"
#include "core/results.h"
#include "core/statefiles.h"
#include "core/titlefilter.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace lumitra {

// The toolbar's enable sets for 网址, 搜索, 终止 and 继续.
enum class Toolbar {
    IdleButtons,        // 网址, 搜索, 继续 enabled; 终止 disabled
    RunningButtons,     // 终止 enabled; the others disabled
    StopPendingButtons, // all four disabled until the stopped search has finished
};

// What the search needs of the main window: its controls, status bar, timer and dialogs.
class Surface
{
public:
    virtual ~Surface() = default;

    virtual QString listPath() const = 0;
    virtual void setListPath(const QString &path) = 0;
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

    void restoreAtStartup(); // the keyword lists and the progress file
    void listChosen(const QString &path); // 网址, after its dialog
    void start();                          // 搜索
    void stop();                           // 终止
    void resume();                         // 继续
    void tick();                           // Timer1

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

private:
    void applyListPath(const QString &path) override;
    void applyProgressIndex(qint32 value) override;
    void applyUrlTotal(qint32 value) override;
    void applyCheckBox1(bool checked) override;
    void applyInterval(qint32 seconds) override;
    void applyFilter(bool checked) override;

    void openList(); // a reader left open by an earlier search is replaced
    void takeNextAddress(bool resetWait);
    void afterHarvest();
    void runFirstNavigationIgnoringErrors();
    void halt();
    void readInterval();

    QString m_appDir;
    Browser &m_browser;
    Surface &m_surface;

    bool m_stopRequested = false;
    qint32 m_progressIndex = 0;
    qint32 m_urlTotal = 0;
    qint32 m_linkCount = 0;
    qint32 m_waitTicks = 0;
    QString m_currentUrl;
    std::unique_ptr<LineReader> m_urlListReader;
    SeenLinks m_seenLinks;
    bool m_active = false;
    bool m_harvesting = false;
    quint64 m_generation = 0;
};

inline constexpr int kMaxWaitTicks = 5;

} // namespace lumitra
