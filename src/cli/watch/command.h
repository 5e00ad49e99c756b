#pragma once

// What every `lumitra watch` command shares: its options parsed by its own parser, the history of
// the data folder, and the watch desk over it. Each command is a class in a file of its own.

#include "cli/common.h"
#include "core/stores/history.h"
#include "core/watches/desk.h"
#include "core/watches/watchstore.h"

#include <QByteArray>
#include <QCommandLineParser>

#include <memory>
#include <optional>

namespace lumitra::cli {

class WatchCommand
{
public:
    virtual ~WatchCommand() = default;
    // The command's own options and arguments (after "watch NAME").
    virtual void describe(QCommandLineParser &parser) = 0;
    virtual int run(QCommandLineParser &parser) = 0; // throws UsageError

protected:
    // The history, or why it cannot be used (told, then the command ends with 1).
    HistoryStore *history();
    // The desk over that history, or none (told).
    WatchDesk *desk();
    // The watch of that name, or nothing when there is none or no history (the reason told).
    std::optional<Watch> namedWatch(const QString &name);
    static QString oneArgument(const QCommandLineParser &parser, const QString &what);
    static void noArguments(const QCommandLineParser &parser);
    // Two options of which at most one may be given.
    static void eitherOr(const QCommandLineParser &parser, const char *one, const char *other);

private:
    std::unique_ptr<HistoryStore> m_history;
    std::unique_ptr<WatchDesk> m_desk;
};

// The commands, by the name they are called by ("add", "list", …); nothing for another name.
std::unique_ptr<WatchCommand> watchCommandNamed(const QByteArray &name);

std::unique_ptr<WatchCommand> makeSaveCommand(bool adding);
std::unique_ptr<WatchCommand> makeListCommand();
std::unique_ptr<WatchCommand> makeRemoveCommand();
std::unique_ptr<WatchCommand> makeRunCommand();
std::unique_ptr<WatchCommand> makeResultsCommand();
std::unique_ptr<WatchCommand> makeExportCommand();
std::unique_ptr<WatchCommand> makeImportCommand();
std::unique_ptr<WatchCommand> makeNotifyTestCommand();
std::unique_ptr<WatchCommand> makeDefaultsCommand();
std::unique_ptr<WatchCommand> makeFollowCommand(bool following);
std::unique_ptr<WatchCommand> makeWhyCommand();

// The commands a scheduler runs, each a program of its own: one round of a watch, and a
// delivery of the outbox. They name their data folder with --data-folder DIR.
int watchRound(int argc, char **argv);
int watchDeliver(int argc, char **argv);
QString dataFolderOf(const QCommandLineParser &parser);

} // namespace lumitra::cli
