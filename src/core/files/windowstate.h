#pragma once

#include <QList>
#include <QMap>
#include <QRect>
#include <QString>

#include <optional>

namespace lumitra {

inline constexpr char kWindowStateFile[] = "tibrexwindow.ini";

// What the main window keeps of itself from run to run, beside (never inside) the search's
// progress file: its place and size, whether it was maximised, the split between the result list
// and the browser. One "name=value" line each, code page 936, CR LF. Names this version does not
// know are kept as they were when the file is written again.
struct WindowState
{
    std::optional<QRect> geometry; // the window's normal geometry, without its frame
    bool maximized = false;
    QList<int> splitter;           // the widths of the result list and the browser
    QMap<QString, QString> values; // every other name, as read

    QString value(const QString &name) const { return values.value(name); }
    void setValue(const QString &name, const QString &value) { values.insert(name, value); }
};

// A missing, unreadable or garbled file (or line) gives the defaults: the window then takes its
// first-start size and place.
WindowState readWindowState(const QString &path);
QByteArray windowStateBytes(const WindowState &state);
void writeWindowState(const QString &path, const WindowState &state); // throws WriteError

} // namespace lumitra
