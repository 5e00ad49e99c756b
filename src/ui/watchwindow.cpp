#include "ui/watchwindow.h"

#include "core/files/atomicfile.h"
#include "core/files/autostart.h"
#include "core/base/errors.h"
#include "core/news/feeds.h"
#include "core/files/generator.h"
#include "core/stores/history.h"
#include "core/news/outbox.h"
#include "core/stores/preferences.h"
#include "core/watches/watchjson.h"
#include "core/stores/sqlsupport.h"
#include "core/filter/titlefilter.h"
#include "notify/sender.h"
#include "ui/appearance.h"
#include "ui/dialogs.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace lumitra::ui {

namespace {

constexpr int kIdRole = Qt::UserRole + 1;

QString localTime(const QDateTime &t)
{
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("MM-dd HH:mm")) : QString();
}

QString periodText(int minutes)
{
    if (minutes % 1440 == 0)
        return QStringLiteral("每 %1 天").arg(minutes / 1440);
    if (minutes % 60 == 0)
        return QStringLiteral("每 %1 小时").arg(minutes / 60);
    return QStringLiteral("每 %1 分钟").arg(minutes);
}

QStandardItem *cell(const QString &text)
{
    auto *item = new QStandardItem(visibleText(text));
    item->setEditable(false);
    return item;
}

