/*
 * Checks two sides of a query-by-example grid: turning its rows into the tail of an SQL statement,
 * and keeping them in named files. The SQL side is mostly a table of cases run through one
 * parameterized test, where a helper builds the grid and a parallel list of entries that the call
 * fills in. Separate tests cover the row count, the date separator, the first filling of the grid
 * and the table prefix. The file side runs on a fixture that points QUORVA_HOME at a temporary
 * directory before it asks for the query folder, then saves, lists, loads, renames and deletes
 * there.
 */
#include "framework/UGNDLG.h"
#include "platform/core/exception.h"
#include "platform/core/inifile.h"
#include "platform/core/strings.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

using namespace quorva;

namespace {

// Decodes as UTF-8, so literals with accents such as "líneas" compare correctly with text read
// back from a file.
QString str(const char *text)
{
    return QString::fromUtf8(text);
}

// The field order matches the braces in the case table and the way QbeCriteriaRow is filled. The
// row() helper of the saved-query fixture takes the reference first instead.
struct Row
{
    const char *criterion;
    const char *type;
    const char *reference;
};

// The name also becomes part of the test name, so it has to be unique and made of letters, digits
// or underscores.
struct SqlCase
{
    std::string name;
    // Found by googletest through argument-dependent lookup. Without it a failing case would be
    // printed as raw bytes instead of its name.
    friend void PrintTo(const SqlCase &c, std::ostream *out) { *out << c.name; }
    QList<Row> rows;
    // Each entry is a column, " - " and ASC or DESC. An entry without that suffix is left out of
    // the order by list.
    QStringList order;
    // Accepted with or without a final point: "NM_EASIG." and "NM_EASIG" both give
    // NM_EASIG.COD_EMPL. A blank text or a lone point gives no prefix, and a reference that
    // already holds a point keeps its own.
    const char *tabla;
    // True opens the conditions with " where ", false with " and ", for a statement that already
    // has its where. The opening word is written only once some row yields a condition, so a
    // skipped first row does not use it up.
    bool clauswhere;
    // The whole fragment including its leading space, since it is meant to be appended directly.
    // It is empty when no row and no order entry contributes.
    const char *expected;
};

// Builds both arguments of AsignarSQL with matching indexes. It appends to entries without
// clearing it, so the caller has to pass an empty list.
QbeSqlInput input(const SqlCase &c, QList<TArCampos> &entries)
{
    QbeSqlInput in;
    for (const Row &r : c.rows) {
        in.rows.append({str(r.criterion), str(r.type), str(r.reference)});
        // The criterion is deliberately absent from the entry, so finding it there after the call
        // shows that AsignarSQL copied it from the grid.
        entries.append({str(r.reference), str(r.reference), str(r.type), QString()});
    }
    in.order = c.order;
    in.tabla = str(c.tabla);
    in.formatoSesion = QStringLiteral("yyyy-mm-dd");
    // Set explicitly because the process-wide separator is used otherwise, and that one would not
    // match the dashes of the session format.
    in.dateSeparator = QLatin1Char('-');
    return in;
}

// The row type decides how a criterion is written. For a number, " 5 " is trimmed and becomes
// COD_EMPL=5, while ">5" starts with an operator and is placed after the column as it stands.
// Plain text is compared through UPPER on both sides with its blanks kept, and O'BRIEN becomes
// 'O''BRIEN'. INES% shows that IN counts as an operator only as a separate word. An EXPR(...)
// criterion replaces the whole condition, column included, but only if the closing parenthesis
// ends it.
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

// Adds nothing of its own and only ties the parameter type to the suite name.
class AsignarSQLCases : public ::testing::TestWithParam<SqlCase>
{
};

} // namespace

TEST_P(AsignarSQLCases, WritesTheFragment)
{
    const SqlCase &c = GetParam();
    QList<TArCampos> entries;
    const QbeSqlInput in = input(c, entries);
    // Passes the full number of entries, so every row of the case is read. The comparison is by
    // content, as std::string against a C string.
    EXPECT_EQ(AsignarSQL(entries, c.clauswhere, int(entries.size()), in).toStdString(), c.expected);
    // Every row's criterion is kept as typed, also when the row adds nothing.
    for (int i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].lStValoCampo, in.rows[i].criterion) << i;
}

