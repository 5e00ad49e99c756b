// lumitra watch deliver: what the scheduler's courier runs to send the outbox.

#include "cli/watch/command.h"
#include "notify/delivery.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lumitra::cli {

// lumitra watch deliver --data-folder DIR: what the scheduler's courier runs. Sends what the
// outbox holds due, and says how it went in one line of JSON on standard output.
int watchDeliver(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("deliver"), QString());
    parser.addOption({QStringLiteral("data-folder"), QString(), QStringLiteral("DIR")});
    if (!parser.parse(QCoreApplication::arguments()) || parser.positionalArguments().size() != 1) {
        complain(QStringLiteral("用法：lumitra watch deliver [--data-folder DIR]"));
        return kUsage;
    }
    const QString appDir = dataFolderOf(parser);
    HistoryStore::Opened opened = HistoryStore::openInDataFolder(appDir);
    QJsonObject said;
    if (!opened.store) {
        said = {{QStringLiteral("delivered"), 0}, {QStringLiteral("failed"), 0},
                {QStringLiteral("problems"), QJsonArray{opened.problem}}};
    } else {
        const Delivery d = deliverDue(*opened.store, QDateTime::currentDateTimeUtc());
        said = {{QStringLiteral("delivered"), d.delivered}, {QStringLiteral("failed"), d.failed},
                {QStringLiteral("problems"), QJsonArray::fromStringList(d.problems)}};
    }
    put(stdout, QString::fromUtf8(QJsonDocument(said).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
    return opened.store ? kDone : kCouldNotRun;
}

} // namespace lumitra::cli
