/*
 * Keeps a set of 64-bit thread-key hashes with the day each was last seen. load reads a sorted
 * file into m_known; remember records sightings in m_added; contains and anyUnseen look in both.
 * save merges m_known, m_added and whatever the file holds now, keeps the latest day for each key,
 * drops old entries and writes the file whole.
 */
#include "core/search/linkmemory.h"

#include "core/files/atomicfile.h"
#include "core/base/errors.h"
#include "core/threads/identity.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <algorithm>

namespace lumitra {

namespace {
constexpr char kMagic[] = "LUMSEEN2";
// The first form kept a hash of each address as it was: its keys are not threads' keys.
constexpr char kFirstMagic[] = "LUMSEEN1";
// The magic's eight characters, without the string's terminating NUL.
constexpr qsizetype kMagicSize = 8;
// Every stored day counts from here; moving it would misread all existing files.
const QDate kDayZero(2020, 1, 1);
} // namespace

quint64 LinkMemory::keyOf(const QString &address)
{
    return keyOfKey(threadKey(address));
}

quint64 LinkMemory::keyOfKey(const QString &key)
{
    // 64-bit FNV-1a over the UTF-8 bytes: offset basis, then each byte is XORed in and the hash
    // multiplied by the FNV prime.
    const QByteArray bytes = key.toUtf8();
    quint64 hash = 14695981039346656037ULL;
    for (const char c : bytes) {
        hash ^= quint8(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

quint16 LinkMemory::dayOf(const QDate &date)
{
    // Dates before day zero give 0, and dates beyond the 16-bit range give 65535; ten days after
    // day zero gives 10.
    return quint16(std::clamp<qint64>(kDayZero.daysTo(date), 0, 65535));
}

std::optional<std::vector<LinkMemory::Entry>> LinkMemory::parse(const QByteArray &bytes)
{
    // Refused when too short, when the magic differs, or when a record is cut short: 8 + 25 bytes
    // fails because 25 is not a multiple of 10.
    if (bytes.size() < kMagicSize || !bytes.startsWith(QByteArrayView(kMagic, kMagicSize))
        || (bytes.size() - kMagicSize) % kBytesPerLink != 0)
        return std::nullopt;
    std::vector<Entry> entries;
    const qsizetype count = (bytes.size() - kMagicSize) / kBytesPerLink;
    entries.reserve(size_t(count));
    const char *p = bytes.constData() + kMagicSize;
    for (qsizetype i = 0; i < count; ++i, p += kBytesPerLink)
        entries.push_back({qFromLittleEndian<quint64>(p), qFromLittleEndian<quint16>(p + 8)});
    // Written sorted; a file put together otherwise is sorted here rather than misread.
    if (!std::is_sorted(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.key < b.key; }))
        std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.key < b.key; });
    return entries;
}

Expected<LinkMemory> LinkMemory::load(const QString &path)
{
    LinkMemory memory;
    QFile file(path);
    // A missing file is an empty memory, not a problem.
    if (!file.exists())
        return memory;
    if (!file.open(QIODevice::ReadOnly))
        return problem(QStringLiteral("无法读取 %1：%2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // Checked before parse, which would also refuse it on its magic, so the older form gets its
    // own reason.
    if (bytes.startsWith(kFirstMagic))
        return problem(QStringLiteral("%1 是旧版的链接记录（按地址记，不按主题帖记）").arg(path));
    auto known = parse(bytes);
    if (!known)
        return problem(QStringLiteral("%1 不是 Lumitra 的链接记录").arg(path));
    memory.m_known = std::move(*known);
    return memory;
}

qsizetype LinkMemory::size() const
{
    // A key both loaded and added again is counted once; m_added holds each key once.
    qsizetype n = qsizetype(m_known.size());
    for (auto it = m_added.constBegin(); it != m_added.constEnd(); ++it)
        if (!std::binary_search(m_known.begin(), m_known.end(), Entry{it.key(), 0},
                                [](const Entry &a, const Entry &b) { return a.key < b.key; }))
            ++n;
    return n;
}

bool LinkMemory::contains(quint64 key) const
{
    // Recent sightings are checked first, then the sorted file entries by binary search.
    if (m_added.contains(key))
        return true;
    const auto found = std::lower_bound(m_known.begin(), m_known.end(), key,
                                        [](const Entry &e, quint64 k) { return e.key < k; });
    return found != m_known.end() && found->key == key;
}

bool LinkMemory::anyUnseen(const QList<quint64> &keys) const
{
    // An empty key list gives false.
    return std::any_of(keys.begin(), keys.end(), [this](quint64 key) { return !contains(key); });
}

void LinkMemory::remember(const QList<quint64> &keys, quint16 day)
{
    // A key seen again keeps the newer day it is given.
    for (const quint64 key : keys)
        m_added.insert(key, day);
}

Done LinkMemory::save(const QString &path, quint16 today) const
{
    // What another program saved meanwhile (a round of the same watch run by hand) counts too.
    std::vector<Entry> merged;
    {
        QFile file(path);
        // A missing, unreadable or malformed file adds nothing.
        if (file.open(QIODevice::ReadOnly))
            merged = parse(file.readAll()).value_or(std::vector<Entry>{});
    }
    const auto byKey = [](const Entry &a, const Entry &b) { return a.key < b.key; };
    std::vector<Entry> mine = m_known;
    mine.reserve(mine.size() + size_t(m_added.size()));
    for (auto it = m_added.constBegin(); it != m_added.constEnd(); ++it)
        mine.push_back({it.key(), it.value()});
    std::sort(mine.begin(), mine.end(), byKey);
    std::vector<Entry> all;
    all.reserve(mine.size() + merged.size());
    // std::merge keeps equal keys next to each other, so the loop below collapses them; mine alone
    // may already repeat a key that is in both m_known and m_added.
    std::merge(mine.begin(), mine.end(), merged.begin(), merged.end(), std::back_inserter(all), byKey);
    // One entry a key, the latest day; old ones go.
    QByteArray bytes(kMagic, kMagicSize);
    bytes.reserve(kMagicSize + qsizetype(all.size()) * kBytesPerLink);
    // With today 200, oldest is 110: an entry last seen on day 109 is dropped and one seen on day
    // 110 is kept.
    const int oldest = int(today) - kKeepDays;
    for (size_t i = 0; i < all.size();) {
        Entry e = all[i];
        for (++i; i < all.size() && all[i].key == e.key; ++i)
            e.day = std::max(e.day, all[i].day);
        if (int(e.day) < oldest)
            continue;
        char record[kBytesPerLink];
        qToLittleEndian(e.key, record);
        qToLittleEndian(e.day, record + 8);
        bytes.append(record, kBytesPerLink);
    }
    try {
        // Errors thrown as Error while writing come back as a problem, not an exception.
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeDataFile(path, bytes);
    } catch (const Error &e) {
        return problem(e.words());
    }
    return {};
}

QString linkMemoryPath(const QString &appDir, qint64 watchId)
{
    // No separator is added after appDir, so appDir must end with one.
    return appDir + QStringLiteral("seen/watch-%1.seen").arg(watchId);
}

} // namespace lumitra
