#include "core/results.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lumitra;

namespace {

QList<ResultEntry> sample()
{
    return {
        {QStringLiteral("投票评选"), QStringLiteral("http://a.example/t1"), QStringLiteral("http://a.example/list1"), 1},
        {QStringLiteral("a|b"), QStringLiteral("http://a.example/t2"), QStringLiteral("http://a.example/list1"), 1},
        {QStringLiteral("two\nlines, \"quoted\""), QStringLiteral("http://a.example/t3"), QStringLiteral("http://a.example/list2"), 2},
        {QStringLiteral("<script>alert(1)</script>"), QStringLiteral("javascript:alert(1)"), QStringLiteral("http://a.example/list2"), 2},
    };
}

} // namespace

class TestResults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void formatByExtension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("format");
        QTest::newRow("txt") << "/x/r.txt" << int(ResultFormat::Text);
        QTest::newRow("no extension") << "/x/r" << int(ResultFormat::Text);
        QTest::newRow("csv") << "/x/r.CSV" << int(ResultFormat::Csv);
        QTest::newRow("html") << "/x/r.html" << int(ResultFormat::Html);
        QTest::newRow("htm") << "/x/r.htm" << int(ResultFormat::Html);
    }
    void formatByExtension()
    {
        QFETCH(QString, path);
        QFETCH(int, format);
        QCOMPARE(int(resultFormatForPath(path)), format);
    }

    void textBytes()
    {
        QCOMPARE(resultBytes(sample(), ResultFormat::Text),
                 QByteArray("\xcd\xb6\xc6\xb1\xc6\xc0\xd1\xa1|http://a.example/t1\r\n"
                            "a|b|http://a.example/t2\r\n"
                            "two lines, \"quoted\"|http://a.example/t3\r\n"
                            "<script>alert(1)</script>|javascript:alert(1)\r\n"));
    }

    void csvBytes()
    {
        QCOMPARE(resultBytes(sample(), ResultFormat::Csv),
                 QByteArray("\xEF\xBB\xBF") + QStringLiteral(
                     "标题,网址,所在页面,列表行号\r\n"
                     "投票评选,http://a.example/t1,http://a.example/list1,1\r\n"
                     "a|b,http://a.example/t2,http://a.example/list1,1\r\n"
                     "\"two\nlines, \"\"quoted\"\"\",http://a.example/t3,http://a.example/list2,2\r\n"
                     "<script>alert(1)</script>,javascript:alert(1),http://a.example/list2,2\r\n").toUtf8());
    }

    void htmlIsEscapedAndLinksOnlyWebAddresses()
    {
        const QString html = QString::fromUtf8(resultBytes(sample(), ResultFormat::Html));
        QVERIFY(html.contains(QStringLiteral("<td>投票评选</td><td><a href=\"http://a.example/t1\">http://a.example/t1</a></td>")));
        QVERIFY(html.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;")));
        QVERIFY(!html.contains(QStringLiteral("<script>")));
        QVERIFY(!html.contains(QStringLiteral("href=\"javascript:")));
        QVERIFY(html.contains(QStringLiteral("<td>javascript:alert(1)</td>")));
        QVERIFY(html.contains(QStringLiteral("two\nlines, &quot;quoted&quot;")));
        QCOMPARE(html.count(QStringLiteral("<tr>")), 5);
    }

    void saveWritesTheChosenFormat()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.csv"));
        saveResults(path, sample());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), resultBytes(sample(), ResultFormat::Csv));
    }
};

QTEST_APPLESS_MAIN(TestResults)
#include "tst_results.moc"
