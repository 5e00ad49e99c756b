#pragma once

#include "core/files/atomicfile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace lumitra {

inline constexpr char kMustContainFile[] = "tibrexok.ini";
inline constexpr char kMustNotFile[] = "tibrexno.ini";
inline constexpr char kProgressFile[] = "tibrexscan.ini";
inline constexpr char kTempFile[] = "tibrexscan.tmp";

// The program's own files whose temporary files a killed writer may leave behind.
QStringList stateFileNames();

// Keyword files hold a memo's whole text in code page 936 with CR LF line breaks. Memo text
// inside the program uses "\n"; loading turns every CR LF, lone CR and lone LF into one break.
QString loadKeywordFile(const QString &path); // throws Error("Cannot open file ...")
void saveKeywordFile(const QString &path, const QString &memoText); // throws WriteError

// The six-line progress file.
struct ProgressRecord
{
    QString listPath;
    qint32 progressIndex = 0;
    qint32 urlTotal = 0;
    bool siteLinksOnly = false; // the hidden switch 只搜索本站链接
    qint32 interval = 5;
    bool filter = true;
};

// Receives each line of the progress file right after it is read, so that a bad line leaves
// the lines before it applied.
class ProgressSink
{
public:
    virtual ~ProgressSink() = default;
    virtual void applyListPath(const QString &path) = 0;
    virtual void applyProgressIndex(qint32 value) = 0;
    virtual void applyUrlTotal(qint32 value) = 0;
    virtual void applySiteLinksOnly(bool on) = 0;
    virtual void applyInterval(qint32 seconds) = 0;
    virtual void applyFilter(bool checked) = 0;
};

// Reads lines 1 to 6 and applies each; throws Error at a line 2, 3 or 5 that is not a signed
// decimal whole number (a missing line reads as empty), after the lines before it were applied.
void readProgressFile(const QString &path, ProgressSink &sink);
QByteArray progressFileBytes(const ProgressRecord &record); // throws WriteError on a bad path
void writeProgressFile(const QString &path, const ProgressRecord &record);

} // namespace lumitra
