/*
 * Exercises the provider calls of the application server end to end: a RemoteProviderServer client
 * fetches packets through the test transport, sends back deltas, runs statements and asks for
 * parameters. Each test starts from a freshly started server with three rows in NM_EASIG and two
 * sessions, ANA's for the client and LUIS's for interfering changes. The apply tests share one
 * path: fetch a row, let LUIS change the table, build a DeltaRow from the values fetched earlier,
 * apply it, then compare the ApplyResult with what the table holds. Results are checked against
 * the tables through the fixture's own SQL helpers, not only through the provider under test.
 * Suites take the engine name as parameter, and the table-driven ones pair it with a case row.
 */
#include "appserver/db/database.h"
#include "appserver/db/suitequery.h"
#include "appserver/server/useraccounts.h"
#include "appservertestsupport.h"
#include "platform/core/exception.h"
#include "platform/rpc/cborcodec.h"
#include "platform/rpc/packetcodec.h"
#include "platform/rpc/remoteproviderserver.h"
#include "platform/rpc/rpcendpoint.h"

#include <gtest/gtest.h>

using namespace quorva;
using namespace quorva::appserver;
using namespace quorva::test;

namespace {

const QString assignmentProvider = QStringLiteral("DtsPNmEasig");
// The tests address these columns by position: 2 is OBS_ERVA and 3 is SUE_EJEF. Reordering the
// list would silently make them edit or check another column.
const QString oneAssignment = QStringLiteral("SELECT COD_EMPR, RMT_EASI, OBS_ERVA, SUE_EJEF, FEC_HAST FROM "
                                             "NM_EASIG WHERE COD_EMPR = 1 AND RMT_EASI = :R");

// Provider calls the way the module makes them: the platform's client over HTTP, with a session.
class ProviderTest : public AppServerBase
{
protected:
    // The base start must run first, because the login and the client both use what it sets up. It
    // hides the base method of the same name, so the call inside is qualified; without that it
    // would recurse.
    void start(const std::string &engine)
    {
        AppServerBase::start(engine);
        m_luis = login(QStringLiteral("LUIS"), QStringLiteral("clave-luis"));
        // The session comes from a callback that reads m_ana whenever it is called, so no copy of
        // it is fixed here.
        m_providers = std::make_unique<RemoteProviderServer>(
            *m_transport, QString::fromLatin1(ApplicationServer::serverProgId), [this] { return m_ana; });
        // Rows differ only in number, date and remark: r = 2 gives RMT_EASI 2, FEC_DESD 2 March
        // 2024 and 'original 2'. SUE_EJEF is 1000 in each of them and FEC_HAST is not set. Later
        // tests count on exactly three rows and on these values.
        for (int r = 1; r <= 3; ++r) {
            exec(QStringLiteral(
                     "INSERT INTO NM_EASIG (COD_EMPR, RMT_EASI, COD_EMPL, COD_CARG, COD_NIVE, TIP_REGI, "
                     "FEC_DESD, EST_REGI, RMT_NDES, OBS_ERVA, SUE_EJEF) VALUES (1, :R, 10, 'C1', '01', 'T', "
                     ":F, 'P', 1, :O, 1000)"),
                 {r, DateTime::encodeDate(2024, 3, r), QStringLiteral("original %1").arg(r)});
        }
    }

    // Builds a list of one input parameter. Its type is left Unknown, so the value's own type is
    // all the server is told.
    static ParamList params(const QString &name, const Variant &value)
    {
        return {Param{name, FieldType::Unknown, ParamType::Input, value}};
    }

    DataPacket fetchAssignment(int r)
    {
        ParamList p = params(QStringLiteral("R"), r);
        return m_providers->fetch(assignmentProvider, oneAssignment, p);
    }

    // A change of the fetched row: `changes` maps field positions to new values.
    static DeltaRow modify(const VariantList &fetched, const QList<QPair<int, Variant>> &changes)
    {
        // Old and new values both start as the fetched row, and one flag per field tells which
        // positions differ. With {{2, "de Ana"}} only newValues[2] and changed[2] are touched,
        // while oldValues[2] keeps the fetched text that the server compares for conflicts.
        // Positions are not checked, so they must lie within the fetched row.
        DeltaRow row;
        row.kind = UpdateKind::Modify;
        row.oldValues = fetched;
        row.newValues = fetched;
        row.changed = QList<bool>(fetched.size(), false);
        for (const auto &[index, value] : changes) {
            row.newValues[index] = value;
            row.changed[index] = true;
        }
        return row;
    }

    // Someone else's change, through their own session.
    void otherUserRuns(const QString &statement)
    {
        // Sent with m_luis and outside the provider client, so the server sees a second user. The
        // change is already made when this returns, which lets a test place it exactly between a
        // fetch and an apply.
        const RpcReply reply =
            call(QStringLiteral("EjecutarSQL"), {VariantList{statement}, Variant(), QString()}, m_luis);
        // A fatal assertion leaves only this helper. The calling test is marked as failed but runs
        // on.
        ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    }

