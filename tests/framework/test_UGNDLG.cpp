#include "framework/UGNDLG.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

using namespace quorva;

namespace {

QString str(const char *text)
{
    return QString::fromUtf8(text);
}

struct Row
{
    const char *criterion;
    const char *type;
    const char *reference;
};

struct SqlCase
{
    std::string name;
    friend void PrintTo(const SqlCase &c, std::ostream *out) { *out << c.name; }
    QList<Row> rows;
    QStringList order;
    const char *tabla;
    bool clauswhere;
    const char *expected;
};

QbeSqlInput input(const SqlCase &c, QList<TArCampos> &entries)
{
    QbeSqlInput in;
    for (const Row &r : c.rows) {
        in.rows.append({str(r.criterion), str(r.type), str(r.reference)});
        entries.append({str(r.reference), str(r.reference), str(r.type), QString()});
    }
    in.order = c.order;
    in.tabla = str(c.tabla);
    in.formatoSesion = QStringLiteral("yyyy-mm-dd");
    in.dateSeparator = QLatin1Char('-');
    return in;
}

const QList<SqlCase> sqlCases = {
    // The worked example, piece by piece.
    {"Example",
     {{"123", "I", "COD_EMPL"}, {"PEREZ%", "S", "NOM_EMPL"}},
     {"COD_EMPL - DESC"},
     "NM_EASIG.",
     true,
     " where  (NM_EASIG.COD_EMPL=123) and (UPPER(NM_EASIG.NOM_EMPL) like UPPER('PEREZ%'))"
     " order by NM_EASIG.COD_EMPL DESC"},
    {"NothingWithWhere", {{"", "I", "COD_EMPL"}, {"", "S", "NOM_EMPL"}}, {}, "NM_EASIG", true, ""},
    {"NothingWithoutWhere", {{"", "I", "COD_EMPL"}}, {}, "NM_EASIG", false, ""},
    {"WithoutWhereFirstIsAnd",
     {{"5", "I", "COD_EMPL"}, {"A", "S", "EST_REGI"}},
     {},
     "",
     false,
     " and (COD_EMPL=5) and (UPPER(EST_REGI) like UPPER('A'))"},
    {"WhereOnlyForARowThatWrites",
     {{"", "I", "COD_EMPL"}, {"7", "I", "RMT_EASI"}},
     {},
     "",
     true,
     " where  (RMT_EASI=7)"},
    // Numbers.
    {"NumberEquality", {{" 5 ", "I", "COD_EMPL"}}, {}, "", false, " and (COD_EMPL=5)"},
    {"NumberOperator", {{">5", "I", "COD_EMPL"}}, {}, "", false, " and (COD_EMPL >5)"},
    {"NumberIn", {{"IN (1,2)", "I", "COD_EMPL"}}, {}, "", false, " and (COD_EMPL IN (1,2))"},
    // Dates.
    {"BareDateQuoted", {{"2026-01-05", "D", "FEC_DESD"}}, {}, "", false, " and (FEC_DESD = '2026-01-05')"},
    {"DateRangeAsTyped",
     {{"between '2026-01-01' and '2026-01-31'", "D", "FEC_DESD"}},
     {},
     "",
     false,
     " and (FEC_DESD between '2026-01-01' and '2026-01-31')"},
    {"PlaceholderUntouched", {{"yyyy-mm-dd", "D", "FEC_DESD"}}, {}, "", true, ""},
    {"PlaceholderOtherCase", {{"YYYY-MM-DD", "D", "FEC_DESD"}}, {}, "", true, ""},
    {"PlaceholderPartlyOverwritten", {{"2026-mm-dd", "D", "FEC_DESD"}}, {}, "", true, ""},
    {"PlaceholderOnTextRowToo", {{"YYYY-mm-DD", "S", "NOM_EMPL"}}, {}, "", true, ""},
    // Expressions.
    {"ExpressionWithSelectIgnored",
     {{"EXPR( COD_EMPL IN (SELECT COD_EMPL FROM BI_EMPLE))", "I", "COD_EMPL"}},
     {},
     "",
     true,
     ""},
    {"ExpressionWithDropIgnored", {{"expr(1=1) drop", "S", "NOM_EMPL"}}, {}, "", true, ""},
    {"Expression", {{"EXPR( A.X > 1 )", "I", "COD_EMPL"}}, {}, "NM_EASIG", true, " where  ( A.X > 1 )"},
    {"ExpressionAnyCaseOnText",
     {{"  expr  (NOM_EMPL = 'O''HARA') ", "S", "NOM_EMPL"}},
     {},
     "",
     false,
     " and (NOM_EMPL = 'O''HARA')"},
    {"ExprNotEndingTheCriterionIsAValue",
     {{"EXPR(1) x", "S", "NOM_EMPL"}},
     {},
     "",
     false,
     " and (UPPER(NOM_EMPL) like UPPER('EXPR(1) x'))"},
    // Text.
    {"OneQuoteDoubled",
     {{"O'BRIEN", "S", "APE_EMPL"}},
     {},
     "",
     false,
     " and (UPPER(APE_EMPL) like UPPER('O''BRIEN'))"},
    {"TwoQuotesIgnored", {{"O''BRIEN", "S", "APE_EMPL"}}, {}, "", true, ""},
    {"TextKeptAsTyped",
     {{" Ana ", "S", "NOM_EMPL"}},
     {},
     "",
     false,
     " and (UPPER(NOM_EMPL) like UPPER(' Ana '))"},
    {"TextIsNull", {{"IS NULL", "S", "NOM_EMPL"}}, {}, "", false, " and (UPPER(NOM_EMPL) IS NULL)"},
    {"TextNullTestIsCaseSensitive",
     {{"is null", "S", "NOM_EMPL"}},
     {},
     "",
     false,
     " and (UPPER(NOM_EMPL) like UPPER('is null'))"},
    {"TextEqualsOperator", {{"= 'X'", "S", "EST_REGI"}}, {}, "", false, " and (EST_REGI = 'X')"},
    {"TextNotEqualOperator", {{"<>'X'", "S", "EST_REGI"}}, {}, "", false, " and (EST_REGI <>'X')"},
    {"TextInOperator", {{"in ('A','P')", "S", "EST_REGI"}}, {}, "", false, " and (EST_REGI in ('A','P'))"},
    {"NameStartingWithInIsAValue",
     {{"INES%", "S", "NOM_EMPL"}},
     {},
     "",
     false,
     " and (UPPER(NOM_EMPL) like UPPER('INES%'))"},
    // Long text.
    {"MemoLike", {{"%jefe%", "M", "LIT_TEXT"}}, {}, "", false, " and (LIT_TEXT like '%jefe%')"},
    {"MemoQuoteDoubled", {{"l'aide", "M", "LIT_TEXT"}}, {}, "", false, " and (LIT_TEXT like 'l''aide')"},
    {"MemoInIgnored", {{"IN ('A')", "M", "LIT_TEXT"}}, {}, "", true, ""},
    {"MemoIsNull", {{"IS NULL", "M", "LIT_TEXT"}}, {}, "", false, " and (LIT_TEXT IS NULL)"},
    // Prefix and references.
    {"QualifiedNeverPrefixed",
     {{"1", "I", "A.COD_EMPL"}},
     {"A.COD_EMPL - ASC"},
     "NM_EASIG",
     false,
     " and (A.COD_EMPL=1) order by A.COD_EMPL ASC"},
    {"PrefixWithoutPoint", {{"1", "I", "COD_EMPL"}}, {}, "NM_EASIG", false, " and (NM_EASIG.COD_EMPL=1)"},
    {"PrefixOfJustAPoint", {{"1", "I", "COD_EMPL"}}, {}, " . ", false, " and (COD_EMPL=1)"},
    {"BlankPrefix", {{"1", "I", "COD_EMPL"}}, {}, "  ", false, " and (COD_EMPL=1)"},
    // Order list.
    {"OrderOnly",
     {},
     {"COD_EMPL - ASC", "FEC_DESD - DESC"},
     "NM_EASIG",
     true,
     " order by NM_EASIG.COD_EMPL ASC,NM_EASIG.FEC_DESD DESC"},
    {"OrderEntryWithoutSuffixSkipped",
     {},
     {"COD_EMPL", "FEC_DESD - DESC"},
     "",
     true,
     " order by FEC_DESD DESC"},
    // Hostile values stay inside their quotes.
    {"QuoteCommentSemicolonStayQuoted",
     {{"x'); DELETE FROM NM_EASIG; --", "S", "NOM_EMPL"}},
     {},
     "",
     false,
     " and (UPPER(NOM_EMPL) like UPPER('x''); DELETE FROM NM_EASIG; --'))"},
    {"DateValueStaysQuoted",
     {{"2026-01-05' OR '1'='1", "D", "FEC_DESD"}},
     {},
     "",
     false,
     " and (FEC_DESD = '2026-01-05'' OR ''1''=''1')"},
};

class AsignarSQLCases : public ::testing::TestWithParam<SqlCase>
{
};

} // namespace

