/*
 * Logs users in through an application server and checks the whole answer: result code, error
 * text, echoed request, reply array and session. The shared base class sends the request and can
 * write to the database directly to set up a case; the fixtures built on it cover refusals, the
 * granted reply and the seeded demo users, on the engine their parameter names. A refusal is a
 * call that succeeds with result 1 and no session, while a grant has result 0 and a session that
 * is recorded in QV_SESION. The date format rule at the end is tested by a direct call, with no
 * server.
 */
#include "appserver/db/database.h"
#include "appserver/db/suitequery.h"
#include "appserver/demo/demodatabase.h"
#include "appserver/server/loginservice.h"
#include "appserver/server/serverinfo.h"
#include "appserver/server/sessionstore.h"
#include "appservertestsupport.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace quorva;
using namespace quorva::appserver;
using namespace quorva::test;

namespace {

// Builds the eight values of a login, which the server reads by position: the user is at index 1,
// the credential at 2, the company at 4 and the program at 5. The order must not change.
VariantList loginRequest(const QString &user, const QString &credential, int company = 1,
                         const QString &program = QStringLiteral("QNmEasig"))
{
    return {QStringLiteral("host"),
            user,
            credential,
            QStringLiteral("C"),
            company,
            program,
            QStringLiteral("127.0.0.1"),
            QStringLiteral("LOCAL")};
}

// Its login takes a whole request and hides the one in AppServerBase, so a test that wants the
// base's version has to call it by its qualified name.
class LoginBase : public AppServerBase
{
protected:
    // Writes straight into the database, past the checks that clients' statements get.
    void direct(const QString &statement, const VariantList &values = {})
    {
        Database &db = m_server->database();
        Database::Lease connection = db.acquire();
        SuiteQuery(*connection, *db.catalog(), statement, values).run();
    }
    // The third argument goes in as "previo" so that the server's handling of it can be seen: a
    // grant must clear it and a refusal must replace it with the reason. The array before it goes
    // in empty and is filled by a grant.
    RpcReply login(const VariantList &request)
    {
        return call(QStringLiteral("ProgramLogin"), {request, Variant::array(), QStringLiteral("previo")});
    }
    // Logs in and returns the reply array. The checks are EXPECTs, so a failed login is reported
    // but still returns, possibly with an empty list; check the size before using an index.
    VariantList granted(const VariantList &request)
    {
        const RpcReply reply = login(request);
        EXPECT_TRUE(reply.ok) << reply.error.toStdString();
        EXPECT_TRUE(reply.result.isIdentical(Variant(0))) << reply.args.value(2).toString().toStdString();
        EXPECT_FALSE(reply.session.isEmpty());
        return reply.args.value(1).toList();
    }
    // A session counts as open while its closing date is null.
    int openSessionsOf(const QString &user)
    {
        return scalar(
                   QStringLiteral("SELECT COUNT(*) FROM QV_SESION WHERE COD_USUA = :U AND FEC_CIER IS NULL"),
                   {user})
            .toInt();
    }
};

// ---- refusals -------------------------------------------------------------------------------------------

struct RefusalCase
{
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char *name;
    const char *setup; // one statement run straight on the database, or empty
    const char *user;
    const char *credential;
    const char *program;
    // Compared in full with the third argument of the reply, so a change of wording in the server
    // has to be made here too.
    const char *error;
};

// The parameter pairs an engine with a case, so the same table runs on the engines the macro
// supplies.
class LoginRefusals : public LoginBase,
                      public ::testing::WithParamInterface<std::tuple<std::string, RefusalCase>>
{
protected:
    void SetUp() override { start(std::get<0>(GetParam())); }
};

TEST_P(LoginRefusals, GiveResultOneTheReasonAndNoSession)
{
    const RefusalCase &c = std::get<1>(GetParam());
    // Tests the first character: an empty string means the case needs no preparation.
    if (*c.setup)
        direct(QString::fromUtf8(c.setup));
    const RpcReply reply = login(loginRequest(QString::fromUtf8(c.user), QString::fromUtf8(c.credential), 1,
                                              QString::fromUtf8(c.program)));
    // A refused login is still a call that worked. With ok false the reason would be a failure of
    // the call, not a decision about the user.
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_TRUE(reply.result.isIdentical(Variant(1)));
    ASSERT_EQ(reply.args.size(), 3);
    EXPECT_EQ(reply.args[2].toString(), QString::fromUtf8(c.error));
    EXPECT_TRUE(reply.session.isEmpty());
    EXPECT_EQ(reply.args[1].arraySize(), 0); // the reply array stays as it came
    // Counted in the database and not judged by the reply, so a session row stored before the
    // refusal would show up.
    EXPECT_EQ(openSessionsOf(QStringLiteral("LUIS")), 0);
    EXPECT_EQ(reply.args[0].toList().value(2).toString(), QString()); // the credential is not echoed
}

// An unknown user and a wrong credential get the same words, so the reply does not tell which user
// codes exist. A program of two blanks counts as missing, and a null user type gets the same
// answer as an unknown letter.
const std::vector<RefusalCase> refusalCases{
    {"UnknownUser", "", "NADIE", "clave-luis", "QNmEasig", "Usuario o clave incorrectos"},
    {"WrongCredential", "", "LUIS", "clave-ana", "QNmEasig", "Usuario o clave incorrectos"},
    {"InactiveUser", "UPDATE GN_USUAR SET EST_USUA = 'I' WHERE COD_USUA = 'LUIS'", "LUIS", "clave-luis",
     "QNmEasig", "El usuario LUIS no está activo"},
    {"NoAccessToTheProgram", "DELETE FROM GN_UPROG WHERE COD_USUA = 'LUIS'", "LUIS", "clave-luis", "QNmEasig",
     "El usuario LUIS no tiene acceso al programa QNmEasig"},
    {"AnotherProgram", "", "LUIS", "clave-luis", "QNmContr",
     "El usuario LUIS no tiene acceso al programa QNmContr"},
    // Only a user who proved the credential learns why else the door stays shut.
    {"WrongCredentialOfAUserWithoutAccess", "DELETE FROM GN_UPROG WHERE COD_USUA = 'LUIS'", "LUIS", "x",
     "QNmEasig", "Usuario o clave incorrectos"},
    {"NoProgram", "", "LUIS", "clave-luis", "  ", "Falta el programa en la solicitud de inicio de sesión"},
    {"UserTypeMissing", "UPDATE GN_USUAR SET TIP_USUA = NULL WHERE COD_USUA = 'LUIS'", "LUIS", "clave-luis",
     "QNmEasig", "El usuario LUIS no tiene un tipo de usuario válido"},
    {"UserTypeUnknown", "UPDATE GN_USUAR SET TIP_USUA = 'X' WHERE COD_USUA = 'LUIS'", "LUIS", "clave-luis",
     "QNmEasig", "El usuario LUIS no tiene un tipo de usuario válido"},
};
QUORVA_ENGINE_TABLE(LoginRefusals, refusalCases);

// ---- the granted reply ----------------------------------------------------------------------------------

class LoginReplyElements : public LoginBase, public ::testing::WithParamInterface<std::string>
{
protected:
    void SetUp() override { start(GetParam()); }
};

TEST_P(LoginReplyElements, AreTheFourteenTheMasterFormReads)
{
    // Gives LUIS a type and nine letters, so the profile has a known value: company 1, type C and
    // the letters make "1CSSSSNSSNS".
    direct(
        QStringLiteral("UPDATE GN_USUAR SET TIP_USUA = 'C', PER_USUA = 'SSSSNSSNS' WHERE COD_USUA = 'LUIS'"));
    // One second is taken off because the reply's date has whole seconds: a login at 10:00:05.700
    // answers 10:00:05, which would otherwise seem to come before the start of the test.
    const DateTime before = DateTime::currentDateTime().addMsecs(-1000);
    const RpcReply reply = login(loginRequest(QStringLiteral("LUIS"), QStringLiteral("clave-luis")));
    ASSERT_TRUE(reply.result.isIdentical(Variant(0)));
    EXPECT_EQ(reply.args[2].toString(), QString()); // the error text is cleared
    const VariantList echoed = reply.args[0].toList();
    ASSERT_EQ(echoed.size(), 8);
    EXPECT_EQ(echoed[1].toString(), QStringLiteral("LUIS"));
    EXPECT_EQ(echoed[2].toString(), QString()); // the credential is not echoed
    const VariantList out = reply.args[1].toList();
    // An ASSERT, because the indexes used below would run past the end of a shorter list.
    ASSERT_EQ(out.size(), loginReplySize);
    const bool pg = GetParam() == "postgresql";
    EXPECT_EQ(out[ReplyEngine].toString(), pg ? QStringLiteral("PG") : QStringLiteral("SQLITE"));
    EXPECT_FALSE(out[ReplyDatabaseName].toString().isEmpty());
    // For SQLite the name is the file's name without ".db", and for PostgreSQL it is the part of
    // the URL that follows a slash.
    if (!pg)
        EXPECT_TRUE(m_url.endsWith(out[ReplyDatabaseName].toString() + QStringLiteral(".db")));
    else
        EXPECT_TRUE(m_url.contains(QLatin1Char('/') + out[ReplyDatabaseName].toString()));
    EXPECT_FALSE(out[ReplyDatabaseServer].toString().isEmpty());
    // isIdentical is used where the type matters as well as the value: an empty string and false
    // are expected here, not a null that would convert to them.
    EXPECT_TRUE(out[ReplyAccessMessage].isIdentical(Variant(QString())));
    EXPECT_TRUE(out[ReplyAccessRefused].isIdentical(Variant(false)));
    EXPECT_TRUE(out[ReplyOtherSession].isIdentical(Variant(false)));
    EXPECT_TRUE(out[ReplyCompaniesFound].isIdentical(Variant(true)));
    EXPECT_EQ(out[ReplyCompanyCodes].toString(), QStringLiteral("1"));
    EXPECT_EQ(out[ReplyCompanyNames].toString(), QStringLiteral("Empresa Uno"));
    EXPECT_EQ(out[ReplyServerVersion].toString(), serverVersion());
    const QString date = out[ReplyServerDate].toString();
    // The pattern is checked first because the next comparison is between texts, and those sort in
    // time order just when both have this fixed-width form.
    ASSERT_TRUE(
        QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)")).match(date).hasMatch())
        << date.toStdString();
    EXPECT_GE(date, serverDateText(before));
    EXPECT_EQ(out[ReplyProfile].toString(), QStringLiteral("1CSSSSNSSNS"));
    EXPECT_TRUE(out[ReplyIdleMinutes].isIdentical(Variant(int(m_server->settings().sessionIdle.count()))));
    EXPECT_EQ(out[ReplyQueryDateFormat].toString(), QStringLiteral("yyyy-mm-dd"));
}

// The first login is not closed, so the second finds it open. The first reply must say false,
// which shows that a login does not count its own session.
TEST_P(LoginReplyElements, TellWhenTheUserAlreadyHasASessionOfTheProgram)
{
    const VariantList first = granted(loginRequest(QStringLiteral("LUIS"), QStringLiteral("clave-luis")));
    const VariantList second = granted(loginRequest(QStringLiteral("LUIS"), QStringLiteral("clave-luis")));
    ASSERT_EQ(second.size(), loginReplySize);
    EXPECT_TRUE(first[ReplyOtherSession].isIdentical(Variant(false)));
    EXPECT_TRUE(second[ReplyOtherSession].isIdentical(Variant(true)));
}

// Codes and names come as two comma-separated lists matched by position. A comma inside a name
// would give three names for two codes, so the server puts U+201A in its place, which looks much
// like a comma but does not split.
TEST_P(LoginReplyElements, KeepCodesAndNamesPairedWhenANameHasAComma)
{
    direct(QStringLiteral("UPDATE GN_EMPRE SET NOM_EMPR = 'Uno, S.A.' WHERE COD_EMPR = 1"));
    const VariantList out = granted(loginRequest(QStringLiteral("ANA"), QStringLiteral("clave-ana")));
    ASSERT_EQ(out.size(), loginReplySize);
    EXPECT_EQ(out[ReplyCompanyCodes].toString(), QStringLiteral("1,2"));
    const QStringList names = out[ReplyCompanyNames].toString().split(QLatin1Char(','));
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names[0], QStringLiteral("Uno\u201A S.A."));
    EXPECT_EQ(names[1], QStringLiteral("Empresa Dos"));
}

