/*
 * Builds the main search window and ties it to a SearchSession that does the searching. The
 * constructor lays out the toolbar, the settings row, the filter panel, a splitter holding the
 * result list and a browser panel, and the status bar. It restores the match and thread options
 * from the saved window state, then creates the search over a WindowBrowser. The embedded browser
 * and its engine profile are made only on first need, through browser() and engineProfile(), so
 * the search, the page and every browser page must be torn down before the profile. The window's
 * place, the splitter sizes and the match choices are written to the window-state file as they
 * change or when the window hides or closes. The tray menu and the shortcuts drive the same
 * handlers as the toolbar.
 */
#include "ui/Unit1.h"

#include "browser/engineprofile.h"
#include "browser/webbrowser.h"
#include "core/base/errors.h"
#include "core/search/netcheck.h"
#include "ui/DelIECache.h"
#include "ui/Unit4.h"
#include "ui/appearance.h"
#include "ui/bbskit.h"
#include "ui/historywindow.h"
#include "ui/resultmodel.h"
#include "ui/signinwindow.h"
#include "ui/watchhost.h"
#include "ui/watchwindow.h"
#include "service/watchservice.h"
#include "service/desktop.h"
#include "core/watches/scheduler.h"
#include "ui/widgets.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include "ui/followmenu.h"
#include <QPlainTextEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QSpinBox>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTableView>
#include <QVBoxLayout>

