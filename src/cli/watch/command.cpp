/*
 * Shared plumbing of the watch commands. The history store is opened lazily on first request and
 * then kept for the command's life, and the watch desk is built over it, so a desk exists only
 * once a history has opened. The argument checks throw UsageError with a message naming what was
 * wrong, before any store is touched. watchCommandNamed maps a subcommand name to its command
 * object, and dataFolderOf picks the folder that the scheduler's own processes work in.
 */
#include "cli/watch/command.h"

#include "core/files/paths.h"

#include <QDir>

namespace lumitra::cli {

HistoryStore *WatchCommand::history()
{
    // A failed open leaves m_history null, so each later call tries the open again and complains
    // again; any problem given is told, even when a store came back with it.
    if (!m_history) {
        HistoryStore::Opened opened = HistoryStore::openInDataFolder(appDirectory());
        if (!opened.problem.isEmpty())
            complain(opened.problem);
        m_history = std::move(opened.store);
    }
    return m_history.get();
}

WatchDesk *WatchCommand::desk()
{
    // A desk is made only over an open history; without one this returns null, and history() has
    // already told why.
    if (!m_desk)
        if (HistoryStore *store = history())
            m_desk = std::make_unique<WatchDesk>(*store, appDirectory());
    return m_desk.get();
}

std::optional<Watch> WatchCommand::namedWatch(const QString &name)
{
    HistoryStore *store = history();
    if (!store)
        return std::nullopt;
    auto w = WatchStore(*store).watchNamed(name);
    // The lookup converts to false when no watch has that name or the store failed; either way its
    // problem is told and the caller gets nothing.
    if (!w) {
        complain(w.problem());
        return std::nullopt;
    }
    return std::move(*w);
}

QString WatchCommand::oneArgument(const QCommandLineParser &parser, const QString &what)
{
    // Exactly one positional argument is allowed: none gives the "missing" message and two or more
    // give the "only one" message, each naming what.
    if (parser.positionalArguments().size() != 1)
        throw UsageError{parser.positionalArguments().isEmpty() ? QStringLiteral("缺少%1").arg(what)
                                                                : QStringLiteral("只能给出一个%1").arg(what)};
    return parser.positionalArguments().first();
}

void WatchCommand::noArguments(const QCommandLineParser &parser)
{
    if (!parser.positionalArguments().isEmpty())
        throw UsageError{QStringLiteral("多余的参数：%1").arg(parser.positionalArguments().join(QLatin1Char(' ')))};
}

void WatchCommand::eitherOr(const QCommandLineParser &parser, const char *one, const char *other)
{
    // Only both options together are an error; either one alone, or neither, passes.
    if (parser.isSet(QLatin1String(one)) && parser.isSet(QLatin1String(other)))
        throw UsageError{QStringLiteral("--%1 与 --%2 不能同用").arg(QLatin1String(one), QLatin1String(other))};
}

std::unique_ptr<WatchCommand> watchCommandNamed(const QByteArray &name)
{
    // Names are compared exactly, so they are case-sensitive; add and edit share the save command,
    // told apart by its flag, as follow and unfollow share theirs.
    if (name == "add")
        return makeSaveCommand(true);
    if (name == "edit")
        return makeSaveCommand(false);
    if (name == "list")
        return makeListCommand();
    if (name == "remove")
        return makeRemoveCommand();
    if (name == "run")
        return makeRunCommand();
    if (name == "results")
        return makeResultsCommand();
    if (name == "export")
        return makeExportCommand();
    if (name == "import")
        return makeImportCommand();
    if (name == "notify-test")
        return makeNotifyTestCommand();
    if (name == "defaults")
        return makeDefaultsCommand();
    if (name == "follow")
        return makeFollowCommand(true);
    if (name == "unfollow")
        return makeFollowCommand(false);
    if (name == "why")
        return makeWhyCommand();
    // An unknown name gives null, which the caller must handle.
    return nullptr;
}

// A given folder is made absolute and ends with a slash, so folder names can be appended to it
// directly.
QString dataFolderOf(const QCommandLineParser &parser)
{
    // The data folder a command of the scheduler's names with --data-folder DIR; this program's
    // own without one.
    return parser.isSet(QStringLiteral("data-folder"))
               ? QDir(parser.value(QStringLiteral("data-folder"))).absolutePath() + QLatin1Char('/')
               : appDirectory();
}

} // namespace lumitra::cli
