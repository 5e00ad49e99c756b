/*
 * Provides shared look helpers: fonts, pictures drawn from SVG resources under :/pictures/, window
 * placement, and two calls into the X11 platform layer. A picture comes either as an icon or
 * rendered at a fixed pixel size. The tray's news icon is a marked copy of the program picture
 * drawn at six sizes.
 */
#include "ui/appearance.h"

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QSvgRenderer>
#include <QToolTip>
#include <QWidget>

#include <dlfcn.h>

namespace lumitra::ui {

QFont songti(int pixelHeight)
{
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(pixelHeight);
    return font;
}

QIcon picture(const QString &name)
{
    return QIcon(QStringLiteral(":/pictures/%1.svg").arg(name));
}

QPixmap pictureAt(const QString &name, QSize size)
{
    // The pixmap starts transparent, so whatever the SVG leaves unpainted stays see-through. The
    // renderer fills the whole pixmap at the requested size.
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/pictures/%1.svg").arg(name));
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

QIcon programIcon()
{
    return picture(QStringLiteral("lumitra"));
}

QIcon programIconWithNews()
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap = pictureAt(QStringLiteral("lumitra"), QSize(size, size));
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The dot is 42% of the icon's side, placed at the top-right corner half a pixel in. For
        // 32 pixels it is 13.44 across and starts at x 18.06, with a white ring 2 pixels wide
        // (size/16, never under 1).
        const qreal dot = size * 0.42;
        painter.setPen(QPen(Qt::white, std::max(1.0, size / 16.0)));
        painter.setBrush(QColor(220, 30, 30));
        painter.drawEllipse(QRectF(size - dot - 0.5, 0.5, dot, dot));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void useStartupId(const QString &id)
{
    // X11: the platform plugin hands the id to the window manager with the next window it maps.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    if (auto *native = QGuiApplication::platformNativeInterface()) {
        using SetStartupId = void (*)(const char *);
        // The platform plugin offers the setter by name; where it does not, nothing is called.
        if (void *function = reinterpret_cast<void *>(native->nativeResourceFunctionForIntegration("setstartupid")))
            reinterpret_cast<SetStartupId>(function)(id.toUtf8().constData());
    }
}

void useGreenTooltips()
{
    QPalette palette = QToolTip::palette();
    palette.setColor(QPalette::ToolTipBase, QColor(0, 255, 0));
    palette.setColor(QPalette::ToolTipText, Qt::black);
    QToolTip::setPalette(palette);
}

void flushWindowSystem()
{
#if QT_CONFIG(xcb)
    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        // libxcb is loaded already by the platform plugin; nothing is linked for it here.
        using Flush = int (*)(void *);
        // The lookup runs once per process. RTLD_NOLOAD only finds libxcb if it is already loaded;
        // otherwise the pointer stays null and every flush is skipped.
        static const Flush flush = [] {
            void *library = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
            return library ? reinterpret_cast<Flush>(dlsym(library, "xcb_flush")) : nullptr;
        }();
        if (flush && x11->connection())
            flush(x11->connection());
    }
#endif
}

void centreOnScreen(QWidget *window, bool fit)
{
    const QScreen *s = window->screen();
    if (!s)
        return;
    const QRect available = s->availableGeometry();
    if (fit) {
        // This is the largest client size that still fits once the frame's decorations are added.
        // With a 1280×720 free area and a frame 10 wider and 30 taller than the window, an 800×900
        // window becomes 800×690.
        const QSize most = available.size() - (window->frameGeometry().size() - window->size());
        if (window->width() > most.width() || window->height() > most.height())
            window->resize(std::min(window->width(), most.width()), std::min(window->height(), most.height()));
    }
    // The frame geometry is read again after any resize, so the whole frame, not just the client
    // area, is centred.
    QRect frame = window->frameGeometry();
    frame.moveCenter(available.center());
    window->move(frame.topLeft());
}

} // namespace lumitra::ui