const QString kListFilter = QStringLiteral("文本文件 (*.txt)|*.txt|所有文件 (*.*)|*.*");
const QString kWatchFileFilter = QStringLiteral("监视任务 (*.json)|*.json|所有文件 (*.*)|*.*");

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

    // Where the news goes, and a test of it.
    channelsEdit = named(new QPlainTextEdit(this), "WatchChannels");
    channelsEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    channelsEdit->setMaximumHeight(56);
    channelsEdit->setPlaceholderText(QStringLiteral("每行一个通知地址，例如 ntfy://ntfy.sh/我的主题、tgram://令牌/聊天ID；"
                                                    "不填则用“通知设置”中的默认地址"));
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
    walkGrid->addWidget(followNextBox, 2, 1);
    walkGrid->addWidget(nextSelectorEdit, 2, 2);
    walkGrid->addWidget(explanation(QStringLiteral("列表中的网址是起点：从每页找 rel=\"next\" 或文字为“下一页”“»”等的链接，"
                                                   "继续读下去，最多这么多页；找不到时用选择器指出。")),
                        3, 0, 1, 3);
    walkGrid->setColumnStretch(2, 1);
    connect(stopWhenSeenBox, &QCheckBox::toggled, fullEveryBox, &QWidget::setEnabled);
    connect(followNextBox, &QSpinBox::valueChanged, nextSelectorEdit, [this](int pages) { nextSelectorEdit->setEnabled(pages > 0); });

    auto *notify = new QGroupBox(QStringLiteral("通知（新帖和警报发往这些地址）"), this);
    auto *notifyRow = new QHBoxLayout;
    notifyRow->addWidget(channelsEdit, 1);
    notifyRow->addWidget(testButton, 0, Qt::AlignTop);
    auto *notifyColumn = new QVBoxLayout(notify);
    notifyColumn->addLayout(notifyRow);
    notifyColumn->addWidget(testResult);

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
    fields->addWidget(walk);
    fields->addWidget(notify);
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
    Notice test;
    test.kind = NoticeKind::Test;
    test.watch = nameEdit->text().trimmed().isEmpty() ? QStringLiteral("（未命名）") : nameEdit->text().trimmed();
    test.startedAt = QDateTime::currentDateTimeUtc();
    testButton->setEnabled(false);
    testResult->setText(QStringLiteral("正在发送……"));
    QPointer<WatchEditor> self(this);
    m_test = QThread::create([self, addresses, test, sender = m_sender] {
        QStringList lines;
        for (const QString &address : addresses) {
            const auto channel = parseChannel(address);
            const Done sent = channel ? sender(*channel, test) : Done(problem(channel.problem()));
            lines << (sent ? QStringLiteral("✓ %1 已送达").arg(maskedChannel(address))
                           : QStringLiteral("✗ %1 没有送达：%2").arg(maskedChannel(address), sent.problem()));
        }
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
    return w;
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
    if (!saved) {
        m_dialogs.error(this, saved.problem());
        return;
    }
    QDialog::accept();
}

// ---- the window ------------------------------------------------------------------------------

WatchWindow::WatchWindow(HistoryStore *history, Dialogs &dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window),
      m_history(history),
      m_store(history ? std::make_unique<WatchStore>(*history) : nullptr),
      m_dialogs(dialogs),
      m_running([](qint64) { return false; })
{
    setObjectName(QStringLiteral("watchForm"));
    setWindowTitle(QStringLiteral("监视任务"));
    setWindowIcon(picture(QStringLiteral("watch")));
    setFont(songti(12));
    resize(820, 420);

    m_view = new QTreeView(this);
    m_view->setObjectName(QStringLiteral("WatchList"));
    m_model = new QStandardItemModel(0, 9, this);
    m_model->setHorizontalHeaderLabels({QStringLiteral("名称"), QStringLiteral("状态"), QStringLiteral("周期"),
                                        QStringLiteral("上次运行"), QStringLiteral("新结果"), QStringLiteral("失败"),
                                        QStringLiteral("下次运行"), QStringLiteral("健康"), QStringLiteral("未读")});
    m_view->setModel(m_model);
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The health column shows the word, its reason is in the tooltip and the line below.
    const int widths[] = {140, 44, 84, 150, 50, 40, 96, 96, 48};
    for (int c = 0; c < 9; ++c)
        m_view->header()->resizeSection(c, widths[c]);
    m_view->header()->setStretchLastSection(false);
    m_view->header()->setSectionResizeMode(0, QHeaderView::Stretch);

    m_scheduler = new QLabel(this);
    m_scheduler->setObjectName(QStringLiteral("SchedulerLabel"));
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("WatchProblem"));
    m_problem->setStyleSheet(QStringLiteral("color: rgb(180, 0, 0)"));
    m_problem->hide();
    m_details = new QLabel(this);
    m_details->setObjectName(QStringLiteral("WatchDetails"));
    m_details->setWordWrap(true);
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_autostart = new QCheckBox(QStringLiteral("登录时启动"), this);
    m_autostart->setObjectName(QStringLiteral("StartAtLogin"));
    m_autostart->setToolTip(QStringLiteral("登录桌面时在通知区域启动 Lumitra，按计划运行监视任务"));
    m_autostart->setChecked(startsAtLogin());

    const auto button = [this](QPushButton *&b, const char *name, const QString &text) {
        b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
    };
    button(m_new, "NewWatchButton", QStringLiteral("新建..."));
    button(m_edit, "EditWatchButton", QStringLiteral("编辑..."));
    button(m_duplicate, "DuplicateWatchButton", QStringLiteral("复制"));
    button(m_delete, "DeleteWatchButton", QStringLiteral("删除"));
    button(m_run, "RunWatchButton", QStringLiteral("立即运行"));
    button(m_pause, "PauseWatchButton", QStringLiteral("暂停"));
    button(m_results, "WatchResultsButton", QStringLiteral("查看结果"));
    button(m_import, "ImportWatchesButton", QStringLiteral("导入..."));
    button(m_export, "ExportWatchesButton", QStringLiteral("导出..."));
    button(m_settingsButton, "NotifySettingsButton", QStringLiteral("通知设置..."));
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {m_new, m_edit, m_duplicate, m_delete, m_run, m_pause, m_results})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(m_import);
    buttons->addWidget(m_export);
    buttons->addWidget(m_settingsButton);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_scheduler, 1);
    bottom->addWidget(m_autostart);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_problem);
    layout->addWidget(m_details);
    layout->addLayout(buttons);
    layout->addLayout(bottom);

    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &WatchWindow::updateButtons);
    connect(m_view, &QTreeView::activated, this, [this] { editSelected(); });
    connect(m_new, &QPushButton::clicked, this, [this] { newWatch(); });
    connect(m_edit, &QPushButton::clicked, this, &WatchWindow::editSelected);
    connect(m_duplicate, &QPushButton::clicked, this, &WatchWindow::duplicateSelected);
    connect(m_delete, &QPushButton::clicked, this, &WatchWindow::deleteSelected);
    connect(m_run, &QPushButton::clicked, this, [this] {
        if (const qint64 id = selectedWatch())
            Q_EMIT runRequested(id);
    });
    connect(m_pause, &QPushButton::clicked, this, &WatchWindow::pauseOrResumeSelected);
    connect(m_results, &QPushButton::clicked, this, [this] {
        if (const qint64 id = selectedWatch())
            Q_EMIT resultsRequested(id);
    });
    connect(m_import, &QPushButton::clicked, this, &WatchWindow::importWatches);
    connect(m_export, &QPushButton::clicked, this, &WatchWindow::exportWatches);
    connect(m_settingsButton, &QPushButton::clicked, this, &WatchWindow::notifySettings);
    connect(m_autostart, &QCheckBox::toggled, this, [this](bool on) {
        if (Done done = setStartsAtLogin(on, m_program); !done) {
            m_dialogs.error(this, done.problem());
            const QSignalBlocker quiet(m_autostart);
            m_autostart->setChecked(startsAtLogin());
        }
    });
    // Whoever runs the rounds (this program, the service, a command), the window shows what the
    // history says: another connection's writes change the database's data version.
    m_follow = new QTimer(this);
    m_follow->setInterval(2000);
    connect(m_follow, &QTimer::timeout, this, [this] {
        if (!m_history || !isVisible())
            return;
        const auto version = sql::single(m_history->connectionName(), QStringLiteral("PRAGMA data_version"));
        if (version && version->toLongLong() != m_dataVersion) {
            m_dataVersion = version->toLongLong();
            refresh();
        }
    });
    m_follow->start();
    refresh();
}

