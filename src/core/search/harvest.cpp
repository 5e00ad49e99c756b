#include "core/search/harvest.h"

#include "core/base/errors.h"
#include "core/search/linkmemory.h"
#include "core/search/outcome.h"
#include "core/threads/identity.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace lumitra {

PageFilter::PageFilter(const SearchSettings &s)
    : filter(s.filterEnabled, keywordLines(s.mustContain), keywordLines(s.mustNot), s.match)
{
    // The page's own check is exact: with any match option every link comes back and the
    // filter here decides.
    prefilter.enabled = s.filterEnabled && s.match.isExact();
    prefilter.mustContain = keywordLines(s.mustContain);
    prefilter.mustNot = keywordLines(s.mustNot);
    threads = s.threads;
    followed = QSet<QString>(s.followed.begin(), s.followed.end());
    keepDispositions = s.keepDispositions;
    proxy = s.proxy;
    if (keepDispositions)
        prefilter.enabled = false;
    if (threads) {
        // Rows come back whole: a row's title is judged here, with its author and counts.
        prefilter.rows = true;
        threadFilter = s.threadFilter;
        authors = keywordLines(s.threadFilter.authors);
        notAuthors = keywordLines(s.threadFilter.notAuthors);
    }
}

std::optional<LeftOut> PageFilter::threadRefused(const ThreadRow &row) const
{
    const auto named = [&](const QStringList &names) {
        for (const QString &name : names)
            if (row.author.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    if (row.sticky && !threadFilter.stickies)
        return LeftOut::Sticky;
    if (!authors.isEmpty() && !named(authors))
        return LeftOut::AuthorNotFollowed;
    if (named(notAuthors))
        return LeftOut::AuthorExcluded;
    // A count the page does not show cannot reach a least number.
    if (threadFilter.minReplies >= 0 && row.replies < threadFilter.minReplies)
        return LeftOut::FewReplies;
    if (threadFilter.minViews >= 0 && row.views < threadFilter.minViews)
        return LeftOut::FewViews;
    return std::nullopt;
}

namespace {

// The links that pass, each address once (letter case aside). The page has already sent one
// link for the links to one address (its fragment aside), the one with the best text.
void listLinks(Harvest &h, const LinkRead &read, const PageFilter &filter, const QString &address, qint32 line)
{
    SeenLinks seen;
    for (const Link &link : read.links) {
        if (filter.filter.passes(link.text)) {
            if (seen.insert(link.href))
                h.listed.append({link.text, link.href, address, line});
        } else if (filter.keepDispositions) {
            h.page.leftOut.append({threadKey(link.href), link.text, link.href, LeftOut::Keywords});
        }
    }
    if (filter.keepLinkKeys) {
        h.linkKeys.reserve(read.links.size());
        for (const Link &link : read.links)
            h.linkKeys.append(LinkMemory::keyOf(link.href));
    }
}

// The threads of the page's rows that pass, each thread once. False, with nothing listed, when
// not one row could be read as a thread: the page is then read by its links.
bool listThreads(Harvest &h, const LinkRead &read, const PageFilter &filter, const QString &address, qint32 line)
{
    std::vector<ThreadRow> rows;
    rows.reserve(size_t(read.rows.size()));
    qsizetype unreadable = 0;
    bool countsShown = false;
    for (const RowDescription &description : read.rows) {
        if (std::optional<ThreadRow> row = readThreadRow(description)) {
            countsShown = countsShown || row->replies >= 0;
            rows.push_back(std::move(*row));
        } else {
            ++unreadable;
        }
    }
    if (rows.empty())
        return false;
    // A page that shows the replies of its threads shows none for a thread without any.
    if (countsShown)
        for (ThreadRow &row : rows)
            if (row.replies < 0)
                row.replies = 0;
    QSet<QString> seen;
    seen.reserve(qsizetype(rows.size()));
    for (ThreadRow &row : rows) {
        QString key = threadKey(row.address);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        if (filter.keepLinkKeys)
            h.linkKeys.append(LinkMemory::keyOfKey(key));
        if (!filter.followed.isEmpty() && filter.followed.contains(key))
            h.page.followed.append({key, row.title, row.address, row.replies});
        std::optional<LeftOut> refused;
        if (!filter.filter.passes(row.title))
            refused = LeftOut::Keywords;
        else
            refused = filter.threadRefused(row);
        if (refused) {
            if (filter.keepDispositions)
                h.page.leftOut.append({std::move(key), std::move(row.title), std::move(row.address), *refused});
            continue;
        }
        ResultEntry e{row.title, row.address, address, line};
        e.thread = true;
        e.author = std::move(row.author);
        e.replies = row.replies;
        e.views = row.views;
        e.sticky = row.sticky;
        e.time = std::move(row.time);
        e.key = std::move(key);
        h.listed.append(std::move(e));
    }
    QStringList notes;
    if (unreadable > 0)
        notes << QStringLiteral("%1 行没有可读的标题").arg(unreadable);
    if (!countsShown && filter.threadFilter.minReplies >= 0)
        notes << QStringLiteral("本页不显示回复数");
    h.page.note = notes.join(QStringLiteral("；"));
    return true;
}

} // namespace

bool sentToSignin(const QString &address, const QString &finalUrl)
{
    static const QRegularExpression signin(
        QStringLiteral("(log-?in|sign-?in|sign_in|logon|logging|passport|/auth\\b|/account/?$|登录|登入)"),
        QRegularExpression::CaseInsensitiveOption);
    if (finalUrl.isEmpty() || QUrl(finalUrl).adjusted(QUrl::StripTrailingSlash) == QUrl(address).adjusted(QUrl::StripTrailingSlash))
        return false;
    const QUrl url(finalUrl);
    const QString where = QUrl::fromPercentEncoding((url.path() + QLatin1Char('?') + url.query()).toUtf8());
    const QUrl asked(address);
    const QString wanted = QUrl::fromPercentEncoding((asked.path() + QLatin1Char('?') + asked.query()).toUtf8());
    return signin.match(where).hasMatch() && !signin.match(wanted).hasMatch();
}

void harvestPage(Browser &browser, const PageFilter &filter, const QString &address, qint32 line,
                 std::function<void(Harvest)> done)
{
    // The browser is read now; the answer may come after it is gone or has moved on.
    const auto list = [&browser, filter, address, line, done = std::move(done)](const LinkRead &read) {
        Harvest h;
        const LoadReport load = browser.loadReport();
        h.page.line = line;
        h.page.outcome = pageOutcome(address, load, read);
        // An address too long to load is recorded by its start.
        h.page.address = h.page.outcome == PageOutcome::BadAddress ? quoted(address) : address;
        h.page.finalUrl = load.finalUrl;
        // Only a page that loaded has results: the links of an error page (the server's, or the
        // engine's own when there was no answer) are not the forum's.
        if (h.page.outcome == PageOutcome::Loaded) {
            const bool rowsFound = read.rowsAsked && read.noRows.isEmpty();
            if (rowsFound && listThreads(h, read, filter, address, line)) {
                h.page.threadRows = qint32(std::min<qsizetype>(read.rows.size(), INT_MAX));
            } else {
                listLinks(h, read, filter, address, line);
                if (read.rowsAsked) {
                    h.page.threadRows = 0;
                    h.page.note = QStringLiteral("按链接读取：")
                        + (rowsFound ? QStringLiteral("%1 行没有可读的标题").arg(read.rows.size()) : read.noRows);
                }
            }
            h.nextPage = read.nextPage;
        }
        if (h.page.outcome == PageOutcome::Challenged) {
            h.page.note = challengeNote(read.challenge);
            h.challengeKind = read.challenge.section(QLatin1Char('\t'), 0, 0);
        }
        if (h.page.outcome == PageOutcome::NetworkError && !filter.proxy.isEmpty())
            h.page.note = QStringLiteral("经代理 %1 无法连接%2").arg(filter.proxy, load.error.isEmpty() ? QString() : QStringLiteral("（%1）").arg(load.error));
        h.page.httpStatus = load.httpStatus;
        h.retryAfterMs = load.retryAfterMs;
        h.page.loadMs = load.loadMs;
        h.page.linksRead = read.status == LinkRead::Status::Read ? read.total : 0;
        h.page.linksListed = h.listed.size();
        h.page.signin = h.page.outcome == PageOutcome::Loaded && (read.signinForm || sentToSignin(address, load.finalUrl));
        h.page.at = QDateTime::currentDateTimeUtc();
        // A page that failed, was challenged or lost its links is kept as it was, for "what did
        // it show?" (a blank line or an address too long was never loaded).
        const bool blind = (isFailure(h.page.outcome) && h.page.outcome != PageOutcome::BadAddress)
                           || (h.page.outcome == PageOutcome::Loaded && h.page.linksRead == 0);
        if (blind && !filter.evidenceFolder.isEmpty() && !browser.locationUrl().isEmpty()) {
            const QString base = QStringLiteral("%1/line-%2-%3").arg(filter.evidenceFolder).arg(line).arg(h.page.at.toMSecsSinceEpoch());
            const QString root = QFileInfo(filter.evidenceFolder).path(); // evidence/<search>: kept relative to evidence/..
            browser.keepEvidence(base, [h = std::move(h), done, root](const QString &file) mutable {
                if (!file.isEmpty())
                    h.page.evidence = QDir(QFileInfo(root).path()).relativeFilePath(file);
                done(std::move(h));
            });
            return;
        }
        done(std::move(h));
    };
    if (browser.locationUrl().isEmpty()) {
        list(LinkRead{}); // nothing was ever loaded: nothing is read or listed
        return;
    }
    browser.readLinks(filter.prefilter, [list](LinkRead read) { list(read); });
}

} // namespace lumitra
