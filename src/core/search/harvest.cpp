#include "core/search/harvest.h"

#include "core/base/errors.h"
#include "core/search/linkmemory.h"
#include "core/search/outcome.h"

#include <QDateTime>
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
}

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
    const auto list = [&browser, filter = filter.filter, keys = filter.keepLinkKeys, address, line,
                       done = std::move(done)](const LinkRead &read) {
        Harvest h;
        const LoadReport load = browser.loadReport();
        h.page.line = line;
        h.page.outcome = pageOutcome(address, load, read);
        // An address too long to load is recorded by its start.
        h.page.address = h.page.outcome == PageOutcome::BadAddress ? quoted(address) : address;
        h.page.finalUrl = load.finalUrl;
        // Only a page that loaded has results: the links of an error page (the server's, or the
        // engine's own when there was no answer) are not the forum's.
        SeenLinks seen;
        if (h.page.outcome == PageOutcome::Loaded)
            for (const Link &link : read.links)
                if (filter.passes(link.text) && seen.insert(link.href))
                    h.listed.append({link.text, link.href, address, line});
        if (h.page.outcome == PageOutcome::Loaded) {
            if (keys) {
                h.linkKeys.reserve(read.links.size());
                for (const Link &link : read.links)
                    h.linkKeys.append(LinkMemory::keyOf(link.href));
            }
            h.nextPage = read.nextPage;
        }
        h.page.httpStatus = load.httpStatus;
        h.retryAfterMs = load.retryAfterMs;
        h.page.loadMs = load.loadMs;
        h.page.linksRead = read.status == LinkRead::Status::Read ? read.total : 0;
        h.page.linksListed = h.listed.size();
        h.page.signin = h.page.outcome == PageOutcome::Loaded && (read.signinForm || sentToSignin(address, load.finalUrl));
        h.page.at = QDateTime::currentDateTimeUtc();
        done(std::move(h));
    };
    if (browser.locationUrl().isEmpty()) {
        list(LinkRead{}); // nothing was ever loaded: nothing is read or listed
        return;
    }
    browser.readLinks(filter.prefilter, [list](LinkRead read) { list(read); });
}

} // namespace lumitra
