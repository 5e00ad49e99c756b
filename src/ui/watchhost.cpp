#include "ui/watchhost.h"

#include "ui/dialogs.h"

#include <QProcess>
#include <QStringList>

namespace lumitra::ui {

QuitChoice askToQuit(Dialogs &dialogs, QWidget *parent, bool runsWatches)
{
    const QString question = QStringLiteral("确认退出Lumitra吗?");
    if (!runsWatches)
        return dialogs.confirm(parent, question) ? QuitChoice::Quit : QuitChoice::Cancel;
    switch (dialogs.choose(parent,
                           question + QStringLiteral("\n\n监视任务正由本程序按计划运行：退出后它们不再运行，直到下次启动 Lumitra。"
                                                     "也可以交给后台服务（lumitra watch daemon）继续运行。"),
                           {QStringLiteral("交给后台服务并退出"), QStringLiteral("退出，停止监视"), QStringLiteral("取消")})) {
    case 0:
        return QuitChoice::HandOver;
    case 1:
        return QuitChoice::Quit;
    default:
        return QuitChoice::Cancel;
    }
}

bool handWatchesToService(const QString &program)
{
    return QProcess::startDetached(program, {QStringLiteral("watch"), QStringLiteral("daemon")});
}

} // namespace lumitra::ui
