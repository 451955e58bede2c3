/*
 * Builds the server's settings in layers: the defaults of the struct, then the values of the
 * settings file, then the environment, which here replaces only the encryption key or the path of
 * its file. Each reader gets the current setting as its fallback, so the defaults are written in
 * one place. The key is loaded last, once its source is settled.
 */
#include "serversettings.h"

#include "platform/core/exception.h"
#include "platform/core/inifile.h"

#include <QFile>
#include <algorithm>

namespace quorva::appserver {

namespace {

SecretCipher keyFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("No se pudo leer el archivo de clave de cifrado %1: %2")
                            .arg(path, file.errorString()));
    // Longer than any key form: a file that is not a key is refused without reading it all.
    QByteArray text = file.read(4 * SecretCipher::keyBytes);
    SecretCipher cipher = SecretCipher::fromKeyText(text);
    text.fill('\0');
    return cipher;
}

} // namespace

ServerSettings ServerSettings::load(const QString &file)
{
    ServerSettings settings;
    QString keyFile;
    if (!file.isEmpty()) {
        // A file that was named but is missing stops the load, so a mistyped path does not pass
        // for the defaults.
        if (!QFile::exists(file))
            throw Exception(QStringLiteral("No existe el archivo de configuración %1").arg(file));
        const IniFile ini(file);
        keyFile = ini.readString(QStringLiteral("security"), QStringLiteral("KeyFile"));
        const int idle = ini.readInteger(QStringLiteral("sessions"), QStringLiteral("IdleMinutes"),
                                         int(settings.sessionIdle.count()));
        // Zero and negative values become 1, so the file cannot switch the idle limit off.
        settings.sessionIdle = std::chrono::minutes(std::max(1, idle));
        // The file counts in seconds and the setting in milliseconds: the default 120000 is
        // offered as 120 and converted back on assignment.
        const int timeout = ini.readInteger(QStringLiteral("statements"), QStringLiteral("TimeoutSeconds"),
                                            int(settings.statementTimeout.count() / 1000));
        settings.statementTimeout = std::chrono::seconds(std::max(1, timeout));
        settings.maxFetchRows =
            std::max(1, ini.readInteger(QStringLiteral("statements"), QStringLiteral("MaxRows"),
                                        settings.maxFetchRows));
        settings.clientRole =
            ini.readString(QStringLiteral("database"), QStringLiteral("ClientRole"), settings.clientRole)
                .trimmed();
        const QString http = QStringLiteral("http");
        RpcHttpServerOptions &o = settings.http;
        const auto count = [&](const char *key, int current) {
            return std::max(1, ini.readInteger(http, QString::fromLatin1(key), current));
        };
        // Read as text because a size may exceed the range of int. Empty text, zero or something
        // like "64MB" keeps the current limit, whereas count raises a zero to 1.
        const auto bytes = [&](const char *key, std::size_t current) {
            const QString text = ini.readString(http, QString::fromLatin1(key));
            bool ok = false;
            const qulonglong value = text.trimmed().toULongLong(&ok);
            return ok && value > 0 ? std::size_t(value) : current;
        };
        o.maxConnections = count("MaxConnections", o.maxConnections);
        o.maxConnectionsPerAddress = count("MaxConnectionsPerAddress", o.maxConnectionsPerAddress);
        o.requestTimeoutMs = 1000 * count("RequestTimeoutSeconds", o.requestTimeoutMs / 1000);
        o.idleTimeoutMs = 1000 * count("IdleTimeoutSeconds", o.idleTimeoutMs / 1000);
        o.maxRequestBytes = bytes("MaxRequestBytes", o.maxRequestBytes);
        o.maxAnonymousRequestBytes = bytes("MaxAnonymousRequestBytes", o.maxAnonymousRequestBytes);
        o.maxBodyBytesInFlight = bytes("MaxBodyBytesInFlight", o.maxBodyBytesInFlight);
    }
    const QByteArray envKeyFile = qgetenv("QUORVA_APPSERVER_KEY_FILE");
    // Replaces only the path; a variable set to nothing counts as unset.
    if (!envKeyFile.isEmpty())
        keyFile = QString::fromLocal8Bit(envKeyFile);
    QByteArray envKey = qgetenv("QUORVA_APPSERVER_KEY");
    // A key given directly wins, and the key file is then not even opened, so an unreadable one
    // causes no error. With neither source the cipher stays as default-constructed.
    if (!envKey.isEmpty()) {
        settings.cipher = SecretCipher::fromKeyText(envKey);
        envKey.fill('\0');
    } else if (!keyFile.isEmpty()) {
        settings.cipher = keyFromFile(keyFile);
    }
    return settings;
}

ServerSettings ServerSettings::fromEnvironment()
{
    // With the variable unset the name is empty, and load skips the file but still applies the key
    // variables.
    return load(QString::fromLocal8Bit(qgetenv("QUORVA_APPSERVER_SETTINGS")));
}

} // namespace quorva::appserver
