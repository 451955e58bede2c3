/*
 * Gives the application server tests a database of their own and a running server on top of it.
 * freshDatabaseUrl prepares a SQLite path or a PostgreSQL database and releaseDatabaseUrl drops
 * the latter. AppServerBase::start creates the server on that URL, adds accounts and companies,
 * opens an HTTP port and logs ANA in; TearDown takes this down in reverse. Afterwards call, login
 * and exec go through HTTP like a real client, while scalar and column read the database directly,
 * so a test can compare both views.
 */
#include "appservertestsupport.h"

#include "appserver/db/database.h"
#include "appserver/db/suitequery.h"
#include "appserver/schema/migrator.h"
#include "appserver/server/useraccounts.h"
#include "platform/core/exception.h"
#include "postgres/pgtestdatabase.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <sodium.h>
#include <unistd.h>

namespace quorva::test {

using namespace quorva::appserver;

// These strings are compared literally in freshDatabaseUrl, which throws for a name it does not
// know.
std::vector<std::string> testEngines()
{
    return {"sqlite", "postgresql"};
}

// GoogleTest allows only letters, digits and underscores in a parameter name, so a new engine name
// must keep to those.
std::string engineName(const ::testing::TestParamInfo<std::string> &row)
{
    return row.param;
}

namespace {

// The database every migrated PostgreSQL test database is copied from: migrated once per test program,
// since copying a database is several times faster than running the migrations again.
class MigratedTemplate
{
public:
    // The template is built on the first call, so a run that asks for no migrated PostgreSQL
    // database never pays for it. The static is destroyed at program exit, which drops the
    // database.
    static QString name()
    {
        static MigratedTemplate instance;
        return instance.m_name;
    }
    ~MigratedTemplate()
    {
        // An exception leaving a destructor would terminate the program, hence the catch.
        try {
            PgTestDatabase::administer(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
        } catch (const Exception &) {
            // The cluster goes away with the fixture anyway.
        }
    }

private:
    // The process id keeps test programs running at the same time apart. A database left by an
    // earlier process with the same id is dropped first.
    MigratedTemplate()
        : m_name(QStringLiteral("qvt_%1_plantilla").arg(::getpid()))
    {
        PgTestDatabase::administer(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
        // PostgreSQL accepts an encoding different from the template's only when copying
        // template0.
        PgTestDatabase::administer(
            QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(m_name));
        // Every session to it must be closed before it can be copied: the pool goes with this scope.
        std::shared_ptr<Database> database =
            Database::open(PgTestDatabase::withDatabase(PgTestDatabase::clusterUrl(), m_name));
        Migrator::migrate(*database);
    }
    QString m_name;
};

} // namespace

// For SQLite the schema argument has no effect: the caller gets the path of a file that does not
// exist yet.
QString freshDatabaseUrl(const std::string &engine, const QString &name, Schema schema)
{
    if (engine == "postgresql") {
        // Test names run past the engine's 63 characters for a name, so the database is named by the
        // process and a counter; the test's name only matters for SQLite files, which a person may open.
        static QAtomicInt counter;
        // Process 4711 gets qva_4711_0, then qva_4711_1. Only uniqueness matters, so relaxed
        // ordering is enough.
        const QString database =
            QStringLiteral("qva_%1_%2").arg(::getpid()).arg(counter.fetchAndAddRelaxed(1));
        const QString source =
            schema == Schema::Migrated ? MigratedTemplate::name() : QStringLiteral("template0");
        PgTestDatabase::administer(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database));
        PgTestDatabase::administer(
            QStringLiteral("CREATE DATABASE %1 TEMPLATE %2 ENCODING 'UTF8'").arg(database, source));
        return PgTestDatabase::withDatabase(PgTestDatabase::clusterUrl(), database);
    }
    if (engine != "sqlite")
        throw Exception(
            QStringLiteral("Motor de pruebas no disponible: %1").arg(QString::fromStdString(engine)));
    QString root = QString::fromLocal8Bit(qgetenv("QUORVA_TEST_TMP"));
    if (root.isEmpty())
        root = QDir::tempPath();
    QDir dir(root + QStringLiteral("/appserver"));
    dir.mkpath(QStringLiteral("."));
    const QString path = dir.filePath(name + QStringLiteral(".db"));
    // The write-ahead log and shared-memory files belong to the old database and must not be left
    // beside a new one of the same name.
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    return QStringLiteral("sqlite:") + path;
}

void releaseDatabaseUrl(const QString &url)
{
    if (!url.startsWith(QLatin1String("postgresql:")))
        return; // a SQLite file stays for a person to look at; the next run replaces it
    // Takes what follows the last slash, then cuts the options: an ending of "/qva_4711_0?a=b"
    // gives "qva_4711_0".
    const QString database = url.section(QLatin1Char('/'), -1).section(QLatin1Char('?'), 0, 0);
    try {
        PgTestDatabase::administer(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database));
    } catch (const Exception &) {
        // The cluster goes away with the fixture anyway.
    }
}

// The key is random but fixed for the life of the process, so ciphers from separate calls can read
// each other's data. A later run cannot read it.
SecretCipher testCipher()
{
    static const QByteArray key = [] {
        // sodium_init returns 1 when the library is already initialised, so only a negative value
        // is a failure.
        if (sodium_init() < 0)
            throw Exception(QStringLiteral("libsodium"));
        QByteArray bytes(SecretCipher::keyBytes, '\0');
        randombytes_buf(bytes.data(), size_t(bytes.size()));
        return bytes;
    }();
    return SecretCipher(key);
}

void AppServerBase::start(const std::string &engine)
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    QString name =
        QString::fromLatin1(info->test_suite_name()) + QLatin1Char('_') + QString::fromLatin1(info->name());
    // Parameterised tests have slashes in their names, which would act as directories in the
    // SQLite path: "Engines/Login" and "Works/sqlite" become "Engines_Login_Works_sqlite".
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    m_url = freshDatabaseUrl(engine, name, Schema::Migrated);
    ServerSettings settings;
    settings.cipher = testCipher();
    m_server = ApplicationServer::create(m_url, settings, true);

