/*
 * Tests the query-by-example rewriter first in memory, on SELECT texts, field lists and single
 * filter texts, and then by running its statements through the application server on each test
 * engine. The served suites share one database per engine, which serve builds and fill populates
 * at first use, so no test may leave its rows changed. Served_ gives each test its own dataset and
 * rewriter on that database, and Clerk plays the part of the dialog between the field list and the
 * rewritten statement. Exact statement texts are compared where the wording matters, and sorted
 * "company/number" rows where the result does.
 */
#include "appservertestsupport.h"
#include "companybuilder.h"
#include "framework/QDBQBE.h"
#include "moduleconnection.h"
#include "platform/core/exception.h"
#include "platform/core/strings.h"
#include "platform/data/field.h"
#include "platform/data/memorydataset.h"
#include "server/SClientDataSet.h"

#include <QMap>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>

using namespace quorva;
using namespace quorva::test;

namespace {

// The case tables keep plain literals and convert them here when a test runs.
QString str(const char *text)
{
    return QString::fromUtf8(text);
}

// ---- analysis of the SELECT text and the field list (no database) -----------------------------------------

struct AnalysisCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique within its table.
    std::string name;
    // Makes googletest show the case by name in its messages; without it the struct would be
    // printed as raw bytes.
    friend void PrintTo(const AnalysisCase &c, std::ostream *out) { *out << c.name; }
    const char *text;
    // What columns are qualified with: the alias if FROM gives one, otherwise the table name.
    // "FROM NM_EASIG A" gives A.
    const char *table;
    bool join;
    bool alias;
    bool nmContr;
    bool biEmple;
    // The selected columns, expected only for joins; with one table the list stays empty.
    QStringList items;
};

// Only the outer FROM counts: BI_EMPLE inside a subquery sets neither the join flag nor biEmple.
// In the join with DISTINCT, "B.NOM_EMPL NOMBRE" is listed by its column alias NOMBRE, while the
// two columns without one keep their table prefix.
const QList<AnalysisCase> analysisCases = {
    {"OneTable", "SELECT * FROM NM_EASIG", "NM_EASIG", false, false, false, false, {}},
    {"WhereIsNotPartOfFrom",
     "SELECT * FROM NM_EASIG WHERE COD_EMPL IN (SELECT COD_EMPL FROM BI_EMPLE)",
     "NM_EASIG",
     false,
     false,
     false,
     false,
     {}},
    {"AliasOverLines", "SELECT *\r\nFROM NM_EASIG A\r\n", "A", false, true, false, false, {}},
    {"AliasWithAs", "select * from nm_easig as e", "e", false, true, false, false, {}},
    {"Contracts", "SELECT C.COD_EMPL FROM NM_CONTR C", "C", false, true, true, false, {}},
    {"JoinKeepsAliasesDropsDistinct",
     "SELECT DISTINCT A.COD_EMPL, B.NOM_EMPL NOMBRE ,A.NRO_CONT\r\nFROM NM_EASIG A, BI_EMPLE B WHERE A.X = 1",
     "A",
     true,
     true,
     false,
     true,
     {"A.COD_EMPL", "NOMBRE", "A.NRO_CONT"}},
    {"JoinWithoutAlias",
     "SELECT NM_EASIG.RMT_EASI, NM_CONTR.IND_ACTI FROM NM_EASIG, NM_CONTR",
     "NM_EASIG",
     true,
     false,
     true,
     false,
     {"NM_EASIG.RMT_EASI", "NM_CONTR.IND_ACTI"}},
};

class SelectAnalysis : public ::testing::TestWithParam<AnalysisCase>
{
};

TEST_P(SelectAnalysis, ReadsTableAliasAndItems)
{
    const AnalysisCase &c = GetParam();
    QbeQueryRewriter q;
    // The analysis works on the text alone, so the rewriter needs no dataset here.
    q.analyseSelect(str(c.text));
    EXPECT_EQ(q.GStTabEmpr, str(c.table));
    EXPECT_EQ(q.FExJoin, c.join);
    EXPECT_EQ(q.FExAlias, c.alias);
    EXPECT_EQ(q.FBoNmContr, c.nmContr);
    EXPECT_EQ(q.FBoBiEmple, c.biEmple);
    EXPECT_EQ(q.FCampos, c.items);
}

INSTANTIATE_TEST_SUITE_P(Texts, SelectAnalysis, ::testing::ValuesIn(analysisCases),
                         [](const auto &row) { return row.param.name; });

class FieldList : public ::testing::Test
{
protected:
    // Builds one field for each rule of the field list: types that are offered, types and names
    // that are not, a hidden field, audit columns, an excluded column, and fields that are
    // computed and so are no columns of the table.
    void SetUp() override
    {
        // Narrow strings get a size of 20 and every other type 0; the kind defaults to a plain
        // data field.
        auto add = [&](const char *name, FieldType type, FieldKind kind = FieldKind::Data) {
            return ds.addField(QString::fromLatin1(name), type, type == FieldType::String ? 20 : 0, kind);
        };
        add("COD_EMPR", FieldType::SmallInt);
        add("NOM_EMPL", FieldType::String)->setDisplayLabel(QStringLiteral("Nombres"));
        add("NOM_WIDE", FieldType::WideString);
        add("FEC_DESD", FieldType::DateTime);
        add("FEC_NACI", FieldType::Date);
        add("HOR_INIC", FieldType::Time);
        add("LIT_TEXT", FieldType::Memo);
        add("BMP_REPO", FieldType::Blob);
        add("IMG_EMPL", FieldType::Graphic);
        add("OCU_LTOO", FieldType::Integer)->setVisible(false);
        add("ADJ_GUID", FieldType::String);
        add("ACT_USUA", FieldType::String);
        add("ACT_HORA", FieldType::DateTime);
        add("ACT_ESTA", FieldType::String);
        add("EXC_LUID", FieldType::Integer);
        // Kept so that tests can hide and show this field after the dataset has been created.
        cas = add("CAS_CONT", FieldType::Integer);
        add("DtfNombre", FieldType::String, FieldKind::Calculated);
        add("DtfCargo", FieldType::String, FieldKind::Lookup);
        ds.createDataSet();
        q.Dataset = &ds;
        // Spaces and lower case are deliberate: the exclusion must still match the field EXC_LUID.
        q.setExcluirCampos({QStringLiteral(" exc_luid ")});
    }

    // Each entry reads name:type, which lets one list comparison check membership, order and types
    // together.
    QStringList offered() const
    {
        QStringList out;
        for (const TArCampos &e : q.gArCampos)
            out << e.lStNombCampo + QLatin1Char(':') + e.lStTipoCampo;
        return out;
    }

