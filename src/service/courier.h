#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QThread;

namespace lumitra {

class CourierWorker;

// Delivers the outbox of a data folder on a thread of its own (a send may wait 15 s, and the
// scheduler must not), with a connection to the history of its own: what is due at once when
// kicked, and every half minute what has come due meanwhile (a retry, a message another program
// queued).
class Courier : public QObject
{
    Q_OBJECT
public:
    explicit Courier(QString appDir, QObject *parent = nullptr);
    ~Courier() override; // waits for a send under way

    void kick();

Q_SIGNALS:
    void delivered(int delivered, int failed, const QStringList &problems);

private:
    QThread *m_thread;
    CourierWorker *m_worker;
};

} // namespace lumitra