    QString m_luis;
    std::unique_ptr<RemoteProviderServer> m_providers;
};

// Tests whose single parameter is the engine name; the server is started on that engine before
// each of them.
class Providers : public ProviderTest, public ::testing::WithParamInterface<std::string>
{
protected:
    void SetUp() override { start(GetParam()); }
};

// Base for table-driven suites: the parameter is a pair of engine name and case row, of which
// SetUp uses the first and the test body reads the second through row(). GetParam needs `this->`
// here because its base class depends on the template argument.
template<typename Case>
class ProviderTable : public ProviderTest, public ::testing::WithParamInterface<std::tuple<std::string, Case>>
{
protected:
    void SetUp() override { start(std::get<0>(this->GetParam())); }
    const Case &row() const { return std::get<1>(this->GetParam()); }
};

// ---- fetch ----------------------------------------------------------------------------------------------

TEST_P(Providers, FetchDescribesColumnsFromTheSchema)
{
    // The statement mixes the sources a column can have: the main table, a joined table, an
    // arithmetic expression and an aggregate. Grouping by RMT_EASI keeps the three assignments
    // apart, so three rows are expected.
    ParamList p = params(QStringLiteral("E"), 1);
    const DataPacket packet = m_providers->fetch(
        assignmentProvider,
        QStringLiteral("SELECT A.COD_EMPR, A.RMT_EASI, A.COD_CARG, A.FEC_DESD, A.SUE_EJEF, E.NOM_EMPR, "
                       "A.RMT_EASI * 2 AS DOBLE, MAX(A.FEC_DESD) AS ULTIMA FROM NM_EASIG A, GN_EMPRE E "
                       "WHERE E.COD_EMPR = A.COD_EMPR AND A.COD_EMPR = :E GROUP BY A.COD_EMPR, A.RMT_EASI, "
                       "A.COD_CARG, A.FEC_DESD, A.SUE_EJEF, E.NOM_EMPR ORDER BY A.RMT_EASI"),
        p);
    // name, type, size, required, key, read-only
    const QList<FieldDef> expected{
        {QStringLiteral("COD_EMPR"), FieldType::SmallInt, 0, true, true, false},
        {QStringLiteral("RMT_EASI"), FieldType::Integer, 0, true, true, false},
        {QStringLiteral("COD_CARG"), FieldType::String, 6, true, false, false},
        {QStringLiteral("FEC_DESD"), FieldType::DateTime, 0, true, false, false},
        {QStringLiteral("SUE_EJEF"), FieldType::Float, 0, false, false, false},
        {QStringLiteral("NOM_EMPR"), FieldType::String, 80, false, false, true},
        {QStringLiteral("DOBLE"), FieldType::LargeInt, 0, false, false, true, false},
        {QStringLiteral("ULTIMA"), FieldType::DateTime, 0, false, false, true, false},
    };
    // Fatal on purpose, since the loop below indexes both lists by the same position.
    ASSERT_EQ(packet.fields.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(packet.fields[i], expected[i]) << packet.fields[i].name.toStdString();
    ASSERT_EQ(packet.rows.size(), 3);
    const VariantList &first = packet.rows[0];
    // The expected values are built with the exact type each column should deliver: a 16-bit
    // integer for the SmallInt, a 64-bit one for the LargeInt. The first row is assignment 1, so
    // DOBLE is 1 * 2 = 2, and ULTIMA, the maximum of a group of one row, equals that row's own
    // FEC_DESD.
    EXPECT_TRUE(first[0].isIdentical(Variant(std::int16_t(1))));
    EXPECT_TRUE(first[1].isIdentical(Variant(1)));
    EXPECT_TRUE(first[3].isIdentical(Variant(DateTime::encodeDate(2024, 3, 1))));
    EXPECT_TRUE(first[4].isIdentical(Variant(1000.0)));
    EXPECT_TRUE(first[5].isIdentical(Variant("Empresa Uno")));
    EXPECT_TRUE(first[6].isIdentical(Variant(std::int64_t(2))));
    EXPECT_TRUE(first[7].isIdentical(Variant(DateTime::encodeDate(2024, 3, 1))));
}

// A reply that goes onto the wire gets the rows written as they are read; its bytes must be those of the
// same packet encoded from its values, as an in-process caller gets it, whatever the columns hold (the
// sealed mailbox password and the literal columns typed by their values take the values' road).
TEST_P(Providers, FetchOnTheWireIsTheEncodingOfTheSamePacket)
{
    // These changes give the encoders something to disagree on: text beyond ASCII, a NULL in a
    // text column and a number with decimals.
    exec(QStringLiteral("UPDATE NM_EASIG SET OBS_ERVA = 'Ñandú, señal ámbar €' WHERE RMT_EASI = 2"));
    exec(QStringLiteral("UPDATE NM_EASIG SET OBS_ERVA = NULL, SUE_EJEF = 1234.5678 WHERE RMT_EASI = 3"));
    // Gives the statement on PAS_MBOX a sealed value to open; without it that column would have
    // none from this test.
    UserAccounts::setMailboxPassword(m_server->database(), testCipher(), QStringLiteral("ANA"),
                                     QStringLiteral("secreto"));
    // The last statement matches nothing, as the highest RMT_EASI is 3, and so covers a packet
    // with fields but no rows.
    const QString statements[] = {
        QStringLiteral("SELECT * FROM NM_EASIG ORDER BY RMT_EASI"),
        QStringLiteral("SELECT A.COD_EMPR, A.RMT_EASI, A.FEC_DESD, E.NOM_EMPR, A.RMT_EASI * 2 AS DOBLE FROM "
                       "NM_EASIG A, GN_EMPRE E WHERE E.COD_EMPR = A.COD_EMPR ORDER BY A.RMT_EASI"),
        QStringLiteral("SELECT COD_USUA, PAS_MBOX FROM GN_USUAR ORDER BY COD_USUA"),
        QStringLiteral("SELECT RMT_EASI, 'texto' AS LITERAL, NULL AS NADA FROM NM_EASIG ORDER BY RMT_EASI"),
        QStringLiteral("SELECT OBS_ERVA FROM NM_EASIG WHERE RMT_EASI > 99"),
    };
    for (const QString &text : statements) {
        // The request goes straight to the server object, so both forms of the reply can be
        // inspected before any transport turns them into bytes.
        RpcRequest request{QString::fromLatin1(ApplicationServer::serverProgId),
                           QStringLiteral("ProviderFetch"),
                           m_ana,
                           {QStringLiteral("DtsPNmEasig"), text, PacketCodec::encodeParams({})}};
        // With replyEncoded left at its default the reply carries values. The empty encodedResult
        // confirms it, so the bytes made from this reply can serve as the reference.
        const RpcReply asValues = m_server->handle(request);
        ASSERT_TRUE(asValues.ok) << asValues.error.toStdString();
        ASSERT_TRUE(asValues.encodedResult.isEmpty());
        const QByteArray expected = CborCodec::encodeReply(asValues);

        request.replyEncoded = true;
        const RpcReply written = m_server->handle(request);
        // Proves that the other road was really taken. If the server ignored the flag, the
        // comparison below would pass by comparing the reference with itself.
        ASSERT_FALSE(written.encodedResult.isEmpty()) << text.toStdString();
        EXPECT_EQ(CborCodec::encodeReply(written).toHex(), expected.toHex()) << text.toStdString();
        // The flag is put back before the request is encoded, and the endpoint must arrive at the
        // same bytes when it answers the whole encoded request. Hex keeps a failed comparison of
        // binary data readable.
        request.replyEncoded = false;
        EXPECT_EQ(RpcEndpoint::answer(*m_server, CborCodec::encodeRequest(request)).body.toHex(),
                  expected.toHex())
            << text.toStdString();
    }
}

// The row limit holds on both roads of a fetch: as many rows as it allows come, one more is refused.
TEST_P(Providers, FetchRowLimitHoldsOnBothRoads)
{
    // Both limits meet the same three rows: 3 is exactly enough, 2 is one too few. Together they
    // pin the boundary, so an off-by-one in either direction fails.
    for (const int limit : {3, 2}) {
        ServerSettings settings;
        settings.cipher = testCipher();
        settings.maxFetchRows = limit;
        // A second server on the fixture's database, needed because the limit is part of the
        // settings given at creation. ANA's session was opened on the first server and must be
        // accepted here too, or the case with limit 3 would fail.
        const std::unique_ptr<ApplicationServer> server = ApplicationServer::create(m_url, settings);
        for (const bool encoded : {false, true}) {
            RpcRequest request{QString::fromLatin1(ApplicationServer::serverProgId),
                               QStringLiteral("ProviderFetch"),
                               m_ana,
                               {QStringLiteral("DtsPNmEasig"),
                                QStringLiteral("SELECT RMT_EASI, OBS_ERVA FROM NM_EASIG"),
                                PacketCodec::encodeParams({})}};
            request.replyEncoded = encoded;
            const RpcReply reply = server->handle(request);
            if (limit == 3) {
                ASSERT_TRUE(reply.ok) << reply.error.toStdString();
                // The packet sits in a different member of the reply on each road, so each needs
                // its own decoder.
                const DataPacket packet = encoded ? PacketCodec::decodeEncodedPacket(reply.encodedResult)
                                                  : PacketCodec::decodePacket(reply.result);
                EXPECT_EQ(packet.rows.size(), 3) << encoded;
            } else {
                EXPECT_FALSE(reply.ok) << encoded;
                EXPECT_EQ(reply.error,
                          QStringLiteral("La consulta devuelve más de 2 registros; restrinja la consulta"));
                // Rows read before the limit was hit must not stay behind as half a packet in a
                // refused reply.
                EXPECT_TRUE(reply.encodedResult.isEmpty());
            }
        }
    }
}

// Each name gets the same harmless query, so only the name is tested; one the server did not know
// would raise an error instead. The count is 1 for company 1 and must arrive as a 64-bit integer
// on every engine.
TEST_P(Providers, EveryProviderTheModuleNamesAnswers)
{
    const char *const names[] = {"DtsPNmEasig",    "DtsPTemporal", "DtsPAcNivel",  "DtsPNmPacar",
                                 "DtsPBiCargoRol", "DtsAcPlant",   "DtsBiRtemp",   "DtsPEmpresa",
                                 "DtsGnEmpre",     "DtsPGnUempr",  "DtsPExpExcel", "DtsPGnNotas",
                                 "DtsPGnNfile",    "DtsPGnConot",  "DtsPExiste",   "DtsPGnUsuar"};
    for (const char *name : names) {
        ParamList p = params(QStringLiteral("E"), 1);
        const DataPacket packet = m_providers->fetch(
            QString::fromLatin1(name),
            QStringLiteral("SELECT COUNT(*) AS CUENTA FROM GN_EMPRE WHERE COD_EMPR = :E"), p);
        ASSERT_EQ(packet.rows.size(), 1) << name;
        EXPECT_TRUE(packet.rows[0][0].isIdentical(Variant(std::int64_t(1)))) << name;
    }
}

TEST_P(Providers, FetchWithoutTextRunsTheProvidersStatement)
{
    ParamList none;
    // An empty text selects the statement the provider itself holds, here the one that lists both
    // companies. The name is written in lower case to check that lookup ignores case.
    const DataPacket packet = m_providers->fetch(QStringLiteral("dtsgnempre"), QString(), none);
    EXPECT_EQ(packet.rows.size(), 2);
    // value() returns a default field when the position does not exist, so a shorter field list
    // fails the comparison instead of reading out of range.
    EXPECT_EQ(packet.fields.value(3).name, QStringLiteral("COD_EMPR"));
}

// One fetch that must be refused, with the complete message expected. The texts are UTF-8, since
// the messages contain accented letters, and the test converts statement and error accordingly.
struct RefusedFetch
{
    const char *name;
    const char *provider;
    const char *statement;
    const char *error;
};

using FetchRefuses = ProviderTable<RefusedFetch>;

TEST_P(FetchRefuses, AnythingButOneReadingStatement)
{
    const RefusedFetch &c = row();
    ParamList none;
    // Only the project's Exception is caught, and its whole message is compared, so a refusal for
    // the wrong reason fails too. A fetch that returns normally reaches ADD_FAILURE.
    try {
        m_providers->fetch(QString::fromLatin1(c.provider), QString::fromUtf8(c.statement), none);
        ADD_FAILURE() << "the fetch ran";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QString::fromUtf8(c.error));
    }
    // A correct message is not enough, as the statement might have run before it was refused. An
    // executed DELETE on GN_EMPRE would leave fewer than 2 companies, and the INSERT of company 9
    // would make them 3.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE")).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM NM_EASIG")).toInt(), 3);
}

// The cases cover several grounds for refusal: more than one statement, even when both only read;
// a write, also when a common table expression stands before it; a table reserved for the server,
// also inside a subquery; a parameter without a value; and a provider that is unknown or has no
// statement of its own. When adding a row, copy the server's message exactly.
const std::vector<RefusedFetch> refusedFetches{
    {"SecondStatement", "DtsPTemporal", "SELECT * FROM GN_EMPRE; DELETE GN_EMPRE",
     "Se admite una sola sentencia SQL por llamada"},
    {"SecondSelect", "DtsPTemporal", "SELECT 1 FROM GN_EMPRE; SELECT 2 FROM GN_EMPRE",
     "Se admite una sola sentencia SQL por llamada"},
    {"Delete", "DtsPTemporal", "DELETE GN_EMPRE", "Una consulta solo puede leer datos: se esperaba SELECT"},
    {"Update", "DtsPNmEasig", "UPDATE NM_EASIG SET OBS_ERVA = 'x'",
     "Una consulta solo puede leer datos: se esperaba SELECT"},
    {"Insert", "DtsPTemporal", "INSERT INTO GN_EMPRE (COD_EMPR) VALUES (9)",
     "Una consulta solo puede leer datos: se esperaba SELECT"},
    {"WriteBehindCommonTable", "DtsPTemporal", "WITH X AS (SELECT 1) DELETE FROM GN_EMPRE",
     "Una consulta solo puede leer datos: se esperaba SELECT"},
    {"Pragma", "DtsPTemporal", "PRAGMA query_only = 0",
     "Una consulta solo puede leer datos: se esperaba SELECT"},
    {"ServerTable", "DtsPTemporal", "SELECT * FROM QV_SESION",
     "Sentencia no permitida: la tabla QV_SESION es de uso exclusivo del servidor"},
    {"ServerTableInSubquery", "DtsPTemporal",
     "SELECT COD_EMPR FROM GN_EMPRE WHERE EXISTS (SELECT 1 FROM QV_SESION)",
     "Sentencia no permitida: la tabla QV_SESION es de uso exclusivo del servidor"},
    {"MissingParameter", "DtsPTemporal", "SELECT * FROM GN_EMPRE WHERE COD_EMPR = :X",
     "Falta el valor del parámetro :X"},
    {"ScratchProviderWithoutText", "DtsPTemporal", "",
     "El proveedor DtsPTemporal no tiene una sentencia propia; envíe la consulta"},
    {"UnknownProvider", "DtsPNada", "SELECT 1", "Proveedor desconocido: 'DtsPNada'"},
};
QUORVA_ENGINE_TABLE(FetchRefuses, refusedFetches);

// Has no expected result of its own: every case must satisfy the same condition, that no returned
// value contains the hash marker.
struct HiddenCase
{
    const char *name;
    const char *statement;
};

using CredentialHash = ProviderTable<HiddenCase>;

// The statements may succeed with any number of rows, none included, because only the returned
// values matter. Each value is turned into text and searched, whatever its column is called, so an
// alias or an expression cannot hide the hash.
TEST_P(CredentialHash, IsNeverReturnedNorProbed)
{
    ParamList none;
    const DataPacket packet =
        m_providers->fetch(QStringLiteral("DtsPGnUsuar"), QString::fromUtf8(row().statement), none);
    for (const VariantList &r : packet.rows) {
        for (const Variant &v : r)
            EXPECT_FALSE(varToStr(v).contains(QLatin1String("argon2"))) << varToStr(v).toStdString();
    }
}

// The cases reach the column by different ways: star, name, quoted name with alias, expression,
// subquery and condition. In the expression the first 20 characters are taken, which would still
// hold the 7 characters of '$argon2', so the search would notice them.
const std::vector<HiddenCase> hiddenCases{
    {"Star", "SELECT * FROM GN_USUAR"},
    {"ByName", "SELECT COD_USUA, HAS_CLAV FROM GN_USUAR"},
    {"QuotedAndAliased", "SELECT U.\"HAS_CLAV\" AS H FROM GN_USUAR U"},
    {"InAnExpression", "SELECT SUBSTR(HAS_CLAV, 1, 20) || 'x' AS H FROM GN_USUAR"},
    {"InASubquery", "SELECT (SELECT MAX(HAS_CLAV) FROM GN_USUAR) AS H FROM GN_EMPRE"},
    {"ProbedInTheCondition",
     "SELECT COD_USUA FROM GN_USUAR WHERE HAS_CLAV LIKE '$argon2%' OR HAS_CLAV IS NOT NULL"},
};
QUORVA_ENGINE_TABLE(CredentialHash, hiddenCases);

// Complements the table above, where a condition could still tell which users have a hash without
// returning it. To a fetch the column must look NULL inside the WHERE as well, so IS NOT NULL
// matches nobody, although ANA and LUIS have passwords to log in with.
TEST_P(Providers, CredentialProbeFindsNothing)
{
    ParamList none;
    const DataPacket packet =
        m_providers->fetch(QStringLiteral("DtsPGnUsuar"),
                           QStringLiteral("SELECT COD_USUA FROM GN_USUAR WHERE HAS_CLAV IS NOT NULL"), none);
    EXPECT_TRUE(packet.rows.isEmpty());
}

TEST_P(Providers, MailboxPasswordOpensOnlyForItsOwner)
{
    Database &db = m_server->database();
    UserAccounts::setMailboxPassword(db, testCipher(), QStringLiteral("ANA"), QStringLiteral("secreto-ana"));
    UserAccounts::setMailboxPassword(db, testCipher(), QStringLiteral("LUIS"),
                                     QStringLiteral("secreto-luis"));
    // Read with the fixture's helper, which shows the column as stored: a prefix followed by
    // sealed text in which the password cannot be found.
    const QString stored =
        scalar(QStringLiteral("SELECT PAS_MBOX FROM GN_USUAR WHERE COD_USUA = 'ANA'")).toString();
    EXPECT_TRUE(stored.startsWith(QLatin1String("qv1:")));
    EXPECT_FALSE(stored.contains(QLatin1String("secreto")));

    // The order fixes the positions used below: of the three users ANA is row 0 and LUIS is row 2.
    const QString text = QStringLiteral("SELECT COD_USUA, PAS_MBOX FROM GN_USUAR ORDER BY COD_USUA");
    ParamList none;
    const DataPacket asAna = m_providers->fetch(QStringLiteral("DtsPGnUsuar"), text, none);
    ASSERT_EQ(asAna.rows.size(), 3);
    EXPECT_TRUE(asAna.rows[0][1].isIdentical(Variant("secreto-ana")));
    EXPECT_TRUE(asAna.rows[2][1].isNull()); // LUIS's
    // ANA is given the opened password while the column holds the sealed one. A condition
    // comparing the column with the fetched value would never match, so the field is kept out of
    // it.
    EXPECT_FALSE(asAna.fields[1].inWhere);

    // Same transport and same statement; only the session differs, so any difference in the result
    // comes from who is asking.
    RemoteProviderServer asLuis(*m_transport, QString::fromLatin1(ApplicationServer::serverProgId),
                                [this] { return m_luis; });
    const DataPacket luisView = asLuis.fetch(QStringLiteral("DtsPGnUsuar"), text, none);
    EXPECT_TRUE(luisView.rows[0][1].isNull());
    EXPECT_TRUE(luisView.rows[2][1].isIdentical(Variant("secreto-luis")));

    // ANA changes her own through the provider: it is stored sealed and reads back for her alone.
    Delta delta{asAna.fields, {modify(asAna.rows[0], {{1, Variant("nuevo-secreto")}})}};
    const ApplyResult result = m_providers->applyUpdates(QStringLiteral("DtsPGnUsuar"), text, none, delta, 0);
    EXPECT_EQ(result.errorCount, 0) << (result.errors.isEmpty() ? ""
                                                                : result.errors[0].message.toStdString());
    // The new password must not be stored in clear. The fetch that follows shows that it was
    // nevertheless stored and can be opened by ANA.
    EXPECT_FALSE(scalar(QStringLiteral("SELECT PAS_MBOX FROM GN_USUAR WHERE COD_USUA = 'ANA'"))
                     .toString()
                     .contains(QLatin1String("nuevo")));
    EXPECT_TRUE(m_providers->fetch(QStringLiteral("DtsPGnUsuar"), text, none)
                    .rows[0][1]
                    .isIdentical(Variant("nuevo-secreto")));
}

// ---- apply ----------------------------------------------------------------------------------------------

struct ConcurrentCase
{
    const char *name;
    const char *otherStatement; // run by LUIS between ANA's fetch and her apply
    UpdateKind kind;            // ANA's change
    // Besides choosing the position, this decides the type of the new value: 2 gets a text, any
    // other position a number. Not used for a delete.
    int field;                  // ANA changes this field of oneAssignment (modify)
    const char *error;          // empty: applied
    bool rowGone;               // the server's current values are empty
};

using ConcurrentChange = ProviderTable<ConcurrentCase>;

TEST_P(ConcurrentChange, IsAReconcileErrorNeverAnOverwrite)
{
    const ConcurrentCase &c = row();
    // Given ANA fetched assignment 1, when LUIS changes it and ANA then applies her own change …
    const DataPacket fetched = fetchAssignment(1);
    ASSERT_EQ(fetched.rows.size(), 1);
    otherUserRuns(QString::fromUtf8(c.otherStatement));
    // Taken after LUIS's change, so it is the state a refused apply must leave behind. Remark and
    // amount are joined into one text to compare both at once. If LUIS deleted the row, both
    // readings come from an empty result.
    const QString before =
        scalar(QStringLiteral("SELECT OBS_ERVA || '/' || SUE_EJEF FROM NM_EASIG WHERE RMT_EASI = 1"))
            .toString();
    DeltaRow change;
    if (c.kind == UpdateKind::Modify) {
        const Variant value = c.field == 2 ? Variant("de Ana") : Variant(2000.0);
        change = modify(fetched.rows[0], {{c.field, value}});
    } else {
        // A delete carries only the fetched values; there are no new values and no change flags.
        change.kind = UpdateKind::Delete;
        change.oldValues = fetched.rows[0];
    }
    ParamList p = params(QStringLiteral("R"), 1);
    // A limit of -1 means errors are reported without undoing the call, which is why rolledBack is
    // expected to be false below.
    const ApplyResult result =
        m_providers->applyUpdates(assignmentProvider, oneAssignment, p, Delta{fetched.fields, {change}}, -1);

    // An empty expected message means the change must go through. Such a case ends here, as the
    // rest of the test describes a refusal.
    if (!*c.error) {
        EXPECT_EQ(result.errorCount, 0)
            << (result.errors.isEmpty() ? "" : result.errors[0].message.toStdString());
        return;
    }
    // … then her change comes back refused, naming the record, and the row is as LUIS left it.
    ASSERT_EQ(result.errorCount, 1);
    ASSERT_EQ(result.errors.size(), 1);
    EXPECT_FALSE(result.rolledBack);
    const ReconcileError &e = result.errors[0];
    EXPECT_EQ(e.row, 0);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.message, QString::fromUtf8(c.error));
    EXPECT_EQ(e.serverValues.isEmpty(), c.rowGone);
    if (!c.rowGone) {
        // The server's values come in the layout of the delta's fields, so position 2 is OBS_ERVA
        // again. Every refused case that keeps the row sets it to 'de Luis'.
        ASSERT_EQ(e.serverValues.size(), fetched.fields.size());
        EXPECT_TRUE(e.serverValues[2].isIdentical(Variant("de Luis")));
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT OBS_ERVA || '/' || SUE_EJEF FROM NM_EASIG WHERE RMT_EASI = 1"))
                  .toString(),
              before);
}

