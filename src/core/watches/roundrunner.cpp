/*
 * Runs one watch round in a child process and turns what the child prints into a RoundReport for
 * its caller. The child prints one compact JSON object per line, built by roundEventLine and read
 * back by parseRoundEvent. readEvents() splits standard output into lines, passes page events on
 * as they come, and collects the search id, problems and final summary. A single-shot deadline
 * kills a round that runs too long, and ended() decides from the timeout flag and from whether an
 * ended event arrived if the round finished or failed. finished is emitted once per start, guarded
 * by m_done, and a failed round is also written to the history.
 */
#include "core/watches/roundrunner.h"

#include "core/stores/history.h"
#include "core/base/names.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <csignal>

namespace lumitra {

namespace {

const NameTable<RoundEvent::Kind> &kindNames()
{
    // One table serves both directions, so a kind written by roundEventLine is read back by
    // parseRoundEvent under the same name.
    static const NameTable<RoundEvent::Kind> names{{RoundEvent::Kind::Begun, "begun"},
                                                   {RoundEvent::Kind::Page, "page"},
                                                   {RoundEvent::Kind::Problem, "problem"},
                                                   {RoundEvent::Kind::Ended, "ended"}};
    return names;
}

} // namespace

QByteArray roundEventLine(const RoundEvent &e)
{
    // Only the fields of the event's kind are written beside the event name.
    QJsonObject o{{QStringLiteral("event"), kindNames().name(e.kind)}};
    switch (e.kind) {
    case RoundEvent::Kind::Begun:
        o.insert(QStringLiteral("search"), e.search);
        break;
    case RoundEvent::Kind::Page:
        o.insert(QStringLiteral("line"), e.page.line);
        o.insert(QStringLiteral("outcome"), outcomeName(e.page.outcome));
        o.insert(QStringLiteral("http_status"), e.page.httpStatus);
        o.insert(QStringLiteral("listed"), e.listed);
        o.insert(QStringLiteral("new"), e.fresh);
        break;
    case RoundEvent::Kind::Problem:
        o.insert(QStringLiteral("text"), e.text);
        break;
    case RoundEvent::Kind::Ended:
        o.insert(QStringLiteral("end"), searchEndName(e.summary.end));
        o.insert(QStringLiteral("pages"), e.summary.pages);
        o.insert(QStringLiteral("failed_pages"), e.summary.failedPages);
        o.insert(QStringLiteral("results"), e.summary.results);
        o.insert(QStringLiteral("new_results"), e.summary.newResults);
        o.insert(QStringLiteral("last_line"), e.summary.lastLine);
        o.insert(QStringLiteral("recorded"), e.summary.recorded);
        break;
    }
    // Compact JSON contains no line breaks, so the trailing newline is the only one and
    // readEvents() can split on it.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<RoundEvent> parseRoundEvent(const QByteArray &line)
{
    // Invalid JSON or a non-object gives an empty object; its missing event name makes the line
    // rejected.
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    const auto kind = kindNames().value(o.value(QStringLiteral("event")).toString());
    if (!kind)
        return std::nullopt;
    RoundEvent e;
    e.kind = *kind;
    // Every field is read whatever the kind. Absent ones come out as 0, false or empty, an unknown
    // outcome as Loaded and an unknown end as Failed.
    e.search = o.value(QStringLiteral("search")).toInteger();
    e.page.line = o.value(QStringLiteral("line")).toInt();
    e.page.outcome = outcomeFromName(o.value(QStringLiteral("outcome")).toString()).value_or(PageOutcome::Loaded);
    e.page.httpStatus = o.value(QStringLiteral("http_status")).toInt();
    e.listed = o.value(QStringLiteral("listed")).toInt();
    e.fresh = o.value(QStringLiteral("new")).toInt();
    e.text = o.value(QStringLiteral("text")).toString();
    e.summary.end = searchEndFromName(o.value(QStringLiteral("end")).toString()).value_or(SearchEnd::Failed);
    e.summary.pages = o.value(QStringLiteral("pages")).toInt();
    e.summary.failedPages = o.value(QStringLiteral("failed_pages")).toInt();
    e.summary.results = o.value(QStringLiteral("results")).toInt();
    e.summary.newResults = o.value(QStringLiteral("new_results")).toInt();
    e.summary.lastLine = o.value(QStringLiteral("last_line")).toInt();
    e.summary.recorded = o.value(QStringLiteral("recorded")).toBool();
    return e;
}

RoundRunner::RoundRunner(QString program, QString appDir, HistoryStore &history, QObject *parent)
    : QObject(parent), m_program(std::move(program)), m_appDir(std::move(appDir)), m_history(history),
      m_deadline(new QTimer(this))
{
    m_deadline->setSingleShot(true);
    // The kill only ends the process; the finished signal then reaches ended(), which sees
    // m_timedOut and reports the timeout.
    connect(m_deadline, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        m_process.kill();
    });
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // The child's standard error is discarded; only standard output carries events.
    m_process.setStandardErrorFile(QProcess::nullDevice());
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &RoundRunner::readEvents);
    connect(&m_process, &QProcess::finished, this, &RoundRunner::ended);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a failure to start is handled here, and only once; other process errors are left to
        // ended().
        if (error != QProcess::FailedToStart || m_done)
            return;
        m_done = true;
        m_deadline->stop();
        m_report.ended = QDateTime::currentDateTimeUtc();
        m_report.notStarted = true;
        m_report.summary.end = SearchEnd::Failed;
        m_report.problems << QStringLiteral("无法启动轮次进程 %1：%2").arg(m_program, m_process.errorString());
        // Told from the event loop: whoever started it may still be inside start().
        QMetaObject::invokeMethod(this, [this] { Q_EMIT finished(m_report); }, Qt::QueuedConnection);
    });
}

