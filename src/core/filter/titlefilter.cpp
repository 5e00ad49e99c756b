#include "core/filter/titlefilter.h"

#include "core/search/settings.h"

#include <QCoreApplication>
#include <QLibrary>

#include <opencc/opencc.h> // its types; the library itself is loaded when needed

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace lumitra {

namespace {

// OpenCC's traditional-to-simplified conversion of every CJK character, each on its own line so
// that no phrase joins two of them: one call builds the whole table (some 20 ms). The library is
// loaded for that call only: programs that never fold Chinese (the scheduler waiting between
// rounds) do not carry it.
std::shared_ptr<const std::vector<char16_t>> simplifiedTable(QString *problem)
{
    QLibrary library(QStringLiteral("opencc"), QStringLiteral("1.1"));
    const auto open = reinterpret_cast<decltype(&opencc_open)>(library.resolve("opencc_open"));
    const auto convert = reinterpret_cast<decltype(&opencc_convert_utf8)>(library.resolve("opencc_convert_utf8"));
    const auto release = reinterpret_cast<decltype(&opencc_convert_utf8_free)>(library.resolve("opencc_convert_utf8_free"));
    const auto close = reinterpret_cast<decltype(&opencc_close)>(library.resolve("opencc_close"));
    if (!open || !convert || !release || !close) {
        *problem = QStringLiteral("繁简视同需要 OpenCC 库（libopencc1.1）：%1").arg(library.errorString());
        return nullptr;
    }
    const opencc_t converter = open("t2s.json");
    if (converter == reinterpret_cast<opencc_t>(-1)) {
        *problem = QStringLiteral("繁简视同需要 OpenCC 的繁体到简体转换表（t2s.json），没有找到");
        return nullptr;
    }
    const std::pair<char16_t, char16_t> ranges[] = {{0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xF900, 0xFAFF}};
    QString all;
    for (const auto &[first, last] : ranges)
        for (char32_t c = first; c <= last; ++c) {
            all += QChar(char16_t(c));
            all += QLatin1Char('\n');
        }
    const QByteArray input = all.toUtf8();
    char *output = convert(converter, input.constData(), size_t(input.size()));
    auto table = std::make_shared<std::vector<char16_t>>(0x10000, char16_t(0));
    if (output) {
        const QStringList converted = QString::fromUtf8(output).split(QLatin1Char('\n'));
        release(output);
        qsizetype i = 0;
        for (const auto &[first, last] : ranges)
            for (char32_t c = first; c <= last; ++c, ++i)
                if (i < converted.size() && converted[i].size() == 1 && converted[i].at(0).unicode() != c)
                    (*table)[c] = converted[i].at(0).unicode();
    }
    close(converter);
    return table;
}

} // namespace

namespace {

// Characters NFKC leaves as they are, among those a board's titles are made of: ASCII, the CJK
// ideographs, Hangul syllables, kana and the common CJK punctuation. Anything else may change
// (an ellipsis, a circled digit, a ligature): the title then takes the whole normalisation.
bool keptByNfkc(char16_t c)
{
    return c < 0xA0 || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xAC00 && c <= 0xD7A3)
           || (c >= 0x3001 && c <= 0x3035) || (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA);
}

} // namespace

TextFolding::TextFolding(const MatchOptions &options)
    : m_options(options)
{
    if (!options.folds())
        return; // nothing to fold: exact
    std::shared_ptr<const std::vector<char16_t>> simplified;
    if (options.foldChinese)
        simplified = simplifiedTable(&m_problem);
    build(simplified.get());
}

void TextFolding::build(const std::vector<char16_t> *simplified)
{
    // Every UTF-16 unit's folded form, in one table, so that a title costs a look-up a character;
    // the units the table cannot fold alone (those NFKC may change otherwise, surrogates) are
    // marked for the slow way.
    auto map = std::make_shared<Table>(); // value-initialised: nothing marked slow yet
    for (char32_t u = 0; u < 0x10000; ++u) {
        char16_t c = char16_t(u);
        bool slow = false;
        if (m_options.foldWidth) {
            if (c >= 0xFF01 && c <= 0xFF5E)
                c = char16_t(c - 0xFEE0);
            else if (c == 0x3000)
                c = u' ';
            else
                slow = !keptByNfkc(c);
        }
        if (simplified && (*simplified)[c])
            c = (*simplified)[c];
        if (m_options.ignoreCase) {
            if (QChar::isSurrogate(c))
                slow = true;
            else
                c = char16_t(QChar::toCaseFolded(char32_t(c)));
        }
        map->folded[u] = c;
        if (slow)
            map->slow[u / 64] |= quint64(1) << (u % 64);
    }
    m_map = std::move(map);
}

QString TextFolding::fold(const QString &text) const
{
    QString out;
    foldInto(text, out);
    return out;
}

