#pragma once

#include "core/files/results.h"

#include <QString>
#include <QUrl>

#include <optional>

class QDialog;
class QWidget;

namespace lumitra::ui {

// The application title: the taskbar text and the title of the standard error box.
QString appTitle();

// Every message box, input dialog, file dialog, modal window and shell hand-off of the program
// goes through this seam, so that tests answer them instead of a person.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // "信息", information icon, "确定".
    virtual void information(QWidget *parent, const QString &text) = 0;
    // The application title, no icon, "确定".
    virtual void message(QWidget *parent, const QString &text) = 0;
    // The standard error box: application title, stop icon, OK; a full stop is appended to
    // the message where it ends in a character that sorts after ".".
    virtual void error(QWidget *parent, const QString &message) = 0;
    // "确认", question icon, "是[&Y]" (default) and "否[&N]" (Esc); false only for 否.
    virtual bool confirm(QWidget *parent, const QString &text) = 0;
    // "确认", question icon, one button a choice (the first the default, the last Esc); answers
    // the index of the button chosen, the last one's when the box was closed.
    virtual int choose(QWidget *parent, const QString &text, const QStringList &buttons) = 0;
    // One line of at most 255 characters, pre-filled and selected; "确定" and "取消".
    virtual std::optional<QString> inputText(QWidget *parent, const QString &caption,
                                             const QString &prompt, const QString &value) = 0;
    // File dialogs; an empty path when cancelled. `filter` uses the "Name|*.ext|Name|*.*" form.
    virtual QString openFile(QWidget *parent, const QString &title, const QString &directory,
                             const QString &filter, const QString &defaultSuffix) = 0;
    // `chosenFilter`, when given, receives the name filter the user chose.
    virtual QString saveFile(QWidget *parent, const QString &title, const QString &proposed,
                             const QString &filter, const QString &defaultSuffix,
                             QString *chosenFilter = nullptr) = 0;
    // Shows a window modally and returns when it closes.
    virtual void showModal(QDialog *dialog) = 0;
    // Hands an address to the desktop's default handler; false when none could be started.
    virtual bool openUrl(const QUrl &url) = 0;
};

// Hands an address on, and says so when nothing could open it (no web browser, no mail program).
void openOrSay(Dialogs &dialogs, QWidget *parent, const QUrl &url);

// The real dialogs, as a person sees them.
class QtDialogs : public Dialogs
{
public:
    void information(QWidget *parent, const QString &text) override;
    void message(QWidget *parent, const QString &text) override;
    void error(QWidget *parent, const QString &message) override;
    bool confirm(QWidget *parent, const QString &text) override;
    int choose(QWidget *parent, const QString &text, const QStringList &buttons) override;
    std::optional<QString> inputText(QWidget *parent, const QString &caption,
                                     const QString &prompt, const QString &value) override;
    QString openFile(QWidget *parent, const QString &title, const QString &directory,
                     const QString &filter, const QString &defaultSuffix) override;
    QString saveFile(QWidget *parent, const QString &title, const QString &proposed,
                     const QString &filter, const QString &defaultSuffix,
                     QString *chosenFilter = nullptr) override;
    void showModal(QDialog *dialog) override;
    bool openUrl(const QUrl &url) override;
};

// The save dialog's choices for results: text in code page 936 (as listed), text in UTF-8, CSV,
// HTML; and the format a chosen file and filter mean.
QString resultFileFilter();
ResultFormat resultFormatFor(const QString &path, const QString &chosenFilter);

// The extension of a name filter's first pattern: "CSV files(*.csv)" -> "csv"; empty for "*.*".
QString suffixOfFilter(const QString &filter);

// "Text files(*.txt)|*.txt|All files(*.*)|*.*" -> the name filters of a Qt file dialog.
QStringList nameFilters(const QString &filter);

} // namespace lumitra::ui
