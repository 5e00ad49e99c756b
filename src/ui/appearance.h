#pragma once

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QWidget;

namespace lumitra::ui {

// "宋体" at the given pixel height, falling back to an installed CJK font.
QFont songti(int pixelHeight);
QIcon programIcon();
// The program's icon with a mark that says news is waiting (the tray's icon).
QIcon programIconWithNews();
QIcon picture(const QString &name); // a picture from the program's resources, by name
QPixmap pictureAt(const QString &name, QSize size);

// Places a window in the middle of its screen's free area, shrunk first so that it fits there
// wholly when `fit` is set.
void centreOnScreen(QWidget *window, bool fit = false);

// The launcher's startup notification id (X11's DESKTOP_STARTUP_ID) for the window shown next, so
// that the desktop lets it come forward.
void useStartupId(const QString &id);

// Tooltips of the whole program show on pure green.
void useGreenTooltips();

// Hands what was just painted to the window system at once (X11 holds drawing requests until
// the event loop next waits), so a status text shows before the thread blocks.
void flushWindowSystem();

} // namespace lumitra::ui
