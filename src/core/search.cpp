#include "core/search.h"

#include "core/codepage.h"
#include "core/errors.h"
#include "core/integers.h"

#include <QFileInfo>
#include <QPointer>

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

SearchDriver::SearchDriver(QString appDir, Browser &browser, Surface &surface, QObject *parent)
    : QObject(parent), m_appDir(std::move(appDir)), m_browser(browser), m_surface(surface)
{
}

SearchDriver::~SearchDriver() = default;

// ---- progress file lines, applied one by one -------------------------------------------

void SearchDriver::applyListPath(const QString &path) { m_surface.setListPath(path); }
void SearchDriver::applyProgressIndex(qint32 value) { m_progressIndex = value; }
void SearchDriver::applyUrlTotal(qint32 value) { m_urlTotal = value; }
void SearchDriver::applyCheckBox1(bool checked) { m_surface.setCheckBox1(checked); }
void SearchDriver::applyInterval(qint32 seconds) { m_surface.setIntervalSeconds(seconds); }
void SearchDriver::applyFilter(bool checked) { m_surface.setFilterEnabled(checked); }

// ---- start-up --------------------------------------------------------------------------

void SearchDriver::restoreAtStartup()
{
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
    if (path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r'))) {
        m_surface.information(QStringLiteral("网址列表文件的路径含有换行符，请换一个文件名。"));
        return;
    }
    try {
        m_surface.setListPath(path);
        m_urlTotal = 0;
        m_urlTotal = countLines(path);
        m_surface.setPanel(1, QString::number(m_urlTotal));
    } catch (const Error &e) {
        m_surface.showError(e.message());
    }
}

// ---- 搜索 ---------------------------------------------------------------------------------

void SearchDriver::readInterval()
{
    m_surface.setTimerInterval(m_surface.intervalSeconds() * 1000);
}

void SearchDriver::start()
{
    if (m_active)
        return; // the toolbar holds 搜索 disabled until the running search has finished
    try {
        if (!isExistingFile(m_surface.listPath())) {
            m_surface.information(QStringLiteral("您还没有选择网址列表文件！"));
            return;
        }
        if (!m_surface.isOnline()) {
            m_surface.information(QStringLiteral("您还没有连接到网上！"));
            return;
        }
        m_stopRequested = false;
        m_progressIndex = 0;
        m_linkCount = 0;
        m_surface.clearResults();
        m_surface.setToolbar(Toolbar::RunningButtons);
        readInterval();
        m_surface.setPanel(1, QString::number(m_urlTotal));
        m_surface.setPanel(5, QString::number(m_linkCount));
        m_surface.setPanel(6, kStatusCleaning);
        m_surface.pause(500);
        m_surface.runCleaner();
        m_surface.setPanel(6, QStringLiteral("正在搜索..."));
        openList();
        runFirstNavigationIgnoringErrors();
    } catch (const Error &e) {
        m_surface.showError(e.message());
    }
}

void SearchDriver::openList()
{
    m_urlListReader.reset();
    m_urlListReader = std::make_unique<LineReader>(m_surface.listPath());
}

void SearchDriver::runFirstNavigationIgnoringErrors()
{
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
    m_stopRequested = true;
    m_surface.setPanel(6, QStringLiteral("终止搜索..."));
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
        readProgressFile(filePath(kProgressFile), *this);
        if (!isExistingFile(m_surface.listPath())) {
            m_surface.information(QStringLiteral("网址列表文件不存在！"));
            return;
        }
        if (!m_surface.isOnline()) {
            m_surface.information(QStringLiteral("您还没有连接到网上！"));
            return;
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
        m_surface.pause(1000);

        const std::optional<QString> answer = m_surface.askText(
            QStringLiteral("继续搜索提示"), kBreakpointPrompt, QString::number(m_progressIndex));
        if (!answer) {
            m_surface.setPanel(6, QStringLiteral("取消继续搜索..."));
            m_surface.setToolbar(Toolbar::IdleButtons);
            return;
        }
        const qint32 breakpoint = toInteger(*answer);
        m_progressIndex = breakpoint;
        m_surface.repaint();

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
            m_surface.setPanel(6, QStringLiteral("网址列表搜索完毕..."));
            m_surface.setToolbar(Toolbar::IdleButtons);
            m_urlListReader.reset();
            return;
        }
        m_surface.setPanel(5, QString::number(m_linkCount));
        m_surface.setPanel(6, kStatusCleaning);
        m_surface.pause(500);
        m_surface.runCleaner();
        m_surface.setPanel(6, QStringLiteral("继续搜索..."));
        runFirstNavigationIgnoringErrors();
    } catch (const Error &e) {
        m_surface.showError(e.message());
    }
}

// ---- the steps of a search -------------------------------------------------------------

void SearchDriver::takeNextAddress(bool resetWait)
{
    m_currentUrl = addressOfLine(fromCp936(m_urlListReader->readLine()));
    ++m_progressIndex;
    m_surface.setPanel(3, QString::number(m_progressIndex));
    m_browser.setPageComplete(0);
    if (resetWait)
        m_waitTicks = 0;
    m_active = true;
    try {
        m_browser.navigate(m_currentUrl);
    } catch (...) {
        // A failed navigation is waited for like a slow page.
    }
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
    if (m_harvesting)
        return;
    m_surface.setTimerActive(false);
    readInterval();
    if (m_browser.pageComplete() == 0 && m_waitTicks < kMaxWaitTicks) {
        ++m_waitTicks;
        m_surface.setTimerActive(true);
        return;
    }
    m_waitTicks = 0;
    HarvestLinks([this] { afterHarvest(); });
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
        halt();
        m_surface.showError(e.message());
    }
}

void SearchDriver::halt()
{
    // The search stops where it is, without the finish step; 终止 gives the toolbar back.
    m_surface.setTimerActive(false);
    m_active = false;
    if (m_stopRequested)
        m_surface.setToolbar(Toolbar::IdleButtons);
}

void SearchDriver::HarvestLinks(std::function<void()> then)
{
    if (m_browser.locationUrl().isEmpty()) {
        then();
        return;
    }
    m_seenLinks.clear();
    m_harvesting = true;
    const quint64 generation = ++m_generation;
    QPointer<SearchDriver> self(this);
    m_browser.readLinks([self, generation, then = std::move(then)](QList<Link> links) {
        if (!self || self->m_generation != generation)
            return;
        SearchDriver &d = *self;
        d.m_harvesting = false;
        const TitleFilter filter(d.m_surface.filterEnabled(),
                                 keywordLines(d.m_surface.mustContainText()),
                                 keywordLines(d.m_surface.mustNotText()));
        QList<ResultEntry> listed;
        for (const Link &link : links) {
            if (filter.passes(link.text) && d.m_seenLinks.insert(link.href))
                listed.append({link.text, link.href, d.m_currentUrl, d.m_progressIndex});
        }
        if (!listed.isEmpty()) {
            d.m_linkCount += qint32(listed.size());
            d.m_surface.appendResults(listed);
            d.m_surface.setPanel(5, QString::number(d.m_linkCount));
        }
        then();
    });
}

void SearchDriver::finish()
{
    m_surface.setTimerActive(false);
    m_active = false;
    m_harvesting = false;
    ++m_generation; // a link read still on its way belongs to the finished search
    m_urlListReader.reset();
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
    m_surface.setPanel(6, QStringLiteral("搜索已经结束!"));
    m_surface.repaint();
    m_surface.setToolbar(Toolbar::IdleButtons);
}

} // namespace lumitra
