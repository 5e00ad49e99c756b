#include "core/codepage.h"
#include "core/titlefilter.h"

#include <QTest>

using namespace lumitra;

class TestTitleFilter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keywordLines_data()
    {
        QTest::addColumn<QString>("memo");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("built-in") << QStringLiteral("投票\n评选\n") << QStringList{QStringLiteral("投票"), QStringLiteral("评选")};
        QTest::newRow("empty memo") << QString() << QStringList{};
        QTest::newRow("no break at end") << "a\nb" << QStringList{"a", "b"};
        QTest::newRow("empty middle line") << "a\n\nb\n" << QStringList{"a", "", "b"};
        QTest::newRow("only a break") << "\n" << QStringList{""};
        QTest::newRow("blanks kept") << " a \n" << QStringList{" a "};
    }
    void keywordLines()
    {
        QFETCH(QString, memo);
        QFETCH(QStringList, lines);
        QCOMPARE(lumitra::keywordLines(memo), lines);
    }

    void filter_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("must");
        QTest::addColumn<QStringList>("mustNot");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("passes");
        const QStringList defMust{QStringLiteral("投票"), QStringLiteral("评选")};
        const QStringList defNot{QStringLiteral("2010")};
        QTest::newRow("both keywords") << true << defMust << defNot << QStringLiteral("年度评选投票开始") << true;
        QTest::newRow("only one of two") << true << defMust << defNot << QStringLiteral("投票开始") << false;
        QTest::newRow("both but forbidden") << true << defMust << defNot << QStringLiteral("2010投票评选") << false;
        QTest::newRow("empty must line fails all") << true << QStringList{"a", "", "b"} << QStringList{} << "ab" << false;
        QTest::newRow("empty must-not line rejects nothing") << true << QStringList{} << QStringList{""} << "x" << true;
        QTest::newRow("both lists empty") << true << QStringList{} << QStringList{} << "" << true;
        QTest::newRow("switch off passes all") << false << defMust << defNot << "2010" << true;
        QTest::newRow("case counts") << true << QStringList{"ABC"} << QStringList{} << "xabcx" << false;
        QTest::newRow("nothing trimmed") << true << QStringList{" a"} << QStringList{} << "a" << false;
        // GBK bytes of "投" are CD B6, of "A投" 41 CD B6; "圓" (traditional "round") is 88 41: a byte-level test
        // would find the keyword "A" inside it.
        QTest::newRow("no match inside a double-byte character")
            << true << QStringList{"A"} << QStringList{} << QStringLiteral("圓") << false;
        QTest::newRow("no forbidden match inside a character")
            << true << QStringList{} << QStringList{"A"} << QStringLiteral("圓") << true;
    }
    void filter()
    {
        QFETCH(bool, enabled);
        QFETCH(QStringList, must);
        QFETCH(QStringList, mustNot);
        QFETCH(QString, title);
        QFETCH(bool, passes);
        QCOMPARE(TitleFilter(enabled, must, mustNot).passes(title), passes);
    }

    void gbkTrailByteFixtureIsReal()
    {
        // Guards the fixture above: the title's GBK bytes really hold 0x41.
        QVERIFY(toCp936(QStringLiteral("圓")).contains('A'));
    }

    void seenLinks()
    {
        SeenLinks seen;
        QVERIFY(seen.insert(QStringLiteral("http://a.example/X")));
        QVERIFY(!seen.insert(QStringLiteral("http://a.example/X")));
        QVERIFY(!seen.insert(QStringLiteral("HTTP://A.EXAMPLE/x"))); // letter case only
        QVERIFY(seen.insert(QStringLiteral("http://a.example/Y")));
        QVERIFY(!seen.insert(QStringLiteral("http://a.example/y")));
        QVERIFY(seen.insert(QStringLiteral("http://b.example/Ä")));
        QVERIFY(!seen.insert(QStringLiteral("http://b.example/ä"))); // beyond ASCII too
        QCOMPARE(seen.size(), 3);
        seen.clear();
        QVERIFY(seen.insert(QStringLiteral("http://a.example/X")));
    }
};

QTEST_APPLESS_MAIN(TestTitleFilter)
#include "tst_titlefilter.moc"
