#include "support/files.h"
#include "core/base/errors.h"
#include "core/files/statefiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace lumitra;

namespace {

// Records what the progress file applied, in order.
struct RecordingSink : ProgressSink
{
    QStringList applied;
    void applyListPath(const QString &p) override { applied << QStringLiteral("path=") + p; }
    void applyProgressIndex(qint32 v) override { applied << QStringLiteral("index=%1").arg(v); }
    void applyUrlTotal(qint32 v) override { applied << QStringLiteral("total=%1").arg(v); }
    void applySiteLinksOnly(bool c) override { applied << QStringLiteral("web=%1").arg(c); }
    void applyInterval(qint32 v) override { applied << QStringLiteral("interval=%1").arg(v); }
    void applyFilter(bool c) override { applied << QStringLiteral("filter=%1").arg(c); }
};

} // namespace

class TestStateFiles : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void keywordFileBytes_data()
    {
        QTest::addColumn<QString>("memo");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("built-in must-contain") << QStringLiteral("投票\n评选\n") << QByteArray("\xcd\xb6\xc6\xb1\r\n\xc6\xc0\xd1\xa1\r\n");
        QTest::newRow("built-in must-not") << QStringLiteral("2010\n") << QByteArray("2010\r\n");
        QTest::newRow("empty memo, empty file") << QString() << QByteArray();
        QTest::newRow("no break at end") << QStringLiteral("a\nb") << QByteArray("a\r\nb");
        QTest::newRow("empty middle line") << QStringLiteral("a\n\nb\n") << QByteArray("a\r\n\r\nb\r\n");
    }
    void keywordFileBytes()
    {
        QFETCH(QString, memo);
        QFETCH(QByteArray, bytes);
        const QString file = path(QStringLiteral("kw.ini"));
        saveKeywordFile(file, memo);
        QCOMPARE(readAll(file), bytes);
        QCOMPARE(loadKeywordFile(file), memo);
    }

    void keywordFileLineBreaksOnLoad_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("memo");
        QTest::newRow("LF only") << QByteArray("a\nb\n") << QStringLiteral("a\nb\n");
        QTest::newRow("lone CR") << QByteArray("a\rb") << QStringLiteral("a\nb");
        QTest::newRow("mixed") << QByteArray("a\r\nb\rc\nd") << QStringLiteral("a\nb\nc\nd");
    }
    void keywordFileLineBreaksOnLoad()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, memo);
        const QString file = path(QStringLiteral("loaded.ini"));
        writeBytes(file, bytes);
        QCOMPARE(loadKeywordFile(file), memo);
        saveKeywordFile(file, loadKeywordFile(file)); // written back with CR LF
        QVERIFY(!readAll(file).replace("\r\n", "").contains('\n'));
        QVERIFY(!readAll(file).replace("\r\n", "").contains('\r'));
    }

    void progressRoundTrip()
    {
        const QString file = path(QStringLiteral("tibrexscan.ini"));
        ProgressRecord r;
        r.listPath = QStringLiteral("/home/用户/论坛 list.txt");
        r.progressIndex = 17;
        r.urlTotal = -3;
        r.siteLinksOnly = true;
        r.interval = 12;
        r.filter = false;
        writeProgressFile(file, r);
        QCOMPARE(readAll(file), QByteArray("/home/\xd3\xc3\xbb\xa7/\xc2\xdb\xcc\xb3 list.txt\r\n17\r\n-3\r\nwebyes\r\n12\r\nfilterno\r\n"));
        RecordingSink sink;
        readProgressFile(file, sink);
        QCOMPARE(sink.applied, (QStringList{QStringLiteral("path=/home/用户/论坛 list.txt"), "index=17",
                                            "total=-3", "web=1", "interval=12", "filter=0"}));
    }

    void malformedProgressFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("applied");
        QTest::addColumn<QString>("error");
        QTest::newRow("five lines: filter off")
            << QByteArray("p\r\n1\r\n2\r\nwebno\r\n5\r\n")
            << QStringList{"path=p", "index=1", "total=2", "web=0", "interval=5", "filter=0"} << QString();
        QTest::newRow("four lines: stops at line 5")
            << QByteArray("p\r\n1\r\n2\r\nwebyes\r\n")
            << QStringList{"path=p", "index=1", "total=2", "web=1"} << "'' is not a valid integer value";
        QTest::newRow("bad line 2")
            << QByteArray("p\r\nx\r\n2\r\nwebyes\r\n5\r\nfilteryes\r\n")
            << QStringList{"path=p"} << "'x' is not a valid integer value";
        QTest::newRow("bad line 3 keeps 1 and 2")
            << QByteArray("p\r\n4\r\n2 \r\n")
            << QStringList{"path=p", "index=4"} << "'2 ' is not a valid integer value";
        QTest::newRow("capital WEBYES, filteryes with blank")
            << QByteArray("p\r\n1\r\n2\r\nWEBYES\r\n7\r\nfilteryes \r\nmore\r\n")
            << QStringList{"path=p", "index=1", "total=2", "web=0", "interval=7", "filter=0"} << QString();
        QTest::newRow("leading blanks accepted")
            << QByteArray("p\n  3\n 4\nwebno\n 9\nfilteryes")
            << QStringList{"path=p", "index=3", "total=4", "web=0", "interval=9", "filter=1"} << QString();
        QTest::newRow("empty file")
            << QByteArray() << QStringList{"path="} << "'' is not a valid integer value";
    }
    void malformedProgressFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, applied);
        QFETCH(QString, error);
        const QString file = path(QStringLiteral("bad.ini"));
        writeBytes(file, bytes);
        RecordingSink sink;
        QString got;
        try {
            readProgressFile(file, sink);
        } catch (const Error &e) {
            got = e.message();
        }
        QCOMPARE(got, error);
        QCOMPARE(sink.applied, applied);
    }

    void pathWithLineBreakIsRefused()
    {
        const QString file = path(QStringLiteral("refused.ini"));
        writeBytes(file, "old\r\n");
        ProgressRecord r;
        r.listPath = QStringLiteral("/tmp/a\nb.txt");
        QVERIFY_THROWS_EXCEPTION(WriteError, writeProgressFile(file, r));
        QCOMPARE(readAll(file), QByteArray("old\r\n"));
    }

    void failedWriteLeavesOldFileWhole()
    {
        if (geteuid() == 0)
            QSKIP("root writes into read-only directories");
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("tibrexok.ini"));
        writeBytes(file, "old\r\n");
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        try {
            saveKeywordFile(file, QStringLiteral("new\n"));
            QFAIL("no error");
        } catch (const WriteError &e) {
            QCOMPARE(e.message(), QStringLiteral("Cannot create file ") + file);
        }
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(readAll(file), QByteArray("old\r\n"));
    }

    void failedWriteMidwayLeavesOldFileWhole()
    {
        // A file size limit makes the write fail after the temporary file was created, as a
        // full disk would; this works for root too.
        const QString file = path(QStringLiteral("tibrexscan.ini"));
        writeBytes(file, "old\r\n");
        const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
        bool threw = false;
        try {
            writeFileAtomically(file, QByteArray(1 << 20, 'x'));
        } catch (const WriteError &e) {
            threw = e.message().startsWith(QStringLiteral("I/O error"));
        }
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldHandler);
        QVERIFY(threw);
        QCOMPARE(readAll(file), QByteArray("old\r\n"));
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("tibrexscan.ini.*")}, QDir::Files), QStringList());
    }

    void missingDirectoryIsReported()
    {
        const QString file = path(QStringLiteral("no/such/dir/tibrexno.ini"));
        try {
            saveKeywordFile(file, QStringLiteral("x"));
            QFAIL("no error");
        } catch (const WriteError &e) {
            QCOMPARE(e.message(), QStringLiteral("Cannot create file ") + file);
        }
    }
};

QTEST_APPLESS_MAIN(TestStateFiles)
#include "tst_statefiles.moc"