WatchWindow::~WatchWindow() = default;

void WatchWindow::setFollowInterval(int ms)
{
    m_follow->setInterval(ms);
}

void WatchWindow::setSchedulerText(const QString &text)
{
    m_scheduler->setText(text);
}

qint64 WatchWindow::selectedWatch() const
{
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() ? m_model->item(current.row(), 0)->data(kIdRole).toLongLong() : 0;
}

void WatchWindow::selectWatch(qint64 id)
{
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (m_model->item(row, 0)->data(kIdRole).toLongLong() == id) {
            m_view->setCurrentIndex(m_model->index(row, 0));
            return;
        }
}

void WatchWindow::refresh()
{
    const qint64 selected = selectedWatch();
    m_model->removeRows(0, m_model->rowCount());
    m_problem->hide();
    if (!m_store) {
        m_problem->setText(QStringLiteral("历史记录无法使用，监视任务无法读取"));
        m_problem->show();
        updateButtons();
        return;
    }
    const auto watches = m_store->watches();
    const auto states = m_store->states();
    if (!watches || !states) {
        m_problem->setText(QStringLiteral("监视任务无法读取：%1").arg(watches ? states.problem() : watches.problem()));
        m_problem->show();
        updateButtons();
        return;
    }
    QHash<qint64, WatchState> stateOf;
    for (const WatchState &s : *states)
        stateOf.insert(s.watchId, s);
    QHash<qint64, QList<Alert>> alertsOf;
    for (const Alert &a : AlertBook(*m_history).inForce().value_or(QList<Alert>{}))
        alertsOf[a.watchId].append(a);
    for (const Watch &w : *watches) {
        const WatchState s = stateOf.value(w.id);
        const QList<Alert> alerts = alertsOf.value(w.id);
        const bool running = m_running(w.id);
        QString next = QStringLiteral("-");
        if (running)
            next = QStringLiteral("正在运行");
        else if (w.enabled)
            next = w.nextRunAt.isValid() && w.nextRunAt > QDateTime::currentDateTimeUtc() ? localTime(w.nextRunAt)
                                                                                          : QStringLiteral("即将运行");
        QList<QStandardItem *> items = {
            cell(w.name),
            cell(w.enabled ? QStringLiteral("运行") : QStringLiteral("暂停")),
            cell(periodText(w.everyMinutes)),
            cell(s.lastSearch ? localTime(s.lastRunAt) + QLatin1Char(' ')
                                    + (s.lastEnd ? searchEndDescription(*s.lastEnd) : QStringLiteral("正在运行"))
                              : QString()),
            cell(s.lastSearch ? QString::number(s.lastNew) : QString()),
            cell(s.lastSearch ? QString::number(s.lastFailed) : QString()),
            cell(next),
            cell(healthWords(s.lastSearch != 0, alerts)),
            cell(s.unseen > 0 ? QString::number(s.unseen) : QString()),
        };
        items[0]->setData(w.id, kIdRole);
        items[0]->setToolTip(QStringLiteral("%1 个网址%2").arg(w.lines().size()).arg(
            w.source.isEmpty() ? QString() : QStringLiteral("，导入自 ") + w.source));
        items[7]->setToolTip(healthText(s.lastSearch != 0, alerts));
        if (!alerts.isEmpty())
            items[7]->setForeground(QColor(180, 0, 0));
        if (s.unseen > 0) {
            QFont bold = items[0]->font();
            bold.setBold(true);
            items[0]->setFont(bold);
            items[8]->setFont(bold);
        }
        m_model->appendRow(items);
    }
    if (selected)
        selectWatch(selected);
    if (!m_view->currentIndex().isValid() && m_model->rowCount() > 0)
        m_view->setCurrentIndex(m_model->index(0, 0));
    updateButtons();
}

