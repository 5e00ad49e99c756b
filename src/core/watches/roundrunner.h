#pragma once

#include "core/search/recorder.h"
#include "core/watches/watchstore.h"

#include <QDateTime>
#include <QObject>
#include <QProcess>

#include <optional>

class QTimer;

namespace lumitra {

class HistoryStore;

// What a round tells whoever started it, one JSON object a line on its standard output:
//   {"event": "begun", "search": 12}
//   {"event": "page", "line": 3, "outcome": "loaded", "http_status": 200, "listed": 2, "new": 1}
//   {"event": "problem", "text": "…"}              (the history could not record something)
//   {"event": "ended", "end": "finished", "pages": 10, "failed_pages": 0, "results": 4,
//    "new_results": 1, "last_line": 10, "recorded": true}
struct RoundEvent
{
    enum class Kind { Begun, Page, Problem, Ended };
    Kind kind = Kind::Problem;
    qint64 search = 0;
    PageRecord page;
    int listed = 0;
    int fresh = 0;
    QString text;
    SearchSummary summary;
};
QByteArray roundEventLine(const RoundEvent &event);
std::optional<RoundEvent> parseRoundEvent(const QByteArray &line);

// How a round went, from where its scheduler stood.
struct RoundReport
{
    qint64 watchId = 0;
    qint64 searchId = 0;     // its search in the history, 0 when none could be recorded
    QDateTime started;
    QDateTime ended;
    bool endedItself = false; // the round told its end (it did not crash, hang or get killed)
    SearchSummary summary;
    QStringList problems;    // what the history could not record, what went wrong
    int exitCode = -1;
    bool stoppedByUs = false; // stopped because its scheduler stops
    bool notStarted = false;  // its process could not be started (no round was run or recorded)
};

// Runs one round of a watch as a child process of its own (`lumitra watch round ID --data-folder
// DIR`), so that a crash or a hang of the engine costs that round only. A round that crashes,
// hangs past its time or is killed is recorded failed with the reason; one its scheduler
// stopped, stopped. A process that cannot even be started (no descriptors left, the program
// gone) is no round: it is told as not started, for its scheduler to try again.
class RoundRunner : public QObject
{
    Q_OBJECT
public:
    // `program` is the program file that runs rounds, for the data folder `appDir`.
    RoundRunner(QString program, QString appDir, HistoryStore &history, QObject *parent = nullptr);
    ~RoundRunner() override;

    // Starts the round; false when the process could not be started (told in finished too).
    bool start(const Watch &watch, int parallelHosts, qint64 timeoutMs);
    // Asks the round to stop after the pages under way (it records itself stopped).
    void stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 watchId() const { return m_report.watchId; }

    // How long a round of the watch may take before it counts as hung.
    static qint64 timeoutFor(const Watch &watch, int parallelHosts);

Q_SIGNALS:
    void pageDone(qint64 watchId, const lumitra::PageRecord &page, int listed, int fresh);
    void finished(const lumitra::RoundReport &report);

private:
    void readEvents();
    void ended(int exitCode, QProcess::ExitStatus status);
    void failed(const QString &reason);

    QString m_program;
    QString m_appDir;
    HistoryStore &m_history;
    QProcess m_process;
    QTimer *m_deadline;
    QByteArray m_pending;
    RoundReport m_report;
    Watch m_watch;
    bool m_timedOut = false;
    bool m_done = false;
};

} // namespace lumitra
