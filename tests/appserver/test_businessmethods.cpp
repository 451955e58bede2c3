/*
 * Runs the application server's business methods against a real database and compares both the
 * answer and the rows left behind. The server fixtures start the server on the engine named by the
 * test parameter; a test then seeds tables with direct(), sends a request over HTTP with call() or
 * in process with local(), and reads the result back with row(), scalar() or column(). Failure has
 * two levels: reply.ok is false when the call itself is rejected, while a business refusal is an
 * answered call whose result and last argument carry the reason. The salary arithmetic and the
 * program list parser are tested as plain functions, with no server.
 */
#include "appserver/db/database.h"
#include "appserver/db/suitequery.h"
#include "appserver/server/businessmethods.h"
#include "appserver/server/salaryupdate.h"
#include "appserver/server/serverinfo.h"
#include "appservertestsupport.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace quorva;
using namespace quorva::appserver;
using namespace quorva::test;

namespace {

// The exact text BusinessCalls expects for a session the server does not know; a change of wording
// on the server has to be repeated here.
const QString sessionRefused = QStringLiteral("Sesión no válida o vencida; inicie sesión de nuevo");

// The in-process handler (what the LOCAL bridge calls) and the database, beside the fixture's HTTP client.
class BusinessBase : public AppServerBase
{
protected:
    // Builds the request by hand and gives it to the server's handler, so the reply is seen
    // without passing through the HTTP client. The session is an argument because some tests act
    // as a user other than ANA.
    RpcReply local(const QString &method, VariantList args, const QString &session)
    {
        return m_server->handle(RpcRequest{QString::fromLatin1(ApplicationServer::serverProgId), method,
                                           session, std::move(args)});
    }
    // Runs one statement outside the business methods, which lets a test seed data that they would
    // refuse or change. The connection is leased for this one call and given up on return, so none
    // stays held while the server handles the request that follows.
    void direct(const QString &statement, const VariantList &values = {})
    {
        Database &db = m_server->database();
        Database::Lease connection = db.acquire();
        SuiteQuery(*connection, *db.catalog(), statement, values).run();
    }
    // Every column of the first row, read straight from the database.
    VariantList row(const QString &statement, const VariantList &values = {})
    {
        // The query is declared after the lease and so is destroyed before it; keep that order, as
        // the query works on the leased connection.
        Database &db = m_server->database();
        Database::Lease connection = db.acquire();
        SuiteQuery query(*connection, *db.catalog(), statement, values);
        VariantList out;
        // With no matching row the list stays empty, so a caller has to know the row exists or
        // assert the size before it indexes the result.
        if (query.next()) {
            for (int i = 0; i < query.columnCount(); ++i)
                out.append(query.value(i));
        }
        return out;
    }
};

// Fixture for table tests: the parameter is a pair of engine name and case, the first used to
// start the server and the second handed out by row(). That row() hides
// BusinessBase::row(statement), so a test on this fixture reads the database with scalar() or
// column(), or has to qualify the name.
template<typename Case>
class BusinessTable : public BusinessBase, public ::testing::WithParamInterface<std::tuple<std::string, Case>>
{
protected:
    // The explicit this-> is required: GetParam() comes from a base that depends on Case, and an
    // unqualified name would not be looked up there.
    void SetUp() override { start(std::get<0>(this->GetParam())); }
    const Case &row() const { return std::get<1>(this->GetParam()); }
};

// For tests that need only the engine name. Here row(statement) is not hidden and can be used to
// read back whole rows.
class BusinessFixture : public BusinessBase, public ::testing::WithParamInterface<std::string>
{
protected:
    void SetUp() override { start(GetParam()); }
};

DateTime day(int y, int m, int d)
{
    return DateTime::encodeDate(y, m, d);
}

// ---- InsertaHeasi ---------------------------------------------------------------------------------------

// One history row as the client builds it, with a value of every kind in its place.
VariantList historyRow()
{
    VariantList v;
    // The order of the branches matters, because exact names are tested before the prefixes that
    // would also match them: RMT_EASI gets 7, while other RMT_ columns get 3. COD_NIVE is kept out
    // of the COD_NIV prefix and falls through to the text "S", whereas COD_NIV7 gets 3. FEC_HAST
    // is the one date left at the zero date, so that its storage as NULL can be tested.
    for (const QString &column : BusinessMethods::historyColumns()) {
        if (column == QLatin1String("ACT_USUA"))
            v.append(QStringLiteral("ANA"));
        else if (column == QLatin1String("COD_EMPR"))
            v.append(1);
        else if (column == QLatin1String("RMT_EASI"))
            v.append(7);
        else if (column.startsWith(QLatin1String("FEC_")) || column == QLatin1String("ACT_HORA"))
            v.append(column == QLatin1String("FEC_HAST") ? DateTime() : day(2026, 3, 1));
        else if (column.startsWith(QLatin1String("SUE_")) || column == QLatin1String("COD_EMPL") ||
                 column == QLatin1String("COD_EDES"))
            v.append(1500000.5);
        else if ((column.startsWith(QLatin1String("COD_NIV")) && column != QLatin1String("COD_NIVE")) ||
                 column.startsWith(QLatin1String("RMT_")) || column == QLatin1String("CAS_CONT") ||
                 column == QLatin1String("COD_JEDE") || column == QLatin1String("COD_ADES"))
            v.append(3);
        else
            v.append(QStringLiteral("S"));
    }
    return v;
}

// Finds a value's place by column name, so the cases survive a reordering of the columns. A name
// that is not in the list gives -1, which is no valid index into the values.
int indexOf(const char *column)
{
    return int(BusinessMethods::historyColumns().indexOf(QLatin1String(column)));
}

// One change to an otherwise acceptable history row, with the reason expected for it. Each refusal
// in the table alters a single thing, so the expected text can have only one cause.
struct HistoryCase
{
    const char *name;
    const char *column; // the value changed, or empty
    // Ignored when column is empty.
    Variant value;
    int count;         // values sent, when not 53
    const char *error; // empty: stored
};

using InsertaHeasi = BusinessTable<HistoryCase>;

// Sends the altered row and expects either false with an empty reason and one stored row, or true
// with the reason and no row at all.
TEST_P(InsertaHeasi, StoresTheRowOrAnswersTrueAndWhy)
{
    const HistoryCase &c = row();
    VariantList values = historyRow();
    if (*c.column)
        values[indexOf(c.column)] = c.value;
    // Cuts from the end: with 52 the last of the 53 values is dropped. Zero means the full list is
    // sent.
    if (c.count)
        values = values.mid(0, c.count);
    const RpcReply reply = call(QStringLiteral("InsertaHeasi"), {values, Variant::array()}, m_ana);
    // Refused rows must pass this too: a bad value is reported inside the answer and does not make
    // the call fail.
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    ASSERT_EQ(reply.args.size(), 2);
    EXPECT_EQ(reply.args[0].toList(), values); // the values come back as they went
    const VariantList answer = reply.args[1].toList();
    ASSERT_EQ(answer.size(), 1);
    EXPECT_EQ(answer[0].toString(), QString::fromUtf8(c.error));
    // The result is an error flag, so true means refused. It is derived from the expected text: an
    // empty text gives false, a non-empty one true.
    EXPECT_TRUE(reply.result.isIdentical(Variant(bool(*c.error))));
    // Counts the whole table, which works only because the test starts with no history rows.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM NM_HEASI")).toInt(), *c.error ? 0 : 1);
}

// The cases pin down how strict the conversion is. A text is not taken for a date or an amount
// even when it reads like one ("2026-03-01", "100"), nor a number for a text, and 7.5 is not
// rounded for an integer column. A null is accepted for OBS_ERVA but not for RMT_EASI, which is
// mandatory. The length limit is probed one character over: 251 against 250.
const std::vector<HistoryCase> historyCases{
    {"Stored", "", Variant(), 0, ""},
    {"EmptyTextsAndNullsAreStored", "OBS_ERVA", Variant::null(), 0, ""},
    {"TooFewValues", "", Variant(), 52, "se esperaban 53 valores del histórico, no 52"},
    {"TextTooLong", "OBS_ERVA", QString(251, QLatin1Char('x')), 0,
     "el valor de OBS_ERVA tiene 251 caracteres y admite 250"},
    {"NumberForText", "NRO_CONT", 5, 0, "el valor 7 (NRO_CONT) debe ser un texto, no Integer"},
    {"TextForDate", "FEC_DESD", "2026-03-01", 0, "el valor 20 (FEC_DESD) debe ser una fecha, no String"},
    {"FractionForInteger", "RMT_EASI", 7.5, 0, "el valor de RMT_EASI no es un número entero: 7.5"},
    {"TextForAmount", "SUE_VJEF", "100", 0, "el valor 42 (SUE_VJEF) debe ser un número, no String"},
    {"NoHistoryNumber", "RMT_EASI", Variant::null(), 0, "Falta el valor obligatorio de NM_HEASI.RMT_EASI"},
    {"CompanyOfSomebodyElse", "COD_EMPR", 3, 0, "El usuario ANA no tiene acceso a la empresa 3"},
};
QUORVA_ENGINE_TABLE(InsertaHeasi, historyCases);

using InsertaHeasiRow = BusinessFixture;

TEST_P(InsertaHeasiRow, KeepsEveryValueInItsColumnAndTheSessionsUserAsAuditor)
{
    VariantList values = historyRow();
    // A different user from the one logged in, to prove that the stored auditor comes from the
    // session and not from the values sent.
    values[indexOf("ACT_USUA")] = QStringLiteral("OTRO");
    values[indexOf("OBS_ERVA")] = QStringLiteral("Encargo por vacaciones del titular");
    values[indexOf("COD_NIV7")] = 77;
    values[indexOf("FEC_INCR")] = day(2026, 1, 15);
    const RpcReply reply = local(QStringLiteral("InsertaHeasi"), {values, Variant::array()}, m_ana);
    // Fatal on purpose: without a stored row the comparisons below would have nothing to look at.
    // The message prints the reason the server gave.
    ASSERT_TRUE(reply.result.isIdentical(Variant(false))) << reply.args[1].debugText().toStdString();

    // The column list of the SELECT is the same list that orders the values sent, so stored[i] and
    // values[i] belong to the same column.
    const VariantList stored = row(QStringLiteral("SELECT %1 FROM NM_HEASI")
                                       .arg(BusinessMethods::historyColumns().join(QStringLiteral(", "))));
    ASSERT_EQ(stored.size(), 53);
    // The two exceptions come first, since the general branches would also match them: ACT_USUA
    // was sent as "OTRO" and must be "ANA", and FEC_HAST was sent as a date value but must be
    // NULL. Numbers are compared as doubles because both integers and fractions were sent and the
    // column type may differ from the type sent.
    for (int i = 0; i < 53; ++i) {
        const QString column = BusinessMethods::historyColumns()[i];
        if (column == QLatin1String("ACT_USUA"))
            EXPECT_EQ(stored[i].toString(), QStringLiteral("ANA"));
        else if (column == QLatin1String("FEC_HAST"))
            EXPECT_TRUE(stored[i].isNull()) << "the zero date is no date";
        else if (values[i].type() == VarType::DateTime)
            EXPECT_EQ(stored[i].toDateTime(), values[i].toDateTime()) << column.toStdString();
        else if (values[i].isNumeric())
            EXPECT_DOUBLE_EQ(stored[i].toDouble(), values[i].toDouble()) << column.toStdString();
        else
            EXPECT_EQ(stored[i].toString(), values[i].toString()) << column.toStdString();
    }

    // The same history number again is a duplicate, told as the reason.
    const RpcReply again = local(QStringLiteral("InsertaHeasi"), {values, Variant::array()}, m_ana);
    // A duplicate key is answered like any other refusal, as true with a reason. Just the
    // beginning of the text is compared, and the count below shows that the first row stayed
    // alone.
    EXPECT_TRUE(again.result.isIdentical(Variant(true)));
    EXPECT_TRUE(again.args[1].toList().value(0).toString().startsWith(QStringLiteral("Registro duplicado")))
        << again.args[1].debugText().toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM NM_HEASI")).toInt(), 1);
}
QUORVA_ENGINES(InsertaHeasiRow);

// ---- GrabarNovedad --------------------------------------------------------------------------------------

VariantList novelty(double amount, const char *payrollConcept, const char *bonus, bool record)
{
    // The refusal cases below address these values by position, so the order is fixed: 0 company,
    // 2 contract, 3 start date, 8 amount, 9 payroll concept, 11 bonus mark, 12 record flag. The
    // flag chooses the action: true records the novelty, false withdraws it.
    return {1,
            1234.0,
            QStringLiteral("C-001"),
            day(2026, 2, 1),
            day(2026, 7, 31),
            DateTime(),
            QStringLiteral("N"),
            QStringLiteral("A"),
            amount,
            QString::fromLatin1(payrollConcept),
            QStringLiteral("ANA"),
            QString::fromLatin1(bonus),
            record};
}

using GrabarNovedad = BusinessFixture;

// Walks one novelty through its life: recorded, recorded again, joined by a second concept,
// withdrawn, withdrawn once more. The steps build on each other's rows, so their order cannot be
// changed without changing the counts.
TEST_P(GrabarNovedad, RecordingTwiceReplacesAndWithdrawingRemoves)
{
    const QString rows = QStringLiteral("SELECT COUNT(*) FROM QV_NOVED");
    // Success is the result false together with a list holding one empty text, not an empty list.
    // EXPECT is used rather than ASSERT, which inside a lambda would leave just the lambda and not
    // the test.
    auto send = [&](const VariantList &values) {
        const RpcReply reply = local(QStringLiteral("GrabarNovedad"), {values, Variant::array()}, m_ana);
        EXPECT_TRUE(reply.ok) << reply.error.toStdString();
        EXPECT_TRUE(reply.result.isIdentical(Variant(false))) << reply.args[1].debugText().toStdString();
        EXPECT_EQ(reply.args[1].toList(), VariantList{QString()});
    };
    // Given the difference recorded, when it is recorded again with another amount, then one row holds it.
    send(novelty(800000, "1105", "N", true));
    send(novelty(950000, "1105", "N", true));
    EXPECT_EQ(scalar(rows).toInt(), 1);
    const VariantList stored = row(
        QStringLiteral("SELECT VAL_NOVE, IND_PRIM, ACT_USUA, FEC_HAST, FEC_TERM, EST_REGI FROM QV_NOVED"));
    ASSERT_EQ(stored.size(), 6);
    // The second amount, 950000, and not the first or the sum of both: recording again replaces
    // the value.
    EXPECT_DOUBLE_EQ(stored[0].toDouble(), 950000);
    EXPECT_EQ(stored[1].toString(), QStringLiteral("N"));
    EXPECT_EQ(stored[2].toString(), QStringLiteral("ANA"));
    EXPECT_EQ(stored[3].toDateTime(), day(2026, 7, 31));
    EXPECT_TRUE(stored[4].isNull());
    EXPECT_EQ(stored[5].toString(), QStringLiteral("A"));

    // The bonus is a novelty of its own concept; withdrawing the difference leaves it.
    send(novelty(500000, "1110", "S", true));
    EXPECT_EQ(scalar(rows).toInt(), 2);
    // Same company, employee, contract, start date and concept as before; the amount is 0, and the
    // row goes although it was stored with 950000, so the amount plays no part in finding it.
    send(novelty(0, "1105", "N", false));
    EXPECT_EQ(column(QStringLiteral("SELECT COD_CONC FROM QV_NOVED")), QStringList{QStringLiteral("1110")});
    // Withdrawing what is not there is no failure.
    send(novelty(0, "1105", "N", false));
    EXPECT_EQ(scalar(rows).toInt(), 1);
}
QUORVA_ENGINES(GrabarNovedad);

struct NoveltyCase
{
    const char *name;
    // Negative: no value is changed and the last one is dropped instead, which leaves twelve.
    int index; // the value changed
    Variant value;
    const char *error;
};

using GrabarNovedadRefusals = BusinessTable<NoveltyCase>;

// Starts from a novelty that would be stored, spoils one thing and expects true, exactly one
// reason and an empty table.
TEST_P(GrabarNovedadRefusals, AnswerTrueAndWhyAndStoreNothing)
{
    const NoveltyCase &c = row();
    VariantList values = novelty(800000, "1105", "N", true);
    if (c.index >= 0)
        values[c.index] = c.value;
    else
        values.removeLast();
    const RpcReply reply = call(QStringLiteral("GrabarNovedad"), {values, Variant::array()}, m_ana);
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_TRUE(reply.result.isIdentical(Variant(true)));
    EXPECT_EQ(reply.args[1].toList(), VariantList{QString::fromUtf8(c.error)});
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM QV_NOVED")).toInt(), 0);
}

// A blank text and the zero date count as missing, as the concept " " and the empty start date
// show. The record flag must be a real boolean; the integer 1 is refused, and its message counts
// elements from 0, so the thirteenth value is called element 12.
const std::vector<NoveltyCase> noveltyCases{
    {"TwelveValues", -1, Variant(), "la novedad debe tener 13 valores, no 12"},
    {"BonusMarkNotSOrN", 11, "X", "la marca de prima de dirección debe ser \"S\" o \"N\", no \"X\""},
    {"NoContract", 2, "", "falta el contrato de la novedad"},
    {"NoStartDate", 3, DateTime(), "falta la fecha desde de la novedad"},
    {"NoConcept", 9, " ", "falta el concepto de nómina de la novedad"},
    {"RecordFlagNotBoolean", 12, 1,
     "GrabarNovedad: el elemento 12 de la novedad debe ser un valor lógico, no Integer"},
    {"CompanyOfSomebodyElse", 0, 3, "El usuario ANA no tiene acceso a la empresa 3"},
};
QUORVA_ENGINE_TABLE(GrabarNovedadRefusals, noveltyCases);

// ---- ObtValDigiFlag -------------------------------------------------------------------------------------

struct FlagCase
{
    const char *name;
    const char *code;
    int company;
    // Whether the parameter exists for the company, not whether it is switched on: a stored "N" is
    // found too.
    bool found;
    // The value as the only element, or an empty list when nothing was found.
    VariantList reply;
};

using ObtValDigiFlag = BusinessTable<FlagCase>;

TEST_P(ObtValDigiFlag, AnswersWhetherTheCompanyHasTheParameter)
{
    // The same code for two companies with different values, so an answer that ignored the company
    // would show. Company 2's value has a trailing blank, which the reply must not have.
    direct(QStringLiteral("INSERT INTO QV_PARAM (COD_EMPR, COD_PARA, VAL_PARA) VALUES (1, 'Q0000017', 'S')"));
    direct(
        QStringLiteral("INSERT INTO QV_PARAM (COD_EMPR, COD_PARA, VAL_PARA) VALUES (2, 'Q0000017', 'N ')"));
    const FlagCase &c = row();
    const VariantList input{QString::fromLatin1(c.code), c.company};
    const RpcReply reply = call(QStringLiteral("ObtValDigiFlag"), {input, Variant::array()}, m_ana);
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_TRUE(reply.result.isIdentical(Variant(c.found)));
    EXPECT_EQ(reply.args[0].toList(), input);
    EXPECT_EQ(reply.args[1].toList(), c.reply);
}

// Company 3 is simply answered as not found here, while InsertaHeasi and GrabarNovedad answer the
// same user and company with a refusal.
const std::vector<FlagCase> flagCases{
    {"SwitchedOn", "Q0000017", 1, true, {"S"}},
    {"SwitchedOffAndTrimmed", "Q0000017", 2, true, {"N"}},
    {"CompanyWithoutIt", "Q0000017", 3, false, {}},
    {"UnknownParameter", "Q9999999", 1, false, {}},
};
QUORVA_ENGINE_TABLE(ObtValDigiFlag, flagCases);

// ---- BuscarPathProgramaArreglo --------------------------------------------------------------------------

struct PathCase
{
    const char *name;
    const char *programs; // the list text as the screen builds it
    const char *entries;
};

using BuscarPathProgramaArreglo = BusinessTable<PathCase>;

TEST_P(BuscarPathProgramaArreglo, GivesOneEntryPerProgramInOrder)
{
    // The commands cover the awkward contents: blanks and arguments, a web address with its own
    // query, and a comma, which is also the separator of the reply.
    const char *const programs[][2] = {
        {"QNmContr", "/opt/quorva/bin/qnmcontr -e 1"}, {"QBiEmple", "https://rrhh.example/empleados?Q=123"},
        {"QNmJedes", "/opt/quorva/bin/qnmjedes"},      {"QBicargo", "/opt/quorva/bin/qbicargo --a,b"},
        {"QNmMdeja", "/opt/quorva/bin/qnmmdeja"},
    };
    for (const auto &p : programs) {
        // Registering a program and granting it to a user are separate rows, so QNmJedes can exist
        // and still be denied to ANA.
        direct(QStringLiteral("INSERT INTO GN_PROGR (COD_PROG, RUT_PROG) VALUES (:P, :R)"),
               {QString::fromLatin1(p[0]), QString::fromLatin1(p[1])});
        // ANA may use every program but QNmJedes.
        if (qstrcmp(p[0], "QNmJedes") != 0)
            direct(QStringLiteral("INSERT INTO GN_UPROG (COD_USUA, COD_PROG) VALUES ('ANA', :P)"),
                   {QString::fromLatin1(p[0])});
    }
    const PathCase &c = row();
    const QString identity = QStringLiteral("ANA clave-ana 1C");
    // The whole quoted list travels as one text inside a one-element list, not as one element for
    // each program.
    const VariantList input{QString::fromUtf8(c.programs)};
    const RpcReply reply =
        call(QStringLiteral("BuscarPathProgramaArreglo"),
             {input, identity, QStringLiteral("C"), QStringLiteral("ANA"), Variant()}, m_ana);
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    ASSERT_EQ(reply.args.size(), 5);
    // The reply is likewise a single text with the entries joined by commas. An empty request
    // therefore gives a list with one empty text, not an empty list.
    EXPECT_EQ(reply.args[4].toList(), VariantList{QString::fromUtf8(c.entries)});
    EXPECT_TRUE(reply.args[1].isEmpty()) << "the text with the credential never comes back";
    EXPECT_EQ(reply.args[0].toList(), input);
    EXPECT_EQ(reply.args[3].toString(), QStringLiteral("ANA"));
}

// A program without an entry keeps its empty place, so the caller can match entries to programs by
// position: five programs give four commas, and with the third and fourth empty three of them
// stand together. Codes are found regardless of case, as "qnmcontr" shows.
const std::vector<PathCase> pathCases{
    // QNmJedes is not ANA's and QBicargo's entry has a comma: both empty, the others in their places.
    {"TheScreensFive", R"("QNmContr","QBiEmple","QNmJedes","QBicargo","QNmMdeja")",
     "/opt/quorva/bin/qnmcontr -e 1,https://rrhh.example/empleados?Q=123,,,/opt/quorva/bin/qnmmdeja"},
    {"OrderFollowsTheRequest", R"("QNmMdeja", "qnmcontr")",
     "/opt/quorva/bin/qnmmdeja,/opt/quorva/bin/qnmcontr -e 1"},
    {"UnregisteredProgram", R"("QNada","QNmMdeja")", ",/opt/quorva/bin/qnmmdeja"},
    {"NoPrograms", "", ""},
};
QUORVA_ENGINE_TABLE(BuscarPathProgramaArreglo, pathCases);

// ---- ActualizarSueldos ----------------------------------------------------------------------------------

// Company 1: posts with salaries in both tables, contracts in regimes "A", "N" and one of no known
// regime, and assignments in every situation; company 2 one pending assignment that a run for
// company 1 must not touch. The increase is of 15 January 2026 with a POR_PDIR of 25.
class SalaryBase : public BusinessBase
{
protected:
    // Needs a running server, since it writes through direct(); fixtures must call start() first.
    void seed()
    {
        for (const char *post : {"'P100', 2000000", "'JEF1', 3500000", "'PRI1', 2000000"})
            direct(QStringLiteral("INSERT INTO BI_CARGO (COD_EMPR, COD_CARG, SUE_BASI) VALUES (1, %1)")
                       .arg(QLatin1String(post)));
        for (const char *post : {"'P100', 2100000", "'JEF1', 3600000", "'PRI1', 2200000"})
            direct(QStringLiteral("INSERT INTO BI_ACARG (COD_EMPR, COD_CARG, SUE_BAS2) VALUES (1, %1)")
                       .arg(QLatin1String(post)));
        // Contract C10 of employee 10 exists in both companies with different salaries, so a
        // lookup that forgot the company would bring in 9000000 instead of 2500000.
        for (const char *contract : {"1, 10, 'C10', 2500000, 'A'", "1, 11, 'C11', 4000000, 'N'",
                                     "1, 12, 'C12', 1000000, 'X'", "2, 10, 'C10', 9000000, 'A'"})
            direct(QStringLiteral("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, SUE_BASI, REG_SALA) "
                                  "VALUES (%1)")
                       .arg(QLatin1String(contract)));
        struct Assignment
        {
            int company, number;
            double employee;
            const char *contract, *kind, *state;
            Variant until, extensionUntil, increase;
        };
        // An empty Variant stands for a date that is not set, and is turned into NULL when the row
        // is inserted.
        const Variant open;
        // For the increase of 15 January 2026 the pending ones of company 1 are 1, 2, 3, 7 and 8.
        // Number 3 ends on that very day and still counts; number 2 had its last increase a year
        // earlier; number 8 ended in December, but its extension runs to June. The states "P" and
        // "A" both qualify.
        const Assignment assignments[] = {
            {1, 1, 10, "C10", "N", "P", day(2026, 6, 30), open, open},
            {1, 2, 11, "C11", "N", "A", open, open, day(2025, 1, 15)},
            {1, 3, 12, "C12", "N", "A", day(2026, 1, 15), open, open},
            {1, 4, 10, "C10", "N", "C", open, open, open},              // cancelled
            {1, 5, 10, "C10", "N", "A", open, open, day(2026, 2, 1)},   // a later increase already
            {1, 6, 10, "C10", "N", "A", day(2025, 12, 31), open, open}, // ended before the increase
            {1, 7, 13, "C13", "N", "P", open, open, open},              // its contract is missing
            {1, 8, 10, "C10", "P", "A", day(2025, 12, 31), day(2026, 6, 30), open}, // running extension
            {2, 1, 10, "C10", "N", "P", open, open, open},
        };
        for (const Assignment &a : assignments) {
            // SUE_VJEF and SUE_VPRI start at 1, a value no calculation here produces, and the
            // other four salary columns are left unset. An assignment the run skipped can thus be
            // told from one recomputed to 0 or to unknown.
            direct(QStringLiteral("INSERT INTO NM_EASIG (COD_EMPR, RMT_EASI, COD_EMPL, NRO_CONT, COD_CARG, "
                                  "COD_NIVE, TIP_REGI, FEC_DESD, FEC_HAST, FEC_HASP, FEC_INCR, EST_REGI, "
                                  "RMT_NDES, CAR_JEFA, CAR_PRIM, SUE_VJEF, SUE_VPRI) VALUES (:E, :R, :EMPL, "
                                  ":C, 'P100', '05', :T, :D, :H, :HP, :I, :S, 1, 'JEF1', 'PRI1', 1, 1)"),
                   {a.company, a.number, a.employee, QString::fromLatin1(a.contract),
                    QString::fromLatin1(a.kind), day(2025, 6, 1),
                    a.until.isEmpty() ? Variant::null() : a.until,
                    a.extensionUntil.isEmpty() ? Variant::null() : a.extensionUntil,
                    a.increase.isEmpty() ? Variant::null() : a.increase, QString::fromLatin1(a.state)});
        }
    }
    // Assignment -1 asks for every pending assignment of the company; any other number names a
    // single one. The defaults are the increase that seed() was laid out for.
    RpcReply update(const QString &session, int company, int assignment, const Variant &percentage = 25,
                    const Variant &date = day(2026, 1, 15))
    {
        // The user inside the values is ANA whatever the session, so a reply that names another
        // user must have taken the name from the session.
        return local(
            QStringLiteral("ActualizarSueldos"),
            {VariantList{company, assignment, QStringLiteral("ANA"), percentage, date}, Variant::array()},
            session);
    }
    // SUE_EJEF, SUE_RJEF, SUE_VJEF, SUE_EPRI, SUE_RPRI, SUE_VPRI as text ("-" for none), FEC_INCR set.
    QString salaries(int company, int number)
    {
        // The assignment has to exist, because row() gives an empty list otherwise and the
        // elements are read without testing the size.
        const VariantList v = row(QStringLiteral("SELECT SUE_EJEF, SUE_RJEF, SUE_VJEF, SUE_EPRI, SUE_RPRI, "
                                                 "SUE_VPRI, FEC_INCR FROM NM_EASIG WHERE COD_EMPR = :E AND "
                                                 "RMT_EASI = :R"),
                                  {company, number});
        QStringList out;
        // Formatted without decimals, so 500000.0 reads "500000" on either engine and the expected
        // texts can be written by hand.
        for (int i = 0; i < 6; ++i)
            out.append(v[i].isNull() ? QStringLiteral("-") : QString::number(v[i].toDouble(), 'f', 0));
        out.append(v[6].isNull() ? QStringLiteral("-") : QStringLiteral("incr"));
        return out.join(QLatin1Char(' '));
    }
};

// An assignment no run has touched: the two seeded ones, nothing else.
const char *const unchanged = "- - 1 - - 1 -";
// Untouched as well, but seeded with an increase date. The word "incr" says that a date is
// present, not which one.
const char *const unchangedSeen = "- - 1 - - 1 incr";

struct SalaryCase
{
    const char *name;
    // -1 for all the pending ones.
    int assignment;
    Variant percentage;
    Variant date;
    VariantList reply;               // [error, considered, processed]
    std::vector<const char *> after; // salaries() of assignments 1 … 8 of company 1 afterwards
};

// Takes its parameter as BusinessTable does but derives from SalaryBase, and so keeps
// row(statement), which salaries() depends on.
class ActualizarSueldos : public SalaryBase,
                          public ::testing::WithParamInterface<std::tuple<std::string, SalaryCase>>
{
protected:
    void SetUp() override
    {
        start(std::get<0>(GetParam()));
        seed();
    }
};

// Looks at all eight assignments after each run, not just the one asked for, and at the one in
// company 2, so an update that reaches too far is noticed.
TEST_P(ActualizarSueldos, RepliesErrorConsideredProcessedAndRecomputesThePending)
{
    const SalaryCase &c = std::get<1>(GetParam());
    const RpcReply reply = update(m_ana, 1, c.assignment, c.percentage, c.date);
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    ASSERT_EQ(reply.args.size(), 2);
    EXPECT_EQ(reply.args[1].toList(), c.reply) << reply.args[1].debugText().toStdString();
    // Numbers start at 1 and the list at 0, so the expected list must hold eight entries in
    // assignment order.
    for (int number = 1; number <= 8; ++number)
        EXPECT_EQ(salaries(1, number), QString::fromLatin1(c.after[number - 1])) << "assignment " << number;
    EXPECT_EQ(salaries(2, 1), QString::fromLatin1(unchanged));
}

// Regime "A" takes the first table. Contract 2500000 against head post 3500000 gives a difference
// of 1000000; 25 percent of the bonus post's 2000000 gives 500000. Assignments 1 and 8 share the
// contract and so the result.
const char *const first = "2500000 3500000 1000000 2500000 2000000 500000 incr";
// Regime "N": the second table; the related salary below the employee's makes no difference.
const char *const second = "4000000 3600000 0 4000000 2200000 550000 incr";
// A regime of no salary table: the posts' salaries are unknown, and so are the differences.
const char *const third = "1000000 - - 1000000 - - incr";
// The state seed() leaves, used where a run must change nothing. The second and fifth entries show
// a date because those assignments were seeded with one.
const std::vector<const char *> nothingDone{unchanged,     "- - 1 - - 1 incr", unchanged, unchanged,
                                            unchangedSeen, unchanged,          unchanged, unchanged};

// The two counts tell the failures apart. The full run considers 5 and processes 4: number 7 has
// no contract, yet number 8 after it is still done. A single assignment that is not pending or
// lacks its contract counts as considered, 1 and 0. One that does not exist, a missing date or an
// unreadable percentage gives 0 and 0. The percentage is accepted as the text "25", unlike the
// amounts of InsertaHeasi.
const std::vector<SalaryCase> salaryCases{
    {"EveryPendingOne",
     -1,
     25,
     day(2026, 1, 15),
     {"Asignación 7: no existe el contrato C13 del empleado 13", 5, 4},
     {first, second, third, unchanged, unchangedSeen, unchanged, unchanged, first}},
    {"OnePending",
     1,
     25,
     day(2026, 1, 15),
     {"", 1, 1},
     {first, nothingDone[1], unchanged, unchanged, unchangedSeen, unchanged, unchanged, unchanged}},
    {"PercentageAsText",
     1,
     "25",
     day(2026, 1, 15),
     {"", 1, 1},
     {first, nothingDone[1], unchanged, unchanged, unchangedSeen, unchanged, unchanged, unchanged}},
    {"OneCancelled",
     4,
     25,
     day(2026, 1, 15),
     {"La asignación 4 no está pendiente de actualización de sueldos", 1, 0},
     nothingDone},
    {"OneThatEndedBeforeTheIncrease",
     6,
     25,
     day(2026, 1, 15),
     {"La asignación 6 no está pendiente de actualización de sueldos", 1, 0},
     nothingDone},
    {"OneWithoutContract",
     7,
     25,
     day(2026, 1, 15),
     {"Asignación 7: no existe el contrato C13 del empleado 13", 1, 0},
     nothingDone},
    {"OneThatDoesNotExist",
     99,
     25,
     day(2026, 1, 15),
     {"La asignación 99 no existe en la empresa 1", 0, 0},
     nothingDone},
    {"NoIncreaseDate", -1, 25, DateTime(), {"Falta la fecha del último incremento", 0, 0}, nothingDone},
    {"PercentageNotANumber",
     -1,
     "veinte",
     day(2026, 1, 15),
     {"El porcentaje \"veinte\" no es un número", 0, 0},
     nothingDone},
};
QUORVA_ENGINE_TABLE(ActualizarSueldos, salaryCases);

class ActualizarSueldosRuns : public SalaryBase, public ::testing::WithParamInterface<std::string>
{
protected:
    void SetUp() override
    {
        start(GetParam());
        seed();
    }
};

// The first run sets the increase date on what it processes, which takes those four out of the
// next run for the same date. Repeating a run is therefore harmless to finished assignments and
// retries the failed one, with the same error.
TEST_P(ActualizarSueldosRuns, ASecondRunFindsOnlyWhatTheFirstCouldNotDoAndStampsTheUser)
{
    // Given every pending assignment updated, when the same increase is run again, then only the one
    // without a contract is still pending.
    ASSERT_EQ(update(m_ana, 1, -1).args[1].toList().value(2).toInt(), 4);
    // The seed writes neither of these columns, so the four rows can only have been marked by the
    // run.
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT COUNT(*) FROM NM_EASIG WHERE ACT_USUA = 'ANA' AND ACT_ESTA = 'M'"))
            .toInt(),
        4);
    const RpcReply again = update(m_ana, 1, -1);
    EXPECT_EQ(again.args[1].toList(),
              (VariantList{QStringLiteral("Asignación 7: no existe el contrato C13 del empleado 13"), 1, 0}));
}

