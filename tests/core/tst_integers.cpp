/*
 * Qt Test cases pin down the integer parsing helpers. parseInteger accepts decimal with an
 * optional sign and leading blanks, plus hexadecimal after a $, x, X, 0x or 0X prefix.
 * parseDecimal accepts only the decimal forms, and toDecimal and toInteger throw Error where the
 * parse functions return an empty optional. Each data-driven slot pairs a _data method that fills
 * a row table with a test method that fetches the columns by name and type, so the columns must
 * match in both. The other slots check how invalidIntegerMessage and quoted shorten long input,
 * and how errorBoxText adds a full stop.
 */
#include "core/base/errors.h"
#include "core/files/integers.h"

#include <QTest>

using namespace lumitra;

class TestIntegers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Rows that must fail carry the value 0 only to fill the column; parse never compares it.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::newRow("decimal") << "42" << true << 42;
        QTest::newRow("zero") << "0" << true << 0;
        QTest::newRow("leading zeros") << "007" << true << 7;
        QTest::newRow("minus") << "-17" << true << -17;
        QTest::newRow("plus") << "+17" << true << 17;
        QTest::newRow("leading blanks") << "   12" << true << 12;
        // Blanks are allowed before the number, but not after it and not between the sign and the
        // digits.
        QTest::newRow("trailing blank") << "12 " << false << 0;
        QTest::newRow("blank after sign") << "- 1" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("blanks only") << "   " << false << 0;
        QTest::newRow("sign only") << "-" << false << 0;
        QTest::newRow("letters") << "12a" << false << 0;
        QTest::newRow("max") << "2147483647" << true << 2147483647;
        // The minimum goes through a long long literal cast to int, because 2147483648 does not
        // fit an int, so a plain -2147483648 would not be an int literal.
        QTest::newRow("min") << "-2147483648" << true << int(-2147483648LL);
        QTest::newRow("overflow") << "2147483648" << false << 0;
        QTest::newRow("underflow") << "-2147483649" << false << 0;
        QTest::newRow("huge") << "99999999999999999999" << false << 0;
        // Hex digits are read without regard to case, whichever of the five prefixes is used.
        QTest::newRow("dollar hex") << "$1F" << true << 31;
        QTest::newRow("x hex") << "x10" << true << 16;
        QTest::newRow("X hex") << "Xff" << true << 255;
        QTest::newRow("0x hex") << "0x7FFFFFFF" << true << 2147483647;
        QTest::newRow("0X hex") << "0X10" << true << 16;
        // Hex is read as a 32-bit pattern and then taken as int, so eight F digits give -1 and
        // $80000000 gives the minimum, while a ninth significant digit fails.
        QTest::newRow("eight F are -1") << "$FFFFFFFF" << true << -1;
        QTest::newRow("hex 80000000") << "$80000000" << true << int(-2147483648LL);
        QTest::newRow("nine hex digits") << "$100000000" << false << 0;
        QTest::newRow("hex prefix alone") << "$" << false << 0;
        QTest::newRow("0x alone") << "0x" << false << 0;
        QTest::newRow("bad hex digit") << "$1G" << false << 0;
        QTest::newRow("blanks then hex") << "  $10" << true << 16;
        // Only ASCII digits and the ASCII space count, so full-width digits and a leading tab are
        // both rejected.
        QTest::newRow("full-width digits") << QStringLiteral("１２") << false << 0;
        QTest::newRow("tab is no blank") << "\t1" << false << 0;
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, value);
        const auto parsed = parseInteger(text);
        QCOMPARE(parsed.has_value(), ok);
        // The value is compared only on success, because failing rows hold a filler 0.
        if (ok)
            QCOMPARE(*parsed, value);
    }

    // The progress file's lines 2, 3 and 5 and Continue's breakpoint: decimal only.
    void decimal_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << "12" << true << 12;
        QTest::newRow("leading blanks") << " 12" << true << 12;
        QTest::newRow("signed") << "-3" << true << -3;
        QTest::newRow("plus") << "+3" << true << 3;
        QTest::newRow("min") << "-2147483648" << true << int(-2147483648LL);
        // Every hex spelling that parse accepts must fail here.
        QTest::newRow("dollar hex") << "$10" << false << 0;
        QTest::newRow("x hex") << "x1" << false << 0;
        QTest::newRow("0x hex") << "0x10" << false << 0;
        QTest::newRow("trailing blank") << "12 " << false << 0;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("overflow") << "2147483648" << false << 0;
    }
    void decimal()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, value);
        const auto parsed = parseDecimal(text);
        QCOMPARE(parsed.has_value(), ok);
        if (ok)
            QCOMPARE(*parsed, value);
        // Each failing text must also make toDecimal throw Error, which ties the throwing variant
        // to the optional-returning one.
        if (!ok)
            QVERIFY_THROWS_EXCEPTION(Error, toDecimal(text));
    }

    void hugeValuesAreQuotedShort()
    {
        // With ten million digits, the quote must be cut to kQuotedLength characters plus an
        // ellipsis (U+2026), so the message stays under 300 characters whatever the input length.
        const QString digits(10'000'000, QLatin1Char('7'));
        const QString message = invalidIntegerMessage(digits);
        QVERIFY(message.size() < 300);
        QCOMPARE(message, QStringLiteral("'") + QString(kQuotedLength, QLatin1Char('7'))
                              + QChar(0x2026) + QStringLiteral("' is not a valid integer value"));
        // A surrogate pair is never cut in half.
        const QString wide = QString(kQuotedLength - 1, QLatin1Char('a')) + QString::fromUcs4(U"\U00020000");
        // The text is kQuotedLength + 1 UTF-16 units long, and its last two units form one pair.
        // Cutting at kQuotedLength would split that pair, so both halves go and kQuotedLength - 1
        // letters remain.
        QCOMPARE(quoted(wide), QString(kQuotedLength - 1, QLatin1Char('a')) + QChar(0x2026));
        // Text no longer than kQuotedLength comes back unchanged, with no ellipsis and no quote
        // marks; the marks come from invalidIntegerMessage.
        QCOMPARE(quoted(QStringLiteral("short")), QStringLiteral("short"));
    }

    void errorMessage()
    {
        try {
            toInteger(QStringLiteral("abc"));
            // QFAIL is reached only if toInteger returns without throwing.
            QFAIL("no error");
        } catch (const Error &e) {
            QCOMPARE(e.message(), QStringLiteral("'abc' is not a valid integer value"));
            // The stored message has no full stop; errorBoxText adds it for display only.
            QCOMPARE(errorBoxText(e.message()), QStringLiteral("'abc' is not a valid integer value."));
        }
    }

    void errorBoxFullStop_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // A letter or a CJK character at the end gets a stop added, a closing parenthesis or an
        // existing stop gets none, and an empty message stays empty.
        QTest::newRow("letter") << "Cannot open file x" << "Cannot open file x.";
        QTest::newRow("already a stop") << "done." << "done.";
        QTest::newRow("closing paren sorts before") << "I/O error (x)" << "I/O error (x)";
        QTest::newRow("Chinese") << QStringLiteral("出错") << QStringLiteral("出错.");
        QTest::newRow("empty") << "" << "";
    }
    void errorBoxFullStop()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(errorBoxText(message), shown);
    }
};

// QTEST_APPLESS_MAIN runs the slots without a QApplication, and the moc include supplies the
// meta-object that Q_OBJECT needs in a .cpp file.
QTEST_APPLESS_MAIN(TestIntegers)
#include "tst_integers.moc"