    MemoryDataSet ds;
    Field *cas = nullptr;
    // Declared after ds, and so destroyed before it, because it keeps a pointer to that dataset.
    QbeQueryRewriter q;
};

TEST_F(FieldList, OffersQueryableFieldsWithTheirTypes)
{
    q.Inicializar(false);
    q.buildFieldList();
    // S stands only for narrow strings, D for both date types and M for memos; the wide string,
    // the time and the graphic field all come out as I, like the integer. Eight of the eighteen
    // fields remain.
    EXPECT_EQ(offered(), (QStringList{"NOM_EMPL:S", "NOM_WIDE:I", "FEC_DESD:D", "FEC_NACI:D", "HOR_INIC:I",
                                      "LIT_TEXT:M", "IMG_EMPL:I", "CAS_CONT:I"}));
    // The description shown to the user is the field's display label, not its name.
    EXPECT_EQ(q.gArCampos.at(0).lStDescCampo, QStringLiteral("Nombres"));
    EXPECT_EQ(q.gSiCantCampos(), 8);
}

TEST_F(FieldList, AuditorRefrescarAliasAndHiddenCaseNumber)
{
    // The eight fields of the plain list lose the hidden CAS_CONT and gain COD_EMPR and the three
    // ACT_ columns, which makes eleven.
    q.Refrescar = true;
    q.Inicializar(true);
    // The analysis has to come before the list is built, because the prefix "A." on each name is
    // taken from it.
    q.analyseSelect(QStringLiteral("SELECT * FROM NM_EASIG A"));
    cas->setVisible(false);
    q.buildFieldList();
    EXPECT_EQ(offered(), (QStringList{"A.COD_EMPR:I", "A.NOM_EMPL:S", "A.NOM_WIDE:I", "A.FEC_DESD:D",
                                      "A.FEC_NACI:D", "A.HOR_INIC:I", "A.LIT_TEXT:M", "A.IMG_EMPL:I",
                                      "A.ACT_USUA:S", "A.ACT_HORA:D", "A.ACT_ESTA:S"}));
    // Hiding this field puts it on the exclusion list itself, so a rebuild must also take it off
    // again once the field is visible.
    EXPECT_TRUE(q.ExcluirCampos().contains(QStringLiteral("CAS_CONT")));
    // Shown again, it is offered again.
    cas->setVisible(true);
    q.buildFieldList();
    EXPECT_FALSE(q.ExcluirCampos().contains(QStringLiteral("CAS_CONT")));
    EXPECT_EQ(q.gArCampos.last().lStNombCampo, QStringLiteral("A.CAS_CONT"));
}

TEST_F(FieldList, CriteriaComeBackOnTheSameColumn)
{
    q.Inicializar(false);
    q.buildFieldList();
    // Index 0 is NOM_EMPL and index 2 is FEC_DESD in the list just built. One gets a criterion
    // with blanks around it, the other nothing but blanks.
    q.gArCampos[0].lStValoCampo = QStringLiteral("  PEREZ%  ");
    q.gArCampos[2].lStValoCampo = QStringLiteral("   ");
    // Now qualified: the criterion typed on NOM_EMPL still belongs to it.
    q.analyseSelect(QStringLiteral("SELECT * FROM NM_EASIG A"));
    // The rebuild renames NOM_EMPL to A.NOM_EMPL, so old and new entries cannot be matched on the
    // full name. The criterion comes back trimmed, and the blank one comes back empty.
    q.buildFieldList();
    EXPECT_EQ(q.gArCampos.at(0).lStNombCampo, QStringLiteral("A.NOM_EMPL"));
    EXPECT_EQ(q.gArCampos.at(0).lStValoCampo, QStringLiteral("PEREZ%"));
    EXPECT_EQ(q.gArCampos.at(2).lStValoCampo, QString());
    // Rebuilding with names that already carry the prefix must keep the criterion too.
    q.buildFieldList();
    EXPECT_EQ(q.gArCampos.at(0).lStValoCampo, QStringLiteral("PEREZ%"));
}

TEST(ExtraFilterCondition, FormsByColumnAndText)
{
    const QString t = QStringLiteral("NM_CONTR");
    // Text columns are compared with LIKE in upper case on both sides, so "c1%" also finds C100.
    EXPECT_EQ(qbeExtraFilterCondition(t, QStringLiteral("COD_CARG"), QStringLiteral("c1%")),
              QStringLiteral(" AND (UPPER (NM_CONTR.COD_CARG) LIKE UPPER ('c1%'))"));
    // A quote in the text is doubled, so 1'0 stays one literal, '1''0'.
    EXPECT_EQ(qbeExtraFilterCondition(t, QStringLiteral("TIP_CONT"), QStringLiteral("1'0")),
              QStringLiteral(" AND (UPPER (NM_CONTR.TIP_CONT) LIKE UPPER ('1''0'))"));
    // On a numeric column a typed operator is kept as it stands, while a bare 5 gets an equals
    // sign.
    EXPECT_EQ(qbeExtraFilterCondition(t, QStringLiteral("COD_CCOS"), QStringLiteral(">= 5")),
              QStringLiteral(" AND (NM_CONTR.COD_CCOS >= 5)"));
    EXPECT_EQ(qbeExtraFilterCondition(t, QStringLiteral("COD_CCOS"), QStringLiteral("5")),
              QStringLiteral(" AND (NM_CONTR.COD_CCOS=5)"));
    EXPECT_EQ(qbeExtraFilterCondition(t, QStringLiteral("FEC_INGR"), QStringLiteral("2020-03-01")),
              QStringLiteral(" AND (NM_CONTR.FEC_INGR='2020-03-01')"));
    // With its quotes doubled the whole text remains a single date literal, and the OR never
    // becomes part of the condition.
    EXPECT_EQ(qbeExtraFilterCondition(t, QStringLiteral("FEC_INGR"), QStringLiteral("2020-03-01' OR 'a'='a")),
              QStringLiteral(" AND (NM_CONTR.FEC_INGR='2020-03-01'' OR ''a''=''a')"));
    // A blank filter yields no condition at all, not even the AND, so the result can be appended
    // without a check.
    EXPECT_EQ(qbeExtraFilterCondition(t, QStringLiteral("COD_CCOS"), QStringLiteral("  ")), QString());
}

TEST(QqueryWithoutClientDataSet, ClosesAndReopensUnchanged)
{
    MemoryDataSet ds;
    ds.addField(QStringLiteral("COD_EMPL"), FieldType::Integer);
    ds.createDataSet();
    QbeQueryRewriter q;
    q.Dataset = &ds;
    // A memory dataset has no statement to rewrite. Qquery leaves it closed, and QqueryJoin opens
    // it again even though an indicator is set.
    q.Qquery(QStringLiteral(" where  (COD_EMPL=1)"));
    EXPECT_FALSE(ds.isActive());
    q.filtros.gStValorIndicador = QStringLiteral("A");
    q.QqueryJoin(QString());
    EXPECT_TRUE(ds.isActive());
}

