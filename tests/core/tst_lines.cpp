/*
 * Qt Test cases cover the list file readers. LineReader splits raw bytes into lines, and
 * countLines counts them. scanList counts lines, decides whether a list is UTF-8 and notes a
 * byte-order mark; ListReader then uses that scan to return decoded lines. addressOfLine cuts the
 * address from a line, and the code page 936 converters are checked as well. Every fixture is
 * written into a temporary directory owned by the test object through write, which gives each call
 * a fresh file name so rows never overwrite one another. Line splitting works on bytes: CR LF and
 * LF end a line, a lone CR is dropped, and a Ctrl-Z that begins a line ends the file.
 */
#include "core/files/codepage.h"
#include "core/base/errors.h"
#include "core/files/lines.h"

#include <QTemporaryDir>
#include <QTest>

using namespace lumitra;

class TestLines : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Returns the path of a new file that holds exactly bytes. The static counter n is shared by
    // all calls, so names keep growing across rows and slots. A failed open or a short write
    // aborts the whole run through qFatal.
    QString write(const QByteArray &bytes)
    {
        static int n = 0;
        const QString path = m_dir.filePath(QStringLiteral("list%1.txt").arg(++n));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write fixture");
        return path;
    }

private Q_SLOTS:
    void readsLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<QByteArray>>("lines");
        using L = QList<QByteArray>;
        // A final line break does not start an extra line; only a second break does, and it gives
        // one empty line.
        QTest::newRow("empty file") << QByteArray() << L{};
        QTest::newRow("two lines, CR LF") << QByteArray("a\r\nb") << L{"a", "b"};
        QTest::newRow("two lines, CR LF at end") << QByteArray("a\r\nb\r\n") << L{"a", "b"};
        QTest::newRow("one more CR LF: empty third line") << QByteArray("a\r\nb\r\n\r\n") << L{"a", "b", ""};
        QTest::newRow("LF only") << QByteArray("a\nb\n") << L{"a", "b"};
        // A CR not followed by LF is removed and the two sides join, so a, CR, b reads as ab.
        QTest::newRow("lone CR is dropped") << QByteArray("a\rb\r\nc") << L{"ab", "c"};
        QTest::newRow("CR at end of file") << QByteArray("a\r") << L{"a"};
        // Ctrl-Z ends the file only as the first byte of a line; inside a line it is kept as data,
        // and as the very first byte it leaves no lines.
        QTest::newRow("Ctrl-Z at a line start ends") << QByteArray("a\r\n\x1a" "b\r\n") << L{"a"};
        QTest::newRow("Ctrl-Z inside a line is data") << QByteArray("a\x1a" "b\r\nc") << L{"a\x1a" "b", "c"};
        QTest::newRow("Ctrl-Z first byte") << QByteArray("\x1a") << L{};
        QTest::newRow("empty lines count") << QByteArray("\r\n\r\nx") << L{"", "", "x"};
        // The bytes come back exactly as written, with no decoding, even though the line mixes
        // non-ASCII bytes with an ASCII separator.
        QTest::newRow("GBK trail bytes untouched") << QByteArray("\xcd\xb6\xc6\xb1|\xc6\xc0\r\n") << L{"\xcd\xb6\xc6\xb1|\xc6\xc0"};
    }
    void readsLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<QByteArray>, lines);
        const QString path = write(bytes);
        LineReader reader(path);
        QList<QByteArray> got;
        while (!reader.atEnd())
            got.append(reader.readLine());
        QCOMPARE(got, lines);
        // readLine at the end keeps returning an empty line instead of failing, and atEnd stays
        // true.
        QCOMPARE(reader.readLine(), QByteArray()); // reading at the end gives an empty line
        QVERIFY(reader.atEnd());
        // countLines must agree with the number of lines LineReader yields, for every row.
        QCOMPARE(countLines(path), qint32(lines.size()));
    }

    void longLinesCrossBufferBoundaries()
    {
        // The lines are 200000 and 70000 bytes long, to check that a line is joined whole even
        // when it does not fit one read. The CR before CR LF is dropped, so the first line is
        // exactly a.
        const QByteArray a(200000, 'a');
        const QByteArray b(70000, 'b');
        const QString path = write(a + "\r" + "\r\n" + b);
        LineReader reader(path);
        QCOMPARE(reader.readLine(), a);
        QCOMPARE(reader.readLine(), b);
        QVERIFY(reader.atEnd());
    }

    void manyLines()
    {
        QByteArray bytes;
        for (int i = 0; i < 100000; ++i)
            bytes += "http://127.0.0.1/list" + QByteArray::number(i) + ".htm\r\n";
        // countLines handles 100000 short lines that each end in CR LF, with no extra line after
        // the last break.
        QCOMPARE(countLines(write(bytes)), 100000);
    }

    void missingFileCannotBeOpened()
    {
        const QString path = m_dir.filePath(QStringLiteral("missing.txt"));
        try {
            LineReader reader(path);
            QFAIL("no error");
        } catch (const Error &e) {
            // The message is the fixed text followed by the path as given, with no quotes around
            // it.
            QCOMPARE(e.message(), QStringLiteral("Cannot open file ") + path);
        }
    }

    void addressOfLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("address");
        QTest::newRow("whole line") << "http://a/b" << "http://a/b";
        QTest::newRow("cut at first blank") << "http://a/b  title here" << "http://a/b";
        // Leading blanks and tabs are skipped, then the address runs up to the first ASCII space,
        // so tabs after its start stay in the address.
        QTest::newRow("leading blanks are skipped") << "   http://a b" << "http://a";
        QTest::newRow("leading tabs and blanks are skipped") << "\t \thttp://a\tb c" << "http://a\tb";
        // A line of only blanks and tabs gives an empty address, the same as an empty line.
        QTest::newRow("only blanks") << " \t " << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("tab belongs to the address") << "http://a\tb c" << "http://a\tb";
        // U+3000 is not a separator, so the address runs through it to the next ASCII space.
        QTest::newRow("ideographic space is no blank") << QStringLiteral("http://a/投　票 x") << QStringLiteral("http://a/投　票");
    }
    void addressOfLine()
    {
        QFETCH(QString, line);
        QFETCH(QString, address);
        QCOMPARE(lumitra::addressOfLine(line), address);
    }

    void scansEncodingAndLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<bool>("mark");
        QTest::newRow("ASCII") << QByteArray("http://a/1\r\nhttp://a/2\r\n") << 2 << true << false;
        QTest::newRow("GBK") << QByteArray("http://a/\xc2\xdb\xcc\xb3\r\n") << 1 << false << false;
        QTest::newRow("UTF-8") << QByteArray("http://a/\xe8\xae\xba\xe5\x9d\x9b\n") << 1 << true << false;
        // A UTF-8 byte-order mark is reported in utf8Mark and is not counted as a line, so a file
        // holding only the mark has zero lines.
        QTest::newRow("UTF-8 mark, no line of its own") << QByteArray("\xef\xbb\xbfhttp://a/1\n") << 1 << true << true;
        QTest::newRow("only the mark") << QByteArray("\xef\xbb\xbf") << 0 << true << true;
        // A sequence cut off by the end of the file, or an overlong two-byte form, makes the list
        // count as not UTF-8.
        QTest::newRow("UTF-8 cut at the end") << QByteArray("http://a/\xe8\xae") << 1 << false << false;
        QTest::newRow("overlong form is not UTF-8") << QByteArray("\xc0\xafx") << 1 << false << false;
        // The scan reads past the first MiB: a non-UTF-8 sequence after 1 << 20 ASCII bytes still
        // changes the result. A three-byte sequence that starts at the last byte of that MiB must
        // be joined with the next chunk, not judged cut off.
        QTest::newRow("GBK after 1 MB of ASCII")
            << QByteArray(1 << 20, 'a') + "\n\xc2\xdb\n" << 2 << false << false;
        QTest::newRow("UTF-8 across the chunk boundary")
            << QByteArray((1 << 20) - 1, 'a') + "\xe8\xae\xba\n" << 1 << true << false;
        // Bytes after a Ctrl-Z that starts a line are not scanned, so they add no lines and do not
        // change the encoding.
        QTest::newRow("Ctrl-Z ends the list before GBK bytes") << QByteArray("a\n\x1a\xc2\xdb") << 1 << true << false;
        // An empty file counts as UTF-8 with zero lines and no mark.
        QTest::newRow("empty") << QByteArray() << 0 << true << false;
    }
    void scansEncodingAndLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, lines);
        QFETCH(bool, utf8);
        QFETCH(bool, mark);
        const ListScan scan = scanList(write(bytes));
        QCOMPARE(scan.lines, lines);
        QCOMPARE(scan.encoding == TextEncoding::Utf8, utf8);
        QCOMPARE(scan.utf8Mark, mark);
    }

    void listReaderDecodesWithTheListsEncoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("addresses");
        QTest::newRow("GBK") << QByteArray("http://a/\xc2\xdb\xcc\xb3 \xb5\xda" "1\r\n") << QStringList{QStringLiteral("http://a/论坛")};
        QTest::newRow("UTF-8") << QByteArray("http://a/\xe8\xae\xba\xe5\x9d\x9b x\n") << QStringList{QStringLiteral("http://a/论坛")};
        QTest::newRow("UTF-8 with mark") << QByteArray("\xef\xbb\xbfhttp://a/\xe8\xae\xba\xe5\x9d\x9b\nhttp://b/\n")
                                         << QStringList{QStringLiteral("http://a/论坛"), QStringLiteral("http://b/")};
        QTest::newRow("leading blanks") << QByteArray("  http://a/1 page one\r\n\thttp://a/2\r\n")
                                        << QStringList{QStringLiteral("http://a/1"), QStringLiteral("http://a/2")};
    }
    void listReaderDecodesWithTheListsEncoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, addresses);
        const QString path = write(bytes);
        // ListReader takes the ListScan from scanList and decodes with the detected encoding; in
        // the row with a mark, the first address starts without it.
        ListReader reader(path, scanList(path));
        QStringList got;
        while (!reader.atEnd())
            got << lumitra::addressOfLine(reader.readLine());
        QCOMPARE(got, addresses);
    }

    void lineWithoutBreakAcrossManyChunks()
    {
        // 64 MB without a line break is one line.
        const QString path = m_dir.filePath(QStringLiteral("oneline.txt"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file is built from 64 blocks of 1 MiB with no break anywhere, and it must count as a
        // single line however many reads that takes.
        const QByteArray block(1 << 20, 'x');
        for (int i = 0; i < 64; ++i)
            f.write(block);
        f.close();
        QCOMPARE(countLines(path), 1);
    }

    void codePage936()
    {
        const QString vote = QStringLiteral("投票评选");
        // toCp936 and fromCp936 convert between text and code page 936 bytes, here two bytes for
        // each of the four characters.
        QCOMPARE(toCp936(vote), QByteArray("\xcd\xb6\xc6\xb1\xc6\xc0\xd1\xa1"));
        QCOMPARE(fromCp936(QByteArray("\xcd\xb6\xc6\xb1\xc6\xc0\xd1\xa1")), vote);
        // A character outside GBK survives the round trip.
        const QString rare = QString::fromUcs4(U"\U00020000");
        // A character outside code page 936 is still restored by fromCp936 after toCp936.
        QCOMPARE(fromCp936(toCp936(rare)), rare);
        // Half a character at the end stays visible.
        QCOMPARE(fromCp936(QByteArray("ab\xcf")), QStringLiteral("ab\uFFFD"));
        // A lead byte with no trail byte decodes to U+FFFD, whether it stands alone or follows a
        // full character, which is still decoded.
        QCOMPARE(fromCp936(QByteArray("\xcd\xb6\xc6")), QStringLiteral("投\uFFFD"));
    }
};

QTEST_APPLESS_MAIN(TestLines)
#include "tst_lines.moc"
