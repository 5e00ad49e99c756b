#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariant>

// The program run as a process of its own, as a user runs it from a shell with no display: the
// command-line tests' common ground.

struct ProgramRun
{
    int exitCode = -1; // -1 when it crashed or was killed for taking too long
    QByteArray out;
    QByteArray err;
};

// This environment without a display: the program chooses the offscreen platform by itself.
QProcessEnvironment headlessEnvironment();

// Copies the built programs (lumitra and lumitra-watchd) into `folder`, so that the folder is
// their data folder. Answers false when a copy fails.
bool copyPrograms(const QString &folder);

// Runs `program` to its end and answers what it said. The event loop turns meanwhile, so
// loopback servers of the test answer it; one that takes longer than `timeoutMs` is killed.
ProgramRun runProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                      int timeoutMs = 120000);

// The first value of the first row `statement` gives on the history of the data folder `appDir`
// (ending with "/"), through a connection of its own; invalid when there is none.
QVariant historyValue(const QString &appDir, const QString &statement);
