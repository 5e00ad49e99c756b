/*
 * Turns SIGINT, SIGTERM and SIGHUP into a Qt signal through a pipe: the handler only counts the
 * signal and writes its number into the pipe, and a socket notifier on the read end emits
 * stopAsked on the event loop. The state is global because a signal handler can reach no object. A
 * second signal ends the process from inside the handler.
 */
#include "service/signals.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace lumitra {

namespace {

// What a signal handler may touch: a pipe to the event loop and a count.
int g_pipe[2] = {-1, -1};
std::atomic<int> g_count{0};
std::atomic<int> g_first{0};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onSignal(int number)
{
    // fetch_add returns the earlier count, so only the first signal sees 0; any later one exits at
    // once with 128 + its number, 143 for a second SIGTERM.
    if (g_count.fetch_add(1) > 0)
        _exit(128 + number);
    g_first.store(number);
    const char byte = char(number);
    // One byte carries the number, since all three fit in a char; a failed write is ignored, as
    // the handler has no way to report it.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

} // namespace

StopSignals::StopSignals()
{
    // Cleared so a new instance starts fresh after an earlier one ended.
    g_count = 0;
    g_first = 0;
    // When the pipe cannot be made, no handler is installed and the signals keep their default
    // action.
    if (::pipe2(g_pipe, O_CLOEXEC) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char number = 0;
        // Only the first byte emits; m_received keeps the first signal's number.
        if (::read(g_pipe[0], &number, 1) == 1 && !m_received) {
            m_received = number;
            Q_EMIT stopAsked(number);
        }
    });
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int s : kSignals)
        ::sigaction(s, &action, nullptr);
}

int StopSignals::pending()
{
    return g_first.load();
}

StopSignals::~StopSignals()
{
    // The default actions come back before the pipe is closed, so no handler writes into a closed
    // descriptor.
    for (const int s : kSignals)
        std::signal(s, SIG_DFL);
    m_notifier.reset();
    for (int &fd : g_pipe)
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
}

} // namespace lumitra
