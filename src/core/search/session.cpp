#include "core/search/session.h"

#include "core/base/errors.h"
#include "core/search/harvest.h"
#include "core/search/hostwalk.h"
#include "core/stores/history.h"
#include "core/files/integers.h"
#include "core/search/linkmemory.h"
#include "core/search/netcheck.h"
#include "core/search/pace.h"

#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace lumitra {

namespace {

bool isExistingFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

const QString kStatusCleaning = QStringLiteral("清空IE数据...");
const QString kBreakpointPrompt = QStringLiteral("请输入您上次搜索断点位置        ");
constexpr int kFastWaitMs = 1000; // a waiting tick when the interval is 0

} // namespace

SearchSession::SearchSession(QString appDir, Browser &browser, QTimer &timer, SettingsSource settings,
                             SearchEvents &events, SearchPrompts &prompts, QObject *parent)
    : QObject(parent),
      m_appDir(std::move(appDir)),
      m_browser(browser),
      m_timer(timer),
      m_settings(std::move(settings)),
      m_events(events),
      m_prompts(prompts),
      m_online([] { return lumitra::isOnline(); })
{
    m_timer.setSingleShot(false);
    m_timer.setTimerType(Qt::PreciseTimer); // a tick never comes early
    connect(&m_timer, &QTimer::timeout, this, &SearchSession::tick);
    m_browser.setCompletionHandler([this] { documentCompleted(); });
    m_tally.setProblemHandler([this](const QString &problem) { m_events.historyProblem(problem); });
}

SearchSession::~SearchSession()
{
    m_browser.setCompletionHandler({});
    if (m_scanCancel)
        m_scanCancel->store(true);
    for (QThread *thread : findChildren<QThread *>(QString(), Qt::FindDirectChildrenOnly)) {
        thread->wait();
        delete thread;
    }
    m_tally.setRecorder(nullptr);
}

HistoryStore *SearchSession::openHistory(int lockWaitMs)
{
    HistoryStore::Opened opened = HistoryStore::openInDataFolder(m_appDir, lockWaitMs);
    m_history = std::move(opened.store);
    m_tally.setRecorder(m_history.get());
    if (!opened.problem.isEmpty())
        m_events.historyProblem(opened.problem);
    return m_history.get();
}

// ---- the progress file ---------------------------------------------------------------------

void SearchSession::readProgress()
{
    try {
        readProgressFile(filePath(kProgressFile), *this);
    } catch (...) {
        m_events.settingsRestored(m_restoring); // the lines before the bad one stay applied
        throw;
    }
    m_events.settingsRestored(m_restoring);
}

// ---- start-up ------------------------------------------------------------------------------

void SearchSession::restoreAtStartup()
{
    // A writer killed between its temporary file and the rename leaves the temporary file.
    removeStaleTemporaries(m_appDir, stateFileNames());
    m_restoring = settings();
    try {
        if (QFileInfo::exists(filePath(kMustContainFile))) {
            m_restoring.mustContain = loadKeywordFile(filePath(kMustContainFile));
            m_events.settingsRestored(m_restoring);
        }
        if (QFileInfo::exists(filePath(kMustNotFile))) {
            m_restoring.mustNot = loadKeywordFile(filePath(kMustNotFile));
            m_events.settingsRestored(m_restoring);
        }
        if (QFileInfo::exists(filePath(kProgressFile)))
            readProgress();
    } catch (const Error &e) {
        m_prompts.failed(e);
    }
}

// ---- 网址 ---------------------------------------------------------------------------------

