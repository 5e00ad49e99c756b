// Replacing files whole or not at all, also when the disk fills up part-way.

#include "support/files.h"
#include "support/fullspace.h"
#include "core/files/atomicfile.h"
#include "core/base/errors.h"
#include "core/files/statefiles.h"

#include <QDir>
#include <QProcess>
#include <QSet>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumitra;

// The tests drive writeFileAtomically, AtomicFile and removeStaleTemporaries, then check the
// target's bytes afterwards, and mostly also that no sibling temporary remains.
class TestAtomicFile : public QObject
{
    Q_OBJECT

    QStringList leftovers(const QString &dir, const QString &name) const
    {
        // Matches every regular or hidden file whose name is the given name followed by a dot and
        // anything, such as "out.txt.xyz". The target itself has no such dot, so an empty list
        // means no temporary was left beside it.
        return QDir(dir).entryList({name + QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
    }

private Q_SLOTS:
    // Each row's limit lies below its content size, e.g. 4096 bytes against 1000. The new content
    // can never fit, so the write has to fail part-way.
    void fullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("limit"); // the size limit where no tmpfs can be mounted
        QTest::newRow("100 bytes (a keyword file)") << QByteArray(100, 'k') << qint64(50);
        QTest::newRow("4 KB (the progress file)") << QByteArray(4096, 'p') << qint64(1000);
        QTest::newRow("16 KB (a small result file)") << QByteArray(16 * 1024, 'r') << qint64(8192);
        QTest::newRow("1 MB") << QByteArray(1 << 20, 'b') << qint64(100000);
    }
    void fullDiskKeepsTheOldFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(qint64, limit);
        FullSpace space;
        const QString file = space.filePath(QStringLiteral("tibrexok.ini"));
        // The old content is written before the guard below exists, so it is fully on disk when
        // the limit starts.
        writeBytes(file, "old keywords\r\n");
        QString error;
        {
            // The guard lives only in this block. The checks after it run once it is gone.
            FullSpace::Guard full(space, limit);
            try {
                writeFileAtomically(file, content);
            } catch (const WriteError &e) {
                error = e.message();
            }
        }
        // On failure the message is prefixed with the space's description, which shows what kind
        // of space the row ran on.
        QVERIFY2(error.startsWith(QStringLiteral("I/O error")),
                 qPrintable(space.description() + QStringLiteral(": ") + error));
        // The old bytes, CRLF included, must be unchanged, and the failed write must have left no
        // sibling file.
        QCOMPARE(readAll(file), QByteArray("old keywords\r\n"));
        QCOMPARE(leftovers(space.path(), QStringLiteral("tibrexok.ini")), QStringList());
    }