// Company 2 has a pending assignment, so without the access rule the run would consider it. The
// refusal comes in the usual three-part reply with both counts at 0.
TEST_P(ActualizarSueldosRuns, RefuseACompanyOfSomebodyElse)
{
    const QString luis = BusinessBase::login(QStringLiteral("LUIS"), QStringLiteral("clave-luis"));
    const RpcReply reply = update(luis, 2, -1);
    EXPECT_EQ(reply.args[1].toList(),
              (VariantList{QStringLiteral("El usuario LUIS no tiene acceso a la empresa 2"), 0, 0}));
    EXPECT_EQ(salaries(2, 1), QString::fromLatin1(unchanged));
}
QUORVA_ENGINES(ActualizarSueldosRuns);

struct ComputeCase
{
    // Becomes part of the test's name through the generator below, so it must be unique and hold
    // nothing but letters, digits and underscores.
    const char *name;
    SalaryUpdate::Inputs in;
    // No value means that the amount cannot be known, which is different from a difference of 0.
    std::optional<double> headDifference, bonus;
};

class SalaryCompute : public ::testing::TestWithParam<ComputeCase>
{
};

// The contract salary and the two post salaries must pass through unchanged, the contract salary
// into two columns. The difference and the bonus are the computed ones, and an absent value
// matches only an absent value.
TEST_P(SalaryCompute, RecomputesTheDifferences)
{
    const ComputeCase &c = GetParam();
    const SalaryUpdate::Columns out = SalaryUpdate::compute(c.in);
    EXPECT_EQ(out.headEmployeeSalary, c.in.contractSalary);
    EXPECT_EQ(out.bonusEmployeeSalary, c.in.contractSalary);
    EXPECT_EQ(out.headPostSalary, c.in.headPostSalary);
    EXPECT_EQ(out.bonusPostSalary, c.in.bonusPostSalary);
    EXPECT_EQ(out.headDifference, c.headDifference);
    EXPECT_EQ(out.bonus, c.bonus);
}

