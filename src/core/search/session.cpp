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

} // namespace

SearchSession::SearchSession(QString appDir, Browser &browser, QTimer &timer, SettingsSource settings,
                             SearchEvents &events, SearchPrompts &prompts, QObject *parent)
    : SearchSession(std::move(appDir), std::move(settings), events, prompts, parent)
{
    m_browser = &browser;
    m_timer = &timer;
    m_timer->setSingleShot(false);
    m_timer->setTimerType(Qt::PreciseTimer); // a tick never comes early
    connect(m_timer, &QTimer::timeout, this, &SearchSession::tick);
}

SearchSession::SearchSession(QString appDir, SettingsSource settings, SearchEvents &events, SearchPrompts &prompts,
                             QObject *parent)
    : QObject(parent),
      m_appDir(std::move(appDir)),
      m_settings(std::move(settings)),
      m_events(events),
      m_prompts(prompts),
      m_online([] { return lumitra::isOnline(); })
{
    m_tally.setProblemHandler([this](const QString &problem) { m_events.historyProblem(problem); });
}

SearchSession::~SearchSession()
{
    m_timed = nullptr;
    m_walk.reset();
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
    if (m_active || !m_browser)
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
    m_browser->clearHistoryAndCache();
    status(StatusField::Message, message);
    if (openListNow)
        openListNow();
    m_clock.start();
    m_tally.begin({settings(), m_progressIndex + 1, m_watchId, m_baseline});
    // The timed walk over the list opened, from the lines taken so far; the interval and the
    // filter are read from the settings as it goes.
    TimedWalk::Pace pace{[this] { return settings().intervalSeconds; },
                         [this]() -> const PageFilter & { return pageFilter(); }};
    auto walk = std::make_unique<TimedWalk>(*m_browser, *m_timer, std::move(m_urlListReader), m_progressIndex, pace);
    m_timed = walk.get();
    connect(m_timed, &TimedWalk::navigating, this, [this](qint32 line) {
        m_progressIndex = line;
        m_active = true;
        status(StatusField::Progress, QString::number(m_progressIndex));
    });
    runWalk(std::move(walk));
    runFirstNavigation();
}

void SearchSession::runWalk(std::unique_ptr<Walk> walk)
{
    m_walk = std::move(walk);
    connect(m_walk.get(), &Walk::pageHarvested, this, &SearchSession::pageHarvested);
    connect(m_walk.get(), &Walk::finished, this, &SearchSession::walkEnded);
    connect(m_walk.get(), &Walk::broke, this, &SearchSession::walkBroke);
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
    if (m_walk)
        m_walk->stop();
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
    if (m_active || !m_browser)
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
    if (m_active || !m_browser)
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
    m_tally.begin({s, firstLine, m_watchId, m_baseline});
    if (m_tally.recorder())
        options.filter.evidenceFolder = m_tally.recorder()->evidenceFolder();
    m_timed = nullptr;
    runWalk(std::make_unique<HostWalk>(lines, firstLine, browsers, pacer, options));
    m_walk->start();
}

// ---- what every walk tells ------------------------------------------------------------------

void SearchSession::pageHarvested(const Harvest &harvest)
{
    Harvest h = harvest; // the record marks which results are new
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
}

void SearchSession::walkEnded(bool stopped)
{
    m_stopRequested = m_stopRequested || stopped;
    if (const Done done = finish(); !done)
        m_prompts.showError(done.problem());
}

void SearchSession::walkBroke(const Error &error)
{
    tearDown(SearchEnd::Failed);
    m_prompts.failed(error);
}

Done SearchSession::firstNavigation()
{
    if (!m_timed || m_timed->atEnd() || m_stopRequested)
        return finish();
    m_timed->next();
    return {};
}

void SearchSession::tick()
{
    if (m_timed)
        m_timed->tick();
}

void SearchSession::endWalk(SearchEnd end)
{
    if (m_walk) {
        m_progressIndex = std::max(m_progressIndex, m_walk->lastLine());
        m_walk->disconnect(this);
        m_walk->abandon();
        // Not inside whatever the walk is telling: it goes once that is done.
        m_walk.release()->deleteLater();
    }
    if (m_timer)
        m_timer->stop();
    m_timed = nullptr;
    m_active = false;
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
    if (m_timed)
        return m_timed->harvest(std::move(then));
    if (!m_browser)
        return then();
    // No walk: the page the browser shows, harvested and told as a walk's page would be.
    QPointer<SearchSession> self(this);
    harvestPage(*m_browser, pageFilter(), m_browser->locationUrl(), m_progressIndex, [self, then = std::move(then)](Harvest h) {
        if (!self)
            return;
        self->pageHarvested(h);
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
    m_filter->filter.evidenceFolder = m_tally.recorder() ? m_tally.recorder()->evidenceFolder() : QString();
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