void TextFolding::foldInto(const QString &text, QString &out) const
{
    // One pass a title, into a buffer the caller keeps from title to title.
    if (!m_map) {
        out = text;
        return;
    }
    const Table &map = *m_map;
    const qsizetype n = text.size();
    out.resize(n);
    const char16_t *in = reinterpret_cast<const char16_t *>(text.constData());
    char16_t *to = reinterpret_cast<char16_t *>(out.data());
    quint64 slow = 0;
    for (qsizetype i = 0; i < n; ++i) {
        to[i] = map.folded[in[i]];
        slow |= map.slow[in[i] / 64] >> (in[i] % 64);
    }
    slow &= 1;
    if (!slow)
        return;
    // The whole normalisation, then the table (whose width folding NFKC has done), and letter
    // case over pairs of surrogates.
    const QString normalized = m_options.foldWidth ? text.normalized(QString::NormalizationForm_KC) : text;
    out.resize(normalized.size());
    to = reinterpret_cast<char16_t *>(out.data());
    const char16_t *from = reinterpret_cast<const char16_t *>(normalized.constData());
    for (qsizetype i = 0; i < normalized.size(); ++i)
        to[i] = QChar::isSurrogate(from[i]) ? from[i] : map.folded[from[i]];
    if (m_options.ignoreCase)
        out = out.toCaseFolded();
}

struct KeywordPattern::Scratch
{
    pcre2_match_data_16 *data = nullptr;
    pcre2_match_context_16 *context = nullptr; // with a bigger JIT stack, once a pattern needs it
    pcre2_jit_stack_16 *stack = nullptr;
};

void KeywordPattern::ScratchDeleter::operator()(Scratch *s) const
{
    pcre2_match_data_free_16(s->data);
    pcre2_match_context_free_16(s->context);
    pcre2_jit_stack_free_16(s->stack);
    delete s;
}

KeywordPattern::KeywordPattern(const QString &pattern, bool ignoreCase)
{
    // A title with a broken character (half of a surrogate pair, as a forum may cut a long title)
    // is still matched where it is whole.
    uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (ignoreCase)
        options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code_16 *code = pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(pattern.utf16()), PCRE2_SIZE(pattern.size()),
                                           options, &error, &offset, nullptr);
    if (!code) {
        PCRE2_UCHAR16 text[256];
        const int length = pcre2_get_error_message_16(error, text, std::size(text));
        // In the words QRegularExpression would use: Qt's translations carry PCRE2's messages.
        m_error = length > 0 ? QCoreApplication::translate(
                                   "QRegularExpression",
                                   QString::fromUtf16(reinterpret_cast<const char16_t *>(text), length).toLatin1().constData())
                             : QStringLiteral("PCRE2 错误 %1").arg(error);
        m_errorOffset = qsizetype(offset);
        return;
    }
    pcre2_jit_compile_16(code, PCRE2_JIT_COMPLETE); // where there is no JIT, the pattern is interpreted
    m_code.reset(code, pcre2_code_free_16);
}

KeywordPattern::KeywordPattern(const KeywordPattern &other)
    : m_code(other.m_code), m_error(other.m_error), m_errorOffset(other.m_errorOffset)
{
}

KeywordPattern &KeywordPattern::operator=(const KeywordPattern &other)
{
    if (this != &other) {
        m_code = other.m_code;
        m_scratch.reset();
        m_error = other.m_error;
        m_errorOffset = other.m_errorOffset;
    }
    return *this;
}

KeywordPattern::~KeywordPattern() = default;

bool KeywordPattern::matches(const QString &text) const
{
    if (!m_code)
        return false;
    if (!m_scratch) {
        m_scratch.reset(new Scratch);
        m_scratch->data = pcre2_match_data_create_from_pattern_16(m_code.get(), nullptr);
        if (!m_scratch->data)
            return false;
    }
    Scratch &s = *m_scratch;
    const auto run = [&] {
        return pcre2_match_16(m_code.get(), reinterpret_cast<PCRE2_SPTR16>(text.utf16()), PCRE2_SIZE(text.size()), 0, 0,
                              s.data, s.context);
    };
    int result = run();
    if (result == PCRE2_ERROR_JIT_STACKLIMIT && !s.stack) {
        // A pattern that recurses deeply: a JIT stack of up to 512 KB, and again.
        s.context = pcre2_match_context_create_16(nullptr);
        s.stack = pcre2_jit_stack_create_16(32 * 1024, 512 * 1024, nullptr);
        if (s.context && s.stack) {
            pcre2_jit_stack_assign_16(s.context, nullptr, s.stack);
            result = run();
        }
    }
    return result >= 0; // 0: a match with more groups than the match data holds
}

