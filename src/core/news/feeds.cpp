/*
 * Builds Atom feeds of watches' new threads and writes them as files under the application folder.
 * writeFeeds creates the folder. For a positive watch id it writes that watch's feed first, then
 * it always writes the feed for all watches. Each file goes through writeFeed, which reads the
 * newest rows with newestEntries and renders them with atomFeed. Entry ids come from entryId, so a
 * thread keeps one id however often a feed is rewritten. removeFeed deletes one watch's file and
 * rewrites the combined feed.
 */
#include "core/news/feeds.h"
#include "core/threads/identity.h"

#include "core/files/atomicfile.h"
#include "core/base/errors.h"
#include "core/stores/history.h"
#include "core/files/results.h"
#include "core/stores/sqlsupport.h"
#include "core/watches/watchstore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QXmlStreamWriter>

namespace lumitra {

using namespace sql;

namespace {

QString atomTime(const QDateTime &t)
{
    // Converting to UTC first means every time in a feed carries the same zone and ends in Z.
    return t.toUTC().toString(Qt::ISODate); // 2026-12-13T05:00:00Z
}

// Reads is_new results newest first, capped at kFeedEntries, where a watchId of 0 matches every
// watch; rows whose watch has no name are dropped after the cap is applied, so a feed can hold
// fewer than the cap.
Expected<QList<FeedEntry>> newestEntries(HistoryStore &history, qint64 watchId)
{
    const auto names = WatchStore(history).names();
    if (!names)
        return problem(names.problem());
    auto rows = rowsOf<std::pair<qint64, FeedEntry>>(
        run(history.connectionName(),
            QStringLiteral("SELECT r.watch_id, r.title, r.address, r.first_seen_at, r.thread_key, r.author, r.replies FROM results r"
                           " WHERE r.is_new AND r.watch_id IS NOT NULL"
                           " AND (? = 0 OR r.watch_id = ?) ORDER BY r.id DESC LIMIT ?"),
            {watchId, watchId, kFeedEntries}),
        [](const QSqlQuery &q) {
            const Columns c(q);
            // A NULL replies column becomes -1, the FeedEntry value for no count shown.
            const QVariant replies = c.value("replies");
            return std::pair{c.number("watch_id"),
                             FeedEntry{c.text("title"), c.text("address"), {}, c.time("first_seen_at"), c.text("thread_key"),
                                       c.text("author"), replies.isNull() ? -1 : replies.toLongLong()}};
        });
    if (!rows)
        return problem(rows.problem());
    QList<FeedEntry> entries;
    for (auto &[watch, entry] : *rows) {
        if (!names->contains(watch))
            continue; // its watch is gone
        entry.watch = names->value(watch);
        entries.append(entry);
    }
    return entries;
}

Done writeFeed(HistoryStore &history, const QString &path, const QString &id, const QString &title, qint64 watchId)
{
    const auto entries = newestEntries(history, watchId);
    if (!entries)
        return problem(entries.problem());
    // Rows arrive newest id first, so the first entry's firstSeen becomes the feed's updated time;
    // an empty feed uses the epoch so the element still holds a valid time.
    const QDateTime updated = entries->isEmpty() ? QDateTime::fromSecsSinceEpoch(0, Qt::UTC) : entries->first().firstSeen;
    // writeDataFile reports failure by throwing Error, turned here into a Done problem so callers
    // have one error path.
    try {
        writeDataFile(path, atomFeed(id, title, *entries, updated));
    } catch (const Error &e) {
        return problem(e.words());
    }
    return {};
}

} // namespace

QString feedFolder(const QString &appDir)
{
    // Plain concatenation, so appDir must already end in a separator: "/data/" gives
    // "/data/feeds".
    return appDir + QStringLiteral("feeds");
}

QString watchFeedPath(const QString &appDir, qint64 watchId)
{
    return feedFolder(appDir) + QStringLiteral("/watch-%1.atom").arg(watchId);
}

QString allFeedPath(const QString &appDir)
{
    return feedFolder(appDir) + QStringLiteral("/all.atom");
}

QString entryId(const QString &threadKey)
{
    // SHA-1 of the UTF-8 key in hex, 40 characters after the urn prefix, identical for identical
    // keys on every run.
    const QByteArray key = threadKey.toUtf8();
    return QStringLiteral("urn:lumitra:thread:")
           + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex());
}

