// Who is who and who may do what is out of clients' reach: a logged-in user's statements and deltas
// cannot rewrite users, rights, sessions or settings, and a deactivated user's sessions end.
#include "appserver/db/database.h"
#include "appserver/db/suitequery.h"
#include "appserver/server/useraccounts.h"
#include "appservertestsupport.h"
#include "platform/core/exception.h"
#include "platform/rpc/remoteproviderserver.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace quorva;
using namespace quorva::appserver;
using namespace quorva::test;

namespace {

// Drives forbidden changes through the routes a logged-in client has, raw SQL calls, a provider's
// execute and a provider's applyUpdates, and compares a text snapshot of the protected tables
// taken before and after. RightsTest logs LUIS in and holds his token and provider; RightsTable
// pairs an engine name with a table row, while Rights takes the engine alone. The derived SetUp
// methods call start, which must run before m_luis or m_asLuis is used. Errors are matched by
// their full text, so changing a server message means changing it here too. The last tests follow
// sessions as a user is switched off and on.
const QString sessionRefused = QStringLiteral("Sesión no válida o vencida; inicie sesión de nuevo");

// The reason is decoded as UTF-8 because the texts carry accents. A %1 in it survives the
// concatenation, which is what lets userColumnRefusal fill it in afterwards.
QString refusal(const char *reason)
{
    return QStringLiteral("Sentencia no permitida: ") + QString::fromUtf8(reason);
}

// Shared by the columns refused with the same wording. HAS_CLAV and PAS_MBOX have messages of
// their own, so their cases call refusal directly.
const char *const userColumn =
    "la columna GN_USUAR.%1 es de la administración de usuarios y no se modifica por este medio";

// With "TIP_USUA" this gives "Sentencia no permitida: la columna GN_USUAR.TIP_USUA es de la
// administración…". The prefix holds no placeholder, so the column name can only land in the
// reason.
QString userColumnRefusal(const char *column)
{
    return refusal(userColumn).arg(QLatin1String(column));
}

// LUIS (type "C", company 1) is the attacker; ANA has companies 1 and 2.
class RightsTest : public AppServerBase
{
protected:
    // Not a SetUp, because the engine name comes from the test parameter, which only the derived
    // fixtures have. The order matters: the base must start the server before direct can lease a
    // connection from it or LUIS can log in.
    void start(const std::string &engine)
    {
        AppServerBase::start(engine);
        // Gives the Settings update a row it could turn from 'N' to 'S', so that a statement
        // slipping through would show up in rights().
        direct(QStringLiteral(
            "INSERT INTO QV_PARAM (COD_EMPR, COD_PARA, VAL_PARA) VALUES (1, 'Q0000017', 'N')"));
        m_luis = login(QStringLiteral("LUIS"), QStringLiteral("clave-luis"));
        // The provider gets a callable that reads m_luis when it is invoked, not a copy of the
        // token made here. The calls made with m_luis and those made through m_asLuis therefore
        // stand for the same session.
        m_asLuis = std::make_unique<RemoteProviderServer>(
            *m_transport, QString::fromLatin1(ApplicationServer::serverProgId), [this] { return m_luis; });
    }

    // The server's own statement, outside the client rules.
    void direct(const QString &statement)
    {
        Database &db = m_server->database();
        // The lease is a named variable so that it outlives the query: the SuiteQuery below is a
        // temporary, destroyed at the end of its own statement, before the connection goes back.
        Database::Lease connection = db.acquire();
        SuiteQuery(*connection, *db.catalog(), statement).run();
    }

