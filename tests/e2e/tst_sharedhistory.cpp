// The window and the command line share one history: whatever the window's file dialogs look at,
// every search of either is kept. The window runs here, the command line as a copy of the program
// in the same folder, so both keep their files in one place as after scripts/run.sh.

#include "support/files.h"
#include "support/httpserver.h"
#include "support/scripteddialogs.h"
#include "support/testmain.h"
#include "support/wait.h"
#include "core/stores/history.h"
#include "ui/Unit1.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QProcess>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace lumitra;
using namespace lumitra::ui;

namespace {

// How many POSIX locks this process holds on the file, as the kernel's lock table says.
int locksHeldOn(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    const QByteArray id = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':'
                          + QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':'
                          + QByteArray::number(qulonglong(st.st_ino));
    QFile table(QStringLiteral("/proc/locks"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    int held = 0;
    const QByteArray pid = QByteArray::number(::getpid());
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // "1: POSIX ADVISORY READ 1234 fd:01:5678 128 128" (a blocked one has "->" after the number)
        const int at = f.indexOf("POSIX");
        if (at >= 0 && f.size() > at + 4 && f[at + 3] == pid && f[at + 4] == id)
            ++held;
    }
    return held;
}

// The real file dialogs, shown and looked around in before they are cancelled: every filter, and
// every folder of the data folder, as a person browsing for a list would.
class BrowsingDialogs : public ScriptedDialogs
{
public:
    QString openFile(QWidget *parent, const QString &title, const QString &directory,
                     const QString &filter, const QString &defaultSuffix) override
    {
        shown.append({QStringLiteral("open"), title});
        QTimer::singleShot(0, [this, directory] { lookAround(directory); });
        return QtDialogs().openFile(parent, title, directory, filter, defaultSuffix);
    }
    bool lookedAround = false;

private:
    void lookAround(const QString &directory)
    {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(20, [this, directory] { lookAround(directory); });
            return;
        }
        QStringList folders{directory};
        for (const QString &sub : QDir(directory).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            folders << QDir(directory).filePath(sub);
        auto *model = dialog->findChild<QFileSystemModel *>();
        for (const QString &folder : folders) {
            for (const QString &filter : dialog->nameFilters()) {
                dialog->selectNameFilter(filter);
                dialog->setDirectory(folder);
                // Each listing loaded, then a moment for whatever the dialog does with the files.
                waitUntil([&] { return model && model->rootPath() == folder && !model->canFetchMore(model->index(folder)); }, 5000);
                QTest::qWait(300);
            }
        }
        lookedAround = true;
        dialog->reject();
    }
};

} // namespace

class TestSharedHistory : public QObject
{
    Q_OBJECT

    HttpServer m_server;
    QTemporaryDir m_dir;
    QString m_program;
    QString m_list;

    QString appDir() const { return m_dir.path() + QLatin1Char('/'); }

    int scan()
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p.setProcessEnvironment(env);
        p.start(m_program, {QStringLiteral("scan"), m_list, QStringLiteral("--interval"), QStringLiteral("0"),
                            QStringLiteral("--quiet")});
        if (!waitUntil([&p] { return p.state() == QProcess::NotRunning; }, 120000)) {
            p.kill();
            p.waitForFinished();
        }
        if (p.exitCode() != 0)
            qWarning("scan: %s", p.readAllStandardError().constData());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_program = appDir() + QStringLiteral("lumitra");
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/../lumitra"), m_program));
        QFile::setPermissions(m_program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_server.page("/board", QStringLiteral("<meta charset=utf-8><a href=\"/t/1\">投票评选</a>"));
        m_list = appDir() + QStringLiteral("list.txt");
        writeBytes(m_list, m_server.url("/board").toEncoded() + "\n");
    }

    // Reproduces what lost a search: the window holds the history open, its list dialog looks at
    // the data folder, command-line searches come and go around a search of the window's own.
    void dialogsNeverTakeTheHistorysLocks()
    {
        BrowsingDialogs dialogs;
        QString database;
        {
            TForm1 form(appDir(), dialogs);
            form.setOnlineCheck([] { return true; });
            QVERIFY(form.history());
            database = form.history()->path();
            const int dbLocks = locksHeldOn(database), shmLocks = locksHeldOn(database + QStringLiteral("-shm"));
            QVERIFY2(dbLocks > 0 && shmLocks > 0, qPrintable(QStringLiteral("%1 %2").arg(dbLocks).arg(shmLocks)));

            form.N1Click(); // 网址, looked around in, cancelled
            QVERIFY(dialogs.lookedAround);
            QCOMPARE(locksHeldOn(database), dbLocks);
            QCOMPARE(locksHeldOn(database + QStringLiteral("-shm")), shmLocks);

            QCOMPARE(scan(), 0);
            QCOMPARE(scan(), 0);
            dialogs.fileAnswers = {m_list};
            form.search().listChosen(m_list);
            form.findChild<QSpinBox *>(QStringLiteral("SpinEdit1"))->setValue(1);
            form.findChild<QToolButton *>(QStringLiteral("SpeedButton2"))->click();
            QTRY_COMPARE_WITH_TIMEOUT(form.statusText(StatusField::Message), QStringLiteral("搜索已经结束!"), 60000);
            QCOMPARE(scan(), 0);
        } // the window quits

        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        const auto single = [db](const char *sql) {
            sqlite3_stmt *st = nullptr;
            QString value;
            if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
            sqlite3_finalize(st);
            return value;
        };
        QCOMPARE(single("PRAGMA integrity_check"), QStringLiteral("ok"));
        QCOMPARE(single("SELECT count(*) FROM searches"), QStringLiteral("4"));
        QCOMPARE(single("SELECT count(*) FROM searches WHERE ended = 'finished'"), QStringLiteral("4"));
        sqlite3_close(db);
    }
};

LUMITRA_TEST_MAIN(TestSharedHistory)
#include "tst_sharedhistory.moc"
