/*
 * Exercises the PostgreSQL side of the SQL dialect, first as plain text and then against a real
 * server. The text tests compare the rewritten string and need no database. The server tests share
 * one migrated database per suite, filled with a few post codes, and send suite SQL through
 * SuiteQuery, so the rewriting and the engine's evaluation are checked together. Tests that write
 * open a transaction and roll it back, because other tests read the same rows. The upper-case
 * tests create a database for each character type.
 */
#include "appserver/db/pgconnection.h"
#include "appserver/db/pgdialect.h"
#include "appserver/db/sqltext.h"
#include "appserver/db/suitequery.h"
#include "platform/core/exception.h"
#include "postgres/pgtestdatabase.h"

#include <gtest/gtest.h>

using namespace quorva;
using namespace quorva::appserver;
using quorva::test::PgTestDatabase;

namespace {

TEST(PostgresDialectText, WritesPlaceholdersNamesAndNullSafeEquality)
{
    const PostgresDialect d;
    EXPECT_EQ(d.engine(), QStringLiteral("postgresql"));
    EXPECT_EQ(d.placeholder(1), QStringLiteral("$1"));
    EXPECT_EQ(d.placeholder(12), QStringLiteral("$12"));
    // PostgreSQL folds unquoted names to lower case, so a quoted name has to be lowered too or it
    // would miss a column created without quotes. A quote inside the name is doubled: A"B becomes
    // "a""b".
    EXPECT_EQ(d.quoteName(QStringLiteral("COD_EMPR")), QStringLiteral("\"cod_empr\""));
    EXPECT_EQ(d.quoteName(QStringLiteral("A\"B")), QStringLiteral("\"a\"\"b\""));
    // Plain = yields null when either side is null, so a null parameter would match no row; this
    // form counts two nulls as equal.
    EXPECT_EQ(d.nullSafeEquals(QStringLiteral("A"), QStringLiteral("$1")),
              QStringLiteral("A IS NOT DISTINCT FROM $1"));
}

struct DdlCase
{
    const char *name;
    const char *portable;
    const char *engine;
};

class PostgresDdl : public ::testing::TestWithParam<DdlCase>
{
};

TEST_P(PostgresDdl, TranslatesPortableTypes)
{
    EXPECT_EQ(PostgresDialect().translateDdl(QString::fromUtf8(GetParam().portable)),
              QString::fromUtf8(GetParam().engine));
}

INSTANTIATE_TEST_SUITE_P(
    Ddl, PostgresDdl,
    ::testing::Values(
        DdlCase{"BlobBecomesBytea", "CREATE TABLE T (A BLOB, B VARCHAR(8))",
                "CREATE TABLE T (A BYTEA, B VARCHAR(8))"},
        DdlCase{"TimestampToTheMillisecond", "CREATE TABLE T (A TIMESTAMP NOT NULL, B DATETIME)",
                "CREATE TABLE T (A TIMESTAMP(3) NOT NULL, B TIMESTAMP(3))"},
        DdlCase{"OwnPrecisionStays", "CREATE TABLE T (A TIMESTAMP(6))", "CREATE TABLE T (A TIMESTAMP(6))"},
        DdlCase{"DoublePrecisionStays", "CREATE TABLE T (A DOUBLE PRECISION, B DOUBLE, C FLOAT)",
                "CREATE TABLE T (A DOUBLE PRECISION, B DOUBLE PRECISION, C DOUBLE PRECISION)"},
        DdlCase{"AlterTableAddColumn", "ALTER TABLE T ADD COLUMN F TIMESTAMP",
                "ALTER TABLE T ADD COLUMN F TIMESTAMP(3)"},
        DdlCase{"IndexUnchanged", "CREATE INDEX IX_T ON T (A, B)", "CREATE INDEX IX_T ON T (A, B)"},
        DdlCase{"CommentsAndLiteralsUntouched", "CREATE TABLE T (A VARCHAR(4) DEFAULT 'BLOB') -- BLOB",
                "CREATE TABLE T (A VARCHAR(4) DEFAULT 'BLOB') -- BLOB"}),
    [](const auto &row) { return std::string(row.param.name); });

// One database for the behaviours the engine evaluates.
class PostgresDialectOnServer : public ::testing::Test
{
protected:
    // Runs once for each suite built on this fixture, the parameterised one included. The order
    // counts: the tables must exist before the catalogue is read, and the rows are committed so
    // that the tests find them.
    static void SetUpTestSuite()
    {
        s_db = new PgTestDatabase;
        s_connection = new PgConnection(s_db->url(), {});
        PgTestDatabase::migrate(*s_connection);
        s_catalog = new SchemaCatalog(s_connection->readCatalog());
        Transaction t(*s_connection, TransactionKind::Write);
        // Post codes as the suite keeps them: text, mostly digits, one that is not a number.
        const char *const codes[] = {"6", "50000", "70000", "A1", " 900 "};
        int i = 0;
        // RMT_CARG numbers the rows 1 to 5 in this order, and the tests sort by it: "6" comes
        // first, " 900 " last.
        for (const char *code : codes) {
            s_connection->execute(
                QStringLiteral("INSERT INTO BI_CARGO (COD_EMPR, COD_CARG, RMT_CARG, NOM_CARG) "
                               "VALUES (1, $1, $2, $3)"),
                {QString::fromLatin1(code), ++i, QStringLiteral("señor jefe ñandú")});
        }
        t.commit();
    }
    static void TearDownTestSuite()
    {
        delete s_catalog;
        delete s_connection;
        delete s_db;
    }

