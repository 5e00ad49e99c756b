// The main window as a front end of its search: the settings its controls hold, and what the
// search tells it (status panels, toolbar, results, pages, the end, problems of the history).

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

// ---- the search's settings ----------------------------------------------------------------

SearchSettings TForm1::searchSettings() const
{
    SearchSettings s;
    s.listPath = Edit5->text();
    s.intervalSeconds = SpinEdit1->currentValue();
    s.mustContain = Memo1->keywords();
    s.mustNot = Memo2->keywords();
    s.filterEnabled = CheckBox2->isChecked();
    s.siteLinksOnly = CheckBox1->isChecked();
    s.match = m_match;
    s.threads = m_threads;
    return s;
}

void TForm1::applySettings(const SearchSettings &s)
{
    // Only what differs: a keyword list of megabytes is laid out again only when it changed.
    if (Edit5->text() != s.listPath)
        Edit5->setText(s.listPath);
    setIntervalSeconds(s.intervalSeconds);
    if (Memo1->keywords() != s.mustContain)
        Memo1->setKeywords(s.mustContain);
    if (Memo2->keywords() != s.mustNot)
        Memo2->setKeywords(s.mustNot);
    CheckBox2->setChecked(s.filterEnabled);
    CheckBox1->setChecked(s.siteLinksOnly);
    setMatchOptions(s.match);
}

int TForm1::intervalSeconds() const { return SpinEdit1->currentValue(); }
void TForm1::setIntervalSeconds(int seconds) { SpinEdit1->setValue(std::clamp(seconds, 1, 60)); }
QString TForm1::mustContainText() const { return Memo1->keywords(); }
QString TForm1::mustNotText() const { return Memo2->keywords(); }

// ---- what the search tells ------------------------------------------------------------------

void TForm1::statusChanged(StatusField field, const QString &text)
{
    if (QLabel *label = panel(field)) {
        label->setText(text);
        if (field == StatusField::Message) {
            label->setToolTip(text); // whole, however narrow the panel
            StatusBar1->repaint();
        }
    }
    if (field == StatusField::Progress || field == StatusField::Total)
        updateProgress();
}

void TForm1::toolbarChanged(Toolbar set)
{
    SpeedButton1->setEnabled(set == Toolbar::IdleButtons);
    SpeedButton2->setEnabled(set == Toolbar::IdleButtons);
    SpeedButton3->setEnabled(set == Toolbar::RunningButtons);
    SpeedButton4->setEnabled(set == Toolbar::IdleButtons);
}

void TForm1::resultsCleared()
{
    m_results->clear();
    m_indicator->setProperty("newsProblem", false);
    m_indicator->hide();
}

void TForm1::resultsListed(const QList<ResultEntry> &entries)
{
    m_results->append(entries);
    // The list scrolls to its last row once per pass of the event loop, not once per page.
    if (std::exchange(m_scrollPending, true))
        return;
    QTimer::singleShot(0, this, [this] {
        m_scrollPending = false;
        if (m_results->rowCount() > 0)
            ListView1->scrollTo(m_results->index(m_results->rowCount() - 1, 0), QAbstractItemView::EnsureVisible);
    });
}

void TForm1::information(const QString &text) { m_dialogs.information(this, text); }
void TForm1::message(const QString &text) { m_dialogs.message(this, text); }
void TForm1::showError(const QString &message) { m_dialogs.error(this, message); }

std::optional<QString> TForm1::askText(const QString &caption, const QString &prompt,
                                       const QString &value)
{
    return m_dialogs.inputText(this, caption, prompt, value);
}

void TForm1::pause(int milliseconds)
{
    // The status text written just before the pause is painted and handed to the window
    // system first; the pause itself blocks like the rest of the step.
    StatusBar1->repaint();
    flushWindowSystem();
    QThread::msleep(ulong(milliseconds));
}

void TForm1::pageHarvested(const PageRecord &, const QList<ResultEntry> &)
{
    const SearchSummary &so = m_search->summary();
    const int fresh = m_results->newCount();
    if (fresh > 0 || so.failedPages > 0) {
        QStringList parts;
        if (fresh > 0)
            parts << QStringLiteral("新 %1").arg(fresh);
        if (so.failedPages > 0)
            parts << QStringLiteral("失败 %1").arg(so.failedPages);
        m_indicator->setProperty("newsProblem", false);
        m_indicator->setText(parts.join(QStringLiteral(" · ")));
        QString tip = QStringLiteral("新结果 %1 条（以前的搜索没有列出过）").arg(fresh);
        if (so.failedPages > 0)
            tip += QLatin1Char('\n') + failedLinesText(so);
        m_indicator->setToolTip(tip);
        m_indicator->show();
    }
    updateTrayToolTip();
}

void TForm1::searchEnded(const SearchSummary &summary)
{
    m_progress->hide();
    if (m_historyWindow && m_historyWindow->isVisible())
        m_historyWindow->refresh();
    // News is told in the notification area when the window is out of sight, naming the list;
    // a search that found nothing new is no news.
    if ((!isVisible() || !isActiveWindow()) && summary.newResults > 0) {
        QString text = QStringLiteral("新结果 %1 条，失败页面 %2 个").arg(summary.newResults).arg(summary.failedPages);
        for (const QString &title : summary.newTitles)
            text += QStringLiteral("\n") + visibleText(title);
        if (summary.newResults > summary.newTitles.size())
            text += QStringLiteral("\n……");
        const QString title = QStringLiteral("Lumitra 搜索结束：%1").arg(QFileInfo(searchSettings().listPath).fileName());
        if (m_notify)
            m_notify(title, text);
        else if (m_trayAvailable)
            antTaskbarIcon1->showMessage(title, text, QSystemTrayIcon::Information, 15000);
    }
    updateTrayToolTip();
}

void TForm1::historyProblem(const QString &problem)
{
    // Said where the user will see it, never in a box that waits for someone: the search goes on
    // (a round may run while nobody is at the desk). The status bar and the indicator say it each
    // time; the tray once per problem.
    m_indicator->setToolTip(problem);
    statusChanged(StatusField::Message, problem);
    if (m_problemsShown.contains(problem))
        return;
    m_problemsShown.insert(problem);
    if (antTaskbarIcon1 && antTaskbarIcon1->isVisible())
        antTaskbarIcon1->showMessage(appTitle(), problem, QSystemTrayIcon::Warning, 15000);
}

void TForm1::updateProgress()
{
    if (!m_progress)
        return;
    const qint32 total = m_search ? m_search->urlTotal() : 0;
    const bool running = m_search && m_search->isActive();
    m_progress->setVisible(running && total > 0);
    if (running && total > 0) {
        m_progress->setRange(0, total);
        m_progress->setValue(std::clamp(m_search->progressIndex(), 0, total));
        m_progress->setToolTip(QStringLiteral("第 %1/%2 行").arg(m_search->progressIndex()).arg(total));
    }
    updateTrayToolTip();
}

} // namespace lumitra::ui