TEST_P(AsignarSQLCases, WritesTheFragment)
{
    const SqlCase &c = GetParam();
    QList<TArCampos> entries;
    const QbeSqlInput in = input(c, entries);
    EXPECT_EQ(AsignarSQL(entries, c.clauswhere, int(entries.size()), in).toStdString(), c.expected);
    // Every row's criterion is kept as typed, also when the row adds nothing.
    for (int i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].lStValoCampo, in.rows[i].criterion) << i;
}

INSTANTIATE_TEST_SUITE_P(Rows, AsignarSQLCases, ::testing::ValuesIn(sqlCases),
                         [](const auto &row) { return row.param.name; });

TEST(AsignarSQL, ReadsOnlyTheFirstCantCamposRows)
{
    QList<TArCampos> entries(2);
    QbeSqlInput in;
    in.rows = {{QStringLiteral("1"), QStringLiteral("I"), QStringLiteral("A")},
               {QStringLiteral("2"), QStringLiteral("I"), QStringLiteral("B")}};
    EXPECT_EQ(AsignarSQL(entries, false, 1, in), QStringLiteral(" and (A=1)"));
    EXPECT_TRUE(entries[1].lStValoCampo.isEmpty());
    // More rows asked than the grid has: the grid's rows, nothing past them.
    EXPECT_EQ(AsignarSQL(entries, false, 9, in), QStringLiteral(" and (A=1) and (B=2)"));
}