QByteArray atomFeed(const QString &id, const QString &title, const QList<FeedEntry> &entries, const QDateTime &updated)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("feed"));
    xml.writeDefaultNamespace(QStringLiteral("http://www.w3.org/2005/Atom"));
    xml.writeTextElement(QStringLiteral("id"), id);
    xml.writeTextElement(QStringLiteral("title"), title);
    xml.writeTextElement(QStringLiteral("updated"), atomTime(updated));
    xml.writeStartElement(QStringLiteral("author"));
    xml.writeTextElement(QStringLiteral("name"), QStringLiteral("Lumitra"));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("generator"));
    xml.writeCharacters(QStringLiteral("Lumitra"));
    xml.writeEndElement();
    for (const FeedEntry &e : entries) {
        xml.writeStartElement(QStringLiteral("entry"));
        // An entry with no stored key falls back to threadKey of its address, so it still gets a
        // stable id.
        xml.writeTextElement(QStringLiteral("id"), entryId(e.key.isEmpty() ? threadKey(e.address) : e.key));
        xml.writeTextElement(QStringLiteral("title"), savedText(e.title));
        // writeEmptyElement leaves the element open for attributes, so the following href is
        // written onto link.
        xml.writeEmptyElement(QStringLiteral("link"));
        xml.writeAttribute(QStringLiteral("href"), savedText(e.address));
        xml.writeTextElement(QStringLiteral("updated"), atomTime(e.firstSeen));
        xml.writeTextElement(QStringLiteral("published"), atomTime(e.firstSeen));
        xml.writeStartElement(QStringLiteral("category"));
        xml.writeAttribute(QStringLiteral("term"), e.watch);
        xml.writeEndElement();
        if (!e.author.isEmpty()) {
            xml.writeStartElement(QStringLiteral("author"));
            xml.writeTextElement(QStringLiteral("name"), savedText(e.author));
            xml.writeEndElement();
        }
        // The summary always names the watch, adds the author only when known and the reply count
        // only when it is zero or more.
        QString summary = QStringLiteral("监视任务“%1”的新帖").arg(e.watch);
        if (!e.author.isEmpty())
            summary += QStringLiteral("，作者 %1").arg(savedText(e.author));
        if (e.replies >= 0)
            summary += QStringLiteral("，%1 个回复").arg(e.replies);
        xml.writeTextElement(QStringLiteral("summary"), summary);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

Done writeFeeds(HistoryStore &history, const QString &appDir, qint64 watchId)
{
    // mkpath also succeeds when the folder already exists, so only a failure to create it stops
    // here.
    if (!QDir().mkpath(feedFolder(appDir)))
        return problem(QStringLiteral("无法建立文件夹 %1").arg(feedFolder(appDir)));
    if (watchId > 0) {
        // Looking the watch up first fails the call before any file is written when the id names
        // no watch; its name goes into the feed title.
        const auto watch = WatchStore(history).watch(watchId);
        if (!watch)
            return problem(watch.problem());
        if (Done done = writeFeed(history, watchFeedPath(appDir, watchId), QStringLiteral("urn:lumitra:watch:%1").arg(watchId),
                                  QStringLiteral("Lumitra 监视：%1").arg(watch->name), watchId);
            !done)
            return done;
    }
    // The combined feed is rewritten on every call, including those for a single watch.
    return writeFeed(history, allFeedPath(appDir), QStringLiteral("urn:lumitra:watches"),
                     QStringLiteral("Lumitra 监视：全部"), 0);
}

Done removeFeed(HistoryStore &history, const QString &appDir, qint64 watchId)
{
    // The result is ignored, so a missing file is no error; newestEntries then leaves out rows
    // whose watch has no name.
    QFile::remove(watchFeedPath(appDir, watchId));
    return writeFeeds(history, appDir, 0);
}

} // namespace lumitra