// Having no company is not a refusal: the login is granted, the flag is false and the list of
// codes is empty.
TEST_P(LoginReplyElements, OfAUserWithoutCompaniesSayNoneWereFound)
{
    direct(QStringLiteral("DELETE FROM GN_UEMPR WHERE COD_USUA = 'LUIS'"));
    const VariantList out = granted(loginRequest(QStringLiteral("LUIS"), QStringLiteral("clave-luis")));
    ASSERT_EQ(out.size(), loginReplySize);
    EXPECT_TRUE(out[ReplyCompaniesFound].isIdentical(Variant(false)));
    EXPECT_EQ(out[ReplyCompanyCodes].toString(), QString());
}

// A FMTFECHA row stored under company 0 replaces the default yyyy-mm-dd.
TEST_P(LoginReplyElements, GiveTheConfiguredDateFormat)
{
    direct(QStringLiteral(
        "INSERT INTO QV_PARAM (COD_EMPR, COD_PARA, VAL_PARA) VALUES (0, 'FMTFECHA', 'dd/mm/yyyy')"));
    const VariantList out = granted(loginRequest(QStringLiteral("LUIS"), QStringLiteral("clave-luis")));
    ASSERT_EQ(out.size(), loginReplySize);
    EXPECT_EQ(out[ReplyQueryDateFormat].toString(), QStringLiteral("dd/mm/yyyy"));
}

