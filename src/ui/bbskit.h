#pragma once

#include "core/files/generator.h"

#include <QDialog>

#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;

namespace lumitra::ui {

class Dialogs;

// The address-list generator: one counter with a growth rate, or two counters in lockstep.
class TbbsForm : public QDialog
{
    Q_OBJECT
public:
    explicit TbbsForm(Dialogs &dialogs, QWidget *parent = nullptr);

    void SpeedButton1Click(); // one counter
    void SpeedButton2Click(); // two counters

    bool isGenerating() const { return m_running != nullptr; }
    void stopGenerating(); // the old list stays

    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr,
           *Label5 = nullptr, *Label6 = nullptr, *Label7 = nullptr, *Label8 = nullptr,
           *Label9 = nullptr, *Label10 = nullptr, *Label11 = nullptr, *Label12 = nullptr,
           *Label13 = nullptr, *Label14 = nullptr, *Label15 = nullptr;
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr,
              *Edit5 = nullptr, *Edit6 = nullptr, *Edit7 = nullptr, *Edit8 = nullptr,
              *Edit9 = nullptr, *Edit10 = nullptr, *Edit11 = nullptr, *Edit12 = nullptr;
    QToolButton *SpeedButton1 = nullptr, *SpeedButton2 = nullptr;
    QFrame *Bevel1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    using Write = std::function<qint64(const QString &path, GeneratorProgress *progress)>;
    QString runSaveDialog();
    void generate(QLabel *countLabel, const Write &write);
    void setBusy(bool busy);

    Dialogs &m_dialogs;
    QString m_lastName; // the shared save dialog proposes the name chosen the time before
    GeneratorProgress *m_running = nullptr;
    bool m_closeWhenStopped = false;
};

} // namespace lumitra::ui
