#include "core/codepage.h"
#include "core/errors.h"
#include "core/lines.h"

#include <QTemporaryDir>
#include <QTest>

using namespace lumitra;

class TestLines : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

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
        QTest::newRow("empty file") << QByteArray() << L{};
        QTest::newRow("two lines, CR LF") << QByteArray("a\r\nb") << L{"a", "b"};
        QTest::newRow("two lines, CR LF at end") << QByteArray("a\r\nb\r\n") << L{"a", "b"};
        QTest::newRow("one more CR LF: empty third line") << QByteArray("a\r\nb\r\n\r\n") << L{"a", "b", ""};
        QTest::newRow("LF only") << QByteArray("a\nb\n") << L{"a", "b"};
        QTest::newRow("lone CR is dropped") << QByteArray("a\rb\r\nc") << L{"ab", "c"};
        QTest::newRow("CR at end of file") << QByteArray("a\r") << L{"a"};
        QTest::newRow("Ctrl-Z at a line start ends") << QByteArray("a\r\n\x1a" "b\r\n") << L{"a"};
        QTest::newRow("Ctrl-Z inside a line is data") << QByteArray("a\x1a" "b\r\nc") << L{"a\x1a" "b", "c"};
        QTest::newRow("Ctrl-Z first byte") << QByteArray("\x1a") << L{};
        QTest::newRow("empty lines count") << QByteArray("\r\n\r\nx") << L{"", "", "x"};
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
        QCOMPARE(reader.readLine(), QByteArray()); // reading at the end gives an empty line
        QVERIFY(reader.atEnd());
        QCOMPARE(countLines(path), qint32(lines.size()));
    }

    void longLinesCrossBufferBoundaries()
    {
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
        QCOMPARE(countLines(write(bytes)), 100000);
    }

    void missingFileCannotBeOpened()
    {
        const QString path = m_dir.filePath(QStringLiteral("missing.txt"));
        try {
            LineReader reader(path);
            QFAIL("no error");
        } catch (const Error &e) {
            QCOMPARE(e.message(), QStringLiteral("Cannot open file ") + path);
        }
    }

    void addressOfLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("address");
        QTest::newRow("whole line") << "http://a/b" << "http://a/b";
        QTest::newRow("cut at first blank") << "http://a/b  title here" << "http://a/b";
        QTest::newRow("leading blank gives empty") << " http://a" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("tab belongs to the address") << "http://a\tb c" << "http://a\tb";
        QTest::newRow("ideographic space is no blank") << QStringLiteral("http://a/投　票 x") << QStringLiteral("http://a/投　票");
    }
    void addressOfLine()
    {
        QFETCH(QString, line);
        QFETCH(QString, address);
        QCOMPARE(lumitra::addressOfLine(line), address);
    }

    void codePage936()
    {
        const QString vote = QStringLiteral("投票评选");
        QCOMPARE(toCp936(vote), QByteArray("\xcd\xb6\xc6\xb1\xc6\xc0\xd1\xa1"));
        QCOMPARE(fromCp936(QByteArray("\xcd\xb6\xc6\xb1\xc6\xc0\xd1\xa1")), vote);
        // A character outside GBK survives the round trip.
        const QString rare = QString::fromUcs4(U"\U00020000");
        QCOMPARE(fromCp936(toCp936(rare)), rare);
    }
};

QTEST_APPLESS_MAIN(TestLines)
#include "tst_lines.moc"
