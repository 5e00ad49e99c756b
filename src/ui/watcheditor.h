#pragma once

#include "core/news/channels.h"
#include "core/news/notice.h"
#include "core/watches/desk.h"
#include "core/watches/watchstore.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QPlainTextEdit;
class QSpinBox;
class QThread;

namespace lumitra {
class HistoryStore;
}

namespace lumitra::ui {

class Dialogs;

// A watch's settings: its name, its pages (typed, pasted, imported from a list file or made by
// the generator's rules), its keywords and how they match, its pace and period, where its news
// goes (with a 测试 that sends a test message and shows the answer). Saving checks it: a line
// that is not an address is named, with its number, and the editor stays open.
class WatchEditor : public QDialog
{
    Q_OBJECT
public:
    WatchEditor(WatchStore &store, Dialogs &dialogs, QWidget *parent = nullptr);
    ~WatchEditor() override;

    void setSender(NoticeSender sender) { m_sender = std::move(sender); }
    // Sends a test message to each address in the field, on a thread of its own; the answer
    // shows beside the button (testFinished when it has).
    void testChannels();

    void setWatch(const Watch &watch);
    Watch watch() const;           // as the fields hold it
    qint64 savedId() const { return m_saved; }
    void accept() override;        // saves, or says why not and stays open

    void importList();             // 导入列表...
    void generate();               // 按规则生成

    QLineEdit *nameEdit = nullptr;
    QPlainTextEdit *pagesEdit = nullptr;
    QLabel *pageCount = nullptr;
    QPlainTextEdit *mustEdit = nullptr, *notEdit = nullptr;
    QCheckBox *filterBox = nullptr, *pausedBox = nullptr;
    QSpinBox *intervalBox = nullptr, *everyBox = nullptr;
    QLineEdit *prefixEdit = nullptr, *fromEdit = nullptr, *toEdit = nullptr, *suffixEdit = nullptr;
    QPlainTextEdit *channelsEdit = nullptr;
    QPushButton *testButton = nullptr;
    QLabel *testResult = nullptr;
    QCheckBox *ignoreCaseBox = nullptr, *foldWidthBox = nullptr, *foldChineseBox = nullptr, *regexBox = nullptr;
    QCheckBox *stopWhenSeenBox = nullptr;
    QSpinBox *fullEveryBox = nullptr, *followNextBox = nullptr;
    QLineEdit *nextSelectorEdit = nullptr;
    // Threads: 只看主题帖, the authors to follow or leave out, least counts, pinned threads, and
    // whether the first round is news.
    QCheckBox *threadsBox = nullptr, *stickiesBox = nullptr, *firstRoundBox = nullptr;
    QLineEdit *authorsEdit = nullptr, *notAuthorsEdit = nullptr;
    QSpinBox *minRepliesBox = nullptr, *minViewsBox = nullptr;
    // How its news is told: quiet hours, a digest, keyword groups with their routes; and the
    // threads it follows (取消关注 acts at once).
    QLineEdit *quietHoursEdit = nullptr, *digestEdit = nullptr;
    QCheckBox *alertsInQuietBox = nullptr;
    QPlainTextEdit *groupsEdit = nullptr;
    QLineEdit *proxyEdit = nullptr; // its rounds' proxy
    QListWidget *followedList = nullptr;
    QCheckBox *quoteBox = nullptr, *starterBox = nullptr; // 引用新回复, 只看楼主
    QLineEdit *quoteAuthorEdit = nullptr;                 // only this author's
    QPushButton *unfollowButton = nullptr;
    void unfollowSelected();

Q_SIGNALS:
    void testFinished();

private:
    void countPages();

    WatchStore &m_store;
    Dialogs &m_dialogs;
    Watch m_watch;
    qint64 m_saved = 0;
    NoticeSender m_sender;
    QThread *m_test = nullptr;
};

// Settings of every watch: the notification addresses of watches that name none, and where the
// feeds are served (off unless an address is given).
class NotifySettings : public QDialog
{
    Q_OBJECT
public:
    NotifySettings(HistoryStore &history, Dialogs &dialogs, QWidget *parent = nullptr);
    void load();
    void accept() override; // saves, or says why not and stays open

    QPlainTextEdit *channelsEdit = nullptr;
    QCheckBox *serveBox = nullptr;
    QLineEdit *serverEdit = nullptr;
    QSpinBox *hostsBox = nullptr;
    QLabel *feedsLabel = nullptr;
    QLineEdit *proxyEdit = nullptr;
    QLineEdit *quietHoursEdit = nullptr, *digestEdit = nullptr;
    QCheckBox *alertsInQuietBox = nullptr;

private:
    HistoryStore &m_history;
    Dialogs &m_dialogs;
};

} // namespace lumitra::ui
