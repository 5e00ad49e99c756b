/*
 * Turns a watch's recorded rounds into alert conditions, keeps the alerts table in step with them,
 * and words a watch's health in Chinese for display. assessRound reads one round's end, the
 * watch's settings and the pages of the watch's recent ended rounds from the history's database.
 * It keeps each address's latest read and yields at most one condition per kind, some of them
 * marked as only holding. AlertBook::update then compares those conditions with the open alerts:
 * it refreshes the reason of one already open, opens one for a new kind unless the condition only
 * holds, and closes each open alert whose kind the round no longer shows.
 */
#include "core/news/alerts.h"

#include "core/base/errors.h"
#include "core/stores/history.h"
#include "core/base/names.h"
#include "core/search/outcome.h"
#include "core/stores/sqlsupport.h"
#include "core/watches/watchstore.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace lumitra {

using namespace sql;

namespace {

// Maps each kind to the text stored in the alerts table's kind column; inForce reads a name it
// does not know back as Failing.
const NameTable<AlertKind> &alertNames()
{
    static const NameTable<AlertKind> names{
        {AlertKind::Failing, "failing"}, {AlertKind::Empty, "empty"}, {AlertKind::SigninExpired, "signin_expired"},
        {AlertKind::Challenged, "challenged"}};
    return names;
}

constexpr int kFailingRounds = 3;  // a page failing this many rounds in a row
constexpr int kEarlierRounds = 10; // how far back "had links" and "was signed in" look

// Formats ids for an IN clause; assessRound calls it only after making sure the list is not empty.
QString idList(const QList<qint64> &ids)
{
    QStringList parts;
    for (const qint64 id : ids)
        parts << QString::number(id);
    return parts.join(QLatin1Char(','));
}

// "第 3 行 http://…（reason）", at most three of them, then how many more.
QString pagesText(const QStringList &pages)
{
    // The count appended is the size of the whole list, not of the pages left out: five pages show
    // three entries and the number 5.
    QString text = pages.mid(0, 3).join(QStringLiteral("；"));
    if (pages.size() > 3)
        text += QStringLiteral(" 等 %1 个页面").arg(pages.size());
    return text;
}

QString siteOf(const QString &address)
{
    const QUrl url(address);
    return url.isValid() && !url.host().isEmpty() ? url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString() + QLatin1Char('/')
                                                  : address;
}

// One row of the pages table as the assessment needs it; an outcome name that cannot be read
// counts as Loaded.
struct PageSeen
{
    qint64 search = 0;
    int line = 0;
    QString address;
    PageOutcome outcome = PageOutcome::Loaded;
    int httpStatus = 0;
    qint64 linksRead = 0;
    bool signin = false;
    QString note;
    QString evidence;
};

} // namespace

QString alertKindName(AlertKind kind)
{
    return alertNames().name(kind);
}

NoticeKind noticeKindOf(AlertKind kind)
{
    switch (kind) {
    case AlertKind::Failing:
        return NoticeKind::Failing;
    case AlertKind::Empty:
        return NoticeKind::Empty;
    case AlertKind::SigninExpired:
        return NoticeKind::SigninExpired;
    case AlertKind::Challenged:
        return NoticeKind::Challenged;
    }
    // Reached only for a value outside the four kinds.
    return NoticeKind::Failing;
}

QString healthCaption(std::optional<AlertKind> kind)
{
    if (!kind)
        return QStringLiteral("正常");
    switch (*kind) {
    case AlertKind::Failing:
        return QStringLiteral("失败");
    case AlertKind::Empty:
        return QStringLiteral("无链接");
    case AlertKind::SigninExpired:
        return QStringLiteral("登录失效");
    case AlertKind::Challenged:
        return QStringLiteral("需要验证");
    }
    return {};
}

// The first alert in the list names the health; for alerts as inForce lists them, that is the one
// opened earliest.
QString healthName(bool everRan, const QList<Alert> &alerts)
{
    if (!everRan)
        return QStringLiteral("never");
    return alerts.isEmpty() ? QStringLiteral("ok") : alertKindName(alerts.first().kind);
}

