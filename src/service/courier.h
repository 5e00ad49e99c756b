#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;
class QTimer;

namespace lumitra {

class HistoryStore;

// Delivers the outbox of a data folder through a program of its own (`lumitra watch deliver`):
// a send may wait 15 s and a mail server may hang, and the scheduler must not; nor need it carry
// the network libraries of every channel while it waits between rounds. What is due goes when
// kicked, and every half minute what has come due meanwhile (a retry, a message another program
// queued). One delivery at a time; a kick during one delivers again after it.
class Courier : public QObject
{
    Q_OBJECT
public:
    Courier(QString program, QString appDir, HistoryStore &history, QObject *parent = nullptr);
    ~Courier() override; // a delivery under way is ended: its claims are taken over next time

    void kick();

    static constexpr int kMostDeliveryMs = 10 * 60 * 1000;

Q_SIGNALS:
    void delivered(int delivered, int failed, const QStringList &problems);

private:
    void finished();

    QString m_program;
    QString m_appDir;
    HistoryStore &m_history;
    QProcess *m_process = nullptr;
    QTimer *m_poll;
    QTimer *m_limit;
    bool m_again = false;
};

} // namespace lumitra
