#pragma once

#include <QString>

#include <atomic>

namespace lumitra {

// The fields of the one-counter generator: each line is prefix, rate × counter, suffix.
struct OneCounterFields
{
    QString prefix; // Edit1
    QString start;  // Edit2
    QString end;    // Edit3
    QString suffix; // Edit4
    QString rate;   // Edit12
};

// The fields of the two-counter generator: front, first counter, middle, second counter,
// back; the second counter advances with the first, one step a line.
struct TwoCounterFields
{
    QString front;       // Edit5
    QString start;       // Edit6
    QString end;         // Edit7
    QString middle;      // Edit9
    QString secondStart; // Edit10
    QString back;        // Edit8
};

// What a running generation shares with whoever watches it (another thread may read `lines`
// and set `cancel`).
struct GeneratorProgress
{
    std::atomic<qint64> lines{0};
    std::atomic<bool> cancel{false};
};

// Thrown when a generation was stopped through GeneratorProgress::cancel; the old file is kept.
struct GenerationCancelled
{
};

// Write an address list in code page 936, every line ended by CR LF. The list goes into a
// temporary file beside the target and replaces the target only when it is whole, so an I/O
// error, a stop or a crash leaves the old list as it was. The fields are read in the order that
// decides which error comes first: the one-counter list reads start, end and (at the first
// line) the rate after it has begun the new file, so a field that is not a whole number leaves
// the target empty; the two-counter list reads the second start before it touches anything.
// Numbers that leave the 32-bit range (rate × counter, second counter) are written as their
// true 64-bit values. Throws Error on a field that is not a whole number or on an I/O error,
// GenerationCancelled when stopped. Returns the number of lines. The path "-" writes to standard
// output instead (nothing there can be replaced whole).
qint64 writeOneCounterList(const QString &path, const OneCounterFields &fields,
                           GeneratorProgress *progress = nullptr);
qint64 writeTwoCounterList(const QString &path, const TwoCounterFields &fields,
                           GeneratorProgress *progress = nullptr);

} // namespace lumitra
