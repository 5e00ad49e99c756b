// The program's main block: the application, its four windows, the message loop.

#include "browser/webbrowser.h"
#include "ui/DelIECache.h"
#include "ui/Unit1.h"
#include "ui/Unit4.h"
#include "ui/bbskit.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The program keeps its files beside its program file. An installed copy (under /usr, or
// wherever that directory cannot be written) keeps them in the user's data directory.
QString appDirectory()
{
    const QString programDir = QCoreApplication::applicationDirPath();
    if (QFileInfo(programDir).isWritable() && !programDir.startsWith(QLatin1String("/usr/")))
        return programDir + QLatin1Char('/');
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(data);
    return data + QLatin1Char('/');
}

} // namespace

int main(int argc, char *argv[])
{
    lumitra::prepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumitra"));
    QApplication::setQuitOnLastWindowClosed(false);

    lumitra::ui::QtDialogs dialogs;
    lumitra::ui::TForm1 Form1(appDirectory(), dialogs);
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