QStringList keywordLines(const QString &memoText)
{
    if (memoText.isEmpty())
        return {};
    QStringList lines = memoText.split(QLatin1Char('\n'));
    if (lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

namespace {

// A pattern without any of the characters that make it more than its text.
bool isLiteral(const QString &pattern)
{
    static const QString special = QStringLiteral("\\^$.|?*+()[]{}");
    return std::none_of(pattern.cbegin(), pattern.cend(), [](QChar c) { return special.contains(c); });
}

// A pattern folded as the titles are. Its ASCII characters are its syntax and stay as they are;
// every other character is text: folded, and escaped where folding made it an ASCII sign (a
// full-width parenthesis is a parenthesis to find, not a group; ＋ is a plus sign, not a repeat).
// Folding therefore never changes what a pattern means, only which titles it finds.
QString foldedPattern(const QString &pattern, const TextFolding &folding)
{
    QString out;
    out.reserve(pattern.size() + 8);
    bool quoted = false; // between \Q and \E, where nothing is syntax
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = pattern.at(i);
        if (c.unicode() >= 0x80) {
            qsizetype end = i;
            while (end < n && pattern.at(end).unicode() >= 0x80)
                ++end;
            for (const QChar f : folding.fold(pattern.mid(i, end - i))) {
                if (f.unicode() < 0x80 && !f.isLetterOrNumber()) {
                    if (quoted && f == QLatin1Char('\\'))
                        out += QStringLiteral("\\E\\\\\\Q"); // a backslash must not end the quote
                    else if (quoted)
                        out += f;
                    else
                        out += QLatin1Char('\\') + f;
                } else {
                    out += f;
                }
            }
            i = end;
            continue;
        }
        const QChar next = i + 1 < n ? pattern.at(i + 1) : QChar();
        if (c != QLatin1Char('\\') || i + 1 == n || (quoted && next != QLatin1Char('E'))) {
            out += c; // inside a quote a backslash is text, unless it ends the quote
            ++i;
            continue;
        }
        if (next.unicode() >= 0x80) {
            // A backslash before a character beyond ASCII only says that it is text, which the
            // folded character now is anyway (escaped where needed).
            ++i;
            continue;
        }
        if (quoted || next == QLatin1Char('Q'))
            quoted = !quoted;
        out += c;
        out += next;
        i += 2;
    }
    return out;
}

} // namespace

TitleFilter::TitleFilter(bool enabled, const QStringList &mustContain, const QStringList &mustNot,
                         const MatchOptions &options)
    : m_enabled(enabled), m_options(options), m_folding(options)
{
    // In pattern mode, a line that is a pattern keeps its text (a case-folded "\\D" would be
    // "\\d"): it is folded for width and script only, and ignores case by its option; a line
    // without a pattern's characters is text, folded as a keyword is.
    MatchOptions textOnly = options;
    textOnly.ignoreCase = false;
    const TextFolding patternFolding(options.regex ? textOnly : MatchOptions{});
    const auto keyword = [&](const QString &line) {
        if (options.regex && !isLiteral(line))
            return Keyword{line, KeywordPattern(options.folds() ? foldedPattern(line, patternFolding) : line,
                                                options.ignoreCase)};
        return Keyword{options.folds() ? m_folding.fold(line) : line, std::nullopt};
    };
    for (const QString &line : mustContain)
        m_mustContain.push_back(keyword(line));
    for (const QString &line : mustNot)
        m_mustNot.push_back(keyword(line));
}

bool TitleFilter::Keyword::occursIn(const QString &folded) const
{
    if (text.isEmpty())
        return false;
    return pattern ? pattern->matches(folded) : folded.contains(text, Qt::CaseSensitive);
}

bool TitleFilter::passes(const QString &title) const
{
    if (!m_enabled)
        return true;
    if (m_options.folds())
        m_folding.foldInto(title, m_buffer);
    const QString &folded = m_options.folds() ? m_buffer : title;
    for (const Keyword &k : m_mustContain)
        if (!k.occursIn(folded))
            return false;
    for (const Keyword &k : m_mustNot)
        if (k.occursIn(folded))
            return false;
    return true;
}

TitleFilter::Verdict TitleFilter::judge(const QString &title) const
{
    Verdict v;
    if (!m_enabled)
        return v;
    if (m_options.folds())
        m_folding.foldInto(title, m_buffer);
    const QString &folded = m_options.folds() ? m_buffer : title;
    for (size_t i = 0; i < m_mustContain.size() && v.lacks < 0; ++i)
        if (!m_mustContain[i].occursIn(folded))
            v.lacks = qsizetype(i);
    for (size_t i = 0; i < m_mustNot.size() && v.holds < 0; ++i)
        if (m_mustNot[i].occursIn(folded))
            v.holds = qsizetype(i);
    return v;
}

Done checkKeywords(const SearchSettings &settings)
{
    if (settings.match.foldChinese) {
        const TextFolding folding(MatchOptions{.foldChinese = true});
        if (!folding.problem().isEmpty())
            return problem(folding.problem());
    }
    if (!settings.match.regex)
        return {};
    const std::pair<const QString *, const char *> lists[] = {{&settings.mustContain, "须包含"}, {&settings.mustNot, "不包含"}};
    for (const auto &[memo, caption] : lists) {
        const QStringList lines = keywordLines(*memo);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const KeywordPattern re(lines[i], false);
            if (!re.isValid())
                return problem(QStringLiteral("“%1”第 %2 行不是有效的正则表达式：%3（第 %4 个字符处）")
                                   .arg(QString::fromUtf8(caption)).arg(i + 1).arg(re.errorString())
                                   .arg(re.errorOffset() + 1));
        }
    }
    return {};
}

