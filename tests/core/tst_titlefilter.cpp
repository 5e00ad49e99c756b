/*
 * Tests the title keyword filter and the helpers around it. It covers splitting the keyword memo
 * into lines, TitleFilter's must-contain and must-not rules with their empty-line and disabled
 * cases, and the MatchOptions folds of case, width and traditional Chinese, plus regex, including
 * how full-width syntax characters behave once folded. It also checks option names and
 * descriptions, checkKeywords refusing patterns that do not compile with messages that match
 * QRegularExpression's in the installed language, and SeenLinks, a set of addresses compared after
 * case folding. Each _data slot feeds the slot of the same name. The only shared state is a
 * translator that patternErrorsReadAsQtWrites installs and then removes.
 */
#include "core/files/codepage.h"
#include "core/search/settings.h"
#include "core/filter/titlefilter.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <QTranslator>

using namespace lumitra;

class TestTitleFilter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keywordLines_data()
    {
        QTest::addColumn<QString>("memo");
        QTest::addColumn<QStringList>("lines");
        // The memo's trailing break adds no empty last line, so two keywords give two lines.
        QTest::newRow("built-in") << QStringLiteral("投票\n评选\n") << QStringList{QStringLiteral("投票"), QStringLiteral("评选")};
        // A null memo gives no lines at all.
        QTest::newRow("empty memo") << QString() << QStringList{};
        // A last line without a break is still kept.
        QTest::newRow("no break at end") << "a\nb" << QStringList{"a", "b"};
        // An empty middle line is kept as "". The filter tests below show what that means: in
        // must-contain it fails every title.
        QTest::newRow("empty middle line") << "a\n\nb\n" << QStringList{"a", "", "b"};
        // A memo of a lone break gives one empty line, not zero, so it differs from an empty memo.
        QTest::newRow("only a break") << "\n" << QStringList{""};
        // Lines are not trimmed, and matching is not trimmed either.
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
        // Every must-contain keyword is required and any must-not keyword rejects: this title
        // holds both 评选 and 投票 and no 2010.
        QTest::newRow("both keywords") << true << defMust << defNot << QStringLiteral("年度评选投票开始") << true;
        // 投票 alone is not enough while 评选 is also required.
        QTest::newRow("only one of two") << true << defMust << defNot << QStringLiteral("投票开始") << false;
        QTest::newRow("both but forbidden") << true << defMust << defNot << QStringLiteral("2010投票评选") << false;
        // An empty must-contain line fails every title, although "" is a substring of any string.
        QTest::newRow("empty must line fails all") << true << QStringList{"a", "", "b"} << QStringList{} << "ab" << false;
        // An empty must-not line, by contrast, rejects nothing.
        QTest::newRow("empty must-not line rejects nothing") << true << QStringList{} << QStringList{""} << "x" << true;
        // With both lists empty, even an empty title passes.
        QTest::newRow("both lists empty") << true << QStringList{} << QStringList{} << "" << true;
        // With the filter switched off, a title that holds a forbidden word passes too.
        QTest::newRow("switch off passes all") << false << defMust << defNot << "2010" << true;
        // Without options, matching is case-sensitive.
        QTest::newRow("case counts") << true << QStringList{"ABC"} << QStringList{} << "xabcx" << false;
        QTest::newRow("nothing trimmed") << true << QStringList{" a"} << QStringList{} << "a" << false;
        // GBK bytes of "投" are CD B6, of "A投" 41 CD B6; "圓" (traditional "round") is 88 41: a byte-level test
        // would find the keyword "A" inside it.
        QTest::newRow("no match inside a double-byte character")
            << true << QStringList{"A"} << QStringList{} << QStringLiteral("圓") << false;
        // The same holds for must-not: the title is not rejected.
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

    // Each option folds title and keyword alike; off, the match is exact. The listed title is
    // never changed (only the comparison folds).
    void matchOptions_data()
    {
        // Options are given as space-separated names and parsed with MatchOptions::fromNames.
        QTest::addColumn<QString>("options");
        QTest::addColumn<QStringList>("must");
        QTest::addColumn<QStringList>("mustNot");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("passes");
        const QStringList pingxuan{QStringLiteral("评选")};
        QTest::newRow("exact misses traditional") << "" << pingxuan << QStringList{} << QStringLiteral("年度評選") << false;
        // fold_chinese maps traditional and simplified forms together, so 評選 matches 评选.
        QTest::newRow("traditional as simplified") << "fold_chinese" << pingxuan << QStringList{} << QStringLiteral("年度評選") << true;
        // The keyword is folded as well as the title, so a traditional keyword finds a simplified
        // title.
        QTest::newRow("keyword traditional, title simplified") << "fold_chinese" << QStringList{QStringLiteral("遊戲")}
                                                               << QStringList{} << QStringLiteral("游戏讨论") << true;
        // Must-not keywords fold too, so 广告 rejects a title with 廣告.
        QTest::newRow("must-not folds too") << "fold_chinese" << QStringList{} << QStringList{QStringLiteral("广告")}
                                            << QStringLiteral("廣告帖") << false;
        QTest::newRow("exact misses full width") << "" << QStringList{"PS5"} << QStringList{} << QStringLiteral("ＰＳ５新作") << false;
        // fold_width maps full-width letters and digits to their ASCII forms before matching.
        QTest::newRow("full width as half") << "fold_width" << QStringList{"PS5"} << QStringList{} << QStringLiteral("ＰＳ５新作") << true;
        // fold_width also folds other compatibility forms: … becomes three dots and ① becomes 1,
        // so "...1" is found.
        QTest::newRow("compatibility forms beyond full width") << "fold_width" << QStringList{"...1"} << QStringList{}
                                                               << QStringLiteral("等待…①") << true;
        // A full-width keyword folds as well, so ＃1 finds #1.
        QTest::newRow("full-width keyword") << "fold_width" << QStringList{QStringLiteral("＃1")} << QStringList{} << "#1 thread" << true;
        QTest::newRow("case ignored") << "ignore_case" << QStringList{"iphone"} << QStringList{} << "New IPHONE" << true;
        // Full case folding maps Σ and the final ς to one σ. Plain lowercasing would turn the last
        // Σ into σ, which does not equal the keyword's final ς.
        QTest::newRow("case beyond ASCII") << "ignore_case" << QStringList{QStringLiteral("σίσυφος")} << QStringList{}
                                           << QStringLiteral("ΣΊΣΥΦΟΣ") << true; // final sigma too
        // Each option acts alone: ignore_case does not also fold width, so ps5 misses ＰＳ５.
        QTest::newRow("case alone does not fold width") << "ignore_case" << QStringList{"ps5"} << QStringList{}
                                                        << QStringLiteral("ＰＳ５") << false;
        // All folds apply together: ＰＳ５評選 becomes ps5评选.
        QTest::newRow("every fold at once") << "ignore_case fold_width fold_chinese" << QStringList{QStringLiteral("ps5评选")}
                                            << QStringList{} << QStringLiteral("ＰＳ５評選") << true;
        // With regex on, a bar is alternation.
        QTest::newRow("pattern: either") << "regex" << QStringList{QStringLiteral("投票|评选")} << QStringList{}
                                         << QStringLiteral("年度评选") << true;
        // Without regex, the bar is a literal character, so the keyword is not found.
        QTest::newRow("exact: a bar is a bar") << "" << QStringList{QStringLiteral("投票|评选")} << QStringList{}
                                               << QStringLiteral("年度评选") << false;
        // ignore_case applies to the pattern match: \[ps\d\] finds [PS5].
        QTest::newRow("pattern with case") << "regex ignore_case" << QStringList{"^\\[ps\\d\\]"} << QStringList{}
                                           << "[PS5] new" << true;
        // Case folding must not touch the pattern's escapes. Lowercasing \D to \d would make it
        // match "123", but \D+ finds no non-digit.
        QTest::newRow("pattern keeps its escapes under case") << "regex ignore_case" << QStringList{"\\D+"} << QStringList{}
                                                               << "123" << false;
        // The pattern runs on the folded title, and its own text is folded too: 評選2026 is matched
        // by 评选\d+.
        QTest::newRow("pattern on folded title") << "regex fold_chinese" << QStringList{QStringLiteral("评选\\d+")} << QStringList{}
                                                 << QStringLiteral("評選2026") << true;
        QTest::newRow("pattern must-not") << "regex" << QStringList{} << QStringList{"20(09|10)"} << "2010 recap" << false;
        // An empty pattern would match anything, yet as in exact mode an empty must line still
        // fails.
        QTest::newRow("empty pattern line still fails") << "regex" << QStringList{""} << QStringList{} << "x" << false;
        // A must-not pattern that does not compile matches nothing, so the title passes;
        // checkKeywords refuses such patterns before a search runs.
        QTest::newRow("broken pattern matches nothing") << "regex" << QStringList{} << QStringList{"(("} << "x" << true;
        // Only ASCII characters are a pattern's syntax: full-width brackets, parentheses and plus
        // signs stay the text they are when folded to their ASCII forms.
        const QStringList pinned{QStringLiteral("（置顶）|精华")};
        // （ and ） fold to literal parentheses, so the title must actually contain them: （置顶）公告
        // does.
        QTest::newRow("full-width parentheses are text") << "regex fold_width" << pinned << QStringList{}
                                                         << QStringLiteral("（置顶）公告") << true;
        // Were the folded parentheses a group, 置顶 alone would match; it does not.
        QTest::newRow("full-width parentheses are no group") << "regex fold_width" << pinned << QStringList{}
                                                             << QStringLiteral("置顶公告") << false;
        const QStringList cpp{QStringLiteral("Ｃ＋＋|ｊａｖａ")};
        // Ｃ＋＋ folds to the literal text C++, which ignore_case lets match c++.
        QTest::newRow("full-width plus signs are text") << "regex fold_width ignore_case" << cpp << QStringList{}
                                                        << "c++ primer" << true;
        // Were ＋ a repeat, C+ would match the c of "c primer"; it does not.
        QTest::newRow("full-width plus signs are no repeat") << "regex fold_width ignore_case" << cpp << QStringList{}
                                                             << "c primer" << false;
        // \［ escapes a literal [, and the unescaped ［ folds to a literal [ too, so "[1[" matches.
        QTest::newRow("escaped full-width character") << "regex fold_width" << QStringList{QStringLiteral("\\［\\d［")} << QStringList{}
                                                      << QStringLiteral("[1[") << true;
        // Inside a class, ［ is a member rather than the class's end, so the class holds [ and 【
        // and "[1] x" matches.
        QTest::newRow("full-width bracket in a class") << "regex fold_width" << QStringList{QStringLiteral("^[［【]\\d")} << QStringList{}
                                                       << QStringLiteral("[1] x") << true;
        // Within \Q…\E, the full-width ＼Ｅ folds to the text \E rather than closing the quote, so
        // the pattern finds a literal \E at the end.
        QTest::newRow("full-width backslash inside a quote") << "regex fold_width" << QStringList{QStringLiteral("\\Q＼Ｅ\\E$")}
                                                            << QStringList{} << QStringLiteral("x\\E") << true;
        // Since the quote wants a backslash before E, "xE" does not match.
        QTest::newRow("full-width backslash ends no quote") << "regex fold_width" << QStringList{QStringLiteral("\\Q＼Ｅ\\E$")}
                                                            << QStringList{} << QStringLiteral("xE") << false;
        // Inside a quote, a backslash is text: \Q\（\E wants a backslash then (, which "x（" lacks.
        QTest::newRow("backslash inside a quote is text") << "regex fold_width" << QStringList{QStringLiteral("\\Q\\（\\E")}
                                                          << QStringList{} << QStringLiteral("x（") << false;
        // \Q\\E quotes a single backslash and ends at its \E; the （ after it folds to a literal (,
        // so "\（" matches.
        QTest::newRow("a quote ends at its backslash-E") << "regex fold_width" << QStringList{QStringLiteral("\\Q\\\\E（")}
                                                         << QStringList{} << QStringLiteral("\\（") << true;
        // A forum that cuts a long title may cut a character in two: the rest is still read.
        QTest::newRow("pattern beside a broken character") << "regex" << QStringList{} << QStringList{QStringLiteral("广告|推广")}
                                                           << QString(QStringLiteral("广告") + QChar(0xD83D)) << false;
        // Quoted text is folded too: \Q（a）\E matches "(a)" at the end.
        QTest::newRow("quoted text keeps its folding") << "regex fold_width" << QStringList{QStringLiteral("\\Q（a）\\E$")} << QStringList{}
                                                      << QStringLiteral("x(a)") << true;
    }
    void matchOptions()
    {
        QFETCH(QString, options);
        QFETCH(QStringList, must);
        QFETCH(QStringList, mustNot);
        QFETCH(QString, title);
        QFETCH(bool, passes);
        // fromNames gives an empty optional for unknown names; here every name is valid.
        const auto parsed = MatchOptions::fromNames(options);
        QVERIFY(parsed);
        QCOMPARE(TitleFilter(true, must, mustNot, *parsed).passes(title), passes);
    }

    void optionNamesRoundTrip()
    {
        const MatchOptions all{true, true, true, true};
        // Names come out in a fixed order, joined by single spaces.
        QCOMPARE(all.names(), QStringLiteral("ignore_case fold_width fold_chinese regex"));
        QCOMPARE(MatchOptions::fromNames(all.names()), std::optional<MatchOptions>(all));
        // An empty string parses to the default options, which is exact matching.
        QCOMPARE(MatchOptions::fromNames(QString()), std::optional<MatchOptions>(MatchOptions{}));
        // A single unknown name refuses the whole string rather than being skipped.
        QCOMPARE(MatchOptions::fromNames(QStringLiteral("ignore_case bogus")), std::nullopt);
        // The description lists each option in Chinese, joined with 、.
        QCOMPARE(all.description(), QStringLiteral("忽略大小写、全角半角视同、繁简视同、正则表达式"));
        // With no option on, the description is 精确匹配 (exact match).
        QCOMPARE(MatchOptions{}.description(), QStringLiteral("精确匹配"));
    }

    // A pattern that does not compile is refused before anything runs, naming its list and line.
    void brokenPatternsAreRefused()
    {
        SearchSettings s;
        s.mustContain = QStringLiteral("投票\n评选(\n");
        s.mustNot = QStringLiteral("[\n");
        // With regex off, 评选( and [ are plain text, so nothing is refused.
        QVERIFY(checkKeywords(s)); // exact: any text is a keyword
        s.match.regex = true;
        // Done tests false when refused and carries the message in problem().
        const Done refused = checkKeywords(s);
        QVERIFY(!refused);
        QVERIFY2(refused.problem().startsWith(QStringLiteral("“须包含”第 2 行不是有效的正则表达式")), qPrintable(refused.problem()));
        s.mustContain = QStringLiteral("投票\n");
        QVERIFY2(checkKeywords(s).problem().startsWith(QStringLiteral("“不包含”第 1 行")), qPrintable(checkKeywords(s).problem()));
    }

    // A broken pattern is explained as QRegularExpression would explain it, in the language of
    // the translations installed (Qt's own carry PCRE2's messages in Chinese).
    void patternErrorsReadAsQtWrites()
    {
        // The patterns are an unclosed group, a quantifier range with min above max, a reversed
        // class range, and a trailing backslash.
        const QStringList broken{QStringLiteral("(("), QStringLiteral("a{2,1}"), QStringLiteral("[z-a]"), QStringLiteral("评选\\")};
        const auto compare = [&broken] {
            for (const QString &p : broken) {
                const KeywordPattern ours(p, false);
                // Compiled with UseUnicodePropertiesOption, so the messages and offsets must match
                // what that compile reports.
                const QRegularExpression qt(p, QRegularExpression::UseUnicodePropertiesOption);
                QVERIFY(!ours.isValid());
                QVERIFY(!qt.isValid());
                QCOMPARE(ours.errorString(), qt.errorString());
                QCOMPARE(ours.errorOffset(), qt.patternErrorOffset());
            }
        };
        // First run with no translator installed.
        compare();
        QTranslator chinese;
        // Loads Qt's own qtbase Chinese translation from the installed translations path; the test
        // fails if it is not there.
        QVERIFY(chinese.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
        QCoreApplication::installTranslator(&chinese);
        // Captured while the translator is installed.
        const QString inChinese = KeywordPattern(broken.first(), false).errorString();
        compare();
        // Removed so later slots see untranslated messages.
        QCoreApplication::removeTranslator(&chinese);
        // After removal the message changes, so errorString follows the translator installed when
        // it is called.
        QVERIFY2(inChinese != KeywordPattern(broken.first(), false).errorString(), qPrintable(inChinese));
    }

    void gbkTrailByteFixtureIsReal()
    {
        // Guards the fixture above: the title's GBK bytes really hold 0x41.
        QVERIFY(toCp936(QStringLiteral("圓")).contains('A'));
    }

    void seenLinks_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("same");
        QTest::newRow("equal") << QStringLiteral("http://a.example/X") << QStringLiteral("http://a.example/X") << true;
        // The whole address is folded, scheme and host included.
        QTest::newRow("letter case only") << QStringLiteral("http://a.example/X") << QStringLiteral("HTTP://A.EXAMPLE/x") << true;
        QTest::newRow("another address") << QStringLiteral("http://a.example/X") << QStringLiteral("http://a.example/Y") << false;
        // Folding reaches beyond ASCII: Ä and ä are one address.
        QTest::newRow("beyond ASCII") << QStringLiteral("http://b.example/Ä") << QStringLiteral("http://b.example/ä") << true;
        // Next to the capitals, not capitals: '@' is 'A' - 1, '[' is 'Z' + 1, '`' is 'a' - 1.
        QTest::newRow("@ is no A") << QStringLiteral("http://a.example/@") << QStringLiteral("http://a.example/`") << false;
        // '[' and '{' are another such pair that must stay apart.
        QTest::newRow("[ is no Z") << QStringLiteral("http://a.example/[") << QStringLiteral("http://a.example/{") << false;
        QTest::newRow("A and Z") << QStringLiteral("http://a.example/AZaz") << QStringLiteral("http://a.example/azAZ") << true;
        // Characters whose folded form is ASCII, so that one address is folded unit by unit and
        // the other four units at a time.
        QTest::newRow("Kelvin sign") << QStringLiteral("http://a.example/\u212A1") << QStringLiteral("http://a.example/k1") << true;
        // The long s ſ folds to s, the same as S.
        QTest::newRow("long s") << QStringLiteral("http://a.example/\u017Fa") << QStringLiteral("http://a.example/Sa") << true;
        // U+10400 and U+10428 are a case pair outside the BMP, each stored as a surrogate pair,
        // and they fold together.
        QTest::newRow("surrogate pair") << QStringLiteral("http://a.example/\U00010400") << QStringLiteral("http://a.example/\U00010428") << true;
        // U+10400 and U+10401 are different letters and stay apart.
        QTest::newRow("other pair") << QStringLiteral("http://a.example/\U00010400") << QStringLiteral("http://a.example/\U00010401") << false;
        // A one-unit address, shorter than a block of four units.
        QTest::newRow("lengths 1 to 5") << QStringLiteral("a") << QStringLiteral("A") << true;
        QTest::newRow("lengths differ") << QStringLiteral("http://a.example/x") << QStringLiteral("http://a.example/xx") << false;
        // The empty address is a member like any other: it is new once.
        QTest::newRow("empty") << QStringLiteral("") << QStringLiteral("") << true;
    }

    void seenLinks()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, same);
        SeenLinks seen;
        // insert returns true only for an address not seen before.
        QVERIFY(seen.insert(first));
        QVERIFY(!seen.insert(first));
        // The second address is new exactly when it is not the same as the first.
        QCOMPARE(!seen.insert(second), same);
        QCOMPARE(seen.size(), same ? 1 : 2);
        // After clear, every address counts as new again.
        seen.clear();
        QVERIFY(seen.insert(first));
    }

    void seenLinksOfABigPage()
    {
        // Addresses that differ in one character, at every place of a word of four units: each
        // is new once, and again in capitals or with one character beyond ASCII it is not.
        SeenLinks seen;
        // insert's bool results are summed, so added counts the new addresses.
        int added = 0;
        for (int i = 0; i < 20'000; ++i)
            added += seen.insert(QStringLiteral("http://bbs.example.com/thread-%1-1-1.html").arg(i));
        // All 20,000 differ in the thread number, so each one is new.
        QCOMPARE(added, 20'000);
        for (int i = 0; i < 20'000; ++i) {
            QString upper = QStringLiteral("HTTP://BBS.EXAMPLE.COM/THREAD-%1-1-1.HTML").arg(i);
            if (i % 3 == 0)
                upper.replace(QLatin1Char('K'), QChar(0x212A)); // Kelvin sign, folds to k
            // The capitalized copy of each address folds back to one already seen, so none is new.
            QVERIFY2(!seen.insert(upper), qPrintable(upper));
        }
        // No capitalized copy was added: the size stays 20,000.
        QCOMPARE(seen.size(), 20'000);
    }
};

// Builds a main that runs TestTitleFilter under a QCoreApplication with no GUI, which the
// translator test also needs.
QTEST_GUILESS_MAIN(TestTitleFilter)
#include "tst_titlefilter.moc"
