/*
 * Parses the compact JSON arrays that page scripts return for a slice of links or of thread rows,
 * using a small hand-written reader. Reader walks a UTF-16 view with two pointers and skips blanks
 * before every token; it reads only single characters, unsigned integers and strings.
 * parseLinkSlice and parseRowSlice read their fixed layouts token by token and append items
 * straight into the caller's list. On any mismatch they shrink that list back to its size on
 * entry, so a failed parse leaves it unchanged.
 */
#include "core/search/linkslice.h"

#include "core/files/integers.h"

namespace lumitra {

namespace {

// A small reader for exactly the JSON that JSON.stringify makes of numbers and strings.
class Reader
{
public:
    // Keeps raw pointers into the view's text, so that text must outlive the Reader.
    explicit Reader(QStringView text) : m_p(text.utf16()), m_end(m_p + text.size()) {}

    // Consumes c only when it is the next non-blank character; on a miss the position stays just
    // past the blanks, so another take can try a different character.
    bool take(char16_t c)
    {
        skipBlanks();
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }
    bool peek(char16_t c)
    {
        skipBlanks();
        return m_p < m_end && *m_p == c;
    }
    bool atEnd()
    {
        skipBlanks();
        return m_p == m_end;
    }

    // Reads a run of decimal digits only: a sign, fraction or exponent is not read, and an empty
    // run gives nullopt. The guard stops a value above 2^50 from taking another digit, so
    // qsizetype cannot overflow; a run of 17 nines is rejected at its 17th digit.
    std::optional<qsizetype> number()
    {
        skipBlanks();
        qsizetype value = 0;
        const char16_t *start = m_p;
        while (m_p < m_end && *m_p >= u'0' && *m_p <= u'9') {
            if (value > (qsizetype(1) << 50))
                return std::nullopt;
            value = value * 10 + (*m_p - u'0');
            ++m_p;
        }
        if (m_p == start)
            return std::nullopt;
        return value;
    }

