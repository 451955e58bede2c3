/*
 * Drives a real application server from the outside: most tests send calls over loopback HTTP,
 * then compare the reply, the arguments it returns and the rows left in the database. The fixture
 * gives each test its own migrated database, server and session for ANA in m_ana, so a test may
 * delete rows or end sessions without disturbing the next. Table suites run one body over a list
 * of cases, once per engine. Some tests go around HTTP on purpose, with a second server on the
 * same database or with statements run straight on it, to show that a session's validity rests on
 * the database. The last test starts the executable as a child process instead.
 */
#include "appserver/db/database.h"
#include "appserver/db/suitequery.h"
#include "appserver/server/sessionstore.h"
#include "appserver/server/useraccounts.h"
#include "appservertestsupport.h"
#include "platform/rpc/inprocesstransport.h"
#include "rpctestsupport.h"

#include <QProcess>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

using namespace quorva;
using namespace quorva::appserver;
using namespace quorva::test;

namespace {

// Compared exactly. A missing, invented, closed or expired token gets this same text, so a caller
// cannot tell from it which of them applied.
const QString sessionRefused = QStringLiteral("Sesión no válida o vencida; inicie sesión de nuevo");

// Builds the first argument of ProgramLogin. The server reads it by position and insists on eight
// elements, with the user at index 1 and the credential at index 2, so the order here must not
// change.
VariantList loginRequest(const QString &user, const QString &credential)
{
    return {QStringLiteral("host"),
            user,
            credential,
            QStringLiteral("C"),
            1,
            QStringLiteral("QNmEasig"),
            QStringLiteral("127.0.0.1"),
            QStringLiteral("LOCAL")};
}

// ---- ProgramLogin ---------------------------------------------------------------------------------------

struct LoginCase
{
    // Becomes the end of the test's name through caseName, so it must be unique within its table
    // and hold only letters, digits and underscores.
    const char *name;
    const char *user;
    const char *credential;
    // What ProgramLogin returns: 0 when the user is let in, 1 when refused. Both are successful
    // calls, with reply.ok true.
    int result;
    // Expected in the third argument, which carries the reason by reference; empty on success.
    const char *error;
};

using ProgramLogin = AppServerTable<LoginCase>;

// A refused login is an answer and not a failed call, so ok is asserted for every row and the
// refusal is read from the result, the third argument and the missing token.
TEST_P(ProgramLogin, ChecksTheCredentialAgainstTheStoredHash)
{
    const LoginCase &c = row();
    const RpcReply reply = call(QStringLiteral("ProgramLogin"),
                                {loginRequest(QString::fromUtf8(c.user), QString::fromUtf8(c.credential)),
                                 Variant::array(), QString()});
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_TRUE(reply.result.isIdentical(Variant(c.result)));
    ASSERT_EQ(reply.args.size(), 3);
    EXPECT_EQ(reply.args[2].toString(), QString::fromUtf8(c.error));
    // The token travels in the reply's own session field, outside the arguments, and must be there
    // exactly when the result is 0.
    EXPECT_EQ(reply.session.isEmpty(), c.result != 0);
    if (c.result != 0) {
        EXPECT_EQ(reply.args[1].arraySize(), 0); // the reply array stays as it came
        return;
    }
    // The token is valid for later calls, and only its digest is stored.
    EXPECT_TRUE(call(QStringLiteral("BuscarFechaServidor"), {}, reply.session).ok);
    // Looking the raw token up must find no row and looking its digest up must find one. Together
    // they show what HAS_TOKE holds.
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT COUNT(*) FROM QV_SESION WHERE HAS_TOKE = :T"), {reply.session}).toInt(),
        0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM QV_SESION WHERE HAS_TOKE = :T"),
                     {SessionStore::digest(reply.session)})
                  .toInt(),
              1);
}

// WrongCredential uses the valid credential of LUIS, so checking it against any user's hash
// instead of ANA's would let it through. An unknown user, an empty user and a wrong credential
// share one message; only the inactive user, given the right credential, is told the cause. Blanks
// around the user code are ignored, but case in the credential counts.
const std::vector<LoginCase> loginCases{
    {"RightCredential", "ANA", "clave-ana", 0, ""},
    {"UserCodeWithBlanks", " ANA ", "clave-ana", 0, ""},
    {"WrongCredential", "ANA", "clave-luis", 1, "Usuario o clave incorrectos"},
    {"CredentialCaseMatters", "ANA", "CLAVE-ANA", 1, "Usuario o clave incorrectos"},
    {"EmptyCredential", "ANA", "", 1, "Usuario o clave incorrectos"},
    {"UnknownUserLooksTheSame", "NADIE", "clave-ana", 1, "Usuario o clave incorrectos"},
    {"EmptyUser", "", "", 1, "Usuario o clave incorrectos"},
    {"InactiveUser", "INACT", "clave-inact", 1, "El usuario INACT no está activo"},
};
QUORVA_ENGINE_TABLE(ProgramLogin, loginCases);

using LoginReply = AppServerFixture;

TEST_P(LoginReply, IsShapedAsTheClientReadsIt)
{
    // The third argument starts with a text so that its clearing on success can be seen; with an
    // empty one the last check would pass even if the server left it alone.
    const RpcReply reply = call(QStringLiteral("ProgramLogin"),
                                {loginRequest(QStringLiteral("ANA"), QStringLiteral("clave-ana")),
                                 Variant::array(), QStringLiteral("texto previo")});
    ASSERT_TRUE(reply.ok);
    const VariantList out = reply.args[1].toList();
    // The client reads this array by index, so its length and the position of each element are
    // part of the contract.
    ASSERT_EQ(out.size(), 14);
    EXPECT_EQ(out[0].toString(),
              GetParam() == "postgresql" ? QStringLiteral("PG") : QStringLiteral("SQLITE"));
    EXPECT_FALSE(out[1].toString().isEmpty());
    EXPECT_TRUE(out[4].isIdentical(Variant(false))); // access not refused
    EXPECT_TRUE(out[6].isIdentical(Variant(true)));
    // Codes and names are two comma-separated lists in the same order: the first code, 1, goes
    // with the first name, Empresa Uno.
    EXPECT_EQ(out[7].toString(), QStringLiteral("1,2"));
    EXPECT_EQ(out[8].toString(), QStringLiteral("Empresa Uno,Empresa Dos"));
    EXPECT_EQ(out[13].toString(), QStringLiteral("yyyy-mm-dd"));
    EXPECT_EQ(reply.args[2].toString(), QString()); // the error text is cleared
}
QUORVA_ENGINES(LoginReply);

