#pragma once

#include "platform/core/exception.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quorva {

// Where and how notes are mailed: the "CORREO" section of <Quorva root>/Version/textos.ini.
//   SERVIDOR      host (default empty)
//   PORT          port (default 0: the protocol's own, 25 or 465)
//   USEASSL       "S": implicit TLS, the connection is TLS from its first byte
//   USETLS        "S": explicit TLS, plain connection upgraded with STARTTLS before anything is sent
//   USEAEXCHANGE  "S": no authentication; otherwise the mailbox and its password log in
//   CAFILE        a PEM file of certificate authorities trusted besides the system's own roots
//   TIMEOUT       seconds for connecting and for each wait on the server (default 30)
// With either kind of TLS the server's certificate must chain to a trusted root and name the host; a
// server that does not offer STARTTLS is an error, never a reason to go on in clear.
struct MailSettings
{
    QString host;
    int port = 0;
    bool implicitTls = false;
    bool startTls = false;
    bool noAuthentication = false;
    QString caFile;
    int timeoutSeconds = 30;

    static MailSettings fromTextosIni();
};

struct MailAttachment
{
    QString path; // read when the message is built
};

struct MailMessage
{
    QString senderName;
    QString senderAddress;
    QStringList recipients;
    QString subject;
    QString body; // lines separated by CR, LF or CR LF; sent as CR LF lines
    QList<MailAttachment> attachments;
};

// A failure of the mail. className is what the clerk is shown before the text; connecting() tells a
// failure before the server took the login or the sender (no connection, TLS refused, no greeting) from
// one while sending.
class EMailError : public Exception
{
public:
    EMailError(const QString &className, const QString &message, bool connecting)
        : Exception(message)
        , m_className(className)
        , m_connecting(connecting)
    {}
    const QString &className() const { return m_className; }
    bool connecting() const { return m_connecting; }

private:
    QString m_className;
    bool m_connecting;
};

// Sends one message over SMTP. The password is handed to the transport only and wiped from memory when
// the send ends; nothing of the conversation is logged.
class NoteMailer
{
public:
    // The message as it goes on the wire (headers and MIME parts, CR LF lines). Raises Exception when
    // an attachment cannot be read.
    static QByteArray compose(const MailMessage &message);
    static void send(const MailSettings &settings, const QString &user, QString password,
                     const MailMessage &message);
};

} // namespace quorva
