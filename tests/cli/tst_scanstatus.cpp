// The exit status of `lumitra scan`, from how the scan ended, and the command that resumes a
// stopped scan: tables, in process.

#include "cli/scan.h"

#include <QTest>

#include <signal.h>

using namespace lumitra;
using namespace lumitra::cli;

class TestScanStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives how a scan ended and the exit status expected for it. Taken together, the
    // rows set an order: a signal gives 128 plus its number, and this wins over everything else.
    // After that, a failure of the walk or of the output gives 1. Failed pages alone give 3.
    // Everything else gives 0.
    void exitStatus_data()
    {
        QTest::addColumn<bool>("searched");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("failedPages");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("status");
        // The enum values travel through the table as ints because the column is declared int;
        // exitStatus casts them back to SearchEnd.
        const int finished = int(SearchEnd::Finished), stopped = int(SearchEnd::Stopped), broke = int(SearchEnd::Failed);
        QTest::newRow("every page loaded") << true << finished << 0 << false << 0 << 0;
        // Two failed pages on an otherwise finished walk give 3, not the number of failed pages.
        QTest::newRow("some pages failed") << true << finished << 2 << false << 0 << 3;
        QTest::newRow("the walk failed") << true << broke << 0 << false << 0 << 1;
        // The failed flag outranks failed pages, so this row expects 1 rather than 3.
        QTest::newRow("output failed, pages too") << true << stopped << 2 << true << 0 << 1;
        QTest::newRow("stopped by SIGTERM") << true << stopped << 2 << false << SIGTERM << 128 + SIGTERM;
        // The signal outranks the failed flag, so a failed write followed by Ctrl+C still reports
        // 128 + SIGINT.
        QTest::newRow("stopped by Ctrl+C after a failed write") << true << stopped << 0 << true << SIGINT << 128 + SIGINT;
        // No search was run and nothing failed, so the status is 0 even though the walk never
        // began.
        QTest::newRow("nothing left after --from") << false << finished << 0 << false << 0 << 0;
        QTest::newRow("could not begin") << false << finished << 0 << true << 0 << 1;
        // A signal counts even when the search never started, for example while the list was still
        // being read.
        QTest::newRow("stopped while the list was counted") << false << finished << 0 << false << SIGINT << 128 + SIGINT;
    }
    void exitStatus()
    {
        QFETCH(bool, searched);
        QFETCH(int, end);
        QFETCH(int, failedPages);
        QFETCH(bool, failed);
        QFETCH(int, signal);
        QFETCH(int, status);
        // Only the fields the table sets are filled; every other ScanEnd member keeps its default.
        ScanEnd e;
        e.searched = searched;
        e.summary.end = SearchEnd(end);
        e.summary.failedPages = failedPages;
        e.failed = failed;
        e.signal = signal;
        QCOMPARE(scanExitStatus(e), status);
    }

    // The resume line quotes what a shell would split or expand, and replaces an earlier --from.
    void resumeCommandQuotes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("command");
        // The trailing --from 7 comes from the 7 passed to resumeCommand, and it is appended after
        // the given arguments.
        QTest::newRow("plain") << QStringList{"list.txt", "--interval", "3"}
                               << QStringLiteral("lumitra scan list.txt --interval 3 --from 7");
        // A single quote inside a word is written as close-quote, escaped quote, reopen, so it's
        // becomes 'it'\''s'. The table expects the non-ASCII word quoted as well, while
        // --format=csv stays bare.
        QTest::newRow("spaces, quotes, Chinese")
            << QStringList{"my list.txt", "--must", QStringLiteral("投票"), "--not", "it's", "--format=csv"}
            << QStringLiteral("lumitra scan 'my list.txt' --must '投票' --not 'it'\\''s' --format=csv --from 7");
        // Both spellings of an earlier --from are dropped along with their values. Because
        // --output is given, --append is added after the new --from.
        QTest::newRow("earlier from, output")
            << QStringList{"l.txt", "--from", "2", "--output", "o.txt", "--from=4"}
            << QStringLiteral("lumitra scan l.txt --output o.txt --from 7 --append");
        // When --append is already present it is not added a second time, and --from still goes
        // last.
        QTest::newRow("already appending") << QStringList{"l.txt", "--output", "o.txt", "--append"}
                                           << QStringLiteral("lumitra scan l.txt --output o.txt --append --from 7");
        // The new --from goes before the -- separator, so it is still read as an option and not as
        // a list file.
        QTest::newRow("list after --") << QStringList{"--no-filter", "--", "-odd.txt"}
                                       << QStringLiteral("lumitra scan --no-filter --from 7 -- -odd.txt");
        // Here --from is the value of --must, so it is kept. Only a real --from option would be
        // replaced.
        QTest::newRow("a value that looks like an option") << QStringList{"l.txt", "--must", "--from"}
                                                           << QStringLiteral("lumitra scan l.txt --must --from --from 7");
    }
    void resumeCommandQuotes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, command);
        QCOMPARE(resumeCommand(QStringLiteral("lumitra"), arguments, 7), command);
    }
};

QTEST_GUILESS_MAIN(TestScanStatus)
#include "tst_scanstatus.moc"
