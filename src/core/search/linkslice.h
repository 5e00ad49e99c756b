#pragma once

#include "core/search/browser.h"

#include <QStringView>

#include <optional>

namespace lumitra {

// One slice of a page's links as the reading script sends it: the JSON text
// [total, next, [title, address, title, address, ...], signin, nextPage] — how many links the
// page holds, the index after the slice, the titles and addresses of the slice's links that
// passed the page's own filter, and (optionally) whether the page shows a sign-in form (1 or 0)
// and the address of its next-page link ("" for none).
struct LinkSlice
{
    qsizetype total = 0;
    qsizetype next = 0;
    QList<Link> links;
    bool signin = false;
    QString nextPage;
};

// Parses a slice; nullopt when the text is not of that form. Appends to `into` when given,
// so slices collect into one list without copies.
std::optional<LinkSlice> parseLinkSlice(QStringView json, QList<Link> *into = nullptr);

} // namespace lumitra
