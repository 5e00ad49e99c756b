// The program's main block: the application, its four windows, the message loop. With a command
// (scan, generate, watch, help, version) it works from the command line instead, without a window.
// One window runs for a user and data folder: a second launch hands over to the first.

#include "browser/webbrowser.h"
#include "cli/cli.h"
#include "core/paths.h"
#include "service/daemon.h"
#include "service/signals.h"
#include "ui/DelIECache.h"
#include "ui/Unit1.h"
#include "ui/Unit4.h"
#include "ui/bbskit.h"
#include "ui/dialogs.h"
#include "ui/instance.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    if (lumitra::cli::isCommandLine(argc, argv))
        return lumitra::cli::run(argc, argv);
    // What the window was given: --hidden, a list to open.
    bool hidden = false;
    QString list;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hidden") == 0)
            hidden = true;
        else
            list = QFile::decodeName(argv[i]);
    }

    lumitra::prepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumitra"));
    QApplication::setQuitOnLastWindowClosed(false);
    lumitra::useChineseTexts();

    lumitra::ui::SingleInstance instance(lumitra::appDirectory());
    switch (instance.claim(lumitra::ui::SingleInstance::launchRequest(list))) {
    case lumitra::ui::SingleInstance::Role::HandedOver:
        return 0; // the window that runs came forward
    case lumitra::ui::SingleInstance::Role::Failed:
        std::fprintf(stderr, "lumitra: %s\n", instance.problem().toUtf8().constData());
        return 1;
    case lumitra::ui::SingleInstance::Role::First:
        break;
    }

    lumitra::ui::QtDialogs dialogs;
    lumitra::ui::TForm1 Form1(lumitra::appDirectory(), dialogs);
    if (lumitra::isInstalledCopy())
        Form1.setDocumentsDirectory(QDir::homePath()); // not the hidden data folder
    lumitra::ui::TForm2 Form2(dialogs, &Form1);
    lumitra::ui::TbbsForm bbsForm(dialogs, &Form1);
    lumitra::ui::Tdelform delform([&Form1] { return Form1.browser(); });
    Form1.setAboutBox(&Form2);
    Form1.setGenerator(&bbsForm);
    Form1.setCleaner(&delform);
    QObject::connect(&Form1, &lumitra::ui::TForm1::exitConfirmed, &app, &QApplication::quit);
    QObject::connect(&instance, &lumitra::ui::SingleInstance::requested, &Form1, &lumitra::ui::TForm1::launchRequested);
    // Ended by SIGTERM (a session that logs out) or a closing terminal: an orderly end, the
    // profile's copy removed.
    lumitra::StopSignals signals;
    QObject::connect(&signals, &lumitra::StopSignals::stopAsked, &app, &QApplication::quit);

    Form1.startWatches(QApplication::applicationFilePath());
    Form1.showAtStart(hidden);
    if (!list.isEmpty())
        Form1.listDropped(list);
    return QApplication::exec();
}