void SearchSession::listChosen(const QString &path)
{
    if (m_active)
        return; // the running search keeps its list until it has finished
    if (path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r'))) {
        m_prompts.information(QStringLiteral("网址列表文件的路径含有换行符，请换一个文件名。"));
        return;
    }
    SearchSettings chosen = settings();
    chosen.listPath = path;
    m_events.settingsRestored(chosen);
    m_urlTotal = 0;
    m_startWhenCounted = false;
    if (m_scanCancel)
        m_scanCancel->store(true); // an earlier count that is still running is of no use now
    const quint64 generation = ++m_scanGeneration;
    m_scanRunning = false;

    const QFileInfo info(path);
    if (!info.exists() || info.size() < kCountInBackgroundFrom) {
        try {
            const ListScan scan = scanFor(path);
            m_urlTotal = scan.lines;
            status(StatusField::Total, QString::number(m_urlTotal));
            Q_EMIT linesCounted(m_urlTotal);
        } catch (const Error &e) {
            m_prompts.failed(e);
        }
        return;
    }

    // A large list is counted off the UI thread; the total shows when it is known.
    status(StatusField::Total, QString());
    m_scanRunning = true;
    m_scanCancel = std::make_shared<std::atomic<bool>>(false);
    QThread *thread = QThread::create([this, generation, path, cancel = m_scanCancel] {
        std::optional<ListScan> scan;
        std::optional<Error> error;
        try {
            scan = scanList(path, cancel.get());
        } catch (const Error &e) {
            error = e;
        }
        if (cancel->load())
            return;
        // The session waits for this thread before it goes, so it is there to receive this.
        QMetaObject::invokeMethod(
            this, [this, generation, path, scan, error] { scanFinished(generation, path, scan, error); },
            Qt::QueuedConnection);
    });
    thread->setParent(this);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void SearchSession::scanFinished(quint64 generation, const QString &path, std::optional<ListScan> scan,
                                 const std::optional<Error> &error)
{
    if (generation != m_scanGeneration)
        return;
    m_scanRunning = false;
    const bool startNow = std::exchange(m_startWhenCounted, false);
    if (!scan) {
        if (error)
            m_prompts.failed(*error);
        return;
    }
    const QFileInfo info(path);
    m_knownScan = KnownScan{path, info.size(), info.lastModified(), *scan};
    m_urlTotal = scan->lines;
    status(StatusField::Total, QString::number(m_urlTotal));
    Q_EMIT linesCounted(m_urlTotal);
    if (startNow)
        start();
}

ListScan SearchSession::scanFor(const QString &path)
{
    const QFileInfo info(path);
    if (m_knownScan && m_knownScan->path == path && m_knownScan->size == info.size()
        && m_knownScan->modified == info.lastModified())
        return m_knownScan->scan;
    const ListScan scan = scanList(path);
    m_knownScan = KnownScan{path, info.size(), info.lastModified(), scan};
    return scan;
}

// ---- 搜索 ---------------------------------------------------------------------------------

void SearchSession::readInterval()
{
    const int seconds = settings().intervalSeconds;
    m_timer.setInterval(seconds > 0 ? seconds * 1000 : kFastWaitMs);
}

bool SearchSession::checkListAndNetwork(const QString &missingListText)
{
    if (!isExistingFile(settings().listPath)) {
        m_prompts.information(missingListText);
        return false;
    }
    // A keyword that is no pattern (in pattern mode) is refused before anything runs.
    if (const Done usable = checkKeywords(settings()); !usable) {
        m_prompts.information(usable.problem());
        return false;
    }
    if (!m_online()) {
        m_prompts.information(QStringLiteral("您还没有连接到网上！"));
        return false;
    }
    return true;
}

void SearchSession::start()
{
    if (m_active)
        return; // the toolbar holds 搜索 disabled until the running search has finished
    if (m_scanRunning) {
        m_startWhenCounted = true; // the search starts once the list is counted
        return;
    }
    try {
        if (!checkListAndNetwork(QStringLiteral("您还没有选择网址列表文件！")))
            return;
        m_stopRequested = false;
        m_progressIndex = 0;
        m_linkCount = 0;
        m_events.resultsCleared();
        toolbar(Toolbar::RunningButtons);
        readInterval();
        status(StatusField::Total, QString::number(m_urlTotal));
        beginWalk(QStringLiteral("正在搜索..."), [this] { openList(); });
    } catch (const Error &e) {
        m_prompts.failed(e);
    }
}

void SearchSession::openList()
{
    m_urlListReader.reset();
    const QString path = settings().listPath;
    m_urlListReader = std::make_unique<ListReader>(path, scanFor(path));
}

void SearchSession::beginWalk(const QString &message, const std::function<void()> &openListNow)
{
    status(StatusField::Links, QString::number(m_linkCount));
    status(StatusField::Message, kStatusCleaning);
    m_events.pause(500);
    m_browser.clearHistoryAndCache();
    status(StatusField::Message, message);
    if (openListNow)
        openListNow();
    m_clock.start();
    m_tally.begin({settings(), m_progressIndex + 1, m_watchId});
    runFirstNavigation();
}

void SearchSession::runFirstNavigation()
{
    // Other errors of the first navigation are ignored; a keyword list or the breakpoint that
    // could not be saved is always reported.
    try {
        if (const Done done = firstNavigation(); !done)
            m_prompts.showError(done.problem());
    } catch (const Error &) {
    }
}

// ---- 终止 ---------------------------------------------------------------------------------

void SearchSession::stop()
{
    if (m_hostWalk)
        m_hostWalk->stop();
    m_stopRequested = true;
    // A count the search was waiting for is of no use now (an endless list never ends it).
    if (std::exchange(m_startWhenCounted, false) && m_scanCancel)
        m_scanCancel->store(true);
    status(StatusField::Message, QStringLiteral("终止搜索..."));
    toolbar(m_active ? Toolbar::StopPendingButtons : Toolbar::IdleButtons);
}

// ---- 继续 ---------------------------------------------------------------------------------

void SearchSession::resume()
{
    if (m_active)
        return; // the toolbar holds 继续 disabled until the running search has finished
    try {
        if (!QFileInfo::exists(filePath(kProgressFile))) {
            m_prompts.message(QStringLiteral("您还没有搜索或上次搜索没有保存！"));
            return;
        }
        m_restoring = settings();
        readProgress();
        continueSearch(std::nullopt);
    } catch (const Error &e) {
        m_prompts.failed(e);
    }
}

bool SearchSession::continueFrom(qint32 breakpoint)
{
    if (m_active)
        return false;
    try {
        return continueSearch(breakpoint);
    } catch (const Error &e) {
        m_prompts.failed(e);
        return false;
    }
}

bool SearchSession::continueSearch(std::optional<qint32> given)
{
    if (!checkListAndNetwork(QStringLiteral("网址列表文件不存在！")))
        return false;
    status(StatusField::Total, QString::number(m_urlTotal));
    status(StatusField::Progress, QString());
    status(StatusField::Links, QString());
    m_stopRequested = false;
    m_linkCount = 0;
    m_events.resultsCleared();
    toolbar(Toolbar::RunningButtons);
    readInterval();
    status(StatusField::Message, QStringLiteral("开始搜索..."));
    qint32 breakpoint;
    if (given) {
        breakpoint = *given;
    } else {
        m_events.pause(1000);
        const std::optional<QString> answer =
            m_prompts.askText(QStringLiteral("继续搜索提示"), kBreakpointPrompt, QString::number(m_progressIndex));
        if (!answer) {
            status(StatusField::Message, QStringLiteral("取消继续搜索..."));
            toolbar(Toolbar::IdleButtons);
            return false;
        }
        breakpoint = toDecimal(*answer);
    }
    m_progressIndex = breakpoint;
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
    if (m_urlListReader->atEnd()) {
        status(StatusField::Message, QStringLiteral("网址列表搜索完毕..."));
        toolbar(Toolbar::IdleButtons);
        m_urlListReader.reset();
        return false;
    }
    beginWalk(QStringLiteral("继续搜索..."), {});
    return true;
}

// ---- a walk by host ------------------------------------------------------------------------

void SearchSession::walkByHost(const QStringList &lines, qint32 firstLine, BrowserFactory &browsers,
                               HostPacer &pacer, HostWalk::Options options)
{
    if (m_active)
        return;
    const SearchSettings s = settings();
    options.filter = PageFilter(s);
    const qint64 intervalMs = qint64(std::max(s.intervalSeconds, 0)) * 1000;
    options.gapMs = intervalMs;
    options.loadWaitMs = std::max<qint64>(intervalMs, 1000) * (kMaxWaitTicks + 1); // as the timed walk waits
    options.stopWhenSeen = options.stopWhenSeen && options.memory;
    options.today = LinkMemory::dayOf(QDate::currentDate());
    m_hostWalk = std::make_unique<HostWalk>(lines, firstLine, browsers, pacer, options);
    m_stopRequested = false;
    m_active = true;
    m_linkCount = 0;
    m_progressIndex = firstLine - 1;
    m_urlTotal = firstLine - 1 + qint32(lines.size());
    m_events.resultsCleared();
    toolbar(Toolbar::RunningButtons);
    status(StatusField::Total, QString::number(m_urlTotal));
    status(StatusField::Message, QStringLiteral("正在搜索..."));
    m_clock.start();
    m_tally.begin({s, firstLine, m_watchId});
    connect(m_hostWalk.get(), &HostWalk::pageHarvested, this, [this](const Harvest &harvest) {
        Harvest h = harvest;
        m_progressIndex = h.page.line;
        status(StatusField::Progress, QString::number(m_progressIndex));
        if (h.skipped) {
            m_tally.skipped(); // not loaded, so not recorded: nothing can be said of it
            return;
        }
        m_tally.page(h.page, h.listed);
        if (!h.listed.isEmpty()) {
            m_linkCount += qint32(h.listed.size());
            m_events.resultsListed(h.listed);
            status(StatusField::Links, QString::number(m_linkCount));
        }
        m_events.pageHarvested(h.page, h.listed);
    });
    connect(m_hostWalk.get(), &HostWalk::finished, this, [this](bool stopped) {
        m_active = false;
        m_progressIndex = m_hostWalk->lastLine();
        m_hostWalk.release()->deleteLater();
        const bool open = m_tally.isOpen();
        m_tally.end(stopped ? SearchEnd::Stopped : SearchEnd::Finished, m_progressIndex);
        status(StatusField::Message, QStringLiteral("搜索已经结束!"));
        toolbar(Toolbar::IdleButtons);
        if (open)
            m_events.searchEnded(m_tally.summary());
    });
    m_hostWalk->start();
}

// ---- the steps of a search -------------------------------------------------------------

void SearchSession::takeNextAddress(bool resetWait)
{
    m_currentUrl = addressOfLine(m_urlListReader->readLine());
    ++m_progressIndex;
    status(StatusField::Progress, QString::number(m_progressIndex));
    if (resetWait)
        m_waitTicks = 0;
    m_active = true;
    try {
        m_browser.navigate(m_currentUrl);
    } catch (...) {
        // A failed navigation is waited for like a slow page.
    }
    m_timer.start();
}

Done SearchSession::firstNavigation()
{
    if (!m_urlListReader || m_urlListReader->atEnd() || m_stopRequested)
        return finish();
    takeNextAddress(true);
    return {};
}

void SearchSession::tick()
{
    if (m_harvesting)
        return;
    m_timer.stop();
    readInterval();
    if (!m_browser.pageComplete() && m_waitTicks < kMaxWaitTicks) {
        ++m_waitTicks;
        m_timer.start();
        return;
    }
    m_waitTicks = 0;
    harvestLinks([this] { afterHarvest(); });
}

void SearchSession::documentCompleted()
{
    // With an interval of 0 a completed page is harvested at once.
    if (fastMode() && m_active && !m_harvesting && m_timer.isActive())
        m_timer.start(0);
}

void SearchSession::afterHarvest()
{
    try {
        if (!m_urlListReader || m_urlListReader->atEnd() || m_stopRequested) {
            if (const Done done = finish(); !done)
                m_prompts.showError(done.problem());
            return;
        }
        takeNextAddress(false);
    } catch (const Error &e) {
        tearDown(SearchEnd::Failed);
        m_prompts.failed(e);
    }
}

void SearchSession::endWalk(SearchEnd end)
{
    m_timer.stop();
    m_active = false;
    m_harvesting = false;
    ++m_generation; // a link read still on its way belongs to the search that ended
    m_urlListReader.reset();
    m_tally.end(end, m_progressIndex);
}

void SearchSession::tearDown(SearchEnd end)
{
    const bool open = m_tally.isOpen();
    endWalk(end);
    toolbar(Toolbar::IdleButtons); // the user can start again
    if (open)
        m_events.searchEnded(m_tally.summary());
}

void SearchSession::harvestLinks(std::function<void()> then)
{
    if (!m_browser.locationUrl().isEmpty())
        m_harvesting = true;
    const quint64 generation = ++m_generation;
    QPointer<SearchSession> self(this);
    harvestPage(m_browser, pageFilter(), m_currentUrl, m_progressIndex,
                [self, generation, then = std::move(then)](Harvest h) {
                    if (!self || self->m_generation != generation)
                        return; // a read still on its way when its search ended
                    self->m_harvesting = false;
                    self->m_tally.page(h.page, h.listed);
                    if (!h.listed.isEmpty()) {
                        self->m_linkCount += qint32(h.listed.size());
                        self->m_events.resultsListed(h.listed);
                        self->status(StatusField::Links, QString::number(self->m_linkCount));
                    }
                    self->m_events.pageHarvested(h.page, h.listed);
                    then();
                });
}

const PageFilter &SearchSession::pageFilter()
{
    const SearchSettings s = settings();
    const auto sameKeys = [&s](const SearchSettings &k) {
        return k.mustContain == s.mustContain && k.mustNot == s.mustNot && k.filterEnabled == s.filterEnabled
               && k.match == s.match;
    };
    if (!m_filter || !sameKeys(m_filter->keys))
        m_filter.emplace(FilterInForce{s, PageFilter(s)});
    return m_filter->filter;
}

Done SearchSession::finish()
{
    // The search is told ended after the files are written, whether or not that worked.
    const bool open = m_tally.isOpen();
    endWalk(m_stopRequested ? SearchEnd::Stopped : SearchEnd::Finished);
    Done saved;
    try {
        if (m_savesStateFiles)
            saveStateFiles();
    } catch (const Error &e) {
        saved = problem(e.message());
    }
    if (saved)
        status(StatusField::Message, QStringLiteral("搜索已经结束!"));
    toolbar(Toolbar::IdleButtons); // also after a file that could not be written: nothing runs any more
    if (open)
        m_events.searchEnded(m_tally.summary());
    return saved;
}

void SearchSession::saveStateFiles()
{
    const SearchSettings s = settings();
    saveKeywordFile(filePath(kMustContainFile), s.mustContain);
    saveKeywordFile(filePath(kMustNotFile), s.mustNot);
    ProgressRecord record;
    record.listPath = s.listPath;
    record.progressIndex = m_progressIndex;
    record.urlTotal = m_urlTotal;
    record.siteLinksOnly = s.siteLinksOnly;
    record.interval = s.intervalSeconds;
    record.filter = s.filterEnabled;
    writeProgressFile(filePath(kProgressFile), record);
}

QString SearchSession::progressText() const
{
    const SearchSummary &so = summary();
    const qint32 total = m_urlTotal;
    const qint64 remaining = std::max<qint64>(0, qint64(total) - m_progressIndex);
    const Pace pace = measurePace(so.pages, so.pages + remaining, m_clock.isValid() ? m_clock.elapsed() : 0,
                                  qint64(std::max(1, settings().intervalSeconds)) * 1000);
    QString text = QStringLiteral("第 %1/%2 行 · 结果 %3").arg(m_progressIndex).arg(total).arg(so.results);
    if (so.recorded)
        text += QStringLiteral(" · 新 %1").arg(so.newResults);
    text += QStringLiteral(" · 失败 %1 · 每分钟 %2 页").arg(so.failedPages).arg(QString::number(pace.pagesPerMinute, 'f', 1));
    if (pace.remainingMs > 0 && total > 0)
        text += QStringLiteral(" · 预计还需 ") + durationText(pace.remainingMs);
    return text;
}

} // namespace lumitra
