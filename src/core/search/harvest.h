#pragma once

#include "core/search/browser.h"
#include "core/search/recorder.h"
#include "core/filter/titlefilter.h"

#include <QSet>

#include <functional>
#include <optional>

namespace lumitra {

// The keywords a search filters titles by, with the prefilter a page applies before it sends its
// links back.
struct PageFilter
{
    PageFilter() : filter(true, {}, {}) {}
    explicit PageFilter(const SearchSettings &settings);
    TitleFilter filter;
    LinkPrefilter prefilter;
    // One result a thread, from the page's thread rows, with what is asked of threads beyond
    // their titles (authors compared whole, letter case aside).
    bool threads = false;
    ThreadFilter threadFilter;
    QStringList authors;
    QStringList notAuthors;
    // Whether a thread read from a row is one to list (its title aside): nothing when it is;
    // else why not.
    std::optional<LeftOut> threadRefused(const ThreadRow &row) const;
    // The threads a watch follows (their keys): their replies are noted wherever a page shows them.
    QSet<QString> followed;
    // Every link of a page comes back, and those not listed are kept with why (a watch's round).
    bool keepDispositions = false;
    // Where a page that failed, was challenged or lost its links is kept as it was (empty: not kept).
    QString evidenceFolder;
    // The proxy the pages go through, masked; a page that could not get through names it.
    QString proxy;
    // The key of every link of a page is wanted (a watch that stops where nothing is unseen):
    // every link comes back from the page, and its harvest keeps their keys.
    bool keepLinkKeys = false;
    void keepEveryLinkKey()
    {
        keepLinkKeys = true;
        prefilter.enabled = false;
    }
};

// One page as it was harvested: how it ended, and the links listed from it.
struct Harvest
{
    PageRecord page;
    QList<ResultEntry> listed;
    QList<quint64> linkKeys; // every link's (or thread's) LinkMemory key, when the filter asked for them
    QString nextPage;        // its next-page link, when the read looked for one
    bool skipped = false;    // not loaded: an earlier page of its forum had nothing unseen
    qint64 retryAfterMs = -1; // how long its site asked to wait (Retry-After), where known
    QString challengeKind = {}; // a challenged page's kind (browser_check, rate_limit, …)
};

// Whether a page was sent to a sign-in address: it ended somewhere else than asked, at an address
// whose path or query speaks of signing in (login, signin, logon, logging, passport, 登录 …) where
// the asked one did not.
bool sentToSignin(const QString &address, const QString &finalUrl);

// Reads the loaded page's links and lists those that pass the filter, each address once a page
// (ignoring letter case) — or, for a filter that asks for threads, its thread rows, each thread
// once a page; a page without rows is read as links, and its record says why. A browser that never loaded anything is not read. `done` runs exactly
// once, possibly before this returns; it must check that its receiver still wants the answer.
void harvestPage(Browser &browser, const PageFilter &filter, const QString &address, qint32 line,
                 std::function<void(Harvest)> done);

} // namespace lumitra