void WatchWindow::showDetails()
{
    const qint64 id = selectedWatch();
    if (!id || !m_history) {
        m_details->clear();
        return;
    }
    QStringList lines;
    for (const Alert &a : AlertBook(*m_history).inForce(id).value_or(QList<Alert>{}))
        lines << QStringLiteral("%1（自 %2）：%3").arg(healthCaption(a.kind), localTime(a.startedAt), a.reason);
    const auto waiting = Outbox(*m_history).undelivered(id).value_or(QList<Outbox::Message>{});
    int pending = 0, abandoned = 0;
    QString lastError;
    for (const Outbox::Message &m : waiting) {
        (m.abandonedAt.isValid() ? abandoned : pending) += 1;
        if (!m.lastError.isEmpty())
            lastError = QStringLiteral("%1：%2").arg(maskedChannel(m.channel), m.lastError);
    }
    if (pending)
        lines << QStringLiteral("有 %1 条消息尚未送达，将再次发送%2").arg(pending).arg(lastError.isEmpty() ? QString() : QStringLiteral("（上次：%1）").arg(lastError));
    if (abandoned)
        lines << QStringLiteral("有 %1 条消息两天内未能送达，已放弃").arg(abandoned);
    if (const auto watch = WatchStore(*m_history).watch(id)) {
        if (const QString walk = walkDescription(*watch); !walk.isEmpty())
            lines << walk;
    }
    if (!m_appDir.isEmpty())
        lines << QStringLiteral("订阅：%1").arg(QDir::toNativeSeparators(watchFeedPath(m_appDir, id)));
    m_details->setText(lines.join(QLatin1Char('\n')));
}

void WatchWindow::notifySettings()
{
    if (!m_history)
        return;
    if (!m_settings)
        m_settings = new NotifySettings(*m_history, m_dialogs, this);
    m_settings->load();
    m_dialogs.showModal(m_settings);
}

void WatchWindow::updateButtons()
{
    showDetails();
    const qint64 id = selectedWatch();
    for (QPushButton *b : {m_edit, m_duplicate, m_delete, m_run, m_pause, m_results})
        b->setEnabled(id != 0);
    m_new->setEnabled(m_store != nullptr);
    m_import->setEnabled(m_store != nullptr);
    m_export->setEnabled(m_store && m_model->rowCount() > 0);
    m_settingsButton->setEnabled(m_store != nullptr);
    m_run->setEnabled(id && !m_running(id));
    m_delete->setEnabled(id && !m_running(id));
    const QModelIndex current = m_view->currentIndex();
    m_pause->setText(current.isValid() && m_model->item(current.row(), 1)->text() == QStringLiteral("暂停")
                         ? QStringLiteral("恢复")
                         : QStringLiteral("暂停"));
}