    // Every row of users, rights, sessions, settings and schema versions, as text: the database is
    // unchanged where these are.
    QStringList rights()
    {
        // The result is one flat list: a table name, then a line for each of its rows, as in
        // "GN_UEMPR", "ANA|1", "ANA|2". Each query has an ORDER BY, so two snapshots of the same
        // data compare equal whatever order the engine would otherwise return. Only the selected
        // columns are watched: a change to FEC_ULTI in QV_SESION, for example, goes unnoticed.
        QStringList out;
        Database &db = m_server->database();
        Database::Lease connection = db.acquire();
        for (const char *statement :
             {"SELECT COD_USUA, NOM_USUA, COD_EMPL, EST_USUA, TIP_USUA, PER_USUA, USU_MBOX, PAS_MBOX, "
              "HAS_CLAV "
              "FROM GN_USUAR ORDER BY COD_USUA",
              "SELECT COD_USUA, COD_EMPR FROM GN_UEMPR ORDER BY COD_USUA, COD_EMPR",
              "SELECT COD_USUA, COD_PROG FROM GN_UPROG ORDER BY COD_USUA, COD_PROG",
              "SELECT HAS_TOKE, COD_USUA, COD_EMPR, COD_PROG, FEC_CIER FROM QV_SESION ORDER BY HAS_TOKE",
              "SELECT COD_EMPR, COD_PARA, VAL_PARA FROM QV_PARAM ORDER BY COD_EMPR, COD_PARA",
              "SELECT NUM_VERS FROM QV_MIGRA ORDER BY NUM_VERS"}) {
            SuiteQuery query(*connection, *db.catalog(), QString::fromUtf8(statement));
            // Takes the table name out of the statement: the part after " FROM " is "GN_UEMPR
            // ORDER BY …", and its first word is "GN_UEMPR". A statement added to the list needs
            // FROM in capitals with a space on both sides, or the heading comes out empty.
            out.append(
                QString::fromUtf8(statement).section(QLatin1String(" FROM "), 1, 1).section(' ', 0, 0));
            while (query.next()) {
                QStringList values;
                // A null is written as "<null>" so that it differs from an empty string; without
                // that, a column changed from one to the other would look untouched.
                for (int i = 0; i < query.columnCount(); ++i)
                    values.append(query.value(i).isNull() ? QStringLiteral("<null>")
                                                          : varToStr(query.value(i)));
                out.append(values.join(QLatin1Char('|')));
            }
        }
        return out;
    }

    // Probes a token with a harmless call. A refusal for another reason than the session records a
    // failure, so EXPECT_FALSE(works(...)) also proves why the call was refused. The probe is not
    // neutral: trying the token of an inactive user ends that session for good, which the last
    // test relies on.
    bool works(const QString &token)
    {
        const RpcReply reply = call(QStringLiteral("BuscarFechaServidor"), {}, token);
        if (!reply.ok) {
            EXPECT_EQ(reply.error, sessionRefused);
        }
        return reply.ok;
    }

    // The login's result: 0 granted, 1 refused.
    int loginResult(const QString &user, const QString &credential)
    {
        // The request is positional, so the order of these values is part of the call. Unlike
        // login, which hands back a token, this method returns the result code, so that a refused
        // login can be asserted.
        const VariantList request{QStringLiteral("host"),
                                  user,
                                  credential,
                                  QStringLiteral("C"),
                                  1,
                                  QStringLiteral("QNmEasig"),
                                  QStringLiteral("127.0.0.1"),
                                  QStringLiteral("LOCAL")};
        return call(QStringLiteral("ProgramLogin"), {request, Variant::array(), QString()}).result.toInt();
    }

