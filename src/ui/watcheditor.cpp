#include "ui/watcheditor.h"

#include "core/base/errors.h"
#include "core/files/generator.h"
#include "core/filter/titlefilter.h"
#include "core/news/feeds.h"
#include "core/stores/history.h"
#include "core/stores/preferences.h"
#include "core/watches/follows.h"
#include "notify/sender.h"
#include "ui/appearance.h"
#include "ui/dialogs.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QListWidget>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>

namespace lumitra::ui {

namespace {
const QString kListFilter = QStringLiteral("文本文件 (*.txt)|*.txt|所有文件 (*.*)|*.*");
} // namespace

// ---- the editor ------------------------------------------------------------------------------

WatchEditor::WatchEditor(WatchStore &store, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint),
      m_store(store),
      m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("watchEditor"));
    setWindowTitle(QStringLiteral("新建监视任务"));
    setWindowIcon(programIcon());
    setFont(songti(12));
    resize(620, 660);
    m_sender = [](const Channel &c, const Notice &n) { return sendNotice(c, n); };

    const auto named = [this](auto *widget, const char *name) {
        widget->setObjectName(QLatin1String(name));
        return widget;
    };
    nameEdit = named(new QLineEdit(this), "WatchName");
    pagesEdit = named(new QPlainTextEdit(this), "WatchPages");
    pagesEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    pagesEdit->setPlaceholderText(QStringLiteral("每行一个网址"));
    pageCount = named(new QLabel(this), "WatchPageCount");
    auto *importButton = named(new QPushButton(QStringLiteral("导入列表..."), this), "ImportListButton");
    mustEdit = named(new QPlainTextEdit(this), "WatchMust");
    notEdit = named(new QPlainTextEdit(this), "WatchNot");
    for (QPlainTextEdit *memo : {mustEdit, notEdit}) {
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        memo->setMaximumHeight(70);
    }
    filterBox = named(new QCheckBox(QStringLiteral("启用标题筛选"), this), "WatchFilter");
    pausedBox = named(new QCheckBox(QStringLiteral("暂停"), this), "WatchPaused");
    intervalBox = named(new QSpinBox(this), "WatchInterval");
    intervalBox->setRange(1, 60);
    intervalBox->setSuffix(QStringLiteral(" 秒"));
    everyBox = named(new QSpinBox(this), "WatchEvery");
    everyBox->setRange(1, Watch::kMaxEveryMinutes);
    everyBox->setSuffix(QStringLiteral(" 分钟"));

    // How keywords match, each option off unless asked for.
    ignoreCaseBox = named(new QCheckBox(QStringLiteral("忽略大小写"), this), "MatchIgnoreCase");
    ignoreCaseBox->setToolTip(QStringLiteral("iPhone 与 IPHONE 视为相同"));
    foldWidthBox = named(new QCheckBox(QStringLiteral("全角半角视同"), this), "MatchFoldWidth");
    foldWidthBox->setToolTip(QStringLiteral("ＰＳ５ 与 PS5、＃ 与 # 视为相同"));
    foldChineseBox = named(new QCheckBox(QStringLiteral("繁简视同"), this), "MatchFoldChinese");
    foldChineseBox->setToolTip(QStringLiteral("評選 与 评选 视为相同"));
    regexBox = named(new QCheckBox(QStringLiteral("正则表达式"), this), "MatchRegex");
    regexBox->setToolTip(QStringLiteral("每行关键词是一个正则表达式；“投票|评选”表示任一"));

    // How a round walks the pages: each option with its one line of explanation.
    stopWhenSeenBox = named(new QCheckBox(QStringLiteral("遇到无新链接的页面即停止"), this), "WatchStopWhenSeen");
    fullEveryBox = named(new QSpinBox(this), "WatchFullEvery");
    fullEveryBox->setRange(1, Watch::kMaxFullEvery);
    fullEveryBox->setPrefix(QStringLiteral("每 "));
    fullEveryBox->setSuffix(QStringLiteral(" 轮搜索全部页面"));
    followNextBox = named(new QSpinBox(this), "WatchFollowNext");
    followNextBox->setRange(0, Watch::kMaxFollowNext);
    followNextBox->setSpecialValueText(QStringLiteral("不跟随"));
    followNextBox->setPrefix(QStringLiteral("最多 "));
    followNextBox->setSuffix(QStringLiteral(" 页"));
    nextSelectorEdit = named(new QLineEdit(this), "WatchNextSelector");
    nextSelectorEdit->setPlaceholderText(QStringLiteral("CSS 选择器（可不填）"));
    nextSelectorEdit->setToolTip(QStringLiteral("指出“下一页”链接的 CSS 选择器，例如 a.next；不填则自动识别"));

    // What it asks of threads.
    threadsBox = named(new QCheckBox(QStringLiteral("只看主题帖"), this), "WatchThreads");
    threadsBox->setToolTip(QStringLiteral("按论坛列表页的主题帖行读取：每个主题帖一条结果，带作者与回复数；"
                                          "帖子换页、被顶、地址里带会话号都还是同一个主题帖"));
    authorsEdit = named(new QLineEdit(this), "WatchAuthors");
    authorsEdit->setPlaceholderText(QStringLiteral("只看这些作者（用逗号分开，不填：所有作者）"));
    notAuthorsEdit = named(new QLineEdit(this), "WatchNotAuthors");
    notAuthorsEdit->setPlaceholderText(QStringLiteral("不看这些作者（用逗号分开）"));
    minRepliesBox = named(new QSpinBox(this), "WatchMinReplies");
    minViewsBox = named(new QSpinBox(this), "WatchMinViews");
    for (QSpinBox *least : {minRepliesBox, minViewsBox}) {
        least->setRange(-1, 1000000000);
        least->setSpecialValueText(QStringLiteral("不限"));
        least->setPrefix(QStringLiteral("至少 "));
    }
    stickiesBox = named(new QCheckBox(QStringLiteral("也要置顶帖"), this), "WatchStickies");
    firstRoundBox = named(new QCheckBox(QStringLiteral("第一轮找到的也推送"), this), "WatchFirstRoundNews");
    firstRoundBox->setToolTip(QStringLiteral("不勾选时，新任务的第一轮只记下现有的帖子，以后出现的才是新帖"));

    // Where the news goes, and a test of it.
    channelsEdit = named(new QPlainTextEdit(this), "WatchChannels");
    channelsEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    channelsEdit->setMaximumHeight(56);
    channelsEdit->setPlaceholderText(QStringLiteral("每行一个通知地址，例如 ntfy://ntfy.sh/我的主题、tgram://令牌/聊天ID；"
                                                    "不填则用“通知设置”中的默认地址"));
    channelsEdit->setToolTip(QStringLiteral("本程序直接支持的地址：\n"
                                            "ntfy://服务器/主题（ntfys:// 用 HTTPS）\n"
                                            "tgram://机器人令牌/聊天ID\n"
                                            "json://服务器/路径（jsons://）\n"
                                            "mailto://用户:密码@服务器?to=收件人（mailtos://）\n"
                                            "wecombot://企业微信机器人的key\n"
                                            "feishu://飞书机器人的token[?secret=签名密钥]\n"
                                            "dingtalk://钉钉机器人的access_token[?secret=签名密钥]\n"
                                            "bark://服务器/设备key（barks://api.day.app/设备key）\n"
                                            "schan://Server酱的SendKey\n"
                                            "pushplus://PushPlus的token\n"
                                            "其他方式交给 apprise（需要安装）"));
    testButton = named(new QPushButton(QStringLiteral("测试"), this), "TestChannelsButton");
    testButton->setToolTip(QStringLiteral("向每个地址发送一条测试消息"));
    testResult = named(new QLabel(this), "ChannelTestResult");
    testResult->setWordWrap(true);
    testResult->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The generator's one-counter rule: prefix, counter from..to, suffix.
    auto *rules = new QGroupBox(QStringLiteral("按规则生成网址"), this);
    prefixEdit = named(new QLineEdit(QStringLiteral("http://"), rules), "GeneratePrefix");
    fromEdit = named(new QLineEdit(QStringLiteral("1"), rules), "GenerateFrom");
    toEdit = named(new QLineEdit(rules), "GenerateTo");
    suffixEdit = named(new QLineEdit(rules), "GenerateSuffix");
    auto *generateButton = named(new QPushButton(QStringLiteral("生成"), rules), "GenerateButton");
    auto *ruleRow = new QHBoxLayout(rules);
    ruleRow->addWidget(new QLabel(QStringLiteral("前缀"), rules));
    ruleRow->addWidget(prefixEdit, 3);
    ruleRow->addWidget(new QLabel(QStringLiteral("从"), rules));
    ruleRow->addWidget(fromEdit, 1);
    ruleRow->addWidget(new QLabel(QStringLiteral("到"), rules));
    ruleRow->addWidget(toEdit, 1);
    ruleRow->addWidget(new QLabel(QStringLiteral("后缀"), rules));
    ruleRow->addWidget(suffixEdit, 1);
    ruleRow->addWidget(generateButton);

    auto *pagesRow = new QHBoxLayout;
    pagesRow->addWidget(pageCount, 1);
    pagesRow->addWidget(importButton);
    auto *keywords = new QHBoxLayout;
    auto *mustColumn = new QVBoxLayout;
    mustColumn->addWidget(new QLabel(QStringLiteral("标题须包含（每行一个）"), this));
    mustColumn->addWidget(mustEdit);
    auto *notColumn = new QVBoxLayout;
    notColumn->addWidget(new QLabel(QStringLiteral("标题不包含（每行一个）"), this));
    notColumn->addWidget(notEdit);
    keywords->addLayout(mustColumn);
    keywords->addLayout(notColumn);
    auto *pace = new QHBoxLayout;
    pace->addWidget(new QLabel(QStringLiteral("同一网站两页之间"), this));
    pace->addWidget(intervalBox);
    pace->addSpacing(16);
    pace->addWidget(new QLabel(QStringLiteral("运行周期"), this));
    pace->addWidget(everyBox);
    pace->addStretch(1);
    pace->addWidget(filterBox);
    pace->addWidget(pausedBox);
    auto *matching = new QHBoxLayout;
    matching->addWidget(new QLabel(QStringLiteral("匹配方式"), this));
    for (QCheckBox *box : {ignoreCaseBox, foldWidthBox, foldChineseBox, regexBox})
        matching->addWidget(box);
    matching->addStretch(1);
    auto *walk = new QGroupBox(QStringLiteral("每轮载入哪些页面"), this);
    const auto explanation = [walk](const QString &text) {
        auto *label = new QLabel(text, walk);
        label->setWordWrap(true);
        label->setEnabled(false); // greyed: a remark, not a control
        return label;
    };
    auto *walkGrid = new QGridLayout(walk);
    walkGrid->addWidget(stopWhenSeenBox, 0, 0);
    walkGrid->addWidget(fullEveryBox, 0, 1);
    walkGrid->addWidget(explanation(QStringLiteral("每个网站按列表顺序，读到一页没有一个未见过的链接，就不再载入它后面的页面；"
                                                   "隔若干轮仍全部搜索，以免漏掉沉到后面的帖子。")),
                        1, 0, 1, 3);
    walkGrid->addWidget(new QLabel(QStringLiteral("跟随“下一页”链接"), walk), 2, 0);
    proxyEdit = named(new QLineEdit(walk), "WatchProxy");
    proxyEdit->setPlaceholderText(QStringLiteral("空：用默认代理（通知设置）或直接连接"));
    proxyEdit->setToolTip(QStringLiteral("每轮经这个代理载入页面：http://主机:端口、https://…、socks5://…，可带 用户:密码@；\n"
                                         "代理连不上时页面记为网络错误，绝不改为直接连接"));
    walkGrid->addWidget(followNextBox, 2, 1);
    walkGrid->addWidget(nextSelectorEdit, 2, 2);
    walkGrid->addWidget(explanation(QStringLiteral("列表中的网址是起点：从每页找 rel=\"next\" 或文字为“下一页”“»”等的链接，"
                                                   "继续读下去，最多这么多页；找不到时用选择器指出。")),
                        3, 0, 1, 3);
    walkGrid->addWidget(new QLabel(QStringLiteral("代理"), walk), 4, 0);
    walkGrid->addWidget(proxyEdit, 4, 1, 1, 2);
    walkGrid->setColumnStretch(2, 1);
    connect(stopWhenSeenBox, &QCheckBox::toggled, fullEveryBox, &QWidget::setEnabled);
    connect(followNextBox, &QSpinBox::valueChanged, nextSelectorEdit, [this](int pages) { nextSelectorEdit->setEnabled(pages > 0); });

    auto *threads = new QGroupBox(QStringLiteral("主题帖"), this);
    auto *threadGrid = new QGridLayout(threads);
    threadGrid->addWidget(threadsBox, 0, 0);
    threadGrid->addWidget(stickiesBox, 0, 1);
    threadGrid->addWidget(firstRoundBox, 0, 2);
    threadGrid->addWidget(new QLabel(QStringLiteral("作者"), threads), 1, 0);
    threadGrid->addWidget(authorsEdit, 1, 1, 1, 2);
    threadGrid->addWidget(new QLabel(QStringLiteral("排除作者"), threads), 2, 0);
    threadGrid->addWidget(notAuthorsEdit, 2, 1, 1, 2);
    auto *leastRow = new QHBoxLayout;
    leastRow->addWidget(new QLabel(QStringLiteral("回复数"), threads));
    leastRow->addWidget(minRepliesBox);
    leastRow->addSpacing(16);
    leastRow->addWidget(new QLabel(QStringLiteral("查看数"), threads));
    leastRow->addWidget(minViewsBox);
    leastRow->addStretch(1);
    threadGrid->addLayout(leastRow, 3, 0, 1, 3);
    threadGrid->setColumnStretch(2, 1);
    connect(threadsBox, &QCheckBox::toggled, this, [this](bool on) {
        for (QWidget *w : std::initializer_list<QWidget *>{stickiesBox, authorsEdit, notAuthorsEdit, minRepliesBox, minViewsBox})
            w->setEnabled(on);
    });

    auto *notify = new QGroupBox(QStringLiteral("通知（新帖和警报发往这些地址）"), this);
    auto *notifyRow = new QHBoxLayout;
    notifyRow->addWidget(channelsEdit, 1);
    notifyRow->addWidget(testButton, 0, Qt::AlignTop);
    auto *notifyColumn = new QVBoxLayout(notify);
    notifyColumn->addLayout(notifyRow);
    notifyColumn->addWidget(testResult);
    quietHoursEdit = named(new QLineEdit(notify), "WatchQuietHours");
    quietHoursEdit->setPlaceholderText(QStringLiteral("例如 23:00-07:30；空：用默认设置"));
    quietHoursEdit->setToolTip(QStringLiteral("安静时段（本地时间）：其间的消息等到结束时汇总成一条发出"));
    alertsInQuietBox = named(new QCheckBox(QStringLiteral("警报照发"), notify), "WatchAlertsInQuietHours");
    digestEdit = named(new QLineEdit(notify), "WatchDigest");
    digestEdit->setPlaceholderText(QStringLiteral("例如 08:00；空：每轮即发"));
    digestEdit->setToolTip(QStringLiteral("每日汇总：新帖每天在这个时刻汇总成一条发出"));
    auto *timing = new QHBoxLayout;
    timing->addWidget(new QLabel(QStringLiteral("安静时段"), notify));
    timing->addWidget(quietHoursEdit, 1);
    timing->addWidget(alertsInQuietBox);
    timing->addWidget(new QLabel(QStringLiteral("每日汇总"), notify));
    timing->addWidget(digestEdit, 1);
    notifyColumn->addLayout(timing);
    groupsEdit = named(new QPlainTextEdit(notify), "WatchGroups");
    groupsEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    groupsEdit->setMaximumHeight(56);
    groupsEdit->setPlaceholderText(QStringLiteral("关键字分组，每行一个：显卡=4090,4080 -> ntfys://ntfy.sh/显卡"));
    groupsEdit->setToolTip(QStringLiteral("标题含有分组中任一关键字的帖子归入该组，消息写明匹配的分组；\n"
                                          "“->”后是这一组自己的通知地址（不写则发往上面的地址）"));
    notifyColumn->addWidget(groupsEdit);

    auto *following = new QGroupBox(QStringLiteral("关注的帖子（回复数增加时通知）"), this);
    followedList = named(new QListWidget(following), "WatchFollowed");
    followedList->setMaximumHeight(70);
    unfollowButton = named(new QPushButton(QStringLiteral("取消关注"), following), "UnfollowButton");
    quoteBox = named(new QCheckBox(QStringLiteral("引用新回复"), following), "WatchQuoteReplies");
    quoteBox->setToolTip(QStringLiteral("有新回复时打开帖子（和它的最后一页）引用新回复；每次变化各载入一次"));
    starterBox = named(new QCheckBox(QStringLiteral("只看楼主"), following), "WatchQuoteStarter");
    quoteAuthorEdit = named(new QLineEdit(following), "WatchQuoteAuthor");
    quoteAuthorEdit->setPlaceholderText(QStringLiteral("只看这位作者（可不填）"));
    auto *followColumn = new QVBoxLayout(following);
    auto *followRow = new QHBoxLayout;
    followRow->addWidget(followedList, 1);
    followRow->addWidget(unfollowButton, 0, Qt::AlignTop);
    auto *quoteRow = new QHBoxLayout;
    quoteRow->addWidget(quoteBox);
    quoteRow->addWidget(starterBox);
    quoteRow->addWidget(quoteAuthorEdit, 1);
    followColumn->addLayout(followRow);
    followColumn->addLayout(quoteRow);
    connect(quoteBox, &QCheckBox::toggled, this, [this](bool on) {
        starterBox->setEnabled(on);
        quoteAuthorEdit->setEnabled(on && !starterBox->isChecked());
    });
    connect(starterBox, &QCheckBox::toggled, this, [this](bool on) { quoteAuthorEdit->setEnabled(quoteBox->isChecked() && !on); });
    connect(unfollowButton, &QPushButton::clicked, this, &WatchEditor::unfollowSelected);

    auto *buttons = new QDialogButtonBox(this);
    named(buttons->addButton(QStringLiteral("保存"), QDialogButtonBox::AcceptRole), "SaveWatchButton");
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &WatchEditor::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &WatchEditor::reject);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("名称"), nameEdit);
    // Everything but the buttons scrolls, so the editor fits a screen of 768 pixels and 保存
    // stays in reach on any.
    auto *body = new QWidget;
    auto *fields = new QVBoxLayout(body);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->addLayout(form);
    fields->addWidget(new QLabel(QStringLiteral("网址列表"), body));
    fields->addWidget(pagesEdit, 1);
    fields->addLayout(pagesRow);
    fields->addWidget(rules);
    fields->addLayout(keywords);
    fields->addLayout(matching);
    fields->addLayout(pace);
    fields->addWidget(threads);
    fields->addWidget(walk);
    fields->addWidget(notify);
    fields->addWidget(following);
    pagesEdit->setMinimumHeight(90);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("WatchEditorFields"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(scroll, 1);
    layout->addWidget(buttons);

    connect(pagesEdit, &QPlainTextEdit::textChanged, this, &WatchEditor::countPages);
    connect(importButton, &QPushButton::clicked, this, &WatchEditor::importList);
    connect(generateButton, &QPushButton::clicked, this, &WatchEditor::generate);
    connect(testButton, &QPushButton::clicked, this, &WatchEditor::testChannels);
    setWatch(Watch{});
}