// The messages identify the record by table and key values, and they tell a row that still exists
// with other values from one that is gone.
const char *const changed =
    "El registro NM_EASIG (COD_EMPR=1, RMT_EASI=1) fue modificado por otro usuario desde que se leyó";
const char *const deleted = "El registro NM_EASIG (COD_EMPR=1, RMT_EASI=1) fue eliminado por otro usuario";
// The delete cases show that a delete is stricter than a modify: ANA edits no field, yet LUIS's
// new remark is enough to refuse it. Their field is 0 only to fill the column.
const std::vector<ConcurrentCase> concurrentCases{
    {"SameFieldChanged", "UPDATE NM_EASIG SET OBS_ERVA = 'de Luis' WHERE RMT_EASI = 1", UpdateKind::Modify, 2,
     changed, false},
    {"RowDeletedBeforeModify", "DELETE NM_EASIG WHERE RMT_EASI = 1", UpdateKind::Modify, 2, deleted, true},
    {"RowChangedBeforeDelete", "UPDATE NM_EASIG SET OBS_ERVA = 'de Luis' WHERE RMT_EASI = 1",
     UpdateKind::Delete, 0, changed, false},
    {"RowDeletedBeforeDelete", "DELETE NM_EASIG WHERE RMT_EASI = 1", UpdateKind::Delete, 0, deleted, true},
    // Only the fetched values of the fields ANA changed are compared, so changes to others merge.
    {"OtherFieldChangedMerges", "UPDATE NM_EASIG SET OBS_ERVA = 'de Luis' WHERE RMT_EASI = 1",
     UpdateKind::Modify, 3, "", false},
    {"ChangeToAnotherRowIsNoConflict", "UPDATE NM_EASIG SET OBS_ERVA = 'de Luis' WHERE RMT_EASI = 2",
     UpdateKind::Modify, 2, "", false},
};
QUORVA_ENGINE_TABLE(ConcurrentChange, concurrentCases);