// Captions are de-duplicated, so two alerts of one kind show one word, and an empty list reads as
// healthy.
QString healthWords(bool everRan, const QList<Alert> &alerts)
{
    if (!everRan)
        return QStringLiteral("未运行");
    QStringList words;
    for (const Alert &a : alerts)
        words << healthCaption(a.kind);
    words.removeDuplicates();
    return words.isEmpty() ? healthCaption(std::nullopt) : words.join(QStringLiteral("、"));
}

QString healthText(bool everRan, const QList<Alert> &alerts)
{
    if (!everRan || alerts.isEmpty())
        return healthWords(everRan, alerts);
    QStringList parts;
    for (const Alert &a : alerts)
        parts << healthCaption(a.kind) + QStringLiteral("：") + a.reason;
    return parts.join(QStringLiteral("；"));
}

Expected<QList<Condition>> assessRound(HistoryStore &history, qint64 watchId, qint64 searchId)
{
    const QString connection = history.connectionName();
    QList<Condition> conditions;
    // Only the round's end and note are read first; an unknown search id gives no conditions at
    // all.
    const auto round = rowsOf<std::pair<QString, QString>>(
        run(connection, QStringLiteral("SELECT ended, note FROM searches WHERE id = ?"), {searchId}),
        [](const QSqlQuery &q) { return std::pair{q.value(0).toString(), q.value(1).toString()}; });
    if (!round)
        return problem(round.problem());
    if (round->isEmpty())
        return conditions;
    // A round that failed as a whole gives a Failing condition at once, with its note as the
    // reason, and this condition keeps page failures from adding a second one below.
    const bool roundFailed = round->first().first == QLatin1String("failed");
    if (roundFailed)
        conditions.append({AlertKind::Failing, QStringLiteral("整轮失败：%1").arg(round->first().second), {}});

    // This round and the ones before it that ended: far enough back that a page a
    // stop-when-seen watch reads only in its full rounds is still known by its last read.
    const auto watch = WatchStore(history).watch(watchId);
    if (!watch)
        return problem(watch.problem());
    // Example: a stop-when-seen watch with fullEvery 12 looks back max(10, 15) + 1 = 16 ended
    // rounds, this one included; any other watch looks back 11.
    const int lookBack = std::max(kEarlierRounds, (watch->stopWhenSeen ? watch->fullEvery : 0) + kFailingRounds) + 1;
    auto ids = rowsOf<qint64>(
        run(connection, QStringLiteral("SELECT id FROM searches WHERE watch_id = ? AND id <= ? AND ended IS NOT NULL"
                                       " ORDER BY id DESC LIMIT ?"),
            {watchId, searchId, lookBack}),
        [](const QSqlQuery &q) { return q.value(0).toLongLong(); });
    if (!ids)
        return problem(ids.problem());
    // When this round is not the newest ended round of the watch (it has not ended, or it belongs
    // to another watch), only the whole-round failure, if any, is reported.
    if (ids->isEmpty() || ids->first() != searchId)
        return conditions;
    // Rows come newest round first and, within a round, in the order they were recorded; the
    // grouping below relies on that order.
    auto pages = rowsOf<PageSeen>(
        run(connection, QStringLiteral("SELECT search_id, line_no, address, outcome, http_status, links_read, signin, note,"
                                       " evidence FROM pages WHERE search_id IN (%1) ORDER BY search_id DESC, id")
                            .arg(idList(*ids))),
        [](const QSqlQuery &q) {
            const Columns c(q);
            return PageSeen{c.number("search_id"), c.line("line_no"), c.text("address"),
                            outcomeFromName(c.text("outcome")).value_or(PageOutcome::Loaded), c.line("http_status"),
                            c.number("links_read"), c.flag("signin"), c.text("note"), c.text("evidence")};
        });
    if (!pages)
        return problem(pages.problem());

    // Each address's reads, newest first (one a round), and the addresses in the order the
    // latest round that read them lists them.
    QHash<QString, QList<PageSeen>> byAddress;
    QStringList addresses;
    bool readNow = false;
    for (const PageSeen &p : *pages) {
        if (p.outcome == PageOutcome::BlankLine)
            continue;
        QList<PageSeen> &reads = byAddress[p.address];
        // A round's rows are adjacent, so a repeat within a round is always the last entry in the
        // address's list.
        if (!reads.isEmpty() && reads.last().search == p.search)
            continue; // a page followed twice in one round counts once
        if (reads.isEmpty())
            addresses << p.address;
        reads.append(p);
        readNow = readNow || p.search == searchId;
    }
    // Every kind comes back as only holding and without a reason, so update keeps each open alert
    // as it is, begins none and ends none.
    if (!readNow && !roundFailed) {
        // Nothing was read (a round stopped before its first page): whatever is in force stays.
        for (const AlertKind kind : {AlertKind::Failing, AlertKind::Empty, AlertKind::SigninExpired, AlertKind::Challenged})
            conditions.append({kind, {}, {}, true});
        return conditions;
    }

    // What each page showed when it was last read, in this round's pages ("now") or kept from
    // an earlier round ("held").
    struct Found
    {
        QStringList now, held;
        QString site;
        QString evidence;
        void add(bool fresh, const QString &text) { (fresh ? now : held) << text; }
    };
    Found failing, empty, signedOut, challenged;
    for (const QString &address : std::as_const(addresses)) {
        const QList<PageSeen> &reads = byAddress[address];
        const PageSeen &p = reads.first();
        // Fresh when the page's latest read is this round's; a kind whose findings all come from
        // earlier rounds can keep an alert open but cannot open one.
        const bool fresh = p.search == searchId;
        const QString where = QStringLiteral("第 %1 行 %2").arg(p.line).arg(quoted(p.address));
        if (p.outcome == PageOutcome::Challenged) {
            // A person is needed, not three rounds of patience: at once, and told once.
            challenged.add(fresh, p.note.isEmpty() ? where : QStringLiteral("%1（%2）").arg(where, p.note));
            if (challenged.site.isEmpty())
                challenged.site = p.address; // 打开 opens this very page
            if (challenged.evidence.isEmpty() && !p.evidence.isEmpty())
                challenged.evidence = history.evidenceFile(p.evidence);
            continue;
        }
        if (isFailure(p.outcome)) {
            // Failed in each of the last rounds that read it, three of them at least.
            int inARow = 0;
            // Counts failures from the newest read back, stopping at the first read that did not
            // fail or was challenged. Reads failed, failed, failed, loaded give 3 and are
            // reported; failed, failed, loaded give 2 and report nothing yet.
            for (const PageSeen &s : reads) {
                if (!isFailure(s.outcome) || s.outcome == PageOutcome::Challenged)
                    break;
                ++inARow;
            }
            if (inARow >= kFailingRounds && failing.evidence.isEmpty() && !p.evidence.isEmpty())
                failing.evidence = history.evidenceFile(p.evidence);
            if (inARow >= kFailingRounds)
                failing.add(fresh, QStringLiteral("%1 连续 %2 轮失败（%3）").arg(where).arg(inARow).arg(outcomeDescription(p.outcome, p.httpStatus)));
            // A failed page is never judged for sign-in or for missing links.
            continue;
        }
        // Looks only at the reads before the latest one.
        const auto earlier = [&reads](auto test) { return std::any_of(reads.begin() + 1, reads.end(), test); };
        // A page asking for sign-in counts only when an earlier read loaded it without asking. The
        // site shown is taken from the first such page, and a sign-in page is never judged for
        // missing links.
        if (p.signin) {
            if (earlier([](const PageSeen &s) { return s.outcome == PageOutcome::Loaded && !s.signin; })) {
                signedOut.add(fresh, where);
                if (signedOut.site.isEmpty())
                    signedOut.site = siteOf(p.address);
            }
            continue;
        }
        // The latest read found no links, but an earlier loaded read found some.
        if (p.linksRead == 0 && earlier([](const PageSeen &s) { return s.outcome == PageOutcome::Loaded && s.linksRead > 0; }))
            empty.add(fresh, QStringLiteral("%1 以前有链接，现在没有").arg(where));
    }
    const auto condition = [](AlertKind kind, const Found &found, const QString &reason) {
        // holdsOnly is set when no finding of the kind comes from this round.
        return Condition{kind, reason, found.site, found.now.isEmpty(), found.evidence};
    };
    if (!(failing.now + failing.held).isEmpty()) {
        // Skipped when the whole round failed: that Failing condition is the only one that can
        // have been added before this point.
        if (conditions.isEmpty())
            conditions.append(condition(AlertKind::Failing, failing, pagesText(failing.now + failing.held)));
    }
    if (!(empty.now + empty.held).isEmpty())
        conditions.append(condition(AlertKind::Empty, empty, pagesText(empty.now + empty.held)));
    if (!(signedOut.now + signedOut.held).isEmpty())
        conditions.append(condition(AlertKind::SigninExpired, signedOut,
                                    QStringLiteral("%1 的页面要求登录：%2").arg(signedOut.site, pagesText(signedOut.now + signedOut.held))));
    if (!(challenged.now + challenged.held).isEmpty())
        conditions.append(condition(AlertKind::Challenged, challenged,
                                    QStringLiteral("需要人工验证：%1").arg(pagesText(challenged.now + challenged.held))));
    return conditions;
}