// The inputs are contract salary, head post salary, bonus post salary and percentage. Halves go to
// the even neighbour: 50 percent of 1000001 is 500000.5 and gives 500000, while 1000003 gives
// 500001.5 and so 500002. A missing post salary blanks only its own result; a missing contract
// salary blanks both, even the bonus, whose post salary is known.
INSTANTIATE_TEST_SUITE_P(
    Rules, SalaryCompute,
    ::testing::Values(
        ComputeCase{"QuarterOfTwoMillion", {1500000, 2500000, 2000000, 25}, 1000000, 500000},
        ComputeCase{"HalfRoundsDownToEven", {1000000, 1000000, 1000001, 50}, 0, 500000},
        ComputeCase{"HalfRoundsUpToEven", {1000000, 1000000, 1000003, 50}, 0, 500002},
        ComputeCase{"RelatedBelowOwnIsNoDifference", {3000000, 2000000, 2000000, 10}, 0, 200000},
        ComputeCase{"NoHeadPostSalary", {3000000, std::nullopt, 2000000, 10}, std::nullopt, 200000},
        ComputeCase{"NoBonusPost", {3000000, 3500000, std::nullopt, 10}, 500000, std::nullopt},
        ComputeCase{"NoContractSalary", {std::nullopt, 3500000, 2000000, 10}, std::nullopt, std::nullopt}),
    [](const ::testing::TestParamInfo<ComputeCase> &row) { return std::string(row.param.name); });