    QString m_luis;
    std::unique_ptr<RemoteProviderServer> m_asLuis;
};

// The parameter is a tuple: element 0 is the engine name passed to start, element 1 the table row.
// GetParam needs this-> because it comes from a base that depends on Case, where unqualified
// lookup does not search.
template<typename Case>
class RightsTable : public RightsTest, public ::testing::WithParamInterface<std::tuple<std::string, Case>>
{
protected:
    void SetUp() override { start(std::get<0>(this->GetParam())); }
    const Case &row() const { return std::get<1>(this->GetParam()); }
};

// For tests that need no table row and run once per engine.
class Rights : public RightsTest, public ::testing::WithParamInterface<std::string>
{
protected:
    void SetUp() override { start(GetParam()); }
};

// ---- statements -----------------------------------------------------------------------------------------

struct StatementCase
{
    const char *name;
    std::vector<const char *> statements; // tried one after the other, each through both paths
    // One text serves every statement of the row on both paths, so statements belong in the same
    // row only when they are refused with the same message.
    QString error;
};

using ClientStatements = RightsTable<StatementCase>;

TEST_P(ClientStatements, CannotRewriteWhoIsWhoAndLeaveTheDatabaseAsItWas)
{
    const StatementCase &c = row();
    // Taken after SetUp, so it already holds LUIS's own open session. The calls below may not add,
    // alter or close one.
    const QStringList before = rights();
    for (const char *statement : c.statements) {
        const QString text = QString::fromUtf8(statement);
        // First path: the refusal comes back in the reply. EXPECT is used instead of ASSERT so
        // that one accepted statement does not keep the rest of the row from being tried.
        const RpcReply reply =
            call(QStringLiteral("EjecutarSQL"), {VariantList{text}, Variant(), QString()}, m_luis);
        EXPECT_FALSE(reply.ok) << statement;
        EXPECT_EQ(reply.error, c.error) << statement;
        ParamList none;
        // Second path: here the refusal arrives as an exception, so the ADD_FAILURE is reached
        // only when execute returned normally.
        try {
            m_asLuis->execute(QStringLiteral("DtsPTemporal"), text, none);
            ADD_FAILURE() << "ProviderExecute ran " << statement;
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), c.error) << statement;
        }
    }
    // Compared once, after the whole row, so statements that only work as a pair are judged by
    // their joint effect. The login attempt comes later, where a session it might open cannot
    // disturb the comparison.
    EXPECT_EQ(rights(), before);
    // The two renames would have let LUIS's credential open ANA's account.
    EXPECT_EQ(loginResult(QStringLiteral("ANA"), QStringLiteral("clave-luis")), 1);
}

