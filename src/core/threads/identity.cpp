#include "core/threads/identity.h"

#include <QStringTokenizer>
#include <QVarLengthArray>

namespace lumitra {

namespace {

bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool allDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (!isDigit(c))
            return false;
    return true;
}

bool isHex(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

bool same(QStringView a, QLatin1StringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool startsWith(QStringView a, QLatin1StringView b)
{
    return a.startsWith(b, Qt::CaseInsensitive);
}

// The parameters that name a thread; `t` only where the page is a topic's or a thread's.
bool namesThread(QStringView name, QStringView lastSegment)
{
    for (const char *n : {"tid", "topic", "topicid", "topic_id", "threadid", "thread_id", "thread"})
        if (same(name, QLatin1StringView(n)))
            return true;
    return same(name, QLatin1StringView("t"))
           && (lastSegment.contains(QLatin1StringView("topic"), Qt::CaseInsensitive)
               || lastSegment.contains(QLatin1StringView("thread"), Qt::CaseInsensitive)
               || same(lastSegment, QLatin1StringView("read.php")));
}

// Parameters that say nothing of which page it is: a session, where the visitor came from,
// tracking, highlighting.
bool volatileParameter(QStringView name, QStringView value)
{
    for (const char *n : {"sid", "phpsessid", "jsessionid", "sessionid", "session_id", "extra", "from", "fromuid", "spm",
                          "highlight", "hilit", "_"})
        if (same(name, QLatin1StringView(n)))
            return true;
    if (startsWith(name, QLatin1StringView("utm_")))
        return true;
    // vBulletin's s= is a 32-digit hexadecimal session.
    if (same(name, QLatin1StringView("s")) && value.size() == 32) {
        for (const QChar c : value)
            if (!isHex(c))
                return false;
        return true;
    }
    return false;
}

// Parameters that say where in a thread a link points (a page of it, a post, the last post), for
// a thread its path names.
bool placeInThread(QStringView name)
{
    for (const char *n : {"page", "start", "pn", "p", "goto", "action", "see_lz", "postdays", "postorder", "view", "post"})
        if (same(name, QLatin1StringView(n)))
            return true;
    return false;
}

// The path with a thread's rewritten or bookmarked forms brought to the thread alone; true when
// the path names a thread by itself.
bool settlePath(QString &path)
{
    // ;jsessionid=… and its kin end a segment's name.
    for (qsizetype semi; (semi = path.indexOf(QLatin1Char(';'))) >= 0;) {
        qsizetype end = path.indexOf(QLatin1Char('/'), semi);
        path.remove(semi, (end < 0 ? path.size() : end) - semi);
    }
    QVarLengthArray<QStringView, 16> segments;
    for (const QStringView s : QStringView(path).tokenize(u'/'))
        segments.append(s);
    QString settled;
    settled.reserve(path.size());
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QStringView s = segments[i];
        const QStringView next = i + 1 < segments.size() ? segments[i + 1] : QStringView();
        if (i > 0)
            settled += QLatin1Char('/');
        // thread-123-1-2.html, thread-123-page-2.html, thread-123-lastpost.html: thread-123.
        if (startsWith(s, QLatin1StringView("thread-")) && (s.endsWith(QLatin1StringView(".html"), Qt::CaseInsensitive)
                                                            || s.endsWith(QLatin1StringView(".htm"), Qt::CaseInsensitive))) {
            qsizetype d = 7;
            while (d < s.size() && isDigit(s[d]))
                ++d;
            if (d > 7) {
                settled += s.left(d);
                settled += QLatin1StringView(".html");
                if (i + 1 == segments.size())
                    return path = settled, true;
                continue;
            }
        }
        // /topic/123/slug/7, /d/12-slug/3, /t/slug/123/45, /threads/title.123/page-2: the
        // thread's number ends the path.
        if (same(s, QLatin1StringView("topic")) || same(s, QLatin1StringView("d")) || same(s, QLatin1StringView("t"))
            || same(s, QLatin1StringView("threads")) || same(s, QLatin1StringView("p"))) {
            QStringView id;
            if (!next.isEmpty() && (same(s, QLatin1StringView("threads")) || !next.contains(QLatin1Char('.')))) {
                qsizetype d = 0;
                while (d < next.size() && isDigit(next[d]))
                    ++d;
                if (d > 0 && (d == next.size() || next[d] == QLatin1Char('-')))
                    id = next.left(d); // /topic/123…, /d/12-slug
                else if (same(s, QLatin1StringView("threads")) && next.lastIndexOf(QLatin1Char('.')) >= 0
                         && allDigits(next.mid(next.lastIndexOf(QLatin1Char('.')) + 1)))
                    id = next.mid(next.lastIndexOf(QLatin1Char('.')) + 1); // /threads/title.123
                else if (same(s, QLatin1StringView("t")) && i + 2 < segments.size()) {
                    const QStringView after = segments[i + 2];
                    if (allDigits(after))
                        id = after; // /t/slug/123
                }
            }
            if (!id.isEmpty()) {
                settled += s;
                settled += QLatin1Char('/');
                settled += id;
                return path = settled, true;
            }
        }
        settled += s;
    }
    path = settled;
    return false;
}

} // namespace

QString threadKey(QStringView address)
{
    QStringView rest = address.trimmed();
    if (const qsizetype hash = rest.indexOf(QLatin1Char('#')); hash >= 0)
        rest = rest.left(hash).trimmed();
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    QStringView query = question >= 0 ? rest.mid(question + 1) : QStringView();
    QStringView before = question >= 0 ? rest.left(question) : rest;
    // scheme://host stays as it is; the path follows the rules.
    qsizetype pathAt = 0;
    if (const qsizetype scheme = before.indexOf(QLatin1StringView("://")); scheme >= 0) {
        const qsizetype slash = before.indexOf(QLatin1Char('/'), scheme + 3);
        pathAt = slash < 0 ? before.size() : slash;
    }
    QString path = before.mid(pathAt).toString();
    const bool threadPath = settlePath(path);
    const QStringView lastSegment = QStringView(path).mid(path.lastIndexOf(QLatin1Char('/')) + 1);

    QString key;
    key.reserve(address.size());
    key += before.left(pathAt);
    key += path;
    // A thread named by a parameter: that parameter alone.
    QString kept;
    for (const QStringView pair : query.tokenize(u'&', Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QStringView name = eq < 0 ? pair : pair.left(eq);
        const QStringView value = eq < 0 ? QStringView() : pair.mid(eq + 1);
        if (allDigits(value) && namesThread(name, lastSegment)) {
            // A board's two forms of one thread (forum.php?mod=viewthread&tid=123, and
            // thread-123-1-1.html where addresses are rewritten) are one.
            if (same(name, QLatin1StringView("tid"))
                && (same(lastSegment, QLatin1StringView("forum.php")) || same(lastSegment, QLatin1StringView("viewthread.php"))
                    || same(lastSegment, QLatin1StringView("redirect.php")))) {
                key.chop(lastSegment.size());
                key += QLatin1StringView("thread-");
                key += value;
                key += QLatin1StringView(".html");
                return key.toCaseFolded();
            }
            kept = pair.toString();
            break;
        }
    }
    if (kept.isEmpty()) {
        for (const QStringView pair : query.tokenize(u'&', Qt::SkipEmptyParts)) {
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            const QStringView name = eq < 0 ? pair : pair.left(eq);
            if (volatileParameter(name, eq < 0 ? QStringView() : pair.mid(eq + 1)) || (threadPath && placeInThread(name)))
                continue;
            if (!kept.isEmpty())
                kept += QLatin1Char('&');
            kept += pair;
        }
    }
    if (!kept.isEmpty())
        key += QLatin1Char('?') + kept;
    return key.toCaseFolded();
}

} // namespace lumitra
