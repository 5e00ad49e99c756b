// The link slices the page's reading script sends back.

#include "fuzzsupport.h"

#include "core/search/linkslice.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace lumitra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Arbitrary text never crashes the parser, and a refused slice adds nothing.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<Link> links;
    const auto slice = parseLinkSlice(text, &links);
    if (!slice)
        FUZZ_CHECK(links.isEmpty());
    else
        FUZZ_CHECK(slice->next <= slice->total);

    // What a real JSON writer makes of the input's strings parses back to the same strings.
    const QStringList strings = text.split(QChar(0));
    QJsonArray pairs;
    for (const QString &s : strings)
        pairs << s << s;
    const QString json = QString::fromUtf8(
        QJsonDocument(QJsonArray{qint64(strings.size()), qint64(strings.size()), pairs}).toJson(QJsonDocument::Compact));
    const auto parsed = parseLinkSlice(json);
    FUZZ_CHECK(parsed && parsed->links.size() == strings.size());
    for (qsizetype i = 0; i < strings.size(); ++i)
        FUZZ_CHECK(parsed->links[i].text == strings[i] && parsed->links[i].href == strings[i]);
    return 0;
}
