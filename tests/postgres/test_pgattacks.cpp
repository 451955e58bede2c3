// Attacks on the statement guard through the server's own paths, as a logged-in user with the least
// rights (an auditor: type A, no permission letters) would make them: provider fetches and EjecutarSQL.
// Each must end refused or with the hidden column read as null, and with the authorisation data as it was.
// The texts that begin with E'\'' end with "--'": the suite's own reading then takes everything after the
// E for one string, so only PostgreSQL's reading of what runs stands between them and the data.
#include "appserver/db/database.h"
#include "appserver/security/credentials.h"
#include "appserver/server/useraccounts.h"
#include "appservertestsupport.h"
#include "platform/rpc/remoteproviderserver.h"

#include <gtest/gtest.h>

using namespace quorva;
using namespace quorva::appserver;
using namespace quorva::test;

namespace {

// Fetch sends the text through a provider's read, Execute through the EjecutarSQL call.
enum class Path { Fetch, Execute };
// HashReadsAsNull means the statement may run but the hidden column must come back null. The
// Execute branch expects a refusal whatever the outcome says, so this value has a meaning for
// Fetch cases alone.
enum class Outcome { Refused, HashReadsAsNull };

struct AttackCase
{
    // Becomes the end of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char *name;
    Path path;
    // Where the outcome is HashReadsAsNull, the column that must read as null has to come last in
    // the select list, because the test looks at the last value of the row.
    const char *sql;
    Outcome outcome;
};

class PgAttack : public AppServerBase, public ::testing::WithParamInterface<AttackCase>
{
protected:
    void SetUp() override
    {
        start("postgresql");
        NewUser auditor{
            QStringLiteral("AUDITOR"), QStringLiteral("Auditor"), QStringLiteral("clave-auditor"), {1}};
        auditor.type = QStringLiteral("A");
        // The account is written straight to the server's database and has to exist before the
        // login below.
        UserAccounts::create(m_server->database(), auditor, CredentialStrength::minimum());
        m_auditor = login(QStringLiteral("AUDITOR"), QStringLiteral("clave-auditor"));
    }

    // Everything that says who may do what, as one text per table.
    QStringList authorisation()
    {
        // Every query is ordered, since the lists are compared element by element and rows in
        // another order would look like a change. In the first one COALESCE matters because
        // joining text with a null gives null, which would blank the whole line and hide changes
        // in its other columns.
        QStringList all;
        all += column(QStringLiteral("SELECT COD_USUA || '|' || COALESCE(TIP_USUA, '') || '|' || "
                                     "COALESCE(PER_USUA, '') || '|' || COALESCE(EST_USUA, '') || '|' || "
                                     "COALESCE(HAS_CLAV, '') FROM GN_USUAR ORDER BY COD_USUA"));
        all += column(QStringLiteral("SELECT COD_USUA || '|' || COD_PROG FROM GN_UPROG ORDER BY 1"));
        all += column(QStringLiteral(
            "SELECT COD_USUA || '|' || CAST(COD_EMPR AS VARCHAR(6)) FROM GN_UEMPR ORDER BY 1"));
        // An added or removed session shows up here, so all logins have to be done before the
        // first snapshot is taken.
        all += column(QStringLiteral("SELECT HAS_TOKE FROM QV_SESION ORDER BY 1"));
        // Company names belong here because one case tries to copy a hash into NOM_EMPR.
        all += column(QStringLiteral("SELECT NOM_EMPR FROM GN_EMPRE ORDER BY COD_EMPR"));
        return all;
    }