TEST(AsignarSQL, DateSeparatorIsTheProcessOneUnlessGiven)
{
    QList<TArCampos> entries(1);
    QbeSqlInput in;
    in.rows = {{QStringLiteral("2026/mm/dd"), QStringLiteral("D"), QStringLiteral("FEC_DESD")}};
    // The process-wide separator is "/" by default: a partly overwritten placeholder.
    EXPECT_EQ(AsignarSQL(entries, true, 1, in), QString());
    in.dateSeparator = QLatin1Char('-');
    EXPECT_EQ(AsignarSQL(entries, true, 1, in), QStringLiteral(" where  (FEC_DESD = '2026/mm/dd')"));
}

TEST(QbeGridRows, EmptyDateShowsThePlaceholder)
{
    const QList<TArCampos> entries = {
        {QStringLiteral("FEC_DESD"), QStringLiteral("Desde"), QStringLiteral("D"), QString()},
        {QStringLiteral("FEC_HAST"), QStringLiteral("Hasta"), QStringLiteral("D"),
         QStringLiteral("2026-01-01")},
        {QStringLiteral("NOM_EMPL"), QStringLiteral("Nombre"), QStringLiteral("S"), QString()},
    };
    const QList<QbeCriteriaRow> rows = qbeGridRows(entries, QStringLiteral("yyyy-mm-dd"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].criterion, QStringLiteral("yyyy-mm-dd"));
    EXPECT_EQ(rows[1].criterion, QStringLiteral("2026-01-01"));
    EXPECT_EQ(rows[2].criterion, QString());
    EXPECT_EQ(rows[2].type, QStringLiteral("S"));
    EXPECT_EQ(rows[2].reference, QStringLiteral("NOM_EMPL"));
}

TEST(QbeTabla, PrefixOnlyForEmployeeRowsOfOneTable)
{
    const QList<TArCampos> employees = {{QStringLiteral("NM_EASIG.COD_EMPL"), {}, QStringLiteral("I"), {}}};
    const QList<TArCampos> others = {{QStringLiteral("COD_EMPR"), {}, QStringLiteral("I"), {}}};
    EXPECT_EQ(qbeTabla(QStringLiteral("NM_EASIG"), employees, false), QStringLiteral("NM_EASIG."));
    EXPECT_EQ(qbeTabla(QStringLiteral("NM_EASIG"), employees, true), QStringLiteral("NM_EASIG"));
    EXPECT_EQ(qbeTabla(QStringLiteral("NM_EASIG"), others, false), QString());
    EXPECT_EQ(qbeTabla(QStringLiteral("NM_EASIG A, BI_EMPLE"), employees, false), QString());
    // Either form gives AsignarSQL the same prefix.
    for (bool permite : {false, true}) {
        QList<TArCampos> entries(1);
        QbeSqlInput in;
        in.rows = {{QStringLiteral("1"), QStringLiteral("I"), QStringLiteral("COD_EMPL")}};
        in.tabla = qbeTabla(QStringLiteral("NM_EASIG"), employees, permite);
        EXPECT_EQ(AsignarSQL(entries, false, 1, in), QStringLiteral(" and (NM_EASIG.COD_EMPL=1)"));
    }
}
