// Thread rows as the page's script sends them, read as threads, and thread keys of any address.

#include "fuzzsupport.h"

#include "core/search/linkslice.h"
#include "core/threads/identity.h"
#include "core/threads/rows.h"

using namespace lumitra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    // A refused slice adds nothing; a row read as a thread has a title that is text.
    QList<RowDescription> rows;
    const auto slice = parseRowSlice(text, rows);
    if (!slice)
        FUZZ_CHECK(rows.isEmpty());
    for (const RowDescription &row : rows)
        if (const auto thread = readThreadRow(row))
            FUZZ_CHECK(!thread->title.trimmed().isEmpty() && thread->replies >= -1 && thread->views >= -1);

    // The same input as one row's items: no crash, whatever the marks and texts.
    RowDescription row;
    const QStringList parts = text.split(QChar(0));
    for (qsizetype i = 0; i < parts.size(); ++i)
        row.items.append(RowItem{i == 0 ? RowItem::Kind::Title : (i % 2 ? RowItem::Kind::Link : RowItem::Kind::Text),
                                 parts[i], parts[(i + 1) % parts.size()], parts[(i + 2) % parts.size()]});
    row.marks = parts.last();
    (void)readThreadRow(row);
    FUZZ_CHECK(shownCount(text) >= -1);

    // Any address has a key, and a fragment never changes it.
    const QString key = threadKey(text);
    if (!text.contains(QLatin1Char('#')))
        FUZZ_CHECK(threadKey(text + QStringLiteral("#reply12")) == key);
    return 0;
}