RoundRunner::~RoundRunner()
{
    // A round still running when the runner is destroyed is killed, and the destructor waits up to
    // five seconds for it to exit.
    if (isRunning()) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

qint64 RoundRunner::timeoutFor(const Watch &watch, int parallelHosts)
{
    // Each page may wait six intervals and take its time to be read; hosts side by side share
    // the work, but one host may hold every page.
    const qint64 perPageMs = qint64(watch.intervalSeconds) * 6000 + 20000;
    (void)parallelHosts;
    // For example, an interval of 10 seconds and 12 lines give 80,000 ms a page and 12 × 80,000 +
    // 120,000 = 1,080,000 ms, which is 18 minutes.
    return qint64(watch.lines().size()) * perPageMs + 120000;
}

bool RoundRunner::start(const Watch &watch, int parallelHosts, qint64 timeoutMs)
{
    m_watch = watch;
    // All state from the previous round is reset, so one runner can be started again.
    m_report = RoundReport{};
    m_report.watchId = watch.id;
    m_report.started = QDateTime::currentDateTimeUtc();
    m_pending.clear();
    m_timedOut = false;
    m_done = false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")); // a round shows nothing
    m_process.setProcessEnvironment(env);
    // The child gets the watch id, the parallel host count and the data folder as arguments.
    m_process.start(m_program, {QStringLiteral("watch"), QStringLiteral("round"), QString::number(watch.id),
                                QStringLiteral("--parallel-hosts"), QString::number(parallelHosts),
                                QStringLiteral("--data-folder"), m_appDir});
    // When the process has not started within ten seconds, start() returns false and no deadline
    // is set.
    if (!m_process.waitForStarted(10000))
        return false;
    // QTimer takes an int, so the timeout is capped at the largest int of milliseconds, about 24.8
    // days.
    m_deadline->start(int(std::min<qint64>(timeoutMs, std::numeric_limits<int>::max())));
    return true;
}

void RoundRunner::stop()
{
    if (!isRunning())
        return;
    // SIGTERM asks the child to end instead of killing it outright. stoppedByUs makes a failure
    // afterwards count as Stopped, while a round that still prints its ended event keeps its own
    // summary.
    m_report.stoppedByUs = true;
    ::kill(pid_t(m_process.processId()), SIGTERM);
}

void RoundRunner::readEvents()
{
    // Output arrives in arbitrary chunks, so a partial last line stays in m_pending until its
    // newline arrives.
    m_pending += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        const auto event = parseRoundEvent(line);
        // Lines that are not events are skipped.
        if (!event)
            continue;
        switch (event->kind) {
        case RoundEvent::Kind::Begun:
            m_report.searchId = event->search;
            break;
        case RoundEvent::Kind::Page:
            // Page events are passed on at once, tagged with the watch id; the other kinds only
            // fill the report.
            Q_EMIT pageDone(m_report.watchId, event->page, event->listed, event->fresh);
            break;
        case RoundEvent::Kind::Problem:
            m_report.problems << event->text;
            break;
        case RoundEvent::Kind::Ended:
            m_report.endedItself = true;
            m_report.summary = event->summary;
            break;
        }
    }
}

