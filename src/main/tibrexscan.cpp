// The program's main block: the application, its four windows, the message loop. With a command
// (scan, generate, watch, help, version) it works from the command line instead, without a window.
// One window runs for a user and data folder: a second launch hands over to the first.

#include "browser/webbrowser.h"
#include "cli/cli.h"
#include "core/files/paths.h"
#include "service/watchservice.h"
#include "service/signals.h"
#include "ui/DelIECache.h"
#include "ui/Unit1.h"
#include "ui/Unit4.h"
#include "ui/bbskit.h"
#include "ui/dialogs.h"
#include "ui/hiddenstart.h"
#include "ui/instance.h"
#include "ui/watchhost.h"

#include <QApplication>
#include <QDir>
#include <QJsonObject>
#include <QSystemTrayIcon>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    if (lumitra::cli::isCommandLine(argc, argv))
        return lumitra::cli::run(argc, argv);
    // What the window was given: --hidden, a list to open, or what a desktop notification's
    // 打开 asks for (a watch's new results, the sign-in window at a site).
    bool hidden = false;
    QString list;
    QJsonObject asked;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hidden") == 0)
            hidden = true;
        else if (std::strcmp(argv[i], "--show-watch") == 0 && i + 1 < argc)
            asked.insert(QStringLiteral("show_watch"), QString::fromLatin1(argv[++i]).toLongLong());
        else if (std::strcmp(argv[i], "--signin") == 0 && i + 1 < argc)
            asked.insert(QStringLiteral("signin"), QString::fromUtf8(argv[++i]));
        else
            list = QFile::decodeName(argv[i]);
    }

    // The engine's own diagnostics (runtime folder, graphics, settings) only when asked for.
    lumitra::prepareWebEngine(qEnvironmentVariableIsSet("LUMITRA_ENGINE_MESSAGES") ? lumitra::EngineMessages::Normal
                                                                                    : lumitra::EngineMessages::Quiet);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumitra"));
    QApplication::setQuitOnLastWindowClosed(false);
    lumitra::useChineseTexts();

    lumitra::ui::SingleInstance instance(lumitra::appDirectory());
    QJsonObject request = lumitra::ui::SingleInstance::launchRequest(list);
    for (auto it = asked.constBegin(); it != asked.constEnd(); ++it)
        request.insert(it.key(), it.value());
    switch (instance.claim(request)) {
    case lumitra::ui::SingleInstance::Role::HandedOver:
        return 0; // the window that runs came forward
    case lumitra::ui::SingleInstance::Role::Failed:
        std::fprintf(stderr, "lumitra: %s\n", instance.problem().toUtf8().constData());
        return 1;
    case lumitra::ui::SingleInstance::Role::First:
        break;
    }

    lumitra::ui::QtDialogs dialogs;
    const QString program = QApplication::applicationFilePath();
    // Started at login with a tray to wait in: only the tray's icon and the scheduler, until a
    // window is wanted.
    std::unique_ptr<lumitra::ui::HiddenStart> waiting;
    if (hidden && QSystemTrayIcon::isSystemTrayAvailable()) {
        waiting = std::make_unique<lumitra::ui::HiddenStart>(lumitra::appDirectory(), program, dialogs);
        QObject::connect(waiting.get(), &lumitra::ui::HiddenStart::exitConfirmed, &app, &QApplication::quit);
    }

    // The four windows, made at start or when the program waiting hidden is first asked for one.
    struct Windows
    {
        explicit Windows(lumitra::ui::Dialogs &dialogs)
            : Form1(lumitra::appDirectory(), dialogs), Form2(dialogs, &Form1), bbsForm(dialogs, &Form1),
              delform([this] { return Form1.browser(); })
        {
            if (lumitra::isInstalledCopy())
                Form1.setDocumentsDirectory(QDir::homePath()); // not the hidden data folder
            Form1.setAboutBox(&Form2);
            Form1.setGenerator(&bbsForm);
            Form1.setCleaner(&delform);
        }
        lumitra::ui::TForm1 Form1;
        lumitra::ui::TForm2 Form2;
        lumitra::ui::TbbsForm bbsForm;
        lumitra::ui::Tdelform delform;
    };
    std::unique_ptr<Windows> windows;
    const auto makeWindows = [&] {
        if (windows)
            return;
        windows = std::make_unique<Windows>(dialogs);
        QObject::connect(&windows->Form1, &lumitra::ui::TForm1::exitConfirmed, &app, &QApplication::quit);
        QObject::connect(&instance, &lumitra::ui::SingleInstance::requested, &windows->Form1,
                         &lumitra::ui::TForm1::launchRequested);
        if (waiting)
            windows->Form1.adoptWatches(waiting->takeHost());
        else
            windows->Form1.startWatches(program);
    };
    if (waiting) {
        QObject::connect(waiting.get(), &lumitra::ui::HiddenStart::windowWanted, [&] {
            makeWindows();
            windows->Form1.N17Click();
        });
        QObject::connect(waiting.get(), &lumitra::ui::HiddenStart::watchesWanted, [&] {
            makeWindows();
            windows->Form1.WatchClick();
        });
        QObject::connect(waiting.get(), &lumitra::ui::HiddenStart::watchResultsWanted, [&](qint64 watchId) {
            makeWindows();
            windows->Form1.showWatchResults(watchId);
        });
        QObject::connect(waiting.get(), &lumitra::ui::HiddenStart::signinWanted, [&](const QString &site) {
            makeWindows();
            windows->Form1.openSignin(site);
        });
        QObject::connect(&instance, &lumitra::ui::SingleInstance::requested, waiting.get(), [&](const QJsonObject &request) {
            if (windows)
                return; // the window has it
            makeWindows();
            windows->Form1.launchRequested(request);
        });
        waiting->start();
    } else {
        makeWindows();
        windows->Form1.showAtStart(hidden);
        if (!list.isEmpty())
            windows->Form1.listDropped(list);
        if (!asked.isEmpty())
            windows->Form1.launchRequested(asked);
    }
    // Ended by SIGTERM (a session that logs out) or a closing terminal: an orderly end, the
    // profile's copy removed.
    // (Not quit(): that would close the windows, and the main window asks before it closes.)
    lumitra::StopSignals signals;
    QObject::connect(&signals, &lumitra::StopSignals::stopAsked, &app, [] { QCoreApplication::exit(0); });
    const int status = QApplication::exec();
    windows.reset();
    waiting.reset();
    return status;
}
