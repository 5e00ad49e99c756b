/*
 * Runs a small SMTP server on loopback that records every accepted message in mails. Each
 * connection gets a greeting and its own state (the mail being built, whether DATA is in progress,
 * the AUTH step), held in shared pointers that the readyRead lambda captures. Lines go through a
 * state machine: DATA lines first, then AUTH continuation lines, then commands. A message is
 * stored at the lone dot; its recipients and data are cleared, while sender and credentials carry
 * over to the next message on that connection.
 */
#include "support/smtpserver.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

SmtpServer::SmtpServer(QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this))
{
    // Port 0 lets the system pick a free port, read back through port().
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // Shared pointers let the copied lambda keep this connection's state for as long as
            // the socket's connection lives.
            auto mail = std::make_shared<Mail>();
            auto inData = std::make_shared<bool>(false);
            auto authStep = std::make_shared<int>(0); // AUTH LOGIN: 1 user next, 2 password next; AUTH PLAIN: 3
            socket->write("220 mail.test ESMTP\r\n");
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, mail, inData, authStep] {
                // Only complete lines are handled; a partial line waits in the socket until more
                // bytes arrive.
                while (socket->canReadLine()) {
                    const QByteArray line = socket->readLine();
                    if (*inData) {
                        if (line == ".\r\n") {
                            *inData = false;
                            mails.append(*mail);
                            mail->to.clear();
                            mail->data.clear();
                            socket->write("250 queued\r\n");
                        } else {
                            // Dot-unstuffing: a line "..x" is stored as ".x".
                            mail->data += line.startsWith("..") ? line.mid(1) : line;
                        }
                        continue;
                    }
                    // The verb is the first word in upper case, so "mail FROM:<a@b>" gives "MAIL".
                    const QByteArray command = line.trimmed();
                    const QByteArray verb = command.left(command.indexOf(' ') < 0 ? command.size() : command.indexOf(' ')).toUpper();
                    // AUTH steps are checked before the verbs, so a credential line is never read
                    // as a command.
                    if (*authStep == 3) {
                        // PLAIN credentials are authorization id, user and password separated by
                        // NUL; "\0u\0p" gives user "u" and password "p".
                        const QList<QByteArray> parts = QByteArray::fromBase64(command).split('\0');
                        mail->user = parts.value(1);
                        mail->password = parts.value(2);
                        *authStep = 0;
                        socket->write("235 ok\r\n");
                    } else if (*authStep == 1) {
                        mail->user = QByteArray::fromBase64(command);
                        *authStep = 2;
                        socket->write("334 UGFzc3dvcmQ6\r\n");
                    } else if (*authStep == 2) {
                        mail->password = QByteArray::fromBase64(command);
                        *authStep = 0;
                        socket->write("235 ok\r\n");
                    } else if (verb == "EHLO") {
                        socket->write("250-mail.test\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n");
                    } else if (verb == "HELO") {
                        socket->write("250 mail.test\r\n");
                    } else if (verb == "AUTH" && command.toUpper().startsWith("AUTH PLAIN ")) {
                        // mid(11) skips "AUTH PLAIN ".
                        const QList<QByteArray> parts = QByteArray::fromBase64(command.mid(11)).split('\0');
                        mail->user = parts.value(1);
                        mail->password = parts.value(2);
                        socket->write("235 ok\r\n");
                    } else if (verb == "AUTH" && command.toUpper() == "AUTH PLAIN") {
                        *authStep = 3; // the credentials come on the next line
                        socket->write("334 \r\n");
                    } else if (verb == "AUTH" && command.toUpper().startsWith("AUTH LOGIN")) {
                        *authStep = 1;
                        socket->write("334 VXNlcm5hbWU6\r\n");
                    } else if (verb == "MAIL") {
                        mail->from = command.mid(command.indexOf('<') + 1, command.indexOf('>') - command.indexOf('<') - 1);
                        socket->write("250 ok\r\n");
                    } else if (verb == "RCPT") {
                        // With rejectRecipients set, every RCPT gets 550 and no recipient is
                        // recorded.
                        if (rejectRecipients) {
                            socket->write("550 no such user\r\n");
                            continue;
                        }
                        mail->to.append(command.mid(command.indexOf('<') + 1, command.indexOf('>') - command.indexOf('<') - 1));
                        socket->write("250 ok\r\n");
                    } else if (verb == "DATA") {
                        *inData = true;
                        socket->write("354 go ahead\r\n");
                    } else if (verb == "QUIT") {
                        socket->write("221 bye\r\n");
                        // The socket is deleted later, through the disconnected connection.
                        socket->disconnectFromHost();
                    } else {
                        // Any other command, such as NOOP or RSET, gets 250 and changes nothing.
                        socket->write("250 ok\r\n");
                    }
                }
            });
        }
    });
}

quint16 SmtpServer::port() const
{
    return m_server->serverPort();
}
