#pragma once

#include "core/base/expected.h"
#include "core/news/telling.h"
#include "core/search/recorder.h"
#include "core/search/settings.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumitra {

class HistoryStore;

// A watch: a list of pages and keywords that runs by itself, every so many minutes, each run a
// round recorded as a search of its own.
struct Watch
{
    qint64 id = 0;
    QString name;          // unique, any Unicode
    QString pages;         // the list's text: one address a line, kept inside the watch
    QString source;        // where the pages came from (a list file's path), for people
    QString mustContain;   // keyword memos: one keyword a line
    QString mustNot;
    bool filterEnabled = true;
    int intervalSeconds = 5; // 1 to 60, between two pages of one forum
    int everyMinutes = 60;   // 1 to 10,080 (a week)
    bool enabled = true;
    QDateTime nextRunAt;     // invalid: due at once
    QDateTime createdAt;
    QDateTime updatedAt;
    QStringList channels;    // where its news goes (notification addresses); none: the default ones
    MatchOptions match;      // how titles are compared with its keywords
    bool stopWhenSeen = false; // a forum's walk stops at the first page with nothing unseen
    int fullEvery = 24;        // …but every so many rounds it walks everything (1: always)
    int followNext = 0;        // each page is a start: follow its next-page link up to this many pages
    QString nextSelector;      // the next-page link, when a CSS selector must point it out
    bool keepChannels = false; // saving leaves the channels it has (an import without secrets)
    bool keepRoutes = false;   // importing leaves its groups' routes as they are (likewise)
    // One result a thread, read from the pages' thread rows (on for new watches), and what it
    // asks of threads: authors, least counts, pinned threads (left out unless asked).
    bool threads = true;
    ThreadFilter threadFilter{.stickies = false};
    // Its first round tells what it finds as news too (else that round records what is there).
    bool firstRoundNews = false;
    // When and where its messages are told: quiet hours, a digest, keyword groups and routes.
    Telling telling;
    // The proxy its rounds go through ("http://…", "https://…", "socks5://…"); empty: the default.
    QString proxy = {};
    bool keepProxy = false; // importing leaves its proxy as it is (exported without secrets)

    // The settings its rounds search with.
    SearchSettings searchSettings() const;
    // Its pages, line by line, as a list file's lines are read.
    QStringList lines() const;

    static constexpr int kMaxEveryMinutes = 10080;
    static constexpr int kMaxPages = 100000;
    static constexpr int kMaxFollowNext = 1000;
    static constexpr int kMaxFullEvery = 1000;
    static constexpr int kMaxAuthors = 1000;
};

// Whether a text is an address a page can be loaded from (http or https, with a host, not too long).
bool isPageAddress(const QString &address);

// How its rounds walk, in words, when not simply page by page from the list: "遇到无新链接的页面即停止
// （每 24 轮搜索全部页面）；跟随下一页最多 20 页". Empty otherwise.
QString walkDescription(const Watch &watch);

// What it asks of threads, in words: "只看主题帖；作者：张三、李四；回复至少 10；含置顶帖；第一轮也推送".
// "按链接列出" for a watch that lists links.
QString threadDescription(const Watch &watch);

// Why a watch cannot be saved (the first line that is not an address, with its number; a list
// without any address; a name, interval or period out of bounds; a notification address that is
// not one; a keyword that is no pattern in pattern mode), or nothing.
Done checkWatch(const Watch &watch);

// The pages of an address list file, read by the list's rules (UTF-8 or code page 936), for a
// watch to keep.
Expected<QString> pagesOfListFile(const QString &path);

// How a watch is doing, from its rounds.
struct WatchState
{
    qint64 watchId = 0;
    qint64 lastSearch = 0; // its latest round, 0 when it never ran
    QDateTime lastRunAt;
    std::optional<SearchEnd> lastEnd; // empty while that round runs
    qint32 lastPages = 0;
    qint32 lastNew = 0;
    qint32 lastFailed = 0;
    QString lastNote;
    qint64 unseen = 0; // new results not opened yet
};

// The watches, in the history database (table `watches`):
//
//   watches(id, name UNIQUE, pages, source, must_contain, must_not_contain, filter_enabled,
//           interval_s, every_minutes, enabled, next_run_at, created_at, updated_at,
//           channels, match_options, stop_when_seen, full_every, follow_next, next_selector,
//           threads, authors, not_authors, min_replies, min_views, stickies, first_round_news,
//           telling, proxy)
//
// Each round is a search with searches.watch_id naming its watch; deleting a watch deletes its
// rounds.
class WatchStore
{
public:
    explicit WatchStore(HistoryStore &history);
    HistoryStore &history() const { return m_history; }

    Expected<QList<Watch>> watches() const; // by name
    Expected<Watch> watch(qint64 id) const;
    Expected<Watch> watchNamed(const QString &name) const;
    // Every watch's name by its id.
    Expected<QHash<qint64, QString>> names() const;
    Expected<QList<WatchState>> states() const;

    // Adds a watch (id 0) or changes one; answers its id. A changed period applies from the last
    // round: the next round comes one new period after it (or at once when that has passed).
    Expected<qint64> save(Watch watch);
    Done remove(qint64 id);
    Done setEnabled(qint64 id, bool enabled);
    Done setNextRun(qint64 id, const QDateTime &at);
    // How many of its rounds ran to their end (a stop-when-seen watch walks everything every
    // fullEvery-th of them).
    Expected<qint64> finishedRounds(qint64 id) const;
    // Whether any of its rounds read a page (else the next one is its first: a baseline).
    Expected<bool> everRead(qint64 id) const;

    struct Imported
    {
        int added = 0;
        int replaced = 0;
    };
    // Saves every watch of an imported document, or none: a watch of the same name is replaced.
    Expected<Imported> import(const QList<Watch> &watches);

private:
    Expected<QList<Watch>> select(const QString &where, const QVariantList &values) const;
    HistoryStore &m_history;
};


} // namespace lumitra