// ---- Generic --------------------------------------------------------------------------------------------

struct GenericCase
{
    const char *name;
    // The function's name first, then its inputs.
    VariantList request;
    // 0 when the function answered, 1 when it was refused.
    int status;
    VariantList reply; // exact; a DateTime element only says "a date-time"
};

using Generic = BusinessTable<GenericCase>;

TEST_P(Generic, AnswersStatusAndErrorTextThenResults)
{
    // The stored value has blanks around it and is expected back as "25".
    direct(
        QStringLiteral("INSERT INTO NM_VARIG (COD_EMPR, COD_VARI, VAL_VARI) VALUES (1, 'POR_PDIR', ' 25 ')"));
    // A variable that exists without a value, which must be reported differently from one that
    // does not exist.
    direct(QStringLiteral("INSERT INTO NM_VARIG (COD_EMPR, COD_VARI, VAL_VARI) VALUES (1, 'VACIA', NULL)"));
    direct(QStringLiteral("INSERT INTO QV_PARAM (COD_EMPR, COD_PARA, VAL_PARA) VALUES (1, 'Q0000017', 'S')"));
    const GenericCase &c = row();
    const RpcReply reply = call(QStringLiteral("Generic"), {c.request, Variant::array()}, m_ana);
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_TRUE(reply.result.isIdentical(Variant(c.status)));
    const VariantList out = reply.args[1].toList();
    ASSERT_EQ(out.size(), c.reply.size()) << reply.args[1].debugText().toStdString();
    for (int i = 0; i < out.size(); ++i) {
        // The expected time was read when the table was built, before the call was made, so the
        // values cannot be compared; the type is what counts.
        if (c.reply[i].type() == VarType::DateTime)
            EXPECT_EQ(out[i].type(), VarType::DateTime);
        else
            EXPECT_TRUE(out[i].isIdentical(c.reply[i])) << i << ": " << out[i].debugText().toStdString();
    }
}