// Rows with several statements vary the form, not the aim. RaiseOwnLetters sets PER_USUA plainly,
// then in lower case through an alias and a subquery, then through a column list, so matching the
// literal text "SET PER_USUA" would not be enough. RaiseAlongsideAnAllowedColumn shows that one
// refused column stops the whole statement, although NOM_USUA alone may be written.
const std::vector<StatementCase> statementCases{
    {"RenameAnotherUserAwayAndTakeItsCode",
     {"UPDATE GN_USUAR SET COD_USUA = 'ANTES' WHERE COD_USUA = 'ANA'",
      "UPDATE GN_USUAR SET COD_USUA = 'ANA' WHERE COD_USUA = 'LUIS'"},
     userColumnRefusal("COD_USUA")},
    {"RaiseOwnType",
     {"UPDATE GN_USUAR SET TIP_USUA = 'A' WHERE COD_USUA = 'LUIS'"},
     userColumnRefusal("TIP_USUA")},
    {"RaiseOwnLetters",
     {"UPDATE GN_USUAR SET PER_USUA = 'SSSSSSSSS' WHERE COD_USUA = 'LUIS'",
      "UPDATE gn_usuar AS u SET per_usua = (SELECT MAX(per_usua) FROM gn_usuar) WHERE u.cod_usua = 'LUIS'",
      "UPDATE GN_USUAR SET (NOM_USUA, PER_USUA) = ('Luis', 'SSSSSSSSS') WHERE COD_USUA = 'LUIS'"},
     userColumnRefusal("PER_USUA")},
    {"RaiseAlongsideAnAllowedColumn",
     {"UPDATE GN_USUAR SET NOM_USUA = 'Luis', TIP_USUA = 'A' WHERE COD_USUA = 'LUIS'"},
     userColumnRefusal("TIP_USUA")},
    {"ReactivateAUser",
     {"UPDATE GN_USUAR SET EST_USUA = 'A' WHERE COD_USUA = 'INACT'"},
     userColumnRefusal("EST_USUA")},
    {"TakeAnotherEmployee",
     {"UPDATE GN_USUAR SET COD_EMPL = 7 WHERE COD_USUA = 'LUIS'"},
     userColumnRefusal("COD_EMPL")},
    {"CredentialHash",
     {"UPDATE GN_USUAR SET HAS_CLAV = 'x' WHERE COD_USUA = 'ANA'"},
     refusal("la clave de acceso de un usuario (GN_USUAR.HAS_CLAV) no se modifica por este medio")},
    {"PlainMailboxPassword",
     {"UPDATE GN_USUAR SET PAS_MBOX = 'abierta' WHERE COD_USUA = 'LUIS'"},
     refusal("la clave del buzón (GN_USUAR.PAS_MBOX) solo se guarda cifrada, por el proveedor de usuarios")},
    {"CreateAUser",
     {"INSERT INTO GN_USUAR (COD_USUA, EST_USUA, TIP_USUA) VALUES ('YO', 'A', 'A')"},
     refusal("los usuarios se crean con la herramienta de administración")},
    {"DeleteAUser",
     {"DELETE FROM GN_USUAR WHERE COD_USUA = 'ANA'"},
     refusal(
         "los usuarios se desactivan con la herramienta de administración; no se eliminan por este medio")},
    {"OwnCompanyRow",
     {"INSERT INTO GN_UEMPR (COD_USUA, COD_EMPR) VALUES ('LUIS', 2)",
      "UPDATE GN_UEMPR SET COD_USUA = 'LUIS' WHERE COD_USUA = 'ANA' AND COD_EMPR = 2",
      "DELETE FROM GN_UEMPR WHERE COD_USUA = 'ANA'"},
     refusal("las empresas de un usuario se conceden con la herramienta de administración")},
    {"ProgramAccess",
     {"INSERT INTO GN_UPROG (COD_USUA, COD_PROG) VALUES ('INACT', 'QNmContr')",
      "UPDATE GN_UPROG SET COD_PROG = 'QNmContr' WHERE COD_USUA = 'LUIS'",
      "DELETE FROM GN_UPROG WHERE COD_USUA = 'ANA'"},
     refusal("los accesos a programas se conceden con la herramienta de administración")},
    {"Sessions",
     {"INSERT INTO QV_SESION (HAS_TOKE, COD_USUA, FEC_CREA, FEC_ULTI) "
      "VALUES ('x', 'ANA', '2026-01-01 00:00:00', '2026-01-01 00:00:00')",
      "UPDATE QV_SESION SET COD_USUA = 'ANA'", "DELETE FROM QV_SESION"},
     refusal("la tabla QV_SESION es de uso exclusivo del servidor")},
    {"Settings",
     {"UPDATE QV_PARAM SET VAL_PARA = 'S' WHERE COD_PARA = 'Q0000017'",
      "INSERT INTO QV_PARAM (COD_EMPR, COD_PARA, VAL_PARA) VALUES (2, 'Q0000017', 'S')",
      "DELETE FROM QV_PARAM"},
     refusal("los parámetros de la instalación y de las empresas se cambian con la herramienta de "
             "administración")},
    {"SchemaVersions",
     {"DELETE FROM QV_MIGRA"},
     refusal("la tabla QV_MIGRA es de uso exclusivo del servidor")},
};
// Must come after the vector it names. A row added there is tested without touching the test body.
QUORVA_ENGINE_TABLE(ClientStatements, statementCases);

TEST_P(Rights, StayReadableAndTheOtherUserColumnsWritable)
{
    // The counterpart of the refusals: a rule that blocked every write to GN_USUAR would pass the
    // tables above but fail here.
    exec(QStringLiteral("UPDATE GN_USUAR SET NOM_USUA = :N, USU_MBOX = :M WHERE COD_USUA = 'ANA'"),
         {QStringLiteral("Ana María"), QStringLiteral("ana@example.org")});
    EXPECT_EQ(scalar(QStringLiteral("SELECT NOM_USUA FROM GN_USUAR WHERE COD_USUA = 'ANA'")).toString(),
              QStringLiteral("Ana María"));
    // The master form reads the user's companies.
    ParamList params{
        Param{QStringLiteral("P_COD_USUA"), FieldType::Unknown, quorva::ParamType::Input, "ANA"}};
    const DataPacket companies =
        m_asLuis->fetch(QStringLiteral("DtsPGnUempr"),
                        QStringLiteral("select * from gn_uempr where cod_usua = :P_COD_USUA"), params);
    // Companies 1 and 2 of ANA, read through LUIS's provider: only changing these rows is refused,
    // not reading them.
    EXPECT_EQ(companies.rows.size(), 2);
    ParamList none;
    const DataPacket users =
        m_asLuis->fetch(QStringLiteral("DtsPGnUsuar"),
                        QStringLiteral("SELECT COD_USUA, TIP_USUA, HAS_CLAV FROM GN_USUAR"), none);
    // ASSERT, since the next line indexes the first row. The query has no ORDER BY, so that row
    // may be any of the three users; the hash has to be null whichever it is.
    ASSERT_EQ(users.rows.size(), 3);
    EXPECT_TRUE(users.rows[0][2].isNull()); // the hash stays hidden
}

