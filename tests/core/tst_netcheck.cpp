#include "core/search/netcheck.h"

#include <QTest>

using namespace lumitra;

class TestNetCheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void offlineRule_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("interfaceUp");
        QTest::addColumn<bool>("online");
        QTest::newRow("loopback address, no network") << "127.0.0.1" << false << false;
        QTest::newRow("loopback address, network up") << "127.0.0.1" << true << true;
        QTest::newRow("other loopback") << "127.0.1.1" << false << true;
        QTest::newRow("real address") << "192.0.2.7" << false << true;
        QTest::newRow("name does not resolve") << "" << false << true;
    }
    void offlineRule()
    {
        QFETCH(QString, address);
        QFETCH(bool, interfaceUp);
        QFETCH(bool, online);
        QCOMPARE(isOnline(address, interfaceUp), online);
    }

    void localAddressIsDottedIpv4OrEmpty()
    {
        const QString address = LocalHostAddress();
        if (address.isEmpty())
            return; // a host name that does not resolve is allowed
        const QStringList parts = address.split(QLatin1Char('.'));
        QCOMPARE(parts.size(), 4);
        for (const QString &p : parts) {
            bool ok = false;
            const int v = p.toInt(&ok);
            QVERIFY(ok && v >= 0 && v <= 255);
        }
    }
};

QTEST_APPLESS_MAIN(TestNetCheck)
#include "tst_netcheck.moc"