// A watchId of 0 lists the open alerts of every watch, oldest first.
Expected<QList<Alert>> AlertBook::inForce(qint64 watchId) const
{
    return rowsOf<Alert>(
        run(m_history.connectionName(),
            QStringLiteral("SELECT id, watch_id, kind, reason, subject, started_at, ended_at FROM alerts"
                           " WHERE ended_at IS NULL AND (? = 0 OR watch_id = ?) ORDER BY id"),
            {watchId, watchId}),
        [](const QSqlQuery &q) {
            const Columns c(q);
            return Alert{c.number("id"), c.number("watch_id"), alertNames().value(c.text("kind")).value_or(AlertKind::Failing),
                         c.text("reason"), c.text("subject"), c.time("started_at"), c.time("ended_at")};
        });
}

Expected<AlertBook::Changes> AlertBook::update(qint64 watchId, const QList<Condition> &conditions, const QDateTime &now)
{
    const auto current = inForce(watchId);
    if (!current)
        return problem(current.problem());
    Changes changes;
    for (const Condition &c : conditions) {
        // Open alerts are matched to conditions by kind alone.
        const bool held = std::any_of(current->begin(), current->end(), [&c](const Alert &a) { return a.kind == c.kind; });
        if (held) {
            // Still so: the reason follows what the round shows, and nobody is told again.
            if (c.reason.isEmpty())
                continue;
            // The update touches every open alert of this kind for the watch.
            auto q = run(m_history.connectionName(),
                         QStringLiteral("UPDATE alerts SET reason = ? WHERE watch_id = ? AND kind = ? AND ended_at IS NULL"),
                         {c.reason, watchId, alertKindName(c.kind)});
            if (!q)
                return problem(q.problem());
            continue;
        }
        if (c.holdsOnly)
            continue; // what no page read now shows begins nothing
        // The condition's site becomes the alert's subject, and now becomes its start.
        auto q = run(m_history.connectionName(),
                     QStringLiteral("INSERT INTO alerts (watch_id, kind, reason, subject, started_at) VALUES (?, ?, ?, ?, ?)"),
                     {watchId, alertKindName(c.kind), c.reason, text(c.site), timeText(now)});
        if (!q)
            return problem(q.problem());
        changes.begun.append(c);
    }
    // Any open alert whose kind no condition names ends at now, and the copy returned in ended
    // carries that end time.
    for (const Alert &a : *current) {
        if (std::any_of(conditions.begin(), conditions.end(), [&a](const Condition &c) { return c.kind == a.kind; }))
            continue;
        auto q = run(m_history.connectionName(), QStringLiteral("UPDATE alerts SET ended_at = ? WHERE id = ?"),
                     {timeText(now), a.id});
        if (!q)
            return problem(q.problem());
        Alert ended = a;
        ended.endedAt = now;
        changes.ended.append(ended);
    }
    return changes;
}

} // namespace lumitra