// ---- sessions -------------------------------------------------------------------------------------------

struct SessionCase
{
    const char *name;
    const char *method;
    // Sent as they stand in both tests of this suite; their number is also what the reply must
    // bring back.
    VariantList args;
};

using WithoutSession = AppServerTable<SessionCase>;

// Tries no token, one that was never issued, and ANA's valid token with one character added. The
// last would get through if only the beginning of a token were compared.
TEST_P(WithoutSession, EveryMethodAfterLoginIsRefused)
{
    const SessionCase &c = row();
    for (const QString &token : {QString(), QStringLiteral("not-a-token"), m_ana + QLatin1Char('x')}) {
        const RpcReply reply = call(QString::fromLatin1(c.method), c.args, token);
        EXPECT_FALSE(reply.ok) << token.toStdString();
        EXPECT_EQ(reply.error, sessionRefused);
        EXPECT_EQ(reply.args.size(), c.args.size()); // by-reference arguments still come back
    }
    // Nothing ran: the statement of EjecutarSQL would have removed company 2.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE")).toInt(), 2);
}

// Several rows would fail even with a session, such as an unknown method, an unknown provider or a
// missing column. They must still give the session's refusal, which shows that it takes precedence
// over any other error. COD_EMPR - COD_EMPR is 0 on each row, so in PostgreSQL that division fails
// only once rows are computed, after the statement was accepted.
const std::vector<SessionCase> sessionCases{
    {"BuscarFechaServidor", "BuscarFechaServidor", {}},
    {"EjecutarSQL", "EjecutarSQL", {VariantList{"DELETE GN_EMPRE WHERE COD_EMPR = 2"}, Variant(), ""}},
    {"GenerarRMT", "GenerarRMT", {VariantList{1, "NM_EASIG", "RMT_EASI"}}},
    {"GrabarNovedad",
     "GrabarNovedad",
     {VariantList{1, 1234.0, "C-001", DateTime::encodeDate(2026, 2, 1), DateTime::encodeDate(2026, 7, 31),
                  DateTime(), "N", "A", 50.0, "PRIMA", "LUIS", "N", true},
      Variant::array()}},
    {"ProviderFetch", "ProviderFetch", {"DtsPGnUsuar", "SELECT COD_USUA FROM GN_USUAR", Variant::array()}},
    // A read that fails tells nothing of why to a caller without a session (a table's columns, say).
    {"ProviderFetchOfAMissingColumn",
     "ProviderFetch",
     {"DtsPTemporal", "SELECT NO_EXISTE FROM GN_EMPRE", Variant::array()}},
    {"ProviderFetchOfAWrite", "ProviderFetch", {"DtsPTemporal", "DELETE GN_EMPRE", Variant::array()}},
    {"ProviderFetchOfAnUnknownProvider", "ProviderFetch", {"DtsPNada", "SELECT 1", Variant::array()}},
    {"ProviderFetchThatFailsWhileRunning",
     "ProviderFetch",
     {"DtsPTemporal", "SELECT 1 / (COD_EMPR - COD_EMPR) FROM GN_EMPRE", Variant::array()}},
    {"ProviderExecute",
     "ProviderExecute",
     {"DtsPTemporal", "DELETE GN_EMPRE WHERE COD_EMPR = 2", Variant::array()}},
    {"ProviderGetParams", "ProviderGetParams", {"DtsPTemporal", "SELECT 1 FROM GN_EMPRE"}},
    {"AsignaEmpresa", "AsignaEmpresa", {VariantList{2}}},
    {"ActualizarSalidas", "ActualizarSalidas", {"QNmEasig"}},
    {"UnknownMethodNeedsASessionFirst", "Nada", {}},
};
QUORVA_ENGINE_TABLE(WithoutSession, sessionCases);

using Sessions = AppServerFixture;

// The second server never saw this login, so it can accept the token only from what the database
// holds. The call also uses bridgeProgId where the other tests use serverProgId, so both object
// names lead to the same method.
TEST_P(Sessions, AnotherInstanceOnTheSameDatabaseAcceptsTheToken)
{
    // The transport is built on this server, so the server is declared first and destroyed last.
    std::unique_ptr<ApplicationServer> other = secondInstance();
    InProcessTransport transport(*other);
    const RpcReply reply = transport.call({QString::fromLatin1(ApplicationServer::bridgeProgId),
                                           QStringLiteral("BuscarFechaServidor"),
                                           m_ana,
                                           {}});
    EXPECT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_EQ(reply.result.type(), VarType::DateTime);
}

TEST_P(Sessions, EndWithActualizarSalidasAndWithTheUsersState)
{
    // A read runs together with its session check once the token was seen valid; the check still
    // decides, so a session that ended a moment ago reads nothing.
    auto works = [&](const QString &token) {
        // Tries the token on a provider read and on a plain method. The two must agree, since a
        // read that runs alongside its session check could otherwise return rows for a session
        // that the other call refuses.
        const RpcReply read = call(QStringLiteral("ProviderFetch"),
                                   {QStringLiteral("DtsPTemporal"),
                                    QStringLiteral("SELECT COD_EMPR FROM GN_EMPRE"), Variant::array()},
                                   token);
        const RpcReply date = call(QStringLiteral("BuscarFechaServidor"), {}, token);
        EXPECT_EQ(date.ok, read.ok);
        if (!read.ok) {
            EXPECT_EQ(read.error, sessionRefused);
            EXPECT_FALSE(read.result.isArray()); // no rows
        }
        return date.ok && read.ok;
    };
    const QString luis = login(QStringLiteral("LUIS"), QStringLiteral("clave-luis"));
    EXPECT_TRUE(works(m_ana));
    EXPECT_TRUE(works(luis));
    // Given two open sessions, when ANA leaves the program, then only her token stops working.
    EXPECT_TRUE(call(QStringLiteral("ActualizarSalidas"), {QStringLiteral("QNmEasig")}, m_ana).ok);
    EXPECT_FALSE(works(m_ana));
    EXPECT_TRUE(works(luis));
    // When LUIS is deactivated, his open session ends as well.
    const QString ana = login(QStringLiteral("ANA"), QStringLiteral("clave-ana"));
    // ANA's first token was closed above. The fixture's helpers that act as her use m_ana, so it
    // must hold the new one.
    m_ana = ana;
    // Changes the user through the database object and not through a call, so no request of LUIS
    // or ANA tells the server about it.
    EXPECT_EQ(UserAccounts::setActive(m_server->database(), QStringLiteral("LUIS"), false), 1);
    EXPECT_FALSE(works(luis));
}