namespace {

// The case folding of QString::toCaseFolded, one UTF-16 unit at a time (the simple folding maps
// every unit, surrogates included, to one unit).
inline char32_t foldedAt(const QString &s, qsizetype i)
{
    const char16_t u = s.at(i).unicode();
    if (u < 0x80)
        return (u >= u'A' && u <= u'Z') ? u + 32 : u;
    if (QChar::isHighSurrogate(u) && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
        return QChar::toCaseFolded(QChar::surrogateToUcs4(u, s.at(i + 1).unicode()));
    if (QChar::isLowSurrogate(u) && i > 0 && s.at(i - 1).isHighSurrogate())
        return 0xDC00; // the pair was folded at its high half
    return QChar::toCaseFolded(char32_t(u));
}

} // namespace

namespace {

// Four UTF-16 units of ASCII with their capitals made small, all in one word: a unit at or
// above 'A' gains the 0x80 bit when 0x3F is added, one above 'Z' when 0x25 is.
inline quint64 foldedAsciiWord(quint64 w)
{
    constexpr quint64 lanes = 0x0001000100010001ull;
    const quint64 atLeastA = w + 0x3F * lanes;
    const quint64 aboveZ = w + 0x25 * lanes;
    return w + ((atLeastA & ~aboveZ & 0x80 * lanes) >> 2);
}

inline quint64 mixed(quint64 h, quint64 w)
{
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

} // namespace

size_t SeenLinks::foldedHash(const QString &s) noexcept
{
    // The folded units four to a word, a word mixed in at a time: an address of ASCII (nearly
    // all of them) is folded four units at once; a word with anything else is folded unit by
    // unit into the same word.
    const char16_t *p = reinterpret_cast<const char16_t *>(s.constData());
    const qsizetype n = s.size();
    quint64 h = 0xCBF29CE484222325ull ^ quint64(n);
    for (qsizetype i = 0; i < n; i += 4) {
        quint64 w = 0;
        const qsizetype m = std::min<qsizetype>(4, n - i);
        std::memcpy(&w, p + i, size_t(m) * sizeof(char16_t));
        if (w & 0xFF80FF80FF80FF80ull) {
            w = 0;
            for (qsizetype k = 0; k < m; ++k) {
                const char32_t f = foldedAt(s, i + k);
                w |= quint64(char16_t(f ^ (f >> 16))) << (16 * k);
            }
        } else {
            w = foldedAsciiWord(w);
        }
        h = mixed(h, w);
    }
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    return size_t(h ^ (h >> 32));
}

namespace {

bool equalFolded(const QString &x, const QString &y) noexcept
{
    if (x == y)
        return true;
    if (x.size() != y.size())
        return x.toCaseFolded() == y.toCaseFolded(); // folding may change the length: rare
    for (qsizetype i = 0; i < x.size(); ++i)
        if (x.at(i) != y.at(i) && foldedAt(x, i) != foldedAt(y, i))
            return false;
    return true;
}

} // namespace

void SeenLinks::clear()
{
    m_slots.clear();
    m_addresses.clear();
}

void SeenLinks::grow()
{
    std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(m_slots.empty() ? 64 : m_slots.size() * 2));
    const size_t mask = m_slots.size() - 1;
    for (const Slot &s : old) {
        if (s.index < 0)
            continue;
        size_t at = s.hash & mask;
        while (m_slots[at].index >= 0)
            at = (at + 1) & mask;
        m_slots[at] = s;
    }
}

bool SeenLinks::insert(const QString &address)
{
    if ((m_addresses.size() + 1) * 2 > m_slots.size())
        grow();
    const auto hash = quint32(foldedHash(address));
    const size_t mask = m_slots.size() - 1;
    size_t at = hash & mask;
    for (; m_slots[at].index >= 0; at = (at + 1) & mask)
        if (m_slots[at].hash == hash && equalFolded(m_addresses[size_t(m_slots[at].index)], address))
            return false;
    m_slots[at] = {hash, qint32(m_addresses.size())};
    m_addresses.push_back(address);
    return true;
}

} // namespace lumitra
