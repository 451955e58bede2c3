/*
 * Exercises SQuery against a real SQLite file. The fixture gives each test a fresh temporary
 * database holding a two-row GN_EMPLE table, seeded through the SQLite C API so that the starting
 * data does not depend on the class under test. A test sets the query text first, then fills the
 * parameters, which are found in that text, and finally opens the query for rows or executes it
 * for a count. The insert and refusal tests then count the stored rows through a second query, so
 * they judge the database and not the state of the first object.
 */
#include "platform/core/exception.h"
#include "platform/data/field.h"
#include "server/SQuery.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>

using namespace quorva;

namespace {

// An unset variable and one set to nothing both fall back to the system temporary directory. The
// directory is not created here: if it is missing, QTemporaryDir is invalid and SetUp stops at its
// first check.
QString testTmp()
{
    const QByteArray env = qgetenv("QUORVA_TEST_TMP");
    return env.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(env);
}

// Members are destroyed in reverse order, so the query goes before the directory that holds its
// database file is removed.
class SQueryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes the framework skip the test body, so no test runs on a
        // half-made database.
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("quorva.db"));
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                  nullptr),
                  SQLITE_OK);
        // SQLite does not enforce these declarations: VARCHAR(30) limits nothing and the TIMESTAMP
        // values stay text. The second row leaves NUM_HIJO null to cover a typed field without a
        // value.
        ASSERT_EQ(
            sqlite3_exec(db,
                         "CREATE TABLE GN_EMPLE (COD_EMPL INTEGER PRIMARY KEY, NOM_EMPL VARCHAR(30),"
                         " FEC_INGR TIMESTAMP, SAL_BASI NUMERIC(12,2), NUM_HIJO SMALLINT);"
                         "INSERT INTO GN_EMPLE VALUES (1, 'Ana', '2024-02-29 08:30:00.250', 1500.5, 2);"
                         "INSERT INTO GN_EMPLE VALUES (2, 'Beto', '2023-01-15 00:00:00.000', 900, NULL);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
        // The object name is the prefix of the error texts expected below, as in "QryEmple: no
        // such table".
        query.setObjectName(QStringLiteral("QryEmple"));
        query.setDatabasePath(path);
    }

    // Counts with its own SQuery so the text, parameters and records of the fixture's query stay
    // as they were. The alias N gives the computed column a name to look up.
    int rowCount()
    {
        SQuery count;
        count.setDatabasePath(path);
        count.setSql({QStringLiteral("SELECT COUNT(*) AS N FROM GN_EMPLE")});
        count.open();
        return count.fieldByName(QStringLiteral("N"))->asInteger();
    }

    QTemporaryDir dir{testTmp() + QStringLiteral("/squery-XXXXXX")};
    QString path;
    SQuery query;
};

TEST_F(SQueryTest, OpenReadsTheRowsWithTheDeclaredTypes)
{
    // The second line starts with FROM and has no leading space, so the lines must be joined with
    // a separator; otherwise the alias would run into it as DOBLEFROM.
    query.setSql(
        {QStringLiteral("SELECT COD_EMPL, NOM_EMPL, FEC_INGR, SAL_BASI, NUM_HIJO, SAL_BASI * 2 AS DOBLE"),
         QStringLiteral("FROM GN_EMPLE ORDER BY COD_EMPL")});
    query.open();
    ASSERT_EQ(query.recordCount(), 2);
    EXPECT_EQ(query.fieldByName(QStringLiteral("COD_EMPL"))->dataType(), FieldType::Integer);
    EXPECT_EQ(query.fieldByName(QStringLiteral("NOM_EMPL"))->dataType(), FieldType::String);
    EXPECT_EQ(query.fieldByName(QStringLiteral("NOM_EMPL"))->size(), 30);
    EXPECT_EQ(query.fieldByName(QStringLiteral("FEC_INGR"))->dataType(), FieldType::DateTime);
    EXPECT_EQ(query.fieldByName(QStringLiteral("SAL_BASI"))->dataType(), FieldType::Float);
    EXPECT_EQ(query.fieldByName(QStringLiteral("NUM_HIJO"))->dataType(), FieldType::SmallInt);
    // An expression has no declared type in SQLite, so this Float cannot come from the table
    // definition. In the first row the value is 1500.5 * 2 = 3001.0.
    EXPECT_EQ(query.fieldByName(QStringLiteral("DOBLE"))->dataType(), FieldType::Float);

    EXPECT_EQ(query.fieldByName(QStringLiteral("NOM_EMPL"))->asString(), QStringLiteral("Ana"));
    EXPECT_EQ(query.fieldByName(QStringLiteral("FEC_INGR"))->asDateTime(),
              DateTime::encode(2024, 2, 29, 8, 30, 0, 250));
    EXPECT_DOUBLE_EQ(query.fieldByName(QStringLiteral("DOBLE"))->asFloat(), 3001.0);
    // Opening left the query on the first row; Beto's row is the one with the null.
    query.next();
    EXPECT_TRUE(query.fieldByName(QStringLiteral("NUM_HIJO"))->isNull());
}

