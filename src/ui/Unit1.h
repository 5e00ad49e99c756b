#pragma once

#include "core/stores/history.h"
#include "core/news/notice.h"
#include "core/search/session.h"
#include "core/files/windowstate.h"
#include "ui/dialogs.h"

#include <QElapsedTimer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStatusBar;
class QSystemTrayIcon;
class QTimer;
class QToolButton;
class QTableView;
class QVBoxLayout;

namespace lumitra {
class DesktopNotifier;
class EngineProfile;
class WatchService;
class WebBrowser;
struct RoundReport;
}

namespace lumitra::ui {

class HistoryWindow;
class SignInWindow;
class WatchHost;
class WatchWindow;
class WindowBrowser;
class IntervalSpinBox;
class KeywordMemo;
class ResultModel;
class TForm2;
class TbbsForm;
class Tdelform;

// The main window: toolbar, settings row, keyword memos, result list, embedded browser and
// status bar; it hides to the notification area. Its search is a session of its own, given the
// settings of the window's controls each time it asks; the window shows what the session tells.
// Beyond that: the search history, repeated searches, and a tray message when a search ends out
// of sight.
class TForm1 : public QWidget, private SearchEvents, private SearchPrompts
{
    Q_OBJECT
public:
    static constexpr int kWidth = 619; // 监视 ends at 617
    // `appDir` ends with "/"; the keyword, progress and history files live there.
    TForm1(QString appDir, Dialogs &dialogs, QWidget *parent = nullptr);
    ~TForm1() override; // FormDestroy

    // The other windows, created after this one.
    void setAboutBox(TForm2 *form) { m_about = form; }
    void setGenerator(TbbsForm *form) { m_generator = form; }
    void setCleaner(Tdelform *form) { m_cleaner = form; }

    // Seams: whether the machine counts as online, whether a notification area exists, and how
    // a message reaches the notification area.
    void setOnlineCheck(std::function<bool()> check) { m_onlineCheck = std::move(check); }
    void setTrayAvailable(bool available) { m_trayAvailable = available; }
    bool trayAvailable() const { return m_trayAvailable; }
    using Notifier = std::function<void(const QString &title, const QString &text)>;
    void setNotifier(Notifier notifier) { m_notify = std::move(notifier); }
    // Where the list and save dialogs open first (the program's directory unless installed).
    void setDocumentsDirectory(const QString &dir) { m_documents = dir; }

    SearchSession &search() { return *m_search; }
    // The embedded browser and its profile, made when first needed (the window's first show).
    WebBrowser *browser();
    EngineProfile *engineProfile();
    bool hasEngine() const { return m_profile != nullptr; }
    ResultModel *results() const { return m_results; }
    HistoryStore *history() const { return m_search->history(); }
    HistoryWindow *historyWindow() const { return m_historyWindow; }
    SignInWindow *signInWindow() const { return m_signIn; }
    WatchWindow *watchWindow();
    WatchService *watchService() const;
    // The status bar: a field's text, and the label before it ("总数：" before the total).
    QString statusText(StatusField field) const;
    QString statusLabel(StatusField field) const;
    QString trayToolTip() const;
    QString appDir() const { return m_appDir; }
    static QString homePage();
    static QString mailAddress();

    // Handlers.
    void N1Click();  // 网址
    void N2Click();  // 搜索
    void N3Click();  // 终止
    void N4Click();  // 继续
    void N5Click();  // 保存
    void N28Click(); // 创建
    void SpeedButton8Click() {}
    void N15Click(); // 关于
    void SpeedButton10Click(); // 退出
    void N23Click();
    void N17Click(); // show again
    void N18Click(); // hide to the notification area
    void N14Click(); // mail
    void N20Click(); // home page
    void Button1Click();
    void BitBtn1Click();
    void HistoryClick();   // 历史
    void WatchClick();     // 监视
    void MakeWatchClick(); // 设为监视: a watch of the list, keywords and interval shown
    void SignInClick();    // 登录网站
    void listDropped(const QString &path);
    void continueFromHistory(const HistoryStore::SearchRow &search);

    // Watches: this window schedules them when no service does (`program` runs their rounds),
    // and takes over when the service stops.
    void startWatches(const QString &program);
    void adoptWatches(std::unique_ptr<WatchHost> host); // the hidden start's, carried on
    void runWatchNow(qint64 watchId);
    void showWatchResults(qint64 watchId); // the history window, filtered to the watch; its news read
    void openSignin(const QString &site);   // 登录网站, at that site
    void updateNews();                     // the tray's mark of news not yet read
    qint64 unseenNews() const { return m_unseen; }
    // Another launch of the program asked this window to come forward (and open a list).
    void launchRequested(const QJsonObject &request);
    // At start: shown, or (--hidden) in the tray, or minimised where there is no tray.
    void showAtStart(bool hidden);

    // The search's settings, as the controls hold them.
    SearchSettings searchSettings() const;
    void applySettings(const SearchSettings &settings); // to the controls
    int intervalSeconds() const;
    void setIntervalSeconds(int seconds); // brought into 1..60
    QString mustContainText() const;
    QString mustNotText() const;