// The lambda names each test after its case instead of a number, so one case can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Rows, AsignarSQLCases, ::testing::ValuesIn(sqlCases),
                         [](const auto &row) { return row.param.name; });

// The count argument limits the rows read, and the grid size limits the count: 1 reads A alone, 9
// with two rows reads A and B.
TEST(AsignarSQL, ReadsOnlyTheFirstCantCamposRows)
{
    QList<TArCampos> entries(2);
    QbeSqlInput in;
    in.rows = {{QStringLiteral("1"), QStringLiteral("I"), QStringLiteral("A")},
               {QStringLiteral("2"), QStringLiteral("I"), QStringLiteral("B")}};
    EXPECT_EQ(AsignarSQL(entries, false, 1, in), QStringLiteral(" and (A=1)"));
    // A row beyond the count must leave its entry untouched, not merely be missing from the SQL.
    EXPECT_TRUE(entries[1].lStValoCampo.isEmpty());
    // More rows asked than the grid has: the grid's rows, nothing past them.
    EXPECT_EQ(AsignarSQL(entries, false, 9, in), QStringLiteral(" and (A=1) and (B=2)"));
}

// The same text is read in two ways depending on the separator alone. The first expectation needs
// the process-wide value to be still at its default here.
TEST(AsignarSQL, DateSeparatorIsTheProcessOneUnlessGiven)
{
    QList<TArCampos> entries(1);
    QbeSqlInput in;
    in.rows = {{QStringLiteral("2026/mm/dd"), QStringLiteral("D"), QStringLiteral("FEC_DESD")}};
    // The process-wide separator is "/" by default: a partly overwritten placeholder.
    EXPECT_EQ(AsignarSQL(entries, true, 1, in), QString());
    // With a dash as separator, 2026/mm/dd no longer counts as an unfinished placeholder, so it is
    // quoted and compared like any other date value.
    in.dateSeparator = QLatin1Char('-');
    EXPECT_EQ(AsignarSQL(entries, true, 1, in), QStringLiteral(" where  (FEC_DESD = '2026/mm/dd')"));
}

// Covers the step before typing: an empty date entry gets the format as its criterion, a filled
// one keeps its value, and an empty text entry stays empty.
TEST(QbeGridRows, EmptyDateShowsThePlaceholder)
{
    const QList<TArCampos> entries = {
        {QStringLiteral("FEC_DESD"), QStringLiteral("Desde"), QStringLiteral("D"), QString()},
        {QStringLiteral("FEC_HAST"), QStringLiteral("Hasta"), QStringLiteral("D"),
         QStringLiteral("2026-01-01")},
        {QStringLiteral("NOM_EMPL"), QStringLiteral("Nombre"), QStringLiteral("S"), QString()},
    };
    const QList<QbeCriteriaRow> rows = qbeGridRows(entries, QStringLiteral("yyyy-mm-dd"));
    // A fatal check, because the lines below index the list and would read past its end if it were
    // shorter.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].criterion, QStringLiteral("yyyy-mm-dd"));
    EXPECT_EQ(rows[1].criterion, QStringLiteral("2026-01-01"));
    EXPECT_EQ(rows[2].criterion, QString());
    EXPECT_EQ(rows[2].type, QStringLiteral("S"));
    EXPECT_EQ(rows[2].reference, QStringLiteral("NOM_EMPL"));
}

