#include "appserver/db/database.h"
#include "appserver/schema/migrator.h"
#include "platform/core/exception.h"
#include "postgres/pgtestdatabase.h"
#include "support/toolrun.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace quorva;
using namespace quorva::appserver;
using quorva::test::PgTestDatabase;

namespace {

using test::ToolRun;

ToolRun runTool(const QStringList &arguments,
                const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    return test::runProgram(QStringLiteral(QUORVA_DB_TOOL), arguments, environment);
}

TEST(QuorvaDbOnPostgres, CreatesAMissingDatabaseAndNeverShowsThePassword)
{
    // Given the URL of a database that does not exist yet, with a password in it
    const QString name = QStringLiteral("qvdb_%1").arg(::getpid());
    PgTestDatabase::administer(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    const QString shown = PgTestDatabase::withDatabase(PgTestDatabase::clusterUrl(), name);
    QString url = shown;
    url.replace(url.indexOf(QLatin1Char('@')), 1, QStringLiteral(":s3creto@"));
    QStringList versions;
    for (const Migration &m : Migrator::builtIn())
        versions.append(QString::number(m.version));

    // When it is created
    const ToolRun created = runTool({QStringLiteral("create"), QStringLiteral("--db"), url});

    // Then it exists with every migration, and the messages name it without the password
    EXPECT_EQ(created.exitCode, 0) << created.err.toStdString();
    EXPECT_EQ(created.out, QStringLiteral("Base de datos creada: %1; versión del esquema %2; migraciones "
                                          "aplicadas: %3\n")
                               .arg(shown, versions.last(), versions.join(QStringLiteral(", "))));
    {
        const std::shared_ptr<Database> database = Database::open(url);
        EXPECT_NE(database->catalog()->table(QStringLiteral("NM_EASIG")), nullptr);
        EXPECT_NE(database->catalog()->table(QStringLiteral("QV_SESION")), nullptr);
        EXPECT_FALSE(database->location().contains(QLatin1String("s3creto")));
    }

    // And creating it again is refused and leaves it alone
    const ToolRun again = runTool({QStringLiteral("create"), QStringLiteral("--db"), url});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(
        again.err,
        QStringLiteral("quorva-db: la base de datos %1 ya existe; use quorva-db migrate para actualizarla\n")
            .arg(shown));
    EXPECT_FALSE((created.out + created.err + again.out + again.err).contains(QLatin1String("s3creto")));
    PgTestDatabase::administer(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
}

TEST(QuorvaDbOnPostgres, AFailedCreateDropsTheDatabaseItMadeSoARetrySucceeds)
{
    // Given a missing database and a home below a plain file, so the demo's generated credentials cannot
    // be written once the database has been created and filled
    const QString name = QStringLiteral("qvdbfail_%1").arg(::getpid());
    PgTestDatabase::administer(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    const QString url = PgTestDatabase::withDatabase(PgTestDatabase::clusterUrl(), name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QUORVA_DEMO_CREDENTIAL"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quorva.*=false"));
    environment.insert(QStringLiteral("QUORVA_HOME"), blocker.fileName() + QStringLiteral("/home"));
    const QStringList args{QStringLiteral("create"), QStringLiteral("--db"),        url,
                           QStringLiteral("--demo"), QStringLiteral("--employees"), QStringLiteral("100")};

    // When it is created with the demo
    const ToolRun failed = runTool(args, environment);

    // Then the create fails, says nothing was created, and the database is gone again
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, QString());
    EXPECT_TRUE(failed.err.startsWith(QStringLiteral("quorva-db: No se pudo crear la carpeta ")))
        << failed.err.toStdString();
    EXPECT_THROW(Database::open(url), Exception);

    // And the same command with a usable home creates it
    environment.insert(QStringLiteral("QUORVA_HOME"), dir.filePath(QStringLiteral("home")));
    const ToolRun retry = runTool(args, environment);
    EXPECT_EQ(retry.exitCode, 0) << retry.err.toStdString();
    EXPECT_NO_THROW(Database::open(url));
    PgTestDatabase::administer(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
}

} // namespace
