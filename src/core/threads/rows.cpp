#include "core/threads/rows.h"

#include "core/threads/identity.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace lumitra {

namespace {

// What the engines have in common, as data: the marks each of them puts on the parts of a row.
// Classes and words are matched whole (as tokens), case folded; "…" entries as parts of a mark.
struct Marks
{
    QStringList stickyTokens{QStringLiteral("sticky"), QStringLiteral("stickied"), QStringLiteral("pinned"),
                             QStringLiteral("pin"), QStringLiteral("announce"), QStringLiteral("announcement"),
                             QStringLiteral("thread_top"), QStringLiteral("top_thread"), QStringLiteral("global-announce")};
    // In ids, data and the names of pictures: Discuz's stickthread_12 and pin_1.gif, Tieba's
    // "is_top":1, a thumb tack, a badge, a star in the row's corner.
    QStringList stickyParts{QStringLiteral("stickthread"), QStringLiteral("pin_"), QStringLiteral("thumb-tack"),
                            QStringLiteral("thumbtack"), QStringLiteral("置顶"), QStringLiteral("\"is_top\":1"),
                            QStringLiteral("\"is_top\":true"), QStringLiteral("sticky"), QStringLiteral("pinned"),
                            QStringLiteral("announce"), QStringLiteral("global_top"), QStringLiteral("corner_star")};
    // A heading of the part of a list, or a word standing alone in the row.
    QStringList stickyWords{QStringLiteral("置顶"), QStringLiteral("置顶帖"), QStringLiteral("置顶主题"), QStringLiteral("公告"),
                            QStringLiteral("重要主题"), QStringLiteral("全局置顶"), QStringLiteral("sticky"),
                            QStringLiteral("stickies"), QStringLiteral("sticky threads"), QStringLiteral("sticky topics"),
                            QStringLiteral("pinned"), QStringLiteral("announcement"), QStringLiteral("announcements"),
                            QStringLiteral("important"), QStringLiteral("important threads"), QStringLiteral("important topics")};

    // Labels of counts, in the text beside a number.
    QStringList replyWords{QStringLiteral("回复"), QStringLiteral("回帖"), QStringLiteral("回覆"), QStringLiteral("replies"),
                           QStringLiteral("reply"), QStringLiteral("comments"), QStringLiteral("comment"),
                           QStringLiteral("评论"), QStringLiteral("answers"), QStringLiteral("回答")};
    QStringList postWords{QStringLiteral("posts"), QStringLiteral("post"), QStringLiteral("帖子"), QStringLiteral("帖數"),
                          QStringLiteral("帖数")}; // the thread's posts, its first one among them
    QStringList viewWords{QStringLiteral("views"), QStringLiteral("view"), QStringLiteral("查看"), QStringLiteral("浏览"),
                          QStringLiteral("瀏覽"), QStringLiteral("阅读"), QStringLiteral("点击"), QStringLiteral("hits"),
                          QStringLiteral("clicks"), QStringLiteral("reads")};
    QStringList otherWords{QStringLiteral("votes"), QStringLiteral("vote"), QStringLiteral("likes"), QStringLiteral("like"),
                           QStringLiteral("points"), QStringLiteral("score"), QStringLiteral("赞"), QStringLiteral("票")};
    // Labels of counts in classes.
    QStringList replyTokens{QStringLiteral("replies"), QStringLiteral("reply"), QStringLiteral("posts"),
                            QStringLiteral("rep_num"), QStringLiteral("reply_num"), QStringLiteral("count_livid"),
                            QStringLiteral("replycount"), QStringLiteral("reply-count"), QStringLiteral("comments"),
                            QStringLiteral("threadlist_rep_num"), QStringLiteral("discussionlistitem-count"),
                            QStringLiteral("answers")};
    QStringList viewTokens{QStringLiteral("views"), QStringLiteral("viewcount"), QStringLiteral("view-count"),
                           QStringLiteral("hits"), QStringLiteral("clicks")};
    QStringList otherTokens{QStringLiteral("votes"), QStringLiteral("likes"), QStringLiteral("score")};
    // Per-thread page links, which are numbers too.
    QStringList pageTokens{QStringLiteral("tps"), QStringLiteral("pages"), QStringLiteral("pagination"),
                           QStringLiteral("pagejump"), QStringLiteral("pagenav"), QStringLiteral("smalltext"),
                           QStringLiteral("topic-pages"), QStringLiteral("page"), QStringLiteral("pagelink")};

