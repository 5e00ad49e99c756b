/*
 * Adds or removes the desktop entry that starts the program hidden at login, choosing its folder
 * by the XDG rule and quoting the program path for the Exec key.
 */
#include "core/files/autostart.h"

#include "core/files/atomicfile.h"
#include "core/base/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lumitra {

QString autostartPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME counts as unset, as the XDG base directory rule requires.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/lumitra.desktop");
}

bool startsAtLogin()
{
    return QFileInfo::exists(autostartPath());
}

namespace {

// A program path as the Exec key wants it: quoted when it holds anything but plain characters.
QString execArgument(const QString &program)
{
    static const QString plain = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+");
    bool needsQuotes = false;
    for (const QChar c : program)
        needsQuotes = needsQuotes || !plain.contains(c);
    if (!needsQuotes)
        return program;
    // Backslash is escaped first, so the backslashes added before the other characters are not
    // doubled. Example: /opt/My App/lumitra becomes "/opt/My App/lumitra" in double quotes.
    QString escaped = program;
    for (const char *special : {"\\", "\"", "`", "$"})
        escaped.replace(QLatin1String(special), QLatin1String("\\") + QLatin1String(special));
    // % starts a field code in Exec, so a literal one is doubled.
    escaped.replace(QLatin1Char('%'), QLatin1String("%%"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

Done setStartsAtLogin(bool on, const QString &program)
{
    const QString path = autostartPath();
    if (!on) {
        // An entry that is already absent counts as done.
        if (QFile::exists(path) && !QFile::remove(path))
            return problem(QStringLiteral("无法删除 %1").arg(path));
        return {};
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return problem(QStringLiteral("无法建立文件夹 %1").arg(QFileInfo(path).absolutePath()));
    const QString entry = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Lumitra\n"
        "Comment=按计划运行监视任务，在通知区域等候\n"
        "Exec=%1 --hidden\n"
        "Icon=lumitra\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n").arg(execArgument(program));
    try {
        writeFileAtomically(path, entry.toUtf8());
    } catch (const Error &e) {
        return problem(e.message());
    }
    return {};
}

} // namespace lumitra