TEST(QbeTabla, PrefixOnlyForEmployeeRowsOfOneTable)
{
    // The reference is already qualified, and the row is still recognized as an employee row.
    // COD_EMPR in the other list is not.
    const QList<TArCampos> employees = {{QStringLiteral("NM_EASIG.COD_EMPL"), {}, QStringLiteral("I"), {}}};
    const QList<TArCampos> others = {{QStringLiteral("COD_EMPR"), {}, QStringLiteral("I"), {}}};
    EXPECT_EQ(qbeTabla(QStringLiteral("NM_EASIG"), employees, false), QStringLiteral("NM_EASIG."));
    EXPECT_EQ(qbeTabla(QStringLiteral("NM_EASIG"), employees, true), QStringLiteral("NM_EASIG"));
    EXPECT_EQ(qbeTabla(QStringLiteral("NM_EASIG"), others, false), QString());
    // The text names two tables, so no single one can serve as prefix and the result is empty,
    // even for employee rows.
    EXPECT_EQ(qbeTabla(QStringLiteral("NM_EASIG A, BI_EMPLE"), employees, false), QString());
    // Either form gives AsignarSQL the same prefix.
    for (bool permite : {false, true}) {
        // Feeds the result of qbeTabla into AsignarSQL to show that the point, present for false
        // and absent for true, makes no difference to the SQL.
        QList<TArCampos> entries(1);
        QbeSqlInput in;
        in.rows = {{QStringLiteral("1"), QStringLiteral("I"), QStringLiteral("COD_EMPL")}};
        in.tabla = qbeTabla(QStringLiteral("NM_EASIG"), employees, permite);
        EXPECT_EQ(AsignarSQL(entries, false, 1, in), QStringLiteral(" and (NM_EASIG.COD_EMPL=1)"));
    }
}

// ---- saved queries
// ------------------------------------------------------------------------------------------

namespace {

// Googletest builds a new fixture for each test, so each one starts with an empty directory. The
// environment variable belongs to the whole process, so these tests cannot share a process with
// others running at the same time.
class SavedQueries : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp also skips the test body, so nothing is written when the
        // directory could not be created.
        ASSERT_TRUE(home.isValid());
        qputenv("QUORVA_HOME", home.path().toUtf8());
        // Has to follow qputenv, because the folder is worked out from QUORVA_HOME.
        folder = qbeQueriesFolder(QStringLiteral("TFrmNmEasig"));
    }
    // Keeps later tests in the process from seeing the path of a directory that is about to be
    // deleted.
    void TearDown() override { qunsetenv("QUORVA_HOME"); }

    // Takes the reference first and the criterion last so that the criterion can be omitted, then
    // reorders them for QbeCriteriaRow.
    static QbeCriteriaRow row(const char *reference, const char *type, const char *criterion = "")
    {
        return {QString::fromUtf8(criterion), QString::fromLatin1(type), QString::fromLatin1(reference)};
    }
    // Gives the path at which a saved query is stored, letting tests inspect or prepare a file
    // without going through the functions under test.
    QString file(const char *name) const { return folder + QLatin1Char('/') + QLatin1String(name) + ".qqb"; }

    // Removed with all its contents when the fixture is destroyed, after TearDown.
    QTemporaryDir home;
    QString folder;
};

} // namespace