WatchEditor::~WatchEditor()
{
    if (m_test)
        m_test->wait(); // a send waits 15 s at most
}

void WatchEditor::testChannels()
{
    if (m_test)
        return;
    const QStringList addresses = channelLines(channelsEdit->toPlainText());
    if (addresses.isEmpty()) {
        testResult->setText(QStringLiteral("请先填写通知地址"));
        return;
    }
    testButton->setEnabled(false);
    testResult->setText(QStringLiteral("正在发送……"));
    QPointer<WatchEditor> self(this);
    m_test = QThread::create([self, addresses, name = nameEdit->text(), sender = m_sender] {
        QStringList lines;
        for (const ChannelTest &t : WatchDesk::testChannels(addresses, name, sender))
            lines << (t.sent ? QStringLiteral("✓ %1 已送达").arg(t.address)
                             : QStringLiteral("✗ %1 没有送达：%2").arg(t.address, t.sent.problem()));
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, lines] {
            if (!self)
                return;
            self->testResult->setText(lines.join(QLatin1Char('\n')));
            self->testButton->setEnabled(true);
            self->m_test->deleteLater();
            self->m_test = nullptr;
            Q_EMIT self->testFinished();
        });
    });
    m_test->start();
}

void WatchEditor::setWatch(const Watch &w)
{
    m_watch = w;
    setWindowTitle(w.id ? QStringLiteral("编辑监视任务“%1”").arg(visibleText(w.name)) : QStringLiteral("新建监视任务"));
    m_saved = 0;
    nameEdit->setText(w.name);
    pagesEdit->setPlainText(w.pages);
    mustEdit->setPlainText(w.mustContain);
    notEdit->setPlainText(w.mustNot);
    filterBox->setChecked(w.filterEnabled);
    pausedBox->setChecked(!w.enabled);
    intervalBox->setValue(w.intervalSeconds);
    everyBox->setValue(w.everyMinutes);
    channelsEdit->setPlainText(w.channels.join(QLatin1Char('\n')));
    testResult->clear();
    ignoreCaseBox->setChecked(w.match.ignoreCase);
    foldWidthBox->setChecked(w.match.foldWidth);
    foldChineseBox->setChecked(w.match.foldChinese);
    regexBox->setChecked(w.match.regex);
    stopWhenSeenBox->setChecked(w.stopWhenSeen);
    fullEveryBox->setValue(w.fullEvery);
    fullEveryBox->setEnabled(w.stopWhenSeen);
    followNextBox->setValue(w.followNext);
    nextSelectorEdit->setText(w.nextSelector);
    nextSelectorEdit->setEnabled(w.followNext > 0);
    const auto names = [](const QString &memo) { return keywordLines(memo).join(QStringLiteral("，")); };
    authorsEdit->setText(names(w.threadFilter.authors));
    notAuthorsEdit->setText(names(w.threadFilter.notAuthors));
    minRepliesBox->setValue(int(std::clamp<qint64>(w.threadFilter.minReplies, -1, minRepliesBox->maximum())));
    minViewsBox->setValue(int(std::clamp<qint64>(w.threadFilter.minViews, -1, minViewsBox->maximum())));
    stickiesBox->setChecked(w.threadFilter.stickies);
    firstRoundBox->setChecked(w.firstRoundNews);
    quietHoursEdit->setText(w.telling.quietHours);
    alertsInQuietBox->setChecked(w.telling.alertsInQuietHours);
    digestEdit->setText(w.telling.digest);
    groupsEdit->setPlainText(Telling::groupLines(w.telling.groups));
    proxyEdit->setText(w.proxy);
    const QString quote = w.telling.quoteReplies;
    starterBox->setChecked(quote == QLatin1String("starter"));
    quoteAuthorEdit->setText(quote == QLatin1String("all") || quote == QLatin1String("starter") ? QString() : quote);
    quoteBox->setChecked(!quote.isEmpty());
    starterBox->setEnabled(!quote.isEmpty());
    quoteAuthorEdit->setEnabled(!quote.isEmpty() && !starterBox->isChecked());
    followedList->clear();
    if (w.id)
        for (const FollowedThread &f : FollowStore(m_store.history()).followed(w.id).value_or(QList<FollowedThread>{})) {
            auto *item = new QListWidgetItem(f.replies >= 0 ? QStringLiteral("%1（%2 回复）").arg(f.title).arg(f.replies) : f.title, followedList);
            item->setToolTip(f.address);
            item->setData(Qt::UserRole, f.address);
        }
    unfollowButton->setEnabled(followedList->count() > 0);
    threadsBox->setChecked(!w.threads); // the toggle sets what depends on it
    threadsBox->setChecked(w.threads);
    countPages();
}