TEST_F(SQueryTest, ParametersAreBoundByNameAsValuesNeverAsText)
{
    // Given a value that would end the statement if it were pasted into the text,
    // when it is written and read back through parameters,
    // then it is stored and found as it is and nothing else runs.
    const QString hostile = QStringLiteral("x'); DROP TABLE GN_EMPLE; --");
    query.setSql(
        {QStringLiteral("INSERT INTO GN_EMPLE (COD_EMPL, NOM_EMPL, FEC_INGR) VALUES (:COD, :NOM, :FEC)")});
    ASSERT_EQ(query.params().size(), 3);
    // The text says :COD, so finding it as "cod" shows that parameter names ignore case. The
    // SELECT below does the reverse, with :nom found as "NOM".
    query.paramByName(QStringLiteral("cod")).value = 3;
    query.paramByName(QStringLiteral("NOM")).value = hostile;
    // Five milliseconds tests the zero padding of the stored text: written as .5 instead of .005,
    // it would read back as 500.
    query.paramByName(QStringLiteral("FEC")).value = DateTime::encode(2024, 3, 1, 12, 0, 0, 5);
    EXPECT_EQ(query.execSQL(), 1);
    // Two seeded rows plus the new one; the count would fail if the DROP inside the value had run.
    EXPECT_EQ(rowCount(), 3);

    query.setSql({QStringLiteral("SELECT NOM_EMPL, FEC_INGR FROM GN_EMPLE WHERE NOM_EMPL = :nom")});
    query.paramByName(QStringLiteral("NOM")).value = hostile; // kept over the new text anyway
    query.open();
    ASSERT_EQ(query.recordCount(), 1);
    EXPECT_EQ(query.fieldByName(QStringLiteral("NOM_EMPL"))->asString(), hostile);
    EXPECT_EQ(query.fieldByName(QStringLiteral("FEC_INGR"))->asDateTime(),
              DateTime::encode(2024, 3, 1, 12, 0, 0, 5));
}

TEST_F(SQueryTest, ExecSqlAnswersTheRowsChanged)
{
    // Without a WHERE clause both seeded rows are updated, hence the answer 2.
    query.setSql({QStringLiteral("UPDATE GN_EMPLE SET SAL_BASI = SAL_BASI + :AUMENTO")});
    query.paramByName(QStringLiteral("AUMENTO")).value = 10;
    EXPECT_EQ(query.execSQL(), 2);
}

struct RefusalRow
{
    const char *name;
    const char *sql;
    const char *message;
};

// Takes WithParamInterface rather than TestWithParam because SQueryTest already derives from
// testing::Test.
class SQueryRefusal : public SQueryTest, public testing::WithParamInterface<RefusalRow>
{
};

TEST_P(SQueryRefusal, RefusesAndRunsNothing)
{
    query.setSql({QString::fromUtf8(GetParam().sql)});
    try {
        query.execSQL();
        // Reached only if execSQL() returns. EXPECT_THROW would check the exception type but not
        // its message.
        FAIL() << "ran " << GetParam().sql;
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(), QString::fromUtf8(GetParam().message));
    }
    // In the SecondStatement case, running just the first DELETE would leave one row, so 2 proves
    // that the text was refused before any part of it ran.
    EXPECT_EQ(rowCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    SQuery, SQueryRefusal,
    testing::Values(
        RefusalRow{"SecondStatement", "DELETE FROM GN_EMPLE WHERE COD_EMPL = 1; DELETE FROM GN_EMPLE",
                   "QryEmple: La consulta tiene más de una sentencia"},
        RefusalRow{"EngineError", "DELETE FROM GN_NOEXISTE", "QryEmple: no such table: GN_NOEXISTE"},
        RefusalRow{"NoStatement", " ; ", "QryEmple: La consulta no tiene ninguna sentencia"}),
    [](const testing::TestParamInfo<RefusalRow> &row) { return std::string(row.param.name); });

TEST_F(SQueryTest, RecordsAreReadOnly)
{
    query.setSql({QStringLiteral("SELECT * FROM GN_EMPLE")});
    query.open();
    try {
        query.edit();
        FAIL() << "a direct query accepted an edit it cannot save";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("QryEmple: No se puede modificar un conjunto de datos de sólo lectura"));
    }
    EXPECT_THROW(query.deleteRecord(), EDatabaseError);
    EXPECT_EQ(query.recordCount(), 2);
}

TEST_F(SQueryTest, ConnectionFromTheCallerAndMissingDatabase)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    query.setConnection(db);
    query.setSql({QStringLiteral("SELECT * FROM GN_EMPLE")});
    query.open();
    EXPECT_EQ(query.recordCount(), 2);
    query.close();
    query.setConnection(nullptr);
    // sqlite3_close() answers SQLITE_BUSY while a prepared statement is still open, so the query
    // has to be closed before the handle is.
    EXPECT_EQ(sqlite3_close(db), SQLITE_OK); // the query did not keep the caller's handle busy

    query.setDatabasePath(dir.filePath(QStringLiteral("no-existe.db")));
    EXPECT_THROW(query.open(), EDatabaseError);
    // Opening a missing database must fail without leaving a new, empty file behind.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("no-existe.db"))));
}

TEST_F(SQueryTest, MainTableIsStored)
{
    EXPECT_TRUE(query.sMainTable().isEmpty());
    query.setSMainTable(QStringLiteral("GN_EMPLE"));
    EXPECT_EQ(query.sMainTable(), QStringLiteral("GN_EMPLE"));
}

} // namespace