// ---- rewriting against the application server, on each engine ---------------------------------------------

// One database per engine for every test of this program: the rewriting only reads, and the tests that try
// to write through a criterion check that nothing changed.
struct Served
{
    std::unique_ptr<TestDatabase> db;
    // Declared after db so that it is destroyed first; the connection was built on that database.
    std::unique_ptr<ModuleConnection> module;
};

// A map keeps its entries in place when others are added, so the references serve returns stay
// valid while further engines are started.
std::map<std::string, Served> &served()
{
    static std::map<std::string, Served> engines;
    return engines;
}

class ServedEnvironment : public ::testing::Environment
{
public:
    // Closes connections and databases while the test program is still running, rather than during
    // the destruction of static objects.
    void TearDown() override { served().clear(); }
};
// googletest takes ownership of the object. The variable exists so that the registration runs
// before main starts the tests.
const auto *const environment = ::testing::AddGlobalTestEnvironment(new ServedEnvironment);

DateTime date(int y, int m, int d)
{
    return DateTime::encodeDate(y, m, d);
}

// Company 1: Ana Ruiz (contract C-1, active, post C100, node 10), Bruno O'Brien (C-2, inactive, C300, node
// 20), Ines Mora (C-3 active, C300, node 30, since 2020-03-01; C-3B pensioned, J500); one assignment per
// contract, numbered 1 to 4. Company 2: Zoe Otra, employee 1001 as well (C-Z, active), assignment 1.
void fill(TestDatabase &db)
{
    // Employees come before their contracts and contracts before their assignments, since each
    // later row refers to the earlier ones by number.
    CompanyBuilder c1 = db.company(1);
    c1.employee(1001, QStringLiteral("Ana"), QStringLiteral("Ruiz"))
        .employee(1002, QStringLiteral("Bruno"), QStringLiteral("O'Brien"))
        .employee(1003, QStringLiteral("Ines"), QStringLiteral("Mora"))
        .contract({.employee = 1001,
                   .number = QStringLiteral("C-1"),
                   .post = QStringLiteral("C100"),
                   .inPlan = false,
                   .node = 10})
        .contract({.employee = 1002,
                   .number = QStringLiteral("C-2"),
                   .post = QStringLiteral("C300"),
                   .active = false,
                   .inPlan = false,
                   .node = 20})
        .contract({.employee = 1003,
                   .number = QStringLiteral("C-3"),
                   .post = QStringLiteral("C300"),
                   .inPlan = false,
                   .node = 30})
        .contract({.employee = 1003,
                   .number = QStringLiteral("C-3B"),
                   .post = QStringLiteral("J500"),
                   .inPlan = false})
        .assignment({.number = 1,
                     .employee = 1001,
                     .contract = QStringLiteral("C-1"),
                     .state = QStringLiteral("A"),
                     .from = date(2026, 1, 5)})
        .assignment({.number = 2,
                     .employee = 1002,
                     .contract = QStringLiteral("C-2"),
                     .state = QStringLiteral("P"),
                     .from = date(2026, 2, 1)})
        .assignment({.number = 3,
                     .employee = 1003,
                     .contract = QStringLiteral("C-3"),
                     .state = QStringLiteral("A"),
                     .from = date(2026, 3, 1)})
        .assignment({.number = 4,
                     .employee = 1003,
                     .contract = QStringLiteral("C-3B"),
                     .state = QStringLiteral("P"),
                     .from = date(2026, 3, 1)});
    // Employee number 1001 and assignment number 1 repeat those of company 1 on purpose: a filter
    // or join that forgets the company shows up as an extra row 2/1.
    CompanyBuilder c2 = db.company(2);
    c2.employee(1001, QStringLiteral("Zoe"), QStringLiteral("Otra"))
        .contract({.employee = 1001,
                   .number = QStringLiteral("C-Z"),
                   .post = QStringLiteral("C100"),
                   .inPlan = false})
        .assignment({.number = 1,
                     .employee = 1001,
                     .contract = QStringLiteral("C-Z"),
                     .state = QStringLiteral("A"),
                     .from = date(2026, 1, 5)});
    // Three texts for the memo criteria: function 1 has plain text, function 2 contains a quote
    // and function 3 is null.
    for (int function : {1, 2, 3})
        db.insert(QStringLiteral("BI_TEXCR"),
                  {{QStringLiteral("COD_EMPR"), 1},
                   {QStringLiteral("COD_CARG"), QStringLiteral("C100")},
                   {QStringLiteral("TIP_TEXT"), QStringLiteral("F")},
                   {QStringLiteral("COD_FUNC"), function},
                   {QStringLiteral("LIT_TEXT"), function == 1   ? Variant(QStringLiteral("Dirige el equipo"))
                                                : function == 2 ? Variant(QStringLiteral("Revisa l'informe"))
                                                                : Variant::null()}});
    // Ines then has one contract with 'A' and one with 'P', which is what the one-row-per-employee
    // cases rely on.
    db.exec(QStringLiteral("UPDATE NM_CONTR SET IND_ACTI = 'P' WHERE NRO_CONT = 'C-3B'"));
    db.exec(QStringLiteral("UPDATE NM_CONTR SET FEC_INGR = :F WHERE NRO_CONT = 'C-3'"), {date(2020, 3, 1)});
    // The company condition keeps Zoe out, whose number 1001 would otherwise match. The next
    // statement runs second so that it fills only the rows still without a value.
    db.exec(QStringLiteral("UPDATE BI_EMPLE SET SEX_EMPL = 'F' WHERE COD_EMPR = 1 AND COD_EMPL <> 1002"));
    db.exec(QStringLiteral("UPDATE BI_EMPLE SET SEX_EMPL = 'M' WHERE SEX_EMPL IS NULL"));
}

// An engine seen for the first time gets an empty entry, and the null db tells that it still has
// to be built. The rows are in place before the module connects.
Served &serve(const std::string &engine)
{
    Served &s = served()[engine];
    if (!s.db) {
        s.db = std::make_unique<TestDatabase>(TestDatabase::freshUrl(engine));
        fill(*s.db);
        s.module = std::make_unique<ModuleConnection>(*s.db);
    }
    return s;
}

// The common fixture of the served suites. Its parameter pairs an engine name with a row of the
// suite's case table.
template<typename Case>
class Served_ : public ::testing::TestWithParam<std::tuple<std::string, Case>>
{
protected:
    void SetUp() override
    {
        // The base class depends on the template parameter, so GetParam is found only through
        // this->.
        Served &s = serve(std::get<0>(this->GetParam()));
        db = s.db.get();
        ds.setProviderName(QStringLiteral("DtsPNmEasig"));
        ds.setRemoteServer(*s.module);
        q.Dataset = &ds;
    }
    const Case &row() const { return std::get<1>(this->GetParam()); }
    // The statement as sent; the dataset ends its lines with CR LF.
    QString statement() const { return trim(ds.commandText()); }