void WatchWindow::openEditor(const Watch &watch)
{
    if (!m_store)
        return;
    if (!m_editor) {
        m_editor = new WatchEditor(*m_store, m_dialogs, this);
        connect(m_editor, &QDialog::accepted, this, [this] {
            refresh();
            selectWatch(m_editor->savedId());
            Q_EMIT changed();
        });
    }
    m_editor->setWatch(watch);
    m_dialogs.showModal(m_editor);
}

void WatchWindow::newWatch(const Watch &proposal)
{
    openEditor(proposal);
}

void WatchWindow::editSelected()
{
    if (const qint64 id = selectedWatch()) {
        if (const auto w = m_store->watch(id))
            openEditor(*w);
        else
            m_dialogs.error(this, w.problem());
    }
}

void WatchWindow::duplicateSelected()
{
    const qint64 id = selectedWatch();
    if (!id)
        return;
    auto w = m_store->watch(id);
    if (!w)
        return m_dialogs.error(this, w.problem());
    // "X 副本", "X 副本 2", …: a name of its own, due at once.
    QString name = w->name + QStringLiteral(" 副本");
    for (int n = 2; m_store->watchNamed(name); ++n)
        name = w->name + QStringLiteral(" 副本 %1").arg(n);
    Watch copy = *w;
    copy.id = 0;
    copy.name = name;
    copy.nextRunAt = {};
    if (const auto saved = m_store->save(copy); !saved)
        return m_dialogs.error(this, saved.problem());
    else {
        refresh();
        selectWatch(*saved);
    }
    Q_EMIT changed();
}

void WatchWindow::deleteSelected()
{
    const qint64 id = selectedWatch();
    if (!id)
        return;
    const QString name = m_model->item(m_view->currentIndex().row(), 0)->text();
    if (!m_dialogs.confirm(this, QStringLiteral("删除监视任务“%1”及其各轮的记录吗?").arg(name)))
        return;
    if (Done done = m_store->remove(id); !done)
        m_dialogs.error(this, done.problem());
    refresh();
    Q_EMIT changed();
}

void WatchWindow::pauseOrResumeSelected()
{
    const qint64 id = selectedWatch();
    if (!id)
        return;
    const auto w = m_store->watch(id);
    if (!w)
        return m_dialogs.error(this, w.problem());
    if (Done done = m_store->setEnabled(id, !w->enabled); !done)
        m_dialogs.error(this, done.problem());
    refresh();
    Q_EMIT changed();
}

void WatchWindow::importWatches()
{
    const QString path = m_dialogs.openFile(this, QStringLiteral("导入监视任务"), QString(), kWatchFileFilter,
                                            QStringLiteral("json"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return m_dialogs.error(this, QStringLiteral("无法读取 %1：%2").arg(path, file.errorString()));
    const auto parsed = parseWatches(file.readAll());
    const auto imported = parsed ? m_store->import(*parsed) : Expected<WatchStore::Imported>(problem(parsed.problem()));
    if (!imported)
        return m_dialogs.error(this, QStringLiteral("没有导入任何监视任务：%1").arg(imported.problem()));
    m_dialogs.information(this, QStringLiteral("已导入 %1 个监视任务（新增 %2，替换 %3）。")
                                    .arg(parsed->size()).arg(imported->added).arg(imported->replaced));
    refresh();
    Q_EMIT changed();
}

void WatchWindow::exportWatches()
{
    const auto watches = m_store->watches();
    if (!watches)
        return m_dialogs.error(this, watches.problem());
    const QString path = m_dialogs.saveFile(this, QStringLiteral("导出监视任务"), QStringLiteral("lumitra-watches.json"),
                                            kWatchFileFilter, QStringLiteral("json"));
    if (path.isEmpty())
        return;
    try {
        writeFileAtomically(path, lumitra::exportWatches(*watches));
    } catch (const Error &e) {
        m_dialogs.error(this, e.message());
    }
}

} // namespace lumitra::ui
