#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace lumitra {

// A file replaced only when it has been written whole. Bytes go unbuffered into a temporary
// file beside the target ("<name>.lumitra-<pid>-XXXXXX": a name no user chooses, naming its
// writer), so a full disk or a size limit shows at the write that meets it; commit() checks every
// step (data on disk, close, rename) and syncs the directory so that the rename itself survives a
// power loss. Whatever fails, or a writer that is destroyed uncommitted, leaves the old file as it
// was and removes the temporary file.
//
// A file the user named: a symbolic link at its name is followed (the file it names is
// replaced), and a target that exists and is not a regular file (a device such as /dev/null, a
// pipe, or a link to one) is written directly: nothing is renamed over it. A file of the
// program's own data folder (Place::DataFolder) is never written through a link or into a
// device: whatever stands at its name is replaced. Temporary files are made exclusively, never
// through a link at their name.
class AtomicFile
{
public:
    enum class Durability {
        Synced,   // the data reach the disk before the rename (state files, saved results)
        Unsynced, // the rename alone (long generated lists); a failed write still keeps the old file
    };
    enum class Place {
        Named,      // a file the user chose
        DataFolder, // one of the program's own files
    };

    // Throws WriteError("Cannot create file <path>") when the temporary file cannot be made.
    explicit AtomicFile(const QString &path, Durability durability = Durability::Synced, Place place = Place::Named);
    // With a temporary file of a known name, so that what was written so far can be found after
    // a crash, and is kept when a write fails (partialKept() says so); discard() removes it.
    // Whatever stood at that name before (a file, a link) is replaced, never followed.
    AtomicFile(const QString &path, Durability durability, const QString &temporaryPath);
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    void write(QByteArrayView bytes); // throws WriteError with the system's reason
    // The file is its owner's only (0600), whatever the file it replaces allowed.
    void restrictToOwner();
    void commit();                    // throws WriteError; the old file stays on failure
    void discard();                   // drops what was written; the old file stays

    QString path() const { return m_path; }
    QString temporaryPath() const { return m_temporary; }
    // After a failed write or commit: the temporary file of a known name, kept with what was
    // written before the failure (empty when there is none).
    QString partialKept() const { return m_kept; }
    // Written straight into a device or pipe, not replaced.
    bool isDirect() const { return m_direct; }

private:
    [[noreturn]] void fail(int error);
    void begin(const QString &path, const QString &temporaryPath, Place place);

    QString m_path;      // what the user named
    QString m_target;    // where the bytes go in the end (a symbolic link is followed)
    QString m_temporary;
    QString m_kept;
    Durability m_durability;
    int m_fd = -1;
    bool m_direct = false;
    bool m_namedTemporary = false;
};

// Replaces a file with `bytes` through an AtomicFile.
void writeFileAtomically(const QString &path, QByteArrayView bytes);
// A file of the data folder: a link at its name replaced, never followed.
void writeDataFile(const QString &path, QByteArrayView bytes);
// A file that holds secrets, the user's choice of name: created readable by its owner only.
void writeOwnerOnlyFile(const QString &path, QByteArrayView bytes);

// Removes temporary files that a killed writer left beside the named files in `directory`
// ("<name>.lumitra-<pid>-XXXXXX", as AtomicFile makes them, whose writer no longer runs); with no
// names, such files of any name. Returns the names removed.
QStringList removeStaleTemporaries(const QString &directory, const QStringList &names);

} // namespace lumitra