// The table above only checks that a merge reports no error; this test reads both columns. The row
// starts as 'original 1' and 1000, LUIS sets the remark, ANA the amount, and it must end as 'de
// Luis' and 2000. An update that wrote all fetched fields would bring 'original 1' back.
TEST_P(Providers, MergedChangeKeepsTheOtherUsersValue)
{
    const DataPacket fetched = fetchAssignment(1);
    otherUserRuns(QStringLiteral("UPDATE NM_EASIG SET OBS_ERVA = 'de Luis' WHERE RMT_EASI = 1"));
    ParamList p = params(QStringLiteral("R"), 1);
    const ApplyResult result = m_providers->applyUpdates(
        assignmentProvider, oneAssignment, p,
        Delta{fetched.fields, {modify(fetched.rows[0], {{3, Variant(2000.0)}})}}, 0);
    ASSERT_EQ(result.errorCount, 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT OBS_ERVA FROM NM_EASIG WHERE RMT_EASI = 1")), Variant("de Luis"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT SUE_EJEF FROM NM_EASIG WHERE RMT_EASI = 1")), Variant(2000.0));
}

struct MaxErrorsCase
{
    const char *name;
    // Errors tolerated before the whole call is undone; -1 sets no limit.
    int maxErrors;
    bool rolledBack;
    int assignmentsAfter; // rows of NM_EASIG afterwards (3 before; the delta inserts 2)
};