// The chosen company is kept in the session's row, so the row is read after each call: 2, one of
// ANA's companies, is stored, and the refused 3 leaves it at 2.
TEST_P(Sessions, AsignaEmpresaAcceptsOnlyTheUsersCompanies)
{
    const QString company = QStringLiteral("SELECT COD_EMPR FROM QV_SESION WHERE HAS_TOKE = :T");
    // The table is keyed by the digest, so the token itself would find no row.
    const QString digest = SessionStore::digest(m_ana);
    EXPECT_TRUE(call(QStringLiteral("AsignaEmpresa"), {VariantList{2}}, m_ana).ok);
    EXPECT_EQ(scalar(company, {digest}).toInt(), 2);
    const RpcReply refused = call(QStringLiteral("AsignaEmpresa"), {VariantList{3}}, m_ana);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, QStringLiteral("El usuario ANA no tiene acceso a la empresa 3"));
    EXPECT_EQ(scalar(company, {digest}).toInt(), 2);
}

// A server remembers the sessions it found valid and trusts them while the generation of the sessions
// stands still; whatever ends a session or changes who it stands for, done by hand in the database or by
// another server, raises it, so the very next call is refused.
struct ChangeByHandCase
{
    const char *name;
    // Must touch only LUIS or his session, because the test also demands that ANA's session
    // outlives it.
    const char *statement;
};

using RememberedSessions = AppServerTable<ChangeByHandCase>;

// A statement run straight on the database, as somebody with it open by hand would.
void byHand(ApplicationServer &server, const QString &statement)
{
    // Works below the RPC methods, so it can run what EjecutarSQL refuses, such as a change to
    // QV_SESION. Nothing tells the server about the change; it has to notice through the database.
    Database &db = server.database();
    Database::Lease connection = db.acquire();
    SuiteQuery(*connection, *db.catalog(), statement).run();
}

// Warms up the server's memory of both sessions, changes the database behind its back, and expects
// the first call of LUIS to be refused while ANA goes on working.
TEST_P(RememberedSessions, EndAtTheNextCallAfterAChangeByHand)
{
    const QString luis = login(QStringLiteral("LUIS"), QStringLiteral("clave-luis"));
    auto works = [&](const QString &token) {
        const RpcReply reply = call(QStringLiteral("BuscarFechaServidor"), {}, token);
        if (!reply.ok) {
            EXPECT_EQ(reply.error, sessionRefused);
        }
        return reply.ok;
    };
    // These are ASSERTs because the rest proves nothing unless the session was valid and
    // remembered before the change.
    ASSERT_TRUE(works(luis)); // read from its row and remembered
    ASSERT_TRUE(works(luis)); // accepted on what was remembered
    ASSERT_TRUE(works(m_ana));
    byHand(*m_server, QString::fromUtf8(row().statement));
    // No call or wait comes between the change and this one: a server that refreshed its memory on
    // a timer would still accept the token here.
    EXPECT_FALSE(works(luis));
    // A write that finds the generation moved decides on the session's row and then goes on.
    const RpcReply write =
        call(QStringLiteral("GenerarRMT"),
             {VariantList{1, QStringLiteral("NM_EASIG"), QStringLiteral("RMT_EASI")}}, m_ana);
    EXPECT_TRUE(write.ok) << write.error.toStdString();
    EXPECT_TRUE(works(m_ana)) << "a change of another user's session ended this one";
}

// Covers both rows a session depends on, the user's and its own. Setting FEC_CIER to FEC_CREA
// closes the session with a time taken from the same row, so the statement needs no clock function
// and reads alike on both engines.
const std::vector<ChangeByHandCase> changesByHand{
    {"UserDeactivated", "UPDATE GN_USUAR SET EST_USUA = 'I' WHERE COD_USUA = 'LUIS'"},
    {"UserRenamed", "UPDATE GN_USUAR SET COD_USUA = 'LUISA' WHERE COD_USUA = 'LUIS'"},
    {"UserDeleted", "DELETE FROM GN_USUAR WHERE COD_USUA = 'LUIS'"},
    {"SessionClosed", "UPDATE QV_SESION SET FEC_CIER = FEC_CREA WHERE COD_USUA = 'LUIS'"},
    {"SessionGivenToAnotherUser", "UPDATE QV_SESION SET COD_USUA = 'INACT' WHERE COD_USUA = 'LUIS'"},
    {"SessionDeleted", "DELETE FROM QV_SESION WHERE COD_USUA = 'LUIS'"},
};
QUORVA_ENGINE_TABLE(RememberedSessions, changesByHand);

// A write checks a session this server remembers with its own beginning: a session ended by hand a moment
// ago is refused there, before anything of the call has run.
TEST_P(WithoutSession, NorAfterARememberedSessionEndedByHand)
{
    // Runs the rows of sessionCases again, this time with a token that was valid and remembered
    // until just before the call.
    const SessionCase &c = row();
    const QString luis = login(QStringLiteral("LUIS"), QStringLiteral("clave-luis"));
    ASSERT_TRUE(call(QStringLiteral("BuscarFechaServidor"), {}, luis).ok); // remembered from here on
    // Folds three tables into one number so that a single comparison covers them. With two
    // companies and nothing else it is 2; a deleted company would make it 1, and a GenerarRMT that
    // started a sequence at 1 would make it 10002. The weights keep a loss in one table from
    // cancelling a gain in another. COALESCE is needed because SUM over no rows is NULL.
    const QString written = QStringLiteral("SELECT (SELECT COUNT(*) FROM GN_EMPRE) + "
                                           "(SELECT COUNT(*) FROM QV_NOVED) * 100 + "
                                           "(SELECT COALESCE(SUM(NUM_ULTI), 0) FROM GN_CORMT) * 10000");
    // Taken before the session is closed, so anything the refused call wrote would show as a
    // difference.
    const Variant before = scalar(written);
    byHand(*m_server, QStringLiteral("UPDATE QV_SESION SET FEC_CIER = FEC_CREA WHERE COD_USUA = 'LUIS'"));
    const RpcReply reply = call(QString::fromLatin1(c.method), c.args, luis);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, sessionRefused);
    EXPECT_EQ(scalar(written).toInt64(), before.toInt64());
}

