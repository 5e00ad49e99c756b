// lumitra watch import: the watches of a document that export wrote, all or none.

#include "cli/watch/command.h"
#include "core/base/errors.h"
#include "core/watches/watchjson.h"

#include <QFile>

namespace lumitra::cli {

namespace {

// Reads and parses the whole file before opening the history, so a file that cannot be read or
// parsed leaves the store untouched.
class ImportCommand : public WatchCommand
{
public:
    void describe(QCommandLineParser &parser) override
    {
        parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("lumitra watch export 写出的 JSON 文件"));
    }
    int run(QCommandLineParser &parser) override
    {
        const QString file = oneArgument(parser, QStringLiteral("文件"));
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            complain(QStringLiteral("无法读取 %1：%2").arg(quoted(file), f.errorString()));
            return kCouldNotRun;
        }
        // A parse failure is told as "no watches imported", with the parser's problem.
        const auto parsed = parseWatches(f.readAll());
        if (!parsed) {
            complain(QStringLiteral("没有导入任何监视任务：%1").arg(parsed.problem()));
            return kCouldNotRun;
        }
        HistoryStore *store = history();
        if (!store)
            return kCouldNotRun;
        // The store reports how many watches were new and how many replaced existing ones; a
        // failure is told as nothing imported.
        const auto imported = WatchStore(*store).import(*parsed);
        if (!imported) {
            complain(QStringLiteral("没有导入任何监视任务：%1").arg(imported.problem()));
            return kCouldNotRun;
        }
        // For example, 5 parsed watches, 3 of them new and 2 replacing, print 5, 3 and 2.
        complain(QStringLiteral("已导入 %1 个监视任务（新增 %2，替换 %3）")
                     .arg(parsed->size()).arg(imported->added).arg(imported->replaced));
        return kDone;
    }
};

} // namespace

std::unique_ptr<WatchCommand> makeImportCommand()
{
    return std::make_unique<ImportCommand>();
}

} // namespace lumitra::cli