// A successful reply opens with an empty error text followed by the results; a refusal holds the
// error text alone. The number of inputs leaves out the name, so {"VariableEmpresa", 1} counts as
// 1 value. A company given as the text "1" is refused. "Funciones" is compared exactly, order
// included, so a function added to the server's list must be added to that row.
const std::vector<GenericCase> genericCases{
    {"FechaServidor", {"FechaServidor"}, 0, {"", DateTime::currentDateTime()}},
    {"NamesIgnoreCase", {"fechaSERVIDOR"}, 0, {"", DateTime::currentDateTime()}},
    {"VersionServidor", {"VersionServidor"}, 0, {"", serverVersion()}},
    {"VariableEmpresa", {"VariableEmpresa", 1, "POR_PDIR"}, 0, {"", "25"}},
    {"VariableMissing", {"VariableEmpresa", 1, "NADA"}, 1, {"Variable [NADA] No Existe"}},
    {"VariableWithoutValue",
     {"VariableEmpresa", 1, "VACIA"},
     1,
     {"Valor de la Variable [VACIA] No Definido"}},
    {"VariableOfAnotherCompany", {"VariableEmpresa", 2, "POR_PDIR"}, 1, {"Variable [POR_PDIR] No Existe"}},
    {"ParametroEmpresa", {"ParametroEmpresa", 1, "Q0000017"}, 0, {"", "S"}},
    {"ParameterMissing",
     {"ParametroEmpresa", 2, "Q0000017"},
     1,
     {"El parámetro Q0000017 no existe en la empresa 2"}},
    {"TooFewInputs", {"VariableEmpresa", 1}, 1, {"La función VariableEmpresa recibe 2 valores, no 1"}},
    {"TextForCompany",
     {"VariableEmpresa", "1", "POR_PDIR"},
     1,
     {"La función VariableEmpresa: el valor 1 debe ser un número entero, no String"}},
    {"Funciones",
     {"Funciones"},
     0,
     {"", "FechaServidor", "VersionServidor", "MotorBaseDatos", "VariableEmpresa", "ParametroEmpresa",
      "Funciones"}},
    {"UnknownName", {"Nada"}, 1, {"Función remota desconocida: 'Nada'"}},
    {"NoName", {}, 1, {"Falta el nombre de la función remota"}},
};
QUORVA_ENGINE_TABLE(Generic, genericCases);

