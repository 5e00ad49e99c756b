#pragma once

#include "core/base/process.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace lumitra::ui {

// One window for a user and data folder. The first launch takes the folder's instance lock and
// listens on a local socket; a later launch hands its request over (show yourself, open this
// list, with the launcher's activation token) and ends. The command line is free of it.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString &appDir, QObject *parent = nullptr);
    ~SingleInstance() override;

    enum class Role {
        First,     // this one runs the window
        HandedOver, // another one runs it and has the request
        Failed,    // neither: problem() says why
    };
    Role claim(const QJsonObject &request);
    QString problem() const { return m_problem; }

    // What a later launch asks of the first: {"list": path, "activation_token": …, "startup_id": …}.
    static QJsonObject launchRequest(const QString &list);

Q_SIGNALS:
    void requested(const QJsonObject &request);

private:
    bool handOver(const QJsonObject &request);

    QString m_name;
    ProcessLock m_lock;
    std::unique_ptr<QLocalServer> m_server;
    QString m_problem;
};

} // namespace lumitra::ui
