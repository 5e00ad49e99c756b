#pragma once

#include "ui/dialogs.h"

#include <QList>
#include <QPointer>
#include <QStringList>

#include <optional>

// Answers the program's dialogs from queues that a test fills, and records what was shown,
// so no test ever waits on a modal box.
class ScriptedDialogs : public lumitra::ui::Dialogs
{
public:
    struct Shown
    {
        QString kind; // "information", "message", "error", "confirm", "choose", "input", "open", "save"
        QString text;
    };

    QList<Shown> shown;
    QList<bool> confirmAnswers;                  // empty: 是
    QList<int> chooseAnswers;                    // empty: the first button
    QList<std::optional<QString>> inputAnswers;  // empty: cancelled
    QStringList fileAnswers;                     // empty: cancelled
    QString chosenFilterAnswer;                  // the filter a save dialog reports as chosen
    QList<QUrl> openedUrls;
    bool openUrlAnswer = true;                   // false: no program could open it
    QList<QPointer<QDialog>> modals;
    QString lastInputCaption, lastInputPrompt, lastInputValue;
    QString lastFileTitle, lastFileStart, lastFileFilter;

    QStringList texts(const QString &kind) const;
    void clear() { shown.clear(); }

    void information(QWidget *, const QString &text) override;
    void message(QWidget *, const QString &text) override;
    void error(QWidget *, const QString &message) override;
    bool confirm(QWidget *, const QString &text) override;
    int choose(QWidget *, const QString &text, const QStringList &buttons) override;
    QStringList lastChoices;
    std::optional<QString> inputText(QWidget *, const QString &caption, const QString &prompt,
                                     const QString &value) override;
    QString openFile(QWidget *, const QString &title, const QString &directory,
                     const QString &filter, const QString &defaultSuffix) override;
    QString saveFile(QWidget *, const QString &title, const QString &proposed,
                     const QString &filter, const QString &defaultSuffix,
                     QString *chosenFilter = nullptr) override;
    // Opens the window modally without waiting for it; the test closes it.
    void showModal(QDialog *dialog) override;
    bool openUrl(const QUrl &url) override
    {
        openedUrls.append(url);
        return openUrlAnswer;
    }
};
