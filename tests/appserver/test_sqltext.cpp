/*
 * Checks the SQL text layer without opening a database: statements go in as strings and the tests
 * compare what comes out. The first group analyses a statement for its kind, first table and
 * parameters. The second hands an analysed statement, its parameter values and a small in-memory
 * catalog to the SQLite dialect, since a translation can depend on the column types as well as on
 * the values. The rest covers tokenizer errors, table definitions and the types inferred for
 * parameters.
 */
#include "appserver/db/schemacatalog.h"
#include "appserver/db/sqldialect.h"
#include "appserver/db/sqltext.h"
#include "platform/core/exception.h"

#include <gtest/gtest.h>

using namespace quorva;
using namespace quorva::appserver;

namespace {

// Table and parameter names are expected in upper case whatever the case of the input: gn_uempr in
// the text gives GN_UEMPR here.
struct AnalysisCase
{
    const char *name;
    const char *text;
    SqlStatementKind kind;
    // A closing semicolon followed by a comment still gives 1, while SELECT 1 FROM T; DELETE FROM
    // T gives 2.
    int statements;
    // Empty when no table is expected, as with a subquery in FROM. A null and an empty QString
    // compare equal, so a row cannot tell the two apart.
    const char *mainTable;
    // In order of first appearance, without the colon and without repeats.
    QStringList parameters;
};

class StatementAnalysis : public ::testing::TestWithParam<AnalysisCase>
{
};

TEST_P(StatementAnalysis, FindsKindTableAndParameters)
{
    const AnalysisCase &c = GetParam();
    const SuiteStatement statement(QString::fromUtf8(c.text));
    EXPECT_EQ(statement.kind(), c.kind);
    EXPECT_EQ(statement.statementCount(), c.statements);
    EXPECT_EQ(statement.mainTable(), QString::fromUtf8(c.mainTable));
    EXPECT_EQ(statement.parameterNames(), c.parameters);
}

// Kind and table come from the first statement, so the SELECT and DELETE pair is a Select on T.
// Parameter names ignore case: :X, :Y and :x give X and Y. A colon or semicolon inside quotes is
// plain text, and a double colon is a cast. A leading WITH is not looked through: the kind is
// Other and the table empty although a DELETE follows. Row names become test names, so they must
// be unique.
INSTANTIATE_TEST_SUITE_P(
    Sql, StatementAnalysis,
    ::testing::Values(
        AnalysisCase{"SelectStar", "SELECT * FROM NM_EASIG", SqlStatementKind::Select, 1, "NM_EASIG", {}},
        AnalysisCase{"LowerCaseWithParameter",
                     "select * from gn_uempr where cod_usua = :P_COD_USUA",
                     SqlStatementKind::Select,
                     1,
                     "GN_UEMPR",
                     {"P_COD_USUA"}},
        AnalysisCase{"JoinTakesFirstTable",
                     "SELECT A.X FROM NM_JEPLA A, NM_JEDES B WHERE A.COD_EMPR = B.COD_EMPR AND A.Y = :P",
                     SqlStatementKind::Select,
                     1,
                     "NM_JEPLA",
                     {"P"}},
        AnalysisCase{"SubqueryInSelectListIgnored",
                     "SELECT (SELECT MAX(X) FROM T2) AS M FROM T1",
                     SqlStatementKind::Select,
                     1,
                     "T1",
                     {}},
        AnalysisCase{"FromSubqueryHasNoTable",
                     "SELECT * FROM (SELECT * FROM T1)",
                     SqlStatementKind::Select,
                     1,
                     "",
                     {}},
        AnalysisCase{"DeleteWithoutFrom",
                     "DELETE NM_HJEFE WHERE COD_EMPR = :P_COD_EMPR   AND COD_EMPL = :P_COD_EMPL ",
                     SqlStatementKind::Delete,
                     1,
                     "NM_HJEFE",
                     {"P_COD_EMPR", "P_COD_EMPL"}},
        AnalysisCase{"DeleteWithBlanksAround",
                     " DELETE  AC_FUPLA   WHERE COD_EMPR = :PCODEMPR ",
                     SqlStatementKind::Delete,
                     1,
                     "AC_FUPLA",
                     {"PCODEMPR"}},
        AnalysisCase{"RepeatedParameterCountsOnce",
                     "UPDATE T SET A = :X, B = :Y WHERE C = :x",
                     SqlStatementKind::Update,
                     1,
                     "T",
                     {"X", "Y"}},
        AnalysisCase{"ColonInsideLiteralIsText",
                     "SELECT ':NOPE', \":NOPE\" FROM T -- :NOPE\nWHERE A = :YES",
                     SqlStatementKind::Select,
                     1,
                     "T",
                     {"YES"}},
        AnalysisCase{"CastIsNoParameter", "SELECT A::INTEGER FROM T", SqlStatementKind::Select, 1, "T", {}},
        AnalysisCase{"FinalSemicolonAddsNoStatement",
                     "INSERT INTO T (A) VALUES (:A); -- done",
                     SqlStatementKind::Insert,
                     1,
                     "T",
                     {"A"}},
        AnalysisCase{"TwoStatements", "SELECT 1 FROM T; DELETE FROM T", SqlStatementKind::Select, 2, "T", {}},
        AnalysisCase{"SemicolonInLiteralIsText", "SELECT 'a;b' FROM T", SqlStatementKind::Select, 1, "T", {}},
        AnalysisCase{"WithIntroducingDelete",
                     "WITH X AS (SELECT 1) DELETE FROM T",
                     SqlStatementKind::Other,
                     1,
                     "",
                     {}}),
    [](const auto &row) { return std::string(row.param.name); });

// Text left open at the end must throw instead of becoming a token that swallows the rest of the
// statement. The last line is the counterpart: the doubled quote in 'it''s' belongs to the literal
// and does not end it.
TEST(SqlTokenizer, RefusesUnterminatedLiteralsAndComments)
{
    EXPECT_THROW(tokenizeSql(QStringLiteral("SELECT 'abc FROM T")), Exception);
    EXPECT_THROW(tokenizeSql(QStringLiteral("SELECT \"abc FROM T")), Exception);
    EXPECT_THROW(tokenizeSql(QStringLiteral("SELECT 1 /* open")), Exception);
    EXPECT_NO_THROW(tokenizeSql(QStringLiteral("SELECT 'it''s' FROM T")));
}

// One numeric, one date and two text columns, enough to tell apart the translations that depend on
// type. T and NM_HJEFE are not in it, so rows that use them are translated without column types.
SchemaCatalog sampleCatalog()
{
    SchemaCatalog catalog;
    TableInfo contracts;
    contracts.name = QStringLiteral("NM_CONTR");
    contracts.columns = {
        {QStringLiteral("COD_EMPR"), QStringLiteral("SMALLINT"), FieldType::SmallInt, 0, true, 1},
        {QStringLiteral("COD_CARG"), QStringLiteral("VARCHAR(6)"), FieldType::String, 6, false, 0},
        {QStringLiteral("FEC_DESD"), QStringLiteral("TIMESTAMP"), FieldType::DateTime, 0, false, 0},
        {QStringLiteral("NRO_CONT"), QStringLiteral("VARCHAR(12)"), FieldType::String, 12, true, 2}};
    catalog.addTable(contracts);
    return catalog;
}

struct TranslationCase
{
    const char *name;
    const char *suite;
    // One value per distinct parameter, in order of first appearance. The type matters: the
    // integer 50000 against a text column adds a conversion, the text 00123 does not.
    VariantList values;
    const char *sqlite;
};

class SqliteTranslation : public ::testing::TestWithParam<TranslationCase>
{
};

TEST_P(SqliteTranslation, WritesTheEngineStatement)
{
    const TranslationCase &c = GetParam();
    const SuiteStatement statement(QString::fromUtf8(c.suite));
    EXPECT_EQ(SqliteDialect().translate(statement, c.values, sampleCatalog()), QString::fromUtf8(c.sqlite));
}

// SQLite compares a VARCHAR column with a bare number as text, where '9004' is greater than
// '50000', so QV_NUMBER wraps the column, on whichever side it stands. COD_EMPR is SMALLINT and
// stays as it is. In SET COD_CARG = 5 the equals sign assigns, and a call on its left would be
// invalid SQL. The sum 5 + 1 is not a lone number, so nothing is wrapped. Parameters :B, :A and :b
// become ?1, ?2 and ?1.
INSTANTIATE_TEST_SUITE_P(
    Sql, SqliteTranslation,
    ::testing::Values(TranslationCase{"DeleteGetsFrom",
                                      "DELETE NM_HJEFE WHERE COD_EMPR = :P",
                                      {1},
                                      "DELETE FROM NM_HJEFE WHERE COD_EMPR = ?1"},
                      TranslationCase{"DeleteWithFromUnchanged",
                                      "DELETE FROM NM_HJEFE WHERE A = 1",
                                      {},
                                      "DELETE FROM NM_HJEFE WHERE A = 1"},
                      TranslationCase{"ParametersNumberedByFirstAppearance",
                                      "SELECT * FROM T WHERE A = :B AND C = :A OR D = :b",
                                      {1, 2},
                                      "SELECT * FROM T WHERE A = ?1 AND C = ?2 OR D = ?1"},
                      TranslationCase{"TextColumnAgainstNumberLiteral",
                                      "SELECT * FROM NM_CONTR WHERE COD_CARG > 50000",
                                      {},
                                      "SELECT * FROM NM_CONTR WHERE QV_NUMBER(COD_CARG) > 50000"},
                      TranslationCase{
                          "QualifiedTextColumnAgainstNumberParameter",
                          "SELECT * FROM NM_CONTR C WHERE C.COD_EMPR = :E AND C.COD_CARG > :CARGO",
                          {1, 50000},
                          "SELECT * FROM NM_CONTR C WHERE C.COD_EMPR = ?1 AND QV_NUMBER(C.COD_CARG) > ?2"},
                      TranslationCase{"NumberOnTheLeft",
                                      "SELECT 1 FROM NM_CONTR WHERE -5 < COD_CARG",
                                      {},
                                      "SELECT 1 FROM NM_CONTR WHERE -5 < QV_NUMBER(COD_CARG)"},
                      TranslationCase{"TextParameterStaysText",
                                      "SELECT * FROM NM_CONTR WHERE COD_CARG = :C",
                                      {"00123"},
                                      "SELECT * FROM NM_CONTR WHERE COD_CARG = ?1"},
                      TranslationCase{"NumericColumnUnchanged",
                                      "SELECT * FROM NM_CONTR WHERE COD_EMPR = 5",
                                      {},
                                      "SELECT * FROM NM_CONTR WHERE COD_EMPR = 5"},
                      TranslationCase{"AssignmentIsNoComparison",
                                      "UPDATE NM_CONTR SET COD_CARG = 5 WHERE COD_EMPR = 1",
                                      {},
                                      "UPDATE NM_CONTR SET COD_CARG = 5 WHERE COD_EMPR = 1"},
                      TranslationCase{"ArithmeticOperandLeftAlone",
                                      "SELECT 1 FROM NM_CONTR WHERE COD_CARG > 5 + 1",
                                      {},
                                      "SELECT 1 FROM NM_CONTR WHERE COD_CARG > 5 + 1"},
                      TranslationCase{"LiteralsAndCommentsKept",
                                      "SELECT ':X' FROM T /* :Y */ WHERE A = :Z",
                                      {1},
                                      "SELECT ':X' FROM T /* :Y */ WHERE A = ?1"}),
    [](const auto &row) { return std::string(row.param.name); });

// The collation goes right after the type and before NOT NULL, and the line breaks and the VARCHAR
// column come through unchanged. In SQLite an index takes the collation of its column by default,
// so CREATE INDEX needs no change.
TEST(SqliteDdl, DateTimeColumnsCompareAsDateTimes)
{
    EXPECT_EQ(SqliteDialect().translateDdl(QStringLiteral("CREATE TABLE T (\n    A TIMESTAMP NOT NULL,\n"
                                                          "    B VARCHAR(1)\n)")),
              QStringLiteral(
                  "CREATE TABLE T (\n    A TIMESTAMP COLLATE QV_DATETIME NOT NULL,\n    B VARCHAR(1)\n)"));
    EXPECT_EQ(SqliteDialect().translateDdl(QStringLiteral("CREATE INDEX I ON T (A)")),
              QStringLiteral("CREATE INDEX I ON T (A)"));
}

TEST(ParameterTypes, ComeFromComparedAssignedAndInsertedColumns)
{
    const SchemaCatalog catalog = sampleCatalog();
    // Covers the ways a parameter meets a column: assigned with and without spaces, compared on
    // the right and on the left. X is not in the catalog, so its parameter gives Unknown instead
    // of an error.
    const SuiteStatement update(
        QStringLiteral("UPDATE NM_CONTR SET FEC_DESD = :F, COD_CARG=:C WHERE COD_EMPR = :E AND :N = NRO_CONT "
                       "AND X = :UNKNOWN"));
    EXPECT_EQ(SqlDialect::parameterTypes(update, catalog),
              (QList<FieldType>{FieldType::DateTime, FieldType::String, FieldType::SmallInt,
                                FieldType::String, FieldType::Unknown}));
    // Parameters pair with the column list by position. UPPER(:B) fills the second place but hides
    // the column's type, so :B is Unknown; :C must still land on the third column, FEC_DESD.
    const SuiteStatement insert(
        QStringLiteral("INSERT INTO NM_CONTR (COD_EMPR, NRO_CONT, FEC_DESD) VALUES (:A, UPPER(:B), :C)"));
    EXPECT_EQ(SqlDialect::parameterTypes(insert, catalog),
              (QList<FieldType>{FieldType::SmallInt, FieldType::Unknown, FieldType::DateTime}));
}

} // namespace
