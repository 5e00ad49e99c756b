#include "service/courier.h"

#include "core/history.h"
#include "notify/delivery.h"

#include <QDateTime>
#include <QThread>
#include <QTimer>

namespace lumitra {

class CourierWorker : public QObject
{
    Q_OBJECT
public:
    explicit CourierWorker(QString appDir) : m_appDir(std::move(appDir)) {}
    ~CourierWorker() override = default;

    void begin()
    {
        m_timer = new QTimer(this);
        m_timer->setInterval(30000);
        connect(m_timer, &QTimer::timeout, this, &CourierWorker::deliver);
        m_timer->start();
    }
    void end()
    {
        delete m_timer;
        m_timer = nullptr;
        m_history.reset(); // its connection belongs to this thread
    }
    void deliver()
    {
        if (!m_history) {
            HistoryStore::Opened opened = HistoryStore::openInDataFolder(m_appDir);
            if (!opened.store) {
                Q_EMIT delivered(0, 0, {opened.problem});
                return;
            }
            m_history = std::move(opened.store);
        }
        const Delivery d = deliverDue(*m_history, QDateTime::currentDateTimeUtc());
        if (d.delivered || d.failed || !d.problems.isEmpty())
            Q_EMIT delivered(d.delivered, d.failed, d.problems);
    }

Q_SIGNALS:
    void delivered(int delivered, int failed, const QStringList &problems);

private:
    QString m_appDir;
    std::unique_ptr<HistoryStore> m_history;
    QTimer *m_timer = nullptr;
};

Courier::Courier(QString appDir, QObject *parent)
    : QObject(parent), m_thread(new QThread), m_worker(new CourierWorker(std::move(appDir)))
{
    m_thread->setObjectName(QStringLiteral("courier"));
    m_worker->moveToThread(m_thread);
    connect(m_worker, &CourierWorker::delivered, this, &Courier::delivered);
    m_thread->start();
    QMetaObject::invokeMethod(m_worker, &CourierWorker::begin);
}

Courier::~Courier()
{
    QMetaObject::invokeMethod(m_worker, &CourierWorker::end, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    delete m_thread;
}

void Courier::kick()
{
    QMetaObject::invokeMethod(m_worker, &CourierWorker::deliver);
}

} // namespace lumitra

#include "courier.moc"
