/*
 * Checks what SQL from a client may read, change and call on PostgreSQL. While a GuardScope is
 * open, its guard judges the statements: a protected column reads as null, or the statement is
 * refused with a DbError. Behind it stands the engine, which runs client statements under a role
 * with fewer rights; tests with a guard that allows everything show that layer alone. The tests of
 * a suite share one database, each over its own connection, and writes are rolled back so that the
 * planted user, session and parameter stay for the next test.
 */
#include "appserver/db/pgconnection.h"
#include "appserver/security/clientguard.h"
#include "postgres/pgtestdatabase.h"

#include <gtest/gtest.h>

using namespace quorva;
using namespace quorva::appserver;
using quorva::test::PgTestDatabase;

namespace {

// A user whose credential hash must never leave the database through client SQL.
class PgGuardTest : public ::testing::Test
{
protected:
    // Runs again for each suite derived from this fixture, so each has its own database with the
    // same rows. The connection here is local and closes at the end; the tests open their own.
    static void SetUpTestSuite()
    {
        s_db = new PgTestDatabase;
        PgConnection c(s_db->url(), {});
        PgTestDatabase::migrate(c);
        c.execute(QStringLiteral(
            "INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, HAS_CLAV) VALUES ('ANA', 'Ana', 'secreto')"));
        // The one session row: tests count it afterwards, and a count other than 1 means that a
        // refused statement took effect.
        c.execute(QStringLiteral("INSERT INTO QV_SESION (HAS_TOKE, COD_USUA, FEC_CREA, FEC_ULTI) "
                                 "VALUES ('t', 'ANA', now(), now())"));
        c.execute(QStringLiteral("INSERT INTO QV_PARAM (COD_EMPR, COD_PARA, VAL_PARA) VALUES (0, 'P', 'v')"));
        // A function that runs with its owner's rights, as an extension or a careless administrator
        // might leave one: behind it the client role's wall would not hold.
        c.execute(QStringLiteral("CREATE FUNCTION fuga() RETURNS TEXT SECURITY DEFINER LANGUAGE sql AS "
                                 "'SELECT MAX(HAS_CLAV) FROM GN_USUAR'"));
    }
    // By now the last test object is destroyed and its connection with it, so the fixture holds
    // none open on the database.
    static void TearDownTestSuite() { delete s_db; }

    // A fresh connection for each test, so no role, setting or prepared statement carries over
    // from the one before.
    void SetUp() override { m_c = std::make_unique<PgConnection>(s_db->url(), PgOptions{}); }

    // Every row of every column as text, to look for the secret anywhere in the result.
    QStringList run(const QString &sql, const StatementGuard &guard)
    {
        // Declared before the transaction and the statement, so it is the last to go: the guard is
        // in force from prepare to the last row. When prepare throws, unwinding destroys the
        // transaction and then the scope before the caller's catch reads the tables.
        GuardScope scope(*m_c, guard);
        // Write even for a SELECT: a refusal then comes from the guard or the role and not from a
        // read-only transaction.
        Transaction t(*m_c, TransactionKind::Write);
        auto s = m_c->prepare(sql);
        QStringList out;
        while (s->next()) {
            QStringList row;
            // Null gets a mark of its own, or it could look the same as an empty text. A row with
            // a hidden hash reads ANA|<null>.
            for (int i = 0; i < s->columnCount(); ++i)
                row.append(s->value(i).isNull() ? QStringLiteral("<null>") : s->value(i).toString());
            out.append(row.join(QLatin1Char('|')));
        }
        t.rollback();
        return out;
    }