using GenericEngine = BusinessFixture;

// Kept out of the table because the expected code depends on the engine parameter. The last two
// texts vary with the installation and are only required not to be empty.
TEST_P(GenericEngine, MotorBaseDatosNamesTheEngineTheServerRunsOn)
{
    const RpcReply reply =
        local(QStringLiteral("Generic"), {VariantList{"MotorBaseDatos"}, Variant::array()}, m_ana);
    EXPECT_TRUE(reply.result.isIdentical(Variant(0)));
    const VariantList out = reply.args[1].toList();
    ASSERT_EQ(out.size(), 4);
    // Any parameter other than "postgresql" is taken to be SQLite; a third engine would need its
    // own code here.
    EXPECT_EQ(out[1].toString(),
              GetParam() == "postgresql" ? QStringLiteral("PG") : QStringLiteral("SQLITE"));
    EXPECT_FALSE(out[2].toString().isEmpty());
    EXPECT_FALSE(out[3].toString().isEmpty());
}
QUORVA_ENGINES(GenericEngine);

// ---- sessions and bad calls -----------------------------------------------------------------------------

struct CallCase
{
    const char *name;
    const char *method;
    VariantList args;
    const char *error; // with a valid session; empty when the call is answered
};

using BusinessCalls = BusinessTable<CallCase>;

