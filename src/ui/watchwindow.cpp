/*
 * Window listing every watch with its status, period, last and next run, failures, health and
 * unread count, plus actions on the selected one and on the whole set. It reads through a
 * WatchDesk built on the HistoryStore; without a history, the desk and store stay null and only a
 * problem line shows. A two-second timer compares SQLite's data_version, so commits from other
 * connections rebuild the list through refresh(). refresh() keeps the selection and ends in
 * updateButtons, which also redraws the detail line for the current row. Running a round and
 * showing results are left to the owner through runRequested and resultsRequested; changes made
 * here emit changed.
 */
#include "ui/watchwindow.h"

#include "core/files/atomicfile.h"
#include "core/files/autostart.h"
#include "core/base/errors.h"
#include "core/news/feeds.h"
#include "core/files/generator.h"
#include "core/stores/history.h"
#include "core/stores/preferences.h"
#include "core/watches/watchjson.h"
#include "core/stores/sqlsupport.h"
#include "core/filter/titlefilter.h"
#include "notify/sender.h"
#include "ui/appearance.h"
#include "ui/dialogs.h"
#include "ui/followmenu.h"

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

// The watch id is kept in this role on column 0 of each row; selectedWatch and selectWatch read it
// from there.
constexpr int kIdRole = Qt::UserRole + 1;

QString localTime(const QDateTime &t)
{
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("MM-dd HH:mm")) : QString();
}

// Picks the largest whole unit: 1440 gives 1 day, 120 gives 2 hours, 90 stays 90 minutes; 0
// divides by 1440 and reads as 0 days.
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
    // Read-only cell; the view also turns editing off for every item.
    item->setEditable(false);
    return item;
}

// One filter shared by the import and export file dialogs, both with json as the default suffix.
const QString kWatchFileFilter = QStringLiteral("监视任务 (*.json)|*.json|所有文件 (*.*)|*.*");

} // namespace

// ---- the window ------------------------------------------------------------------------------

