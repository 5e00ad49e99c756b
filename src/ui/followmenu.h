#pragma once

#include "core/files/results.h"

#include <QtGlobal>

class QMenu;
class QWidget;

namespace lumitra {
class HistoryStore;
}

namespace lumitra::ui {

class Dialogs;

// What a result's menu offers of following, in every list of results (the window's, the
// history's): 关注此帖 (its new replies told at no extra page), 关注作者 (the author among the
// watch's authors) and 为什么没有通知. For a result of a watch's round they act for that watch;
// for another (the window's own search) 关注此帖 and 关注作者 are submenus of the watches that
// list threads. Each says what it did through `dialogs`.
void addFollowActions(QMenu *menu, HistoryStore *history, const ResultEntry &entry, qint64 watchId,
                      Dialogs &dialogs, QWidget *parent);

// Asks for a thread (its address or title) and says, in one sentence, why the watch told it or not.
void askWhyNotSent(HistoryStore *history, qint64 watchId, const QString &thread, Dialogs &dialogs, QWidget *parent);

} // namespace lumitra::ui