using MaxErrors = ProviderTable<MaxErrorsCase>;

TEST_P(MaxErrors, DecideWhetherTheRestIsApplied)
{
    const MaxErrorsCase &c = row();
    // Fetched before LUIS writes, so the remark kept here is the outdated 'original 2' that
    // provokes the conflict.
    const DataPacket fetched = fetchAssignment(2);
    otherUserRuns(QStringLiteral("UPDATE NM_EASIG SET OBS_ERVA = 'de Luis' WHERE RMT_EASI = 2"));

    ParamList none;
    const QString text =
        QStringLiteral("SELECT COD_EMPR, RMT_EASI, COD_EMPL, COD_CARG, COD_NIVE, TIP_REGI, FEC_DESD, "
                       "EST_REGI, RMT_NDES, OBS_ERVA FROM NM_EASIG");
    // The condition is never true, so this brings the field descriptions without rows. The apply
    // below uses the text without it.
    const QList<FieldDef> fields =
        m_providers->fetch(assignmentProvider, text + QStringLiteral(" WHERE 1 = 0"), none).fields;
    // The ten values follow the column order of the statement, so a change to its column list must
    // be repeated here and in the conflicting row.
    auto insert = [](int assignment) {
        DeltaRow r;
        r.kind = UpdateKind::Insert;
        r.newValues = {
            std::int16_t(1), assignment, 20.0, "C2", "02", "E", DateTime::encodeDate(2024, 4, 1), "P", 1,
            "nueva"};
        return r;
    };
    // The conflicting change as a row of this field list: OBS_ERVA is the last field.
    DeltaRow conflict;
    conflict.kind = UpdateKind::Modify;
    // These values repeat the seeded row 2, so the remark is the only one out of date. It was
    // fetched at position 2 of oneAssignment and belongs at position 9 here.
    conflict.oldValues = {
        std::int16_t(1),   2, 10.0, "C1", "01", "T", DateTime::encodeDate(2024, 3, 2), "P", 1,
        fetched.rows[0][2]};
    conflict.newValues = conflict.oldValues;
    conflict.newValues[9] = Variant("de Ana");
    conflict.changed = QList<bool>(10, false);
    conflict.changed[9] = true;

    // The conflict stands between the two inserts on purpose. The insert of 7 shows whether
    // earlier work is undone and the insert of 8 whether later work is still done.
    const ApplyResult result = m_providers->applyUpdates(
        assignmentProvider, text, none, Delta{fields, {insert(7), conflict, insert(8)}}, c.maxErrors);
    EXPECT_EQ(result.rolledBack, c.rolledBack);
    ASSERT_GE(result.errors.size(), 1);
    // Row numbers in errors count positions in the delta, from 0, so the conflict is row 1.
    EXPECT_EQ(result.errors[0].row, 1);
    EXPECT_EQ(result.errorCount, int(result.errors.size()));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM NM_EASIG")).toInt(), c.assignmentsAfter);
    // Holds even when everything is rolled back, because LUIS's change was made in his own call
    // before the apply.
    EXPECT_EQ(scalar(QStringLiteral("SELECT OBS_ERVA FROM NM_EASIG WHERE RMT_EASI = 2")).toString(),
              QStringLiteral("de Luis"));
}