void RoundRunner::failed(const QString &reason)
{
    // m_done makes failed() and the success path in ended() exclusive, so finished is emitted
    // once.
    if (m_done)
        return;
    m_done = true;
    m_deadline->stop();
    m_report.ended = QDateTime::currentDateTimeUtc();
    // A round ended by its own scheduler's stop (before it could say so itself) was stopped: it
    // failed at nothing, and runs again at the next start.
    const SearchEnd end = m_report.stoppedByUs ? SearchEnd::Stopped : SearchEnd::Failed;
    const QString note = m_report.stoppedByUs ? QStringLiteral("调度程序停止时结束") : reason;
    // A stop the runner asked for adds no problem, and its history note says the scheduler stopped
    // it in place of the reason.
    if (!m_report.stoppedByUs)
        m_report.problems << reason;
    m_report.summary.end = end;
    // Recorded with the reason, whether or not it had begun its search.
    const SearchStart start{m_watch.searchSettings(), 1, m_watch.id};
    // A begun search is marked failed; otherwise a failed round is recorded from the watch's
    // settings, and its new id becomes the report's search id.
    if (m_report.searchId) {
        if (Done done = m_history.failSearch(m_report.searchId, note, end); !done)
            m_report.problems << done.problem();
    } else if (const auto id = m_history.recordFailedRound(start, note, end)) {
        m_report.searchId = *id;
    } else {
        m_report.problems << id.problem();
    }
    Q_EMIT finished(m_report);
}

void RoundRunner::ended(int exitCode, QProcess::ExitStatus status)
{
    // Output still buffered when the process exits is read first, so a final ended event is not
    // lost.
    readEvents();
    // A crash has no meaningful exit code and is reported as -1.
    m_report.exitCode = status == QProcess::NormalExit ? exitCode : -1;
    // A timeout counts as failure even if the child managed to print its ended event.
    if (m_timedOut) {
        // Minutes are rounded up: 1,080,000 ms gives 18 and 1,090,000 ms gives 19.
        failed(QStringLiteral("轮次超过 %1 分钟没有结束，已终止").arg((m_deadline->interval() + 59999) / 60000));
        return;
    }
    if (!m_report.endedItself) {
        // Without an ended event the round failed: a crash reports the process error text, and a
        // normal exit reports its exit code.
        failed(status == QProcess::CrashExit
                   ? QStringLiteral("轮次进程意外终止（%1）").arg(m_process.errorString())
                   : QStringLiteral("轮次进程没有完成就退出了（退出状态 %1）").arg(exitCode));
        return;
    }
    if (m_done)
        return;
    m_done = true;
    m_deadline->stop();
    m_report.ended = QDateTime::currentDateTimeUtc();
    Q_EMIT finished(m_report);
}

} // namespace lumitra
