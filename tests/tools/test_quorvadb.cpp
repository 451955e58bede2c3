/*
 * Runs the quorva-db tool as a separate process and checks its exit code, its exact messages and
 * the database it leaves behind. The fixture only names a database in a fresh temporary directory;
 * a test has to run create before there is a file to read. Expected version numbers come from
 * Migrator::builtIn(), so a new migration changes the expectations along with the tool. Exit code
 * 0 means done, 1 that the operation was refused, and 2 that the command line was wrong.
 */
#include "appserver/schema/migrator.h"
#include "support/toolrun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>

using namespace quorva::appserver;

namespace {

using quorva::test::ToolRun;

// QUORVA_DB_TOOL is a macro that must expand to a string literal. A tool that hangs or crashes
// comes back as -1, a code that no test here accepts.
ToolRun runTool(const QStringList &args)
{
    return quorva::test::runProgram(QStringLiteral(QUORVA_DB_TOOL), args);
}

QString tempRoot()
{
    const QString root = qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath());
    // QTemporaryDir creates only the last directory of its path, so the root has to exist
    // beforehand.
    QDir().mkpath(root);
    return root;
}

// Reads a database with the SQLite library itself, not through the server's code.
QStringList column(const QString &file, const char *sql)
{
    sqlite3 *raw = nullptr;
    QStringList values;
    // Read-only mode makes a missing file an error here instead of creating an empty database that
    // would hide a failed create.
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &raw, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it still has to be
        // closed.
        sqlite3_close(raw);
        ADD_FAILURE() << "cannot open " << file.toStdString();
        return values;
    }
    // Closes the database on both returns below. The statement is finalized before that, since
    // sqlite3_close() refuses to close while one is open.
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql, -1, &stmt, nullptr) != SQLITE_OK) {
        // ASSERT macros need a void function, so the failure is recorded and the caller gets an
        // empty list.
        ADD_FAILURE() << sqlite3_errmsg(db.get());
        return values;
    }
    // Only the first column is read, and any answer other than a row ends the loop.
    while (sqlite3_step(stmt) == SQLITE_ROW)
        values.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))));
    sqlite3_finalize(stmt);
    return values;
}

class QuorvaDb : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const QList<Migration> builtIn = Migrator::builtIn();
        // The tests call m_versions.last(), which needs at least one element.
        ASSERT_FALSE(builtIn.isEmpty());
        for (const Migration &m : builtIn)
            m_versions.append(QString::number(m.version));
    }

    // These initialisers run in declaration order and build on each other: directory, then file,
    // then URL.
    QTemporaryDir m_dir{QDir(tempRoot()).filePath(QStringLiteral("quorvadb-XXXXXX"))};
    QString m_file = m_dir.filePath(QStringLiteral("quorva.db"));
    QString m_url = QStringLiteral("sqlite:") + m_file;
    QStringList m_versions;
};

TEST_F(QuorvaDb, createMakesTheSchemaAndMigrateKeepsItUpToDate)
{
    // Given no database yet, when it is created
    const ToolRun created = runTool({QStringLiteral("create"), QStringLiteral("--db"), m_url});
    ASSERT_EQ(created.exitCode, 0) << created.err.toStdString();
    // With built-in versions 1, 2 and 3 this would read "versión del esquema 3; migraciones
    // aplicadas: 1, 2, 3". Passing all values to one arg() call keeps a percent sign in the path
    // from being taken for a placeholder.
    EXPECT_EQ(created.out,
              QStringLiteral("Base de datos creada: %1; versión del esquema %2; migraciones aplicadas: "
                             "%3\n")
                  .arg(m_url, m_versions.last(), m_versions.join(QStringLiteral(", "))));

    // Then it holds the tables of the module and its server, and the record of every migration
    const QStringList tables = column(m_file, "SELECT name FROM sqlite_master WHERE type = 'table'");
    for (const char *table :
         {"NM_EASIG", "NM_HJEFE", "BI_EMPLE", "GN_USUAR", "GN_CORMT", "WF_NFLUJ", "QV_MIGRA"})
        EXPECT_TRUE(tables.contains(QLatin1String(table))) << table;
    // The rows are sorted in ascending order, so this also requires builtIn() to list its versions
    // that way.
    EXPECT_EQ(column(m_file, "SELECT NUM_VERS FROM QV_MIGRA ORDER BY NUM_VERS"), m_versions);

    // And migrating it again has nothing left to do
    const ToolRun migrated = runTool({QStringLiteral("migrate"), QStringLiteral("--db"), m_url});
    EXPECT_EQ(migrated.exitCode, 0) << migrated.err.toStdString();
    EXPECT_EQ(migrated.out, QStringLiteral("Base de datos al día: %1; versión del esquema %2; migraciones "
                                           "aplicadas: ninguna\n")
                                .arg(m_url, m_versions.last()));
}

TEST_F(QuorvaDb, createRefusesAnExistingDatabaseAndLeavesItAlone)
{
    ASSERT_EQ(runTool({QStringLiteral("create"), QStringLiteral("--db"), m_url}).exitCode, 0);
    // Taken after the first create and compared again at the end, to show that the refused second
    // create neither added nor removed tables or indexes.
    const QStringList before = column(m_file, "SELECT name FROM sqlite_master ORDER BY name");

    const ToolRun again = runTool({QStringLiteral("create"), QStringLiteral("--db"), m_url});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err,
              QStringLiteral("quorva-db: la base de datos %1 ya existe; use quorva-db migrate para "
                             "actualizarla\n")
                  .arg(m_url));
    EXPECT_EQ(column(m_file, "SELECT name FROM sqlite_master ORDER BY name"), before);
}

TEST_F(QuorvaDb, migrateNeverCreatesADatabase)
{
    const ToolRun r = runTool({QStringLiteral("migrate"), QStringLiteral("--db"), m_url});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("quorva-db: "))) << r.err.toStdString();
    // The message must name the file that was looked for, and the attempt must not leave one
    // behind.
    EXPECT_TRUE(r.err.contains(m_file)) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(m_file));
}

struct UsageCase
{
    const char *name;
    QStringList args;
    const char *firstErr;
};

class QuorvaDbUsage : public testing::TestWithParam<UsageCase>
{
};

TEST_P(QuorvaDbUsage, isRefusedWithExitStatus2)
{
    const ToolRun r = runTool(GetParam().args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, QString());
    // Only the text before the first line break is compared, so the tool may print more after it.
    EXPECT_EQ(r.err.section(QLatin1Char('\n'), 0, 0), QString::fromUtf8(GetParam().firstErr));
}

// In DatabaseTwice the repeated --db itself is reported, not its value: a second database is
// refused rather than replacing the first.
INSTANTIATE_TEST_SUITE_P(
    Refused, QuorvaDbUsage,
    testing::Values(
        UsageCase{"NoCommand", {}, "quorva-db: falta la orden (create, migrate, activate o deactivate)"},
        UsageCase{"UnknownCommand", {"seed", "--db", "sqlite:x.db"}, "quorva-db: orden desconocida: seed"},
        UsageCase{"NoDatabase", {"create"}, "quorva-db: falta --db"},
        UsageCase{"UnknownOption",
                  {"create", "--db", "sqlite:x.db", "--force"},
                  "quorva-db: argumento no válido: --force"},
        UsageCase{"DatabaseTwice",
                  {"migrate", "--db", "sqlite:a.db", "--db", "sqlite:b.db"},
                  "quorva-db: argumento no válido: --db"}),
    [](const testing::TestParamInfo<UsageCase> &row) { return std::string(row.param.name); });

} // namespace
