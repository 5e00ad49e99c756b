#include "ui/appearance.h"

#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>
#include <QToolTip>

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

} // namespace lumitra::ui
