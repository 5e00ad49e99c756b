#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

class QTcpServer;

// A small SMTP server on 127.0.0.1 for tests, shaped like a mail provider's: EHLO with AUTH PLAIN
// and LOGIN (no STARTTLS: loopback), MAIL, RCPT, DATA, QUIT. It keeps every mail it accepted.
class SmtpServer : public QObject
{
    Q_OBJECT
public:
    explicit SmtpServer(QObject *parent = nullptr);
    quint16 port() const;

    struct Mail
    {
        QByteArray user; // who signed in (empty: nobody)
        QByteArray password;
        QByteArray from;
        QList<QByteArray> to;
        QByteArray data; // headers and body, as sent
    };
    QList<Mail> mails;
    bool rejectRecipients = false; // answer RCPT with 550

private:
    QTcpServer *m_server;
};