TEST_P(Sessions, ARememberedSessionEndedOnAnotherServerIsRefusedAtOnce)
{
    std::unique_ptr<ApplicationServer> other = secondInstance();
    InProcessTransport transport(*other);
    // Sends a call to the second server with ANA's token. It goes in process, so the two servers
    // share nothing but the database and the token.
    auto onOther = [&](const char *method, VariantList args) {
        return transport.call(
            {QString::fromLatin1(ApplicationServer::serverProgId), QString::fromLatin1(method), m_ana, args});
    };
    // The first call makes this server remember the session and the second is accepted from
    // memory, the state in which a logout elsewhere could be missed.
    ASSERT_TRUE(call(QStringLiteral("BuscarFechaServidor"), {}, m_ana).ok);
    ASSERT_TRUE(call(QStringLiteral("BuscarFechaServidor"), {}, m_ana).ok);
    ASSERT_TRUE(onOther("ActualizarSalidas", {QStringLiteral("QNmEasig")}).ok);
    // The logout reached the other server only, yet this one must refuse at the next call.
    EXPECT_EQ(call(QStringLiteral("BuscarFechaServidor"), {}, m_ana).error, sessionRefused);
}

TEST_P(Sessions, WithoutTheGenerationRowSessionsAreCheckedOnTheirRowEveryTime)
{
    // Deleting the generation by hand locks nobody out; nothing is remembered without it, so a user
    // deactivated by hand afterwards is still refused at once.
    byHand(*m_server, QStringLiteral("DELETE FROM QV_SESGEN"));
    // Called twice because the second call is the one that would rely on memory, if the first had
    // left anything there.
    EXPECT_TRUE(call(QStringLiteral("BuscarFechaServidor"), {}, m_ana).ok);
    EXPECT_TRUE(call(QStringLiteral("BuscarFechaServidor"), {}, m_ana).ok);
    byHand(*m_server, QStringLiteral("UPDATE GN_USUAR SET EST_USUA = 'I' WHERE COD_USUA = 'ANA'"));
    EXPECT_EQ(call(QStringLiteral("BuscarFechaServidor"), {}, m_ana).error, sessionRefused);
}

TEST_P(Sessions, IdleSessionsExpire)
{
    // Given a session last used long ago, when it calls, then it is refused.
    Database &db = m_server->database();
    Database::Lease connection = db.acquire();
    // Has no WHERE, so it ages all the sessions, ANA's included. Two days must stay beyond the
    // server's idle limit; should that limit grow past it, this date has to move back too.
    SuiteQuery(*connection, *db.catalog(), QStringLiteral("UPDATE QV_SESION SET FEC_ULTI = :F"),
               {DateTime::currentDateTime().addDays(-2)})
        .run();
    EXPECT_EQ(call(QStringLiteral("BuscarFechaServidor"), {}, m_ana).error, sessionRefused);
}
QUORVA_ENGINES(Sessions);

// ---- bad requests ---------------------------------------------------------------------------------------

struct BadRequestCase
{
    const char *name;
    // Names the object called; one row gives an object that does not exist, to reach the check
    // that comes before the method is looked up.
    const char *progId;
    const char *method;
    VariantList args;
    const char *error; // exact; empty: any message
};

using BadRequests = AppServerTable<BadRequestCase>;

// Sends each request with a valid session, so the refusal comes from the request itself. The
// closing call with the same token shows that neither the server nor the session suffered from it.
TEST_P(BadRequests, GetAnErrorReplyAndTheServerGoesOn)
{
    const BadRequestCase &c = row();
    const RpcReply reply = call(QString::fromLatin1(c.method), c.args, m_ana, QString::fromLatin1(c.progId));
    EXPECT_FALSE(reply.ok);
    if (*c.error)
        EXPECT_EQ(reply.error, QString::fromUtf8(c.error));
    else
        EXPECT_FALSE(reply.error.isEmpty());
    EXPECT_TRUE(call(QStringLiteral("BuscarFechaServidor"), {}, m_ana).ok);
}

const char *const server = ApplicationServer::serverProgId;
// Goes through the checks from the outside in: object, method, number of arguments, then kind and
// length of each array and its elements. Element positions in the messages count from 0. Kinds are
// not converted: company "1" as text is refused where the number 1 is expected. The last two rows
// leave the text open and only demand that there is one.
const std::vector<BadRequestCase> badRequestCases{
    {"UnknownMethod", server, "Nada", {}, "Método desconocido: 'Nada'"},
    {"UnknownObject",
     "Otro.Objeto",
     "BuscarFechaServidor",
     {},
     "Objeto de servidor desconocido: 'Otro.Objeto'"},
    {"ArgumentsToANoArgumentMethod",
     server,
     "BuscarFechaServidor",
     {1},
     "BuscarFechaServidor recibe 0 argumentos, no 1"},
    {"EjecutarSQLWithOneArgument",
     server,
     "EjecutarSQL",
     {VariantList{"SELECT 1"}},
     "EjecutarSQL recibe 3 argumentos, no 1"},
    {"EjecutarSQLWithTextForArray",
     server,
     "EjecutarSQL",
     {"SELECT 1", Variant(), ""},
     "EjecutarSQL: la sentencia y sus valores debe ser un arreglo"},
    {"EjecutarSQLWithNumberForStatement",
     server,
     "EjecutarSQL",
     {VariantList{5}, Variant(), ""},
     "EjecutarSQL: el elemento 0 de la sentencia y sus valores debe ser un texto, no Integer"},
    {"EjecutarSQLWithNestedValue",
     server,
     "EjecutarSQL",
     {VariantList{"SELECT :A", VariantList{1}}, Variant(), ""},
     "EjecutarSQL: el valor 1 es un arreglo; se esperaba un valor simple"},
    {"GenerarRMTWithTextCompany",
     server,
     "GenerarRMT",
     {VariantList{"1", "NM_EASIG", "RMT_EASI"}},
     "GenerarRMT: el elemento 0 de la secuencia debe ser un número entero, no String"},
    {"GenerarRMTWithTwoElements",
     server,
     "GenerarRMT",
     {VariantList{1, "NM_EASIG"}},
     "GenerarRMT: se esperaban empresa, tabla y campo, no 2 valores"},
    {"ProgramLoginWithShortRequest",
     server,
     "ProgramLogin",
     {VariantList{"a", "b"}, Variant::array(), ""},
     "ProgramLogin: la solicitud debe tener 8 elementos, no 2"},
    {"ProgramLoginWithNumberForUser",
     server,
     "ProgramLogin",
     {VariantList{"h", 7, "c", "C", 1, "P", "ip", "LOCAL"}, Variant::array(), ""},
     "ProgramLogin: el elemento 1 de la solicitud debe ser un texto, no Integer"},
    {"UnknownProvider",
     server,
     "ProviderFetch",
     {"DtsNada", "SELECT 1", Variant::array()},
     "Proveedor desconocido: 'DtsNada'"},
    {"ProviderParamsNotInLayout", server, "ProviderFetch", {"DtsPTemporal", "SELECT 1", 5}, ""},
    {"ProviderWithMissingArguments", server, "ProviderApply", {"DtsPTemporal"}, ""},
};
QUORVA_ENGINE_TABLE(BadRequests, badRequestCases);

