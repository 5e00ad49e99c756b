/*
 * Loads the pages of a watch's followed threads after a round and writes reply counts, gone times
 * and quotes back to the follows table. It works one thread at a time through a single browser.
 * run() builds a job list from the follows. next() takes one job and calls load(), which waits for
 * the host pacer, navigates and reads the posts; next() may then load the thread's last page
 * before finish() writes the results. Every load shares the single-shot timer and the pending
 * m_onLoad read: the timer first holds the load limit, is restarted with the settle delay when the
 * page completes, and its timeout runs the read once. finishAll() hands the collected notes to the
 * done callback at most once.
 */
#include "core/watches/followup.h"

#include "core/news/notice.h"
#include "core/search/hostwalk.h"
#include "core/search/pacing.h"
#include "core/stores/history.h"
#include "core/stores/sqlsupport.h"
#include "core/threads/identity.h"

#include <QRegularExpression>

namespace lumitra {

using namespace sql;

namespace {

// How long a page may load before its posts are read anyway.
constexpr int kLoadLimitMs = 30'000;
constexpr int kSettleMs = 500; // a list drawn by script after the document completes

} // namespace

FollowUp::FollowUp(HistoryStore &history, Watch watch, qint64 searchId, QObject *parent)
    : QObject(parent), m_history(history), m_watch(std::move(watch)), m_search(searchId)
{
    m_wait.setSingleShot(true);
    // The timeout takes m_onLoad out before calling it, so a later timeout with no load pending
    // does nothing.
    connect(&m_wait, &QTimer::timeout, this, [this] {
        if (m_onLoad)
            std::exchange(m_onLoad, nullptr)();
    });
}

FollowUp::~FollowUp() = default;

bool FollowUp::saysRemoved(const QString &text)
{
    static const QRegularExpression removed(
        QStringLiteral("(主题不存在|帖子不存在|已被删除|不存在或已被删除|该帖已被|贴子已被删除|该贴已被删除|"
                       "The (topic|post|thread)( or post)? you requested does not exist|topic (has been|was) (deleted|removed)|"
                       "thread (has been|was) (deleted|removed)|no longer exists)"),
        QRegularExpression::CaseInsensitiveOption);
    // Only the first 3000 characters are searched, ignoring case.
    return removed.match(text.left(3000)).hasMatch();
}

qint64 FollowUp::repliesOf(int firstPagePosts, int lastPage, int lastPagePosts)
{
    // When either page yields no posts the result is -1, which finish() reports as a thread whose
    // replies could not be read.
    if (firstPagePosts <= 0 || lastPagePosts <= 0)
        return -1;
    // The starting post is no reply.
    return qint64(std::max(lastPage, 1) - 1) * firstPagePosts + lastPagePosts - 1;
}

QString FollowUp::quoteOf(const QList<Post> &posts, qint64 count, const QString &who, const QString &starter)
{
    QStringList lines;
    // Only the last count posts are considered: with 20 posts and a count of 8 it starts at index
    // 12, and a count larger than the page starts at 0.
    const qsizetype from = std::max<qsizetype>(0, posts.size() - count);
    for (qsizetype i = from; i < posts.size(); ++i) {
        const Post &p = posts[i];
        // "starter" keeps the starter's posts, "all" keeps every post, and any other value keeps
        // posts by that author name, compared ignoring case.
        if (who == QLatin1String("starter") ? p.author.compare(starter, Qt::CaseInsensitive) != 0
            : who != QLatin1String("all")    ? p.author.compare(who, Qt::CaseInsensitive) != 0
                                             : false)
            continue;
        lines << QStringLiteral("%1：%2").arg(p.author, shortened(p.text, 140));
    }
    // After filtering, only the five newest lines are kept, by dropping from the front.
    while (lines.size() > 5)
        lines.removeFirst(); // the latest ones
    return lines.join(QLatin1Char('\n'));
}

void FollowUp::run(BrowserFactory &browsers, HostPacer &pacer, std::function<void(QStringList)> done)
{
    m_done = std::move(done);
    m_pacer = &pacer;
    // If the follows cannot be read, nothing is loaded and done runs with the note before run()
    // returns.
    const auto all = FollowStore(m_history).followed(m_watch.id);
    if (!all) {
        m_notes << QStringLiteral("关注的帖子无法读取：") + all.problem();
        finishAll();
        return;
    }
    const bool quoting = !m_watch.telling.quoteReplies.isEmpty();
    for (const FollowedThread &f : *all) {
        if (f.goneAt.isValid())
            continue;
        Job job{f};
        // A quote is only due for a thread this round's pages showed, whose replies rose over a
        // known told count. A lookup is due for a thread the round did not see. A thread with
        // neither is skipped, and gone threads are never loaded again.
        job.quote = quoting && f.seenSearch == m_search && f.replies > f.toldReplies && f.toldReplies >= 0;
        job.lookup = f.seenSearch != m_search;
        if (!job.quote && !job.lookup)
            continue;
        if (quoting) {
            // The starter is the newest recorded result author for the thread; when none is found
            // it stays empty, and finish() falls back to the first post's author.
            const auto author = single(m_history.connectionName(),
                                       QStringLiteral("SELECT author FROM results WHERE watch_id = ? AND thread_key = ?"
                                                      " AND author IS NOT NULL ORDER BY id DESC LIMIT 1"), {m_watch.id, f.key});
            job.starter = author ? author->toString() : QString();
        }
        m_jobs << job;
    }
    // With no jobs no browser is created, and done runs synchronously inside run().
    if (m_jobs.isEmpty()) {
        finishAll();
        return;
    }
    m_browser = browsers.newBrowser();
    QPointer<FollowUp> self(this);
    // The handler only acts while a read is pending and the page reports complete; restarting the
    // single-shot timer then replaces the load limit with the settle delay.
    m_browser->setCompletionHandler([self] {
        if (self && self->m_onLoad && self->m_browser->pageComplete())
            self->m_wait.start(kSettleMs); // then read
    });
    next();
}

void FollowUp::stop()
{
    m_stopped = true;
    // Clearing the jobs makes the next call to next() finish; a load still waiting on the pacer
    // releases its ticket and finishes once it is granted.
    m_jobs.clear();
}

void FollowUp::load(const QString &address, std::function<void(PostRead, LoadReport)> then)
{
    QPointer<FollowUp> self(this);
    // The pacer spaces requests per host by the watch's interval in milliseconds; jobs run one
    // after another, so one ticket field is enough.
    m_ticket = m_pacer->request(pacingHost(address), qint64(m_watch.intervalSeconds) * 1000, [self, address, then] {
        if (!self)
            return;
        if (self->m_stopped) {
            self->m_pacer->release(self->m_ticket);
            self->finishAll();
            return;
        }
        // Counted only when a page is actually navigated, for the note on pages loaded.
        ++self->m_loaded;
        self->m_onLoad = [self, then] {
            self->m_browser->readPosts([self, then](PostRead read) {
                if (!self)
                    return;
                const LoadReport report = self->m_browser->loadReport();
                // The ticket is released with the page's HTTP status and retry delay before the
                // caller's continuation runs.
                self->m_pacer->release(self->m_ticket, {report.httpStatus, report.retryAfterMs});
                then(std::move(read), report);
            });
        };
        // The load limit is armed before navigating, so a page that never completes is still read
        // after thirty seconds.
        self->m_wait.start(kLoadLimitMs);
        self->m_browser->navigate(address);
    });
}

void FollowUp::next()
{
    if (m_stopped || m_jobs.isEmpty()) {
        finishAll();
        return;
    }
    const Job job = m_jobs.takeFirst();
    QPointer<FollowUp> self(this);
    load(job.thread.address, [self, job](PostRead first, LoadReport report) {
        if (!self)
            return;
        const int status = report.httpStatus;
        // A 404 or 410, or a page with no posts whose text says it was removed, marks the thread
        // gone. gone_at is only set when still unset, and no counts or quote are written.
        if (status == 404 || status == 410 || (first.posts.isEmpty() && saysRemoved(first.text))) {
            if (auto q = sql::run(self->m_history.connectionName(),
                             QStringLiteral("UPDATE follows SET gone_at = ? WHERE id = ? AND gone_at IS NULL"),
                             {timeText(QDateTime::currentDateTimeUtc()), job.thread.id}); !q)
                self->m_notes << q.problem();
            self->next();
            return;
        }
        // Any other failure leaves the row unchanged and adds a note with the title cut to 40
        // characters and the status, or the browser's error text when the status is 0.
        if (report.state != LoadReport::State::Succeeded || status >= 400 || !first.answered) {
            self->m_notes << QStringLiteral("关注的帖子《%1》无法载入（%2）")
                                 .arg(shortened(job.thread.title, 40), status ? QString::number(status) : report.error);
            self->next();
            return;
        }
        // Its last page: the highest page number among its links to itself.
        int lastPage = 1;
        QString lastAddress;
        // Only links with the thread's own key count: links to pages 2, 3 and 5 of this thread and
        // page 9 of another thread give lastPage 5.
        for (const auto &[n, address] : std::as_const(first.pageLinks))
            if (n > lastPage && threadKey(address) == job.thread.key)
                lastPage = n, lastAddress = address;
        // With no later page, the first page serves as the last, with lastPage 1.
        if (lastAddress.isEmpty()) {
            self->finish(job, first, first, 1);
            self->next();
            return;
        }
        self->load(lastAddress, [self, job, first, lastPage](PostRead last, LoadReport) {
            if (!self)
                return;
            // An unanswered last page is passed as empty, so a lookup gets -1 from repliesOf and a
            // note.
            self->finish(job, first, last.answered ? last : PostRead{}, lastPage);
            self->next();
        });
    });
}

void FollowUp::finish(const Job &job, const PostRead &first, const PostRead &last, int lastPage)
{
    const QString connection = m_history.connectionName();
    qint64 replies = job.thread.replies;
    if (job.lookup) {
        const qint64 counted = repliesOf(int(first.posts.size()), lastPage, int(last.posts.size()));
        if (counted < 0) {
            m_notes << QStringLiteral("关注的帖子《%1》读不出回复").arg(shortened(job.thread.title, 40));
            return;
        }
        replies = counted;
        // told_replies is only filled in when it was NULL, so a thread's first count becomes its
        // told count and is not news.
        if (auto q = sql::run(connection, QStringLiteral("UPDATE follows SET replies = ?, seen_search = ?,"
                                                    " told_replies = coalesce(told_replies, ?) WHERE id = ?"),
                         {replies, m_search, replies, job.thread.id}); !q) {
            m_notes << q.problem();
            return;
        }
    }
    // With no told count the new count is used, so no quote is made for that thread.
    const qint64 told = job.thread.toldReplies >= 0 ? job.thread.toldReplies : replies;
    if (!m_watch.telling.quoteReplies.isEmpty() && replies > told) {
        QString starter = job.starter;
        if (starter.isEmpty() && !first.posts.isEmpty())
            starter = first.posts.first().author; // the thread's first post is its starter's
        // The quote covers the rise: replies − told posts, taken from the end of the last page.
        const QString quote = quoteOf(last.posts, replies - told, m_watch.telling.quoteReplies, starter);
        // An empty quote, as when no post passed the author filter, is stored as NULL.
        if (auto q = sql::run(connection, QStringLiteral("UPDATE follows SET quote = ? WHERE id = ?"),
                         {quote.isEmpty() ? QVariant() : QVariant(quote), job.thread.id}); !q)
            m_notes << q.problem();
    }
}

void FollowUp::finishAll()
{
    if (!m_done)
        return;
    // The note on pages loaded goes first in the list handed to done.
    if (m_loaded > 0)
        m_notes.prepend(QStringLiteral("关注的帖子：另载入 %1 页").arg(m_loaded));
    std::exchange(m_done, nullptr)(m_notes);
}

} // namespace lumitra
