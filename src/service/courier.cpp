/*
 * Runs each delivery of the outbox as a `watch deliver` child process and turns its one line of
 * JSON output into the delivered signal. kick starts a run only when the outbox has something due
 * now; while one runs, a kick only sets m_again. finished reaps the run, stops the limit timer and
 * kicks again if asked. The half-minute poll calls kick by itself, and the limit timer kills a run
 * that outlasts kMostDeliveryMs.
 */
#include "service/courier.h"

#include "core/stores/history.h"
#include "core/news/outbox.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

namespace lumitra {

Courier::Courier(QString program, QString appDir, HistoryStore &history, QObject *parent)
    : QObject(parent),
      m_program(std::move(program)),
      m_appDir(std::move(appDir)),
      m_history(history),
      m_poll(new QTimer(this)),
      m_limit(new QTimer(this))
{
    m_poll->setInterval(30000);
    m_poll->setTimerType(Qt::VeryCoarseTimer);
    connect(m_poll, &QTimer::timeout, this, &Courier::kick);
    m_poll->start();
    m_limit->setSingleShot(true);
    m_limit->setInterval(kMostDeliveryMs);
    // A run killed here ends with a crash exit, which finished reports as 崩溃或超时 unless a result
    // line was read.
    connect(m_limit, &QTimer::timeout, this, [this] {
        if (m_process)
            m_process->kill(); // hung beyond every send's own limit: its claims go to the next one
    });
}

Courier::~Courier()
{
    // Disconnected first so the killed run's finished signal cannot reach finished() while this
    // object is being destroyed.
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(3000);
    }
}

void Courier::kick()
{
    if (m_process) {
        m_again = true;
        return;
    }
    // Nothing is started while nothing is due.
    const auto due = Outbox(m_history).nextDue();
    // No due time, an invalid one or one still ahead starts nothing; the poll looks again in half
    // a minute.
    if (!due || !due->isValid() || *due > QDateTime::currentDateTimeUtc())
        return;
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setStandardErrorFile(QProcess::nullDevice());
    connect(m_process, &QProcess::finished, this, &Courier::finished);
    // A process that fails to start emits no finished signal, so this is how finished() hears of
    // it.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finished();
    });
    m_limit->start();
    m_process->start(m_program, {QStringLiteral("watch"), QStringLiteral("deliver"), QStringLiteral("--data-folder"), m_appDir});
}

void Courier::finished()
{
    if (!m_process)
        return;
    m_limit->stop();
    // Cleared first so the next kick can start a new run; deleted later because this runs inside
    // the process's own signal.
    QProcess *process = std::exchange(m_process, nullptr);
    process->deleteLater();
    const bool started = process->error() != QProcess::FailedToStart;
    // Its one line: {"delivered": n, "failed": m, "problems": ["…"]}.
    const QJsonObject o = QJsonDocument::fromJson(process->readAllStandardOutput().trimmed()).object();
    QStringList problems;
    for (const QJsonValue &p : o.value(QStringLiteral("problems")).toArray())
        problems << p.toString();
    if (!started)
        problems << QStringLiteral("无法启动发送通知的程序 %1：%2").arg(m_program, process->errorString());
    else if (o.isEmpty())
        problems << QStringLiteral("发送通知的程序意外结束（%1）").arg(process->exitStatus() == QProcess::CrashExit
                                                                       ? QStringLiteral("崩溃或超时")
                                                                       : QStringLiteral("退出状态 %1").arg(process->exitCode()));
    const int delivered = o.value(QStringLiteral("delivered")).toInt();
    const int failed = o.value(QStringLiteral("failed")).toInt();
    // A run with nothing delivered, nothing failed and no problem stays silent.
    if (delivered || failed || !problems.isEmpty())
        Q_EMIT this->delivered(delivered, failed, problems);
    // No immediate rerun after a failed start: a missing program is tried again only by the
    // half-minute poll, not in a loop.
    if (std::exchange(m_again, false) && started)
        QTimer::singleShot(0, this, &Courier::kick);
}

} // namespace lumitra