    std::optional<QString> string()
    {
        if (!take(u'"'))
            return std::nullopt;
        const char16_t *start = m_p;
        // The common case: no escapes, one copy.
        while (m_p < m_end && *m_p != u'"' && *m_p != u'\\')
            ++m_p;
        if (m_p < m_end && *m_p == u'"') {
            QString s(reinterpret_cast<const QChar *>(start), m_p - start);
            ++m_p;
            return s;
        }
        QString s(reinterpret_cast<const QChar *>(start), m_p - start);
        while (m_p < m_end) {
            const char16_t c = *m_p++;
            if (c == u'"')
                return s;
            if (c != u'\\') {
                s.append(QChar(c));
                continue;
            }
            if (m_p == m_end)
                return std::nullopt;
            switch (*m_p++) {
            case u'"': s.append(QLatin1Char('"')); break;
            case u'\\': s.append(QLatin1Char('\\')); break;
            case u'/': s.append(QLatin1Char('/')); break;
            case u'b': s.append(QLatin1Char('\b')); break;
            case u'f': s.append(QLatin1Char('\f')); break;
            case u'n': s.append(QLatin1Char('\n')); break;
            case u'r': s.append(QLatin1Char('\r')); break;
            case u't': s.append(QLatin1Char('\t')); break;
            case u'u': {
                if (m_end - m_p < 4)
                    return std::nullopt;
                char16_t code = 0;
                for (int k = 0; k < 4; ++k) {
                    const int d = hexDigit(*m_p++);
                    if (d < 0)
                        return std::nullopt;
                    code = char16_t(code * 16 + d);
                }
                s.append(QChar(code));
                break;
            }
            default:
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

private:
    void skipBlanks()
    {
        while (m_p < m_end && (*m_p == u' ' || *m_p == u'\n' || *m_p == u'\r' || *m_p == u'\t'))
            ++m_p;
    }

    const char16_t *m_p;
    const char16_t *m_end;
};

} // namespace

std::optional<LinkSlice> parseLinkSlice(QStringView json, QList<Link> *into)
{
    Reader r(json);
    LinkSlice slice;
    QList<Link> &links = into ? *into : slice.links;
    const qsizetype before = links.size();
    // Every error path returns through fail, which cuts the list back to its size on entry, so
    // links from a half-read slice never remain.
    const auto fail = [&]() -> std::optional<LinkSlice> {
        links.resize(before);
        return std::nullopt;
    };
    if (!r.take(u'['))
        return fail();
    const auto total = r.number();
    if (!total || !r.take(u','))
        return fail();
    const auto next = r.number();
    // next may equal total, as in the last slice, but may never exceed it.
    if (!next || *next > *total || !r.take(u',') || !r.take(u'['))
        return fail();
    slice.total = *total;
    slice.next = *next;
    if (!r.take(u']')) {
        for (;;) {
            auto text = r.string();
            if (!text || !r.take(u','))
                return fail();
            auto href = r.string();
            if (!href)
                return fail();
            links.append(Link{std::move(*text), std::move(*href)});
            if (r.take(u']'))
                break;
            if (!r.take(u','))
                return fail();
        }
    }
    // The trailing fields are optional but ordered: signin, then nextPage, then challenge, each
    // read only when the one before it is present.
    if (r.take(u',')) {
        const auto signin = r.number();
        if (!signin)
            return fail();
        slice.signin = *signin != 0;
        if (r.take(u',')) {
            auto nextPage = r.string();
            if (!nextPage)
                return fail();
            slice.nextPage = std::move(*nextPage);
            if (r.take(u',')) {
                auto challenge = r.string();
                if (!challenge)
                    return fail();
                slice.challenge = std::move(*challenge);
            }
        }
    }
    // Anything after the closing bracket other than blanks rejects the whole slice.
    if (!r.take(u']') || !r.atEnd())
        return fail();
    return slice;
}

// Follows the same rules as parseLinkSlice, but here signin and reason are required, and next is
// bounded by rows rather than by total.
std::optional<RowSlice> parseRowSlice(QStringView json, QList<RowDescription> &into)
{
    Reader r(json);
    RowSlice slice;
    const qsizetype before = into.size();
    const auto fail = [&]() -> std::optional<RowSlice> {
        into.resize(before);
        return std::nullopt;
    };
    if (!r.take(u'['))
        return fail();
    const auto total = r.number();
    if (!total || !r.take(u','))
        return fail();
    const auto rows = r.number();
    if (!rows || !r.take(u','))
        return fail();
    const auto next = r.number();
    if (!next || *next > *rows || !r.take(u',') || !r.take(u'['))
        return fail();
    slice.total = *total;
    slice.rows = *rows;
    slice.next = *next;
    bool first = true;
    // Commas are read only between rows, so a leading or trailing comma in the list fails the
    // parse.
    while (!r.take(u']')) {
        if (!first && !r.take(u','))
            return fail();
        first = false;
        RowDescription row;
        if (!r.take(u'[') || !r.take(u'['))
            return fail();
        bool firstItem = true;
        while (!r.take(u']')) {
            if (!firstItem && !r.take(u','))
                return fail();
            firstItem = false;
            // Each item has exactly four fields, and its kind must be 0, 1 or 2; number() never
            // yields a negative value.
            const auto kind = r.number();
            if (!kind || *kind > 2 || !r.take(u','))
                return fail();
            auto text = r.string();
            if (!text || !r.take(u','))
                return fail();
            auto href = r.string();
            if (!href || !r.take(u','))
                return fail();
            auto marks = r.string();
            if (!marks)
                return fail();
            // Maps 2 to Title and 1 to Link; 0 is the only other value that reaches here, and it
            // becomes Text.
            row.items.append({*kind == 2 ? RowItem::Kind::Title : *kind == 1 ? RowItem::Kind::Link : RowItem::Kind::Text,
                              std::move(*text), std::move(*href), std::move(*marks)});
        }
        if (!r.take(u','))
            return fail();
        auto marks = r.string();
        if (!marks || !r.take(u','))
            return fail();
        auto section = r.string();
        if (!section || !r.take(u']'))
            return fail();
        row.marks = std::move(*marks);
        row.section = std::move(*section);
        into.append(std::move(row));
    }
    if (!r.take(u','))
        return fail();
    const auto signin = r.number();
    if (!signin || !r.take(u','))
        return fail();
    slice.signin = *signin != 0;
    auto reason = r.string();
    if (!reason)
        return fail();
    slice.reason = std::move(*reason);
    if (r.take(u',')) {
        auto nextPage = r.string();
        if (!nextPage)
            return fail();
        slice.nextPage = std::move(*nextPage);
        if (r.take(u',')) {
            auto challenge = r.string();
            if (!challenge)
                return fail();
            slice.challenge = std::move(*challenge);
        }
    }
    if (!r.take(u']') || !r.atEnd())
        return fail();
    return slice;
}

} // namespace lumitra