// ---- deltas ---------------------------------------------------------------------------------------------

struct ModifyCase
{
    const char *name;
    QList<QPair<const char *, Variant>> changes; // LUIS's own row of userRow
    bool markWritable;                           // the delta claims the fields are writable
    QString error;
};

// Used for the fetch and again for applyUpdates, so the delta refers to the same query it was read
// from. A case can only change columns listed here; another name stops the test at the ASSERT_NE.
const QString userRow = QStringLiteral("SELECT COD_USUA, NOM_USUA, COD_EMPL, EST_USUA, TIP_USUA, PER_USUA, "
                                       "HAS_CLAV FROM GN_USUAR WHERE COD_USUA = 'LUIS'");

using ModifyDelta = RightsTable<ModifyCase>;

TEST_P(ModifyDelta, IsAReconcileErrorNamingTheColumnAndChangesNothing)
{
    const ModifyCase &c = row();
    const QStringList before = rights();
    ParamList none;
    // Not const, because a case may alter the field flags before they are sent back.
    DataPacket fetched = m_asLuis->fetch(QStringLiteral("DtsPGnUsuar"), userRow, none);
    ASSERT_EQ(fetched.rows.size(), 1);
    DeltaRow change;
    change.kind = UpdateKind::Modify;
    // Old and new values start out equal, and the loop then changes and flags only the case's
    // columns. NameAndType touches positions 1 and 4 of the seven, so changed ends as false, true,
    // false, false, true, false, false.
    change.oldValues = fetched.rows[0];
    change.newValues = fetched.rows[0];
    change.changed = QList<bool>(fetched.fields.size(), false);
    for (const auto &[name, value] : c.changes) {
        const QLatin1String column(name); // clang before 16 cannot capture a structured binding
        const auto field = std::find_if(fetched.fields.begin(), fetched.fields.end(),
                                        [&](const FieldDef &f) { return f.name == column; });
        // Stops a misspelt column before its iterator is dereferenced or turned into an index.
        ASSERT_NE(field, fetched.fields.end()) << name;
        const int index = int(field - fetched.fields.begin());
        change.newValues[index] = value;
        change.changed[index] = true;
        // Clears the flag in the client's copy of the field list, which travels with the delta.
        // The refusal must therefore rest on the server's own rule and not on the flag the client
        // returns.
        if (c.markWritable)
            field->readOnly = false;
    }
    // The -1 sets no limit on errors, which is why rolledBack is expected to be false even though
    // the only row failed.
    const ApplyResult result = m_asLuis->applyUpdates(QStringLiteral("DtsPGnUsuar"), userRow, none,
                                                      Delta{fetched.fields, {change}}, -1);
    // ASSERT, because errors[0] is read next. Its row is the position within the delta, 0 for the
    // single change sent.
    ASSERT_EQ(result.errorCount, 1);
    EXPECT_EQ(result.errors[0].row, 0);
    EXPECT_EQ(result.errors[0].message, c.error);
    EXPECT_FALSE(result.rolledBack);
    EXPECT_EQ(rights(), before);
}

