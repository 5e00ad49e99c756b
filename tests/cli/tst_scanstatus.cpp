// The exit status of `lumitra scan`, from how the scan ended: one table, in process.

#include "cli/scan.h"

#include <QTest>

#include <signal.h>

using namespace lumitra;
using namespace lumitra::cli;

class TestScanStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exitStatus_data()
    {
        QTest::addColumn<bool>("searched");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("failedPages");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("status");
        const int finished = int(SearchEnd::Finished), stopped = int(SearchEnd::Stopped), broke = int(SearchEnd::Failed);
        QTest::newRow("every page loaded") << true << finished << 0 << false << 0 << 0;
        QTest::newRow("some pages failed") << true << finished << 2 << false << 0 << 3;
        QTest::newRow("the walk failed") << true << broke << 0 << false << 0 << 1;
        QTest::newRow("output failed, pages too") << true << stopped << 2 << true << 0 << 1;
        QTest::newRow("stopped by SIGTERM") << true << stopped << 2 << false << SIGTERM << 128 + SIGTERM;
        QTest::newRow("stopped by Ctrl+C after a failed write") << true << stopped << 0 << true << SIGINT << 128 + SIGINT;
        QTest::newRow("nothing left after --from") << false << finished << 0 << false << 0 << 0;
        QTest::newRow("could not begin") << false << finished << 0 << true << 0 << 1;
    }
    void exitStatus()
    {
        QFETCH(bool, searched);
        QFETCH(int, end);
        QFETCH(int, failedPages);
        QFETCH(bool, failed);
        QFETCH(int, signal);
        QFETCH(int, status);
        ScanEnd e;
        e.searched = searched;
        e.summary.end = SearchEnd(end);
        e.summary.failedPages = failedPages;
        e.failed = failed;
        e.signal = signal;
        QCOMPARE(scanExitStatus(e), status);
    }
};

QTEST_GUILESS_MAIN(TestScanStatus)
#include "tst_scanstatus.moc"
