/*
 * Checks the list generator, which turns a counter range and text fields into numbered lines ended
 * by CRLF and writes them to a file. Before every test function and data row, init rewrites
 * out.txt with known text, so each check can tell whether the file was replaced, emptied or left
 * alone. Data rows give the fields, the exact bytes expected and the error message expected, which
 * is empty when there is none. A bad start, end or rate leaves an empty file, while a bad second
 * start of the two-counter list keeps the old file. Other tests cover a full disk, cancellation
 * through GeneratorProgress, a missing directory and very long lines.
 */
#include "support/files.h"
#include "support/fullspace.h"
#include "core/base/errors.h"
#include "core/files/generator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lumitra;

// m_dir is made once with the test object and shared by every test, so target() is the same path
// throughout.
class TestGenerator : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString target() const { return m_dir.filePath(QStringLiteral("out.txt")); }

private Q_SLOTS:
    // Opening WriteOnly truncates, so the file holds exactly these 18 bytes before each test.
    void init()
    {
        QFile f(target());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("previous content\r\n");
    }

    void oneCounter_data()
    {
        QTest::addColumn<QStringList>("fields"); // prefix, start, end, suffix, rate
        QTest::addColumn<QByteArray>("bytes");   // "<missing>" never: the file is always made
        QTest::addColumn<QString>("error");
        // Each counter value from 1 to 3 is multiplied by the rate 20, giving 20, 40 and 60. Each
        // value sits between prefix and suffix on its own CRLF line.
        QTest::newRow("worked example") << QStringList{"list", "1", "3", ".htm", "20"}
                                        << QByteArray("list20.htm\r\nlist40.htm\r\nlist60.htm\r\n") << QString();
        QTest::newRow("rate 1") << QStringList{"http://b/p", "5", "7", "", "1"}
                                << QByteArray("http://b/p5\r\nhttp://b/p6\r\nhttp://b/p7\r\n") << QString();
        QTest::newRow("end equals start") << QStringList{"a", "4", "4", "b", "1"} << QByteArray("a4b\r\n") << QString();
        // A range that is empty writes an empty file and raises no error.
        QTest::newRow("end below start: empty, no error") << QStringList{"a", "4", "3", "b", "1"} << QByteArray() << QString();
        // With the range empty the rate is not rejected: "x" passes without an error.
        QTest::newRow("end below start, bad rate ignored") << QStringList{"a", "4", "3", "b", "x"} << QByteArray() << QString();
        // Rate 0 still yields one line per counter value, each showing 0.
        QTest::newRow("rate 0") << QStringList{"a", "1", "2", "", "0"} << QByteArray("a0\r\na0\r\n") << QString();
        // -2 and -1 times 3 give -6 and -3.
        QTest::newRow("negatives") << QStringList{"a", "-2", "-1", "", "3"} << QByteArray("a-6\r\na-3\r\n") << QString();
        QTest::newRow("negative rate") << QStringList{"a", "1", "1", "", "-5"} << QByteArray("a-5\r\n") << QString();
        // Leading blanks are accepted in every numeric field.
        QTest::newRow("leading blanks") << QStringList{"a", "  1", " 2", "", " 1"} << QByteArray("a1\r\na2\r\n") << QString();
        // "$A" and "0xB" read as 10 and 11, and "x1" reads as rate 1, as the output a10, a11
        // shows.
        QTest::newRow("hex fields") << QStringList{"a", "$A", "0xB", "", "x1"} << QByteArray("a10\r\na11\r\n") << QString();
        // Prefix and suffix are written in code page 936, not in UTF-8.
        QTest::newRow("Chinese text in code page 936") << QStringList{QStringLiteral("论坛"), "1", "1", QStringLiteral("页"), "1"}
                                                       << QByteArray("\xc2\xdb\xcc\xb3" "1\xd2\xb3\r\n") << QString();
        // A trailing blank is rejected, unlike a leading one. The message quotes the field as
        // given, and the old content is gone.
        QTest::newRow("trailing blank: error, empty file") << QStringList{"a", "1 ", "2", "", "1"} << QByteArray()
                                                           << "'1 ' is not a valid integer value";
        // An empty end field is an error even though the start is 0.
        QTest::newRow("defaults: empty end") << QStringList{"http://", "0", "", "", "1"} << QByteArray()
                                             << "'' is not a valid integer value";
        QTest::newRow("bad rate: error, empty file") << QStringList{"a", "1", "2", "", "r"} << QByteArray()
                                                     << "'r' is not a valid integer value";
        // 2147483647 times 2 is 4294967294, past the 32-bit maximum, so the product is kept in 64
        // bits.
        QTest::newRow("product past 32 bits written in 64")
            << QStringList{"a", "2147483647", "2147483647", "", "2"} << QByteArray("a4294967294\r\n") << QString();
        // -2147483648 squared is 2^62 = 4611686018427387904, positive and within 64 bits.
        QTest::newRow("most negative product")
            << QStringList{"a", "-2147483648", "-2147483648", "", "-2147483648"} << QByteArray("a4611686018427387904\r\n") << QString();
    }
    void oneCounter()
    {
        QFETCH(QStringList, fields);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QString got;
        GeneratorProgress progress;
        try {
            // Fields go in the column order of the data. An Error's message becomes got, so
            // success leaves got empty.
            writeOneCounterList(target(), {fields[0], fields[1], fields[2], fields[3], fields[4]},
                                &progress);
        } catch (const Error &e) {
            got = e.message();
        }
        QCOMPARE(got, error);
        QCOMPARE(readAll(target()), bytes);
        // Only on success: progress.lines must equal the number of CRLF lines written.
        if (error.isEmpty())
            QCOMPARE(progress.lines.load(), qint64(bytes.count("\r\n")));
    }

    void twoCounters_data()
    {
        QTest::addColumn<QStringList>("fields"); // front, start, end, middle, second start, back
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        // The second counter starts at 10 and steps by one with the first, giving 10, 11 and 12
        // beside 1, 2 and 3.
        QTest::newRow("worked example") << QStringList{"a", "1", "3", "b", "10", "c"}
                                        << QByteArray("a1b10c\r\na2b11c\r\na3b12c\r\n") << QString();
        QTest::newRow("end below start") << QStringList{"a", "3", "1", "b", "10", "c"} << QByteArray() << QString();
        // A bad first start leaves an empty file.
        QTest::newRow("bad first start: empty file") << QStringList{"a", "z", "1", "b", "0", "c"} << QByteArray()
                                                     << "'z' is not a valid integer value";
        // The second counter runs from 2147483647 to 2147483648, past 32 bits without wrapping.
        QTest::newRow("second counter past 32 bits")
            << QStringList{"a", "1", "2", "b", "2147483647", ""} << QByteArray("a1b2147483647\r\na2b2147483648\r\n") << QString();
    }
    void twoCounters()
    {
        QFETCH(QStringList, fields);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QString got;
        try {
            writeTwoCounterList(target(), {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]});
        } catch (const Error &e) {
            got = e.message();
        }
        QCOMPARE(got, error);
        QCOMPARE(readAll(target()), bytes);
    }

    // A bad second start keeps the old bytes, unlike a bad first start, and a target that did not
    // exist is never created.
    void badSecondStartLeavesFileUntouched()
    {
        try {
            writeTwoCounterList(target(), {"a", "1", "3", "b", "1x", "c"});
            QFAIL("no error");
        } catch (const Error &e) {
            QCOMPARE(e.message(), QStringLiteral("'1x' is not a valid integer value"));
        }
        QCOMPARE(readAll(target()), QByteArray("previous content\r\n"));
        const QString fresh = m_dir.filePath(QStringLiteral("fresh.txt"));
        QVERIFY_THROWS_EXCEPTION(Error, writeTwoCounterList(fresh, {"a", "1", "3", "b", "", "c"}));
        QVERIFY(!QFile::exists(fresh));
    }

    void unwritableTarget()
    {
        // The directories on this path do not exist, so the file cannot be created. The message is
        // "Cannot create file " followed by the full path.
        const QString bad = m_dir.filePath(QStringLiteral("no/such/dir/out.txt"));
        try {
            writeOneCounterList(bad, {"a", "1", "2", "", "1"});
            QFAIL("no error");
        } catch (const Error &e) {
            QCOMPARE(e.message(), QStringLiteral("Cannot create file ") + bad);
        }
    }

    void writeErrorKeepsTheOldListAndReports()
    {
        FullSpace space;
        const QString list = space.filePath(QStringLiteral("list.txt"));
        writeBytes(list, "the old list\r\n");
        QString got;
        {
            // Against a limit of 1048576 bytes, the list below has one million lines of 30 to 36
            // bytes each, over 30 MB in all, so it must fail.
            FullSpace::Guard full(space, 1 << 20);
            try {
                writeOneCounterList(list, {"http://example.com/page", "1", "1000000", ".htm", "1"});
            } catch (const Error &e) {
                got = e.message();
            }
        }
        QVERIFY2(got.startsWith(QStringLiteral("I/O error")), qPrintable(space.description() + ": " + got));
        QCOMPARE(readAll(list), QByteArray("the old list\r\n"));
        // No temporary list.txt.* is left in the space.
        QCOMPARE(QDir(space.path()).entryList({"list.txt.*"}, QDir::Files), QStringList());
    }

    void stoppedWriteKeepsTheOldList()
    {
        GeneratorProgress progress;
        // The flag is already set when the write begins, so the 100000-line list stops with
        // GenerationCancelled.
        progress.cancel = true; // as Esc or the close box during a long write
        QVERIFY_THROWS_EXCEPTION(GenerationCancelled,
                                 writeTwoCounterList(target(), {"a", "1", "100000", "b", "1", "c"}, &progress));
        QCOMPARE(readAll(target()), QByteArray("previous content\r\n"));
        // Neither the old file nor any out.txt.* temporary is changed or left behind.
        QCOMPARE(QDir(m_dir.path()).entryList({"out.txt.*"}, QDir::Files), QStringList());
    }

    void longLinesLongerThanTheBuffer()
    {
        // 3 << 20 is 3145728 characters per line before the counter.
        const QString prefix(3 << 20, QLatin1Char('p')); // a 3 MB prefix
        writeOneCounterList(target(), {prefix, "1", "2", "s", "1"});
        // The expected bytes are the Latin-1 form of the prefix, whole on each of the two lines.
        const QByteArray expected = prefix.toLatin1() + "1s\r\n" + prefix.toLatin1() + "2s\r\n";
        QCOMPARE(readAll(target()), expected);
    }
};

// QTEST_APPLESS_MAIN runs the tests without creating any application object.
QTEST_APPLESS_MAIN(TestGenerator)
#include "tst_generator.moc"