TEST_F(SavedQueries, WrittenAndReadBack)
{
    EXPECT_EQ(folder, home.path() + QStringLiteral("/Consultas/TFrmNmEasig"));
    EXPECT_TRUE(SetupConsultas(folder).isEmpty()); // no folder yet
    // One row for each storage case: a number with blanks around it, text with a line break, an
    // untouched date placeholder and an empty criterion.
    const QList<QbeCriteriaRow> typed = {row("COD_EMPL", "I", " 5 "),
                                         row("NM_EASIG.OBS_ERVA", "S", "dos\r\nlíneas"),
                                         row("FEC_DESD", "D", "yyyy-mm-dd"), row("EST_REGI", "S", "")};
    GuardarExpresion(folder, qbeNewQueryName(1), typed);
    // Uses the same name as the call above, so conditions and order end up in one file and the
    // list below shows a single query.
    GuardarOrdenamiento(folder, qbeNewQueryName(1),
                        {QStringLiteral("COD_EMPL - DESC"), QStringLiteral("A.FEC_DESD - ASC")});
    EXPECT_EQ(SetupConsultas(folder), QStringList{"SQL001"});

    const IniFile ini(file("SQL001"));
    // The empty EST_REGI leaves no key, while the placeholder is stored like a value. A reference
    // with a point is used as the key unchanged.
    EXPECT_EQ(ini.readSection(QStringLiteral("SQL")),
              (QStringList{"COD_EMPL", "NM_EASIG.OBS_ERVA", "FEC_DESD"}));
    // An ini value occupies one line, so the carriage return and line feed are stored together as
    // one space.
    EXPECT_EQ(ini.readString(QStringLiteral("SQL"), QStringLiteral("NM_EASIG.OBS_ERVA")), str("dos líneas"));

    // Starts with stale criteria on purpose: "9" must be replaced, and "old" and "1" must be
    // cleared because the file has no key for their rows.
    QList<QbeCriteriaRow> shown = {row("COD_EMPL", "I", "9"), row("NM_EASIG.OBS_ERVA", "S"),
                                   row("FEC_DESD", "D"), row("EST_REGI", "S", "old"),
                                   row("RMT_EASI", "I", "1")};
    // The criteria are changed in place in shown, while the order list comes back as the return
    // value.
    const QStringList order = VisualizaConsulta(folder, QStringLiteral("SQL001"), shown,
                                                QStringLiteral("yyyy-mm-dd"), QLatin1Char('-'));
    EXPECT_EQ(order, (QStringList{"COD_EMPL - DESC", "A.FEC_DESD - ASC"}));
    EXPECT_EQ(shown[0].criterion, QStringLiteral("5"));
    EXPECT_EQ(shown[1].criterion, str("dos líneas"));
    EXPECT_EQ(shown[2].criterion, QStringLiteral("yyyy-mm-dd"));
    EXPECT_EQ(shown[3].criterion, QString()); // rows without a key become empty
    EXPECT_EQ(shown[4].criterion, QString());

    // Saving again under the same name overwrites key by key; the others stay.
    GuardarExpresion(folder, QStringLiteral("SQL001"), {row("COD_EMPL", "I", "7")});
    VisualizaConsulta(folder, QStringLiteral("SQL001"), shown, QStringLiteral("yyyy-mm-dd"),
                      QLatin1Char('-'));
    EXPECT_EQ(shown[0].criterion, QStringLiteral("7"));
    // Loading empties rows without a key, so text still present here proves that the second save
    // left the other key in the file.
    EXPECT_EQ(shown[1].criterion, str("dos líneas"));
}

// Leaves a gap at SQL002 to show that it is not filled: two files give 2 + 1 = 3.
TEST_F(SavedQueries, NumberingFollowsTheCountOfFiles)
{
    GuardarExpresion(folder, QStringLiteral("SQL001"), {row("COD_EMPL", "I", "1")});
    GuardarExpresion(folder, QStringLiteral("SQL003"), {row("COD_EMPL", "I", "3")});
    const QStringList names = SetupConsultas(folder);
    EXPECT_EQ(names, (QStringList{"SQL001", "SQL003"}));
    // The next query takes the count plus one, which names the file that exists already.
    EXPECT_EQ(qbeNewQueryName(int(names.size()) + 1), QStringLiteral("SQL003"));
    // The number is padded with zeros to three digits, so 12 gives 012.
    EXPECT_EQ(qbeNewQueryName(12), QStringLiteral("SQL012"));
}

