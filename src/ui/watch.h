#pragma once

#include "core/recorder.h"

#include <QDateTime>
#include <QDialog>
#include <QObject>

class QCheckBox;
class QSpinBox;
class QTimer;

namespace lumitra::ui {

// Repeated searches: when a search has ended, the same search runs again after a number of
// minutes, until 终止. Off until the user turns it on.
class Watcher : public QObject
{
    Q_OBJECT
public:
    explicit Watcher(QObject *parent = nullptr);

    bool isEnabled() const { return m_enabled; }
    int minutes() const { return m_minutes; }
    void configure(bool enabled, int minutes); // minutes 1 to 1440

    void searchEnded(const SearchSummary &summary); // waits for the next round unless stopped
    void arm();
    void cancel();                                  // 终止 while waiting: no more rounds
    bool isWaiting() const;
    QDateTime nextRun() const { return m_nextRun; }
    QString nextRunText() const;                    // "下次搜索: 14:05"

    void setMillisecondsPerMinute(int ms) { m_msPerMinute = ms; } // for tests

Q_SIGNALS:
    void due();
    void changed();

private:
    QTimer *m_timer;
    bool m_enabled = false;
    int m_minutes = 30;
    int m_msPerMinute = 60000;
    QDateTime m_nextRun;
};

// The small dialog where repeated searches are turned on and their interval set.
class WatchDialog : public QDialog
{
    Q_OBJECT
public:
    explicit WatchDialog(Watcher &watcher, QWidget *parent = nullptr);
    void load();   // from the watcher, before showing
    void accept() override;

    QCheckBox *enabledBox = nullptr;
    QSpinBox *minutesBox = nullptr;

private:
    Watcher &m_watcher;
};

} // namespace lumitra::ui
