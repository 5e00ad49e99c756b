#include "ui/watch.h"

#include "ui/appearance.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace lumitra::ui {

Watcher::Watcher(QObject *parent)
    : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::VeryCoarseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_nextRun = {};
        Q_EMIT changed();
        Q_EMIT due();
    });
}

void Watcher::configure(bool enabled, int minutes)
{
    m_enabled = enabled;
    m_minutes = std::clamp(minutes, 1, 1440);
    if (!enabled)
        cancel();
    Q_EMIT changed();
}

void Watcher::searchEnded(const SearchSummary &summary)
{
    if (!m_enabled)
        return;
    if (summary.end == SearchEnd::Stopped) {
        cancel(); // 终止 ends the rounds
        return;
    }
    arm();
}

void Watcher::arm()
{
    if (!m_enabled)
        return;
    const qint64 wait = qint64(m_minutes) * m_msPerMinute;
    m_nextRun = QDateTime::currentDateTime().addMSecs(wait);
    m_timer->start(int(std::min<qint64>(wait, std::numeric_limits<int>::max())));
    Q_EMIT changed();
}

void Watcher::cancel()
{
    const bool was = m_timer->isActive();
    m_timer->stop();
    m_nextRun = {};
    if (was)
        Q_EMIT changed();
}

bool Watcher::isWaiting() const
{
    return m_timer->isActive();
}

QString Watcher::nextRunText() const
{
    return isWaiting() ? QStringLiteral("下次搜索: ") + m_nextRun.toString(QStringLiteral("HH:mm")) : QString();
}

WatchDialog::WatchDialog(Watcher &watcher, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint), m_watcher(watcher)
{
    setObjectName(QStringLiteral("watchForm"));
    setWindowTitle(QStringLiteral("定时重复搜索"));
    setWindowIcon(programIcon());
    setFont(songti(12));

    enabledBox = new QCheckBox(QStringLiteral("搜索结束后自动重新搜索，直到按下“终止”"), this);
    enabledBox->setObjectName(QStringLiteral("WatchEnabled"));
    minutesBox = new QSpinBox(this);
    minutesBox->setObjectName(QStringLiteral("WatchMinutes"));
    minutesBox->setRange(1, 1440);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("每隔"), this));
    row->addWidget(minutesBox);
    row->addWidget(new QLabel(QStringLiteral("分钟（1 到 1440）"), this));
    row->addStretch(1);
    auto *note = new QLabel(QStringLiteral("每一轮都是一次单独的搜索，记入历史；新结果会在通知区域提示。"), this);
    note->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &WatchDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &WatchDialog::reject);
    connect(enabledBox, &QCheckBox::toggled, minutesBox, &QSpinBox::setEnabled);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(enabledBox);
    layout->addLayout(row);
    layout->addWidget(note);
    layout->addWidget(buttons);
    load();
}

void WatchDialog::load()
{
    enabledBox->setChecked(m_watcher.isEnabled());
    minutesBox->setValue(m_watcher.minutes());
    minutesBox->setEnabled(m_watcher.isEnabled());
}

void WatchDialog::accept()
{
    m_watcher.configure(enabledBox->isChecked(), minutesBox->value());
    QDialog::accept();
}

} // namespace lumitra::ui
