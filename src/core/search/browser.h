#pragma once

#include "core/threads/rows.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace lumitra {

struct Link
{
    QString text; // the rendered text of the link
    QString href; // its absolute address
};

// How the load of the latest navigation went, as far as the engine has told.
struct LoadReport
{
    enum class State {
        Pending,   // no end reported yet
        Succeeded, // a document arrived (an HTTP error page of the server included)
        Failed,    // no document: DNS, refused connection, TLS, aborted, ...
    };
    State state = State::Pending;
    int httpStatus = 0;   // the server's status where the engine gives one, else 0
    qint64 retryAfterMs = -1; // what the server's Retry-After asked for, where the engine gives headers
    QString error;        // the engine's reason when the load failed (for example net::ERR_...)
    QString finalUrl;     // where the load ended, redirects followed
    qint64 loadMs = -1;   // from the navigation to the end of the load
    bool rendererGone = false; // the page's renderer process ended (crash, out of memory, killed)
};

// The answer to a link read.
struct LinkRead
{
    enum class Status {
        Read,         // the page answered
        TimedOut,     // the page's renderer did not answer in time
        RendererGone, // the renderer ended before it answered
    };
    Status status = Status::Read;
    QList<Link> links; // every link, or, when the read was given a filter, at least those passing
    qsizetype total = 0; // how many links the document held
    bool signinForm = false; // the document shows a sign-in form (a password field one can see)
    QString nextPage; // the next-page link, when the read was asked to look for one ("" for none)
    // A check or wall standing before the forum, as the page looks: "kind<TAB>what it says"
    // (kinds: browser_check, script_check, captcha, rate_limit, guest_wall), "" for none.
    QString challenge;
    // When the read was asked for thread rows: every row of the page (then `links` is empty),
    // or none and why (then `links` holds the page's links).
    bool rowsAsked = false;
    QList<RowDescription> rows;
    QString noRows;
};

// One post of a thread's page, as the page shows it.
struct Post
{
    QString author;
    QString text; // its words, blanks collapsed
};

// The answer to a read of a thread's page: its posts in page order, the links to the thread's
// other pages (a number and the address), and the start of the page's text (for notices such as
// "the thread was removed").
struct PostRead
{
    bool answered = false; // false: the page's renderer did not answer in time, or there is no reader
    QList<Post> posts;
    QList<std::pair<int, QString>> pageLinks;
    QString text;
};

// Keywords a link read may apply inside the page to send fewer links back. The caller filters
// again whatever comes back, so a browser may ignore this and return every link.
struct LinkPrefilter
{
    bool enabled = false;
    QStringList mustContain;
    QStringList mustNot;
    // Also look for the page's next-page link: with a selector, the link it points out (the
    // element itself, or the link around or inside it); without, the link marked rel="next",
    // else the first whose text is 下一页, 下页, 后页, 下一頁, next, › or ».
    bool findNext = false;
    QString nextSelector;
    // Read the page's thread rows, every one of them; a page without any is read as links.
    bool rows = false;
};

// What the search needs of the embedded browser.
class Browser
{
public:
    virtual ~Browser() = default;

    // Starts loading an address and returns at once; the page counts as not complete until a
    // document completes. An address that cannot be loaded leaves the browser on an empty or
    // error document, never on the previous page.
    virtual void navigate(const QString &address) = 0;

    // The address of the loaded document; empty while nothing was ever loaded.
    virtual QString locationUrl() const = 0;

    // Whether a document completed since the latest navigation (any frame's completion counts).
    virtual bool pageComplete() const = 0;

    // How the latest navigation's load went so far.
    virtual LoadReport loadReport() const = 0;

    // Reads the links of the loaded top document (anchors and image-map areas that have an
    // address, in document order). `done` runs exactly once on the UI thread, possibly before
    // readLinks returns; a read that gets no answer in bounded time ends as TimedOut.
    virtual void readLinks(const LinkPrefilter &prefilter, std::function<void(LinkRead)> done) = 0;

    // Reads the posts of the loaded top document (a thread's page). `done` runs exactly once on
    // the UI thread. A browser that cannot read posts answers at once, unanswered.
    virtual void readPosts(std::function<void(PostRead)> done) { done(PostRead{}); }

    // Keeps the loaded document as it is: `base` + ".html" (its markup) and, where the engine can
    // draw it, `base` + ".png" (a picture, scaled). `done` runs once with the HTML file's path, or
    // empty when nothing could be kept. A browser that cannot answers at once, empty.
    virtual void keepEvidence(const QString & /*base*/, std::function<void(QString)> done) { done(QString()); }

    // Forgets the visited addresses, the back/forward list and the cached pages; sign-ins stay.
    virtual void clearHistoryAndCache() = 0;

    // Told on the UI thread each time a document completes.
    void setCompletionHandler(std::function<void()> handler) { m_completed = std::move(handler); }

protected:
    void documentCompleted()
    {
        if (m_completed)
            m_completed();
    }

private:
    std::function<void()> m_completed;
};

} // namespace lumitra
