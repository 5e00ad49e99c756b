#pragma once

#include "core/base/expected.h"
#include "core/filter/matchoptions.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>

namespace lumitra {

// A named group of a watch's keywords with channels of its own: threads whose titles hold any of
// its keywords are told there, each message naming the group ("显卡=4090,4080").
struct KeywordGroup
{
    QString name;
    QStringList keywords;
    QStringList channels; // its routes; none: the watch's own channels

    bool operator==(const KeywordGroup &) const = default;
};

// How and when a watch's messages are told: quiet hours (news composed in them waits for one
// catch-up message at their end), a daily digest, keyword groups with their routes. A watch
// without quiet hours or a digest of its own takes the defaults' (`watch defaults`).
struct Telling
{
    QString quietHours;              // "23:00-07:30", local time; empty: none
    bool alertsInQuietHours = false; // alerts pass through quiet hours
    QString digest;                  // "08:00": news told once a day, at that local time; empty: none
    QList<KeywordGroup> groups;
    // 引用新回复: a followed thread's new replies quoted from its last page — "all", "starter"
    // (只看楼主) or an author's name; empty: not quoted.
    QString quoteReplies = {};

    bool operator==(const Telling &) const = default;
    bool isEmpty() const { return *this == Telling{}; }

    // {"quiet_hours": "23:00-07:30", "alerts_in_quiet_hours": false, "digest": "08:00",
    //  "groups": [{"name": "显卡", "keywords": ["4090", "4080"], "channels": ["ntfys://…"]}],
    //  "quote_replies": "starter"}
    // (the keys of a watch's JSON form, and what the `watches.telling` column keeps; empty
    // values left out).
    QJsonObject json() const;
    // Its settings from such an object: a key of the wrong type or a value out of form is
    // refused, naming the key.
    static Expected<Telling> fromJson(const QJsonObject &o);
    // The object as the history keeps it ("" for none), and back (what no longer reads, a newer
    // program's, tells at once).
    QString text() const;
    static Telling fromText(const QString &text);
    // Why it cannot be kept (a time out of form, a group without a name or keywords, two groups
    // of one name, a route that is no notification address), or nothing.
    Done check() const;
    // In words, for lists and the command line: "安静时段 23:00-07:30；每日汇总 08:00；分组：显卡、内存".
    QString description() const;

    // Where the group's routes are given as "NAME=ADDRESS" and the groups as "NAME=k1,k2".
    static Expected<KeywordGroup> groupFromText(const QString &text);
    // The groups as the lines of a text field, one a group: "显卡=4090,4080 -> ntfys://…, json://…"
    // (no arrow for a group without routes); and back, a line out of form named by its number.
    static QString groupLines(const QList<KeywordGroup> &groups);
    static Expected<QList<KeywordGroup>> groupsFromLines(const QString &text);
};

// "23:00-07:30" as its two times (a span that ends before it starts runs past midnight);
// nothing for a text that is not one.
std::optional<std::pair<QTime, QTime>> quietSpan(const QString &text);
std::optional<QTime> clockTime(const QString &text); // "08:00", "8:00"

// When a message composed at `now` may go: invalid for at once; else the end of the quiet hours
// it falls in, or (news only) the next digest time, whichever is later. `own` is the watch's
// telling, `defaults` the defaults', the watch's own quiet hours and digest first.
QDateTime heldUntil(const Telling &own, const Telling &defaults, const QDateTime &now, bool alert);

// The group a title belongs to (the first whose keywords it holds), compared as the watch
// compares titles; nothing when it is in none.
std::optional<qsizetype> groupOf(const QList<KeywordGroup> &groups, const QString &title, const MatchOptions &match);

} // namespace lumitra
