// The progress file and keyword files: read anything, and write back what was read.

#include "fuzzsupport.h"

#include "core/files/codepage.h"
#include "core/base/errors.h"
#include "core/files/statefiles.h"

#include <QTemporaryDir>

using namespace lumitra;

namespace {

struct Sink : ProgressSink
{
    ProgressRecord r;
    int applied = 0;
    void applyListPath(const QString &p) override { r.listPath = p, ++applied; }
    void applyProgressIndex(qint32 v) override { r.progressIndex = v, ++applied; }
    void applyUrlTotal(qint32 v) override { r.urlTotal = v, ++applied; }
    void applySiteLinksOnly(bool c) override { r.siteLinksOnly = c, ++applied; }
    void applyInterval(qint32 v) override { r.interval = v, ++applied; }
    void applyFilter(bool c) override { r.filter = c, ++applied; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const MemoryFile file(data, size);

    // The progress file: a whole file round-trips through its writer.
    Sink sink;
    bool complete = false;
    try {
        readProgressFile(file.path(), sink);
        complete = true;
    } catch (const Error &) {
        FUZZ_CHECK(sink.applied < 6);
    }
    if (complete && !sink.r.listPath.contains(QLatin1Char('\n')) && !sink.r.listPath.contains(QLatin1Char('\r'))
        && !sink.r.listPath.contains(QChar(0xFFFD)) && !sink.r.listPath.startsWith(QChar(0x1A))) {
        // (a line that begins with Ctrl-Z ends the file by the format's own rule)
        const QString path = dir.filePath(QStringLiteral("tibrexscan.ini"));
        writeProgressFile(path, sink.r);
        Sink again;
        readProgressFile(path, again);
        FUZZ_CHECK(again.r.listPath == sink.r.listPath);
        FUZZ_CHECK(again.r.progressIndex == sink.r.progressIndex);
        FUZZ_CHECK(again.r.urlTotal == sink.r.urlTotal);
        FUZZ_CHECK(again.r.siteLinksOnly == sink.r.siteLinksOnly);
        FUZZ_CHECK(again.r.interval == sink.r.interval);
        FUZZ_CHECK(again.r.filter == sink.r.filter);
    }

    // A keyword file: loading, saving and loading again gives the same memo text.
    const QString memo = loadKeywordFile(file.path());
    FUZZ_CHECK(!memo.contains(QLatin1Char('\r')));
    const QString path = dir.filePath(QStringLiteral("tibrexok.ini"));
    saveKeywordFile(path, memo);
    FUZZ_CHECK(loadKeywordFile(path) == memo);
    return 0;
}
