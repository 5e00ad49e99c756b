// lumitra watch list: the overview of every watch, as a table or as JSON lines.

#include "cli/watch/command.h"
#include "core/base/errors.h"
#include "core/files/paths.h"
#include "core/news/feeds.h"

#include <QJsonDocument>

namespace lumitra::cli {

namespace {

// An invalid time, such as that of a watch that never ran, shows as -.
QString localTime(const QDateTime &t)
{
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("-");
}

class ListCommand : public WatchCommand
{
public:
    void describe(QCommandLineParser &parser) override
    {
        parser.addOption({QStringLiteral("format"), QStringLiteral("txt（表格）或 jsonl"), QStringLiteral("FORMAT"),
                          QStringLiteral("txt")});
    }

    int run(QCommandLineParser &parser) override
    {
        const QString format = parser.value(QStringLiteral("format"));
        // The format is checked before anything is opened, so a bad --format fails as a usage
        // error.
        if (format != QLatin1String("txt") && format != QLatin1String("jsonl"))
            throw UsageError{QStringLiteral("--format: '%1' 不是 txt 或 jsonl").arg(quoted(format))};
        noArguments(parser);
        WatchDesk *watches = desk();
        if (!watches)
            return kCouldNotRun;
        const auto rows = watches->overview();
        if (!rows) {
            complain(rows.problem());
            return kCouldNotRun;
        }
        QString out;
        for (const WatchOverview &o : *rows) {
            const Watch &w = o.watch;
            if (format == QLatin1String("jsonl")) {
                // Each JSON line carries the watch's feed file path under the data folder.
                out += QString::fromUtf8(QJsonDocument(o.json(watchFeedPath(appDirectory(), w.id))).toJson(QJsonDocument::Compact))
                       + QLatin1Char('\n');
                continue;
            }
            // arg is chained in groups because each call fills the lowest placeholders left. A
            // paused watch shows - for its next run, and an enabled watch with no next time shows
            // "immediately".
            out += QStringLiteral("%1\t%2\t每 %3 分钟\t下次 %4\t上次 %5 新 %6 失败 %7\t未读 %8\t%9\n")
                       .arg(w.name, w.enabled ? QStringLiteral("运行") : QStringLiteral("暂停"))
                       .arg(w.everyMinutes)
                       .arg(w.enabled ? (w.nextRunAt.isValid() ? localTime(w.nextRunAt) : QStringLiteral("立即")) : QStringLiteral("-"))
                       .arg(localTime(o.state.lastRunAt)).arg(o.state.lastNew).arg(o.state.lastFailed).arg(o.state.unseen)
                       .arg(o.healthText());
        }
        // All rows are built first and then written in one put; an empty list writes nothing and
        // still succeeds.
        put(stdout, out);
        return kDone;
    }
};

} // namespace

std::unique_ptr<WatchCommand> makeListCommand()
{
    return std::make_unique<ListCommand>();
}

} // namespace lumitra::cli