    void writesAndKeepsPermissions()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("out.txt"));
        writeBytes(file, "old");
        // The permissions are set to owner read-write and group read before replacing. A
        // replacement that took default permissions would show up in the comparison below.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        writeFileAtomically(file, "new");
        QCOMPARE(readAll(file), QByteArray("new"));
        // ReadUser and WriteUser appear beside the owner bits because the test's own user owns the
        // file.
        QCOMPARE(QFile::permissions(file),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadUser | QFile::WriteUser);
        QCOMPARE(leftovers(dir.path(), QStringLiteral("out.txt")), QStringList());
    }

    void symbolicLinkIsFollowed()
    {
        QTemporaryDir dir;
        const QString real = dir.filePath(QStringLiteral("real.txt"));
        const QString link = dir.filePath(QStringLiteral("link.txt"));
        writeBytes(real, "old");
        QVERIFY(QFile::link(real, link));
        // Written through the link: the link must stay a link, and the file it points at gets the
        // new bytes.
        writeFileAtomically(link, "new");
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readAll(real), QByteArray("new"));
    }

    void discardedWriterLeavesNothing()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("list.txt"));
        writeBytes(file, "old");
        {
            AtomicFile writer(file);
            writer.write("half of a new list");
            // The temporary exists while the writer is open. The emptiness check below therefore
            // proves that destroying an uncommitted writer removed it.
            QVERIFY(QFile::exists(writer.temporaryPath()));
        } // a crash of the caller before commit() looks like this
        QCOMPARE(readAll(file), QByteArray("old"));
        QCOMPARE(leftovers(dir.path(), QStringLiteral("list.txt")), QStringList());
    }

    // Only the program's own leftovers go: a temporary of a writer that no longer runs. A user's
    // backups with any suffix, and the files of a writer still at work, stay.
    void staleTemporariesAreRemoved()
    {
        QTemporaryDir dir;
        QProcess gone;
        // Runs a short program to its end, so its process id belongs to a process that is no
        // longer alive. 999999 is used when processId() gives 0.
        gone.start(QStringLiteral("true"));
        QVERIFY(gone.waitForFinished());
        const QString dead = QString::number(gone.processId() ? gone.processId() : 999999);
        // The test's own process id is surely alive, so the temporary named with it must stay.
        const QString alive = QString::number(::getpid());
        // Of these nine files only the first two are dead writers' temporaries of state file
        // names. The living writer's file, the user's backups, a suffix without the marker, and
        // the temporary of other.txt (not a state file name) all stay in the first pass.
        const QStringList files = {
            "tibrexok.ini.lumitra-" + dead + "-Ab12Cd", "tibrexscan.ini.lumitra-" + dead + "-zzzzzz",
            "tibrexno.ini.lumitra-" + alive + "-000000", // its writer runs
            "tibrexok.ini", "tibrexok.ini.backup", "tibrexok.ini.241212", "tibrexscan.ini.old001",
            "tibrexok.ini.Ab12Cd", "other.txt.lumitra-" + dead + "-Ab12Cd"};
        for (const QString &name : files)
            writeBytes(dir.filePath(name), "x");
        const QStringList removed = removeStaleTemporaries(dir.path(), stateFileNames());
        // Compared as sets, so the order of the returned names does not matter.
        QCOMPARE(QSet<QString>(removed.begin(), removed.end()),
                 (QSet<QString>{"tibrexok.ini.lumitra-" + dead + "-Ab12Cd", "tibrexscan.ini.lumitra-" + dead + "-zzzzzz"}));
        // Nine files less the two removed leave seven.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), files.size() - 2);
        // With no names (a generator's folder): a dead writer's temporary of any name.
        QCOMPARE(removeStaleTemporaries(dir.path(), {}), QStringList{"other.txt.lumitra-" + dead + "-Ab12Cd"});
        // Nine less three leave six, the living writer's temporary among them.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), files.size() - 3);
    }

    // A device is written directly, never replaced; a link at the name of a known temporary file
    // is replaced, never followed.
    void devicesAndLinks()
    {
        {
            // /dev/null is a character device, so the writer writes into it in place; isDirect()
            // reports that after commit.
            AtomicFile null(QStringLiteral("/dev/null"));
            null.write("discarded");
            null.commit();
            QVERIFY(null.isDirect());
        }
        struct stat st{};
        // It is still a character device afterwards, so it was not replaced by a regular file.
        QVERIFY(::stat("/dev/null", &st) == 0 && S_ISCHR(st.st_mode));
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("found.txt.part"));
        const QString victim = dir.filePath(QStringLiteral("victim.txt"));
        writeBytes(victim, "mine");
        QVERIFY(QFile::link(victim, link));
        // The third argument names the temporary path, here the link. The writer must replace the
        // link, not write through it.
        AtomicFile out(dir.filePath(QStringLiteral("found.txt")), AtomicFile::Durability::Synced, link);
        out.write("results");
        out.commit();
        // The file the link pointed at keeps its bytes.
        QCOMPARE(readAll(victim), QByteArray("mine"));
        QCOMPARE(readAll(dir.filePath(QStringLiteral("found.txt"))), QByteArray("results"));
    }

    // A write that fails keeps what was written before it in the file of a known name.
    void failedWriteKeepsWhatWasFound()
    {
        FullSpace space(64);
        const QString target = space.filePath(QStringLiteral("found.txt"));
        // The target's name plus ".part" is given as the temporary, so what is written goes there
        // before any commit.
        AtomicFile out(target, AtomicFile::Durability::Synced, target + QStringLiteral(".part"));
        out.write("first page\n");
        {
            FullSpace::Guard full(space, 1024);
            // One megabyte against a 1024-byte limit cannot fit, so the write must throw
            // WriteError.
            QVERIFY_THROWS_EXCEPTION(WriteError, out.write(QByteArray(1 << 20, 'x')));
        }
        // After the failure the writer reports the ".part" file as kept. That file still begins
        // with the earlier write, and the target was never made.
        QCOMPARE(out.partialKept(), target + QStringLiteral(".part"));
        QVERIFY(readAll(out.partialKept()).startsWith("first page\n"));
        QVERIFY(!QFile::exists(target));
    }
};

// QTEST_APPLESS_MAIN runs the tests without creating any application object.
QTEST_APPLESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
