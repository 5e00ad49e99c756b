#pragma once

#include <QString>

#include <functional>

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

// Called after every line with the number of lines written so far.
using LineProgress = std::function<void(qint64 lines)>;

// Write an address list in code page 936, every line ended by CR LF, replacing the file.
// The fields are read in the order that decides which error comes first: the one-counter
// list creates the file, then reads start, end and (at the first line) the rate; the
// two-counter list reads the second start before it touches the file. Numbers that leave the
// 32-bit range (rate × counter, second counter) are written as their true 64-bit values.
// Throws Error on a field that is not a whole number or on an I/O error; the file is closed
// either way and keeps the lines written until then. Returns the number of lines.
qint64 writeOneCounterList(const QString &path, const OneCounterFields &fields,
                           const LineProgress &progress = {});
qint64 writeTwoCounterList(const QString &path, const TwoCounterFields &fields,
                           const LineProgress &progress = {});

} // namespace lumitra