    // What the search tells (public for tests that show rows or clear them directly).
    void resultsCleared() override;
    void resultsListed(const QList<ResultEntry> &entries) override;

Q_SIGNALS:
    // The user confirmed the exit: the program ends.
    void exitConfirmed();

protected:
    void closeEvent(QCloseEvent *event) override; // FormCloseQuery
    void changeEvent(QEvent *event) override;     // minimise hides to the tray
    void showEvent(QShowEvent *event) override;   // where it was last time, else centred
    void hideEvent(QHideEvent *event) override;   // its place is kept for the next start
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // SearchEvents
    void statusChanged(StatusField field, const QString &text) override;
    void toolbarChanged(Toolbar set) override;
    void pageHarvested(const PageRecord &page, const QList<ResultEntry> &listed) override;
    void searchEnded(const SearchSummary &summary) override;
    void historyProblem(const QString &problem) override;
    void settingsRestored(const SearchSettings &settings) override { applySettings(settings); }
    void pause(int milliseconds) override;
    // SearchPrompts
    void information(const QString &text) override;
    void message(const QString &text) override;
    void showError(const QString &message) override;
    std::optional<QString> askText(const QString &caption, const QString &prompt,
                                   const QString &value) override;

    QLabel *panel(StatusField field) const;
    void FormCreate();
    void buildToolbar();
    void buildSettingsRow();
    void buildFilterPanel();
    void buildResultList();
    void buildStatusBar();
    void buildTray();
    void buildShortcuts();
    void openHistory();
    void openResult(const QModelIndex &index);
    void showResultMenu(const QPoint &pos);
    void showBrowserMenu(const QPoint &globalPos);
    void updateProgress();
    void updateTrayToolTip();
    void makeWatch(const SearchSettings &settings);
    void notify(const QString &title, const QString &text);

    QString m_appDir;
    QString m_documents;
    Dialogs &m_dialogs;
    std::function<bool()> m_onlineCheck;
    bool m_trayAvailable = false;
    Notifier m_notify;
    TForm2 *m_about = nullptr;
    TbbsForm *m_generator = nullptr;
    Tdelform *m_cleaner = nullptr;
    QString m_lastSavePath;

    QWidget *CoolBar1 = nullptr;
    QToolButton *SpeedButton1 = nullptr, *SpeedButton2 = nullptr, *SpeedButton3 = nullptr,
                *SpeedButton4 = nullptr, *SpeedButton5 = nullptr, *SpeedButton6 = nullptr,
                *SpeedButton8 = nullptr, *SpeedButton9 = nullptr, *SpeedButton10 = nullptr,
                *SpeedButton11 = nullptr, *SpeedButton12 = nullptr;
    QWidget *Panel2 = nullptr;
    QLabel *Label2 = nullptr, *Label1 = nullptr, *Label3 = nullptr, *Label4 = nullptr;
    IntervalSpinBox *SpinEdit1 = nullptr;
    QLineEdit *Edit5 = nullptr;
    QFrame *Panel1 = nullptr;
    QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr;
    QToolButton *MatchButton = nullptr; // 匹配方式: a menu of the match options, above 启用标题筛选
    KeywordMemo *Memo1 = nullptr, *Memo2 = nullptr;
    QSplitter *m_splitter = nullptr;
    QTableView *ListView1 = nullptr;
    ResultModel *m_results = nullptr;
    QFrame *Panel10 = nullptr, *Panel11 = nullptr;
    WebBrowser *WebBrowser1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QList<QLabel *> m_panels;
    QProgressBar *m_progress = nullptr;
    QLabel *m_indicator = nullptr;
    QTimer *Timer1 = nullptr;
    QPushButton *Button1 = nullptr, *BitBtn1 = nullptr;
    QSystemTrayIcon *antTaskbarIcon1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *N17 = nullptr, *N18 = nullptr, *N19 = nullptr, *N20 = nullptr, *N21 = nullptr,
            *N22 = nullptr, *N23 = nullptr, *N24 = nullptr, *N25 = nullptr, *N26 = nullptr,
            *N27 = nullptr;

    std::unique_ptr<EngineProfile> m_profile;
    SignInWindow *m_signIn = nullptr;
    QSet<QString> m_problemsShown;
    HistoryWindow *m_historyWindow = nullptr;
    WatchWindow *m_watchWindow = nullptr;
    std::unique_ptr<WatchHost> m_host;
    QString m_program;
    qint64 m_unseen = 0;
    QVBoxLayout *m_browserLayout = nullptr;
    std::unique_ptr<WindowBrowser> m_page;
    std::unique_ptr<SearchSession> m_search;
    bool m_placed = false;
    bool m_scrollPending = false;
    WindowState m_windowState; // as read at the start; written back with the window's place
    MatchOptions m_match;      // 匹配方式, kept in the window's state file (never the progress file)
    QList<QAction *> m_matchActions;
    QAction *ThreadsAction = nullptr; // 只列主题帖, in the same menu; off: links as always
    bool m_threads = false;
    void setMatchOptions(const MatchOptions &options);
    void setListsThreads(bool threads); // 只列主题帖

    void placeWindow();
    void keepWindowState();
};

} // namespace lumitra::ui
