#pragma once

#include "core/search/browser.h"
#include "core/watches/follows.h"
#include "core/watches/watchstore.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

namespace lumitra {

class BrowserFactory;
class HistoryStore;
class HostPacer;

// After a round's walk, what its watch's follows need of the threads' own pages, each loaded at
// most once a round, at its forum's pace:
//  - with 引用新回复, a followed thread whose replies rose on this round's pages is opened (and
//    its last page, when it has several) and its new replies quoted — all of them, only the
//    thread starter's, or a named author's;
//  - a followed thread this round's pages no longer showed is looked up at its own address: its
//    replies counted from its pages (a rise is news as any other), or, when it answers 404 or
//    410 or says it was removed, noted as gone (told once, looked up no more).
// What it finds goes into the `follows` table for the round's news.
class FollowUp : public QObject
{
    Q_OBJECT
public:
    FollowUp(HistoryStore &history, Watch watch, qint64 searchId, QObject *parent = nullptr);
    ~FollowUp() override;

    // Runs what there is to do; `done` runs once with what a person should know (pages loaded,
    // threads that could not be read), at once when there is nothing.
    void run(BrowserFactory &browsers, HostPacer &pacer, std::function<void(QStringList)> done);
    void stop();

    // Whether a page's text says its thread was removed.
    static bool saysRemoved(const QString &text);
    // The replies a thread has from its first page and its last (posts on each, the last page's
    // number); -1 when the posts could not be read.
    static qint64 repliesOf(int firstPagePosts, int lastPage, int lastPagePosts);
    // The quote of the last `count` posts of a page, of all authors, the starter's ("starter") or
    // a named author's: a line a post, "author：words", each cut to 140 characters, five at most.
    static QString quoteOf(const QList<Post> &posts, qint64 count, const QString &who, const QString &starter);

private:
    struct Job
    {
        FollowedThread thread;
        bool quote = false;  // its replies rose: quote them
        bool lookup = false; // the round's pages no longer showed it
        QString starter = {};
    };
    void next();
    void load(const QString &address, std::function<void(PostRead, LoadReport)> then);
    void finish(const Job &job, const PostRead &first, const PostRead &last, int lastPage);
    void finishAll();

    HistoryStore &m_history;
    Watch m_watch;
    qint64 m_search;
    HostPacer *m_pacer = nullptr;
    std::unique_ptr<Browser> m_browser;
    QList<Job> m_jobs;
    QStringList m_notes;
    int m_loaded = 0;
    quint64 m_ticket = 0;
    bool m_stopped = false;
    QTimer m_wait;
    std::function<void()> m_onLoad;
    std::function<void(QStringList)> m_done;
};

} // namespace lumitra