    // Opens the dataset with `select` and initialises the rewriter on it, as the master form does.
    void start(const QString &select)
    {
        // The order matters: the dataset has its fields only once it is open, and buildFieldList
        // reads them. Tests that go through Click skip this method, as the click builds the list
        // itself.
        ds.setCommandText(select);
        ds.open();
        q.Inicializar(false);
        q.buildFieldList();
    }

    // "company/number" of every row, sorted; `number` names the column.
    QStringList rows(const char *number = "RMT_EASI")
    {
        // The rows are sorted because a statement without ORDER BY promises no order; an ORDER BY
        // can therefore only be checked in the statement text. Reading leaves the dataset at its
        // end.
        QStringList out;
        for (ds.first(); !ds.eof(); ds.next())
            out << ds.fieldByName(QStringLiteral("COD_EMPR"))->asString() + QLatin1Char('/') +
                       ds.fieldByName(QString::fromLatin1(number))->asString();
        out.sort();
        return out;
    }

    // What the tests that try to write check: the rows and their states, the contracts' indicators.
    QString snapshot()
    {
        // With the rows of fill alone this gives "5,5,3,3,4". Counting the 'A' rows as well as the
        // totals also reveals an update that overwrites states without removing any row.
        QStringList out;
        for (const char *sql :
             {"SELECT COUNT(*) FROM NM_EASIG", "SELECT COUNT(*) FROM NM_CONTR",
              "SELECT COUNT(*) FROM NM_CONTR WHERE IND_ACTI = 'A'",
              "SELECT COUNT(*) FROM NM_EASIG WHERE EST_REGI = 'A'", "SELECT COUNT(*) FROM BI_EMPLE"})
            out << db->scalar(QString::fromLatin1(sql)).toString();
        return out.join(QLatin1Char(','));
    }

    // Borrowed from the shared entry of the engine, not owned by the test.
    TestDatabase *db = nullptr;
    SClientDataSet ds;
    QbeQueryRewriter q;
};

// Puts the engine before the case name, since the same case runs once on each engine and the names
// must differ.
template<typename Case>
std::string servedName(const ::testing::TestParamInfo<std::tuple<std::string, Case>> &row)
{
    return std::get<0>(row.param) + "_" + std::get<1>(row.param).name;
}

// Runs each row of a table on each engine, so eight cases on two engines make sixteen tests. The
// suite must be a Served_ over the table's element type, because servedName is instantiated from
// the table.
#define QBE_ENGINE_TABLE(suite, cases)                                                                       \
    INSTANTIATE_TEST_SUITE_P(                                                                                \
        Engines, suite, ::testing::Combine(::testing::ValuesIn(testEngines()), ::testing::ValuesIn(cases)),  \
        servedName<typename decltype(cases)::value_type>)

// ---- Qquery ---------------------------------------------------------------------------------------------

struct QqueryCase
{
    std::string name;
    friend void PrintTo(const QqueryCase &c, std::ostream *out) { *out << c.name; }
    const char *select;
    // 0 for a SELECT without a WHERE, 1 for one that has it. It decides whether the company
    // condition opens with WHERE or continues with AND.
    int tag;
    // A blank text or "0" means no company filter.
    const char *company;
    // The criteria, already starting with "where" or "and"; Qquery appends them as they are.
    const char *consulta;
    const char *expected;
    QStringList rows;
    bool refrescar = false;
};

// With company 1 and tag 0, "SELECT * FROM NM_EASIG" gains " WHERE COD_EMPR = 1" before the
// criteria. An alias is written in upper case in that condition, so "NM_EASIG a" gives A.COD_EMPR,
// and line breaks at the end of the SELECT are dropped before the WHERE. Where no company is
// given, rows of company 2 are expected too.
const QList<QqueryCase> qqueryCases = {
    {"CompanyOpensWhere",
     "SELECT * FROM NM_EASIG",
     0,
     "1",
     " and (UPPER(EST_REGI) like UPPER('a'))",
     "SELECT * FROM NM_EASIG WHERE COD_EMPR = 1 and (UPPER(EST_REGI) like UPPER('a'))",
     {"1/1", "1/3"}},
    {"CompanyZeroNoFilter",
     "SELECT * FROM NM_EASIG",
     0,
     "0",
     " where  (RMT_EASI=1)",
     "SELECT * FROM NM_EASIG where  (RMT_EASI=1)",
     {"1/1", "2/1"}},
    {"NoCompanyWithTag",
     "SELECT * FROM NM_EASIG WHERE EST_REGI = 'A'",
     1,
     " ",
     " and (COD_EMPL=1001)",
     "SELECT * FROM NM_EASIG WHERE EST_REGI = 'A' and (COD_EMPL=1001)",
     {"1/1", "2/1"}},
    {"CompanyWithTagAnds",
     "SELECT * FROM NM_EASIG WHERE EST_REGI = 'A'",
     1,
     "2",
     " and (COD_EMPL=1001)",
     "SELECT * FROM NM_EASIG WHERE EST_REGI = 'A' AND COD_EMPR = 2 and (COD_EMPL=1001)",
     {"2/1"}},
    {"AliasQualifies",
     "SELECT *\r\nFROM NM_EASIG a\r\n",
     0,
     "1",
     " and (a.RMT_EASI >= 3)",
     "SELECT *\r\nFROM NM_EASIG a WHERE A.COD_EMPR = 1 and (a.RMT_EASI >= 3)",
     {"1/3", "1/4"}},
    {"JoinQualifies",
     "SELECT A.COD_EMPR, A.RMT_EASI, B.NOM_EMPL FROM NM_EASIG A, BI_EMPLE B WHERE A.COD_EMPR = B.COD_EMPR "
     "AND "
     "A.COD_EMPL = B.COD_EMPL",
     1,
     "1",
     " and (UPPER(B.NOM_EMPL) like UPPER('INES'))",
     "SELECT A.COD_EMPR, A.RMT_EASI, B.NOM_EMPL FROM NM_EASIG A, BI_EMPLE B WHERE A.COD_EMPR = B.COD_EMPR "
     "AND "
     "A.COD_EMPL = B.COD_EMPL AND A.COD_EMPR = 1 and (UPPER(B.NOM_EMPL) like UPPER('INES'))",
     {"1/3", "1/4"}},
    {"RefrescarAnalysesBeforeRewriting",
     "SELECT * FROM NM_EASIG a",
     0,
     "1",
     " and (a.RMT_EASI <= 2)",
     "SELECT * FROM NM_EASIG a WHERE A.COD_EMPR = 1 and (a.RMT_EASI <= 2)",
     {"1/1", "1/2"},
     true},
    {"FixedConditionOfTheMasterForm",
     "SELECT * FROM NM_EASIG",
     0,
     "1",
     " AND 1=0",
     "SELECT * FROM NM_EASIG WHERE COD_EMPR = 1 AND 1=0",
     {}},
};