    // Who started the thread: the first link of the row that goes to a person.
    QStringList authorTokens{QStringLiteral("author"), QStringLiteral("username"), QStringLiteral("user"),
                             QStringLiteral("poster"), QStringLiteral("member"), QStringLiteral("uname"),
                             QStringLiteral("frs-author-name"), QStringLiteral("j_user_card"), QStringLiteral("creator"),
                             QStringLiteral("owner"), QStringLiteral("topic-author"), QStringLiteral("username-coloured"),
                             QStringLiteral("discussionlistitem-author"), QStringLiteral("by")};
    QStringList authorAddresses{QStringLiteral("uid="), QStringLiteral("space-uid-"), QStringLiteral("mode=viewprofile"),
                                QStringLiteral("/u/"), QStringLiteral("/user/"), QStringLiteral("/users/"),
                                QStringLiteral("/member/"), QStringLiteral("/members/"), QStringLiteral("member.php"),
                                QStringLiteral("/home/main"), QStringLiteral("/people/"), QStringLiteral("/profile"),
                                QStringLiteral("action=profile"), QStringLiteral("mod=space"), QStringLiteral("/@")};
    QStringList authorPrefixes{QStringLiteral("by "), QStringLiteral("作者："), QStringLiteral("作者:"), QStringLiteral("作者"),
                               QStringLiteral("楼主："), QStringLiteral("楼主"), QStringLiteral("发帖人：")};
    QStringList timeTokens{QStringLiteral("time"), QStringLiteral("date"), QStringLiteral("datetime"),
                           QStringLiteral("postdate"), QStringLiteral("timeago"), QStringLiteral("relative-date")};
};

const Marks &marks()
{
    static const Marks table;
    return table;
}

QString collapsed(const QString &text)
{
    return text.simplified();
}

// The tokens of a mark ("row bg1 sticky|dl|Sticky topic"): its classes and words, case folded.
QStringList tokensOf(const QString &mark)
{
    const QString folded = mark.toCaseFolded();
    QStringList tokens;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= folded.size(); ++i) {
        const char16_t c = i < folded.size() ? folded[i].unicode() : u' ';
        const bool separator = c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'|' || c == u',' || c == u';'
                               || c == u':' || c == u'(' || c == u')' || c == u'[' || c == u']' || c == u'{' || c == u'}'
                               || c == u'"' || c == u'\'' || c == u'<' || c == u'>' || c == u'/' || c == 0x3000;
        if (separator) {
            if (start >= 0)
                tokens << folded.mid(start, i - start);
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    return tokens;
}

bool anyToken(const QStringList &tokens, const QStringList &wanted)
{
    for (const QString &t : tokens)
        if (wanted.contains(t))
            return true;
    return false;
}

bool anyPartFolded(const QString &folded, const QStringList &parts)
{
    for (const QString &p : parts)
        if (folded.contains(p))
            return true;
    return false;
}

bool anyPart(const QString &text, const QStringList &parts)
{
    return anyPartFolded(text.toCaseFolded(), parts);
}

bool isWord(const QString &text, const QStringList &words)
{
    // The word without the brackets, colons and blanks around it.
    const auto around = [](QChar c) {
        static const QString signs = QStringLiteral("[]【】()（）:：");
        return c.isSpace() || signs.contains(c);
    };
    qsizetype from = 0, to = text.size();
    while (from < to && around(text[from]))
        ++from;
    while (to > from && around(text[to - 1]))
        --to;
    if (to - from > 40)
        return false; // no label is that long
    return words.contains(QStringView(text).mid(from, to - from).toString().toCaseFolded());
}

bool allDigitsOrSigns(const QString &text)
{
    static const QRegularExpression numeric(QStringLiteral("^[\\d\\s,.]+$"));
    return numeric.match(text).hasMatch();
}

// A number as pages show counts, and what follows it.
struct Count
{
    qint64 value = -1;
    QString rest;
};

Count readCount(const QString &given)
{
    // A count begins with a digit (after blanks).
    qsizetype first = 0;
    while (first < given.size() && given[first].isSpace())
        ++first;
    if (first == given.size() || given[first].unicode() < u'0' || given[first].unicode() > u'9')
        return {};
    static const QRegularExpression count(QStringLiteral("^\\s*(\\d{1,3}(?:,\\d{3})+|\\d+(?:\\.\\d+)?)\\s*([kKmMwW万千]?)(?![\\d:\\-/.年月日])\\s*(.*)$"));
    const QRegularExpressionMatch m = count.match(given);
    if (!m.hasMatch())
        return {};
    double value = m.captured(1).remove(QLatin1Char(',')).toDouble();
    const QString unit = m.captured(2).toLower();
    if (unit == QLatin1String("k") || unit == QStringLiteral("千"))
        value *= 1000;
    else if (unit == QLatin1String("m"))
        value *= 1000000;
    else if (unit == QLatin1String("w") || unit == QStringLiteral("万"))
        value *= 10000;
    // Digits beyond any count a page could mean (an id, a run of noise) are no count.
    if (!(value < 1e15))
        return {};
    return {qint64(value + 0.5), m.captured(3).trimmed()};
}

enum class Meaning { None, Replies, Posts, Views, Other };

Meaning meaningOfWords(const QString &text)
{
    const Marks &k = marks();
    if (text.isEmpty())
        return Meaning::None;
    if (isWord(text, k.replyWords))
        return Meaning::Replies;
    if (isWord(text, k.postWords))
        return Meaning::Posts;
    if (isWord(text, k.viewWords))
        return Meaning::Views;
    if (isWord(text, k.otherWords))
        return Meaning::Other;
    return Meaning::None;
}

Meaning meaningOfMarks(const QStringList &tokens)
{
    const Marks &k = marks();
    if (anyToken(tokens, k.otherTokens))
        return Meaning::Other;
    if (anyToken(tokens, k.viewTokens))
        return Meaning::Views;
    if (anyToken(tokens, k.replyTokens))
        return Meaning::Replies;
    return Meaning::None;
}

// A mark's parts: its class, its parent's class, its title ("a|b|c").
QString titleOf(const QString &mark)
{
    const qsizetype bar = mark.lastIndexOf(QLatin1Char('|'));
    return bar < 0 ? QString() : mark.mid(bar + 1);
}

bool looksLikeTime(const QString &text)
{
    // Every time shown has a digit in it, or says which day.
    if (text.isEmpty() || text.size() > 40)
        return false;
    bool digit = false;
    for (const QChar c : text)
        if (c.unicode() >= u'0' && c.unicode() <= u'9') {
            digit = true;
            break;
        }
    if (!digit && !text.contains(QStringLiteral("天")) && !text.contains(QStringLiteral("刚刚"))
        && !text.contains(QLatin1String("day"), Qt::CaseInsensitive) && !text.contains(QLatin1String("just"), Qt::CaseInsensitive))
        return false;
    static const QRegularExpression time(QStringLiteral(
        "(\\d{4}[-/.年]\\d{1,2}(?:[-/.月]\\d{1,2})?|\\d{1,2}[-/]\\d{1,2}\\s+\\d{1,2}:\\d{2}|\\b\\d{1,2}:\\d{2}\\b|\\d+\\s*(?:秒|分钟|小时|天|周|个月|年)前"
        "|昨天|前天|今天|刚刚|\\b\\d+\\s*(?:s|m|h|d|w|mo|y|sec|min|mins|hour|hours|day|days|week|weeks|month|months|year|years)\\b(?:\\s+ago)?"
        "|\\byesterday\\b|\\btoday\\b|\\bjust now\\b)"),
        QRegularExpression::CaseInsensitiveOption);
    return text.size() <= 40 && time.match(text).hasMatch();
}

// Whether an element is one the page hides (its class says so).
bool hidden(const QString &mark)
{
    const qsizetype bar = mark.indexOf(QLatin1Char('|'));
    const QString own = bar < 0 ? mark : mark.left(bar);
    if (!own.contains(QLatin1String("hid"), Qt::CaseInsensitive) && !own.contains(QLatin1String("none"), Qt::CaseInsensitive)
        && !own.contains(QLatin1String("invisible"), Qt::CaseInsensitive) && !own.contains(QLatin1String("only"), Qt::CaseInsensitive))
        return false;
    static const QStringList hiding{QStringLiteral("hidden"), QStringLiteral("hide"), QStringLiteral("d-none"),
                                    QStringLiteral("invisible"), QStringLiteral("visually-hidden"), QStringLiteral("sr-only")};
    return anyToken(tokensOf(own), hiding);
}

// Whether a heading begins with one of the words (a whole word: "Announcements Replies Views",
// never "隐藏置顶帖").
bool beginsWithWord(const QString &heading, const QStringList &words)
{
    const QString folded = heading.simplified().toCaseFolded();
    for (const QString &w : words) {
        if (!folded.startsWith(w))
            continue;
        if (folded.size() == w.size())
            return true;
        const QChar next = folded.at(w.size());
        if (!next.isLetterOrNumber())
            return true;
    }
    return false;
}

// A person's name where an address names them: /u/alice, /user/alice, /member/alice, /@alice,
// ?un=alice, ?username=alice.
QString nameInAddress(const QString &href)
{
    static const QRegularExpression path(QStringLiteral("/(?:u|user|users|member|members|people|profile)/([^/?#]+)|/@([^/?#]+)"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression query(QStringLiteral("[?&](?:un|username|user|name)=([^&#]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatch m = path.match(href);
    QString name = m.hasMatch() ? (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1)) : QString();
    if (name.isEmpty())
        if (m = query.match(href); m.hasMatch())
            name = m.captured(1);
    name.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(name.toUtf8()).trimmed();
}

// A person's name in a link's title ("alice - Original Poster", "alice started 2 days ago").
QString nameInTitle(const QString &mark)
{
    const QString title = titleOf(mark).simplified();
    const qsizetype end = title.indexOf(QRegularExpression(QStringLiteral("\\s")));
    return end < 0 ? title : title.left(end);
}

// The name after "by", "作者：" and the like, up to what follows it.
QString nameAfterPrefix(const QString &text)
{
    static const QRegularExpression prefixed(QStringLiteral("^(?:by|作者|楼主|发帖人|发起人|posted by)\\s*[:：]?\\s*([^\\s»|·•,，:：]+)"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = prefixed.match(text);
    if (!m.hasMatch())
        return {};
    const QString name = m.captured(1);
    return looksLikeTime(name) ? QString() : name;
}

// A text that is only such a prefix ("作者：", "by").
bool isPrefixAlone(const QString &text)
{
    static const QRegularExpression alone(QStringLiteral("^(?:by|作者|楼主|发帖人|发起人|posted by)\\s*[:：]?$"),
                                          QRegularExpression::CaseInsensitiveOption);
    return alone.match(text).hasMatch();
}

// A time, unless it is a count with its label ("2 Replies" is no time, "2h" is).
bool isTimeNotCount(const QString &text)
{
    const Count asCount = readCount(text);
    return asCount.value < 0 || (!asCount.rest.isEmpty() && meaningOfWords(asCount.rest) == Meaning::None);
}

} // namespace

qint64 shownCount(const QString &text)
{
    return readCount(text).value;
}

std::optional<ThreadRow> readThreadRow(const RowDescription &row)
{
    const Marks &k = marks();
    const RowItem *title = nullptr;
    for (const RowItem &item : row.items)
        if (item.kind == RowItem::Kind::Title)
            title = &item;
    if (!title)
        return std::nullopt;
    ThreadRow t;
    t.title = collapsed(title->text);
    t.address = title->href;
    // Never a title that is empty, a count or a page number.
    if (t.title.isEmpty() || allDigitsOrSigns(t.title))
        return std::nullopt;
    const QString key = threadKey(t.address);

    // What the page hides (an engine draws every mark and hides those that do not apply) says
    // nothing of the thread.
    struct Seen
    {
        const RowItem *item;
        QString text;
        QString marks; // case folded
        QStringList tokens;
    };
    QList<Seen> items;
    items.reserve(row.items.size());
    for (const RowItem &item : row.items) {
        if (&item == title || hidden(item.marks))
            continue;
        QString folded = item.marks.toCaseFolded();
        QStringList tokens = tokensOf(folded);
        items.append({&item, collapsed(item.text), std::move(folded), std::move(tokens)});
    }

    // Pinned: as the engine marks it, on the row, on something in it, or by its section.
    bool sticky = anyToken(tokensOf(row.marks), k.stickyTokens) || anyPart(row.marks, k.stickyParts)
                  || beginsWithWord(row.section, k.stickyWords);
    for (const Seen &s : std::as_const(items)) {
        if (sticky)
            break;
        sticky = anyToken(s.tokens, k.stickyTokens) || anyPartFolded(s.marks, k.stickyParts)
                 || (s.item->kind == RowItem::Kind::Text && isWord(s.text, k.stickyWords));
    }
    t.sticky = sticky;

    // The author: the first link to a person (its name from its address where the link shows a
    // picture or nothing), else a name after "by", "作者：" and the like.
    for (const Seen &s : std::as_const(items)) {
        const RowItem &item = *s.item;
        if (item.kind != RowItem::Kind::Link || allDigitsOrSigns(s.text) || looksLikeTime(s.text))
            continue;
        const bool person = anyToken(s.tokens, k.authorTokens) || anyPart(item.href, k.authorAddresses);
        if (!person)
            continue;
        const bool picture = s.text.isEmpty() || s.tokens.contains(QStringLiteral("avatar"));
        t.author = picture ? nameInAddress(item.href) : s.text;
        if (t.author.isEmpty() && picture)
            t.author = nameInTitle(item.marks);
        if (!t.author.isEmpty())
            break;
    }
    if (t.author.isEmpty())
        for (qsizetype i = 0; i < items.size() && t.author.isEmpty(); ++i) {
            const Seen &s = items[i];
            if (s.item->kind != RowItem::Kind::Text)
                continue;
            t.author = nameAfterPrefix(s.text);
            // "作者：" alone, the name in what follows it.
            if (t.author.isEmpty() && i + 1 < items.size() && isPrefixAlone(s.text)) {
                const QString next = items[i + 1].text;
                if (!next.isEmpty() && next.size() <= 40 && !looksLikeTime(next) && !allDigitsOrSigns(next))
                    t.author = next;
            }
        }

    // The time: the first one marked as a time, else the first that reads as one.
    for (const Seen &s : std::as_const(items))
        if (!s.text.isEmpty() && s.text.size() <= 40 && anyToken(s.tokens, k.timeTokens) && isTimeNotCount(s.text)) {
            t.time = s.text;
            break;
        }
    if (t.time.isEmpty())
        for (const Seen &s : std::as_const(items))
            if (looksLikeTime(s.text) && isTimeNotCount(s.text)) {
                t.time = s.text;
                break;
            }

    // Counts: a number standing alone, or with its label; a numeric link only where it is a
    // count (labelled, or going to the thread itself, or a script's), never a page of it. Those
    // the page labels come first; unlabelled ones fill what is left, replies before views.
    struct Found
    {
        Meaning meaning;
        qint64 value;
    };
    QList<Found> counts;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Seen &s = items[i];
        const RowItem &item = *s.item;
        if (s.text == t.time && !t.time.isEmpty())
            continue;
        Count c = readCount(s.text);
        Meaning meaning = Meaning::None;
        if (c.value < 0) {
            // The label first: "回复：3", "Views: 1,204".
            static const QRegularExpression labelled(QStringLiteral("^(\\S+?)\\s*[:：]\\s*(\\S+)$"));
            const QRegularExpressionMatch m = labelled.match(s.text);
            if (!m.hasMatch())
                continue;
            meaning = meaningOfWords(m.captured(1));
            c = readCount(m.captured(2));
            if (meaning == Meaning::None || c.value < 0 || !c.rest.isEmpty())
                continue;
        } else {
            meaning = meaningOfWords(c.rest);
        }
        if (!c.rest.isEmpty() && meaning == Meaning::None)
            continue; // "3 天前", "12楼": no count
        if (meaning == Meaning::None)
            meaning = meaningOfMarks(s.tokens);
        if (meaning == Meaning::None && i + 1 < items.size() && items[i + 1].item->kind == RowItem::Kind::Text)
            meaning = meaningOfWords(items[i + 1].text); // a label after it ("12", "Posts")
        if (item.kind == RowItem::Kind::Link) {
            const bool toItself = threadKey(item.href) == key && !item.href.contains(QLatin1String("page="), Qt::CaseInsensitive)
                                  && !item.href.contains(QLatin1String("start="), Qt::CaseInsensitive);
            const bool script = item.href.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive);
            if (anyToken(s.tokens, k.pageTokens) || (meaning == Meaning::None && !toItself && !script))
                continue;
        }
        // The exact number where the page keeps it in a title ("1.2k" shown, 1234 meant).
        qint64 value = c.value;
        if (const Count exact = readCount(titleOf(item.marks)); exact.value >= 0 && exact.rest.isEmpty())
            value = exact.value;
        counts.append({meaning, value});
    }
    for (const Found &f : std::as_const(counts)) {
        switch (f.meaning) {
        case Meaning::Replies:
            if (t.replies < 0)
                t.replies = f.value;
            break;
        case Meaning::Posts:
            if (t.replies < 0)
                t.replies = std::max<qint64>(0, f.value - 1);
            break;
        case Meaning::Views:
            if (t.views < 0)
                t.views = f.value;
            break;
        case Meaning::Other:
        case Meaning::None:
            break;
        }
    }
    bool unlabelledViews = false;
    for (const Found &f : std::as_const(counts)) {
        if (f.meaning != Meaning::None)
            continue;
        if (t.replies < 0)
            t.replies = f.value;
        else if (t.views < 0 && !unlabelledViews)
            t.views = f.value, unlabelledViews = true;
    }
    // Counts the engine keeps in the row's data (Tieba's "reply_num").
    if (t.replies < 0) {
        static const QRegularExpression data(QStringLiteral("\"(?:reply_num|replies|reply_count|posts_count)\"\\s*:\\s*(\\d+)"));
        if (const QRegularExpressionMatch m = data.match(row.marks); m.hasMatch())
            t.replies = m.captured(1).toLongLong();
    }
    return t;
}

} // namespace lumitra