// ---- arguments by reference ----------------------------------------------------------------------------

using ByReference = AppServerFixture;

// Each value is one that a careless encoding would change. 9007199254740993 is 2^53 + 1, which a
// double would turn into ...992; the 16-bit -7 must not come back as a wider integer; the unset
// and the null value must stay distinct; and the time keeps its 999 milliseconds. The byte array
// is given its length because its first byte is zero.
TEST_P(ByReference, ArgumentsComeBackWithTheirKindsOverTheWire)
{
    // Set_Appserver leaves its arguments as they are, so the reply shows what the round trip kept.
    const VariantList kinds{Variant(),
                            Variant::null(),
                            true,
                            std::int16_t(-7),
                            2147483647,
                            std::int64_t(9007199254740993LL),
                            0.1,
                            Currency{123456789},
                            "ñ «texto»",
                            DateTime(),
                            DateTime::encode(2024, 2, 29, 23, 59, 59, 999),
                            QByteArray("\0\xff", 2)};
    // Puts empty arrays at two depths and an unset value inside an array, since an empty array
    // must come back as an array and not as an empty value.
    const VariantList nested{Variant::array(), VariantList{VariantList{1, Variant()}, Variant::array()}};
    // Sent without a token, and answered all the same: this method does not ask for a session.
    const RpcReply reply = call(QStringLiteral("Set_Appserver"), {kinds, nested});
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    ASSERT_EQ(reply.args.size(), 2);
    EXPECT_TRUE(reply.args[0].isIdentical(Variant(kinds))) << reply.args[0].debugText().toStdString();
    EXPECT_TRUE(reply.args[1].isIdentical(Variant(nested))) << reply.args[1].debugText().toStdString();
}
QUORVA_ENGINES(ByReference);

// ---- bytes that are no request --------------------------------------------------------------------------

using RawBodies = AppServerFixture;

TEST_P(RawBodies, AreRefusedWithAnErrorReplyAndTheServerGoesOn)
{
    // A second front on the same server object with a small size limit, for the oversized body.
    RpcHttpServerOptions options;
    // Lies between the bodies: 4096 bytes exceed it, while the short malformed ones and the valid
    // call at the end fit, so only the oversized one is refused for its size.
    options.maxRequestBytes = 1024;
    // Shares the fixture's server object, so ANA's token is valid through this front as well.
    RpcHttpServer small(*m_server, options);
    // Port 0 lets the system pick a free one, and listen returns it; a fixed port could clash with
    // tests running at the same time.
    const int port = small.listen(QStringLiteral("127.0.0.1"), 0);
    // Status 400 means the body was read but is no request, 413 that it was too long. Truncated
    // breaks off inside a text: its CBOR header announces 20 bytes and 3 follow. WrongShape is
    // well-formed CBOR, but an array of three numbers where a request is a map.
    const struct
    {
        const char *name;
        QByteArray body;
        int status;
    } cases[] = {
        {"NotCbor", "esto no es CBOR", 400},
        {"Truncated", QByteArray("\xa4\x66progId\x74QNm", 12), 400},
        {"WrongShape", QByteArray("\x83\x01\x02\x03", 4), 400},
        {"Oversized", QByteArray(4096, '\x40'), 413},
    };
    for (const auto &c : cases) {
        // Writes the bytes itself, because HttpRpcTransport builds its body from a request and
        // could not send these.
        const test::RawHttpReply result =
            test::rawHttp(port, test::httpRequest("POST", "/rpc", "application/cbor", c.body));
        EXPECT_EQ(result.status, c.status) << c.name << " " << result.error.toStdString();
        EXPECT_FALSE(result.body.isEmpty()) << c.name; // an error reply the client can show
    }
    // Goes through the same small front that refused the bodies, so it shows that this listener
    // still serves.
    HttpRpcTransport transport(QStringLiteral("127.0.0.1:%1").arg(port));
    EXPECT_TRUE(transport
                    .call({QString::fromLatin1(ApplicationServer::serverProgId),
                           QStringLiteral("BuscarFechaServidor"),
                           m_ana,
                           {}})
                    .ok);
}
QUORVA_ENGINES(RawBodies);

// ---- BuscarFechaServidor --------------------------------------------------------------------------------

using BuscarFechaServidor = AppServerFixture;

// The server runs in this process and reads the same clock, so its answer must lie between the two
// readings. Both bounds are inclusive, as a quick call can fall within one tick of the clock.
TEST_P(BuscarFechaServidor, GivesTheServerClock)
{
    const DateTime before = DateTime::currentDateTime();
    const RpcReply reply = call(QStringLiteral("BuscarFechaServidor"), {}, m_ana);
    const DateTime after = DateTime::currentDateTime();
    ASSERT_TRUE(reply.ok);
    ASSERT_EQ(reply.result.type(), VarType::DateTime);
    EXPECT_LE(before, reply.result.toDateTime());
    EXPECT_LE(reply.result.toDateTime(), after);
}

