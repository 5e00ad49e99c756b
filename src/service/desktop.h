#pragma once

#include "core/news/notice.h"

#include <QHash>
#include <QObject>
#include <QString>

namespace lumitra {

// Desktop notifications through the notification service of the session bus
// (org.freedesktop.Notifications): one bubble per watch that replaces its previous one instead of
// stacking, naming the watch, with the actions 打开 (the watch's new results, or the sign-in
// window at the site that wants a sign-in) and, where the server has actions, one per thread
// (at most three). Hints: the program's desktop entry and a category.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject *parent = nullptr);

    // Whether a notification service answers on the session bus (asked once).
    bool available();
    // Shows a round's notices as the watch's one bubble (an alert leads, then the news, then
    // what recovered); false when no service could show it.
    bool show(const QList<Notice> &notices);

Q_SIGNALS:
    void openWatch(qint64 watchId);       // 打开 on news, a failing or empty watch
    void openAddress(const QString &url); // a thread's action
    void openSignin(const QString &site); // 打开 on an expired sign-in

private Q_SLOTS:
    void actionInvoked(uint id, const QString &key);
    void closed(uint id, uint reason);

private:
    std::optional<bool> m_available;
    bool m_actions = false;
    QHash<qint64, uint> m_bubbles; // watch -> the id of its bubble
    QHash<uint, Notice> m_shown;   // bubble -> what it shows
};

} // namespace lumitra
