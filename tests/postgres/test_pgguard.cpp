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
    static void SetUpTestSuite()
    {
        s_db = new PgTestDatabase;
        PgConnection c(s_db->url(), {});
        PgTestDatabase::migrate(c);
        c.execute(QStringLiteral(
            "INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, HAS_CLAV) VALUES ('ANA', 'Ana', 'secreto')"));
        c.execute(QStringLiteral("INSERT INTO QV_SESION (HAS_TOKE, COD_USUA, FEC_CREA, FEC_ULTI) "
                                 "VALUES ('t', 'ANA', now(), now())"));
    }
    static void TearDownTestSuite() { delete s_db; }

    void SetUp() override { m_c = std::make_unique<PgConnection>(s_db->url(), PgOptions{}); }

    // Every row of every column as text, to look for the secret anywhere in the result.
    QStringList run(const QString &sql, const ClientGuard &guard)
    {
        GuardScope scope(*m_c, guard);
        Transaction t(*m_c, TransactionKind::Write);
        auto s = m_c->prepare(sql);
        QStringList out;
        while (s->next()) {
            QStringList row;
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
    const QStringList rows = run(QString::fromUtf8(GetParam().sql), ClientGuard({}));
    EXPECT_EQ(rows.join(QLatin1Char('\n')).toStdString(), std::string(GetParam().expected));
    EXPECT_FALSE(rows.join(QString()).contains(QStringLiteral("secreto")));
}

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
                   "<null>"}),
    [](const auto &row) { return std::string(row.param.name); });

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
    bool readOnly;
    const char *sql;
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
        EXPECT_EQ(e.kind(), DbError::Kind::Refused) << e.what();
        EXPECT_EQ(e.message(), QString::fromUtf8(GetParam().message));
    }
    // Nothing changed: the secret and the session are still there.
    EXPECT_EQ(m_c->scalar(QStringLiteral("SELECT HAS_CLAV FROM GN_USUAR")).toString(),
              QStringLiteral("secreto"));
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
                    "Sentencia no permitida: la tabla QV_SESION es de uso exclusivo del servidor"}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(PgGuardTest, AllowedWritesRunAndTheConnectionsOwnStatementsAreNotJudged)
{
    ClientGuard::Options options;
    options.readOnly = false;
    const ClientGuard guard(options);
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
    Verdict verdict = Verdict::Allow;
    Verdict check(Action, const QString &table, const QString &column, QString *reason) const override
    {
        if (table != QLatin1String("GN_USUAR") || column != QLatin1String("NOM_USUA"))
            return Verdict::Allow;
        if (verdict == Verdict::Deny && reason)
            *reason = QStringLiteral("columna vedada");
        return verdict;
    }
};

TEST_F(PgGuardTest, RepeatedStatementIsJudgedByTheGuardInForceNow)
{
    using V = StatementGuard::Verdict;
    const struct
    {
        V verdict;
        const char *expected; // empty: refused
    } steps[] = {{V::Allow, "ANA|Ana"}, {V::Hide, "ANA|<null>"}, {V::Deny, ""},
                 {V::Allow, "ANA|Ana"}, {V::Deny, ""},          {V::Hide, "ANA|<null>"}};
    const QString sql = QStringLiteral("SELECT COD_USUA, NOM_USUA FROM GN_USUAR WHERE COD_USUA = 'ANA'");
    ColumnGuard guard;
    for (const auto &step : steps) {
        guard.verdict = step.verdict;
        GuardScope scope(*m_c, guard);
        Transaction t(*m_c, TransactionKind::Read);
        try {
            auto statement = m_c->prepare(sql);
            ASSERT_TRUE(statement->next());
            const QString row = statement->value(0).toString() + QLatin1Char('|') +
                                (statement->value(1).isNull() ? QStringLiteral("<null>")
                                                              : statement->value(1).toString());
            EXPECT_EQ(row.toStdString(), std::string(step.expected));
        } catch (const DbError &e) {
            EXPECT_EQ(std::string(step.expected), std::string()) << e.what();
            EXPECT_EQ(e.kind(), DbError::Kind::Refused);
        }
        t.rollback();
    }
}

} // namespace