// The call is undone once the errors exceed the limit. The single conflict exceeds 0, which leaves
// the 3 original rows, but does not exceed 1, so both inserts stay and 3 + 2 = 5.
const std::vector<MaxErrorsCase> maxErrorsCases{
    {"NoLimitAppliesTheRest", -1, false, 5},
    {"ZeroRollsEverythingBack", 0, true, 3},
    {"OneErrorAllowed", 1, false, 5},
};
QUORVA_ENGINE_TABLE(MaxErrors, maxErrorsCases);

TEST_P(Providers, InsertedValuesReadBackIdentical)
{
    ParamList none;
    // No assignment 9 exists yet, so the first fetch yields just the fields. The same text finds
    // the row after the insert.
    const QString text = QStringLiteral(
        "SELECT COD_EMPR, RMT_EASI, COD_EMPL, COD_CARG, COD_NIVE, TIP_REGI, FEC_DESD, FEC_HAST, EST_REGI, "
        "RMT_NDES, OBS_ERVA, SUE_EJEF FROM NM_EASIG WHERE RMT_EASI = 9");
    const QList<FieldDef> fields = m_providers->fetch(assignmentProvider, text, none).fields;
    DeltaRow insert;
    insert.kind = UpdateKind::Insert;
    // Values chosen because they are easily altered on the way: the last millisecond of a leap
    // day, a default DateTime, letters beyond ASCII, both kinds of quotes and a number with
    // decimals. Each must come back identical in type and value on every engine.
    insert.newValues = {std::int16_t(1),
                        9,
                        79123456.0,
                        "C9",
                        "03",
                        "T",
                        DateTime::encode(2024, 2, 29, 23, 59, 59, 999),
                        DateTime(),
                        "A",
                        4,
                        "Ñandú «comillas» 'simples'",
                        1234567.89};
    const ApplyResult result =
        m_providers->applyUpdates(assignmentProvider, text, none, Delta{fields, {insert}}, 0);
    // value(0) yields a default entry when there are no errors, so building the failure text never
    // reads past the list.
    ASSERT_EQ(result.errorCount, 0) << result.errors.value(0).message.toStdString();
    const DataPacket back = m_providers->fetch(assignmentProvider, text, none);
    ASSERT_EQ(back.rows.size(), 1);
    for (int i = 0; i < fields.size(); ++i)
        EXPECT_TRUE(back.rows[0][i].isIdentical(insert.newValues[i]))
            << fields[i].name.toStdString() << ": " << back.rows[0][i].debugText().toStdString();
}

