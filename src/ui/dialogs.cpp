#include "ui/dialogs.h"

#include "core/base/errors.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QMimeDatabase>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

namespace lumitra::ui {

QString appTitle()
{
    return QStringLiteral("『Lumitra 』V2.0");
}

QStringList nameFilters(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // The name may already show its patterns, as in "Text files(*.txt)".
        out.append(parts[i].contains(QLatin1Char('(')) ? parts[i]
                                                        : parts[i] + QStringLiteral(" (%1)").arg(patterns));
    }
    return out;
}

QString resultFileFilter()
{
    return QStringLiteral("文本文件 GBK (*.txt)|*.txt|UTF-8 文本 (*.txt)|*.txt|CSV 文件 (*.csv)|*.csv|"
                          "HTML 文件 (*.html *.htm)|*.html;*.htm|所有文件 (*)|*");
}

ResultFormat resultFormatFor(const QString &path, const QString &chosenFilter)
{
    const ResultFormat byName = resultFormatForPath(path);
    if (byName == ResultFormat::Text && chosenFilter.startsWith(QLatin1String("UTF-8")))
        return ResultFormat::Utf8Text;
    return byName;
}

QString suffixOfFilter(const QString &filter)
{
    static const QRegularExpression firstPattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    const QRegularExpressionMatch match = firstPattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

namespace {

void showBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
             const QString &buttonText)
{
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    QPushButton *ok = box.addButton(buttonText, QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

// Icons and type names from a file's name alone. The toolkit's own provider reads the first bytes
// of a file whose name does not tell its type; opening and closing a database that another part
// of this process holds open drops every lock SQLite holds on it (POSIX locks belong to the
// process and go with any of its descriptors), and another program may then overwrite what this
// one is writing. So no dialog of the program opens a file it merely lists.
class NameOnlyIcons : public QFileIconProvider
{
public:
    NameOnlyIcons() { setOptions(DontUseCustomDirectoryIcons); }
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo &info) const override
    {
        if (info.isDir())
            return QFileIconProvider::icon(Folder);
        const QIcon themed = QIcon::fromTheme(mimeOf(info).iconName());
        return themed.isNull() ? QFileIconProvider::icon(File) : themed;
    }
    QString type(const QFileInfo &info) const override
    {
        return info.isDir() ? QFileIconProvider::type(info) : mimeOf(info).comment();
    }

private:
    QMimeType mimeOf(const QFileInfo &info) const
    {
        return m_mime.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    }
    QMimeDatabase m_mime;
};

QString runFileDialog(QWidget *parent, QFileDialog::AcceptMode mode, const QString &title,
                      const QString &start, const QString &filter, const QString &defaultSuffix,
                      QString *chosenFilter = nullptr)
{
    // The toolkit's dialog, not the desktop's: a desktop dialog running inside this process would
    // look into files as it pleases (see NameOnlyIcons).
    NameOnlyIcons icons;
    QFileDialog dialog(parent, title, start);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&icons);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    dialog.setNameFilters(nameFilters(filter));
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setOption(QFileDialog::ReadOnly, false);
    // A name typed without an extension takes the one of the chosen filter ("*.csv" -> csv).
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, defaultSuffix](const QString &filter) {
                         const QString suffix = suffixOfFilter(filter);
                         dialog.setDefaultSuffix(suffix.isEmpty() ? defaultSuffix : suffix);
                     });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    if (chosenFilter)
        *chosenFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().constFirst();
}

} // namespace

void QtDialogs::information(QWidget *parent, const QString &text)
{
    showBox(parent, QMessageBox::Information, QStringLiteral("信息"), text, QStringLiteral("确定"));
}

void QtDialogs::message(QWidget *parent, const QString &text)
{
    showBox(parent, QMessageBox::NoIcon, appTitle(), text, QStringLiteral("确定"));
}

void QtDialogs::error(QWidget *parent, const QString &message)
{
    showBox(parent, QMessageBox::Critical, appTitle(), errorBoxText(message), QStringLiteral("OK"));
}

namespace {

// A message box that tells its own close box apart from Esc: Qt answers both with the escape
// button, but only Esc means 否.
class ConfirmBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;
    bool closedByCloseBox = false;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // Esc clicks the escape button itself and never comes here.
        closedByCloseBox = true;
        QMessageBox::closeEvent(event);
    }
};

} // namespace

bool QtDialogs::confirm(QWidget *parent, const QString &text)
{
    ConfirmBox box(QMessageBox::Question, QStringLiteral("确认"), text, QMessageBox::NoButton,
                   parent);
    QPushButton *yes = box.addButton(QStringLiteral("是[&Y]"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("否[&N]"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    // Only 否 refuses: 是, or the box closed by its own close box, lets the close go ahead.
    return box.closedByCloseBox || box.clickedButton() != no;
}

int QtDialogs::choose(QWidget *parent, const QString &text, const QStringList &buttons)
{
    ConfirmBox box(QMessageBox::Question, QStringLiteral("确认"), text, QMessageBox::NoButton, parent);
    QList<QPushButton *> made;
    for (const QString &caption : buttons)
        made << box.addButton(caption, QMessageBox::ActionRole);
    if (made.isEmpty())
        return -1;
    box.setDefaultButton(made.first());
    box.setEscapeButton(made.last());
    box.exec();
    const qsizetype chosen = made.indexOf(qobject_cast<QPushButton *>(box.clickedButton()));
    return box.closedByCloseBox || chosen < 0 ? int(made.size() - 1) : int(chosen);
}

std::optional<QString> QtDialogs::inputText(QWidget *parent, const QString &caption,
                                            const QString &prompt, const QString &value)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(value);
    dialog.setOkButtonText(QStringLiteral("确定"));
    dialog.setCancelButtonText(QStringLiteral("取消"));
    if (auto *edit = dialog.findChild<QLineEdit *>()) {
        edit->setMaxLength(255);
        edit->selectAll();
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

QString QtDialogs::openFile(QWidget *parent, const QString &title, const QString &directory,
                            const QString &filter, const QString &defaultSuffix)
{
    return runFileDialog(parent, QFileDialog::AcceptOpen, title, directory, filter, defaultSuffix);
}

QString QtDialogs::saveFile(QWidget *parent, const QString &title, const QString &proposed,
                            const QString &filter, const QString &defaultSuffix, QString *chosenFilter)
{
    return runFileDialog(parent, QFileDialog::AcceptSave, title, proposed, filter, defaultSuffix,
                         chosenFilter);
}

void QtDialogs::showModal(QDialog *dialog)
{
    dialog->exec();
}

bool QtDialogs::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

void openOrSay(Dialogs &dialogs, QWidget *parent, const QUrl &url)
{
    if (dialogs.openUrl(url))
        return;
    const bool mail = url.scheme() == QLatin1String("mailto");
    dialogs.information(parent, QStringLiteral("无法打开 %1：这台电脑上没有可以打开它的%2。")
                                    .arg(quoted(url.toDisplayString()),
                                         mail ? QStringLiteral("邮件程序") : QStringLiteral("网页浏览器")));
}

} // namespace lumitra::ui