Watch WatchEditor::watch() const
{
    Watch w = m_watch;
    const auto memo = [](const QPlainTextEdit *edit) {
        const QString text = edit->toPlainText();
        return text.isEmpty() || text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n');
    };
    w.name = nameEdit->text().trimmed();
    w.pages = memo(pagesEdit);
    w.mustContain = memo(mustEdit);
    w.mustNot = memo(notEdit);
    w.filterEnabled = filterBox->isChecked();
    w.enabled = !pausedBox->isChecked();
    w.intervalSeconds = intervalBox->value();
    w.everyMinutes = everyBox->value();
    w.channels = channelLines(channelsEdit->toPlainText());
    w.keepChannels = false;
    w.match = {ignoreCaseBox->isChecked(), foldWidthBox->isChecked(), foldChineseBox->isChecked(), regexBox->isChecked()};
    w.stopWhenSeen = stopWhenSeenBox->isChecked();
    w.fullEvery = fullEveryBox->value();
    w.followNext = followNextBox->value();
    w.nextSelector = nextSelectorEdit->text().trimmed();
    // Names as typed: split at commas (either width), semicolons and line breaks.
    const auto names = [](const QLineEdit *edit) {
        static const QRegularExpression separators(QStringLiteral("[,，;；、\\n]+"));
        QStringList out;
        for (const QString &name : edit->text().split(separators, Qt::SkipEmptyParts))
            if (!name.trimmed().isEmpty())
                out << name.trimmed();
        return out.isEmpty() ? QString() : out.join(QLatin1Char('\n')) + QLatin1Char('\n');
    };
    w.threads = threadsBox->isChecked();
    w.threadFilter = {.authors = names(authorsEdit), .notAuthors = names(notAuthorsEdit),
                      .minReplies = minRepliesBox->value(), .minViews = minViewsBox->value(),
                      .stickies = stickiesBox->isChecked()};
    w.firstRoundNews = firstRoundBox->isChecked();
    w.telling.quietHours = quietHoursEdit->text().trimmed();
    w.telling.alertsInQuietHours = alertsInQuietBox->isChecked();
    w.telling.digest = digestEdit->text().trimmed();
    // Lines out of form are refused when saving (accept()), the field left as typed.
    if (const auto groups = Telling::groupsFromLines(groupsEdit->toPlainText()))
        w.telling.groups = *groups;
    w.proxy = proxyEdit->text().trimmed();
    w.keepProxy = false;
    w.telling.quoteReplies = !quoteBox->isChecked()          ? QString()
                             : starterBox->isChecked()        ? QStringLiteral("starter")
                             : quoteAuthorEdit->text().trimmed().isEmpty() ? QStringLiteral("all")
                                                              : quoteAuthorEdit->text().trimmed();
    return w;
}