    Database &db = m_server->database();
    const CredentialStrength fast = CredentialStrength::minimum();
    UserAccounts::create(
        db, {QStringLiteral("ANA"), QStringLiteral("Ana Pérez"), QStringLiteral("clave-ana"), {1, 2}}, fast);
    UserAccounts::create(
        db, {QStringLiteral("LUIS"), QStringLiteral("Luis Gómez"), QStringLiteral("clave-luis"), {1}}, fast);
    UserAccounts::create(
        db, {QStringLiteral("INACT"), QStringLiteral("Inactivo"), QStringLiteral("clave-inact"), {1}}, fast);
    {
        // The block returns the leased connection before the HTTP server starts to take calls.
        Database::Lease connection = db.acquire();
        const auto catalog = db.catalog();
        SuiteQuery(*connection, *catalog,
                   QStringLiteral("UPDATE GN_USUAR SET EST_USUA = 'I' WHERE COD_USUA = 'INACT'"))
            .run();
        SuiteQuery(*connection, *catalog,
                   QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR) VALUES (1, 'Empresa Uno')"))
            .run();
        SuiteQuery(*connection, *catalog,
                   QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR) VALUES (2, 'Empresa Dos')"))
            .run();
    }

    RpcHttpServerOptions options;
    options.workerThreads = 8;
    m_http = std::make_unique<RpcHttpServer>(*m_server, options);
    // Port 0 lets the system choose a free port, so parallel runs do not collide; listen returns
    // the port chosen.
    const int port = m_http->listen(QStringLiteral("127.0.0.1"), 0);
    m_transport = std::make_unique<HttpRpcTransport>(QStringLiteral("127.0.0.1:%1").arg(port));
    m_ana = login(QStringLiteral("ANA"), QStringLiteral("clave-ana"));
}

// The HTTP server holds a reference to the application server and must go first. The database is
// dropped last, once its users are gone. m_http is still null if start failed early.
void AppServerBase::TearDown()
{
    m_transport.reset();
    if (m_http)
        m_http->stop();
    m_http.reset();
    m_server.reset();
    releaseDatabaseUrl(m_url);
}

// Uses the same database and cipher key, so both instances can decrypt what either one stored.
std::unique_ptr<ApplicationServer> AppServerBase::secondInstance() const
{
    ServerSettings settings;
    settings.cipher = testCipher();
    return ApplicationServer::create(m_url, settings);
}

// The reply is returned unchecked, so that tests can also examine refused calls.
RpcReply AppServerBase::call(const QString &method, VariantList args, const QString &session,
                             const QString &progId)
{
    return m_transport->call(RpcRequest{progId, method, session, std::move(args)});
}

QString AppServerBase::login(const QString &user, const QString &credential, int company)
{
    const VariantList request{QStringLiteral("host"),
                              user,
                              credential,
                              QStringLiteral("C"),
                              company,
                              QStringLiteral("QNmEasig"),
                              QStringLiteral("127.0.0.1"),
                              QStringLiteral("LOCAL")};
    // EXPECT is used because ASSERT needs a function returning void. After a failed login the test
    // goes on with whatever session came back.
    const RpcReply reply = call(QStringLiteral("ProgramLogin"), {request, Variant::array(), QString()});
    EXPECT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_EQ(reply.result.toInt(), 0)
        << (reply.args.size() > 2 ? reply.args[2].toString().toStdString() : "");
    EXPECT_FALSE(reply.session.isEmpty());
    return reply.session;
}

void AppServerBase::exec(const QString &statement, VariantList values)
{
    // Statement and parameters travel in one array, the statement first. The call uses ANA's
    // session, so start must have run.
    values.prepend(statement);
    const RpcReply reply =
        call(QStringLiteral("EjecutarSQL"), {Variant(values), Variant(), QString()}, m_ana);
    // A failure leaves only this function; the calling test continues.
    ASSERT_TRUE(reply.ok) << statement.toStdString() << ": " << reply.error.toStdString();
}

Variant AppServerBase::scalar(const QString &statement, VariantList values)
{
    Database &db = m_server->database();
    Database::Lease connection = db.acquire();
    return SuiteQuery(*connection, *db.catalog(), statement, values).scalar();
}

// Returns the first column of each row as text, in the order of the query, or an empty list when
// there are no rows.
QStringList AppServerBase::column(const QString &statement, VariantList values)
{
    Database &db = m_server->database();
    Database::Lease connection = db.acquire();
    SuiteQuery query(*connection, *db.catalog(), statement, values);
    QStringList out;
    while (query.next())
        out.append(varToStr(query.value(0)));
    return out;
}

} // namespace quorva::test