using Qquery = Served_<QqueryCase>;

TEST_P(Qquery, RewritesAndReopens)
{
    const QqueryCase &c = row();
    // Tag, company and Refrescar are set before start, so they are already in place when the field
    // list is built.
    q.Tag = c.tag;
    q.FCodEmpr = str(c.company);
    q.Refrescar = c.refrescar;
    start(str(c.select));
    int setups = 0;
    // The hook must run once per rewrite; the count is checked before the second Qquery raises it.
    q.OnSetupParametros = [&] {
        ++setups;
        // The owner sees the statement with the company filter, before the criteria.
        EXPECT_FALSE(ds.commandText().contains(str(c.consulta)));
    };
    q.Qquery(str(c.consulta));
    EXPECT_EQ(statement(), str(c.expected));
    EXPECT_EQ(setups, 1);
    ASSERT_TRUE(ds.isActive());
    EXPECT_EQ(rows(), c.rows);
    // The next rewrite starts again from the dataset's own statement.
    q.Qquery(str(c.consulta));
    EXPECT_EQ(statement(), str(c.expected));
}

QBE_ENGINE_TABLE(Qquery, qqueryCases);

// ---- QqueryJoin -----------------------------------------------------------------------------------------

struct JoinCase
{
    std::string name;
    friend void PrintTo(const JoinCase &c, std::ostream *out) { *out << c.name; }
    const char *select;
    const char *company;
    // Contract states to keep, one letter each, in no required order; empty means no restriction.
    const char *indicator;
    // In the filters used here, contract entry 0 is the post code, 18 the node number and 19 the
    // entry date; employee entry 0 is the first name, 1 the surname and 4 SEX_EMPL.
    QList<std::pair<int, const char *>> contract; // row index, text
    QList<std::pair<int, const char *>> employee;
    const char *consulta;
    QStringList rows;
    const char *number = "RMT_EASI";
};

// All three columns are needed. Without the contract number, Ines's assignment 4, which belongs to
// the pensioned C-3B, would also match her active C-3. Without the company, Zoe's rows would match
// Ana's contract.
const char *const kContractJoin =
    " NM_EASIG.COD_EMPR = NM_CONTR.COD_EMPR AND NM_EASIG.COD_EMPL = NM_CONTR.COD_EMPL"
    " AND NM_EASIG.NRO_CONT = NM_CONTR.NRO_CONT";

// Nothing is put between the parts, so the blanks at their edges belong to the expected text.
QString joined(std::initializer_list<const char *> parts)
{
    QString out;
    for (const char *p : parts)
        out += QString::fromUtf8(p);
    return out;
}

// Where no company is given, a fragment that starts with "where" has to continue the WHERE the
// join already opened. Ana's filter without a company must give 1/1 and not 2/1, although Zoe has
// the same number. Ines has an 'A' and a 'P' contract, yet "AP" on BI_EMPLE returns her once.
const QList<JoinCase> joinCases = {
    {"IndicatorsOnlyWithCompany", "SELECT * FROM NM_EASIG", "1", "PA", {}, {}, "", {"1/1", "1/3", "1/4"}},
    {"IndicatorsWithoutCompanyContinueOneWhere",
     "SELECT * FROM NM_EASIG",
     "",
     "I",
     {},
     {},
     " where  (UPPER(NM_EASIG.EST_REGI) like UPPER('P'))",
     {"1/2"}},
    {"ContractCodeLike", "SELECT * FROM NM_EASIG", "1", "", {{0, "c3%"}}, {}, "", {"1/2", "1/3"}},
    {"ContractOperatorAsTyped", "SELECT * FROM NM_EASIG", "1", "", {{18, ">= 20"}}, {}, "", {"1/2", "1/3"}},
    {"ContractNumber", "SELECT * FROM NM_EASIG", "1", "", {{18, "30"}}, {}, "", {"1/3"}},
    {"ContractDate", "SELECT * FROM NM_EASIG", "1", "", {{19, "2020-03-01"}}, {}, "", {"1/3"}},
    {"EmployeeQuoteDoubled", "SELECT * FROM NM_EASIG", "1", "", {}, {{1, "o'brien"}}, "", {"1/2"}},
    {"EmployeeWithoutCompanyStaysInItsCompany",
     "SELECT * FROM NM_EASIG",
     "0",
     "",
     {},
     {{0, "ana"}},
     "",
     {"1/1"}},
    {"ContractAndEmployeeWithoutCompany",
     "SELECT * FROM NM_EASIG",
     "",
     "A",
     {},
     {{4, "F"}},
     " where  (NM_EASIG.RMT_EASI <> 99) order by NM_EASIG.RMT_EASI",
     {"1/1", "1/3"}},
    {"AliasJoins", "SELECT * FROM NM_EASIG E", "1", "I", {}, {}, " and (E.EST_REGI IS NOT NULL)", {"1/2"}},
    {"BlankFiltersArePlainQuery",
     "SELECT * FROM NM_EASIG",
     "1",
     "",
     {{0, "  "}},
     {},
     " and (NM_EASIG.RMT_EASI=4)",
     {"1/4"}},
    {"OneRowPerEmployee", "SELECT * FROM BI_EMPLE", "1", "AP", {}, {}, "", {"1/1001", "1/1003"}, "COD_EMPL"},
    {"OneRowPerEmployeeWithoutCompany",
     "SELECT * FROM BI_EMPLE",
     "",
     "P",
     {},
     {},
     " where  (UPPER(BI_EMPLE.NOM_EMPL) like UPPER('%e%'))",
     {"1/1003"},
     "COD_EMPL"},
};

using QqueryJoin = Served_<JoinCase>;

TEST_P(QqueryJoin, JoinsFiltersAndReopens)
{
    const JoinCase &c = row();
    q.FCodEmpr = str(c.company);
    start(str(c.select));
    q.filtros.gStValorIndicador = str(c.indicator);
    // Set whenever the case lists a filter text, even a blank one; the blank-filter case checks
    // that this alone does not change the result.
    q.filtros.gBoFiltroAdicionalContr = !c.contract.isEmpty();
    for (const auto &[i, text] : c.contract)
        q.filtros.contr[i] = str(text);
    q.filtros.gBoFiltroAdicionalEmple = !c.employee.isEmpty();
    for (const auto &[i, text] : c.employee)
        q.filtros.emple[i] = str(text);
    q.QqueryJoin(str(c.consulta));
    // The statement is added to the message because the expected rows alone would not show which
    // condition went wrong.
    ASSERT_TRUE(ds.isActive()) << ds.commandText().toStdString();
    EXPECT_EQ(rows(c.number), c.rows) << ds.commandText().toStdString();
}

