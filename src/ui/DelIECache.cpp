/*
 * Empties the embedded browser's history and cache when its button is pressed. The widget only
 * holds a callback that yields the browser; N3Click calls it at press time, so the browser is
 * fetched, and possibly made, only then.
 */
#include "ui/DelIECache.h"

#include "core/search/browser.h"
#include "ui/appearance.h"

#include <QToolButton>

namespace lumitra::ui {

Tdelform::Tdelform(std::function<Browser *()> browser, QWidget *parent)
    : QWidget(parent), m_browser(std::move(browser))
{
    setObjectName(QStringLiteral("delform"));
    setWindowTitle(QStringLiteral("清空IE历史数据"));
    setWindowIcon(picture(QStringLiteral("cleaner")));
    setFont(songti(12));
    resize(194, 84);

    SpeedButton4 = new QToolButton(this);
    SpeedButton4->setObjectName(QStringLiteral("SpeedButton4"));
    SpeedButton4->setGeometry(58, 20, 70, 37);
    SpeedButton4->setText(QStringLiteral("清理"));
    SpeedButton4->setToolTip(QStringLiteral("反馈改进意见"));
    SpeedButton4->setIcon(picture(QStringLiteral("cleaner")));
    SpeedButton4->setIconSize(QSize(32, 32));
    SpeedButton4->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    SpeedButton4->setAutoRaise(true);
    connect(SpeedButton4, &QToolButton::clicked, this, &Tdelform::N3Click);
}

void Tdelform::N3Click()
{
    // Any exception from making or cleaning the browser is swallowed, so a failed clean never
    // stops the caller; with no callback, or a callback that yields null, nothing happens.
    try {
        if (Browser *browser = m_browser ? m_browser() : nullptr)
            browser->clearHistoryAndCache();
    } catch (...) {
    }
}

} // namespace lumitra::ui
