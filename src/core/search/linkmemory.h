#pragma once

#include "core/base/expected.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace lumitra {

// The threads a watch has seen on its pages (every link's thread, not only those its keywords
// list), so that a round can stop at the first page with nothing unseen. A thread is kept as a
// 64-bit hash of its key (threadKey: one for every address the thread goes by) and the day it
// was last seen: ten bytes on disk, threads not seen for 90 days dropped when the memory is saved.
//
// The file: "LUMSEEN2" then each thread as 8 bytes of hash and 2 bytes of day (days since
// 2020-01-01), little-endian, sorted by hash. A file of the first form ("LUMSEEN1", hashes of
// addresses as they were) is refused with that reason, never read as threads.
class LinkMemory
{
public:
    static constexpr int kKeepDays = 90;
    static constexpr int kBytesPerLink = 10;

    // The key of an address: FNV-1a (64 bits) of the UTF-8 of its thread's key, stable across
    // versions; keyOfKey for a thread key already made.
    static quint64 keyOf(const QString &address);
    static quint64 keyOfKey(const QString &threadKey);
    // The day number the file keeps for a date.
    static quint16 dayOf(const QDate &date);

    // What a file holds; a file not there is a memory of nothing. A file that is not one of
    // these reads as nothing too (the watch walks everything once), with the reason.
    static Expected<LinkMemory> load(const QString &path);

    bool isEmpty() const { return m_known.empty() && m_added.isEmpty(); }
    qsizetype size() const;
    bool contains(quint64 key) const;
    // Whether any of the keys is unseen (an empty page has nothing unseen).
    bool anyUnseen(const QList<quint64> &keys) const;
    // The keys were seen on `day`.
    void remember(const QList<quint64> &keys, quint16 day);

    // Writes the memory whole (what another program saved into the file meanwhile is merged in),
    // dropping what was last seen more than kKeepDays before `today`.
    Done save(const QString &path, quint16 today) const;

private:
    struct Entry
    {
        quint64 key;
        quint16 day;
    };
    // A file's entries, sorted; nothing when the bytes are not such a file.
    static std::optional<std::vector<Entry>> parse(const QByteArray &bytes);
    std::vector<Entry> m_known; // from the file, sorted by key
    QHash<quint64, quint16> m_added; // seen since (and seen again)
};

// Whether a stop-when-seen watch's round walks every page: the first round, one whose memory is
// empty (lost, or the option just turned on), and every fullEvery-th, so that a thread that
// moved deep is still seen.
inline bool walksEverything(qint64 finishedRounds, int fullEvery, bool memoryEmpty)
{
    return memoryEmpty || fullEvery <= 1 || finishedRounds % fullEvery == 0;
}

// Where a watch keeps its memory of links, in the data folder.
QString linkMemoryPath(const QString &appDir, qint64 watchId);

} // namespace lumitra
