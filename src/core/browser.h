#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace lumitra {

struct Link
{
    QString text; // the rendered text of the link
    QString href; // its absolute address
};

// What the search needs of the embedded browser.
class Browser
{
public:
    virtual ~Browser() = default;

    // Starts loading an address and returns at once. An address that cannot be loaded
    // leaves the browser on an empty or error document, never on the previous page.
    virtual void navigate(const QString &address) = 0;

    // The address of the loaded document; empty while nothing was ever loaded.
    virtual QString locationUrl() const = 0;

    // The page-complete marker: the search writes 0 before each navigation, the browser
    // writes 9 when a document completes.
    virtual int pageComplete() const = 0;
    virtual void setPageComplete(int value) = 0;

    // Reads the links of the loaded top document (anchors and image-map areas that have an
    // address, in document order). `done` runs exactly once on the UI thread, possibly before
    // readLinks returns; a read that gets no answer in bounded time gives an empty list.
    virtual void readLinks(std::function<void(QList<Link>)> done) = 0;
};

} // namespace lumitra
