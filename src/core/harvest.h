#pragma once

#include "core/browser.h"
#include "core/recorder.h"
#include "core/titlefilter.h"

#include <functional>

namespace lumitra {

// The keywords a search filters titles by, with the prefilter a page applies before it sends its
// links back.
struct PageFilter
{
    PageFilter() : filter(true, {}, {}) {}
    explicit PageFilter(const SearchSettings &settings);
    TitleFilter filter;
    LinkPrefilter prefilter;
};

// One page as it was harvested: how it ended, and the links listed from it.
struct Harvest
{
    PageRecord page;
    QList<ResultEntry> listed;
};

// Whether a page was sent to a sign-in address: it ended somewhere else than asked, at an address
// whose path or query speaks of signing in (login, signin, logon, logging, passport, 登录 …) where
// the asked one did not.
bool sentToSignin(const QString &address, const QString &finalUrl);

// Reads the loaded page's links and lists those that pass the filter, each address once a page
// (ignoring letter case). A browser that never loaded anything is not read. `done` runs exactly
// once, possibly before this returns; it must check that its receiver still wants the answer.
void harvestPage(Browser &browser, const PageFilter &filter, const QString &address, qint32 line,
                 std::function<void(Harvest)> done);

} // namespace lumitra
