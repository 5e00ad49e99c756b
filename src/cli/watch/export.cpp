// lumitra watch export: every watch in one JSON document.

#include "cli/watch/command.h"
#include "core/base/errors.h"
#include "core/files/atomicfile.h"
#include "core/watches/watchjson.h"

namespace lumitra::cli {

namespace {

// Writes every watch to the single FILE argument. The secrets in notify addresses are written out
// only with --with-secrets, and then the file is made owner-only.
class ExportCommand : public WatchCommand
{
public:
    void describe(QCommandLineParser &parser) override
    {
        parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("写入的 JSON 文件"));
        parser.addOption({QStringLiteral("with-secrets"), QStringLiteral("通知地址中的密码和令牌照原样写出")});
    }
    int run(QCommandLineParser &parser) override
    {
        const QString file = oneArgument(parser, QStringLiteral("文件"));
        HistoryStore *store = history();
        if (!store)
            return kCouldNotRun;
        // A failed read of the watches ends the command before any file is written.
        const auto all = WatchStore(*store).watches();
        if (!all) {
            complain(all.problem());
            return kCouldNotRun;
        }
        // Write failures arrive as Error exceptions and end the command with kCouldNotRun.
        try {
            // With its secrets, the file is its owner's only.
            if (parser.isSet(QStringLiteral("with-secrets")))
                writeOwnerOnlyFile(file, exportWatches(*all, true));
            else
                writeFileAtomically(file, exportWatches(*all, false));
        } catch (const Error &e) {
            complain(e.words());
            return kCouldNotRun;
        }
        // The count of watches exported is reported through complain, not put on standard output.
        complain(QStringLiteral("已导出 %1 个监视任务到 %2").arg(all->size()).arg(file));
        return kDone;
    }
};

} // namespace

std::unique_ptr<WatchCommand> makeExportCommand()
{
    return std::make_unique<ExportCommand>();
}

} // namespace lumitra::cli