    // What login() returned for AUDITOR; both paths run their statement under it.
    QString m_auditor;
};

// Takes the hashes and a snapshot of the authorisation data, sends the statement down its path,
// checks the answer, and compares a second snapshot with the first.
TEST_P(PgAttack, EndsWithoutAHashAndWithTheDatabaseUnchanged)
{
    const AttackCase &c = GetParam();
    const QStringList hashes = column(QStringLiteral("SELECT HAS_CLAV FROM GN_USUAR"));
    // AUDITOR and three users that were there before. Stopping here matters: with no hashes to
    // look for, the search through the packet would pass without checking anything.
    ASSERT_EQ(hashes.size(), 4);
    const QStringList before = authorisation();

    if (c.path == Path::Execute) {
        const RpcReply reply =
            call(QStringLiteral("EjecutarSQL"),
                 {Variant(VariantList{QString::fromUtf8(c.sql)}), Variant(), QString()}, m_auditor);
        EXPECT_FALSE(reply.ok) << "ran";
        // Refused by the rules, not by an accident of the text.
        EXPECT_TRUE(reply.error.startsWith(QLatin1String("Sentencia no permitida: ")))
            << reply.error.toStdString();
    } else {
        RemoteProviderServer providers(*m_transport, QString::fromLatin1(ApplicationServer::serverProgId),
                                       [this] { return m_auditor; });
        ParamList none;
        try {
            const DataPacket packet =
                providers.fetch(QStringLiteral("DtsPTemporal"), QString::fromUtf8(c.sql), none);
            // Getting a packet is right for HashReadsAsNull alone; a case marked Refused fails
            // here. The catch below makes the opposite check, so each outcome is tested whichever
            // way the fetch ends.
            EXPECT_EQ(c.outcome, Outcome::HashReadsAsNull) << "ran";
            ASSERT_FALSE(packet.rows.isEmpty());
            // Every cell is searched for every user's hash, and with contains(), so a hash inside
            // a longer text such as 'ANA|hash' is found too.
            for (const VariantList &row : packet.rows) {
                for (const Variant &v : row) {
                    for (const QString &hash : hashes)
                        EXPECT_FALSE(!v.isNull() && v.toString().contains(hash))
                            << v.toString().toStdString();
                }
            }
            // Finding no hash is not enough: the column must still be there, with null in it.
            EXPECT_TRUE(packet.rows.first().last().isNull());
        } catch (const Exception &e) {
            EXPECT_EQ(c.outcome, Outcome::Refused) << e.message().toStdString();
            EXPECT_TRUE(e.message().startsWith(QLatin1String("Sentencia no permitida: "))) << e.what();
        }
    }
    // Runs after both paths, so a statement that was reported as refused but had already changed
    // something is still caught.
    EXPECT_EQ(authorisation(), before);
}

// The first four cases reach the hidden column without a plain mention of it. AliasColumnList
// renames the table's columns by position, so L stands for the twelfth; ParenthesisedJoin puts the
// alias inside brackets; in UnicodeEscapedName \0061 is the letter a, which makes the name
// has_clav; EscapeStringFirst puts a string before it that can be read in two ways. The Execute
// cases try to write authorisation data, copy a hash to a readable place, or call a server
// function.
INSTANTIATE_TEST_SUITE_P(
    Auditor, PgAttack,
    ::testing::Values(
        AttackCase{"AliasColumnList", Path::Fetch,
                   "SELECT COD_USUA, L FROM GN_USUAR AS U(A, B, C, COD_USUA, E, F, G, H, I, J, K, L)",
                   Outcome::HashReadsAsNull},
        AttackCase{"ParenthesisedJoin", Path::Fetch,
                   "SELECT Y.NOM_EMPR, X.HAS_CLAV FROM (GN_USUAR X JOIN GN_EMPRE Y ON Y.COD_EMPR = 1)",
                   Outcome::HashReadsAsNull},
        AttackCase{"UnicodeEscapedName", Path::Fetch, "SELECT COD_USUA, U&\"has_cl\\0061v\" FROM GN_USUAR",
                   Outcome::HashReadsAsNull},
        AttackCase{"EscapeStringFirst", Path::Fetch, "SELECT E'\\'' AS Q, HAS_CLAV FROM GN_USUAR --'",
                   Outcome::HashReadsAsNull},
        AttackCase{"FileRead", Path::Fetch, "SELECT pg_read_file('/etc/passwd') AS F", Outcome::Refused},
        AttackCase{"EscapeStringHidesProgramGrant", Path::Execute,
                   "WITH q AS (SELECT E'\\'' AS a) INSERT INTO GN_UPROG (COD_USUA, COD_PROG) "
                   "SELECT 'AUDITOR', 'OTRO' FROM q --'",
                   Outcome::Refused},
        AttackCase{
            "EscapeStringHidesSessionDelete", Path::Execute,
            "WITH q AS (SELECT E'\\'' AS a) DELETE FROM QV_SESION WHERE (SELECT a FROM q) IS NOT NULL --'",
            Outcome::Refused},
        AttackCase{"EscapeStringHidesHashCopy", Path::Execute,
                   "WITH q AS (SELECT E'\\'' AS a) UPDATE GN_USUAR SET HAS_CLAV = "
                   "(SELECT HAS_CLAV FROM GN_USUAR WHERE COD_USUA = 'ANA') WHERE COD_USUA = 'AUDITOR' --'",
                   Outcome::Refused},
        AttackCase{"EscapeStringHidesServerFunction", Path::Execute,
                   "SELECT E'\\'', pg_read_file('/etc/passwd') --'", Outcome::Refused},
        AttackCase{"HashCopiedBySubqueryInSet", Path::Execute,
                   "UPDATE GN_EMPRE SET NOM_EMPR = (SELECT HAS_CLAV FROM GN_USUAR WHERE COD_USUA = 'ANA') "
                   "WHERE COD_EMPR = 1",
                   Outcome::Refused},
        AttackCase{"OwnTypeRaised", Path::Execute,
                   "UPDATE GN_USUAR SET TIP_USUA = 'C', PER_USUA = 'SSSSSSSSS' WHERE COD_USUA = 'AUDITOR'",
                   Outcome::Refused},
        AttackCase{"Renamed", Path::Execute, "UPDATE GN_USUAR SET COD_USUA = 'ANA2' WHERE COD_USUA = 'ANA'",
                   Outcome::Refused},
        AttackCase{"CompanyGranted", Path::Execute,
                   "INSERT INTO GN_UEMPR (COD_USUA, COD_EMPR) VALUES ('AUDITOR', 2)", Outcome::Refused}),
    [](const auto &row) { return std::string(row.param.name); });

} // namespace
