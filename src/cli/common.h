#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace lumitra::cli {

enum ExitStatus {
    kDone = 0,
    kCouldNotRun = 1,
    kUsage = 2,
    kSomePagesFailed = 3,
};

// One line to standard error, prefixed with the command's name ("lumitra scan: ").
void complain(const QString &text);
void setCommandName(const QString &name);
QString commandName();
// The program as it was invoked (argv[0]), for a command line to be run again.
QString invokedAs();
// Text to a standard stream as UTF-8, unbuffered in effect (the stream is flushed).
void put(std::FILE *stream, const QString &text);

// A usage error: the message names the option and the value; exit status 2.
struct UsageError
{
    QString message;
};

// The value of an integer option, in the decimal rule; throws UsageError naming option and value.
int decimalOption(const QCommandLineParser &parser, const QString &name, int least, int most);

QString versionText();

} // namespace lumitra::cli
