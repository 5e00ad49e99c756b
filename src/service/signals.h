#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace lumitra {

// While it lives, the first SIGINT, SIGTERM or SIGHUP (a closing terminal) asks the command to
// stop after what it is doing, told on the event loop; a second ends the program at once with
// 128 + the signal's number. Signals are a property of the process: one of these at a time.
class StopSignals : public QObject
{
    Q_OBJECT
public:
    StopSignals();
    ~StopSignals() override;
    int received() const { return m_received; } // the signal's number, 0 while none came
    // The first signal caught, as soon as it is caught: for work that cannot wait for the event
    // loop (a read that blocks) to ask between its steps. 0 while none came.
    static int pending();

Q_SIGNALS:
    void stopAsked(int number);

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_received = 0;
};

} // namespace lumitra