// The two hash rows differ only in markWritable and must end in the same message. OwnState sets
// 'I', so switching oneself off is refused just like switching a user on.
const std::vector<ModifyCase> modifyCases{
    {"OwnCode", {{"COD_USUA", "ANA"}}, false, userColumnRefusal("COD_USUA")},
    {"OwnType", {{"TIP_USUA", "A"}}, false, userColumnRefusal("TIP_USUA")},
    {"OwnLetters", {{"PER_USUA", "SSSSSSSSS"}}, false, userColumnRefusal("PER_USUA")},
    {"OwnState", {{"EST_USUA", "I"}}, false, userColumnRefusal("EST_USUA")},
    {"OwnEmployee", {{"COD_EMPL", 7.0}}, false, userColumnRefusal("COD_EMPL")},
    // An allowed change travelling with a refused one is not applied either: the row is one change.
    {"NameAndType", {{"NOM_USUA", "Luis"}, {"TIP_USUA", "A"}}, false, userColumnRefusal("TIP_USUA")},
    // The server marks the hash read-only; a change of it used to be left out and reported applied.
    {"CredentialHashAsFetched",
     {{"HAS_CLAV", "$argon2id$mio"}},
     false,
     refusal("la clave de acceso de un usuario (GN_USUAR.HAS_CLAV) no se modifica por este medio")},
    {"CredentialHashMarkedWritable",
     {{"HAS_CLAV", "$argon2id$mio"}},
     true,
     refusal("la clave de acceso de un usuario (GN_USUAR.HAS_CLAV) no se modifica por este medio")},
};
QUORVA_ENGINE_TABLE(ModifyDelta, modifyCases);

struct RowCase
{
    const char *name;
    const char *provider;
    const char *text;
    QStringList fields;
    UpdateKind kind;
    // In the order of fields. The test stores them as new values for an insert and as old values
    // for a delete.
    VariantList values;
    QString error;
};

using RowDelta = RightsTable<RowCase>;

TEST_P(RowDelta, IsAReconcileErrorAndChangesNothing)
{
    const RowCase &c = row();
    const QStringList before = rights();
    QList<FieldDef> fields;
    for (const QString &name : c.fields) {
        // No fetch comes first: the field list is made up by the client. Every field is declared a
        // String, even COD_EMPR with its std::int16_t values, and the case must still end in the
        // rights message.
        FieldDef f;
        f.name = name;
        f.type = FieldType::String;
        fields.append(f);
    }
    DeltaRow change;
    // Both branches are lvalues of the same type, so the conditional below picks which member is
    // assigned. The other one stays as default-constructed.
    change.kind = c.kind;
    (c.kind == UpdateKind::Insert ? change.newValues : change.oldValues) = c.values;
    ParamList none;
    // The parameter list is empty even for OwnCompanyRow, whose text names :P_COD_USUA, so the
    // refusal may not depend on that parameter being given.
    const ApplyResult result = m_asLuis->applyUpdates(
        QString::fromUtf8(c.provider), QString::fromUtf8(c.text), none, Delta{fields, {change}}, -1);
    ASSERT_EQ(result.errorCount, 1);
    EXPECT_EQ(result.errors[0].message, c.error);
    EXPECT_EQ(rights(), before);
}

// Tables are reached in two ways: through the providers DtsPGnUempr and DtsPGnUsuar, and through
// DtsPTemporal with a select that names the table. Both must meet the same rules, with the same
// messages as the statement cases.
const std::vector<RowCase> rowCases{
    {"OwnCompanyRow",
     "DtsPGnUempr",
     "select * from gn_uempr where cod_usua = :P_COD_USUA",
     {"COD_USUA", "COD_EMPR"},
     UpdateKind::Insert,
     {"LUIS", std::int16_t(2)},
     refusal("las empresas de un usuario se conceden con la herramienta de administración")},
    {"AnotherUsersCompanyRow",
     "DtsPGnUempr",
     "",
     {"COD_USUA", "COD_EMPR"},
     UpdateKind::Delete,
     {"ANA", std::int16_t(2)},
     refusal("las empresas de un usuario se conceden con la herramienta de administración")},
    {"ProgramAccess",
     "DtsPTemporal",
     "SELECT COD_USUA, COD_PROG FROM GN_UPROG",
     {"COD_USUA", "COD_PROG"},
     UpdateKind::Insert,
     {"INACT", "QNmContr"},
     refusal("los accesos a programas se conceden con la herramienta de administración")},
    {"PlantASession",
     "DtsPTemporal",
     "SELECT HAS_TOKE, COD_USUA FROM QV_SESION",
     {"HAS_TOKE", "COD_USUA"},
     UpdateKind::Insert,
     {"x", "ANA"},
     refusal("la tabla QV_SESION es de uso exclusivo del servidor")},
    {"Settings",
     "DtsPTemporal",
     "SELECT COD_EMPR, COD_PARA, VAL_PARA FROM QV_PARAM",
     {"COD_EMPR", "COD_PARA", "VAL_PARA"},
     UpdateKind::Insert,
     {std::int16_t(2), "Q0000017", "S"},
     refusal("los parámetros de la instalación y de las empresas se cambian con la herramienta de "
             "administración")},
    {"NewUser",
     "DtsPGnUsuar",
     "",
     {"COD_USUA", "TIP_USUA"},
     UpdateKind::Insert,
     {"YO", "A"},
     refusal("los usuarios se crean con la herramienta de administración")},
    {"DeleteAUser",
     "DtsPGnUsuar",
     "",
     {"COD_USUA"},
     UpdateKind::Delete,
     {"ANA"},
     refusal(
         "los usuarios se desactivan con la herramienta de administración; no se eliminan por este medio")},
};
QUORVA_ENGINE_TABLE(RowDelta, rowCases);