TEST_P(Providers, DuplicateInsertIsRefusedWithTheStoredRow)
{
    ParamList none;
    const QString text = QStringLiteral("SELECT * FROM NM_EASIG WHERE RMT_EASI = 1");
    const DataPacket fetched = m_providers->fetch(assignmentProvider, text, none);
    // With SELECT * the position of the remark depends on the schema, so it is looked up by name.
    // The loop has no bound and relies on the column being there.
    int remark = 0;
    while (fetched.fields[remark].name != QLatin1String("OBS_ERVA"))
        ++remark;
    DeltaRow insert;
    insert.kind = UpdateKind::Insert;
    // Copying the fetched row keeps its key (1, 1), which is what makes the insert collide. The
    // remark 'copia' only serves to tell the refused row from the stored one.
    insert.newValues = fetched.rows[0];
    insert.newValues[remark] = Variant("copia");
    const ApplyResult result =
        m_providers->applyUpdates(assignmentProvider, text, none, Delta{fetched.fields, {insert}}, -1);
    ASSERT_EQ(result.errorCount, 1);
    EXPECT_EQ(result.errors[0].message,
              QStringLiteral("Registro duplicado: ya existe un registro con los mismos valores de "
                             "NM_EASIG.COD_EMPR, NM_EASIG.RMT_EASI"));
    // The error returns the row that occupies the key, with its remark still 'original 1', rather
    // than the values that were sent.
    ASSERT_EQ(result.errors[0].serverValues.size(), fetched.fields.size());
    EXPECT_TRUE(result.errors[0].serverValues[remark].isIdentical(Variant("original 1")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM NM_EASIG WHERE OBS_ERVA = 'copia'")).toInt(), 0);
}

TEST_P(Providers, ApplyWritesOnlyTheStatementsTable)
{
    // A joined column marked writable by a tampered delta still cannot reach its own table.
    ParamList none;
    const QString text =
        QStringLiteral("SELECT A.COD_EMPR, A.RMT_EASI, E.NOM_EMPR FROM NM_EASIG A, GN_EMPRE E "
                       "WHERE E.COD_EMPR = A.COD_EMPR AND A.RMT_EASI = 1");
    DataPacket fetched = m_providers->fetch(assignmentProvider, text, none);
    ASSERT_TRUE(fetched.fields[2].readOnly);
    // The server marked the joined column read-only, and the client's copy of the flag is reversed
    // here. The result must not depend on what the delta says about its own fields.
    fetched.fields[2].readOnly = false;
    const ApplyResult result = m_providers->applyUpdates(
        assignmentProvider, text, none,
        Delta{fetched.fields, {modify(fetched.rows[0], {{2, Variant("Otra")}})}}, 0);
    EXPECT_EQ(result.errorCount, 0); // NOM_EMPR is no column of NM_EASIG: nothing to write
    EXPECT_EQ(scalar(QStringLiteral("SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = 1")).toString(),
              QStringLiteral("Empresa Uno"));
}

TEST_P(Providers, RowsOfATableWithoutKeyAreFoundByAllTheirFetchedValues)
{
    exec(QStringLiteral(
        "INSERT INTO GN_LOGBO (TIP_OPER, COD_USUA, NOM_TABL, DES_OPER) VALUES ('M', 'ANA', 'X', 'uno')"));
    exec(QStringLiteral(
        "INSERT INTO GN_LOGBO (TIP_OPER, COD_USUA, NOM_TABL, DES_OPER) VALUES ('M', 'ANA', 'X', 'dos')"));
    ParamList none;
    // 'dos' sorts before 'uno', so the row LUIS changes below is fetched second and becomes row 1
    // of the delta.
    const QString text =
        QStringLiteral("SELECT TIP_OPER, COD_USUA, NOM_TABL, DES_OPER FROM GN_LOGBO ORDER BY DES_OPER");
    const DataPacket fetched = m_providers->fetch(QStringLiteral("DtsPTemporal"), text, none);
    ASSERT_EQ(fetched.rows.size(), 2);
    otherUserRuns(QStringLiteral("UPDATE GN_LOGBO SET COD_USUA = 'LUIS' WHERE DES_OPER = 'uno'"));
    // Given LUIS changed a field ANA does not touch, when ANA edits both rows, then only the untouched row
    // is written: without a key every fetched value identifies the row.
    const Delta delta{fetched.fields,
                      {modify(fetched.rows[0], {{3, Variant("dos editado")}}),
                       modify(fetched.rows[1], {{3, Variant("uno editado")}})}};
    const ApplyResult result =
        m_providers->applyUpdates(QStringLiteral("DtsPTemporal"), text, none, delta, -1);
    // For row 1 the fetched COD_USUA is 'ANA' but the table now says 'LUIS', so no row matches.
    // With no key to look it up by, the message cannot say whether the row was changed or deleted,
    // and it names only the table.
    ASSERT_EQ(result.errorCount, 1);
    EXPECT_EQ(result.errors[0].row, 1);
    EXPECT_EQ(
        result.errors[0].message,
        QStringLiteral("El registro GN_LOGBO fue modificado o eliminado por otro usuario desde que se leyó"));
    EXPECT_EQ(column(QStringLiteral("SELECT DES_OPER FROM GN_LOGBO ORDER BY DES_OPER")),
              (QStringList{"dos editado", "uno"}));
}

// ---- execute and parameters -----------------------------------------------------------------------------

TEST_P(Providers, ExecuteRunsOneStatement)
{
    ParamList p = params(QStringLiteral("O"), QStringLiteral("ejecutada"));
    m_providers->execute(QStringLiteral("DtsPTemporal"),
                         QStringLiteral("UPDATE NM_EASIG SET OBS_ERVA = :O WHERE RMT_EASI = 3"), p);
    EXPECT_EQ(scalar(QStringLiteral("SELECT OBS_ERVA FROM NM_EASIG WHERE RMT_EASI = 3")).toString(),
              QStringLiteral("ejecutada"));
    ParamList none;
    // The pair is refused before either statement runs: the first alone would leave 2 assignments
    // and the second none, but 3 are still there.
    EXPECT_THROW(m_providers->execute(QStringLiteral("DtsPTemporal"),
                                      QStringLiteral("DELETE NM_EASIG WHERE RMT_EASI = 1; DELETE NM_EASIG"),
                                      none),
                 Exception);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM NM_EASIG")).toInt(), 3);
}

TEST_P(Providers, GetParamsListsThemByFirstAppearanceWithTheirColumnsTypes)
{
    const ParamList p = m_providers->getParams(
        assignmentProvider,
        QStringLiteral("SELECT * FROM NM_EASIG WHERE COD_EMPR = :E AND FEC_DESD >= :DESDE "
                       "AND COD_CARG = :CARGO AND RMT_EASI <> :e AND OBS_ERVA = UPPER(:LIBRE)"));
    // The statement has five markers but four parameters, because :E and :e are the same name and
    // the spelling that appears first is kept. Types come from the column a marker is compared
    // with, whether by = or by >=. :LIBRE stands inside a function call, so it has no such column
    // and stays Unknown.
    ASSERT_EQ(p.size(), 4);
    EXPECT_EQ(p[0].name, QStringLiteral("E"));
    EXPECT_EQ(p[0].dataType, FieldType::SmallInt);
    EXPECT_EQ(p[1].dataType, FieldType::DateTime);
    EXPECT_EQ(p[2].dataType, FieldType::String);
    EXPECT_EQ(p[3].name, QStringLiteral("LIBRE"));
    EXPECT_EQ(p[3].dataType, FieldType::Unknown);
}

QUORVA_ENGINES(Providers);

} // namespace
