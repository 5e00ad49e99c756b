#pragma once

#include <QString>
#include <QStringView>

namespace lumitra {

// A thread's identity, made from the address of its title link: the same for the thread however
// the listing page that showed it spelled the address, so that a thread moved to page 2, bumped
// by a reply, or seen by a visitor who got a session in the address is still the thread seen
// before. What varies and is dropped (rules that are data, not one branch per engine):
//  - the fragment (#reply12, #lastpost);
//  - session parameters (sid, PHPSESSID, jsessionid, s= as a 32-hex session, sessionid…), also a
//    ;jsessionid=… path parameter;
//  - the listing page it came from and tracking (extra=page%3D2, from=, fromuid=, utm_*, spm=…);
//  - where in the thread the link points: a page of it, a post of it, the last post (page=,
//    start=, pn=, p= beside a thread id, goto=lastpost, action=lastpost), and a bookmark or post
//    number after the thread's id in its path (/topic/123/slug/7, /t/slug/123/45, /d/12-slug/3);
//  - the engines' rewritten forms: thread-123-2-5.html and thread-123-page-2.html are thread-123.
// Where an address names its thread by a query parameter (tid, t, topic…), that parameter alone
// stays of the query. The key is case-folded, as the per-page de-duplication folds addresses.
// Addresses that are no thread's keep all that is not listed above.
QString threadKey(QStringView address);

} // namespace lumitra