WatchWindow::WatchWindow(HistoryStore *history, Dialogs &dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window),
      m_history(history),
      m_desk(history ? std::make_unique<WatchDesk>(*history, QString()) : nullptr),
      m_store(m_desk ? &m_desk->store() : nullptr),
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
    // Nine columns. Column 1's status text, column 7's health and column 8's unread count are
    // addressed by index in refresh and updateButtons.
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
    // Only the name column takes the spare width.
    m_view->header()->setSectionResizeMode(0, QHeaderView::Stretch);

    m_scheduler = new QLabel(this);
    m_scheduler->setObjectName(QStringLiteral("SchedulerLabel"));
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("WatchProblem"));
    m_problem->setStyleSheet(QStringLiteral("color: rgb(180, 0, 0)"));
    // Stays hidden until refresh finds no desk or fails to read the overview.
    m_problem->hide();
    m_details = new QLabel(this);
    m_details->setObjectName(QStringLiteral("WatchDetails"));
    m_details->setWordWrap(true);
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_autostart = new QCheckBox(QStringLiteral("登录时启动"), this);
    m_autostart->setObjectName(QStringLiteral("StartAtLogin"));
    m_autostart->setToolTip(QStringLiteral("登录桌面时在通知区域启动 Lumitra，按计划运行监视任务"));
    // Set before the toggled connection is made, so this initial state does not call
    // setStartsAtLogin.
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
    button(m_why, "WhyNotSentButton", QStringLiteral("为什么没有通知..."));
    m_why->setToolTip(QStringLiteral("给出帖子的网址或标题，一句话说明它为什么推送了或没有推送"));
    auto *buttons = new QHBoxLayout;
    // These act on the selected watch; updateButtons enables them only while one is selected.
    for (QPushButton *b : {m_new, m_edit, m_duplicate, m_delete, m_run, m_pause, m_results, m_why})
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

    // Each selection change goes through updateButtons, which also rewrites the detail line.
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
    connect(m_why, &QPushButton::clicked, this, &WatchWindow::whyNotSent);
    connect(m_autostart, &QCheckBox::toggled, this, [this](bool on) {
        // A failed change is reported and the box reset to the actual state. The signal blocker
        // keeps that reset from calling setStartsAtLogin again.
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
        // Hidden windows skip the query; a change made meanwhile still differs from m_dataVersion
        // at the first tick after the window is shown.
        if (!m_history || !isVisible())
            return;
        // SQLite changes data_version only for commits made by other connections, so edits made
        // here call refresh() themselves.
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

void WatchWindow::setDataFolder(const QString &appDir)
{
    m_appDir = appDir;
    if (m_desk)
        m_desk->setAppDir(appDir); // the desk removes a watch's feed there
    showDetails();
}

void WatchWindow::refresh()
{
    // The id is read before the rows are removed, because removing them clears the current index;
    // it is selected again below.
    const qint64 selected = selectedWatch();
    m_model->removeRows(0, m_model->rowCount());
    m_problem->hide();
    if (!m_desk) {
        m_problem->setText(QStringLiteral("历史记录无法使用，监视任务无法读取"));
        m_problem->show();
        updateButtons();
        return;
    }
    const auto rows = m_desk->overview();
    if (!rows) {
        m_problem->setText(QStringLiteral("监视任务无法读取：%1").arg(rows.problem()));
        m_problem->show();
        updateButtons();
        return;
    }
    for (const WatchOverview &o : *rows) {
        const Watch &w = o.watch;
        const WatchState &s = o.state;
        // m_running starts as a predicate answering false for every id.
        const bool running = m_running(w.id);
        QString next = QStringLiteral("-");
        // Running comes first, paused watches show "-", and an enabled watch with no valid future
        // time shows as due soon.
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
            cell(o.healthWords()),
            cell(s.unseen > 0 ? QString::number(s.unseen) : QString()),
        };
        items[0]->setData(w.id, kIdRole);
        // The tooltip gives the number of page lines and, when set, the source it was imported
        // from.
        items[0]->setToolTip(QStringLiteral("%1 个网址%2").arg(w.lines().size()).arg(
            w.source.isEmpty() ? QString() : QStringLiteral("，导入自 ") + w.source));
        items[7]->setToolTip(o.healthText());
        // The health word turns red whenever the watch has any alert.
        if (!o.alerts.isEmpty())
            items[7]->setForeground(QColor(180, 0, 0));
        // Watches with unread news get a bold name and unread count.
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
    // Falls back to the first row when the old selection is gone or there was none.
    if (!m_view->currentIndex().isValid() && m_model->rowCount() > 0)
        m_view->setCurrentIndex(m_model->index(0, 0));
    updateButtons();
}

void WatchWindow::showDetails()
{
    const qint64 id = selectedWatch();
    // No selection or no desk takes the same failure path as a failed lookup, which clears the
    // details.
    const auto o = id && m_desk ? m_desk->overviewOf(id) : Expected<WatchOverview>(problem(QString()));
    if (!o) {
        m_details->clear();
        return;
    }
    QStringList lines;
    // Each alert is shown as its caption, the time it started and its reason.
    for (const Alert &a : o->alerts)
        lines << QStringLiteral("%1（自 %2）：%3").arg(healthCaption(a.kind), localTime(a.startedAt), a.reason);
    if (o->undelivered)
        lines << QStringLiteral("有 %1 条消息尚未送达，将再次发送%2")
                     .arg(o->undelivered)
                     .arg(o->lastDeliveryError.isEmpty() ? QString() : QStringLiteral("（上次：%1）").arg(o->lastDeliveryError));
    if (o->abandoned)
        lines << QStringLiteral("有 %1 条消息两天内未能送达，已放弃").arg(o->abandoned);
    if (const QString walk = walkDescription(o->watch); !walk.isEmpty())
        lines << walk;
    // The feed path appears only after setDataFolder has given a folder.
    if (!m_appDir.isEmpty())
        lines << QStringLiteral("订阅：%1").arg(QDir::toNativeSeparators(watchFeedPath(m_appDir, id)));
    m_details->setText(lines.join(QLatin1Char('\n')));
}

void WatchWindow::notifySettings()
{
    if (!m_history)
        return;
    // Made once and reused; load() reads its values again before every showing.
    if (!m_settings)
        m_settings = new NotifySettings(*m_history, m_dialogs, this);
    m_settings->load();
    m_dialogs.showModal(m_settings);
}

void WatchWindow::updateButtons()
{
    showDetails();
    const qint64 id = selectedWatch();
    // Per-watch buttons need a selection, and new, import and settings need a store. Export also
    // needs at least one row.
    for (QPushButton *b : {m_edit, m_duplicate, m_delete, m_run, m_pause, m_results, m_why})
        b->setEnabled(id != 0);
    m_new->setEnabled(m_store != nullptr);
    m_import->setEnabled(m_store != nullptr);
    m_export->setEnabled(m_store && m_model->rowCount() > 0);
    m_settingsButton->setEnabled(m_store != nullptr);
    // Run and delete are also held back while that watch's round runs.
    m_run->setEnabled(id && !m_running(id));
    m_delete->setEnabled(id && !m_running(id));
    const QModelIndex current = m_view->currentIndex();
    // The label follows the status column's text: a paused row offers 恢复 (resume) instead of 暂停.
    m_pause->setText(current.isValid() && m_model->item(current.row(), 1)->text() == QStringLiteral("暂停")
                         ? QStringLiteral("恢复")
                         : QStringLiteral("暂停"));
}

void WatchWindow::openEditor(const Watch &watch)
{
    if (!m_store)
        return;
    // Made once. Its accepted handler refreshes the list, selects the saved id (so a new watch is
    // selected) and emits changed.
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
    // The copy keeps every setting except id, name and next run time; the id that save returns is
    // the one selected.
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
    // The name comes from the visible cell and is only used for the question.
    const QString name = m_model->item(m_view->currentIndex().row(), 0)->text();
    if (!m_dialogs.confirm(this, QStringLiteral("删除监视任务“%1”及其各轮的记录吗?").arg(name)))
        return;
    // Removal goes through the desk rather than the store. The error is shown on failure, but the
    // list is refreshed and changed emitted either way.
    if (Done done = m_desk->removeWatch(id); !done)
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
    // Toggles the stored enabled flag rather than the row's text, so a stale list still flips the
    // real state.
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
    // A parse failure becomes the same kind of Expected failure as a failed import, so one message
    // covers both; nothing reaches the store when parsing fails.
    const auto imported = parsed ? m_store->import(*parsed) : Expected<WatchStore::Imported>(problem(parsed.problem()));
    if (!imported)
        return m_dialogs.error(this, QStringLiteral("没有导入任何监视任务：%1").arg(imported.problem()));
    // The total is the parsed file's size; the added and replaced counts come from the store.
    m_dialogs.information(this, QStringLiteral("已导入 %1 个监视任务（新增 %2，替换 %3）。")
                                    .arg(parsed->size()).arg(imported->added).arg(imported->replaced));
    refresh();
    Q_EMIT changed();
}

void WatchWindow::exportWatches()
{
    // Watches are read before asking for a path, so a read failure shows no save dialog.
    const auto watches = m_store->watches();
    if (!watches)
        return m_dialogs.error(this, watches.problem());
    const QString path = m_dialogs.saveFile(this, QStringLiteral("导出监视任务"), QStringLiteral("lumitra-watches.json"),
                                            kWatchFileFilter, QStringLiteral("json"));
    if (path.isEmpty())
        return;
    try {
        // writeFileAtomically reports failure by throwing Error, which is shown as a message.
        writeFileAtomically(path, lumitra::exportWatches(*watches));
    } catch (const Error &e) {
        m_dialogs.error(this, e.message());
    }
}

void WatchWindow::whyNotSent()
{
    // Asks about the selected watch with an empty page argument; nothing happens without a
    // selection.
    if (const qint64 id = selectedWatch())
        askWhyNotSent(m_history, id, QString(), m_dialogs, this);
}

} // namespace lumitra::ui