// ANA sends the program code in lower case and is let in, although access is recorded as QNmEasig.
TEST_P(LoginReplyElements, ProgramCodesIgnoreCaseAndTheSessionKeepsOnlyAnAllowedCompany)
{
    // ANA may work in company 2, LUIS may not: his session starts without a company.
    const RpcReply ana = login(
        loginRequest(QStringLiteral("ANA"), QStringLiteral("clave-ana"), 2, QStringLiteral("qnmeasig")));
    ASSERT_TRUE(ana.result.isIdentical(Variant(0)));
    const RpcReply luis = login(loginRequest(QStringLiteral("LUIS"), QStringLiteral("clave-luis"), 2));
    ASSERT_TRUE(luis.result.isIdentical(Variant(0)));
    // The session row is found by the digest of the token, as the table keeps the digest in
    // HAS_TOKE.
    const QString company = QStringLiteral("SELECT COD_EMPR FROM QV_SESION WHERE HAS_TOKE = :T");
    EXPECT_EQ(scalar(company, {SessionStore::digest(ana.session)}).toInt(), 2);
    EXPECT_EQ(scalar(company, {SessionStore::digest(luis.session)}).toInt(), 0);
    // The profile keeps the company the host asked for, so the type letter stays where the client found it.
    EXPECT_EQ(luis.args[1].toList().value(ReplyProfile).toString(), QStringLiteral("2C"));
}
// Tries to change program access through EjecutarSQL with ANA's valid session, and then checks
// that nothing changed.
TEST_P(LoginReplyElements, ProgramAccessIsNotTheClientsToGrant)
{
    direct(QStringLiteral("DELETE FROM GN_UPROG WHERE COD_USUA = 'LUIS'"));
    // Qualified because LoginBase hides this overload. It returns the session the calls below are
    // made with.
    const QString ana = AppServerBase::login(QStringLiteral("ANA"), QStringLiteral("clave-ana"));
    // Covers the three kinds of change: adding a row, turning ANA's row into one for LUIS, and
    // deleting, here written without FROM.
    for (const char *statement : {"INSERT INTO GN_UPROG (COD_USUA, COD_PROG) VALUES ('LUIS', 'QNmEasig')",
                                  "UPDATE GN_UPROG SET COD_USUA = 'LUIS' WHERE COD_USUA = 'ANA'",
                                  "DELETE GN_UPROG WHERE COD_USUA = 'ANA'"}) {
        const RpcReply reply = call(QStringLiteral("EjecutarSQL"),
                                    {VariantList{QString::fromUtf8(statement)}, Variant(), QString()}, ana);
        EXPECT_FALSE(reply.ok) << statement;
        EXPECT_EQ(reply.error,
                  QStringLiteral("Sentencia no permitida: los accesos a programas se conceden con la "
                                 "herramienta de administración"))
            << statement;
    }
    // Result 1 shows that LUIS gained no access, whatever the error texts said.
    EXPECT_TRUE(login(loginRequest(QStringLiteral("LUIS"), QStringLiteral("clave-luis")))
                    .result.isIdentical(Variant(1)));
    // ANA's row must have outlived both the UPDATE and the DELETE.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM GN_UPROG WHERE COD_USUA = 'ANA'")).toInt(), 1);
}
QUORVA_ENGINES(LoginReplyElements);