// Loads date rows saved under another format. The two with letters in them take the current
// placeholder, while 2020/12/01 is kept as a real date.
TEST_F(SavedQueries, OldPlaceholderFollowsTheCurrentFormat)
{
    // Writes the file directly to imitate older content. No separate save call follows, so the
    // test relies on each writeString being visible to the load below.
    IniFile ini(file("SQL001"));
    ini.writeString(QStringLiteral("SQL"), QStringLiteral("FEC_DESD"), QStringLiteral("2020/DIC/01"));
    ini.writeString(QStringLiteral("SQL"), QStringLiteral("FEC_HAST"), QStringLiteral("dd/mm/yyyy"));
    ini.writeString(QStringLiteral("SQL"), QStringLiteral("FEC_ACTO"), QStringLiteral("2020/12/01"));
    ini.writeString(QStringLiteral("SQL"), QStringLiteral("NRO_ACTO"), QStringLiteral("a/d"));
    QList<QbeCriteriaRow> rows = {row("FEC_DESD", "D"), row("FEC_HAST", "D"), row("FEC_ACTO", "D"),
                                  row("NRO_ACTO", "S")};
    VisualizaConsulta(folder, QStringLiteral("SQL001"), rows, QStringLiteral("yyyy-mm-dd"), QLatin1Char('/'));
    EXPECT_EQ(rows[0].criterion, QStringLiteral("yyyy-mm-dd"));
    EXPECT_EQ(rows[1].criterion, QStringLiteral("yyyy-mm-dd"));
    EXPECT_EQ(rows[2].criterion, QStringLiteral("2020/12/01"));
    EXPECT_EQ(rows[3].criterion, QStringLiteral("a/d")); // only date rows
    // Loading also writes the new placeholder back to the file, so a load can change what is
    // stored.
    EXPECT_EQ(ini.readString(QStringLiteral("SQL"), QStringLiteral("FEC_DESD")),
              QStringLiteral("yyyy-mm-dd"));
}

// Covers the failure paths. A missing query loads as empty, a refused rename throws, and deleting
// reports its outcome through the return value.
TEST_F(SavedQueries, MissingFileRenameAndDelete)
{
    QList<QbeCriteriaRow> rows = {row("COD_EMPL", "I", "9")};
    EXPECT_TRUE(
        VisualizaConsulta(folder, QStringLiteral("SQL009"), rows, QStringLiteral("yyyy-mm-dd")).isEmpty());
    EXPECT_EQ(rows[0].criterion, QString());
    // Loading a name that does not exist must not create its file, or it would then appear in the
    // list of queries.
    EXPECT_FALSE(QFileInfo::exists(file("SQL009")));

    GuardarExpresion(folder, QStringLiteral("SQL001"), {row("COD_EMPL", "I", "1")});
    GuardarExpresion(folder, QStringLiteral("SQL002"), {row("COD_EMPL", "I", "2")});
    // The blanks around the new name are dropped, while the one inside it is kept.
    qbeRenameQuery(folder, QStringLiteral("SQL001"), QStringLiteral("  Mis activos "));
    EXPECT_EQ(SetupConsultas(folder), (QStringList{"Mis activos", "SQL002"}));
    // A name becomes part of a file path, so separators, the parent folder and a blank name are
    // refused.
    for (const char *bad : {"../fuera", "a/b", "..", "  "}) {
        // Uses try and catch because the message is checked too: it quotes the name after
        // trimming. Reaching ADD_FAILURE means that the name was accepted.
        try {
            qbeRenameQuery(folder, QStringLiteral("SQL002"), QString::fromUtf8(bad));
            ADD_FAILURE() << bad;
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("Nombre de consulta no válido: ") + trim(QString::fromUtf8(bad)));
        }
    }
    // Renaming onto an existing query is refused instead of replacing it, and the next line covers
    // a source that does not exist.
    EXPECT_THROW(qbeRenameQuery(folder, QStringLiteral("SQL002"), QStringLiteral("Mis activos")), Exception);
    EXPECT_THROW(qbeRenameQuery(folder, QStringLiteral("SQL007"), QStringLiteral("Otra")), Exception);
    // After all the refused renames both queries are still listed under their earlier names.
    EXPECT_EQ(SetupConsultas(folder), (QStringList{"Mis activos", "SQL002"}));
    EXPECT_TRUE(BorraConsulta(folder, QStringLiteral("SQL002")));
    // The second call finds no file left and returns false without throwing.
    EXPECT_FALSE(BorraConsulta(folder, QStringLiteral("SQL002")));
    EXPECT_EQ(SetupConsultas(folder), QStringList{"Mis activos"});
}
