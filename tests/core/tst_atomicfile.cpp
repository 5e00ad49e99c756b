// Replacing files whole or not at all, also when the disk fills up part-way.

#include "support/files.h"
#include "support/fullspace.h"
#include "core/atomicfile.h"
#include "core/errors.h"
#include "core/statefiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace lumitra;

class TestAtomicFile : public QObject
{
    Q_OBJECT

    QStringList leftovers(const QString &dir, const QString &name) const
    {
        return QDir(dir).entryList({name + QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
    }

private Q_SLOTS:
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
        writeBytes(file, "old keywords\r\n");
        QString error;
        {
            FullSpace::Guard full(space, limit);
            try {
                writeFileAtomically(file, content);
            } catch (const WriteError &e) {
                error = e.message();
            }
        }
        QVERIFY2(error.startsWith(QStringLiteral("I/O error")),
                 qPrintable(space.description() + QStringLiteral(": ") + error));
        QCOMPARE(readAll(file), QByteArray("old keywords\r\n"));
        QCOMPARE(leftovers(space.path(), QStringLiteral("tibrexok.ini")), QStringList());
    }

    void writesAndKeepsPermissions()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("out.txt"));
        writeBytes(file, "old");
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        writeFileAtomically(file, "new");
        QCOMPARE(readAll(file), QByteArray("new"));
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
            QVERIFY(QFile::exists(writer.temporaryPath()));
        } // a crash of the caller before commit() looks like this
        QCOMPARE(readAll(file), QByteArray("old"));
        QCOMPARE(leftovers(dir.path(), QStringLiteral("list.txt")), QStringList());
    }

    void staleTemporariesAreRemoved()
    {
        QTemporaryDir dir;
        for (const char *name : {"tibrexok.ini.Ab12Cd", "tibrexscan.ini.zzzzzz", "tibrexno.ini.000000",
                                 "tibrexok.ini", "tibrexok.ini.toolong1", "tibrexok.ini.bak", "other.txt.Ab12Cd"})
            writeBytes(dir.filePath(QLatin1String(name)), "x");
        const QStringList removed = removeStaleTemporaries(dir.path(), stateFileNames());
        QCOMPARE(QSet<QString>(removed.begin(), removed.end()),
                 (QSet<QString>{"tibrexok.ini.Ab12Cd", "tibrexscan.ini.zzzzzz", "tibrexno.ini.000000"}));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 (QStringList{"other.txt.Ab12Cd", "tibrexok.ini", "tibrexok.ini.bak", "tibrexok.ini.toolong1"}));
    }
};

QTEST_APPLESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
