/*
 * Builds an e-mail as MIME text and delivers it over SMTP with libcurl. The server settings come
 * from an INI section; compose() turns the message into one byte array, and readUpload() feeds it
 * to libcurl in pieces. Composing comes before connecting, so a bad address or an unreadable
 * attachment stops the send without network traffic. During the transfer watchCommands() records
 * how far the conversation got, and a failed transfer is thrown as an EMailError carrying an error
 * class and that progress.
 */
#include "notesmail.h"

#include "platform/core/inifile.h"
#include "platform/core/paths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace quorva {

namespace {

const QString section = QStringLiteral("CORREO");

// A missing key counts as "N". Case and surrounding blanks do not matter, so " s " is yes, but "1"
// and "true" are no.
bool yes(const IniFile &ini, const char *key)
{
    return ini.readString(section, QLatin1String(key), QStringLiteral("N")).trimmed().toUpper() ==
           QLatin1String("S");
}

// Control characters are outside the range, so a text that passes cannot break a header line. An
// empty text passes too; callers that mind must test for it.
bool printableAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

// RFC 2047 encoded words of at most 75 characters, split between characters so that no word ends
// inside a UTF-8 sequence. Line breaks in the text cannot reach the header this way.
QByteArray encodedWords(const QString &text)
{
    if (printableAscii(text))
        return text.toLatin1();
    QByteArrayList words;
    QByteArray chunk;
    for (int i = 0; i < text.size(); ++i) {
        QString one(text[i]);
        // Both halves of a surrogate pair are converted together; alone, neither has a valid UTF-8
        // form.
        if (text[i].isHighSurrogate() && i + 1 < text.size())
            one += text[++i];
        const QByteArray bytes = one.toUtf8();
        // 39 bytes become 52 base64 characters, and the 12 of the wrapper make 64. That leaves
        // room for "Subject: " on the same line within 76 characters.
        if (chunk.size() + bytes.size() > 39) {
            words.append("=?UTF-8?B?" + chunk.toBase64() + "?=");
            chunk.clear();
        }
        chunk += bytes;
    }
    if (!chunk.isEmpty() || words.isEmpty())
        words.append("=?UTF-8?B?" + chunk.toBase64() + "?=");
    // A line break followed by a space continues the header. Readers drop the blank between
    // adjacent encoded words, so the text joins up without a gap.
    return words.join("\r\n ");
}

// Refuses the characters that could close the angle brackets or start another recipient, along
// with blanks inside, control characters and non-ASCII text. Outer blanks are trimmed, and the
// error shows the address as it was given.
QByteArray checkedAddress(const QString &address)
{
    const QString a = address.trimmed();
    if (a.isEmpty() || !printableAscii(a) || a.contains(QLatin1Char('<')) || a.contains(QLatin1Char('>')) ||
        a.contains(QLatin1Char(',')) || a.contains(QLatin1Char(' ')))
        throw Exception(QStringLiteral("La dirección de correo «%1» no es válida").arg(address));
    return a.toLatin1();
}

QByteArray base64Lines(const QByteArray &data)
{
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    // MIME allows 76 characters per base64 line. 60 bytes give 80 characters, so one line of 76
    // and one of 4; empty data gives no line.
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + "\r\n";
    return out;
}

QByteArray crlfText(const QString &text)
{
    QString t = text;
    // Everything is reduced to "\n" before it is expanded, or an existing "\r\n" would be doubled.
    // "a\r\nb\rc" becomes "a\nb\nc" and then "a\r\nb\r\nc".
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return t.toUtf8();
}

QByteArray filenameParameter(const QString &name)
{
    // Quotes and backslashes would need escaping inside the quoted form, so such names take the
    // encoded form as well: "año.txt" becomes a%C3%B1o.txt.
    if (printableAscii(name) && !name.contains(QLatin1Char('"')) && !name.contains(QLatin1Char('\\')))
        return "filename=\"" + name.toLatin1() + "\"";
    // RFC 2231: UTF-8, percent-encoded.
    return "filename*=utf-8''" + name.toUtf8().toPercentEncoding();
}

// The composed message and the read position. libcurl holds its address during the transfer, so it
// must live until curl_easy_perform() returns.
struct Upload
{
    QByteArray data;
    qsizetype sent = 0;
};

size_t readUpload(char *buffer, size_t size, size_t count, void *user)
{
    auto *upload = static_cast<Upload *>(user);
    const qsizetype left = upload->data.size() - upload->sent;
    // Never more than libcurl's buffer or the remaining data. With a 65536-byte buffer, 102400
    // bytes go out as 65536 and 36864; the next call returns 0, which ends the upload.
    const qsizetype n = std::min<qsizetype>(left, qsizetype(size * count));
    memcpy(buffer, upload->data.constData() + upload->sent, size_t(n));
    upload->sent += n;
    return size_t(n);
}

// Which part of the conversation has been reached. Only the verbs of our own commands are looked at
// (never their arguments, which carry the credentials), and nothing is kept.
struct Phase
{
    // Set once and never reset, so it still tells after a failure whether authentication or the
    // sender command had been reached.
    bool sending = false;
};

int watchCommands(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    // The data is not null-terminated, so fewer than four bytes must not be read as a verb. Other
    // kinds of traffic are ignored.
    if (type != CURLINFO_HEADER_OUT || size < 4)
        return 0;
    const QByteArray verb = QByteArray(data, 4).toUpper();
    if (verb == "AUTH" || verb == "MAIL")
        static_cast<Phase *>(user)->sending = true;
    return 0;
}

// Adds the installation's own authorities to the roots the transport has loaded already.
CURLcode addCaFile(CURL *, void *sslContext, void *user)
{
    // Points to caFile in send(), which outlives the transfer. If the file cannot be loaded the
    // connection is given up, and send() reports a TLS error.
    const QByteArray &file = *static_cast<QByteArray *>(user);
    X509_STORE *store = SSL_CTX_get_cert_store(static_cast<SSL_CTX *>(sslContext));
    if (X509_STORE_load_file(store, file.constData()) != 1)
        return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

void wipe(QString &secret)
{
    // Overwritten before it is cleared, because clear() alone would release the memory with the
    // characters still in it.
    secret.fill(QLatin1Char('\0'));
    secret.clear();
}

void wipe(QByteArray &secret)
{
    secret.fill('\0');
    secret.clear();
}

} // namespace

MailSettings MailSettings::fromTextosIni()
{
    const IniFile ini(Paths::fromSuitePath(QStringLiteral("C:\\QUORVA\\Version\\Textos.ini")));
    MailSettings s;
    s.host = ini.readString(section, QStringLiteral("SERVIDOR"), QString()).trimmed();
    // 0 stands for "not set"; send() then leaves the port to libcurl, which picks it by the URL
    // scheme.
    s.port = ini.readInteger(section, QStringLiteral("PORT"), 0);
    s.implicitTls = yes(ini, "USEASSL");
    s.noAuthentication = yes(ini, "USEAEXCHANGE");
    s.startTls = yes(ini, "USETLS");
    s.caFile = ini.readString(section, QStringLiteral("CAFILE"), QString()).trimmed();
    // Zero and negative values become 1, because libcurl reads a zero timeout as its default or as
    // no limit.
    s.timeoutSeconds = std::max(1, ini.readInteger(section, QStringLiteral("TIMEOUT"), 30));
    return s;
}

// Returns headers, a text part and one part per attachment, all held in memory. The first invalid
// address or unreadable file throws, so a partial message is never returned.
QByteArray NoteMailer::compose(const MailMessage &message)
{
    // Base64 has neither "-" nor "_", so the boundary cannot turn up inside a part.
    const QByteArray boundary = "=_QuorvaNota_" + QUuid::createUuid().toByteArray(QUuid::Id128);
    QByteArray out;
    out += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    out += "From: ";
    if (!message.senderName.trimmed().isEmpty())
        out += encodedWords(message.senderName.trimmed()) + " ";
    out += "<" + checkedAddress(message.senderAddress) + ">\r\n";
    QByteArrayList to;
    for (const QString &r : message.recipients)
        to.append("<" + checkedAddress(r) + ">");
    out += "To: " + to.join(", ") + "\r\n";
    out += "Subject: " + encodedWords(message.subject) + "\r\n";
    out += "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "@quorva.notas>\r\n";
    out += "MIME-Version: 1.0\r\n";
    // The empty line ends the message headers; each part below ends its own headers the same way.
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\n";
    out += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    out += base64Lines(crlfText(message.body));
    for (const MailAttachment &a : message.attachments) {
        QFile file(a.path);
        if (!file.open(QIODevice::ReadOnly))
            throw Exception(
                QStringLiteral("No se puede leer el archivo «%1»: %2").arg(a.path, file.errorString()));
        const QByteArray data = file.readAll();
        const QByteArray name = filenameParameter(QFileInfo(a.path).fileName());
        out += "--" + boundary + "\r\n";
        out += "Content-Type: application/octet-stream\r\n";
        out += "Content-Disposition: attachment; " + name + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n\r\n";
        out += base64Lines(data);
    }
    // The two trailing dashes mark the last boundary.
    out += "--" + boundary + "--\r\n";
    return out;
}

void NoteMailer::send(const MailSettings &settings, const QString &user, QString password,
                      const MailMessage &message)
{
    // Runs once, at the first send, and the result is kept: after a failed start each later send
    // fails here as well.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised) {
        wipe(password);
        throw EMailError(QStringLiteral("EMailError"), QStringLiteral("No se pudo iniciar el cliente SMTP"),
                         true);
    }
    Upload upload;
    try {
        upload.data = compose(message);
    } catch (...) {
        wipe(password);
        throw;
    }
    if (message.recipients.isEmpty()) {
        wipe(password);
        throw EMailError(QStringLiteral("EMailError"), QStringLiteral("El mensaje no tiene destinatarios"),
                         false);
    }

