#pragma once

#include "core/files/cookiefile.h"
#include "core/base/process.h"

#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class QWebEngineProfile;

namespace lumitra {

// The engine profile every page of the program uses: where sign-ins (cookies, site storage)
// are kept from run to run, readable by its owner only. Pages are cached in memory.
//
// One program at a time owns the profile's folder (a lock the kernel drops when its holder ends,
// however it ends); another one that starts meanwhile works on a copy taken at its start (its
// sign-ins are those of the owner; what it changes is not kept). A copy lives in the temporary
// folder under "lumitra-profile-<pid>-XXXXXX", readable by its owner only, and is removed at the
// end, or by the next program when its writer was killed.
class EngineProfile : public QObject
{
    Q_OBJECT
public:
    enum class Mode {
        Own,      // the folder itself, or a copy when another program holds it
        Copy,     // always a copy (changes are dropped at the end)
    };

    // Opens the profile kept in `directory` (created 0700 when missing).
    EngineProfile(const QString &directory, Mode mode, QObject *parent = nullptr);
    // An off-the-record profile: nothing is kept.
    explicit EngineProfile(QObject *parent = nullptr);
    ~EngineProfile() override;

    QWebEngineProfile *profile() const { return m_profile; }
    QString directory() const { return m_directory; }
    bool isCopy() const { return m_copy != nullptr; }
    // Why this is a copy although the folder was asked for: another program holds it (empty), or
    // the lock could not be taken at all (the reason, for people).
    QString whyCopy() const { return m_lockProblem; }
    // The message a front end shows when it works on a copy.
    QString copyMessage() const;

    // Removes copies that programs of this user left in the temporary folder when they were
    // killed (their writer no longer runs). Done by every profile that opens a folder.
    static QStringList removeStaleCopies();

    struct Imported
    {
        int cookies = 0;    // stored: the engine's store confirmed each
        int expired = 0;
        int notStored = 0;  // handed over, never confirmed
        QList<int> skippedLines;
    };
    // Puts the file's cookies into the profile and waits (a few seconds at most) until the
    // engine's store confirms each; a load started after this call sees them.
    Imported importCookies(const CookieFile &file);
    // A message for people: how many were imported, and which lines were skipped. It never
    // holds a cookie's value.
    static QString importMessage(const Imported &imported);

    // Forgets every sign-in: every cookie at once, the site storage (local storage, databases)
    // when the profile is next opened, before the engine uses it.
    void clearSignIns();

    // The folder of a copy, to be removed once the engine has let go of it (after the
    // application object is gone); null for a profile of its own.
    std::unique_ptr<QTemporaryDir> takeCopyFolder() { return std::move(m_copy); }

    static constexpr char kFolder[] = "tibrexprofile";

private:
    void create(const QString &path, bool persistent);

    QString m_directory;
    std::unique_ptr<ProcessLock> m_lock;
    QString m_lockProblem;
    std::unique_ptr<QTemporaryDir> m_copy;
    QWebEngineProfile *m_profile = nullptr;
};

} // namespace lumitra