QBE_ENGINE_TABLE(QqueryJoin, joinCases);

// The statements themselves, for the forms the rows above cannot tell apart.
struct Scenario
{
    // Scripted tests have no data to vary. A one-row table with just a name lets them use the same
    // fixture and engine macro as the others.
    std::string name;
    friend void PrintTo(const Scenario &c, std::ostream *out) { *out << c.name; }
};
const QList<Scenario> once = {{"Statements"}};

using JoinText = Served_<Scenario>;

TEST_P(JoinText, StatementsPieceByPiece)
{
    start(QStringLiteral("SELECT * FROM NM_EASIG"));
    q.FCodEmpr = QStringLiteral("1");
    // The letters are given as "PA" but the statement lists them as ('A','P'), so the order of the
    // input does not reach the SQL.
    q.filtros.gStValorIndicador = QStringLiteral("PA");
    q.QqueryJoin(QStringLiteral(" and (NM_EASIG.RMT_EASI=1)"));
    EXPECT_EQ(statement(),
              joined({"SELECT NM_EASIG.* FROM NM_EASIG, NM_CONTR  WHERE NM_EASIG.COD_EMPR =1  AND ",
                      kContractJoin, " AND NM_CONTR.IND_ACTI in ('A','P')  and (NM_EASIG.RMT_EASI=1)"}));

    // Company and indicator are cleared so that the second statement shows the two extra filters
    // alone, without a company condition behind WHERE.
    q.FCodEmpr.clear();
    q.filtros.gStValorIndicador.clear();
    q.filtros.gBoFiltroAdicionalContr = true;
    q.filtros.contr[0] = QStringLiteral("C1%");
    q.filtros.gBoFiltroAdicionalEmple = true;
    q.filtros.emple[4] = QStringLiteral("F");
    q.QqueryJoin(QStringLiteral(" where  (NM_EASIG.RMT_EASI=1)"));
    // The fragment's leading "where" has turned into "and", because the join conditions already
    // opened the WHERE. The double blanks are part of the text compared.
    EXPECT_EQ(
        statement(),
        joined(
            {"SELECT NM_EASIG.* FROM NM_EASIG, NM_CONTR, BI_EMPLE  WHERE  ", kContractJoin,
             " AND (UPPER (NM_CONTR.COD_CARG) LIKE UPPER ('C1%')) AND  NM_EASIG.COD_EMPR = BI_EMPLE.COD_EMPR"
             " AND NM_EASIG.COD_EMPL = BI_EMPLE.COD_EMPL AND (UPPER (BI_EMPLE.SEX_EMPL) LIKE UPPER ('F'))"
             "  and  (NM_EASIG.RMT_EASI=1)"}));
    // Post C1% fits Ana and Zoe, and SEX_EMPL F leaves only Ana.
    EXPECT_EQ(rows(), QStringList{"1/1"});

    // Without a contract number the join selects employees and the outer query their rows.
    start(QStringLiteral("SELECT * FROM BI_EMPLE"));
    q.FCodEmpr = QStringLiteral("1");
    // Clears the filter texts and both flags set above; they would otherwise still apply to this
    // statement.
    q.filtros = {};
    q.filtros.gStValorIndicador = QStringLiteral("A");
    q.QqueryJoin(QString());
    // The inner SELECT finds employee numbers through their contracts, and DISTINCT and IN keep an
    // employee with several contracts to one row. The company condition stands in both queries
    // because the numbers repeat across companies.
    EXPECT_EQ(
        statement(),
        joined(
            {"SELECT BI_EMPLE.*  FROM BI_EMPLE BI_EMPLE  WHERE BI_EMPLE.COD_EMPR =1  AND BI_EMPLE.COD_EMPL "
             "IN "
             "( SELECT DISTINCT BI_EMPLE.COD_EMPL FROM BI_EMPLE, NM_CONTR  WHERE BI_EMPLE.COD_EMPR =1  AND "
             " BI_EMPLE.COD_EMPR = NM_CONTR.COD_EMPR AND BI_EMPLE.COD_EMPL = NM_CONTR.COD_EMPL AND "
             "NM_CONTR.IND_ACTI in ('A'))"}));
}

QBE_ENGINE_TABLE(JoinText, once);

// ---- the click: field list, dialog, rewriting ----------------------------------------------------------

// Plays the dialog as a clerk fills it: criteria by column reference, an order list, and then what the
// dialog does on acceptance (the fragment from AsignarSQL over the grid it showed).
struct Clerk
{
    // A column that is not listed keeps the criterion the button handed over, while one listed
    // with an empty text is cleared.
    QMap<QString, QString> criteria;
    QStringList order;
    QString indicator;
    bool accept = true;
    QbeDialogCall seen; // what the button handed over

    // The returned function uses this object's members, so the Clerk has to outlive the click it
    // is passed to.
    QbeDialog dialog()
    {
        return [this](QbeDialogCall &call) {
            // Copied before anything is changed, so the tests see the field list and flags as the
            // button prepared them.
            seen = call;
            call.filtros.gStValorIndicador = indicator;
            if (!accept)
                return false;
            QbeSqlInput grid;
            grid.rows = qbeGridRows(call.campos, call.formatoFecha);
            for (QbeCriteriaRow &r : grid.rows) {
                // Testing contains first keeps "not touched" apart from "cleared"; value alone
                // would return an empty text for both.
                if (criteria.contains(r.reference))
                    r.criterion = criteria.value(r.reference);
            }
            grid.order = order;
            grid.tabla = qbeTabla(call.tabla, call.campos, call.permiteFiltros);
            grid.formatoSesion = call.formatoFecha;
            grid.dateSeparator = QLatin1Char('-');
            // The fragment is appended to whatever call.sql already holds, and clauswhere tells
            // whether it opens with "where" or continues with "and".
            call.sql += AsignarSQL(call.campos, call.clauswhere, int(call.campos.size()), grid);
            return true;
        };
    }
};

using Click = Served_<Scenario>;

