/*
 * Drives a search through a list of addresses. Each line is loaded in the browser, a timer waits
 * for the page, its links are read and filtered by the keyword lists, then shown and recorded, and
 * the next line follows until the list ends or 终止 is asked for. m_active marks a running search,
 * m_harvesting a link read under way, m_generation lets replies from a finished search be dropped,
 * and m_scanGeneration lets counts of a list no longer chosen be dropped. The keywords and
 * progress are saved to state files at the end and read back at start-up or by 继续, which skips to
 * a breakpoint line. A history problem stops recording and is reported, while the search goes on.
 */
#include "core/search.h"

#include "core/codepage.h"
#include "core/errors.h"
#include "core/integers.h"

#include <QFileInfo>
#include <QPointer>
#include <QThread>

namespace lumitra {

namespace {

bool isExistingFile(const QString &path)
{
    // An empty path is refused without touching the file system, and a directory does not count as
    // a list.
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

const QString kStatusCleaning = QStringLiteral("清空IE数据...");
const QString kBreakpointPrompt = QStringLiteral("请输入您上次搜索断点位置        ");
constexpr int kFastWaitMs = 1000; // a waiting tick when the interval is 0
// How many new titles the summary keeps; further new results are still counted.
constexpr int kNewTitlesKept = 5;

} // namespace

SearchDriver::SearchDriver(QString appDir, Browser &browser, Surface &surface, QObject *parent)
    : QObject(parent), m_appDir(std::move(appDir)), m_browser(browser), m_surface(surface)
{
}

SearchDriver::~SearchDriver()
{
    // The running count is cancelled first, so its thread returns early. Then each child thread is
    // waited for before deletion, so no count thread outlives the driver it posts to.
    if (m_scanCancel)
        m_scanCancel->store(true);
    for (QThread *thread : findChildren<QThread *>(QString(), Qt::FindDirectChildrenOnly)) {
        thread->wait();
        delete thread;
    }
}

// ---- progress file lines, applied one by one -------------------------------------------

void SearchDriver::applyListPath(const QString &path) { m_surface.setListPath(path); }
// The fields read from the progress file that the driver keeps itself; the others go to the
// surface.
void SearchDriver::applyProgressIndex(qint32 value) { m_progressIndex = value; }
void SearchDriver::applyUrlTotal(qint32 value) { m_urlTotal = value; }
void SearchDriver::applyCheckBox1(bool checked) { m_surface.setCheckBox1(checked); }
void SearchDriver::applyInterval(qint32 seconds) { m_surface.setIntervalSeconds(seconds); }
void SearchDriver::applyFilter(bool checked) { m_surface.setFilterEnabled(checked); }

// ---- start-up --------------------------------------------------------------------------

void SearchDriver::restoreAtStartup()
{
    // A writer killed between its temporary file and the rename leaves the temporary file.
    removeStaleTemporaries(m_appDir, stateFileNames());
    // Each file is read only when it exists. An Error from any of them is shown and the files
    // after it are skipped.
    try {
        if (QFileInfo::exists(filePath(kMustContainFile)))
            m_surface.setMustContainText(loadKeywordFile(filePath(kMustContainFile)));
        if (QFileInfo::exists(filePath(kMustNotFile)))
            m_surface.setMustNotText(loadKeywordFile(filePath(kMustNotFile)));
        if (QFileInfo::exists(filePath(kProgressFile)))
            readProgressFile(filePath(kProgressFile), *this);
    } catch (const Error &e) {
        m_surface.showError(e.message());
    }
}

// ---- 网址 ---------------------------------------------------------------------------------

void SearchDriver::listChosen(const QString &path)
{
    if (m_active)
        return; // the running search keeps its list until it has finished
    // The path is kept as a line of the progress file, so a line break in it is refused.
    if (path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r'))) {
        m_surface.information(QStringLiteral("网址列表文件的路径含有换行符，请换一个文件名。"));
        return;
    }
    m_surface.setListPath(path);
    // The new list's count is unknown, and a start that waited for the old count is dropped.
    m_urlTotal = 0;
    m_startWhenCounted = false;
    if (m_scanCancel)
        m_scanCancel->store(true); // an earlier count that is still running is of no use now
    // Raising the generation makes scanFinished ignore any older count still on its way.
    const quint64 generation = ++m_scanGeneration;
    m_scanRunning = false;

    const QFileInfo info(path);
    // A missing or small list is counted at once on this thread, through the cache in scanFor, so
    // its errors show here.
    if (!info.exists() || info.size() < kCountInBackgroundFrom) {
        try {
            const ListScan scan = scanFor(path);
            m_urlTotal = scan.lines;
            m_surface.setPanel(1, QString::number(m_urlTotal));
            Q_EMIT linesCounted(m_urlTotal);
        } catch (const Error &e) {
            m_surface.showError(e.message());
        }
        return;
    }

    // A large list is counted off the UI thread; panel 1 shows the count when it is known.
    m_surface.setPanel(1, QString());
    m_scanRunning = true;
    m_scanCancel = std::make_shared<std::atomic<bool>>(false);
    // The thread holds the cancel flag by shared pointer, so the flag lives as long as either side
    // needs it.
    QThread *thread = QThread::create([this, generation, path, cancel = m_scanCancel] {
        std::optional<ListScan> scan;
        QString error;
        try {
            scan = scanList(path, cancel.get());
        } catch (const Error &e) {
            error = e.message();
        }
        // A cancelled count posts nothing back.
        if (cancel->load())
            return;
        // The driver waits for this thread before it goes, so it is there to receive this.
        QMetaObject::invokeMethod(
            this, [this, generation, path, scan, error] { scanFinished(generation, path, scan, error); },
            Qt::QueuedConnection);
    });
    // As a child, the thread is found and waited for by the destructor.
    thread->setParent(this);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void SearchDriver::scanFinished(quint64 generation, const QString &path, std::optional<ListScan> scan,
                                const QString &error)
{
    // The count of a list chosen since then is dropped.
    if (generation != m_scanGeneration)
        return;
    m_scanRunning = false;
    // A pending start is used up even when the count failed, so a failure never leaves a start
    // waiting.
    const bool startNow = std::exchange(m_startWhenCounted, false);
    if (!scan) {
        m_surface.showError(error);
        return;
    }
    const QFileInfo info(path);
    // Kept by size and modification time, so start and openList reuse this count without scanning
    // again.
    m_knownScan = KnownScan{path, info.size(), info.lastModified(), *scan};
    m_urlTotal = scan->lines;
    m_surface.setPanel(1, QString::number(m_urlTotal));
    Q_EMIT linesCounted(m_urlTotal);
    if (startNow)
        start();
}

ListScan SearchDriver::scanFor(const QString &path)
{
    const QFileInfo info(path);
    // The cache serves only when the path, the size and the modification time all match the last
    // scan.
    if (m_knownScan && m_knownScan->path == path && m_knownScan->size == info.size()
        && m_knownScan->modified == info.lastModified())
        return m_knownScan->scan;
    const ListScan scan = scanList(path);
    m_knownScan = KnownScan{path, info.size(), info.lastModified(), scan};
    return scan;
}

// ---- 搜索 ---------------------------------------------------------------------------------

void SearchDriver::readInterval()
{
    const int seconds = m_surface.intervalSeconds();
    // An interval of 3 s gives a 3000 ms timer; 0 gives kFastWaitMs.
    m_surface.setTimerInterval(seconds > 0 ? seconds * 1000 : kFastWaitMs);
}

void SearchDriver::start()
{
    if (m_active)
        return; // the toolbar holds 搜索 disabled until the running search has finished
    // A start asked for during a count is remembered and run from scanFinished.
    if (m_scanRunning) {
        m_startWhenCounted = true; // the search starts once the list is counted
        return;
    }
    try {
        if (!isExistingFile(m_surface.listPath())) {
            m_surface.information(QStringLiteral("您还没有选择网址列表文件！"));
            return;
        }
        if (!m_surface.isOnline()) {
            m_surface.information(QStringLiteral("您还没有连接到网上！"));
            return;
        }
        // Results, link count and progress are reset; m_progressIndex counts lines taken from 0.
        m_stopRequested = false;
        m_progressIndex = 0;
        m_linkCount = 0;
        m_surface.clearResults();
        m_surface.setToolbar(Toolbar::RunningButtons);
        readInterval();
        m_surface.setPanel(1, QString::number(m_urlTotal));
        m_surface.setPanel(5, QString::number(m_linkCount));
        m_surface.setPanel(6, kStatusCleaning);
        // The pause lets the status text show before the cleaner runs.
        m_surface.pause(500);
        m_surface.runCleaner();
        m_surface.setPanel(6, QStringLiteral("正在搜索..."));
        openList();
        beginRecord(1);
        runFirstNavigationIgnoringErrors();
    } catch (const Error &e) {
        m_surface.showError(e.message());
    }
}

void SearchDriver::openList()
{
    // The old reader is let go before a new one is built on the same path.
    m_urlListReader.reset();
    const QString path = m_surface.listPath();
    m_urlListReader = std::make_unique<ListReader>(path, scanFor(path));
}

void SearchDriver::runFirstNavigationIgnoringErrors()
{
    // Only WriteError is shown. Any other Error from the first step is dropped, and
    // takeNextAddress already waits out a failed navigation.
    try {
        firstNavigation();
    } catch (const WriteError &e) {
        // A keyword list or the breakpoint that could not be saved is always reported.
        m_surface.showError(e.message());
    } catch (const Error &) {
    }
}

// ---- 终止 ---------------------------------------------------------------------------------

void SearchDriver::stop()
{
    // Only flags and the display change here. The running search ends at its next step, where
    // afterHarvest or firstNavigation sees m_stopRequested.
    m_stopRequested = true;
    m_startWhenCounted = false;
    m_surface.setPanel(6, QStringLiteral("终止搜索..."));
    // While a search is active, the toolbar waits in StopPendingButtons until finish gives the
    // idle buttons back.
    m_surface.setToolbar(m_active ? Toolbar::StopPendingButtons : Toolbar::IdleButtons);
}

// ---- 继续 ---------------------------------------------------------------------------------

void SearchDriver::resume()
{
    if (m_active)
        return; // the toolbar holds 继续 disabled until the running search has finished
    try {
        if (!QFileInfo::exists(filePath(kProgressFile))) {
            m_surface.message(QStringLiteral("您还没有搜索或上次搜索没有保存！"));
            return;
        }
        // The saved settings and progress are loaded before the breakpoint is asked for, so the
        // prompt offers the last saved line.
        readProgressFile(filePath(kProgressFile), *this);
        continueSearch(std::nullopt);
    } catch (const Error &e) {
        m_surface.showError(e.message());
    }
}

// Takes a breakpoint without a prompt; the answer tells whether a search started.
bool SearchDriver::continueFrom(qint32 breakpoint)
{
    if (m_active)
        return false;
    try {
        return continueSearch(breakpoint);
    } catch (const Error &e) {
        m_surface.showError(e.message());
        return false;
    }
}

bool SearchDriver::continueSearch(std::optional<qint32> given)
{
    if (!isExistingFile(m_surface.listPath())) {
        m_surface.information(QStringLiteral("网址列表文件不存在！"));
        return false;
    }
    if (!m_surface.isOnline()) {
        m_surface.information(QStringLiteral("您还没有连接到网上！"));
        return false;
    }
    m_surface.setPanel(1, QString::number(m_urlTotal));
    m_surface.setPanel(3, QString());
    m_surface.setPanel(5, QString());
    m_stopRequested = false;
    m_linkCount = 0;
    m_surface.clearResults();
    m_surface.setToolbar(Toolbar::RunningButtons);
    readInterval();
    m_surface.setPanel(6, QStringLiteral("开始搜索..."));
    qint32 breakpoint;
    if (given) {
        breakpoint = *given;
    } else {
        m_surface.pause(1000);
        // The default answer is the line reached last. Cancelling returns the toolbar to idle
        // without starting.
        const std::optional<QString> answer = m_surface.askText(
            QStringLiteral("继续搜索提示"), kBreakpointPrompt, QString::number(m_progressIndex));
        if (!answer) {
            m_surface.setPanel(6, QStringLiteral("取消继续搜索..."));
            m_surface.setToolbar(Toolbar::IdleButtons);
            return false;
        }
        breakpoint = toDecimal(*answer);
    }
    m_progressIndex = breakpoint;
    m_surface.repaint();
    return resumeAt(breakpoint);
}

bool SearchDriver::resumeAt(qint32 breakpoint)
{
    m_stopRequested = false;
    m_linkCount = 0;
    m_progressIndex = breakpoint;
    readInterval();
    openList();
    if (breakpoint <= 0) {
        // Nothing to skip: the search resumes at line 1.
        m_progressIndex = 0;
    } else {
        qint32 skipped = 0;
        while (skipped < breakpoint && !m_urlListReader->atEnd()) {
            m_urlListReader->readLine();
            ++skipped;
        }
    }
    // A breakpoint at or past the list's end starts nothing and returns false.
    if (m_urlListReader->atEnd()) {
        m_surface.setPanel(6, QStringLiteral("网址列表搜索完毕..."));
        m_surface.setToolbar(Toolbar::IdleButtons);
        m_urlListReader.reset();
        return false;
    }
    m_surface.setPanel(5, QString::number(m_linkCount));
    m_surface.setPanel(6, kStatusCleaning);
    m_surface.pause(500);
    m_surface.runCleaner();
    m_surface.setPanel(6, QStringLiteral("继续搜索..."));
    // The record starts at the first line searched, the breakpoint plus one.
    beginRecord(m_progressIndex + 1);
    runFirstNavigationIgnoringErrors();
    return true;
}

// ---- the steps of a search -------------------------------------------------------------

void SearchDriver::takeNextAddress(bool resetWait)
{
    m_currentUrl = addressOfLine(m_urlListReader->readLine());
    // After the increment, m_progressIndex is the line number of m_currentUrl.
    ++m_progressIndex;
    m_surface.setPanel(3, QString::number(m_progressIndex));
    // Reset so tick waits for this page's completion, not the previous one's.
    m_browser.setPageComplete(0);
    // After a harvest the count was already zeroed by tick, so it is reset here only for the first
    // navigation.
    if (resetWait)
        m_waitTicks = 0;
    // Set before navigating, so the search counts as running even when navigation throws.
    m_active = true;
    try {
        m_browser.navigate(m_currentUrl);
    } catch (...) {
        // A failed navigation is waited for like a slow page.
    }
    m_timerOn = true;
    m_surface.setTimerActive(true);
}

void SearchDriver::firstNavigation()
{
    if (!m_urlListReader || m_urlListReader->atEnd() || m_stopRequested) {
        finish();
        return;
    }
    takeNextAddress(true);
}

void SearchDriver::tick()
{
    // Ticks are ignored while a link read is under way; its callback goes on.
    if (m_harvesting)
        return;
    m_timerOn = false;
    m_surface.setTimerActive(false);
    readInterval();
    // An unfinished page gets up to kMaxWaitTicks more ticks. On the next tick after that, it is
    // harvested as it stands.
    if (m_browser.pageComplete() == 0 && m_waitTicks < kMaxWaitTicks) {
        ++m_waitTicks;
        m_timerOn = true;
        m_surface.setTimerActive(true);
        return;
    }
    m_waitTicks = 0;
    HarvestLinks([this] { afterHarvest(); });
}

void SearchDriver::documentCompleted()
{
    // With an interval of 0 a completed page is harvested at once.
    if (fastMode() && m_active && !m_harvesting && m_timerOn) {
        // A timer of 0 fires on the next turn of the event loop; readInterval in tick restores
        // kFastWaitMs.
        m_surface.setTimerInterval(0);
        m_surface.setTimerActive(true);
    }
}

void SearchDriver::afterHarvest()
{
    try {
        if (!m_urlListReader || m_urlListReader->atEnd() || m_stopRequested) {
            finish();
            return;
        }
        takeNextAddress(false);
    } catch (const Error &e) {
        // An error reading the next line stops the search in place, ended as Failed.
        halt();
        m_surface.showError(e.message());
    }
}

void SearchDriver::halt()
{
    // The search stops where it is, without the finish step; 终止 gives the toolbar back.
    m_timerOn = false;
    m_surface.setTimerActive(false);
    m_active = false;
    if (m_stopRequested)
        m_surface.setToolbar(Toolbar::IdleButtons);
    // Taken before endRecord clears m_searchOpen, so searchEnded is reported only for a search
    // still open.
    const bool ended = m_searchOpen;
    endRecord(SearchEnd::Failed);
    if (ended)
        m_surface.searchEnded(m_summary);
}

void SearchDriver::HarvestLinks(std::function<void()> then)
{
    // The filter is built from the surface's text at each harvest, so keyword edits apply to later
    // pages.
    const TitleFilter filter(m_surface.filterEnabled(), keywordLines(m_surface.mustContainText()),
                             keywordLines(m_surface.mustNotText()));
    const auto listPage = [this, filter](const LinkRead &read) {
        QList<ResultEntry> listed;
        for (const Link &link : read.links) {
            // The filter is tested first, so a rejected link is not added to m_seenLinks.
            if (filter.passes(link.text) && m_seenLinks.insert(link.href))
                listed.append({link.text, link.href, m_currentUrl, m_progressIndex});
        }
        const LoadReport load = m_browser.loadReport();
        PageRecord page;
        page.line = m_progressIndex;
        page.address = m_currentUrl;
        page.finalUrl = load.finalUrl;
        page.outcome = pageOutcome(m_currentUrl, load, read);
        page.httpStatus = load.httpStatus;
        page.loadMs = load.loadMs;
        // Links count as read only when the read succeeded.
        page.linksRead = read.status == LinkRead::Status::Read ? read.total : 0;
        page.linksListed = listed.size();
        page.at = QDateTime::currentDateTimeUtc();
        // recordPage takes the page and entries by reference. The summary reads each entry's isNew
        // after the recorder's call, before they are shown.
        recordPage(page, listed);
        if (!listed.isEmpty()) {
            m_linkCount += qint32(listed.size());
            m_surface.appendResults(listed);
            m_surface.setPanel(5, QString::number(m_linkCount));
        }
        m_surface.pageHarvested(page, listed);
    };

    // With no location, an empty read is recorded and the search moves on at once, without a
    // callback.
    if (m_browser.locationUrl().isEmpty()) {
        // Nothing was ever loaded: nothing is read or listed.
        listPage(LinkRead{});
        then();
        return;
    }
    // The seen set is cleared for each page, so duplicates are dropped within a page only.
    m_seenLinks.clear();
    m_harvesting = true;
    const quint64 generation = ++m_generation;
    // A callback arriving after the driver is gone, or for an older generation, does nothing.
    QPointer<SearchDriver> self(this);
    LinkPrefilter prefilter;
    prefilter.enabled = m_surface.filterEnabled();
    prefilter.mustContain = keywordLines(m_surface.mustContainText());
    prefilter.mustNot = keywordLines(m_surface.mustNotText());
    m_browser.readLinks(prefilter, [self, generation, listPage, then = std::move(then)](LinkRead read) {
        if (!self || self->m_generation != generation)
            return;
        self->m_harvesting = false;
        listPage(read);
        then();
    });
}

void SearchDriver::finish()
{
    m_timerOn = false;
    m_surface.setTimerActive(false);
    m_active = false;
    m_harvesting = false;
    ++m_generation; // a link read still on its way belongs to the finished search
    m_urlListReader.reset();
    // Taken before endRecord closes the search, as in halt.
    const bool ended = m_searchOpen;
    // A stop request makes the end Stopped; a list run to its end is Finished.
    endRecord(m_stopRequested ? SearchEnd::Stopped : SearchEnd::Finished);
    try {
        // When saving throws, searchEnded is still reported and the error goes on to the caller;
        // the status panel and toolbar are left as they are.
        if (m_savesStateFiles)
            saveStateFiles();
    } catch (...) {
        if (ended)
            m_surface.searchEnded(m_summary);
        throw;
    }
    m_surface.setPanel(6, QStringLiteral("搜索已经结束!"));
    m_surface.repaint();
    m_surface.setToolbar(Toolbar::IdleButtons);
    if (ended)
        m_surface.searchEnded(m_summary);
}

void SearchDriver::saveStateFiles()
{
    // The keyword files are written before the progress file.
    saveKeywordFile(filePath(kMustContainFile), m_surface.mustContainText());
    saveKeywordFile(filePath(kMustNotFile), m_surface.mustNotText());
    ProgressRecord record;
    record.listPath = m_surface.listPath();
    record.progressIndex = m_progressIndex;
    record.urlTotal = m_urlTotal;
    record.checkBox1 = m_surface.checkBox1();
    record.interval = m_surface.intervalSeconds();
    record.filter = m_surface.filterEnabled();
    writeProgressFile(filePath(kProgressFile), record);
}

// ---- the history -----------------------------------------------------------------------

void SearchDriver::beginRecord(qint32 firstLine)
{
    // The summary starts fresh. Without a recorder the search runs unrecorded and summary.recorded
    // stays false.
    m_summary = SearchSummary{};
    m_searchOpen = true;
    m_recording = false;
    if (m_recorder) {
        SearchSettings settings;
        settings.listPath = m_surface.listPath();
        settings.mustContain = m_surface.mustContainText();
        settings.mustNot = m_surface.mustNotText();
        settings.filter = m_surface.filterEnabled();
        settings.intervalSeconds = m_surface.intervalSeconds();
        settings.firstLine = firstLine;
        // No problem means the recorder accepted the start.
        const std::optional<QString> problem = m_recorder->beginSearch(settings);
        m_recording = !problem;
        historyFailed(problem);
    }
    m_summary.recorded = m_recording;
}

void SearchDriver::recordPage(PageRecord &page, QList<ResultEntry> &listed)
{
    if (m_recording) {
        // The first failure stops recording for the rest of the search and marks the summary
        // unrecorded.
        const std::optional<QString> problem = m_recorder->recordPage(page, listed);
        if (problem) {
            m_recording = false;
            m_summary.recorded = false;
            historyFailed(problem);
        }
    }
    // The summary counts every page whether or not it was recorded.
    ++m_summary.pages;
    if (isFailure(page.outcome)) {
        ++m_summary.failedPages;
        m_summary.failedLines.append(page.line);
    }
    m_summary.results += qint32(listed.size());
    for (const ResultEntry &e : listed) {
        if (!e.isNew)
            continue;
        ++m_summary.newResults;
        if (m_summary.newTitles.size() < kNewTitlesKept)
            m_summary.newTitles.append(e.title);
    }
}

void SearchDriver::endRecord(SearchEnd end)
{
    // Ending twice does nothing, so halt followed by finish closes the record only once.
    if (!m_searchOpen)
        return;
    m_searchOpen = false;
    m_summary.end = end;
    // The last line reached is the progress index at the end.
    m_summary.lastLine = m_progressIndex;
    if (m_recording) {
        m_recording = false;
        historyFailed(m_recorder->endSearch(end));
    }
}

void SearchDriver::historyFailed(const std::optional<QString> &problem)
{
    if (problem)
        m_surface.historyProblem(*problem);
}

} // namespace lumitra
