/*
 * Provides a web engine profile whose site data lives in a folder, or an off-the-record one with
 * no folder. Owning construction takes a process lock beside the folder. If the lock fails or is
 * held elsewhere, the folder is copied into a temporary directory and the engine runs on that
 * copy, so the original folder is never written. Forgetting site storage is split across runs:
 * clearSignIns deletes cookies at once and leaves a marker file, and the next owning construction
 * deletes the storage folders before the engine opens them. importCookies spins local event loops
 * until the engine confirms each cookie or time runs out.
 */
#include "browser/engineprofile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QSet>
#include <QTimer>
#include <QFile>
#include <QLocale>
#include <QNetworkCookie>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <unistd.h>

namespace lumitra {

namespace {

// Only the file's presence counts; its contents are never read.
const char kClearStorageMarker[] = ".clear-site-storage";

// What a profile keeps of sites besides cookies.
const char *const kSiteStorage[] = {"Local Storage", "Session Storage", "IndexedDB", "databases",
                                    "Service Worker", "File System", "blob_storage", "WebStorage",
                                    "shared_proto_db"};

// Gives the owner read, write and search rights and nobody else any; the result of the call is
// ignored.
void ownerOnly(const QString &path)
{
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Recreates the tree below from inside to, skipping symbolic links and names starting with
// "Singleton". Returns false if any mkpath or copy failed, but keeps going after a failure.
bool copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    const QDir source(from);
    bool ok = true;
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || info.fileName().startsWith(QLatin1String("Singleton")))
            continue;
        // For example, from "/a/p" and path "/a/p/Default/Cookies" give the target to +
        // "/Default/Cookies".
        const QString target = to + QLatin1Char('/') + source.relativeFilePath(path);
        if (info.isDir())
            ok = QDir().mkpath(target) && ok;
        else
            ok = QFile::copy(path, target) && ok;
    }
    return ok;
}

} // namespace