// ---- the demo users -------------------------------------------------------------------------------------

struct DemoUserCase
{
    // Serves in the test's name and also in the database's name, so two cases do not share a
    // database.
    const char *name;
    const char *user;
    const char *profile;
    // Company codes separated by commas, in the order the reply gives them.
    const char *companies;
};

class DemoUsers : public LoginBase,
                  public ::testing::WithParamInterface<std::tuple<std::string, DemoUserCase>>
{
protected:
    // Does the work of start() by hand because the database must be empty before seeding. The
    // order matters: create the database, seed it, then listen, since the port the transport
    // connects to is known only after listen().
    void SetUp() override
    {
        // A database of its own: the demo goes into an empty one.
        m_url =
            freshDatabaseUrl(std::get<0>(GetParam()),
                             QStringLiteral("DemoUsers_") + QString::fromUtf8(std::get<1>(GetParam()).name));
        ServerSettings settings;
        settings.cipher = testCipher();
        m_server = ApplicationServer::create(m_url, settings, true);
        demo::DemoOptions options;
        options.employees = demo::DemoOptions::minimumEmployees;
        options.credential = QStringLiteral("clave-demo-prueba");
        // A fixed day, so the demo data does not depend on when the test runs.
        options.today = QDate(2026, 6, 15);
        options.strength = CredentialStrength::minimum();
        demo::seedDemo(m_server->database(), options);
        RpcHttpServerOptions http;
        http.workerThreads = 2;
        m_http = std::make_unique<RpcHttpServer>(*m_server, http);
        // Port 0 lets the system choose, and listen() returns the port it got.
        const int port = m_http->listen(QStringLiteral("127.0.0.1"), 0);
        m_transport = std::make_unique<HttpRpcTransport>(QStringLiteral("127.0.0.1:%1").arg(port));
    }
};

