/*
 * Chooses where the program keeps its files: beside the executable when that directory is writable
 * and outside /usr/, otherwise in the user's application data directory, which is created when
 * needed.
 */
#include "core/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace lumitra {

bool isInstalledCopy()
{
    const QString programDir = QCoreApplication::applicationDirPath();
    return !QFileInfo(programDir).isWritable() || programDir.startsWith(QLatin1String("/usr/"));
}

QString appDirectory()
{
    if (!isInstalledCopy())
        return QCoreApplication::applicationDirPath() + QLatin1Char('/');
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(data);
    return data + QLatin1Char('/');
}

} // namespace lumitra
