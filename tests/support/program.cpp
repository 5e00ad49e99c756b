/*
 * Helps command-line tests run the built programs as separate processes: an environment without
 * display variables, copies of the executables in a data folder, a run to completion while the
 * test's event loop keeps turning, and a read of one value from the history store.
 */
#include "support/program.h"

#include "support/sqlprobe.h"
#include "support/wait.h"
#include "core/stores/history.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

QProcessEnvironment headlessEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

bool copyPrograms(const QString &folder)
{
    for (const char *name : {"lumitra", "lumitra-watchd"}) {
        const QString copy = folder + QLatin1Char('/') + QLatin1String(name);
        // The programs are taken from the folder above the test executable's; QFile::copy fails
        // when the copy already exists.
        if (!QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/../") + QLatin1String(name), copy))
            return false;
        // Read, write and execute for the owner only.
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return true;
}

ProgramRun runProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                      int timeoutMs)
{
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(program, arguments);
    // A run that outlasts the timeout is killed, which makes its exit status a crash and its exit
    // code -1.
    if (!waitUntil([&p] { return p.state() == QProcess::NotRunning; }, timeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

QVariant historyValue(const QString &appDir, const QString &statement)
{
    return sqlValue(lumitra::historyPath(appDir), statement);
}
