// lumitra watch round ID --data-folder DIR: one round of a watch, in a process of its own, for
// the scheduler that started it. The round itself is the core's (WatchRound); this is its adapter
// to the engine and to its scheduler, which reads what it does as JSON lines on its standard
// output.

#include "browser/engineprofile.h"
#include "browser/webbrowser.h"
#include "core/search/proxy.h"
#include "core/stores/preferences.h"
#include "cli/scan.h"
#include "cli/watch/command.h"
#include "core/base/errors.h"
#include "core/search/pacing.h"
#include "core/watches/round.h"
#include "core/watches/roundrunner.h"
#include "service/signals.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>

namespace lumitra::cli {

namespace {

// What the round tells its scheduler: its pages, its problems, its end.
class RoundEvents : public SearchEvents, public SearchPrompts
{
public:
    void pageHarvested(const PageRecord &page, const QList<ResultEntry> &listed) override
    {
        RoundEvent e;
        e.kind = RoundEvent::Kind::Page;
        e.page = page;
        e.listed = int(listed.size());
        for (const ResultEntry &r : listed)
            e.fresh += r.isNew ? 1 : 0;
        send(e);
    }
    void searchEnded(const SearchSummary &summary) override
    {
        RoundEvent e;
        e.kind = RoundEvent::Kind::Ended;
        e.summary = summary;
        send(e);
        ended = true;
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    }
    void historyProblem(const QString &problem) override { tell(problem); }
    void information(const QString &text) override { tell(text); }
    void message(const QString &text) override { tell(text); }
    void showError(const QString &text) override { tell(text); }
    void failed(const Error &error) override { tell(error.words()); }
    std::optional<QString> askText(const QString &, const QString &, const QString &) override { return std::nullopt; }

    void tell(const QString &text)
    {
        RoundEvent e;
        e.kind = RoundEvent::Kind::Problem;
        e.text = text;
        send(e);
    }
    static void send(const RoundEvent &e)
    {
        const QByteArray line = roundEventLine(e);
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    }
    bool ended = false;
};

} // namespace

int watchRound(int argc, char **argv)
{
    // A round dies with its scheduler: killed, it is found interrupted at the next start, and
    // its watch runs again.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    prepareWebEngine(EngineMessages::Quiet);
    setEngineNotes(false);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumitra"));
    useChineseTexts();
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("ID"), QString());
    parser.addOption({QStringLiteral("parallel-hosts"), QString(), QStringLiteral("K"), QStringLiteral("3")});
    parser.addOption({QStringLiteral("data-folder"), QString(), QStringLiteral("DIR")});
    if (!parser.parse(QCoreApplication::arguments()) || parser.positionalArguments().size() != 2) {
        complain(QStringLiteral("用法：lumitra watch round ID [--parallel-hosts K] [--data-folder DIR]"));
        return kUsage;
    }
    const qint64 id = parser.positionalArguments().at(1).toLongLong();
    const int hosts = std::clamp(parser.value(QStringLiteral("parallel-hosts")).toInt(), 1, 8);
    RoundEvents events;
    const QString appDir = dataFolderOf(parser); // the scheduler's that started this round
    std::unique_ptr<QTemporaryDir> profileCopy;
    int status = kDone;
    {
        HistoryStore::Opened opened = HistoryStore::openInDataFolder(appDir);
        if (!opened.store) {
            events.tell(opened.problem);
            return kCouldNotRun;
        }
        const auto watch = WatchStore(*opened.store).watch(id);
        if (!watch) {
            events.tell(watch.problem());
            return kCouldNotRun;
        }
        // Its proxy, or the default one, before the engine's first page.
        const auto proxy = parseProxy(watch->proxy.isEmpty() ? Preferences(*opened.store).defaultProxy() : watch->proxy);
        if (!proxy) {
            events.tell(proxy.problem());
            return kCouldNotRun;
        }
        useProxy(*proxy);
        // The sign-ins the window keeps: its profile, or a copy while another program uses it.
        EngineProfile profile(appDir + QLatin1String(EngineProfile::kFolder), EngineProfile::Mode::Own);
        {
            ProfileBrowsers browsers(profile.profile());
            PaceKeeper pacer(appDir + QLatin1String(kPacingFolder)); // shared with every other round
            WatchRound round(*opened.store, *watch, appDir, events, events);
            QObject::connect(&round, &WatchRound::begun, [](qint64 search) {
                RoundEvent begun;
                begun.kind = RoundEvent::Kind::Begun;
                begun.search = search;
                RoundEvents::send(begun);
            });
            StopSignals signals;
            QObject::connect(&signals, &StopSignals::stopAsked, &round, [&round] { round.stop(); });
            round.start(browsers, pacer, hosts);
            if (!events.ended)
                app.exec();
            status = scanExitStatus({true, round.summary(), false, signals.received()});
        }
        profileCopy = profile.takeCopyFolder();
    }
    return status;
}

} // namespace lumitra::cli
