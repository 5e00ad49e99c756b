#include "ui/appearance.h"

#include <QGuiApplication>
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
        const QSize most = available.size() - (window->frameGeometry().size() - window->size());
        if (window->width() > most.width() || window->height() > most.height())
            window->resize(std::min(window->width(), most.width()), std::min(window->height(), most.height()));
    }
    QRect frame = window->frameGeometry();
    frame.moveCenter(available.center());
    window->move(frame.topLeft());
}

} // namespace lumitra::ui