namespace lumitra::ui {

namespace {

const QString kListFilter = QStringLiteral("Text files(*.txt)|*.txt|All files(*.*)|*.*");
const QString kPhone = QStringLiteral("000-5550-0100");

// Keeps a child's right edge at a fixed distance from its parent's right edge.
class RightAnchor : public QObject
{
public:
    // Parented to the child, so the filter goes away with it. It watches the parent, because the
    // child's width must follow the parent's resizes.
    RightAnchor(QWidget *child, int rightMargin)
        : QObject(child), m_child(child), m_margin(rightMargin)
    {
        child->parentWidget()->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only the right edge moves, so the width changes. With a parent 600 wide and a margin of
        // 1, the right edge becomes 598, so Edit5, at left 200, becomes 399 wide.
        if (event->type() == QEvent::Resize && watched == m_child->parentWidget()) {
            QRect r = m_child->geometry();
            r.setRight(m_child->parentWidget()->width() - m_margin - 1);
            m_child->setGeometry(r);
        }
        // Returning false lets the parent handle its own resize as usual.
        return false;
    }

private:
    QWidget *m_child;
    int m_margin;
};

} // namespace

// The window's page as its search sees it: the embedded browser, made when first needed.
class WindowBrowser : public Browser
{
public:
    // `make` is called by every call that needs a page, so the first navigation, link read or
    // cleaning makes the browser; whoever makes it must call attach().
    explicit WindowBrowser(std::function<WebBrowser *()> make) : m_make(std::move(make)) {}
    void attach(WebBrowser *browser)
    {
        m_browser = browser;
        // The engine's page completion reaches the search as Browser::documentCompleted.
        browser->setCompletionHandler([this] { documentCompleted(); });
    }
    void navigate(const QString &address) override { page().navigate(address); }
    // These queries never make the browser: before it exists they answer an empty address, an
    // incomplete page or an empty report.
    QString locationUrl() const override { return m_browser ? m_browser->locationUrl() : QString(); }
    bool pageComplete() const override { return m_browser && m_browser->pageComplete(); }
    LoadReport loadReport() const override { return m_browser ? m_browser->loadReport() : LoadReport{}; }
    void readLinks(const LinkPrefilter &prefilter, std::function<void(LinkRead)> done) override
    {
        page().readLinks(prefilter, std::move(done));
    }
    void clearHistoryAndCache() override { page().clearHistoryAndCache(); }

private:
    // There is no null check here, so `m_make` must always return a browser.
    WebBrowser &page() { return *m_make(); } // attaches itself when made
    std::function<WebBrowser *()> m_make;
    WebBrowser *m_browser = nullptr;
};

QString TForm1::homePage()
{
    return QStringLiteral("http://www.example.com");
}

QString TForm1::mailAddress()
{
    return QStringLiteral("support@example.com");
}

TForm1::TForm1(QString appDir, Dialogs &dialogs, QWidget *parent)
    : QWidget(parent),
      m_appDir(std::move(appDir)),
      m_documents(m_appDir),
      m_dialogs(dialogs),
      m_onlineCheck([] { return lumitra::isOnline(); }),
      m_trayAvailable(QSystemTrayIcon::isSystemTrayAvailable())
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(appTitle() + QStringLiteral("  —主页: ") + homePage()
                   + QStringLiteral(" 电话: ") + kPhone);
    setWindowIcon(programIcon());
    setFont(songti(12));
    // The described 567 × 394, widened by the 监视 button that follows 退出.
    resize(kWidth, 394);
    // Never so small that a toolbar button or the filter panel would be hidden.
    setMinimumSize(kWidth, 260);
    setAutoFillBackground(true);
    setAcceptDrops(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The three rows are built first, then added to the layout top to bottom in this order.
    buildToolbar();
    buildSettingsRow();
    buildFilterPanel();
    layout->addWidget(CoolBar1);
    layout->addWidget(Panel2);
    layout->addWidget(Panel1);

    // The result list and the browser share the space; the user can widen the list.
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("ResultSplitter"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(4);
    buildResultList();
    m_splitter->addWidget(ListView1);

    Panel10 = new QFrame(this);
    Panel10->setObjectName(QStringLiteral("Panel10"));
    Panel10->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto *outer = new QVBoxLayout(Panel10);
    outer->setContentsMargins(1, 1, 1, 1);
    Panel11 = new QFrame(Panel10);
    Panel11->setObjectName(QStringLiteral("Panel11"));
    Panel11->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    outer->addWidget(Panel11);
    auto *inner = new QVBoxLayout(Panel11);
    inner->setContentsMargins(1, 1, 1, 1);
    // The embedded browser and the profile behind it are made when the window is first shown
    // (or a search needs them): a program waiting hidden in the tray holds no engine.
    m_browserLayout = inner;
    m_splitter->addWidget(Panel10);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({201, 362});
    layout->addWidget(m_splitter, 1);
    // The state is read before the options are set, because both setters compare with the current
    // value and write the state back only when it differs.
    m_windowState = readWindowState(m_appDir + QLatin1String(kWindowStateFile));
    if (!m_windowState.splitter.isEmpty())
        m_splitter->setSizes(m_windowState.splitter);
    // When the saved names cannot be read, a default MatchOptions is used.
    setMatchOptions(MatchOptions::fromNames(m_windowState.value(QStringLiteral("match"))).value_or(MatchOptions{}));
    // Only "1" turns thread listing on; a missing or other value means off.
    setListsThreads(m_windowState.value(QStringLiteral("threads")) == QLatin1String("1"));

    buildStatusBar();
    layout->addWidget(StatusBar1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The interval is 5000 ms; the timer is handed to the search below.
    Timer1->setInterval(5000);

    // Button1 and BitBtn1 are hidden buttons whose clicks run the search's first navigation and
    // its finish, showing any problem.
    Button1 = new QPushButton(this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->hide();
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    BitBtn1 = new QPushButton(this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->hide();
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);

    buildTray();
    buildShortcuts();

    // The page must exist before the search, which keeps a reference to it. Its factory calls
    // browser(), which makes and attaches the embedded browser when first needed.
    m_page = std::make_unique<WindowBrowser>([this] { return browser(); });
    // Settings are read through a callback each time the search wants them. This window takes the
    // search's events and prompts through its two interfaces.
    m_search = std::make_unique<SearchSession>(m_appDir, *m_page, *Timer1, [this] { return searchSettings(); },
                                               static_cast<SearchEvents &>(*this), static_cast<SearchPrompts &>(*this));
    m_search->setOnlineCheck([this] { return m_onlineCheck(); });
    connect(m_search.get(), &SearchSession::linesCounted, this, [this] { updateProgress(); });
    ListView1->setFocus();
    // FormCreate runs last, because it restores the search and opens the history, and both need
    // m_search.
    FormCreate();
}

TForm1::~TForm1()
{
    // FormDestroy: the search and its page list go with the window; a stray temporary
    // file goes too. Nothing is saved here (a running search is found interrupted next time).
    m_host.reset(); // rounds under way are found interrupted at the next start, and run again
    delete m_watchWindow;
    delete m_historyWindow;
    // The search goes before the page it refers to, and the page goes before the browser it points
    // at.
    m_search.reset(); // with the history
    m_page.reset();
    // Every page goes before the profile they live in.
    delete m_signIn;
    delete WebBrowser1;
    WebBrowser1 = nullptr;
    m_profile.reset();
    // A leftover temporary file in the program folder is removed, if any.
    const QString tmp = m_appDir + QLatin1String(kTempFile);
    if (QFile::exists(tmp))
        QFile::remove(tmp);
}

void TForm1::FormCreate()
{
    useGreenTooltips();
    m_search->restoreAtStartup();
    openHistory();
}

EngineProfile *TForm1::engineProfile()
{
    // The profile is made once, in Own mode, in the folder below appDir.
    if (!m_profile) {
        m_profile = std::make_unique<EngineProfile>(m_appDir + QLatin1String(EngineProfile::kFolder),
                                                    EngineProfile::Mode::Own);
        if (m_profile->isCopy())
            QTimer::singleShot(0, this, [this] {
                information(m_profile->whyCopy().isEmpty()
                                ? QStringLiteral("另一个Lumitra正在使用登录信息，本次搜索使用它的副本；在这里登录或导入的信息不会保存。")
                                : QStringLiteral("登录信息无法独占（%1），本次搜索使用它的副本；在这里登录或导入的信息不会保存。")
                                      .arg(m_profile->whyCopy()));
            });
    }
    return m_profile.get();
}

WebBrowser *TForm1::browser()
{
    // The browser is made once, inside the inner sunken panel; engineProfile() makes the profile
    // first if needed.
    if (!WebBrowser1) {
        WebBrowser1 = new WebBrowser(engineProfile()->profile(), Panel11);
        WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
        m_browserLayout->addWidget(WebBrowser1);
        connect(WebBrowser1, &WebBrowser::contextMenuWanted, this, &TForm1::showBrowserMenu);
        // Attaching lets WindowBrowser answer its queries from this page and pass on its
        // completion.
        m_page->attach(WebBrowser1);
    }
    return WebBrowser1;
}

void TForm1::openHistory()
{
    m_search->openHistory(2000);
}

// ---- building the window -----------------------------------------------------------------

void TForm1::buildToolbar()
{
    CoolBar1 = new QWidget(this);
    CoolBar1->setObjectName(QStringLiteral("CoolBar1"));
    CoolBar1->setFixedHeight(31);

    // Each row gives where the button's pointer is stored, its name, its left edge, its texts, its
    // icon and its handler.
    struct ButtonLayout
    {
        QToolButton **button;
        const char *name;
        int left;
        QString caption, hint, picture;
        void (TForm1::*handler)();
    };
    // Buttons step 56 pixels from left 2 (2, 58, …, 562). Each is 55 wide, which leaves one pixel
    // between neighbours, so the last one ends at 617.
    const ButtonLayout buttons[] = {
        {&SpeedButton1, "SpeedButton1", 2, QStringLiteral("网址"), QStringLiteral("选择网址列表"),
         QStringLiteral("pages"), &TForm1::N1Click},
        {&SpeedButton2, "SpeedButton2", 58, QStringLiteral("搜索"), QStringLiteral("开始标题搜索"),
         QStringLiteral("play"), &TForm1::N2Click},
        {&SpeedButton3, "SpeedButton3", 114, QStringLiteral("终止"), QStringLiteral("终止标题搜索"),
         QStringLiteral("stop"), &TForm1::N3Click},
        {&SpeedButton4, "SpeedButton4", 170, QStringLiteral("继续"), QStringLiteral("继续搜索标题"),
         QStringLiteral("resume"), &TForm1::N4Click},
        {&SpeedButton5, "SpeedButton5", 226, QStringLiteral("保存"), QStringLiteral("保存搜索结果"),
         QStringLiteral("floppy"), &TForm1::N5Click},
        {&SpeedButton6, "SpeedButton6", 282, QStringLiteral("创建"), QStringLiteral("创建BBS网址列表"),
         QStringLiteral("pencil"), &TForm1::N28Click},
        {&SpeedButton8, "SpeedButton8", 338, QStringLiteral("进程"), QStringLiteral("保存搜索进程"),
         QStringLiteral("watch"), &TForm1::SpeedButton8Click},
        {&SpeedButton11, "SpeedButton11", 394, QStringLiteral("历史"), QStringLiteral("搜索历史"),
         QStringLiteral("history"), &TForm1::HistoryClick},
        {&SpeedButton9, "SpeedButton9", 450, QStringLiteral("关于"), QStringLiteral("关于本软件"),
         QStringLiteral("computer"), &TForm1::N15Click},
        {&SpeedButton10, "SpeedButton10", 506, QStringLiteral("退出"), QStringLiteral("退出软件系统"),
         QStringLiteral("exit"), &TForm1::SpeedButton10Click},
        {&SpeedButton12, "SpeedButton12", 562, QStringLiteral("监视"), QStringLiteral("监视任务"),
         QStringLiteral("eye"), &TForm1::WatchClick},
    };
    for (const ButtonLayout &s : buttons) {
        auto *b = new QToolButton(CoolBar1);
        b->setObjectName(QLatin1String(s.name));
        b->setGeometry(s.left, 2, 55, 23);
        b->setText(s.caption);
        b->setToolTip(s.hint);
        b->setIcon(picture(s.picture));
        b->setIconSize(QSize(16, 16));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus); // flat buttons never take the focus
        // Each click runs the row's member handler, and the new button is stored in the member the
        // row points at.
        connect(b, &QToolButton::clicked, this, s.handler);
        *s.button = b;
    }
}

void TForm1::buildSettingsRow()
{
    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(26);

    Label2 = new QLabel(QStringLiteral("搜索间隔[秒]："), Panel2);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(3, 8);
    // The pause between pages, in seconds: from 1 to 60, starting at 5.
    SpinEdit1 = new IntervalSpinBox(Panel2);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    SpinEdit1->setGeometry(88, 4, 41, 21);
    SpinEdit1->setRange(1, 60);
    SpinEdit1->setSingleStep(1);
    SpinEdit1->setValue(5);
    Label1 = new QLabel(QStringLiteral("网址列表："), Panel2);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(136, 8);
    Edit5 = new QLineEdit(Panel2);
    Edit5->setObjectName(QStringLiteral("Edit5"));
    Edit5->setGeometry(200, 4, 366, 20);
    Edit5->setReadOnly(true);
    // The list box's right edge stays 1 pixel from the row's, so the box widens with the window.
    new RightAnchor(Edit5, 1);
}

void TForm1::buildFilterPanel()
{
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(64);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);

    CheckBox2 = new QCheckBox(QStringLiteral("启用标题筛选"), Panel1);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    CheckBox2->setGeometry(14, 24, 94, 17);
    // Right-to-left places the box after its caption.
    CheckBox2->setLayoutDirection(Qt::RightToLeft);
    CheckBox2->setChecked(true);
    // How keywords match, beside the filter's switch and above it (every control of the panel
    // keeps its place): exact unless an option is checked.
    MatchButton = new QToolButton(Panel1);
    MatchButton->setObjectName(QStringLiteral("MatchButton"));
    MatchButton->setGeometry(14, 4, 94, 18);
    MatchButton->setText(QStringLiteral("匹配方式"));
    MatchButton->setPopupMode(QToolButton::InstantPopup);
    MatchButton->setFocusPolicy(Qt::NoFocus);
    auto *matchMenu = new QMenu(MatchButton);
    const std::pair<const char *, const char *> matchItems[] = {
        {"忽略大小写", "iPhone 与 IPHONE 视为相同"},
        {"全角半角视同", "ＰＳ５ 与 PS5、＃ 与 # 视为相同"},
        {"繁简视同", "評選 与 评选 视为相同"},
        {"正则表达式", "每行关键词是一个正则表达式；“投票|评选”表示任一"},
    };
    for (const auto &[caption, tip] : matchItems) {
        QAction *a = matchMenu->addAction(QString::fromUtf8(caption));
        a->setCheckable(true);
        a->setToolTip(QString::fromUtf8(tip));
        m_matchActions << a;
        // Any toggle rebuilds all four options from the actions in menu order. That order must
        // match the order setMatchOptions uses: ignore case, width, Chinese forms, regex.
        connect(a, &QAction::toggled, this, [this] {
            setMatchOptions({m_matchActions[0]->isChecked(), m_matchActions[1]->isChecked(),
                             m_matchActions[2]->isChecked(), m_matchActions[3]->isChecked()});
        });
    }
    // How pages are read: links as always, or one thread a row of a forum's list.
    matchMenu->addSeparator();
    ThreadsAction = matchMenu->addAction(QStringLiteral("只列主题帖"));
    ThreadsAction->setObjectName(QStringLiteral("ThreadsAction"));
    ThreadsAction->setCheckable(true);
    ThreadsAction->setToolTip(QStringLiteral("按论坛列表页的主题帖行读取：每个主题帖一条结果，带作者、回复数与置顶标记；"
                                             "没有主题帖行的页面照常按链接列出"));
    // setListsThreads both stores the choice and saves it when it changes.
    connect(ThreadsAction, &QAction::toggled, this, &TForm1::setListsThreads);
    matchMenu->setToolTipsVisible(true);
    MatchButton->setMenu(matchMenu);
    CheckBox1 = new QCheckBox(QStringLiteral("只搜索本站链接"), Panel1);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(59, 46, 105, 17);
    CheckBox1->setLayoutDirection(Qt::RightToLeft);
    // The same-site option starts hidden.
    CheckBox1->setVisible(false);

    Label3 = new QLabel(QStringLiteral("标题须包含"), Panel1);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->move(128, 26);
    Memo1 = new KeywordMemo(Panel1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(200, 8, 137, 49);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Default keywords, one per line; each memo line is one keyword.
    Memo1->setPlainText(QStringLiteral("投票\n评选\n"));

    Label4 = new QLabel(QStringLiteral("标题不包含"), Panel1);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->move(352, 26);
    Memo2 = new KeywordMemo(Panel1);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setGeometry(416, 7, 145, 50);
    Memo2->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo2->setPlainText(QStringLiteral("2010\n"));
}

void TForm1::buildResultList()
{
    ListView1 = new QTableView(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setMinimumWidth(120);
    setUpResultView(ListView1);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The window owns the model; its rows back openResult and showResultMenu.
    m_results = new ResultModel(this);
    ListView1->setModel(m_results);
    // Activation, such as a double-click or Enter, opens the row's address in the system browser.
    connect(ListView1, &QTableView::activated, this, &TForm1::openResult);
    connect(ListView1, &QTableView::customContextMenuRequested, this, &TForm1::showResultMenu);
}

void TForm1::buildStatusBar()
{
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(19);
    StatusBar1->setSizeGripEnabled(true);
    // The seven panels alternate: labels at 0, 2 and 4, fields at 1, 3 and 5, and messages at 6.
    // panel() and statusLabel() depend on these positions.
    const QString texts[] = {QStringLiteral("总数："), {}, QStringLiteral("进程："), {},
                             QStringLiteral("链接："), {},
                             QStringLiteral("欢迎使用Lumitra  主页: ") + homePage()};
    // A width of 0 marks the message panel, which stretches (factor 1) instead of taking a fixed
    // width.
    const int widths[] = {39, 50, 39, 50, 39, 50, 0};
    for (int i = 0; i < 7; ++i) {
        auto *panel = new QLabel(texts[i], StatusBar1);
        panel->setObjectName(QStringLiteral("Panel%1").arg(i));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        if (widths[i] > 0)
            panel->setFixedWidth(widths[i]);
        else
            panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // never widens the window
        StatusBar1->addWidget(panel, widths[i] > 0 ? 0 : 1);
        m_panels.append(panel);
    }
    // After panel 6: how far the search is, and what is new or failed.
    m_progress = new QProgressBar(StatusBar1);
    m_progress->setObjectName(QStringLiteral("SearchProgress"));
    m_progress->setFixedSize(90, 12);
    m_progress->setTextVisible(false);
    m_progress->hide();
    StatusBar1->addPermanentWidget(m_progress);
    m_indicator = new QLabel(StatusBar1);
    m_indicator->setObjectName(QStringLiteral("NewIndicator"));
    m_indicator->hide();
    StatusBar1->addPermanentWidget(m_indicator);
}

void TForm1::buildTray()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // item() adds a named action to the tray menu and connects it when a handler is given.
    const auto item = [this](QAction *&action, const char *name, const QString &caption,
                             void (TForm1::*handler)()) {
        action = PopupMenu1->addAction(caption);
        action->setObjectName(QLatin1String(name));
        if (handler)
            connect(action, &QAction::triggered, this, handler);
    };
    item(N17, "N17", QStringLiteral("显示主程序(&S)"), &TForm1::N17Click);
    item(N18, "N18", QStringLiteral("最小化显示(&M)"), &TForm1::N18Click);
    item(N19, "N19", QStringLiteral("与我们联系(&L)"), &TForm1::N14Click);
    item(N20, "N20", QStringLiteral("访问Orvane主页(&V)"), &TForm1::N20Click);
    item(N21, "N21", QStringLiteral("关于本软件(&A)"), &TForm1::N15Click);
    item(N24, "N24", QStringLiteral("搜索历史(&H)"), &TForm1::HistoryClick);
    item(N25, "N25", QStringLiteral("监视任务(&W)..."), &TForm1::WatchClick);
    item(N27, "N27", QStringLiteral("设为监视(&T)..."), &TForm1::MakeWatchClick);
    item(N26, "N26", QStringLiteral("登录网站(&G)..."), &TForm1::SignInClick);
    N22 = PopupMenu1->addSeparator();
    N22->setObjectName(QStringLiteral("N22"));
    item(N23, "N23", QStringLiteral("退 出(&Exit)"), &TForm1::N23Click);
    // N17Click and N18Click swap these two, so only the action that changes the window's current
    // state is enabled; show starts disabled.
    N17->setEnabled(false);

    antTaskbarIcon1 = new QSystemTrayIcon(programIcon(), this);
    antTaskbarIcon1->setObjectName(QStringLiteral("antTaskbarIcon1"));
    antTaskbarIcon1->setToolTip(appTitle());
    antTaskbarIcon1->setContextMenu(PopupMenu1);
    connect(antTaskbarIcon1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // A click or double-click on the icon brings the window back; other activation
                // reasons are ignored here.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    N17Click();
            });
    connect(antTaskbarIcon1, &QSystemTrayIcon::messageClicked, this, &TForm1::N17Click);
    // Without a tray the icon stays hidden, and N18Click will not hide the window.
    if (m_trayAvailable)
        antTaskbarIcon1->show();
}

void TForm1::buildShortcuts()
{
    // The toolbar's keys; a key does nothing while its button is disabled.
    const auto key = [this](const QKeySequence &sequence, const char *name, std::function<void()> action) {
        auto *shortcut = new QShortcut(sequence, this);
        shortcut->setObjectName(QLatin1String(name));
        // WindowShortcut makes each key work anywhere in this window.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
    };
    // The returned lambda captures a reference to the member pointer, so the button is read when
    // the key fires, and a disabled button ignores its key.
    const auto press = [](QToolButton *const &button) {
        return [&button] {
            if (button->isEnabled())
                button->click();
        };
    };
    key(QKeySequence(Qt::CTRL | Qt::Key_O), "KeyList", press(SpeedButton1));
    key(QKeySequence(Qt::Key_F5), "KeyStart", press(SpeedButton2));
    // Escape stops only a search that is running.
    key(QKeySequence(Qt::Key_Escape), "KeyStop", [this] {
        if (m_search->isActive() && SpeedButton3->isEnabled())
            SpeedButton3->click();
    });
    key(QKeySequence(Qt::CTRL | Qt::Key_R), "KeyContinue", press(SpeedButton4));
    key(QKeySequence(Qt::CTRL | Qt::Key_S), "KeySave", press(SpeedButton5));
    key(QKeySequence(Qt::CTRL | Qt::Key_N), "KeyGenerate", press(SpeedButton6));
    key(QKeySequence(Qt::CTRL | Qt::Key_H), "KeyHistory", press(SpeedButton11));
    key(QKeySequence(Qt::Key_F1), "KeyAbout", press(SpeedButton9));
    key(QKeySequence(Qt::CTRL | Qt::Key_Q), "KeyExit", [this] { close(); });
    // Sign-in has no toolbar button, so its key calls the handler directly.
    key(QKeySequence(Qt::CTRL | Qt::Key_L), "KeySignIn", [this] { SignInClick(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_T), "KeyWatches", press(SpeedButton12));
}

// ---- handlers ----------------------------------------------------------------------------

void TForm1::N1Click()
{
    // The window is repainted first, so it is drawn before the modal dialog opens.
    QWidget::repaint();
    const QString path = m_dialogs.openFile(this, QStringLiteral("选择网址列表文件"), m_documents,
                                            kListFilter, QStringLiteral("txt"));
    if (path.isEmpty())
        return;
    // The last folder is remembered only when the start folder is not the program's own; otherwise
    // the dialog keeps opening in the program folder.
    if (m_documents != m_appDir)
        m_documents = QFileInfo(path).absolutePath(); // an installed copy opens in the last folder used
    m_search->listChosen(path);
}

void TForm1::listDropped(const QString &path)
{
    // A dropped list is taken under the same conditions as the 网址 button: no search running and
    // the button enabled.
    if (!m_search->isActive() && SpeedButton1->isEnabled())
        m_search->listChosen(path);
}

void TForm1::N2Click() { m_search->start(); }

void TForm1::N3Click()
{
    m_search->stop();
}
void TForm1::N4Click() { m_search->resume(); }

void TForm1::Button1Click()
{
    // A failed step shows its problem in a dialog; success shows nothing.
    if (const Done done = m_search->firstNavigation(); !done)
        showError(done.problem());
}

void TForm1::BitBtn1Click()
{
    if (const Done done = m_search->finish(); !done)
        showError(done.problem());
}

void TForm1::N5Click()
{
    QString chosenFilter;
    // The dialog opens at the last file saved, else at the documents folder, and it also returns
    // the filter the user picked.
    const QString path = m_dialogs.saveFile(
        this, QStringLiteral("搜索结果保存为"),
        m_lastSavePath.isEmpty() ? m_documents : m_lastSavePath, resultFileFilter(),
        QStringLiteral("txt"), &chosenFilter);
    if (path.isEmpty())
        return;
    m_lastSavePath = path;
    try {
        // The format comes from the path and the chosen filter. A failed save is shown, but its
        // path is still remembered for next time.
        saveResults(path, m_results->entries(), resultFormatFor(path, chosenFilter));
        statusChanged(StatusField::Message, QStringLiteral("结果已保存到 %1").arg(QDir::toNativeSeparators(path)));
    } catch (const Error &e) {
        showError(e.message());
    }
}

void TForm1::N28Click()
{
    // Nothing happens when no generator dialog was provided; the same holds for the about dialog
    // below.
    if (m_generator)
        m_dialogs.showModal(m_generator);
}

void TForm1::N15Click()
{
    if (m_about)
        m_dialogs.showModal(m_about);
}

void TForm1::SpeedButton10Click() { close(); }
void TForm1::N23Click() { close(); }

void TForm1::N18Click()
{
    if (!m_trayAvailable)
        return; // with nowhere to hide to, the window stays reachable
    N18->setEnabled(false);
    N17->setEnabled(true);
    // Once hidden, the window is reachable again through the tray icon or N17.
    hide();
}

void TForm1::N17Click()
{
    N17->setEnabled(false);
    N18->setEnabled(true);
    // Only the minimized bit is cleared, so a maximized window comes back maximized.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TForm1::N14Click()
{
    openOrSay(m_dialogs, this, QUrl(QStringLiteral("mailto:") + mailAddress()));
}

void TForm1::N20Click()
{
    openOrSay(m_dialogs, this, QUrl(homePage()));
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // The quit question is given the watch host; choosing Cancel keeps the window open.
    if (askToQuit(m_dialogs, this, m_host.get()) == QuitChoice::Cancel) {
        event->ignore();
        return;
    }
    event->accept();
    // The window state is saved before exitConfirmed is emitted.
    keepWindowState();
    Q_EMIT exitConfirmed();
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only a drag whose first URL is a local file is accepted; further items are ignored.
    if (!urls.isEmpty() && urls.first().isLocalFile())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    event->acceptProposedAction();
    listDropped(urls.first().toLocalFile()); // as 网址 with that file
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window shown minimized does not make the browser; changeEvent makes it once the window is
    // restored.
    if (!isMinimized())
        browser(); // the engine starts when the window is first seen
    // std::exchange returns the old flag, so placement runs only on the first show.
    if (std::exchange(m_placed, true))
        return;
    placeWindow();
}

void TForm1::setMatchOptions(const MatchOptions &options)
{
    // Whether the options changed is worked out before they are stored.
    const bool changed = options != m_match;
    m_match = options;
    const bool flags[] = {options.ignoreCase, options.foldWidth, options.foldChinese, options.regex};
    for (int i = 0; i < m_matchActions.size(); ++i) {
        // Signals are blocked, so checking the actions does not call back in through their toggled
        // lambda.
        const QSignalBlocker quiet(m_matchActions[i]);
        m_matchActions[i]->setChecked(flags[i]);
    }
    QFont font = MatchButton->font();
    // Bold marks any matching that is not exact.
    font.setBold(!options.isExact());
    MatchButton->setFont(font);
    MatchButton->setToolTip(QStringLiteral("匹配方式：%1").arg(options.description()));
    // The menu and the button are synced on every call, but the state file is written only on a
    // real change.
    if (!changed)
        return;
    // Kept with the window's other settings at once (not in the progress file, whose six lines
    // stored files rely on).
    m_windowState.setValue(QStringLiteral("match"), options.names());
    try {
        writeWindowState(m_appDir + QLatin1String(kWindowStateFile), m_windowState);
    } catch (const Error &) {
        // Only the choice's memory is lost: it holds for this run.
    }
}

void TForm1::setListsThreads(bool threads)
{
    const bool changed = threads != m_threads;
    m_threads = threads;
    {
        // Blocked for the same reason as the match actions: setChecked would otherwise re-enter
        // through toggled.
        const QSignalBlocker quiet(ThreadsAction);
        ThreadsAction->setChecked(threads);
    }
    if (!changed)
        return;
    m_windowState.setValue(QStringLiteral("threads"), threads ? QStringLiteral("1") : QStringLiteral("0"));
    try {
        writeWindowState(m_appDir + QLatin1String(kWindowStateFile), m_windowState);
    } catch (const Error &) {
        // Only the choice's memory is lost: it holds for this run.
    }
}

void TForm1::placeWindow()
{
    // Where it was when last seen, if that is still on a screen; the first start (or a screen
    // that went away) centres it, wholly on the screen.
    if (const std::optional<QRect> &saved = m_windowState.geometry) {
        // The saved rectangle is used when it overlaps some screen's free area by at least 100 by
        // 50 pixels. For example, a rectangle 600 wide at x 1900 on a screen 1920 wide overlaps
        // only 20 pixels across, so that screen does not take it.
        for (const QScreen *screen : QGuiApplication::screens()) {
            if (screen->availableGeometry().intersected(*saved).width() >= 100
                && screen->availableGeometry().intersected(*saved).height() >= 50) {
                setGeometry(*saved);
                // Maximizing comes after the geometry is set, so un-maximizing returns to the
                // saved rectangle.
                if (m_windowState.maximized)
                    setWindowState(windowState() | Qt::WindowMaximized);
                return;
            }
        }
    }
    centreOnScreen(this, true);
}

void TForm1::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hiding, for example to the tray, saves the window's place just as closing does.
    keepWindowState();
}

void TForm1::keepWindowState()
{
    if (!m_placed)
        return; // never shown: nothing of it to keep
    m_windowState.maximized = isMaximized();
    // While the window is maximized or minimized its normal geometry is kept, so the next start
    // opens at the restored size.
    m_windowState.geometry = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    // Only the sizes of a two-pane splitter are kept.
    if (m_splitter->sizes().size() == 2)
        m_windowState.splitter = m_splitter->sizes();
    try {
        writeWindowState(m_appDir + QLatin1String(kWindowStateFile), m_windowState);
    } catch (const Error &) {
        // Only the window's place is lost: it opens centred next time.
    }
}

void TForm1::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Coming back from minimized means the window is now seen, so the browser is made if it is
    // missing.
    if (event->type() == QEvent::WindowStateChange && isVisible() && !isMinimized())
        browser(); // restored: now it is seen
    // With a tray, minimizing hides the window to it. The hide is posted so that the state change
    // finishes first.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && m_trayAvailable)
        QTimer::singleShot(0, this, &TForm1::N18Click);
}

void TForm1::openResult(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const QString address = m_results->at(index.row()).address;
    // Only web addresses are opened; other rows do nothing.
    if (isWebAddress(address))
        openOrSay(m_dialogs, this, QUrl(address)); // the system's browser; the embedded one belongs to the search
}

void TForm1::showResultMenu(const QPoint &pos)
{
    const QModelIndex index = ListView1->indexAt(pos);
    if (!index.isValid())
        return;
    // The entry is copied by value into the actions, so they work on the row that was clicked.
    // exec blocks until the menu closes.
    const ResultEntry entry = m_results->at(index.row());
    QMenu menu(this);
    menu.addAction(QStringLiteral("复制标题"), this,
                   [entry] { QApplication::clipboard()->setText(entry.title); });
    menu.addAction(QStringLiteral("复制网址"), this,
                   [entry] { QApplication::clipboard()->setText(entry.address); });
    menu.addAction(QStringLiteral("复制整行"), this,
                   [entry] { QApplication::clipboard()->setText(entry.caption()); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("在浏览器中打开"), this, [this, index] { openResult(index); });
    addFollowActions(&menu, history(), entry, 0, m_dialogs, this);
    menu.exec(ListView1->viewport()->mapToGlobal(pos));
}

QLabel *TForm1::panel(StatusField field) const
{
    switch (field) {
    case StatusField::Total:
        // Fields sit at odd positions; value() gives null for a missing panel, and callers check
        // for it.
        return m_panels.value(1);
    case StatusField::Progress:
        return m_panels.value(3);
    case StatusField::Links:
        return m_panels.value(5);
    case StatusField::Message:
        return m_panels.value(6);
    }
    return nullptr;
}

QString TForm1::statusText(StatusField field) const
{
    return panel(field) ? panel(field)->text() : QString();
}

QString TForm1::statusLabel(StatusField field) const
{
    // For example, Total is panel 1, so its label is panel 0. Message is excluded because panel 5
    // before it is a field. A missing panel gives -2 and an empty label.
    const int at = int(m_panels.indexOf(panel(field))) - 1; // the label stands before the field
    return at >= 0 && field != StatusField::Message ? m_panels.at(at)->text() : QString();
}

QString TForm1::trayToolTip() const
{
    QString tip = appTitle();
    // The progress line is added only while a search exists and is active.
    if (m_search && m_search->isActive())
        tip += QLatin1Char('\n') + m_search->progressText();
    // Unread watch results are counted in m_unseen and shown only when there are any.
    if (m_unseen > 0)
        tip += QStringLiteral("\n监视任务有 %1 条新结果未读").arg(m_unseen);
    return tip;
}

void TForm1::updateTrayToolTip()
{
    if (antTaskbarIcon1)
        antTaskbarIcon1->setToolTip(trayToolTip());

}

} // namespace lumitra::ui