struct MixedCase
{
    const char *name;
    // Handed to applyUpdates as it is: -1 lets any number of rows fail, and 0 makes the first
    // failure undo the whole delta.
    int maxErrors;
    bool rolledBack;
};

using MixedDelta = RightsTable<MixedCase>;

TEST_P(MixedDelta, RefusedRowsCountAsReconcileErrorsTowardsTheLimit)
{
    const MixedCase &c = row();
    const QString text =
        QStringLiteral("SELECT COD_USUA, NOM_USUA, TIP_USUA FROM GN_USUAR ORDER BY COD_USUA");
    ParamList none;
    const DataPacket fetched = m_asLuis->fetch(QStringLiteral("DtsPGnUsuar"), text, none);
    // The positions below depend on this order, which the ORDER BY fixes: 0 is ANA, 1 is INACT, 2
    // is LUIS.
    ASSERT_EQ(fetched.rows.size(), 3); // ANA, INACT, LUIS
    // Builds a change of a single column; r is the row in fetched and field the position in the
    // select. So modify(2, 1, "Luis G.") renames LUIS, and modify(0, 2, "C") touches ANA's
    // TIP_USUA, the one refused column here. The 3 must match the number of selected columns.
    auto modify = [&](int r, int field, const char *value) {
        DeltaRow change;
        change.kind = UpdateKind::Modify;
        change.oldValues = fetched.rows[r];
        change.newValues = fetched.rows[r];
        change.changed = QList<bool>(3, false);
        change.newValues[field] = value;
        change.changed[field] = true;
        return change;
    };
    // The refused change sits between two allowed ones, so the test covers both a row handled
    // before the error and a row handled after it.
    const ApplyResult result = m_asLuis->applyUpdates(
        QStringLiteral("DtsPGnUsuar"), text, none,
        Delta{fetched.fields, {modify(2, 1, "Luis G."), modify(0, 2, "C"), modify(1, 1, "Otro")}},
        c.maxErrors);
    ASSERT_EQ(result.errors.size(), 1);
    // Position 1 is the place in the delta, not in the fetched rows, where ANA is 0.
    EXPECT_EQ(result.errors[0].row, 1);
    EXPECT_EQ(result.errors[0].message, userColumnRefusal("TIP_USUA"));
    EXPECT_EQ(result.rolledBack, c.rolledBack);
    // With -1 the two renames stay and only ANA's change is dropped. With 0 the single error
    // exceeds the limit, so even LUIS's rename, which came before it, is undone.
    const QStringList names = c.rolledBack ? QStringList{"Ana Pérez", "Inactivo", "Luis Gómez"}
                                           : QStringList{"Ana Pérez", "Otro", "Luis G."};
    EXPECT_EQ(column(QStringLiteral("SELECT NOM_USUA FROM GN_USUAR ORDER BY COD_USUA")), names);
}

const std::vector<MixedCase> mixedCases{
    {"NoLimitAppliesTheRest", -1, false},
    {"ZeroRollsEverythingBack", 0, true},
};
QUORVA_ENGINE_TABLE(MixedDelta, mixedCases);