TEST_P(BuscarFechaServidor, MethodAndObjectNamesIgnoreCase)
{
    // Both the method and the object name are in lower case here, so each lookup has to ignore
    // case for the call to succeed.
    EXPECT_TRUE(
        call(QStringLiteral("buscarfechaservidor"), {}, m_ana, QStringLiteral("qnmeasigbd.qnmeasig")).ok);
    const RpcReply params = call(QStringLiteral("providergetparams"),
                                 {"DtsPTemporal", "SELECT 1 FROM GN_EMPRE WHERE COD_EMPR = :E"}, m_ana);
    EXPECT_TRUE(params.ok) << params.error.toStdString();
}
QUORVA_ENGINES(BuscarFechaServidor);

// ---- EjecutarSQL ----------------------------------------------------------------------------------------

struct ExecCase
{
    const char *name;
    const char *statement;
    // In the order in which the parameters first appear in the statement.
    VariantList values;
    const char *error; // empty: success
    // Runs after failures too, where it shows that what the statement aimed at is still in place.
    const char *check; // a count that must be 1 afterwards
};

using EjecutarSQL = AppServerTable<ExecCase>;

// Success and refusal are reported twice, in the reply and in the third argument, for callers that
// read only one of them; both must agree.
TEST_P(EjecutarSQL, RunsExactlyOneStatementInItsOwnTransaction)
{
    const ExecCase &c = row();
    // The statement and its values share one flat array: the first row sends the INSERT text
    // followed by 3, "Señal" and 900.5 as elements 1 to 3.
    VariantList input{QString::fromUtf8(c.statement)};
    input.append(c.values);
    // The third argument starts as "x", so an error text that is merely left untouched would not
    // pass for a cleared one.
    const RpcReply reply =
        call(QStringLiteral("EjecutarSQL"), {Variant(input), Variant(), QStringLiteral("x")}, m_ana);
    ASSERT_EQ(reply.args.size(), 3);
    if (!*c.error) {
        EXPECT_TRUE(reply.ok) << reply.error.toStdString();
        // Neither 0 nor 1, so that no caller takes success for failure.
        EXPECT_TRUE(reply.result.isIdentical(Variant(-1)));
        EXPECT_EQ(reply.args[2].toString(), QString());
    } else {
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.error, QString::fromUtf8(c.error));
        EXPECT_EQ(reply.args[2].toString(), QString::fromUtf8(c.error));
        // A refused statement must leave no trace, so both companies are still there.
        // TwoStatements would show 1 or 0 if either half had run.
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE")).toInt(), 2);
    }
    EXPECT_EQ(scalar(QString::fromUtf8(c.check)).toInt(), 1);
}

// In RepeatedParameterTakesOneValue, :X appears twice and :N once, yet two values suffice: "U"
// goes to both :X and "Empresa Uno" to :N. A delete of company 2 leaves one of the two, so a plain
// count gives 1. QV_SESION holds one row, ANA's login by the fixture. The messages are the same on
// both engines, so errors that come from the database have to be translated to one wording.
const std::vector<ExecCase> execCases{
    {"InsertWithParameters",
     "INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, NIT_EMPR) VALUES (:E, :N, :NIT)",
     {3, "Señal", 900.5},
     "",
     "SELECT COUNT(*) FROM GN_EMPRE WHERE COD_EMPR = 3 AND NOM_EMPR = 'Señal'"},
    {"DeleteWithoutFrom", "DELETE GN_EMPRE WHERE COD_EMPR = :E", {2}, "", "SELECT COUNT(*) FROM GN_EMPRE"},
    {"DeleteWithBlanksAround",
     " DELETE  GN_EMPRE  WHERE COD_EMPR = :E ",
     {2},
     "",
     "SELECT COUNT(*) FROM GN_EMPRE"},
    {"RepeatedParameterTakesOneValue",
     "UPDATE GN_EMPRE SET INI_EMPR = :X WHERE NOM_EMPR = :N OR INI_EMPR = :X",
     {"U", "Empresa Uno"},
     "",
     "SELECT COUNT(*) FROM GN_EMPRE WHERE INI_EMPR = 'U'"},
    {"FinalSemicolonIsOneStatement",
     "UPDATE GN_EMPRE SET INI_EMPR = 'Z' WHERE COD_EMPR = 1;",
     {},
     "",
     "SELECT COUNT(*) FROM GN_EMPRE WHERE INI_EMPR = 'Z'"},
    {"TwoStatements",
     "DELETE GN_EMPRE WHERE COD_EMPR = 1; DELETE GN_EMPRE WHERE COD_EMPR = 2",
     {},
     "Se admite una sola sentencia SQL por llamada",
     "SELECT COUNT(*) FROM GN_EMPRE WHERE COD_EMPR = 1"},
    {"TooFewValues",
     "UPDATE GN_EMPRE SET INI_EMPR = :A WHERE COD_EMPR = :B",
     {"x"},
     "La sentencia tiene 2 parámetros y se recibieron 1 valores",
     "SELECT COUNT(*) FROM GN_EMPRE WHERE COD_EMPR = 1"},
    {"DuplicateKey",
     "INSERT INTO GN_EMPRE (COD_EMPR) VALUES (:E)",
     {1},
     "Registro duplicado: ya existe un registro con los mismos valores de GN_EMPRE.COD_EMPR",
     "SELECT COUNT(*) FROM GN_EMPRE WHERE COD_EMPR = 1"},
    {"MissingRequiredValue",
     "INSERT INTO GN_EMPRE (NOM_EMPR) VALUES (:N)",
     {"Sin código"},
     "Falta el valor obligatorio de GN_EMPRE.COD_EMPR",
     "SELECT COUNT(*) FROM GN_EMPRE WHERE COD_EMPR = 1"},
    {"ServerTable",
     "DELETE QV_SESION",
     {},
     "Sentencia no permitida: la tabla QV_SESION es de uso exclusivo del servidor",
     "SELECT COUNT(*) FROM QV_SESION"},
    {"CredentialHash",
     "UPDATE GN_USUAR SET HAS_CLAV = :H WHERE COD_USUA = 'LUIS'",
     {"$argon2id$x"},
     "Sentencia no permitida: la clave de acceso de un usuario (GN_USUAR.HAS_CLAV) no se modifica por este "
     "medio",
     "SELECT COUNT(*) FROM GN_USUAR WHERE COD_USUA = 'LUIS' AND HAS_CLAV LIKE '$argon2id$%'"},
    {"PlainMailboxPassword",
     "UPDATE GN_USUAR SET PAS_MBOX = 'abierta' WHERE COD_USUA = 'ANA'",
     {},
     "Sentencia no permitida: la clave del buzón (GN_USUAR.PAS_MBOX) solo se guarda cifrada, por el "
     "proveedor de usuarios",
     "SELECT COUNT(*) FROM GN_USUAR WHERE COD_USUA = 'ANA' AND PAS_MBOX IS NULL"},
    {"NewUser",
     "INSERT INTO GN_USUAR (COD_USUA, EST_USUA) VALUES ('INTRUSO', 'A')",
     {},
     "Sentencia no permitida: los usuarios se crean con la herramienta de administración",
     "SELECT COUNT(*) FROM GN_USUAR WHERE COD_USUA = 'ANA'"},
    {"TransactionControl",
     "COMMIT",
     {},
     "Sentencia no permitida: el servidor controla las transacciones",
     "SELECT COUNT(*) FROM GN_EMPRE WHERE COD_EMPR = 1"},
    {"SchemaChange",
     "DROP TABLE GN_EMPRE",
     {},
     "Sentencia no permitida: el esquema de la base de datos solo cambia con sus migraciones",
     "SELECT COUNT(*) FROM GN_EMPRE WHERE COD_EMPR = 1"},
    {"Pragma",
     "PRAGMA query_only = 1",
     {},
     "Sentencia no permitida: PRAGMA no está permitido",
     "SELECT COUNT(*) FROM GN_EMPRE WHERE COD_EMPR = 1"},
    {"Attach",
     "ATTACH DATABASE '/tmp/otra.db' AS otra",
     {},
     "Sentencia no permitida: no se pueden adjuntar otras bases de datos",
     "SELECT COUNT(*) FROM GN_EMPRE WHERE COD_EMPR = 1"},
    {"Empty",
     "  -- nada\n",
     {},
     "La sentencia SQL está vacía",
     "SELECT COUNT(*) FROM GN_EMPRE WHERE COD_EMPR = 1"},
};
QUORVA_ENGINE_TABLE(EjecutarSQL, execCases);

