// Makes the README's pictures: the main window after two rounds of a search over listing pages
// served on 127.0.0.1 (the second round finds one new thread; the result list widened), and the
// history window those searches leave, and the watch window after a round of two watches (one of
// them over a page that is gone).
// Usage: lumitra_screenshot MAIN.png HISTORY.png WATCHES.png

#include "browser/webbrowser.h"
#include "support/httpserver.h"
#include "support/scripteddialogs.h"
#include "support/wait.h"
#include "ui/DelIECache.h"
#include "ui/Unit1.h"
#include "ui/historywindow.h"
#include "ui/watchwindow.h"
#include "core/watches/watchstore.h"

#include <QApplication>
#include <QFile>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>

// Returns 2 when fewer than three picture paths are given, 1 when a step fails or a wait runs out,
// and otherwise 0 or 1 according to whether the watch window's picture was saved.
int main(int argc, char *argv[])
{
    // Same order as LUMITRA_TEST_MAIN: the engine is prepared before the QApplication exists, and
    // the Chinese texts are chosen after it.
    lumitra::prepareWebEngine();
    QApplication app(argc, argv);
    lumitra::useChineseTexts();
    if (argc < 4) {
        qWarning("usage: lumitra_screenshot MAIN.png HISTORY.png WATCHES.png");
        return 2;
    }

    HttpServer server;
    const QStringList topics = {QStringLiteral("年度人气投票评选开始啦"), QStringLiteral("摄影大赛评选投票"),
                                QStringLiteral("闲聊：周末去哪儿"), QStringLiteral("2010年评选投票回顾"),
                                QStringLiteral("版主评选 · 投票通道"), QStringLiteral("求助：插件怎么用")};
    // Three listing pages, list-1 to list-3, each built anew on every request, so a later round
    // can be served a different page than an earlier one.
    for (int p = 1; p <= 3; ++p) {
        HttpServer::Route route;
        route.dynamicBody = [p, topics](int hit) {
            QString html = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
                                          "body{font-family:sans-serif;margin:8px}h3{background:#36c;color:#fff;padding:4px}"
                                          "td{padding:3px 8px;border-bottom:1px solid #ddd}</style></head><body>"
                                          "<h3>社区论坛 · 第%1页</h3><table>").arg(p);
            QList<std::pair<int, QString>> shown;
            // hit is this route's request count, so only the second and later requests for page 1
            // put thread 99 at the top; the first round never sees it.
            if (hit > 1 && p == 1) // the second round finds a thread that was not there before
                shown.append({99, QStringLiteral("新人报到：投票评选规则说明")});
            for (int t = 0; t < topics.size(); ++t)
                shown.append({t, topics[t]});
            for (const auto &[id, title] : shown)
                html += QStringLiteral("<tr><td><a href=\"/thread/%1-%2\">%3</a></td><td>%4 回复</td></tr>")
                            .arg(p).arg(id).arg(title).arg((p * 7 + id * 13) % 50);
            html += QStringLiteral("</table></body></html>");
            return html.toUtf8();
        };
        server.route("/forum/list-" + QByteArray::number(p) + ".htm", route);
    }
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("bbs.txt"));
    QFile file(list);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    // Written as the list's first line, ahead of the three real pages; list-9 has no route.
    file.write(server.url("/forum/list-9.htm").toEncoded() + "\r\n"); // gone: it shows as failed
    for (int p = 1; p <= 3; ++p)
        file.write(server.url("/forum/list-" + QByteArray::number(p) + ".htm").toEncoded() + "\r\n");
    file.close();

    ScriptedDialogs dialogs;
    // The directory is passed with a trailing slash.
    lumitra::ui::TForm1 form(dir.path() + QLatin1Char('/'), dialogs);
    lumitra::ui::Tdelform cleaner([&form] { return form.browser(); });
    form.setCleaner(&cleaner);
    // The online check always answers true, so nothing here depends on a real network.
    form.setOnlineCheck([] { return true; });
    form.resize(860, 520);
    form.show();
    if (!waitUntil([&] { return form.isVisible(); }, 5000))
        return 1;
    // The splitter is sized only once the window is shown, so these sizes are the ones the picture
    // uses.
    form.findChild<QSplitter *>(QStringLiteral("ResultSplitter"))->setSizes({330, 530});
    // N1Click is given the list file through the scripted dialogs' file answers.
    dialogs.fileAnswers = {list};
    form.N1Click();
    form.findChild<QSpinBox *>(QStringLiteral("SpinEdit1"))->setValue(1);
    // Two rounds in a row; each waits up to 60 s until the search is no longer active and the
    // status message reads 搜索已经结束!, so the second round starts only after the first has finished.
    for (int round = 0; round < 2; ++round) {
        form.N2Click();
        if (!waitUntil([&] { return !form.search().isActive() && form.statusText(lumitra::StatusField::Message) == QStringLiteral("搜索已经结束!"); }, 60000))
            return 1;
    }
    // done never holds, so this is a 600 ms pause that keeps the event loop running and lets the
    // window finish painting before the grab.
    waitUntil([] { return false; }, 600);
    if (!form.grab().save(QString::fromLocal8Bit(argv[1])))
        return 1;

    form.HistoryClick();
    lumitra::ui::HistoryWindow *history = form.historyWindow();
    history->resize(820, 520);
    // The first search row is selected so the picture shows that search's results.
    history->searchView()->setCurrentIndex(history->searchModel()->index(0, 0));
    waitUntil([] { return false; }, 400);
    if (!history->grab().save(QString::fromLocal8Bit(argv[2])))
        return 1;
    history->hide();

    // Two watches, a round of each run by the window's scheduler.
    lumitra::WatchStore watches(*form.history());
    lumitra::Watch forum;
    forum.name = QStringLiteral("社区论坛 投票");
    forum.pages = QString::fromUtf8(server.url("/forum/list-1.htm").toEncoded() + "\n" + server.url("/forum/list-2.htm").toEncoded() + "\n");
    forum.mustContain = QStringLiteral("投票\n");
    forum.intervalSeconds = 1;
    forum.everyMinutes = 30;
    // gone starts as a copy of forum and keeps its mustContain and intervalSeconds; only its name,
    // pages and everyMinutes differ.
    lumitra::Watch gone = forum;
    gone.name = QStringLiteral("旧版块");
    gone.pages = QString::fromUtf8(server.url("/forum/list-9.htm").toEncoded() + "\n");
    gone.everyMinutes = 240;
    const qint64 ids[] = {watches.save(forum).value_or(0), watches.save(gone).value_or(0)};
    // The program to run is looked for at ../lumitra, relative to this tool's directory.
    form.startWatches(QCoreApplication::applicationDirPath() + QStringLiteral("/../lumitra"));
    // Waits up to 120 s until both watches have a state with lastEnd set, which means each has
    // finished a round.
    if (!waitUntil([&] {
            const auto states = watches.states();
            return states && states->size() == 2 && states->at(0).lastEnd && states->at(1).lastEnd;
        }, 120000))
        return 1;
    (void)ids;
    form.WatchClick();
    lumitra::ui::WatchWindow *window = form.watchWindow();
    window->resize(860, 300);
    // refresh is called so the window shows the states the rounds just left before it is grabbed.
    window->refresh();
    waitUntil([] { return false; }, 400);
    return window->grab().save(QString::fromLocal8Bit(argv[3])) ? 0 : 1;
}
