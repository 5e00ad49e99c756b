/*
 * Stands in for the program's dialogs in tests: each call appends its kind and text to shown and,
 * where the dialog gives an answer, takes the next one from the matching queue or falls back to a
 * default. The last caption, prompt, value, title, start and filter are kept for tests to check.
 */
#include "support/scripteddialogs.h"

#include "core/base/errors.h"

#include <QDialog>

QStringList ScriptedDialogs::texts(const QString &kind) const
{
    QStringList out;
    // Texts of one kind, in the order they were shown.
    for (const Shown &s : shown)
        if (s.kind == kind)
            out.append(s.text);
    return out;
}

void ScriptedDialogs::information(QWidget *, const QString &text)
{
    shown.append({QStringLiteral("information"), text});
}

void ScriptedDialogs::message(QWidget *, const QString &text)
{
    shown.append({QStringLiteral("message"), text});
}

void ScriptedDialogs::error(QWidget *, const QString &message)
{
    // Records the text the real error box would show, not the raw message.
    shown.append({QStringLiteral("error"), lumitra::errorBoxText(message)});
}

bool ScriptedDialogs::confirm(QWidget *, const QString &text)
{
    shown.append({QStringLiteral("confirm"), text});
    // An empty queue means yes.
    return confirmAnswers.isEmpty() ? true : confirmAnswers.takeFirst();
}

int ScriptedDialogs::choose(QWidget *, const QString &text, const QStringList &buttons)
{
    shown.append({QStringLiteral("choose"), text});
    lastChoices = buttons;
    // The queued index is returned as it is; an empty queue gives 0, the first button.
    return chooseAnswers.isEmpty() ? 0 : chooseAnswers.takeFirst();
}

std::optional<QString> ScriptedDialogs::inputText(QWidget *, const QString &caption,
                                                  const QString &prompt, const QString &value)
{
    // The prompt is recorded as its text; the caption goes only to lastInputCaption.
    shown.append({QStringLiteral("input"), prompt});
    lastInputCaption = caption;
    lastInputPrompt = prompt;
    lastInputValue = value;
    return inputAnswers.isEmpty() ? std::nullopt : inputAnswers.takeFirst();
}

QString ScriptedDialogs::openFile(QWidget *, const QString &title, const QString &directory,
                                  const QString &filter, const QString &)
{
    shown.append({QStringLiteral("open"), title});
    lastFileTitle = title;
    lastFileStart = directory;
    lastFileFilter = filter;
    // Open and save dialogs take from one shared queue, fileAnswers; an empty string means
    // cancelled.
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

QString ScriptedDialogs::saveFile(QWidget *, const QString &title, const QString &proposed,
                                  const QString &filter, const QString &, QString *chosenFilter)
{
    // The filter is reported before the queue is read, so it is set even when the dialog is
    // cancelled.
    if (chosenFilter)
        *chosenFilter = chosenFilterAnswer;
    shown.append({QStringLiteral("save"), title});
    lastFileTitle = title;
    lastFileStart = proposed;
    lastFileFilter = filter;
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

void ScriptedDialogs::showModal(QDialog *dialog)
{
    modals.append(dialog);
    // show() returns at once while the dialog still blocks other windows; the QPointer in modals
    // becomes null once the dialog is deleted.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
}