// ---- GenerarRMT -----------------------------------------------------------------------------------------

struct SequenceCase
{
    const char *name;
    const char *setup; // statements separated by '|'
    int company;
    const char *table;
    const char *column;
    // Its length sets how many calls are made, so a row checks both where a sequence starts and
    // how it goes on.
    std::vector<int> results; // of consecutive calls
    // When set, a single call is made and results is not looked at.
    const char *error;        // instead of results
};

using GenerarRMT = AppServerTable<SequenceCase>;

TEST_P(GenerarRMT, HandsOutTheNextFreeNumber)
{
    const SequenceCase &c = row();
    // Skipping empty parts allows the '|' that ends threeAssignments, and turns an empty setup
    // into no statements at all.
    for (const QString &statement : QString::fromUtf8(c.setup).split(QLatin1Char('|'), Qt::SkipEmptyParts))
        exec(statement);
    const VariantList key{c.company, QString::fromUtf8(c.table), QString::fromUtf8(c.column)};
    if (*c.error) {
        const RpcReply reply = call(QStringLiteral("GenerarRMT"), {Variant(key)}, m_ana);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.error, QString::fromUtf8(c.error));
        return;
    }
    std::vector<int> results;
    for (size_t i = 0; i < c.results.size(); ++i) {
        const RpcReply reply = call(QStringLiteral("GenerarRMT"), {Variant(key)}, m_ana);
        ASSERT_TRUE(reply.ok) << reply.error.toStdString();
        // The key comes back just as it was sent, lower case included, even where the lookup
        // ignored case.
        EXPECT_EQ(reply.args[0].toList(), key);
        results.push_back(reply.result.toInt());
    }
    EXPECT_EQ(results, c.results);
}

// Adjacent literals join into three statements split by '|', the last one included. They take
// numbers 1 and 3 in company 1 and 40 in company 2, so the next numbers are 4 and 41. The free 2
// in company 1 is not reused.
const char *const threeAssignments = "INSERT INTO NM_EASIG (COD_EMPR, RMT_EASI, COD_EMPL, COD_CARG, "
                                     "COD_NIVE, TIP_REGI, FEC_DESD, EST_REGI, RMT_NDES) "
                                     "SELECT 1, 1, 10, 'C', '01', 'T', '2024-01-01', 'P', 1|"
                                     "INSERT INTO NM_EASIG (COD_EMPR, RMT_EASI, COD_EMPL, COD_CARG, "
                                     "COD_NIVE, TIP_REGI, FEC_DESD, EST_REGI, RMT_NDES) "
                                     "SELECT 1, 3, 10, 'C', '01', 'T', '2024-01-01', 'P', 1|"
                                     "INSERT INTO NM_EASIG (COD_EMPR, RMT_EASI, COD_EMPL, COD_CARG, "
                                     "COD_NIVE, TIP_REGI, FEC_DESD, EST_REGI, RMT_NDES) "
                                     "SELECT 2, 40, 10, 'C', '01', 'T', '2024-01-01', 'P', 1|";

// Sets the sequence at 2 while 3 is already taken by a row, so the next number collides. It must
// stand above sequenceCases, which keeps a pointer into this string: objects in one source file
// are initialized from top to bottom, and the string is never changed afterwards.
const std::string takenSetup =
    "INSERT INTO GN_CORMT (COD_EMPR, NOM_TABL, NOM_CAMP, NUM_ULTI) VALUES (1, 'NM_EASIG', 'RMT_EASI', 2)|" +
    std::string(threeAssignments);