    CURL *curl = curl_easy_init();
    QByteArray url = (settings.implicitTls ? "smtps://" : "smtp://") + settings.host.toUtf8();
    // A port of 587 gives a URL ending in ":587"; zero or less adds nothing.
    if (settings.port > 0)
        url += ":" + QByteArray::number(settings.port);
    QByteArray userBytes = user.toUtf8();
    QByteArray passwordBytes = password.toUtf8();
    wipe(password);
    // compose() has already accepted these same addresses, so the checks here and below do not
    // throw while the curl handle is open.
    const QByteArray from = "<" + checkedAddress(message.senderAddress) + ">";
    QByteArray caFile = settings.caFile.toLocal8Bit();
    curl_slist *recipients = nullptr;
    for (const QString &r : message.recipients)
        recipients = curl_slist_append(recipients, ("<" + checkedAddress(r) + ">").constData());
    char errorText[CURL_ERROR_SIZE] = {};
    Phase phase;

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(settings.timeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(settings.timeoutSeconds));
    // A server that stops taking or giving data ends the send instead of holding the clerk's window.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(settings.timeoutSeconds));
    // Both checks are needed: this one for the certificate chain, the next for the match with the
    // host name.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    // Encryption is required: if the server does not offer STARTTLS the transfer fails instead of
    // going on in plain text.
    if (settings.startTls)
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    if (!caFile.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, addCaFile);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &caFile);
    }
    if (!settings.noAuthentication) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, userBytes.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, passwordBytes.constData());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    // libcurl keeps the pointer and does not copy the list, so it is freed only after the
    // transfer.
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // Tells libcurl the full size in advance, which it can announce to a server that supports the
    // SIZE extension.
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(upload.data.size()));
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, watchCommands);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &phase);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L); // to watchCommands only, which keeps nothing

    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    wipe(passwordBytes);
    wipe(userBytes);
    if (code == CURLE_OK)
        return;
    // The error buffer usually says more than the generic text for the code, which serves when the
    // buffer is empty.
    QString text = QString::fromUtf8(errorText).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(curl_easy_strerror(code));
    // Failures outside the groups below, such as an unknown host, keep this general class.
    QString className = QStringLiteral("ESmtpError");
    if (code == CURLE_OPERATION_TIMEDOUT)
        className = QStringLiteral("ESmtpTimeout");
    else if (code == CURLE_LOGIN_DENIED || code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR ||
             code == CURLE_WEIRD_SERVER_REPLY)
        className = QStringLiteral("ESmtpReplyError");
    else if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CONNECT_ERROR ||
             code == CURLE_USE_SSL_FAILED || code == CURLE_SSL_CACERT_BADFILE)
        className = QStringLiteral("ESmtpTlsError");
    // The last argument is true when neither AUTH nor MAIL had been sent. A refused connection
    // gives true; a rejected login gives false.
    throw EMailError(className, text, !phase.sending);
}

} // namespace quorva