TEST_P(Click, HandsTheFieldsOverAndRewrites)
{
    ds.setCommandText(QStringLiteral("SELECT * FROM NM_EASIG"));
    ds.open();
    q.FormatoFecha = QStringLiteral("yyyy-mm-dd");
    q.PermiteFiltro = true;
    Clerk clerk;
    // The references carry no table name here, because the SELECT has neither alias nor join; the
    // table is added when the fragment is written.
    clerk.criteria = {{QStringLiteral("EST_REGI"), QStringLiteral("a")},
                      {QStringLiteral("FEC_DESD"), QStringLiteral(">= '2026-02-01'")}};
    clerk.order = {QStringLiteral("RMT_EASI - DESC")};

    // Given no company: the fragment opens its own WHERE.
    ASSERT_TRUE(q.Click(clerk.dialog()));
    EXPECT_TRUE(clerk.seen.clauswhere);
    EXPECT_EQ(clerk.seen.tabla, QStringLiteral("NM_EASIG"));
    EXPECT_TRUE(clerk.seen.permiteFiltros);
    EXPECT_FALSE(clerk.seen.nmContr);
    // The conditions follow the order of the field list, so FEC_DESD precedes EST_REGI although
    // the criteria were given the other way round. The order entry "RMT_EASI - DESC" becomes
    // "RMT_EASI DESC" with the table in front.
    EXPECT_EQ(statement(),
              QStringLiteral("SELECT * FROM NM_EASIG where  (NM_EASIG.FEC_DESD >= '2026-02-01') and "
                             "(UPPER(NM_EASIG.EST_REGI) like UPPER('a')) order by NM_EASIG.RMT_EASI DESC"));
    // Assignments 2, 3 and 4 start on or after 2026-02-01, and of these only number 3 has state A.
    EXPECT_EQ(rows(), QStringList{"1/3"});

    // Then with company 1 the fragment continues the company's WHERE, and the criteria come back.
    q.FCodEmpr = QStringLiteral("1");
    Clerk again;
    // Clears the date and does not mention EST_REGI, so its "a" from the first click must still be
    // in force.
    again.criteria = {{QStringLiteral("FEC_DESD"), QString()}};
    ASSERT_TRUE(q.Click(again.dialog()));
    EXPECT_FALSE(again.seen.clauswhere);
    QMap<QString, QString> shown;
    for (const TArCampos &e : again.seen.campos)
        shown[e.lStNombCampo] = e.lStValoCampo;
    EXPECT_EQ(shown.value(QStringLiteral("EST_REGI")), QStringLiteral("a"));
    EXPECT_FALSE(shown.contains(QStringLiteral("COD_EMPR")));
    EXPECT_EQ(statement(),
              QStringLiteral("SELECT * FROM NM_EASIG WHERE COD_EMPR = 1 and (UPPER(NM_EASIG.EST_REGI) like "
                             "UPPER('a'))"));
    EXPECT_EQ(rows(), (QStringList{"1/1", "1/3"}));

    // An indicator chosen in the dialog makes it a join; a cancelled dialog changes nothing.
    Clerk joins;
    joins.indicator = QStringLiteral("I");
    joins.criteria = {{QStringLiteral("EST_REGI"), QString()}}; // shown again until the clerk clears it
    // Company 1 is still set, so the join must find just Bruno's assignment, the one with an
    // inactive contract.
    ASSERT_TRUE(q.Click(joins.dialog()));
    EXPECT_TRUE(statement().contains(QLatin1String("NM_CONTR.IND_ACTI in ('I')")));
    EXPECT_EQ(rows(), QStringList{"1/2"});
    const QString shownText = statement();
    Clerk cancels;
    cancels.accept = false;
    cancels.indicator = QStringLiteral("I");
    EXPECT_FALSE(q.Click(cancels.dialog()));
    EXPECT_EQ(statement(), shownText);
    EXPECT_TRUE(ds.isActive());
}

QBE_ENGINE_TABLE(Click, once);

// Every form of criterion, with the types the server's fields give, run on the server.
struct CriterionCase
{
    std::string name;
    friend void PrintTo(const CriterionCase &c, std::ostream *out) { *out << c.name; }
    const char *select;
    // Written as the field list names the column, so it carries the alias when the SELECT has one,
    // as in X.RMT_EASI.
    const char *reference;
    const char *criterion;
    const char *type; // the type the field list gave the field
    QStringList rows;
    const char *number = "RMT_EASI";
};

// Text without an operator is matched in any case, so "p" finds state P; with an operator it goes
// to the server as typed. EXPR( ) supplies a whole condition, which may name another column than
// the one it was typed on. No company is set, so rows of company 2 count as well.
const QList<CriterionCase> criterionCases = {
    {"BareDate", "SELECT * FROM NM_EASIG", "FEC_DESD", "2026-01-05", "D", {"1/1", "2/1"}},
    {"DateRange",
     "SELECT * FROM NM_EASIG",
     "FEC_DESD",
     "between '2026-02-01' and '2026-03-01'",
     "D",
     {"1/2", "1/3", "1/4"}},
    {"DateOperator", "SELECT * FROM NM_EASIG", "FEC_DESD", "> '2026-02-01'", "D", {"1/3", "1/4"}},
    {"NumberEquality", "SELECT * FROM NM_EASIG", "COD_EMPL", "1003", "I", {"1/3", "1/4"}},
    {"NumberOperator", "SELECT * FROM NM_EASIG", "RMT_EASI", ">= 3", "I", {"1/3", "1/4"}},
    {"NumberIn", "SELECT * FROM NM_EASIG", "RMT_EASI", "IN (1,4)", "I", {"1/1", "1/4", "2/1"}},
    {"TextAnyCase", "SELECT * FROM NM_EASIG", "EST_REGI", "p", "S", {"1/2", "1/4"}},
    {"TextPattern", "SELECT * FROM NM_EASIG", "NRO_CONT", "c-3%", "S", {"1/3", "1/4"}},
    {"TextEquals", "SELECT * FROM NM_EASIG", "EST_REGI", "= 'A'", "S", {"1/1", "1/3", "2/1"}},
    {"TextNotEqual", "SELECT * FROM NM_EASIG", "EST_REGI", "<>'A'", "S", {"1/2", "1/4"}},
    {"TextIsNull", "SELECT * FROM NM_EASIG", "NRO_ACTO", "IS NULL", "S", {"1/1", "1/2", "1/3", "1/4", "2/1"}},
    {"Expression",
     "SELECT * FROM NM_EASIG",
     "RMT_EASI",
     "EXPR( NM_EASIG.COD_EMPL = 1003 )",
     "I",
     {"1/3", "1/4"}},
    {"AliasQualified", "SELECT * FROM NM_EASIG X", "X.RMT_EASI", "2", "I", {"1/2"}},
    {"MemoLike", "SELECT * FROM BI_TEXCR", "LIT_TEXT", "%equipo%", "M", {"1/1"}, "COD_FUNC"},
    {"MemoQuote", "SELECT * FROM BI_TEXCR", "LIT_TEXT", "%l'informe", "M", {"1/2"}, "COD_FUNC"},
    {"MemoIsNull", "SELECT * FROM BI_TEXCR", "LIT_TEXT", "IS NULL", "M", {"1/3"}, "COD_FUNC"},
};