// A sequence without a row in GN_CORMT starts after the highest number in the table, or at 1 when
// there is none; one with a row goes on from it, so 10 gives 11. The taken number gives -1 twice
// because the sequence stays at 2 and meets 3 again. A table name with a statement inside is
// looked up whole and not found, and a server table is reported as if it did not exist.
const std::vector<SequenceCase> sequenceCases{
    {"NewSequenceStartsAfterTheHighestOfItsCompany",
     threeAssignments,
     1,
     "NM_EASIG",
     "RMT_EASI",
     {4, 5, 6},
     ""},
    {"EachCompanyHasItsOwn", threeAssignments, 2, "NM_EASIG", "RMT_EASI", {41, 42}, ""},
    {"ExistingSequenceContinues",
     "INSERT INTO GN_CORMT (COD_EMPR, NOM_TABL, NOM_CAMP, NUM_ULTI) VALUES (1, 'NM_EASIG', 'RMT_EASI', 10)",
     1,
     "NM_EASIG",
     "RMT_EASI",
     {11, 12},
     ""},
    {"NamesInLowerCase", "", 1, "nm_easig", "rmt_easi", {1, 2}, ""},
    {"TakenNumberGivesMinusOneAndKeepsTheSequence",
     takenSetup.c_str(),
     1,
     "NM_EASIG",
     "RMT_EASI",
     {-1, -1},
     ""},
    {"CompanyZeroOnATableWithoutCompany",
     "INSERT INTO WF_NTARE (CAS_CONT) VALUES (7)",
     0,
     "WF_NTARE",
     "CAS_CONT",
     {8, 9},
     ""},
    {"UnknownTable", "", 1, "NM_NADA", "RMT_EASI", {}, "La tabla NM_NADA no existe"},
    {"NameWithStatementInIt",
     "",
     1,
     "NM_EASIG; DROP TABLE GN_EMPRE",
     "RMT_EASI",
     {},
     "La tabla NM_EASIG; DROP TABLE GN_EMPRE no existe"},
    {"UnknownColumn",
     "",
     1,
     "NM_EASIG",
     "RMT_NADA",
     {},
     "La columna RMT_NADA no existe en la tabla NM_EASIG"},
    {"TextColumn", "", 1, "NM_EASIG", "COD_CARG", {}, "La columna NM_EASIG.COD_CARG no es numérica"},
    {"ServerTable", "", 1, "QV_SESION", "COD_EMPR", {}, "La tabla QV_SESION no existe"},
};
QUORVA_ENGINE_TABLE(GenerarRMT, sequenceCases);

using GenerarRMTConcurrency = AppServerFixture;

// Lets 8 clients draw 20 numbers each from a sequence that does not exist yet, so creating it is
// contested as well as raising it.
TEST_P(GenerarRMTConcurrency, EightClientsNeverGetTheSameNumber)
{
    constexpr int threads = 8;
    constexpr int callsEach = 20;
    const int port = m_http->port();
    // Guards numbers and failures, which all the workers append to. The workers only collect; the
    // assertions run in the main thread after the joins.
    std::mutex mutex;
    std::vector<int> numbers;
    std::vector<QString> failures;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // Captures by reference, which holds because every thread is joined before these locals go
        // out of scope. The fixture's token is only read.
        workers.emplace_back([&] {
            // Each client has its own connection, as separate workstations would.
            HttpRpcTransport transport(QStringLiteral("127.0.0.1:%1").arg(port));
            for (int i = 0; i < callsEach; ++i) {
                const RpcReply reply = transport.call({QString::fromLatin1(ApplicationServer::serverProgId),
                                                       QStringLiteral("GenerarRMT"),
                                                       m_ana,
                                                       {VariantList{1, "NM_EASIG", "RMT_EASI"}}});
                // Locked after the call has returned. Taken any earlier, it would put the clients
                // in line and there would be no concurrency left to test.
                std::lock_guard lock(mutex);
                if (reply.ok)
                    numbers.push_back(reply.result.toInt());
                else
                    failures.push_back(reply.error);
            }
        });
    }
    for (std::thread &w : workers)
        w.join();
    // The message is built only when the assertion fails, so front() is not reached on an empty
    // list.
    ASSERT_TRUE(failures.empty()) << failures.front().toStdString();
    // adjacent_find compares neighbours only, so duplicates have to be brought together first.
    std::sort(numbers.begin(), numbers.end());
    ASSERT_EQ(numbers.size(), size_t(threads * callsEach));
    EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end())
        << "a number was handed out twice";
    // With 160 distinct numbers, a lowest of 1 and a highest of 160 leave no room for a gap.
    EXPECT_EQ(numbers.front(), 1);
    EXPECT_EQ(numbers.back(), threads * callsEach);
}
QUORVA_ENGINES(GenerarRMTConcurrency);

// ---- the executable -------------------------------------------------------------------------------------

TEST(AppServerExecutable, AnnouncesItsAddressServesAndStopsOnSigterm)
{
    // Only the URL is prepared here and the schema is left to the program, which is started with
    // --create.
    const QString url = freshDatabaseUrl("sqlite", QStringLiteral("executable"));
    QProcess process;
    // Listens on port 0, so the real port is known only from the line the program prints.
    process.start(QStringLiteral(QUORVA_APPSERVER_BINARY),
                  {QStringLiteral("--db"), url, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                   QStringLiteral("--workers"), QStringLiteral("2"), QStringLiteral("--create")});
    ASSERT_TRUE(process.waitForStarted(10'000));
    // The printed line is the sign that the server is ready: the call below follows it at once,
    // without retries. If nothing comes within 30 seconds, the program's error output explains the
    // failure.
    ASSERT_TRUE(process.waitForReadyRead(30'000)) << process.readAllStandardError().toStdString();
    const QString line = QString::fromUtf8(process.readLine());
    ASSERT_TRUE(line.startsWith(QLatin1String("listening on 127.0.0.1:"))) << line.toStdString();
    // readLine also returns a line that has arrived only in part; the line break proves that the
    // port number is complete.
    ASSERT_TRUE(line.endsWith(QLatin1Char('\n')));
    const int port = line.trimmed().section(QLatin1Char(':'), -1).toInt();
    ASSERT_GT(port, 0);

    HttpRpcTransport transport(QStringLiteral("127.0.0.1:%1").arg(port));
    // The new database has no user to log in with, so the call goes without a token. The session's
    // refusal is proof enough that the request passed through HTTP and the server's own check.
    const RpcReply reply = transport.call({QString::fromLatin1(ApplicationServer::serverProgId),
                                           QStringLiteral("BuscarFechaServidor"),
                                           QString(),
                                           {}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, sessionRefused);

    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(15'000));
    // A process that does not handle SIGTERM is ended by it, which Qt reports as CrashExit. A
    // normal exit with code 0 therefore shows an orderly stop.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    // Read after the process has ended, so that anything printed while stopping counts too; the
    // first line was already taken by readLine.
    EXPECT_EQ(process.readAllStandardOutput(), QByteArray()); // exactly one line
}

} // namespace