    static QList<QString> codes(const QString &suiteSql, const VariantList &values)
    {
        SuiteQuery q(*s_connection, *s_catalog, suiteSql, values);
        QList<QString> out;
        while (q.next())
            out.append(q.value(0).toString());
        return out;
    }

    // Shared by the tests of a suite: a write that is not rolled back would show up in the tests
    // after it.
    static PgTestDatabase *s_db;
    static PgConnection *s_connection;
    static SchemaCatalog *s_catalog;
};

PgTestDatabase *PostgresDialectOnServer::s_db = nullptr;
PgConnection *PostgresDialectOnServer::s_connection = nullptr;
SchemaCatalog *PostgresDialectOnServer::s_catalog = nullptr;

struct NumberCase
{
    const char *name;
    Variant text;
    Variant expected; // unassigned: null
};

class PostgresNumericValue : public PostgresDialectOnServer, public ::testing::WithParamInterface<NumberCase>
{
};

TEST_P(PostgresNumericValue, GivesTheNumberOrNullNeverAnError)
{
    const QString sql =
        QStringLiteral("SELECT %1").arg(PostgresDialect().numericValueOf(QStringLiteral("$1")));
    // The parameter is typed as text by the cast inside.
    const Variant v = s_connection->scalar(sql, {GetParam().text});
    // The unassigned Variant only marks that null is expected; it is not itself the value to
    // compare.
    if (GetParam().expected.isEmpty())
        EXPECT_TRUE(v.isNull()) << v.debugText().toStdString();
    else
        EXPECT_EQ(v, GetParam().expected) << v.debugText().toStdString();
}

// Whole results come back as integers even from an exponent, so 1e3 gives 1000, while 7.5 stays a
// fraction. 12abc is not cut down to 12, and 1e99999, which has the form of a number but exceeds
// double precision, gives null instead of an error.
INSTANTIATE_TEST_SUITE_P(
    Numbers, PostgresNumericValue,
    ::testing::Values(NumberCase{"Integer", QStringLiteral("50000"), std::int64_t(50000)},
                      NumberCase{"Blanks", QStringLiteral("  900 "), std::int64_t(900)},
                      NumberCase{"Negative", QStringLiteral("-4"), std::int64_t(-4)},
                      NumberCase{"Fraction", QStringLiteral("7.5"), 7.5},
                      NumberCase{"LeadingPoint", QStringLiteral(".25"), 0.25},
                      NumberCase{"Exponent", QStringLiteral("1e3"), std::int64_t(1000)},
                      NumberCase{"Letters", QStringLiteral("A1"), Variant()},
                      NumberCase{"DigitsThenLetters", QStringLiteral("12abc"), Variant()},
                      NumberCase{"EmptyText", QStringLiteral(""), Variant()},
                      NumberCase{"HugeExponent", QStringLiteral("1e99999"), Variant()},
                      NumberCase{"Null", Variant::null(), Variant()}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(PostgresDialectOnServer, ComparesTextColumnsWithNumbersByValue)
{
    // Compared as texts, "6" would be above "50000" and "A1" would make the cast fail.
    EXPECT_EQ(
        codes(QStringLiteral("SELECT COD_CARG FROM BI_CARGO WHERE COD_CARG > 50000 ORDER BY RMT_CARG"), {}),
        QList<QString>{QStringLiteral("70000")});
    // The number 1000 makes this a comparison by value: 6 and 900 pass, 50000 and 70000 do not,
    // and A1 has no number, so its null comparison drops the row. The extra parentheses keep the
    // comma in the list from splitting the macro's arguments.
    EXPECT_EQ(
        codes(QStringLiteral("SELECT COD_CARG FROM BI_CARGO WHERE COD_CARG < :LIMITE ORDER BY RMT_CARG"),
              {1000}),
        (QList<QString>{QStringLiteral("6"), QStringLiteral(" 900 ")}));
    // The number may stand on the left as well; the blanks are ignored for comparing but returned
    // as stored.
    EXPECT_EQ(codes(QStringLiteral("SELECT COD_CARG FROM BI_CARGO WHERE 900 = COD_CARG"), {}),
              QList<QString>{QStringLiteral(" 900 ")});
    // A text parameter keeps the comparison of texts.
    EXPECT_EQ(
        codes(QStringLiteral("SELECT COD_CARG FROM BI_CARGO WHERE COD_CARG = :C"), {QStringLiteral("A1")}),
        QList<QString>{QStringLiteral("A1")});
}

TEST_F(PostgresDialectOnServer, RepeatedNameIsOneParameterAndDeleteWithoutFromRuns)
{
    // Both uses of :C take the single value given, so the list has one entry.
    EXPECT_EQ(codes(QStringLiteral("SELECT COD_CARG FROM BI_CARGO WHERE COD_CARG = :C OR NOM_CARG = :C"),
                    {QStringLiteral("6")}),
              QList<QString>{QStringLiteral("6")});
    // Rolled back below, since other tests of the suite expect the A1 row.
    Transaction t(*s_connection, TransactionKind::Write);
    SuiteQuery(*s_connection, *s_catalog,
               QStringLiteral("DELETE BI_CARGO WHERE COD_EMPR = :E AND COD_CARG = :C"),
               {1, QStringLiteral("A1")})
        .run();
    EXPECT_EQ(s_connection->changes(), 1);
    t.rollback();
}

TEST_F(PostgresDialectOnServer, DateLiteralsMatchStoredTimestamps)
{
    Transaction t(*s_connection, TransactionKind::Write);
    s_connection->execute(
        QStringLiteral("INSERT INTO GN_CALEN (COD_EMPR, COD_TIPC, INI_TIPC, FEC_CALE, ACT_HORA) "
                       "VALUES (1, 1, 'X', $1, $2)"),
        {DateTime::encodeDate(2024, 3, 1), DateTime::encode(2024, 3, 1, 10, 30)});
    // An unset DateTime is stored as a date and not as null: the last count below finds this row
    // at 1899-12-30.
    s_connection->execute(
        QStringLiteral(
            "INSERT INTO GN_CALEN (COD_EMPR, COD_TIPC, INI_TIPC, FEC_CALE) VALUES (2, 1, 'X', $1)"),
        {DateTime()});
    // The condition goes through SuiteQuery as part of the SQL text, so its date literals take the
    // same path as those in suite SQL.
    auto count = [&](const char *condition) {
        return SuiteQuery(
                   *s_connection, *s_catalog,
                   QStringLiteral("SELECT COUNT(*) FROM GN_CALEN WHERE %1").arg(QLatin1String(condition)))
            .scalar()
            .toInt64();
    };
    EXPECT_EQ(count("FEC_CALE = '2024-03-01'"), 1);
    EXPECT_EQ(count("FEC_CALE = '2024/03/01'"), 1);
    EXPECT_EQ(count("ACT_HORA > '2024-03-01' AND ACT_HORA < '2024-03-02'"), 1);
    EXPECT_EQ(count("ACT_HORA = '2024-03-01 10:30:00.000'"), 1);
    EXPECT_EQ(count("FEC_CALE = '1899-12-30'"), 1);
    t.rollback();
}

class PostgresUpperCase : public ::testing::TestWithParam<PgTestDatabase::CharacterType>
{
};

TEST_P(PostgresUpperCase, FollowsUnicodeWhateverTheDatabaseCharacterType)
{
    // The test runs no migration, so the result does not rest on one. With the C character type
    // PostgreSQL's own UPPER changes ASCII letters alone and would leave ñ, ú, é and ç as they
    // are.
    PgTestDatabase db(GetParam());
    PgConnection c(db.url(), {});
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT UPPER($1)"), {QStringLiteral("señor ñandú éç")}).toString(),
              QStringLiteral("SEÑOR ÑANDÚ ÉÇ"));
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT lower(upper('Ñu') || 'Á')")).toString(), QStringLiteral("ñuá"));
}

INSTANTIATE_TEST_SUITE_P(Ctype, PostgresUpperCase,
                         ::testing::Values(PgTestDatabase::CharacterType::Unicode,
                                           PgTestDatabase::CharacterType::C),
                         [](const auto &row) {
                             return std::string(row.param == PgTestDatabase::CharacterType::C ? "C"
                                                                                              : "Unicode");
                         });

} // namespace
