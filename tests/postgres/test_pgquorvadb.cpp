#include "appserver/db/database.h"
#include "appserver/schema/migrator.h"
#include "postgres/pgtestdatabase.h"

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace quorva;
using namespace quorva::appserver;
using quorva::test::PgTestDatabase;

namespace {

struct ToolRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun runTool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(QUORVA_DB_TOOL), arguments);
    ToolRun run;
    if (!process.waitForFinished(60'000))
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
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

} // namespace
