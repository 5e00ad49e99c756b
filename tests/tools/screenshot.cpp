// Makes the README's picture of the main window: a short search over three listing pages
// served on 127.0.0.1, then a grab of the window.
// Usage: lumitra_screenshot MAIN.png [ABOUT.png GENERATOR.png]

#include "browser/webbrowser.h"
#include "core/codepage.h"
#include "support/httpserver.h"
#include "support/scripteddialogs.h"
#include "ui/DelIECache.h"
#include "ui/Unit1.h"
#include "ui/Unit4.h"
#include "ui/bbskit.h"

#include <QApplication>
#include <QFile>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

int main(int argc, char *argv[])
{
    lumitra::prepareWebEngine();
    QApplication app(argc, argv);
    if (argc < 2) {
        qWarning("usage: lumitra_screenshot OUT.png");
        return 2;
    }

    HttpServer server;
    const QStringList topics = {QStringLiteral("年度人气投票评选开始啦"), QStringLiteral("摄影大赛评选投票"),
                                QStringLiteral("闲聊：周末去哪儿"), QStringLiteral("2010年评选投票回顾"),
                                QStringLiteral("版主评选 · 投票通道"), QStringLiteral("求助：插件怎么用")};
    for (int p = 1; p <= 3; ++p) {
        QString html = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
                                      "body{font-family:sans-serif;margin:8px}h3{background:#36c;color:#fff;padding:4px}"
                                      "td{padding:3px 8px;border-bottom:1px solid #ddd}</style></head><body>"
                                      "<h3>社区论坛 · 第%1页</h3><table>").arg(p);
        for (int t = 0; t < topics.size(); ++t)
            html += QStringLiteral("<tr><td><a href=\"/thread/%1-%2\">%3</a></td><td>%4 回复</td></tr>")
                        .arg(p).arg(t).arg(topics[t]).arg((p * 7 + t * 13) % 50);
        html += QStringLiteral("</table></body></html>");
        server.page("/forum/list-" + QByteArray::number(p) + ".htm", html);
    }

    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("bbs.txt"));
    QFile file(list);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    for (int p = 1; p <= 3; ++p)
        file.write(server.url("/forum/list-" + QByteArray::number(p) + ".htm").toEncoded() + "\r\n");
    file.close();

    ScriptedDialogs dialogs;
    lumitra::ui::TForm1 form(dir.path() + QLatin1Char('/'), dialogs);
    lumitra::ui::Tdelform cleaner(form.browser());
    form.setCleaner(&cleaner);
    form.setOnlineCheck([] { return true; });
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    dialogs.fileAnswers = {list};
    form.N1Click();
    form.findChild<QSpinBox *>(QStringLiteral("SpinEdit1"))->setValue(1);
    form.N2Click();
    if (!QTest::qWaitFor([&] { return form.panelText(6) == QStringLiteral("搜索已经结束!"); }, 60000))
        return 1;
    QTest::qWait(500);
    if (!form.grab().save(QString::fromLocal8Bit(argv[1])))
        return 1;
    if (argc >= 4) {
        lumitra::ui::TForm2 about(dialogs);
        lumitra::ui::TbbsForm generator(dialogs);
        about.show();
        generator.show();
        QTest::qWait(300);
        if (!about.grab().save(QString::fromLocal8Bit(argv[2]))
            || !generator.grab().save(QString::fromLocal8Bit(argv[3])))
            return 1;
    }
    return 0;
}