void WatchEditor::unfollowSelected()
{
    QListWidgetItem *item = followedList->currentItem();
    if (!item || !m_watch.id)
        return;
    if (const auto gone = FollowStore(m_store.history()).unfollow(m_watch.id, item->data(Qt::UserRole).toString()); !gone) {
        m_dialogs.error(this, gone.problem());
        return;
    }
    delete item;
    unfollowButton->setEnabled(followedList->count() > 0);
}

void WatchEditor::countPages()
{
    int addresses = 0;
    for (const QString &line : keywordLines(pagesEdit->toPlainText()))
        addresses += line.trimmed().isEmpty() ? 0 : 1;
    pageCount->setText(QStringLiteral("共 %1 个网址").arg(addresses));
}

void WatchEditor::accept()
{
    if (const auto groups = Telling::groupsFromLines(groupsEdit->toPlainText()); !groups) {
        m_dialogs.error(this, groups.problem());
        return;
    }
    const auto saved = m_store.save(watch());
    if (!saved) {
        m_dialogs.error(this, saved.problem()); // the editor stays open with what was typed
        return;
    }
    m_saved = *saved;
    QDialog::accept();
}

void WatchEditor::importList()
{
    const QString path = m_dialogs.openFile(this, QStringLiteral("选择网址列表文件"), QString(), kListFilter,
                                            QStringLiteral("txt"));
    if (path.isEmpty())
        return;
    const auto pages = pagesOfListFile(path);
    if (!pages) {
        m_dialogs.error(this, pages.problem());
        return;
    }
    pagesEdit->setPlainText(*pages);
    m_watch.source = QFileInfo(path).absoluteFilePath();
    if (nameEdit->text().trimmed().isEmpty())
        nameEdit->setText(QFileInfo(path).completeBaseName());
}

