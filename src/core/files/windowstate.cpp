/*
 * Loads and saves the main window's place, size, maximised flag and splitter widths as
 * "name=value" lines in code page 936. Reading never fails: a bad file or value gives the default.
 * Known names are taken out of the map as they are parsed, so values keeps only the unknown names,
 * which writing emits again after the known ones.
 */
#include "core/files/windowstate.h"

#include "core/files/atomicfile.h"
#include "core/files/codepage.h"

#include <QFile>

namespace lumitra {

namespace {

// A larger file is not read at all, so it gives the defaults.
constexpr qint64 kMostBytes = 64 * 1024; // a few lines; anything larger is not this file

std::optional<int> number(const QString &text)
{
    bool ok = false;
    // Blanks around the number are allowed: " 120 " reads as 120, while "12px" and "" give
    // nothing.
    const int n = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

} // namespace

WindowState readWindowState(const QString &path)
{
    WindowState state;
    QFile file(path);
    // A file that cannot be opened, or one that is too large, gives the default state.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMostBytes)
        return state;
    const QString text = fromCp936(file.readAll());
    // Lines are split on LF only; a CR left at a line's end is chopped from the value below.
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A line without "=", or one that starts with it, has no name and is skipped.
        if (equals <= 0)
            continue;
        QString value = line.mid(equals + 1);
        if (value.endsWith(QLatin1Char('\r')))
            value.chop(1);
        // A name seen twice keeps its last value.
        state.values.insert(line.left(equals).trimmed(), value);
    }
    const auto left = number(state.values.take(QStringLiteral("left")));
    const auto top = number(state.values.take(QStringLiteral("top")));
    const auto width = number(state.values.take(QStringLiteral("width")));
    const auto height = number(state.values.take(QStringLiteral("height")));
    // Geometry is set only when all four values parse and both sizes lie in 1..100000; a negative
    // left or top is accepted.
    if (left && top && width && height && *width > 0 && *height > 0 && *width <= 100000 && *height <= 100000)
        state.geometry = QRect(*left, *top, *width, *height);
    // Only "1", after trimming, means maximised.
    state.maximized = state.values.take(QStringLiteral("maximized")).trimmed() == QLatin1String("1");
    const QStringList parts = state.values.take(QStringLiteral("splitter")).split(QLatin1Char(','));
    QList<int> sizes;
    for (const QString &part : parts)
        if (const auto n = number(part); n && *n > 0)
            sizes << *n;
    // The splitter needs exactly two positive widths: "300,700" is kept, while "300,0" or "300"
    // leaves it empty.
    if (sizes.size() == 2)
        state.splitter = sizes;
    return state;
}

QByteArray windowStateBytes(const WindowState &state)
{
    QString text;
    const auto line = [&text](const QString &name, const QString &value) {
        text += name + QLatin1Char('=') + value + QLatin1String("\r\n");
    };
    // Without geometry the four lines are left out, so the next read also leaves geometry empty.
    if (state.geometry) {
        line(QStringLiteral("left"), QString::number(state.geometry->x()));
        line(QStringLiteral("top"), QString::number(state.geometry->y()));
        line(QStringLiteral("width"), QString::number(state.geometry->width()));
        line(QStringLiteral("height"), QString::number(state.geometry->height()));
    }
    line(QStringLiteral("maximized"), state.maximized ? QStringLiteral("1") : QStringLiteral("0"));
    if (state.splitter.size() == 2)
        line(QStringLiteral("splitter"), QStringLiteral("%1,%2").arg(state.splitter[0]).arg(state.splitter[1]));
    for (auto it = state.values.cbegin(); it != state.values.cend(); ++it) {
        QString value = it.value();
        // Breaks are removed so that a kept value cannot split into extra lines.
        value.remove(QLatin1Char('\r'));
        value.remove(QLatin1Char('\n'));
        line(it.key(), value);
    }
    return toCp936(text);
}

void writeWindowState(const QString &path, const WindowState &state)
{
    writeDataFile(path, windowStateBytes(state));
}

} // namespace lumitra