EngineProfile::EngineProfile(const QString &directory, Mode mode, QObject *parent)
    : QObject(parent), m_directory(QDir::cleanPath(directory))
{
    QDir().mkpath(m_directory);
    ownerOnly(m_directory);
    removeStaleCopies();
    QString path = m_directory;
    bool own = false;
    if (mode == Mode::Own) {
        // The lock file sits beside the folder (folder + ".lock"), so copyTree never copies it.
        m_lock = std::make_unique<ProcessLock>(m_directory + QStringLiteral(".lock"));
        const Expected<bool> locked = m_lock->tryLock(QStringLiteral("lumitra"));
        // A failed lock attempt keeps its problem text for copyMessage; a plain false means
        // another process holds the lock. Only a true result keeps m_lock.
        own = locked && *locked;
        if (!locked)
            m_lockProblem = locked.problem();
        if (!own)
            m_lock.reset();
    }
    if (own) {
        // Site storage the user asked to forget goes before the engine opens it.
        if (QFile::exists(m_directory + QLatin1Char('/') + QLatin1String(kClearStorageMarker))) {
            // Collects every directory, at any depth, whose name is in kSiteStorage. All are
            // collected before any is removed, so the iterator never walks removed paths.
            QDirIterator it(m_directory, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            QStringList doomed;
            while (it.hasNext()) {
                const QString dir = it.next();
                for (const char *name : kSiteStorage)
                    if (it.fileName() == QLatin1String(name))
                        doomed << dir;
            }
            for (const QString &dir : doomed)
                QDir(dir).removeRecursively();
            // The marker goes even if some removal failed, so the clearing is tried once.
            QFile::remove(m_directory + QLatin1Char('/') + QLatin1String(kClearStorageMarker));
        }
    } else {
        // The pid in the name lets removeStaleCopies in a later run check whether the owning
        // process still runs.
        m_copy = std::make_unique<QTemporaryDir>(
            QDir::tempPath() + QStringLiteral("/lumitra-profile-%1-XXXXXX").arg(QCoreApplication::applicationPid()));
        path = m_copy->path() + QStringLiteral("/profile");
        copyTree(m_directory, path);
        ownerOnly(m_copy->path());
    }
    // A copy is persistent too, but its path differs, so it gets a storage name of its own.
    create(path, true);
}

EngineProfile::EngineProfile(QObject *parent)
    : QObject(parent)
{
    // No path and no persistence: nothing outlives the object.
    create(QString(), false);
}

EngineProfile::~EngineProfile()
{
    delete m_profile; // every page on it must be gone by now
}

void EngineProfile::create(const QString &path, bool persistent)
{
    if (persistent) {
        // One storage name a folder, so two profiles of two folders never meet.
        const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
        m_profile = new QWebEngineProfile(QStringLiteral("lumitra-") + QString::fromLatin1(hash));
        m_profile->setPersistentStoragePath(path);
        m_profile->setCachePath(path + QStringLiteral("/cache"));
        // Session cookies too: a forum's sign-in often is one, and it must outlive the run.
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    } else {
        m_profile = new QWebEngineProfile();
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    }
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setHttpAcceptLanguage(QStringLiteral("zh-CN,zh;q=0.9,en;q=0.5"));
}

EngineProfile::Imported EngineProfile::importCookies(const CookieFile &file)
{
    // A profile never used yet drops cookies handed to its store: a page of our own loads
    // first, so that the store is open, and every cookie counts once the store confirms it.
    QWebEnginePage opener(m_profile);
    {
        // Waits for the blank page to finish loading or for 10 seconds; after a timeout the import
        // goes ahead anyway.
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&opener, &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
        opener.setUrl(QUrl(QStringLiteral("about:blank")));
        deadline.start(10000);
        loop.exec();
    }
    QWebEngineCookieStore *store = m_profile->cookieStore();
    Imported imported;
    imported.skippedLines = file.skippedLines;
    QSet<QByteArray> waiting;
    // A cookie is keyed by name, domain and path joined by tabs; the cookieAdded report must give
    // back the same key for the cookie to count as confirmed.
    const auto key = [](const QNetworkCookie &c) { return c.name() + '\t' + c.domain().toUtf8() + '\t' + c.path().toUtf8(); };
    QEventLoop confirmed;
    const auto added = QObject::connect(store, &QWebEngineCookieStore::cookieAdded, &confirmed, [&](const QNetworkCookie &c) {
        // Quits only once the last awaited key is confirmed; reports for other cookies change
        // nothing.
        if (waiting.remove(key(c)) && waiting.isEmpty())
            confirmed.quit();
    });
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    int handed = 0;
    for (const NetscapeCookie &c : file.cookies) {
        // An expiry of 0 or less marks a session cookie, which is kept. With now = 2000, expires =
        // 1000 counts as expired.
        if (c.expires > 0 && c.expires <= now) {
            ++imported.expired;
            continue;
        }
        QNetworkCookie cookie(c.name, c.value);
        // A cookie for subdomains names its domain; a host-only one has none and is set for its
        // origin (the store then reports it with the origin's host as its domain).
        cookie.setDomain(c.includeSubdomains ? QLatin1Char('.') + c.domain : c.domain);
        cookie.setPath(c.path);
        cookie.setSecure(c.secure);
        cookie.setHttpOnly(c.httpOnly);
        if (c.expires > 0)
            cookie.setExpirationDate(QDateTime::fromSecsSinceEpoch(c.expires));
        QUrl origin;
        origin.setScheme(c.secure ? QStringLiteral("https") : QStringLiteral("http"));
        origin.setHost(c.domain);
        origin.setPath(c.path);
        // The key is taken while the domain is still set. Because the store reports a host-only
        // cookie with the origin's host, that key matches the report.
        waiting.insert(key(cookie));
        if (!c.includeSubdomains)
            cookie.setDomain(QString());
        store->setCookie(cookie, origin);
        ++handed;
    }
    // With nothing handed over there is nothing to wait for; otherwise the wait lasts at most 10
    // seconds.
    if (!waiting.isEmpty()) {
        QTimer::singleShot(10000, &confirmed, &QEventLoop::quit);
        confirmed.exec();
    }
    QObject::disconnect(added);
    // Keys never confirmed are the cookies not stored; the rest of those handed over count as
    // imported.
    imported.notStored = int(waiting.size());
    imported.cookies = handed - imported.notStored;
    return imported;
}

QString EngineProfile::copyMessage() const
{
    if (!m_lockProblem.isEmpty())
        return QStringLiteral("登录信息无法独占（%1），本次使用其副本").arg(m_lockProblem);
    return QStringLiteral("另一个Lumitra正在使用登录信息，本次使用其副本");
}

QStringList EngineProfile::removeStaleCopies()
{
    // Matches only names the constructor makes: a pid, then the six-character suffix.
    static const QRegularExpression name(QStringLiteral("^lumitra-profile-([0-9]+)-[A-Za-z0-9]{6}$"));
    QStringList removed;
    const QDir temporary(QDir::tempPath());
    for (const QFileInfo &info : temporary.entryInfoList({QStringLiteral("lumitra-profile-*")}, QDir::Dirs | QDir::NoSymLinks)) {
        const QRegularExpressionMatch match = name.match(info.fileName());
        // Skips other users' directories. Directories whose recorded pid still runs are left
        // alone.
        if (!match.hasMatch() || info.ownerId() != ::getuid())
            continue;
        if (processRuns(match.captured(1).toLongLong()))
            continue;
        if (QDir(info.filePath()).removeRecursively())
            removed << info.fileName();
    }
    return removed;
}

QString EngineProfile::importMessage(const Imported &imported)
{
    QString text = QStringLiteral("已导入 %1 个Cookie。").arg(imported.cookies);
    if (imported.notStored > 0)
        text += QStringLiteral("%1 个没有存入登录信息（浏览器引擎没有确认）。").arg(imported.notStored);
    if (imported.expired > 0)
        text += QStringLiteral("%1 个已过期，未导入。").arg(imported.expired);
    if (!imported.skippedLines.isEmpty()) {
        QStringList lines;
        // Lists at most ten line numbers. With 12 skipped lines, the first ten are shown and then
        // an ellipsis.
        for (int i = 0; i < imported.skippedLines.size() && i < 10; ++i)
            lines << QString::number(imported.skippedLines[i]);
        if (imported.skippedLines.size() > 10)
            lines << QStringLiteral("……");
        text += QStringLiteral("跳过了 %1 行格式不对的内容（第 %2 行）。")
                    .arg(imported.skippedLines.size())
                    .arg(lines.join(QStringLiteral("、")));
    }
    return text;
}

void EngineProfile::clearSignIns()
{
    // Cookies go at once. Site storage goes only at the next owning start, through the marker.
    m_profile->cookieStore()->deleteAllCookies();
    m_profile->clearAllVisitedLinks();
    // Neither an off-the-record profile nor a copy writes the marker, because a copy does not own
    // the folder.
    if (!m_directory.isEmpty() && !isCopy()) {
        QFile marker(m_directory + QLatin1Char('/') + QLatin1String(kClearStorageMarker));
        if (marker.open(QIODevice::WriteOnly))
            marker.close();
    }
}

} // namespace lumitra