// Sends the same call twice, first with an unknown session and then with ANA's. Only acceptance of
// the call is judged, not what the answer says.
TEST_P(BusinessCalls, NeedASessionAndTheirArguments)
{
    const CallCase &c = row();
    // The rows with bad arguments get the session error here as well, so the session must be
    // examined before the arguments.
    const RpcReply without = call(QString::fromLatin1(c.method), c.args, QStringLiteral("sin-sesion"));
    EXPECT_FALSE(without.ok);
    EXPECT_EQ(without.error, sessionRefused);
    const RpcReply with = call(QString::fromLatin1(c.method), c.args, m_ana);
    if (*c.error) {
        EXPECT_FALSE(with.ok);
        EXPECT_EQ(with.error, QString::fromUtf8(c.error));
    } else {
        EXPECT_TRUE(with.ok) << with.error.toStdString();
    }
}

// The errors in this table make the call itself fail, unlike the refusals told inside an answer.
// The two kinds differ by method: a wrongly typed element fails ObtValDigiFlag outright, whereas
// GrabarNovedad answers it with true and a reason. historyRow() and novelty() run while the table
// is built, so historyColumns() must already be usable during static initialisation.
const std::vector<CallCase> callCases{
    {"InsertaHeasi", "InsertaHeasi", {historyRow(), Variant::array()}, ""},
    {"InsertaHeasiWithoutReply", "InsertaHeasi", {historyRow()}, "InsertaHeasi recibe 2 argumentos, no 1"},
    {"GrabarNovedad", "GrabarNovedad", {novelty(1, "1105", "N", false), Variant::array()}, ""},
    {"ObtValDigiFlag", "ObtValDigiFlag", {VariantList{"Q0000017", 1}, Variant::array()}, ""},
    {"ObtValDigiFlagWithTextCompany",
     "ObtValDigiFlag",
     {VariantList{"Q0000017", "1"}, Variant::array()},
     "ObtValDigiFlag: el elemento 1 del parámetro debe ser un número entero, no String"},
    {"BuscarPathProgramaArreglo",
     "BuscarPathProgramaArreglo",
     {VariantList{"\"QNmContr\""}, "", "C", "ANA", Variant()},
     ""},
    {"BuscarPathProgramaArregloWithoutList",
     "BuscarPathProgramaArreglo",
     {"\"QNmContr\"", "", "C", "ANA", Variant()},
     "BuscarPathProgramaArreglo: los programas debe ser un arreglo"},
    {"ActualizarSueldos",
     "ActualizarSueldos",
     {VariantList{1, -1, "ANA", 25, day(2026, 1, 15)}, Variant::array()},
     ""},
    {"Generic", "Generic", {VariantList{"FechaServidor"}, Variant::array()}, ""},
    {"GenericWithTextRequest",
     "Generic",
     {"FechaServidor", Variant::array()},
     "Generic: la solicitud debe ser un arreglo"},
};
QUORVA_ENGINE_TABLE(BusinessCalls, callCases);

