#pragma once

#include <QString>

class QWidget;

namespace lumitra::ui {

class Dialogs;

// What the user chose when asked to quit.
enum class QuitChoice { Cancel, Quit, HandOver };

// 退出's question. While this program runs the watches, it says that they stop with it and
// offers to hand them to the service (lumitra watch daemon) instead.
QuitChoice askToQuit(Dialogs &dialogs, QWidget *parent, bool runsWatches);

// Starts the service, which takes the watches over as soon as this program lets them go (it asks
// the window's scheduler to yield and waits for it). False when it could not be started.
bool handWatchesToService(const QString &program);

} // namespace lumitra::ui