void WatchEditor::generate()
{
    // The generator's own rule, written and read back as a list would be.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("generated.txt"));
    try {
        writeOneCounterList(path, {prefixEdit->text(), fromEdit->text(), toEdit->text(), suffixEdit->text(),
                                   QStringLiteral("1")});
    } catch (const Error &e) {
        m_dialogs.error(this, e.message());
        return;
    }
    const auto pages = pagesOfListFile(path);
    if (!pages) {
        m_dialogs.error(this, pages.problem());
        return;
    }
    pagesEdit->setPlainText(*pages);
}

// ---- the settings of every watch -------------------------------------------------------------

NotifySettings::NotifySettings(HistoryStore &history, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint),
      m_history(history),
      m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("notifySettings"));
    setWindowTitle(QStringLiteral("通知设置"));
    setWindowIcon(programIcon());
    setFont(songti(12));
    resize(520, 320);
    channelsEdit = new QPlainTextEdit(this);
    channelsEdit->setObjectName(QStringLiteral("DefaultChannels"));
    channelsEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    channelsEdit->setPlaceholderText(QStringLiteral("每行一个通知地址；没有自己通知地址的监视任务用这些"));
    serveBox = new QCheckBox(QStringLiteral("提供订阅服务（Atom）于"), this);
    serveBox->setObjectName(QStringLiteral("ServeFeeds"));
    serveBox->setToolTip(QStringLiteral("手机上的阅读器可以订阅；只在本机地址 127.0.0.1 上，除非填写别的地址"));
    serverEdit = new QLineEdit(this);
    serverEdit->setObjectName(QStringLiteral("FeedServerAddress"));
    serverEdit->setPlaceholderText(QStringLiteral("127.0.0.1:%1").arg(Preferences::kDefaultFeedPort));
    hostsBox = new QSpinBox(this);
    hostsBox->setObjectName(QStringLiteral("ParallelHosts"));
    hostsBox->setRange(1, 8);
    hostsBox->setToolTip(QStringLiteral("一轮里同时载入几个不同的网站；同一网站始终一次一页"));
    feedsLabel = new QLabel(this);
    feedsLabel->setObjectName(QStringLiteral("FeedFiles"));
    feedsLabel->setWordWrap(true);
    feedsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *serve = new QHBoxLayout;
    serve->addWidget(serveBox);
    serve->addWidget(serverEdit, 1);
    auto *hosts = new QHBoxLayout;
    hosts->addWidget(new QLabel(QStringLiteral("同时载入的网站数"), this));
    hosts->addWidget(hostsBox);
    hosts->addStretch(1);
    quietHoursEdit = new QLineEdit(this);
    quietHoursEdit->setObjectName(QStringLiteral("DefaultQuietHours"));
    quietHoursEdit->setPlaceholderText(QStringLiteral("例如 23:00-07:30"));
    quietHoursEdit->setToolTip(QStringLiteral("没有自己安静时段的监视任务所用的：其间的消息等到结束时汇总成一条发出"));
    alertsInQuietBox = new QCheckBox(QStringLiteral("警报照发"), this);
    alertsInQuietBox->setObjectName(QStringLiteral("DefaultAlertsInQuietHours"));
    digestEdit = new QLineEdit(this);
    digestEdit->setObjectName(QStringLiteral("DefaultDigest"));
    digestEdit->setPlaceholderText(QStringLiteral("例如 08:00"));
    digestEdit->setToolTip(QStringLiteral("没有自己每日汇总的监视任务所用的：新帖每天在这个时刻汇总成一条发出"));
    proxyEdit = new QLineEdit(this);
    proxyEdit->setObjectName(QStringLiteral("DefaultProxy"));
    proxyEdit->setPlaceholderText(QStringLiteral("没有自己代理的监视任务所用的，例如 socks5://127.0.0.1:1080"));
    auto *proxyRow = new QHBoxLayout;
    proxyRow->addWidget(new QLabel(QStringLiteral("默认代理"), this));
    proxyRow->addWidget(proxyEdit, 1);
    auto *timing = new QHBoxLayout;
    timing->addWidget(new QLabel(QStringLiteral("安静时段"), this));
    timing->addWidget(quietHoursEdit, 1);
    timing->addWidget(alertsInQuietBox);
    timing->addWidget(new QLabel(QStringLiteral("每日汇总"), this));
    timing->addWidget(digestEdit, 1);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("保存"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("SaveSettingsButton"));
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &NotifySettings::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &NotifySettings::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("默认通知地址"), this));
    layout->addWidget(channelsEdit, 1);
    layout->addLayout(serve);
    layout->addWidget(feedsLabel);
    layout->addLayout(hosts);
    layout->addLayout(proxyRow);
    layout->addLayout(timing);
    layout->addWidget(buttons);
    load();
}

