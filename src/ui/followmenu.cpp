/*
 * Builds the following entries of a result's context menu and runs them. Each action makes a
 * short-lived WatchDesk over the history store, which it asks to follow a thread, to follow an
 * author, or to explain a notification that was not sent, and it reports the outcome through the
 * Dialogs seam as an error box or an information box. With a nonzero watch id the actions act on
 * that watch directly. With zero, the menu gets two submenus that list the stored watches whose
 * threads flag is set. The lambdas hold `dialogs` by reference and `history` as a raw pointer, so
 * both must outlive the menu.
 */
#include "ui/followmenu.h"

#include "core/watches/desk.h"
#include "ui/dialogs.h"

#include <QMenu>

namespace lumitra::ui {

namespace {

// The watch is read after following, and a watch that cannot be read leaves its name empty in the
// message. The title in the message is the one returned by follow, not the entry's own title.
void followThread(HistoryStore &history, qint64 watchId, const ResultEntry &entry, Dialogs &dialogs, QWidget *parent)
{
    WatchDesk desk(history, QString());
    const auto f = desk.follow(watchId, entry.address, entry.title);
    const auto w = desk.store().watch(watchId);
    if (!f)
        dialogs.error(parent, f.problem());
    else
        dialogs.information(parent, QStringLiteral("监视任务“%1”已关注《%2》：它的回复数在每轮读到的页面上增加时通知。")
                                        .arg(w ? w->name : QString(), f->title));
}

// Reads the watch before following the author. A failure is shown through the returned Done's
// problem text.
void followAuthor(HistoryStore &history, qint64 watchId, const QString &author, Dialogs &dialogs, QWidget *parent)
{
    WatchDesk desk(history, QString());
    const auto w = desk.store().watch(watchId);
    if (Done done = desk.followAuthor(watchId, author); !done)
        dialogs.error(parent, done.problem());
    else
        dialogs.information(parent, QStringLiteral("监视任务“%1”已关注作者“%2”：只推送这些作者的主题帖。")
                                        .arg(w ? w->name : QString(), author));
}

} // namespace

void addFollowActions(QMenu *menu, HistoryStore *history, const ResultEntry &entry, qint64 watchId, Dialogs &dialogs,
                      QWidget *parent)
{
    // Without a history store nothing is added, not even the separator.
    if (!history)
        return;
    // The author entry can only be used for a thread result that has a non-empty author.
    const bool hasAuthor = entry.thread && !entry.author.isEmpty();
    menu->addSeparator();
    // A nonzero id means the result came from that watch's round, so every action targets it
    // without asking.
    if (watchId) {
        menu->addAction(QStringLiteral("关注此帖"), parent, [history, watchId, entry, &dialogs, parent] {
            followThread(*history, watchId, entry, dialogs, parent);
        });
        // The label shows at most the first 30 characters of the author's name. With no author the
        // entry is still listed, but disabled.
        QAction *author = menu->addAction(hasAuthor ? QStringLiteral("关注作者“%1”").arg(entry.author.left(30)) : QStringLiteral("关注作者"),
                                          parent, [history, watchId, entry, &dialogs, parent] {
                                              followAuthor(*history, watchId, entry.author, dialogs, parent);
                                          });
        author->setEnabled(hasAuthor);
        menu->addAction(QStringLiteral("为什么没有通知"), parent, [history, watchId, entry, &dialogs, parent] {
            // The result's address is passed as the thread, so askWhyNotSent prompts for one only
            // when the address is empty.
            askWhyNotSent(history, watchId, entry.address, dialogs, parent);
        });
        return;
    }
    // The window's own search: for which watch is the user's to say.
    QList<Watch> watches;
    // If the watches cannot be read, the list is treated as empty, which leaves both submenus
    // disabled.
    for (const Watch &w : WatchStore(*history).watches().value_or(QList<Watch>{}))
        if (w.threads)
            watches << w;
    QMenu *thread = menu->addMenu(QStringLiteral("关注此帖"));
    QMenu *author = menu->addMenu(QStringLiteral("关注作者"));
    thread->setEnabled(!watches.isEmpty());
    author->setEnabled(!watches.isEmpty() && hasAuthor);
    for (const Watch &w : std::as_const(watches)) {
        const qint64 id = w.id;
        thread->addAction(w.name, parent, [history, id, entry, &dialogs, parent] { followThread(*history, id, entry, dialogs, parent); });
        author->addAction(w.name, parent, [history, id, entry, &dialogs, parent] {
            followAuthor(*history, id, entry.author, dialogs, parent);
        });
    }
}

// Does nothing without a store or with watch id 0.
void askWhyNotSent(HistoryStore *history, qint64 watchId, const QString &thread, Dialogs &dialogs, QWidget *parent)
{
    if (!history || !watchId)
        return;
    QString asked = thread;
    // An empty thread is asked for. Cancelling, or entering only whitespace, stops here; any other
    // input is passed on untrimmed.
    if (asked.isEmpty()) {
        const auto given = dialogs.inputText(parent, QStringLiteral("为什么没有通知"), QStringLiteral("帖子的网址或标题："), QString());
        if (!given || given->trimmed().isEmpty())
            return;
        asked = *given;
    }
    // A successful answer is shown as information, and a failure as an error box with its problem
    // text.
    const auto answer = WatchDesk(*history, QString()).why(watchId, asked);
    if (answer)
        dialogs.information(parent, *answer);
    else
        dialogs.error(parent, answer.problem());
}

} // namespace lumitra::ui
