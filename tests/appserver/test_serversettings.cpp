/*
 * Checks how server settings are put together from an INI file, a key file and two environment
 * variables, and what happens when the key is absent, malformed or unreadable. The environment
 * belongs to the whole process, so the fixture clears both variables before and after each test.
 * Tests write the files they need through the fixture and then call ServerSettings::load, with or
 * without a path.
 */
#include "appserver/server/serversettings.h"
#include "platform/core/exception.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace quorva;
using namespace quorva::appserver;

namespace {

class ServerSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A key set where the tests are run would take precedence over the files written here.
        qunsetenv("QUORVA_APPSERVER_KEY");
        qunsetenv("QUORVA_APPSERVER_KEY_FILE");
        QString root = QString::fromLocal8Bit(qgetenv("QUORVA_TEST_TMP"));
        // The folder has a fixed name and is not removed afterwards, so files of an earlier run
        // may still be in it.
        m_dir = QDir(root.isEmpty() ? QDir::tempPath() : root).filePath(QStringLiteral("appserver-settings"));
        QDir().mkpath(m_dir);
    }
    void TearDown() override
    {
        // Keeps a variable set by one test from reaching other tests in the same process.
        qunsetenv("QUORVA_APPSERVER_KEY");
        qunsetenv("QUORVA_APPSERVER_KEY_FILE");
    }

    // The file is closed, and so flushed, when it goes out of scope, before the caller uses the
    // path. The open is checked with EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    QString write(const QString &name, const QByteArray &content) const
    {
        const QString path = m_dir + QLatin1Char('/') + name;
        QFile file(path);
        // Truncate drops what an earlier run left under the same name.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }

    QString m_dir;
};

// 64 hexadecimal digits, that is 32 bytes.
const QByteArray hexKey = QByteArray(64, 'a');

TEST_F(ServerSettingsTest, ReadTheFileAndTheKeyFileItNames)
{
    // The line end is there on purpose: a key file saved by an editor ends with one, and it must
    // not count as part of the key.
    const QString keyFile = write(QStringLiteral("clave.hex"), hexKey + '\n');
    const QString settings =
        write(QStringLiteral("servidor.ini"),
              "[security]\nKeyFile=" + keyFile.toUtf8() +
                  "\n[sessions]\nIdleMinutes=30\n[statements]\nTimeoutSeconds=5\nMaxRows=10\n"
                  "[http]\nMaxConnectionsPerAddress=2000\nRequestTimeoutSeconds=7\n"
                  "MaxAnonymousRequestBytes=4096\nMaxBodyBytesInFlight=junk\n");
    const ServerSettings s = ServerSettings::load(settings);
    EXPECT_TRUE(s.cipher.hasKey());
    EXPECT_EQ(s.sessionIdle, std::chrono::minutes(30));
    EXPECT_EQ(s.statementTimeout, std::chrono::seconds(5));
    EXPECT_EQ(s.maxFetchRows, 10);
    EXPECT_EQ(s.http.maxConnectionsPerAddress, 2000);
    // Given in seconds but kept in milliseconds: 7 becomes 7000.
    EXPECT_EQ(s.http.requestTimeoutMs, 7000);
    EXPECT_EQ(s.http.maxAnonymousRequestBytes, 4096u);
    // The expected value comes from default options, so the test still holds if the default
    // changes.
    EXPECT_EQ(s.http.maxBodyBytesInFlight, RpcHttpServerOptions{}.maxBodyBytesInFlight); // not a number
    EXPECT_EQ(s.http.maxConnections, RpcHttpServerOptions{}.maxConnections);             // not given
    // The key opens what it sealed.
    EXPECT_EQ(s.cipher.open(QStringLiteral("ANA"), s.cipher.seal(QStringLiteral("ANA"), QStringLiteral("x"))),
              QStringLiteral("x"));
}

TEST_F(ServerSettingsTest, WithoutAKeyNothingCanBeSealed)
{
    const ServerSettings s = ServerSettings::load();
    EXPECT_FALSE(s.cipher.hasKey());
    // Sealing without a key must throw; returning the text as it is would pass for a sealed value.
    EXPECT_THROW(s.cipher.seal(QStringLiteral("ANA"), QStringLiteral("x")), Exception);
}

TEST_F(ServerSettingsTest, TheEnvironmentOverridesAndABadKeyIsRefusedWithoutShowingIt)
{
    const QString good = write(QStringLiteral("buena.hex"), hexKey);
    const QString settings = write(QStringLiteral("mala.ini"), "[security]\nKeyFile=/no/existe\n");
    qputenv("QUORVA_APPSERVER_KEY_FILE", good.toLocal8Bit());
    // The INI file names a key file that does not exist, so a key can come only from the variable.
    EXPECT_TRUE(ServerSettings::load(settings).cipher.hasKey());

    // Keeps the length at 64, so the two letters z are the one thing wrong. The variable with the
    // good key file is still set: the bad key must be reported, not passed over in favour of that
    // file.
    qputenv("QUORVA_APPSERVER_KEY", "zz" + hexKey.mid(2));
    try {
        ServerSettings::load();
        ADD_FAILURE() << "a bad key was accepted";
    } catch (const Exception &e) {
        // An exact comparison, so no part of the key can have slipped into the message.
        EXPECT_EQ(e.message(), QStringLiteral("La clave de cifrado del servidor no es hexadecimal válida"));
    }
    // Both go, so that the last part reaches the KeyFile entry of the INI file.
    qunsetenv("QUORVA_APPSERVER_KEY");
    qunsetenv("QUORVA_APPSERVER_KEY_FILE");
    try {
        ServerSettings::load(settings);
        ADD_FAILURE() << "a missing key file was accepted";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().startsWith(
            QLatin1String("No se pudo leer el archivo de clave de cifrado /no/existe")));
    }
}

} // namespace
