#pragma once

#include "support/httpserver.h"

#include <QList>
#include <QString>
#include <QStringList>

// Listing pages written for the tests after the public listing templates of the common forum
// engines (our own pages, shaped as those engines shape theirs): a board of threads in two
// rounds — between them two threads are posted, three gain replies and move to the top, and so
// one moves from the first page to the second. Every engine's page has its traps: icon links
// without text, reply counts and last-post links to the same thread, per-thread page numbers,
// categories beside the title, sessions in the addresses, marks drawn hidden, lists drawn late
// by script.

namespace forums {

struct Thread
{
    int id = 0;
    QString title;
    QString author;
    int replies = 0;
    int views = 0;
    bool sticky = false;
};

// The board in a round (1 or 2): its pinned thread first, then the others, latest activity
// first.
QList<Thread> board(int round);
// The threads on a page (1 or 2) of the board in a round: the pinned one and eight others on
// the first, the next eight on the second.
QList<Thread> page(int round, int number);
// The two threads the second round posted.
QList<int> posted();

enum class Engine { DiscuzRewritten, DiscuzQuery, DiscuzGbk, PhpBB, Discourse, Flarum, NodeBB, V2ex, MyBB, Tieba };
QString engineName(Engine engine);
QList<Engine> engines();
// What an engine's list shows of a thread: its views exactly (else approximately, or none).
enum class Views { Exact, Approximate, None };
Views viewsShown(Engine engine);

// Serves every engine's two pages under a folder of its own ("/discuz-rewritten/…"), as the
// board is in the round `round` points at when asked.
void serve(HttpServer &server, const int *round);
// The addresses of an engine's two pages.
QStringList pageAddresses(const HttpServer &server, Engine engine);

} // namespace forums