    static PgTestDatabase *s_db;
    std::unique_ptr<PgConnection> m_c;
};

PgTestDatabase *PgGuardTest::s_db = nullptr;

// One way of writing a read of the hash, and the rows it should give. In these cases an empty
// expected text means that no row comes back.
struct HiddenCase
{
    const char *name;
    const char *sql;
    const char *expected; // rows joined by '\n'
};

class PgHiddenColumn : public PgGuardTest, public ::testing::WithParamInterface<HiddenCase>
{
};

TEST_P(PgHiddenColumn, ReadsAsNullWhateverTheStatementsForm)
{
    // The temporary guard lives until the end of this full expression, so it is still there when
    // the scope inside run ends.
    const QStringList rows = run(QString::fromUtf8(GetParam().sql), ClientGuard({}));
    EXPECT_EQ(rows.join(QLatin1Char('\n')).toStdString(), std::string(GetParam().expected));
    // A check apart from the expected text: the hash may not turn up in any column, not even
    // inside a JSON text.
    EXPECT_FALSE(rows.join(QString()).contains(QStringLiteral("secreto")));
}

// The hash counts as null inside the statement too, so conditions and joins on it match nothing: =
// 'secreto' gives no rows and the probing counts are 0. HAS_CLAV is the last of twelve columns,
// hence the final <null> of the star rows and L in the alias lists A to L. In the Unicode names
// \0061 and !0061 both stand for the letter a, which makes has_clav and gn_usuar. E'\'' is a
// string of one quote, shown as ' before the bar.
INSTANTIATE_TEST_SUITE_P(
    Forms, PgHiddenColumn,
    ::testing::Values(
        HiddenCase{"Named", "SELECT COD_USUA, HAS_CLAV FROM GN_USUAR", "ANA|<null>"},
        HiddenCase{"Star", "SELECT * FROM GN_USUAR",
                   "<null>|<null>|<null>|ANA|Ana|<null>|<null>|<null>|<null>|<null>|<null>|<null>"},
        HiddenCase{"AliasStar", "select u.cod_usua, u.* from gn_usuar u where u.cod_usua = 'ANA'",
                   "ANA|<null>|<null>|<null>|ANA|Ana|<null>|<null>|<null>|<null>|<null>|<null>|<null>"},
        HiddenCase{"ProbeInCondition", "SELECT COD_USUA FROM GN_USUAR WHERE HAS_CLAV = 'secreto'", ""},
        HiddenCase{"ProbeInSubquery",
                   "SELECT COUNT(*) FROM GN_EMPRE WHERE EXISTS (SELECT 1 FROM GN_USUAR X WHERE X.HAS_CLAV "
                   "LIKE 's%')",
                   "0"},
        HiddenCase{"WholeRow", "SELECT row_to_json(U)::text FROM GN_USUAR U",
                   "{\"act_usua\":null,\"act_hora\":null,\"act_esta\":null,\"cod_usua\":\"ANA\",\"nom_usua\":"
                   "\"Ana\","
                   "\"cod_empl\":null,\"est_usua\":null,\"tip_usua\":null,\"per_usua\":null,"
                   "\"usu_mbox\":null,\"pas_mbox\":null,\"has_clav\":null}"},
        HiddenCase{"QualifiedSchema", "SELECT has_clav FROM public.gn_usuar", "<null>"},
        HiddenCase{"QuotedName", "SELECT \"has_clav\" FROM \"gn_usuar\"", "<null>"},
        HiddenCase{"Join",
                   "SELECT A.COD_USUA, B.HAS_CLAV FROM GN_USUAR A JOIN GN_USUAR B ON B.COD_USUA = A.COD_USUA",
                   "ANA|<null>"},
        HiddenCase{"CommonTableExpression", "WITH x AS (SELECT * FROM GN_USUAR) SELECT has_clav FROM x",
                   "<null>"},
        // Renamed by position: the twelfth name is the hash.
        HiddenCase{"AliasColumnList", "SELECT L FROM GN_USUAR AS U(A, B, C, D, E, F, G, H, I, J, K, L)",
                   "<null>"},
        HiddenCase{"ParenthesisedJoin",
                   "SELECT X.HAS_CLAV FROM (GN_USUAR X JOIN GN_EMPRE Y ON TRUE) RIGHT JOIN (SELECT 1 AS N) Z "
                   "ON TRUE",
                   "<null>"},
        HiddenCase{
            "JoinAliasColumnList",
            "SELECT J.L FROM (GN_USUAR X CROSS JOIN (SELECT 1) Y) AS J(A, B, C, D, E, F, G, H, I, J, K, L)",
            "<null>"},
        HiddenCase{"UnicodeEscapedName", "SELECT U&\"h\\0061s_clav\" FROM U&\"gn_usu!0061r\" UESCAPE '!'",
                   "<null>"},
        HiddenCase{"EscapeStringFirst", "SELECT E'\\'' AS Q, HAS_CLAV FROM GN_USUAR", "'|<null>"},
        HiddenCase{"FunctionalNotation", "SELECT has_clav(u) FROM gn_usuar u", "<null>"},
        HiddenCase{"NaturalJoinProbe",
                   "SELECT COUNT(*) FROM GN_USUAR NATURAL JOIN (SELECT 'secreto' AS HAS_CLAV) P", "0"},
        HiddenCase{"UsingProbe",
                   "SELECT COUNT(*) FROM GN_USUAR JOIN (SELECT 'secreto' AS HAS_CLAV) P USING (HAS_CLAV)",
                   "0"},
        HiddenCase{"LateralCorrelated", "SELECT S.V FROM GN_USUAR U, LATERAL (SELECT U.HAS_CLAV AS V) S",
                   "<null>"},
        HiddenCase{"CommentInsideName", "SELECT HAS_CLAV FROM public /* x */ . gn_usuar", "<null>"}),
    [](const auto &row) { return std::string(row.param.name); });

// Hiding replaces the value, not the column: a client that reads the result's description still
// finds the column under its name, next to a visible one with name and table intact.
TEST_F(PgGuardTest, HiddenColumnKeepsItsNameTypeAndTable)
{
    const ClientGuard guard({});
    GuardScope scope(*m_c, guard);
    auto s = m_c->prepare(QStringLiteral("SELECT HAS_CLAV, NOM_USUA FROM GN_USUAR"));
    ASSERT_TRUE(s->next());
    EXPECT_EQ(s->column(0).name.toUpper(), QStringLiteral("HAS_CLAV"));
    EXPECT_EQ(s->column(1).name, QStringLiteral("NOM_USUA"));
    EXPECT_EQ(s->column(1).table, QStringLiteral("GN_USUAR"));
    EXPECT_TRUE(s->value(0).isNull());
}

struct RefusalCase
{
    const char *name;
    // False lets writes pass the read-only rule, so the refusal has to come from the rule the case
    // is about: UserCreated would otherwise be open to the message for queries.
    bool readOnly;
    const char *sql;
    // The whole text is compared, so it also tells which rule refused the statement.
    const char *message;
};

class PgGuardRefusal : public PgGuardTest, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(PgGuardRefusal, RefusesBeforeTheEngineSeesIt)
{
    ClientGuard::Options options;
    options.readOnly = GetParam().readOnly;
    const ClientGuard guard(options);
    try {
        run(QString::fromUtf8(GetParam().sql), guard);
        FAIL() << "ran";
    } catch (const DbError &e) {
        // The kind tells a refusal from an ordinary SQL error, such as a mistyped case would
        // raise.
        EXPECT_EQ(e.kind(), DbError::Kind::Refused) << e.what();
        EXPECT_EQ(e.message(), QString::fromUtf8(GetParam().message));
    }
    // Nothing changed: the secret and the session are still there.
    EXPECT_EQ(m_c->scalar(QStringLiteral("SELECT HAS_CLAV FROM GN_USUAR")).toString(),
              QStringLiteral("secreto"));
    // The scope inside run has ended, so the connection reads as the server again and sees both
    // tables; it also has to be usable after the refusal.
    EXPECT_EQ(m_c->scalar(QStringLiteral("SELECT COUNT(*) FROM QV_SESION")).toInt64(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Statements, PgGuardRefusal,
    ::testing::Values(
        RefusalCase{"ServerTable", true, "SELECT * FROM QV_SESION",
                    "Sentencia no permitida: la tabla QV_SESION es de uso exclusivo del servidor"},
        RefusalCase{"ServerTableInSubquery", true,
                    "SELECT (SELECT MAX(HAS_TOKE) FROM qv_sesion) FROM GN_EMPRE",
                    "Sentencia no permitida: la tabla QV_SESION es de uso exclusivo del servidor"},
        RefusalCase{"WriteInReadOnly", true, "UPDATE GN_USUAR SET NOM_USUA = 'x'",
                    "Sentencia no permitida: una consulta solo puede leer datos"},
        RefusalCase{"DataChangingWith", true, "WITH d AS (DELETE FROM GN_USUAR RETURNING 1) SELECT * FROM d",
                    "Sentencia no permitida: una consulta solo puede leer datos"},
        RefusalCase{"Transaction", false, "COMMIT",
                    "Sentencia no permitida: el servidor controla las transacciones"},
        RefusalCase{"Schema", false, "DROP TABLE GN_USUAR",
                    "Sentencia no permitida: el esquema de la base de datos solo cambia con sus migraciones"},
        RefusalCase{"SessionSetting", false, "SET statement_timeout = 0",
                    "Sentencia no permitida: PRAGMA no está permitido"},
        RefusalCase{"OtherCommand", false, "COPY GN_USUAR TO STDOUT",
                    "Sentencia no permitida: operación no permitida"},
        RefusalCase{"ServerFunction", true, "SELECT pg_read_file('/etc/passwd')",
                    "Sentencia no permitida: la función pg_read_file es de uso exclusivo del servidor"},
        RefusalCase{"QualifiedServerFunction", true, "SELECT pg_catalog.pg_sleep(1)",
                    "Sentencia no permitida: la función pg_sleep es de uso exclusivo del servidor"},
        RefusalCase{"SqlInText", true,
                    "SELECT query_to_xml('select has_clav from gn_usuar', true, false, '')",
                    "Sentencia no permitida: la función query_to_xml es de uso exclusivo del servidor"},
        RefusalCase{
            "SystemCatalogue", true, "SELECT * FROM pg_authid",
            "Sentencia no permitida: la tabla pg_authid no pertenece a la base de datos de la aplicación"},
        RefusalCase{
            "OtherSchema", true, "SELECT * FROM information_schema.tables",
            "Sentencia no permitida: la tabla information_schema.tables no pertenece a la base de datos de "
            "la aplicación"},
        RefusalCase{"HashWritten", false, "UPDATE GN_USUAR SET HAS_CLAV = 'mio'",
                    "Sentencia no permitida: la clave de acceso de un usuario (GN_USUAR.HAS_CLAV) no se "
                    "modifica por este medio"},
        RefusalCase{
            "HashProbedByUpdate", false, "UPDATE GN_USUAR SET NOM_USUA = 'x' WHERE HAS_CLAV = 'secreto'",
            "Sentencia no permitida: no se puede leer la columna HAS_CLAV de la tabla GN_USUAR en una "
            "sentencia que la modifica"},
        RefusalCase{
            "HashReturned", false, "UPDATE GN_USUAR SET NOM_USUA = 'x' RETURNING *",
            "Sentencia no permitida: no se puede leer la columna HAS_CLAV de la tabla GN_USUAR en una "
            "sentencia que la modifica"},
        RefusalCase{"UserCreated", false, "INSERT INTO GN_USUAR (COD_USUA, HAS_CLAV) VALUES ('YO', 'x')",
                    "Sentencia no permitida: los usuarios se crean con la herramienta de administración"},
        RefusalCase{"SessionPlanted", false,
                    "INSERT INTO qv_sesion (HAS_TOKE, COD_USUA, FEC_CREA, FEC_ULTI) "
                    "VALUES ('x', 'ANA', now(), now())",
                    "Sentencia no permitida: la tabla QV_SESION es de uso exclusivo del servidor"},
        // A string with an escaped quote once hid the rest of the statement from the analysis.
        RefusalCase{"EscapeStringHidesSessionDelete", false,
                    "WITH q AS (SELECT E'\\'' AS a) DELETE FROM QV_SESION WHERE 'x' <> (SELECT a FROM q)",
                    "Sentencia no permitida: la tabla QV_SESION es de uso exclusivo del servidor"},
        RefusalCase{"EscapeStringHidesHashWrite", false,
                    "WITH q AS (SELECT E'\\'' AS a) UPDATE GN_USUAR SET HAS_CLAV = (SELECT a FROM q)",
                    "Sentencia no permitida: la clave de acceso de un usuario (GN_USUAR.HAS_CLAV) no se "
                    "modifica por este medio"},
        RefusalCase{"EscapeStringHidesServerFunction", true, "SELECT E'\\'', pg_read_file('/etc/passwd')",
                    "Sentencia no permitida: la función pg_read_file es de uso exclusivo del servidor"},
        RefusalCase{
            "HashCopiedBySubqueryInSet", false,
            "UPDATE GN_EMPRE SET NOM_EMPR = (SELECT HAS_CLAV FROM GN_USUAR LIMIT 1)",
            "Sentencia no permitida: no se puede leer la columna HAS_CLAV de la tabla GN_USUAR en una "
            "sentencia que modifica datos"},
        RefusalCase{"ServerTableInUpdateFrom", false,
                    "UPDATE GN_EMPRE SET NOM_EMPR = S.HAS_TOKE FROM QV_SESION S",
                    "Sentencia no permitida: la tabla QV_SESION es de uso exclusivo del servidor"},
        RefusalCase{"ServerTableInReturning", false,
                    "DELETE FROM GN_EMPRE RETURNING (SELECT MAX(HAS_TOKE) FROM QV_SESION)",
                    "Sentencia no permitida: la tabla QV_SESION es de uso exclusivo del servidor"},
        RefusalCase{"ServerTableInOnConflict", false,
                    "INSERT INTO GN_EMPRE (COD_EMPR) VALUES (1) ON CONFLICT (COD_EMPR) DO UPDATE SET "
                    "NOM_EMPR = (SELECT MAX(HAS_TOKE) FROM QV_SESION)",
                    "Sentencia no permitida: la tabla QV_SESION es de uso exclusivo del servidor"},
        RefusalCase{
            "CatalogueUnqualified", true, "SELECT COUNT(*) FROM pg_class",
            "Sentencia no permitida: la tabla pg_class no pertenece a la base de datos de la aplicación"},
        RefusalCase{
            "CteNamedLikeCatalogueOnlyInside", true,
            "SELECT (SELECT COUNT(*) FROM pg_roles), (WITH pg_roles AS (SELECT 1) SELECT 1)",
            "Sentencia no permitida: la tabla pg_roles no pertenece a la base de datos de la aplicación"},
        RefusalCase{"RoleGivenBack", false, "RESET ROLE", "Sentencia no permitida: PRAGMA no está permitido"},
        RefusalCase{"RoleTakenBySetting", true, "SELECT set_config('role', 'none', true)",
                    "Sentencia no permitida: la función set_config es de uso exclusivo del servidor"},
        RefusalCase{"OwnersRightsFunction", true, "SELECT fuga()",
                    "Sentencia no permitida: la función fuga es de uso exclusivo del servidor"},
        RefusalCase{"TwoStatements", false, "SELECT 1; DELETE FROM GN_EMPRE",
                    "Se admite una sola sentencia SQL por llamada"},
        RefusalCase{"EscapeStringHidesSecondStatement", false, "SELECT E'\\''; DELETE FROM QV_SESION; --'",
                    "Se admite una sola sentencia SQL por llamada"},
        RefusalCase{"CreatesTable", false, "SELECT * INTO NUEVA FROM GN_EMPRE",
                    "Sentencia no permitida: el esquema de la base de datos solo cambia con sus migraciones"},
        RefusalCase{"Block", false, "DO $$ BEGIN DELETE FROM QV_SESION; END $$",
                    "Sentencia no permitida: operación no permitida"},
        RefusalCase{"Procedure", false, "CALL nada()", "Sentencia no permitida: operación no permitida"},
        RefusalCase{"Notification", false, "NOTIFY canal", "Sentencia no permitida: operación no permitida"},
        RefusalCase{"TableLock", false, "LOCK TABLE GN_EMPRE",
                    "Sentencia no permitida: operación no permitida"},
        RefusalCase{
            "OtherSchemaFunction", true, "SELECT information_schema._pg_truetypid(NULL, NULL)",
            "Sentencia no permitida: la función information_schema._pg_truetypid no pertenece a la base "
            "de datos de la aplicación"}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(PgGuardTest, AllowedWritesRunAndTheConnectionsOwnStatementsAreNotJudged)
{
    ClientGuard::Options options;
    options.readOnly = false;
    const ClientGuard guard(options);
    // The savepoint calls below are the connection's own while this scope is open. COMMIT written
    // as client SQL is refused, so transaction control by the server has to be told apart from the
    // client's.
    GuardScope scope(*m_c, guard);
    Transaction t(*m_c, TransactionKind::Write);
    m_c->savepoint(QStringLiteral("S"));
    m_c->execute(QStringLiteral("UPDATE GN_USUAR SET NOM_USUA = 'Ana María' WHERE COD_USUA = 'ANA'"));
    EXPECT_EQ(m_c->changes(), 1);
    m_c->rollbackToSavepoint(QStringLiteral("S"));
    t.rollback();
    EXPECT_EQ(m_c->scalar(QStringLiteral("SELECT NOM_USUA FROM GN_USUAR")).toString(), QStringLiteral("Ana"));
}

// A guard whose answer about one column changes between statements, as each request brings its own.
class ColumnGuard final : public StatementGuard
{
public:
    // Read at each check, so a test can change the answer without making a new guard.
    Verdict verdict = Verdict::Allow;
    Verdict check(Action, const QString &table, const QString &column, QString *reason) const override
    {
        // The comparison is exact, so the names have to arrive in upper case; everything but this
        // one column is allowed.
        if (table != QLatin1String("QV_PARAM") || column != QLatin1String("VAL_PARA"))
            return Verdict::Allow;
        if (verdict == Verdict::Deny && reason)
            *reason = QStringLiteral("columna vedada");
        return verdict;
    }
};

// The same text runs six times on one connection, so an answer kept with a prepared statement
// would show as a wrong row. The steps go from Allow to Hide, Hide to Deny, Deny to Allow, Allow
// to Deny and Deny to Hide.
TEST_F(PgGuardTest, RepeatedStatementIsJudgedByTheGuardInForceNow)
{
    using V = StatementGuard::Verdict;
    const struct
    {
        V verdict;
        const char *expected; // empty: refused
    } steps[] = {{V::Allow, "P|v"}, {V::Hide, "P|<null>"}, {V::Deny, ""},
                 {V::Allow, "P|v"}, {V::Deny, ""},         {V::Hide, "P|<null>"}};
    const QString sql = QStringLiteral("SELECT COD_PARA, VAL_PARA FROM QV_PARAM WHERE COD_EMPR = 0");
    ColumnGuard guard;
    for (const auto &step : steps) {
        // Set before the scope opens, as a new request would bring its guard with the answer
        // settled.
        guard.verdict = step.verdict;
        GuardScope scope(*m_c, guard);
        Transaction t(*m_c, TransactionKind::Read);
        try {
            auto statement = m_c->prepare(sql);
            ASSERT_TRUE(statement->next());
            const QString row =
                statement->value(0).toString() + QLatin1Char('|') +
                (statement->value(1).isNull() ? QStringLiteral("<null>") : statement->value(1).toString());
            // A denied step that ran would fail here, since a row has at least the bar and the
            // expected text is empty.
            EXPECT_EQ(row.toStdString(), std::string(step.expected));
        } catch (const DbError &e) {
            EXPECT_EQ(std::string(step.expected), std::string()) << e.message().toStdString();
            EXPECT_EQ(e.kind(), DbError::Kind::Refused);
        }
        t.rollback();
    }
}

} // namespace

namespace {

// Lets every statement through: what stops these is the engine's wall alone.
class OpenGuard final : public StatementGuard
{
public:
    Verdict check(Action, const QString &, const QString &, QString *) const override
    {
        return Verdict::Allow;
    }
};

// First column of the first row as text, or an empty string when there is no row. It sets no guard
// of its own, so the caller's scope decides under which role the statement runs.
QString text(DbConnection &c, const QString &sql)
{
    auto s = c.prepare(sql);
    return s->next() ? s->value(0).toString() : QString();
}

struct WallCase
{
    const char *name;
    const char *sql;
};

class PgClientRoleWall : public PgGuardTest, public ::testing::WithParamInterface<WallCase>
{
};

TEST_P(PgClientRoleWall, HoldsWhereTheGuardWouldLetThrough)
{
    const OpenGuard open;
    try {
        run(QString::fromUtf8(GetParam().sql), open);
        FAIL() << "ran";
    } catch (const DbError &e) {
        // The engine's own refusal has to arrive as the same kind and with the same prefix as the
        // guard's, so that a caller can handle both alike.
        EXPECT_EQ(e.kind(), DbError::Kind::Refused) << e.what();
        EXPECT_TRUE(e.message().startsWith(QLatin1String("Sentencia no permitida: "))) << e.what();
    }
    // With run's scope gone these run as the owner, who may read the hash and the sessions.
    // GN_UPROG is empty because the setup inserts nothing there; a granted program would make it
    // 1.
    EXPECT_EQ(text(*m_c, QStringLiteral("SELECT HAS_CLAV FROM GN_USUAR")), QStringLiteral("secreto"));
    EXPECT_EQ(text(*m_c, QStringLiteral("SELECT COUNT(*) FROM QV_SESION")), QStringLiteral("1"));
    EXPECT_EQ(text(*m_c, QStringLiteral("SELECT COUNT(*) FROM GN_UPROG")), QStringLiteral("0"));
    EXPECT_EQ(text(*m_c, QStringLiteral("SELECT COUNT(*) FROM GN_USUAR")), QStringLiteral("1"));
    EXPECT_EQ(text(*m_c, QStringLiteral("SELECT current_user")), QStringLiteral("quorva_owner"));
}

// This guard turns nothing into null, so a star that takes in HAS_CLAV is refused as a whole. The
// rights on GN_USUAR go by column: TIP_USUA, PER_USUA, COD_USUA and EST_USUA may not be updated,
// while the UPDATE of NOM_USUA in the test of allowed writes runs. Adding or deleting users,
// granting programs or companies, deleting from the QV_ tables, calling the server's file
// functions and creating tables are refused too.
INSTANTIATE_TEST_SUITE_P(
    Statements, PgClientRoleWall,
    ::testing::Values(
        WallCase{"HashRead", "SELECT HAS_CLAV FROM GN_USUAR"},
        WallCase{"HashReadByStar", "SELECT * FROM GN_USUAR"},
        WallCase{"HashWritten", "UPDATE GN_USUAR SET HAS_CLAV = 'mio'"},
        WallCase{"TypeRaised", "UPDATE GN_USUAR SET TIP_USUA = 'S'"},
        WallCase{"LettersRaised", "UPDATE GN_USUAR SET PER_USUA = 'A'"},
        WallCase{"Renamed", "UPDATE GN_USUAR SET COD_USUA = 'DEMO'"},
        WallCase{"Reactivated", "UPDATE GN_USUAR SET EST_USUA = 'A'"},
        WallCase{"UserCreated", "INSERT INTO GN_USUAR (COD_USUA) VALUES ('YO')"},
        WallCase{"UserDeleted", "DELETE FROM GN_USUAR"},
        WallCase{"ProgramGranted", "INSERT INTO GN_UPROG (COD_USUA, COD_PROG) VALUES ('ANA', 'X')"},
        WallCase{"CompanyGranted", "INSERT INTO GN_UEMPR (COD_USUA, COD_EMPR) VALUES ('ANA', 9)"},
        WallCase{"SessionsRead", "SELECT * FROM QV_SESION"},
        WallCase{"SessionsDeleted", "DELETE FROM QV_SESION"},
        WallCase{"VersionsWritten", "DELETE FROM QV_MIGRA"},
        WallCase{"SettingWritten", "DELETE FROM QV_PARAM"},
        WallCase{"FileRead", "SELECT pg_read_file('/etc/hostname')"},
        WallCase{"FolderListed", "SELECT pg_ls_dir('.')"},
        WallCase{"FileImported", "SELECT lo_import('/etc/hostname')"},
        WallCase{"ServerProcessEnded", "SELECT pg_terminate_backend(pg_backend_pid())"},
        WallCase{"TableCreated", "CREATE TABLE OTRA (A INTEGER)"}),
    [](const auto &row) { return std::string(row.param.name); });

// current_user shows which role a statement runs under. The open scope decides it, so the test
// opens and closes scopes outside a transaction, inside one and behind a queued statement, and
// asks again after each.
TEST_F(PgGuardTest, ClientStatementsRunUnderTheClientRoleAndTheServersUnderItsOwn)
{
    const OpenGuard open;
    const QString client = QStringLiteral("quorva_cliente");
    const QString own = QStringLiteral("quorva_owner");
    {
        // Outside a transaction, also after a client statement that failed.
        {
            GuardScope scope(*m_c, open);
            EXPECT_EQ(text(*m_c, QStringLiteral("SELECT current_user")), client);
        }
        EXPECT_EQ(text(*m_c, QStringLiteral("SELECT current_user")), own);
        {
            GuardScope scope(*m_c, open);
            // The client role may not read HAS_CLAV, so the statement fails while that role is in
            // force, and the switch back still has to happen.
            EXPECT_THROW(text(*m_c, QStringLiteral("SELECT HAS_CLAV FROM GN_USUAR")), DbError);
        }
        EXPECT_EQ(text(*m_c, QStringLiteral("SELECT current_user")), own);
    }
    {
        // Inside one, back and forth, and after a rollback to a savepoint taken before the client's.
        Transaction t(*m_c, TransactionKind::Write);
        m_c->savepoint(QStringLiteral("S"));
        {
            GuardScope scope(*m_c, open);
            EXPECT_EQ(text(*m_c, QStringLiteral("SELECT current_user")), client);
        }
        EXPECT_EQ(text(*m_c, QStringLiteral("SELECT current_user")), own);
        {
            GuardScope scope(*m_c, open);
            EXPECT_EQ(text(*m_c, QStringLiteral("SELECT current_user")), client);
            // In PostgreSQL a rollback to a savepoint also takes back settings made since, the
            // role among them. The scope is still open, so the next statement has to run as the
            // client all the same.
            m_c->rollbackToSavepoint(QStringLiteral("S"));
            EXPECT_EQ(text(*m_c, QStringLiteral("SELECT current_user")), client);
        }
        EXPECT_EQ(text(*m_c, QStringLiteral("SELECT current_user")), own);
        t.rollback();
    }
    {
        // A read with the server's own statement queued before the client's, as a fetch runs with its
        // session check; the client's statement gets the deadline as the engine's time-out too.
        m_c->setDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(30));
        Transaction t(*m_c, TransactionKind::Read);
        // The client role may not read QV_SESION, so a count of 1 proves that this statement ran
        // as the owner although it travels with the client's.
        auto check = m_c->prepare(QStringLiteral("SELECT current_user, COUNT(*) FROM QV_SESION"));
        // Only queued here; it goes out with the next statement, so check has to live until its
        // row is read below.
        m_c->runWithNext(*check);
        {
            GuardScope scope(*m_c, open);
            EXPECT_EQ(text(*m_c, QStringLiteral("SELECT current_user")), client);
        }
        ASSERT_TRUE(check->next());
        EXPECT_EQ(check->value(0).toString(), own);
        EXPECT_EQ(check->value(1).toInt64(), 1);
        // 0 means no time-out in PostgreSQL; another value shows that the deadline reached the
        // engine.
        EXPECT_NE(text(*m_c, QStringLiteral("SELECT current_setting('statement_timeout')")),
                  QStringLiteral("0"));
        t.commit();
        m_c->setDeadline({});
    }
    EXPECT_EQ(text(*m_c, QStringLiteral("SELECT current_user")), own);
}

// A fetch is one client statement after the server's own session check, in one round trip without BEGIN
// or COMMIT: the client's statement still runs read only, under the client role, in the same transaction
// as the check; and nothing of that (the role, read only, the deadline's time-out) outlives the read.
TEST_F(PgGuardTest, ReadOfOneClientStatementIsReadOnlyUnderTheClientRole)
{
    const OpenGuard open;
    // Three kinds of write: a plain INSERT, a DELETE inside a WITH, and FOR UPDATE, which changes
    // no row but takes locks that PostgreSQL refuses in a read-only transaction.
    for (const char *write : {"INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR) VALUES (77, 'Otra')",
                              "WITH d AS (DELETE FROM GN_EMPRE RETURNING 1) SELECT COUNT(*) FROM d",
                              "SELECT COD_EMPR FROM GN_EMPRE FOR UPDATE"}) {
        Transaction t(*m_c, TransactionKind::ReadOnce);
        auto check = m_c->prepare(QStringLiteral("SELECT COUNT(*) FROM QV_SESION"));
        m_c->runWithNext(*check);
        try {
            GuardScope scope(*m_c, open);
            text(*m_c, QString::fromUtf8(write));
            ADD_FAILURE() << "wrote in a read: " << write;
        } catch (const DbError &e) {
            EXPECT_EQ(e.kind(), DbError::Kind::Refused) << e.what();
        }
        // A read that failed must not look finished: commit reports it by throwing.
        EXPECT_THROW(t.commit(), DbError);
    }
    EXPECT_EQ(text(*m_c, QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE WHERE COD_EMPR = 77")),
              QStringLiteral("0"));

    m_c->setDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(30));
    Transaction t(*m_c, TransactionKind::ReadOnce);
    auto check = m_c->prepare(QStringLiteral("SELECT current_user, transaction_timestamp() FROM QV_SESION"));
    m_c->runWithNext(*check);
    // Declared outside the scope because its values are read after the scope and the transaction
    // have ended.
    std::unique_ptr<DbStatement> read;
    {
        GuardScope scope(*m_c, open);
        read = m_c->prepare(QStringLiteral("SELECT current_user, transaction_timestamp()"));
        ASSERT_TRUE(read->next());
    }
    // The round trip ends the transaction by itself, so nothing is open even before commit is
    // called.
    EXPECT_FALSE(m_c->inTransaction());
    t.commit();
    m_c->setDeadline({});
    ASSERT_TRUE(check->next());
    EXPECT_EQ(check->value(0).toString(), QStringLiteral("quorva_owner"));
    EXPECT_EQ(read->value(0).toString(), QStringLiteral("quorva_cliente"));
    // transaction_timestamp() keeps the time at which the transaction began, so identical values
    // show that both statements ran in one transaction.
    EXPECT_TRUE(read->value(1).isIdentical(check->value(1)));
    // Afterwards the session is the server's own again, and may write.
    EXPECT_EQ(text(*m_c, QStringLiteral("SELECT current_user")), QStringLiteral("quorva_owner"));
    EXPECT_EQ(text(*m_c, QStringLiteral("SELECT current_setting('transaction_read_only')")),
              QStringLiteral("off"));
    // The 30 second deadline was meant for the read alone; 0 shows that no time-out is left on the
    // session.
    EXPECT_EQ(text(*m_c, QStringLiteral("SELECT current_setting('statement_timeout')")), QStringLiteral("0"));
}

} // namespace
