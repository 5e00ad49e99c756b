// The program's main block: the application, its four windows, the message loop. With a command
// (scan, generate, help, version) it works from the command line instead, without a window.

#include "browser/webbrowser.h"
#include "cli/cli.h"
#include "core/paths.h"
#include "ui/DelIECache.h"
#include "ui/Unit1.h"
#include "ui/Unit4.h"
#include "ui/bbskit.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    if (lumitra::cli::isCommandLine(argc, argv))
        return lumitra::cli::run(argc, argv);

    lumitra::prepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumitra"));
    QApplication::setQuitOnLastWindowClosed(false);
    lumitra::useChineseTexts();

    lumitra::ui::QtDialogs dialogs;
    lumitra::ui::TForm1 Form1(lumitra::appDirectory(), dialogs);
    if (lumitra::isInstalledCopy())
        Form1.setDocumentsDirectory(QDir::homePath()); // not the hidden data folder
    lumitra::ui::TForm2 Form2(dialogs, &Form1);
    lumitra::ui::TbbsForm bbsForm(dialogs, &Form1);
    lumitra::ui::Tdelform delform(Form1.browser());
    Form1.setAboutBox(&Form2);
    Form1.setGenerator(&bbsForm);
    Form1.setCleaner(&delform);
    QObject::connect(&Form1, &lumitra::ui::TForm1::exitConfirmed, &app, &QApplication::quit);

    Form1.show();
    return QApplication::exec();
}
