#pragma once

#include <QString>

namespace lumitra {

// The scripts the browser runs in a page's isolated world to read it, each a template for
// QString::arg.

// One slice of the page's links: %1 the read's id, %2 the slice's size, %3 the filter (a JSON
// array: on, must-contain words, must-not words, whether to find the next page, its selector).
// Answers [total, next, [text, address, …], signin, nextPage, challenge].
const QString &readSliceScript();

// One slice of the page's thread rows: %1 the read's id, %2 the slice's size, %3 the first row.
// Answers [total links, rows, next, [row descriptions], signin, reason for no rows, nextPage,
// challenge] — the challenge "" or "kind<TAB>what the page says" (a check or wall before the forum).
const QString &readRowsScript();

// A thread's page: its posts (author and words), the links whose whole text is a page number,
// the start of its text. Answers {"posts": [[author, text], …], "pages": [[n, address], …],
// "text": "…"}.
const QString &readPostsScript();

} // namespace lumitra
