// The link slices the reading script sends back, parsed as they come.

#include "core/search/linkslice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace lumitra;

// Tests parseLinkSlice on JSON arrays of the form total, a second count, then a flat list that
// alternates link text and address, optionally followed by two more items.
class TestLinkSlice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parses_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("total");
        QTest::addColumn<QStringList>("texts");
        // The second count may not exceed total, and the flat list must hold an even number of
        // items.
        QTest::newRow("empty page") << "[0,0,[]]" << true << 0 << QStringList{};
        QTest::newRow("two links") << "[5,2,[\"a\",\"http://x/1\",\"b\",\"http://x/2\"]]" << true << 5 << QStringList{"a", "b"};
        // Escapes are decoded, and an escaped surrogate pair becomes one supplementary character,
        // while a lone escaped surrogate is kept instead of being rejected.
        QTest::newRow("escapes") << "[1,1,[\"q\\\"b\\\\s\\/\\n\\t\\u00e9\\ud83d\\ude00\",\"h\"]]" << true << 1
                                 << QStringList{QStringLiteral("q\"b\\s/\n\té") + QString::fromUcs4(U"\U0001F600")};
        QTest::newRow("lone surrogate kept") << "[1,1,[\"\\ud800\",\"h\"]]" << true << 1 << QStringList{QString(QChar(0xD800))};
        QTest::newRow("odd count") << "[1,1,[\"a\"]]" << false << 0 << QStringList{};
        QTest::newRow("next past total") << "[1,2,[]]" << false << 0 << QStringList{};
        // Text after the closing bracket, a value that is not an array, or input cut short makes
        // the whole parse fail.
        QTest::newRow("trailing text") << "[0,0,[]]x" << false << 0 << QStringList{};
        QTest::newRow("not JSON") << "null" << false << 0 << QStringList{};
        QTest::newRow("cut short") << "[2,2,[\"a\",\"h" << false << 0 << QStringList{};
        QTest::newRow("sign-in and next page") << "[1,1,[\"a\",\"h\"],1,\"http://x/list?page=2\"]" << true << 1 << QStringList{"a"};
        // The fifth item, when present, must be a string, and it becomes nextPage.
        QTest::newRow("next page not text") << "[1,1,[\"a\",\"h\"],1,2]" << false << 0 << QStringList{};
        QTest::newRow("bad escape") << "[1,1,[\"\\x\",\"h\"]]" << false << 0 << QStringList{};
    }
    void parses()
    {
        QFETCH(QString, json);
        QFETCH(bool, ok);
        QFETCH(int, total);
        QFETCH(QStringList, texts);
        // links starts with one entry, to show that parseLinkSlice appends to the list it is given
        // and keeps what was there.
        QList<Link> links{{QStringLiteral("kept"), QStringLiteral("from before")}};
        const auto slice = parseLinkSlice(json, &links);
        QCOMPARE(slice.has_value(), ok);
        QCOMPARE(links.first().text, QStringLiteral("kept"));
        if (!ok) {
            // On failure nothing is appended, not even links parsed before the error, as in the
            // row that is cut short.
            QCOMPARE(links.size(), 1); // a bad slice adds nothing
            return;
        }
        QCOMPARE(slice->total, total);
        QStringList got;
        for (qsizetype i = 1; i < links.size(); ++i)
            got << links[i].text;
        QCOMPARE(got, texts);
        // nextPage stays empty unless the fifth item is given.
        QCOMPARE(slice->nextPage, json.contains(QLatin1String("page=2")) ? QStringLiteral("http://x/list?page=2") : QString());
    }

    // Whatever JSON.stringify makes of titles and addresses, the parser gives them back.
    void agreesWithQtJson()
    {
        // Every code unit below 0x300, including control characters, is wrapped around a quote, a
        // backslash and a slash, so each escape form that QJsonDocument writes must be parsed
        // back.
        QStringList strings;
        for (char16_t c = 0; c < 0x300; ++c)
            strings << QString(QChar(c)) + QStringLiteral("x\"\\/") + QString(QChar(c));
        QJsonArray pairs;
        for (const QString &s : strings)
            pairs << s << s;
        // Both counts are set to the number of strings, so the second never exceeds total; the
        // output is Compact, with no whitespace.
        const QString json = QString::fromUtf8(QJsonDocument(QJsonArray{qint64(strings.size()), qint64(strings.size()), pairs}).toJson(QJsonDocument::Compact));
        // Without a list argument, the links are read from slice->links.
        const auto slice = parseLinkSlice(json);
        QVERIFY(slice);
        QCOMPARE(slice->links.size(), strings.size());
        for (qsizetype i = 0; i < strings.size(); ++i) {
            QCOMPARE(slice->links[i].text, strings[i]);
            QCOMPARE(slice->links[i].href, strings[i]);
        }
    }
};

QTEST_APPLESS_MAIN(TestLinkSlice)
#include "tst_linkslice.moc"