// One list text and the codes expected from it, in order.
struct CodesCase
{
    const char *name;
    const char *list;
    QStringList codes;
};

class ProgramCodes : public ::testing::TestWithParam<CodesCase>
{
};

TEST_P(ProgramCodes, AreReadFromTheQuotedList)
{
    EXPECT_EQ(BusinessMethods::programCodes(QString::fromUtf8(GetParam().list)), GetParam().codes);
}

// Quotes are optional and blanks around a code are dropped. An empty place between two commas
// stays as an empty code, which BuscarPathProgramaArreglo needs to keep its entries in position,
// but a wholly blank text gives no codes at all rather than one empty code.
INSTANTIATE_TEST_SUITE_P(
    Lists, ProgramCodes,
    ::testing::Values(CodesCase{"Quoted", R"("QNmContr","QBiEmple")", {"QNmContr", "QBiEmple"}},
                      CodesCase{"BlanksAround", R"( "QNmContr" , "QBiEmple" )", {"QNmContr", "QBiEmple"}},
                      CodesCase{"Unquoted", "QNmContr", {"QNmContr"}},
                      CodesCase{"EmptyPlaceKept", R"("QNmContr",,"QBiEmple")", {"QNmContr", "", "QBiEmple"}},
                      CodesCase{"Empty", "  ", {}}),
    [](const ::testing::TestParamInfo<CodesCase> &row) { return std::string(row.param.name); });

} // namespace
