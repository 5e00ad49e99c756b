#pragma once

#include "core/search/browser.h"
#include "core/threads/rows.h"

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
    QString challenge; // "" or "kind<TAB>what the page says"
};

// Parses a slice; nullopt when the text is not of that form. Appends to `into` when given,
// so slices collect into one list without copies.
std::optional<LinkSlice> parseLinkSlice(QStringView json, QList<Link> *into = nullptr);

// One slice of a page's thread rows as the rows script sends it: the JSON text
// [total, rows, next, [row, …], signin, reason, nextPage] — how many links the page holds, how
// many thread rows it has, the index after this slice's rows, the rows (each [[kind, text, href,
// marks, …], marks, section], kind 2 for the title, 1 a link, 0 a text), whether the page shows
// a sign-in form, why it has no rows ("" when it has some), and its next-page link.
struct RowSlice
{
    qsizetype total = 0;
    qsizetype rows = 0;
    qsizetype next = 0;
    bool signin = false;
    QString reason;
    QString nextPage;
    QString challenge;
};

// Parses a slice, appending its rows to `into`; nullopt (and `into` as it was) when the text is
// not of that form.
std::optional<RowSlice> parseRowSlice(QStringView json, QList<RowDescription> &into);

} // namespace lumitra