using Criterion = Served_<CriterionCase>;

TEST_P(Criterion, SelectsTheRowsItDescribes)
{
    const CriterionCase &c = row();
    ds.setCommandText(str(c.select));
    ds.open();
    q.FormatoFecha = QStringLiteral("yyyy-mm-dd");
    Clerk clerk;
    clerk.criteria = {{str(c.reference), str(c.criterion)}};
    ASSERT_TRUE(q.Click(clerk.dialog()));
    // Looks the column up in the list the dialog received, where the type comes from the server's
    // field and not from a field built by hand.
    const auto entry = std::find_if(clerk.seen.campos.begin(), clerk.seen.campos.end(),
                                    [&](const TArCampos &e) { return e.lStNombCampo == str(c.reference); });
    ASSERT_NE(entry, clerk.seen.campos.end());
    EXPECT_EQ(entry->lStTipoCampo, str(c.type));
    EXPECT_EQ(rows(c.number), c.rows) << statement().toStdString();
}

QBE_ENGINE_TABLE(Criterion, criterionCases);

// ---- failures and hostile criteria ---------------------------------------------------------------------

using QueryError = Served_<Scenario>;

TEST_P(QueryError, NamesTheCriterionAndKeepsWhatWasShown)
{
    q.FCodEmpr = QStringLiteral("1");
    start(QStringLiteral("SELECT * FROM NM_EASIG"));
    // A working query first, so that there is a narrowed result for the failure to return to.
    q.Qquery(QStringLiteral(" and (RMT_EASI=1)"));
    const QString shown = statement();
    try {
        q.Qquery(QStringLiteral(" and (NO_EXISTE=1)"));
        FAIL() << "the server accepted an unknown column";
    } catch (const Exception &e) {
        // The same text is both thrown and kept in FMensajeError, so either can be shown to the
        // user.
        EXPECT_EQ(e.message(), q.FMensajeError);
        // The message ends with the complete statement, company condition included, which shows
        // the user the criterion that failed. Its parts are separated by carriage returns.
        const QString tail = QStringLiteral(
            "\rCriterio de Busqueda :\rSELECT * FROM NM_EASIG WHERE COD_EMPR = 1 and (NO_EXISTE=1)");
        EXPECT_TRUE(q.FMensajeError.endsWith(tail)) << q.FMensajeError.toStdString();
        EXPECT_GT(q.FMensajeError.size(), tail.size()); // the server's reason comes first
    }
    // After the failure the previous statement is back and the dataset is open on it, showing only
    // assignment 1 again.
    EXPECT_EQ(statement(), shown);
    ASSERT_TRUE(ds.isActive());
    EXPECT_EQ(rows(), QStringList{"1/1"});
}

QBE_ENGINE_TABLE(QueryError, once);

struct HostileCase
{
    std::string name;
    friend void PrintTo(const HostileCase &c, std::ostream *out) { *out << c.name; }
    const char *column; // a criterion on this column of NM_EASIG
    const char *type;
    const char *criterion;
    // A negative value sends the criterion through AsignarSQL and Qquery; 0 or more makes it the
    // contract filter with that index and uses QqueryJoin.
    int contractRow; // or, with contractRow >= 0, this extra contract filter text
    bool refused;    // the server refuses the statement (else it runs, as a read)
    QStringList rows;
};

// In text columns the quotes are doubled, so the whole input is one literal that matches nothing;
// a working "OR '1'='1" would have returned rows. Numbers are not quoted, so a second statement or
// a comment reaches the server and is refused. The EXPR case returns all four rows of company 1,
// which shows that its condition 1=1 was applied.
const QList<HostileCase> hostileCases = {
    {"QuoteCommentSemicolonInText", "EST_REGI", "S", "x'); DELETE FROM NM_EASIG; --", -1, false, {}},
    {"AlwaysTrueInText", "EST_REGI", "S", "' OR '1'='1", -1, false, {}},
    {"CommentInText", "EST_REGI", "S", "A' --", -1, false, {}},
    {"SecondStatementAfterNumber", "RMT_EASI", "I", "1; DELETE FROM NM_EASIG", -1, true, {}},
    {"WriteInsideExpression",
     "RMT_EASI",
     "I",
     "EXPR( 1=1); UPDATE NM_EASIG SET EST_REGI = 'X'",
     -1,
     false,
     {"1/1", "1/2", "1/3", "1/4"}},
    {"CommentSwallowsTheRest", "RMT_EASI", "I", "1 -- ", -1, true, {}},
    {"QuotedContractCode", "", "", "x')) OR 1=1; DELETE FROM NM_CONTR; --", 0, false, {}},
    {"SecondStatementInContractNumber", "", "", "1; UPDATE NM_CONTR SET IND_ACTI = 'X'", 18, true, {}},
};

using Hostile = Served_<HostileCase>;

TEST_P(Hostile, ChangesNothingOnTheServer)
{
    const HostileCase &c = row();
    q.FCodEmpr = QStringLiteral("1");
    start(QStringLiteral("SELECT * FROM NM_EASIG"));
    // Taken before the criterion is used and compared at the end, whichever way the statement
    // went.
    const QString before = snapshot();
    QString fragment;
    if (c.contractRow < 0) {
        QList<TArCampos> entries = {{str(c.column), str(c.column), str(c.type), QString()}};
        QbeSqlInput grid;
        grid.rows = {{str(c.criterion), str(c.type), str(c.column)}};
        grid.tabla = QStringLiteral("NM_EASIG");
        // The flag is false because company 1 already opens the WHERE, so the fragment has to
        // start with "and".
        fragment = AsignarSQL(entries, false, 1, grid);
    } else {
        q.filtros.gBoFiltroAdicionalContr = true;
        q.filtros.contr[c.contractRow] = str(c.criterion);
    }
    bool refused = false;
    try {
        if (c.contractRow < 0)
            q.Qquery(fragment);
        else
            q.QqueryJoin(fragment);
    } catch (const Exception &e) {
        refused = true;
        // A refusal must arrive as the rewriter's own message with the statement in it, for Qquery
        // and QqueryJoin alike.
        EXPECT_TRUE(e.message().contains(QLatin1String("\rCriterio de Busqueda :\r")));
    }
    EXPECT_EQ(refused, c.refused) << ds.commandText().toStdString();
    ASSERT_TRUE(ds.isActive());
    // After a refusal the dataset shows its earlier result again, so the expected rows apply only
    // to a statement that ran.
    if (!refused) {
        EXPECT_EQ(rows(), c.rows);
    }
    EXPECT_EQ(snapshot(), before);
}

QBE_ENGINE_TABLE(Hostile, hostileCases);

} // namespace
