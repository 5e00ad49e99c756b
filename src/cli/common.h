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

// One line to standard error, prefixed with the program's name.
void complain(const QString &text);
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
