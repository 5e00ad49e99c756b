#include "core/files/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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
    // It names the forums and keywords watched, and holds the sign-ins: its owner's only.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(data);
    QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return data + QLatin1Char('/');
}

} // namespace lumitra