void NotifySettings::load()
{
    Preferences prefs(m_history);
    channelsEdit->setPlainText(prefs.defaultChannels().value_or(QStringList{}).join(QLatin1Char('\n')));
    const QString server = prefs.feedServer().value_or(QString());
    serveBox->setChecked(!server.isEmpty());
    serverEdit->setText(server);
    hostsBox->setValue(prefs.parallelHosts());
    proxyEdit->setText(prefs.defaultProxy());
    const Telling telling = prefs.defaultTelling();
    quietHoursEdit->setText(telling.quietHours);
    alertsInQuietBox->setChecked(telling.alertsInQuietHours);
    digestEdit->setText(telling.digest);
    const QString appDir = QFileInfo(m_history.path()).absolutePath() + QStringLiteral("/../");
    feedsLabel->setText(QStringLiteral("订阅文件：%1").arg(QDir::cleanPath(allFeedPath(appDir))));
}

void NotifySettings::accept()
{
    Preferences prefs(m_history);
    Done saved = prefs.setDefaultChannels(channelLines(channelsEdit->toPlainText()));
    if (saved) {
        QString server = serverEdit->text().trimmed();
        if (serveBox->isChecked() && server.isEmpty())
            server = QStringLiteral("127.0.0.1:%1").arg(Preferences::kDefaultFeedPort);
        saved = prefs.setFeedServer(serveBox->isChecked() ? server : QString());
    }
    if (saved)
        saved = prefs.setParallelHosts(hostsBox->value());
    if (saved)
        saved = prefs.setDefaultProxy(proxyEdit->text());
    if (saved)
        saved = prefs.setDefaultTelling({quietHoursEdit->text().trimmed(), alertsInQuietBox->isChecked(),
                                         digestEdit->text().trimmed(), {}});
    if (!saved) {
        m_dialogs.error(this, saved.problem());
        return;
    }
    QDialog::accept();
}

} // namespace lumitra::ui