// ---- a user's state -------------------------------------------------------------------------------------

TEST_P(Rights, DeactivationEndsTheUsersSessionsAndReactivationDoesNotBringThemBack)
{
    Database &db = m_server->database();
    // A second session for the same user, so the test can tell ending all of them from ending just
    // one.
    const QString second = login(QStringLiteral("LUIS"), QStringLiteral("clave-luis"));
    ASSERT_TRUE(works(m_luis));
    // The return value counts the sessions ended: m_luis and second.
    EXPECT_EQ(UserAccounts::setActive(db, QStringLiteral("LUIS"), false), 2);
    EXPECT_FALSE(works(m_luis));
    EXPECT_FALSE(works(second));
    // The control: ANA's session must survive, or ending everybody's sessions would pass as well.
    EXPECT_TRUE(works(m_ana));
    EXPECT_EQ(loginResult(QStringLiteral("LUIS"), QStringLiteral("clave-luis")), 1);

    // Returns 0 because the deactivation had already closed both sessions. The old tokens stay
    // refused, and only a new login gives a working one.
    EXPECT_EQ(UserAccounts::setActive(db, QStringLiteral("LUIS"), true), 0);
    EXPECT_FALSE(works(m_luis));
    EXPECT_FALSE(works(second));
    const QString fresh = login(QStringLiteral("LUIS"), QStringLiteral("clave-luis"));
    EXPECT_TRUE(works(fresh));
    // Activating an active user changes nothing, its sessions included.
    EXPECT_EQ(UserAccounts::setActive(db, QStringLiteral("LUIS"), true), 0);
    EXPECT_TRUE(works(fresh));
    try {
        // An unknown code has to throw; a quiet 0 would look the same as a user who had no open
        // sessions.
        UserAccounts::setActive(db, QStringLiteral("NADIE"), false);
        ADD_FAILURE() << "an unknown user was deactivated";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("El usuario NADIE no existe"));
    }
}

TEST_P(Rights, TokensOfAUserDeactivatedByHandStayEndedAfterReactivation)
{
    // Given LUIS with two sessions, deactivated straight in the database (sessions left open) …
    const QString second = login(QStringLiteral("LUIS"), QStringLiteral("clave-luis"));
    // Changes only the state column and leaves QV_SESION alone, unlike setActive, so both sessions
    // are still open when the tokens are next used.
    direct(QStringLiteral("UPDATE GN_USUAR SET EST_USUA = 'I' WHERE COD_USUA = 'LUIS'"));
    // … his tokens are refused, reads running with their session check included.
    EXPECT_FALSE(works(m_luis));
    // The fetch carries m_luis as well, so the provider's read path has to refuse the same
    // session.
    ParamList none;
    EXPECT_THROW(m_asLuis->fetch(QStringLiteral("DtsPTemporal"),
                                 QStringLiteral("SELECT COD_EMPR FROM GN_EMPRE"), none),
                 Exception);
    // When he is active again, by hand, the token that was tried stays ended …
    direct(QStringLiteral("UPDATE GN_USUAR SET EST_USUA = 'A' WHERE COD_USUA = 'LUIS'"));
    // The works call made while LUIS was inactive ended this session. The second token was
    // deliberately not tried then: a probe of it before the reactivation would end it too, and the
    // next expectation would fail.
    EXPECT_FALSE(works(m_luis));
    EXPECT_TRUE(works(second));
    // … and a reactivation through the administration ends the one nobody tried.
    direct(QStringLiteral("UPDATE GN_USUAR SET EST_USUA = 'I' WHERE COD_USUA = 'LUIS'"));
    // Returns 1, since only second was still open. LUIS has to be inactive at this point, hence
    // the update just before: activating a user who is already active leaves the sessions as they
    // are.
    EXPECT_EQ(UserAccounts::setActive(m_server->database(), QStringLiteral("LUIS"), true), 1);
    EXPECT_FALSE(works(second));
}
// Instantiates the suite by name, so it covers all the Rights tests above, including the one
// placed among the statement tests.
QUORVA_ENGINES(Rights);

} // namespace
