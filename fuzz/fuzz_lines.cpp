// The line reader, the list scan and the address cut.

#include "fuzzsupport.h"

#include "core/base/errors.h"
#include "core/files/lines.h"

#include <QBuffer>

using namespace lumitra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    LineReader reader(&buffer);
    qint64 lines = 0;
    qint64 consumed = 0;
    while (!reader.atEnd()) {
        const QByteArray line = reader.readLine();
        FUZZ_CHECK(!line.contains('\n'));
        FUZZ_CHECK(!line.contains('\r'));
        consumed += line.size();
        ++lines;
    }
    FUZZ_CHECK(reader.readLine().isEmpty()); // reading at the end gives an empty line
    FUZZ_CHECK(consumed <= bytes.size());

    // The scan counts the same lines as the reader, and never reads past a Ctrl-Z line start.
    const MemoryFile file(data, size);
    const ListScan scan = scanList(file.path());
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        FUZZ_CHECK(scan.lines == lines);
    ListReader list(file.path(), scan);
    qint64 listLines = 0;
    while (!list.atEnd()) {
        const QString address = addressOfLine(list.readLine());
        FUZZ_CHECK(!address.contains(QLatin1Char(' ')));
        FUZZ_CHECK(!address.startsWith(QLatin1Char('\t')));
        ++listLines;
    }
    FUZZ_CHECK(listLines == scan.lines);
    return 0;
}