TEST_P(DemoUsers, LogInWithTheirTypeAndLetters)
{
    const DemoUserCase &c = std::get<1>(GetParam());
    const VariantList out =
        granted(loginRequest(QString::fromUtf8(c.user), QStringLiteral("clave-demo-prueba")));
    ASSERT_EQ(out.size(), loginReplySize);
    EXPECT_EQ(out[ReplyProfile].toString(), QString::fromUtf8(c.profile));
    EXPECT_EQ(out[ReplyCompanyCodes].toString(), QString::fromUtf8(c.companies));
    // Compares the number of names with the number of codes, so "1,2" must come with two names,
    // without fixing the names themselves.
    EXPECT_EQ(out[ReplyCompanyNames].toString().split(QLatin1Char(',')).size(),
              QString::fromUtf8(c.companies).split(QLatin1Char(',')).size());
}

// A profile reads as company, type and then letters: "1DSSSSSNNNN" is company 1, type D and nine
// letters. AUDITOR has no letters, so his ends after the type.
const std::vector<DemoUserCase> demoUserCases{
    {"Demo", "DEMO", "1CSSSSSSSSS", "1,2"},
    {"Digita", "DIGITA", "1DSSSSSNNNN", "1"},
    {"Auditor", "AUDITOR", "1A", "1"},
};
QUORVA_ENGINE_TABLE(DemoUsers, demoUserCases);

// ---- pure rules -----------------------------------------------------------------------------------------

struct FormatCase
{
    const char *name;
    const char *stored;
    const char *answered;
};

class QueryDateFormat : public ::testing::TestWithParam<FormatCase>
{
};

// Calls the rule directly. An accepted format comes back trimmed, so " dd.mm.yyyy " gives
// "dd.mm.yyyy"; a refused one gives yyyy-mm-dd, not an error.
TEST_P(QueryDateFormat, TakesOnlyPlainFormats)
{
    EXPECT_EQ(LoginService::dateFormatOr(QString::fromUtf8(GetParam().stored)),
              QString::fromUtf8(GetParam().answered));
}

// The refused cases are an empty value, a quote, which would end a text literal in a statement
// built with the format, time fields, and a format with no year.
INSTANTIATE_TEST_SUITE_P(
    Formats, QueryDateFormat,
    ::testing::Values(FormatCase{"Missing", "", "yyyy-mm-dd"},
                      FormatCase{"DayFirst", "dd/mm/yyyy", "dd/mm/yyyy"},
                      FormatCase{"BlanksTrimmed", " dd.mm.yyyy ", "dd.mm.yyyy"},
                      FormatCase{"QuoteWouldBreakStatements", "yyyy'-mm-dd", "yyyy-mm-dd"},
                      FormatCase{"TimeFields", "yyyy-mm-dd hh:nn", "yyyy-mm-dd"},
                      FormatCase{"NoYear", "dd/mm", "yyyy-mm-dd"}),
    [](const ::testing::TestParamInfo<FormatCase> &row) { return std::string(row.param.name); });

} // namespace
