#include "appserver/server/applicationserver.h"
#include "appserver/server/useraccounts.h"
#include "platform/core/registry.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>

using namespace quorva;

namespace {

struct HostRun
{
    int exitCode = -1;
    QString errors;
};

class QuorvaHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString root = qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath());
        m_dir = QDir(root + QStringLiteral("/host/") +
                     QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        m_dir.removeRecursively();
        m_dir.mkpath(QStringLiteral("home"));
        QFile credential(m_dir.filePath(QStringLiteral("credential")));
        ASSERT_TRUE(credential.open(QIODevice::WriteOnly));
        credential.write("clave-demo\n");
        // A database the LOCAL protocol can open, with the user the host logs in as.
        auto server = appserver::ApplicationServer::create(
            QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("demo.db")), {}, true);
        appserver::UserAccounts::create(
            server->database(),
            {QStringLiteral("DEMO"), QStringLiteral("Demo"), QStringLiteral("clave-demo"), {1}},
            appserver::CredentialStrength::minimum());
    }

    HostRun host(const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QUORVA_HOME"), m_dir.filePath(QStringLiteral("home")));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUORVA_HOST_BINARY), arguments);
        HostRun run;
        if (!process.waitForFinished(60'000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "quorva-host did not end";
            return run;
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.errors = QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }

    QStringList loginArguments(const QString &credentialFile) const
    {
        return {QStringLiteral("--module"),
                QStringLiteral(QNMEASIG_LIBRARY),
                QStringLiteral("--protocol"),
                QStringLiteral("LOCAL"),
                QStringLiteral("--server"),
                m_dir.filePath(QStringLiteral("demo.db")),
                QStringLiteral("--user"),
                QStringLiteral("DEMO"),
                QStringLiteral("--credential-file"),
                credentialFile,
                QStringLiteral("--profile"),
                QStringLiteral("1C"),
                QStringLiteral("--filter"),
                QStringLiteral("\"AND|CAS_CONT=12\" xyz"),
                QStringLiteral("--version"),
                QStringLiteral("1.0;2024-05-01")};
    }

    QDir m_dir;
};

TEST_F(QuorvaHost, RendersTheEmbeddedModuleToAPngAndRegistersTheBridge)
{
    const QString png = m_dir.filePath(QStringLiteral("shot.png"));
    QStringList arguments = loginArguments(m_dir.filePath(QStringLiteral("credential")));
    arguments << QStringLiteral("--screenshot") << png;

    const HostRun run = host(arguments);

    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    QImage image;
    ASSERT_TRUE(image.load(png)) << run.errors.toStdString();
    EXPECT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 0);
    // The module's bridge is reached in the host's own process.
    const QString registry = m_dir.filePath(QStringLiteral("home/registry/classes.json"));
    EXPECT_EQ(ClassRegistry::progIdFromClsid(QUuid(QStringLiteral("{603CE678-4DFB-471F-9DC4-FE693E305DDC}")),
                                             registry),
              QStringLiteral("QNmEasigBD.QNmEasig"));
    EXPECT_EQ(ClassRegistry::endpointOf(QStringLiteral("QNmEasigBD.QNmEasig"), registry),
              QStringLiteral("local:"));
}

TEST_F(QuorvaHost, RefusesToStartWithoutItsCredentialFileOrModule)
{
    const QString missing = m_dir.filePath(QStringLiteral("no-credential"));
    HostRun run = host(loginArguments(missing));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(
        run.errors.contains(QStringLiteral("quorva-host: cannot read the credential file %1: ").arg(missing)))
        << run.errors.toStdString();

    QStringList arguments = loginArguments(m_dir.filePath(QStringLiteral("credential")));
    arguments[1] = QStringLiteral("libQNmNoExiste.so");
    run = host(arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("libQNmNoExiste.so"))) << run.errors.toStdString();
    EXPECT_FALSE(run.errors.contains(QStringLiteral("clave-demo")));
}

} // namespace
