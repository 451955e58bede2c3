// bench_load: the application server under load, against the same statements run directly through
// libpq, in one run on one throwaway PostgreSQL cluster.
//
// N concurrent sessions (1, 2, 4, 8) each repeat the module's mix: open a page of NM_EASIG with a
// condition through the provider fetch, two lookups through DtsPTemporal, a number from GenerarRMT, an
// apply of one edited row, one statement through EjecutarSQL, and a new login every tenth round. The
// baseline is a client that runs what the server runs for those calls (the same transactions and
// statements, prepared once per session) straight through libpq, without HTTP, CBOR, sessions or the
// dialect. Each session works on rows of its own, so neither side meets a reconcile error.
//
// A third mode, the floor, is what no three-tier design can do without: the libpq client's statements
// plus, for every call, one empty exchange through our HTTP layer (client transport, server, a handler
// that answers at once) on loopback. The server's p50 against the floor's is what the server itself
// (sessions, CBOR, the dialect, the guard, the pool) adds to a call.
//
// Prints throughput and p50/p99 latency per mode and client count, then
//   bench: load_p50_overhead_vs_floor ratio=<server p50 / floor p50 at 8 clients> target=1.25
//   bench: load_throughput_scaling ratio=<server throughput at 1 client / at k clients> target=0.8
// where k is the largest client count not above the cores this process may use: below 1 the throughput
// grew with the clients; the target asks k clients for at least 1.25 times one client's throughput. (The
// number and the apply take the writers' lock shared, as the server does for writers that rest on row
// locks; EjecutarSQL takes it exclusively and so still runs alone among writers, on either side.)
// QUORVA_LOAD_SECONDS sets the measured time of each run (default 2); at 8 clients the server and the
// floor run twice as long each, in alternating turns. Exits 1 when a target is missed.

#include "appserver/db/database.h"
#include "appserver/db/pgconnection.h"
#include "appserver/server/applicationserver.h"
#include "appserver/server/useraccounts.h"
#include "platform/core/exception.h"
#include "platform/rpc/httprpctransport.h"
#include "platform/rpc/remoteproviderserver.h"
#include "platform/rpc/rpchttpserver.h"
#include "scaleout/scaleoutsupport.h"

#include <QDir>
#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <libpq-fe.h>
#include <mutex>
#include <sched.h>
#include <sodium.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quorva;
using namespace quorva::appserver;
using namespace quorva::scaleout;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int maxClients = 8;
constexpr int rowsPerClient = 250;
constexpr int pageRows = 50;
constexpr int postCount = 200;
constexpr int loginEvery = 10;
const QString credential = QStringLiteral("clave-carga");

enum Op { Login, Page, Lookup, Number, Apply, Statement, OpCount };
const char *const opNames[OpCount] = {"login", "page", "lookup", "number", "apply", "statement"};

QString userOf(int client)
{
    return QStringLiteral("CARGA%1").arg(client);
}

int pageStart(int client, int round)
{
    return client * rowsPerClient + 1 + (round * pageRows) % rowsPerClient;
}

QString postOf(int client, int round)
{
    return QStringLiteral("P%1").arg((client * 37 + round * 11) % postCount, 3, 10, QLatin1Char('0'));
}

// The statements of the mix, in the suite's dialect (the server's side) and as the engine reads them.
const QString pageText = QStringLiteral(
    "SELECT COD_EMPR, RMT_EASI, COD_EMPL, COD_CARG, FEC_DESD, EST_REGI, OBS_ERVA, SUE_EJEF FROM NM_EASIG "
    "WHERE COD_EMPR = :E AND EST_REGI = :S AND RMT_EASI BETWEEN :A AND :B ORDER BY RMT_EASI");
const QString lookupText =
    QStringLiteral("SELECT NOM_CARG, SUE_BASI FROM BI_CARGO WHERE COD_EMPR = :E AND COD_CARG = :C");
const QString statementText =
    QStringLiteral("UPDATE NM_EASIG SET SUE_EJEF = :V WHERE COD_EMPR = 1 AND RMT_EASI = :R");

// One session's calls; each throws Exception when the call fails.
class Client
{
public:
    virtual ~Client() = default;
    virtual void login() = 0;
    virtual void page(int round) = 0;
    virtual void lookup(int round) = 0;
    virtual void number() = 0;
    virtual void apply(int round) = 0;
    virtual void statement(int round) = 0;
};

// Through the application server, as the module calls it.
class ServerClient final : public Client
{
public:
    ServerClient(const QString &address, int client)
        : m_transport(address)
        , m_providers(m_transport, QString::fromLatin1(ApplicationServer::serverProgId),
                      [this] { return m_session; })
        , m_client(client)
    {}

    void login() override
    {
        const RpcReply reply = m_transport.call(loginRequest(userOf(m_client), credential));
        if (!reply.ok || reply.result.toInt() != 0)
            throw Exception(QStringLiteral("login: %1").arg(reply.error));
        m_session = reply.session;
    }
    void page(int round) override
    {
        const int first = pageStart(m_client, round);
        ParamList params{param("E", 1), param("S", QStringLiteral("P")), param("A", first),
                         param("B", first + pageRows - 1)};
        m_page = m_providers.fetch(QStringLiteral("DtsPNmEasig"), pageText, params);
        if (m_page.rows.isEmpty())
            throw Exception(QStringLiteral("page: no rows"));
    }
    void lookup(int round) override
    {
        ParamList params{param("E", 1), param("C", postOf(m_client, round))};
        if (m_providers.fetch(QStringLiteral("DtsPTemporal"), lookupText, params).rows.size() != 1)
            throw Exception(QStringLiteral("lookup: no post"));
    }
    void number() override
    {
        const RpcReply reply = m_transport.call(
            serverCall(QStringLiteral("GenerarRMT"),
                       {VariantList{1, QStringLiteral("NM_EASIG"), QStringLiteral("RMT_EASI")}}, m_session));
        if (!reply.ok || reply.result.toInt() <= 0)
            throw Exception(QStringLiteral("GenerarRMT: %1").arg(reply.error));
    }
    void apply(int round) override
    {
        if (m_page.rows.isEmpty())
            throw Exception(QStringLiteral("apply: the page before it failed"));
        const VariantList &row = m_page.rows.first();
        DeltaRow change{UpdateKind::Modify, row, row, QList<bool>(row.size(), false)};
        change.newValues[6] = QStringLiteral("cliente %1 vuelta %2").arg(m_client).arg(round);
        change.changed[6] = true;
        ParamList none;
        const ApplyResult result = m_providers.applyUpdates(QStringLiteral("DtsPNmEasig"), pageText, none,
                                                            {m_page.fields, {change}}, 0);
        if (result.errorCount != 0)
            throw Exception(QStringLiteral("apply: %1").arg(result.errors.value(0).message));
    }
    void statement(int round) override
    {
        if (m_page.rows.isEmpty())
            throw Exception(QStringLiteral("EjecutarSQL: the page before it failed"));
        const VariantList input{statementText, 1000.0 + round, m_page.rows.first().at(1)};
        const RpcReply reply = m_transport.call(
            serverCall(QStringLiteral("EjecutarSQL"), {Variant(input), Variant(), QString()}, m_session));
        if (!reply.ok)
            throw Exception(QStringLiteral("EjecutarSQL: %1").arg(reply.error));
    }

private:
    static Param param(const char *name, const Variant &value)
    {
        return Param{QString::fromLatin1(name), FieldType::Unknown, ParamType::Input, value};
    }

    HttpRpcTransport m_transport;
    RemoteProviderServer m_providers;
    int m_client;
    QString m_session;
    DataPacket m_page;
};

// The same transactions and statements straight through libpq: what the server runs for each call, less
// the session check, which is the server's own.
class DirectClient final : public Client
{
public:
    DirectClient(const QString &url, int client)
        : m_conn(PQconnectdb(url.toUtf8().constData()))
        , m_client(client)
    {
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw Exception(QString::fromUtf8(PQerrorMessage(m_conn)));
        command("SET TimeZone = 'UTC'");
        const QByteArray lock =
            "SELECT pg_advisory_xact_lock(" + QByteArray::number(PgConnection::writerLockKey) + ")";
        prepare("lock", lock.constData());
        const QByteArray shared =
            "SELECT pg_advisory_xact_lock_shared(" + QByteArray::number(PgConnection::writerLockKey) + ")";
        prepare("shared", shared.constData());
        prepare("login", "SELECT has_clav, est_usua FROM gn_usuar WHERE cod_usua = $1");
        prepare("access", "SELECT 1 FROM gn_uprog WHERE cod_usua = $1 AND upper(cod_prog) = $2");
        prepare("companies", "SELECT u.cod_empr, e.nom_empr FROM gn_uempr u LEFT JOIN gn_empre e "
                             "ON e.cod_empr = u.cod_empr WHERE u.cod_usua = $1 ORDER BY u.cod_empr");
        prepare("others", "SELECT COUNT(*) FROM qv_sesion WHERE cod_usua = $1 AND upper(cod_prog) = $2 "
                          "AND fec_cier IS NULL AND fec_ulti >= now() - interval '30 minutes'");
        prepare("format", "SELECT val_para FROM qv_param WHERE cod_empr = 0 AND cod_para = $1");
        prepare("purge", "DELETE FROM qv_sesion WHERE fec_ulti < $1 OR fec_cier IS NOT NULL");
        prepare("open", "INSERT INTO qv_sesion (has_toke, cod_usua, cod_empr, cod_prog, fec_crea, fec_ulti) "
                        "VALUES ($1, $2, 1, 'QNmEasig', now(), now())");
        prepare("page",
                "SELECT cod_empr, rmt_easi, cod_empl, cod_carg, fec_desd, est_regi, obs_erva, sue_ejef "
                "FROM nm_easig WHERE cod_empr = $1 AND est_regi = $2 AND rmt_easi BETWEEN $3 AND $4 "
                "ORDER BY rmt_easi");
        prepare("lookup", "SELECT nom_carg, sue_basi FROM bi_cargo WHERE cod_empr = $1 AND cod_carg = $2");
        // The server increments, reads the number and looks for it in the column in one statement.
        prepare("number", "WITH u AS (UPDATE gn_cormt SET num_ulti = num_ulti + 1, act_usua = $1, "
                          "act_hora = now(), act_esta = 'M' WHERE cod_empr = 1 AND nom_tabl = 'NM_EASIG' "
                          "AND nom_camp = 'RMT_EASI' RETURNING num_ulti) SELECT u.num_ulti, EXISTS (SELECT 1 "
                          "FROM nm_easig WHERE rmt_easi = u.num_ulti AND cod_empr = 1) FROM u");
        prepare("edit", "UPDATE nm_easig SET obs_erva = $1 WHERE cod_empr IS NOT DISTINCT FROM $2 "
                        "AND rmt_easi IS NOT DISTINCT FROM $3 AND obs_erva IS NOT DISTINCT FROM $4");
        prepare("statement", "UPDATE nm_easig SET sue_ejef = $1 WHERE cod_empr = 1 AND rmt_easi = $2");
    }
    ~DirectClient() override { PQfinish(m_conn); }

    void login() override
    {
        const QByteArray user = userOf(m_client).toUtf8();
        PGresult *r = run("login", {user});
        const QByteArray hash = PQntuples(r) == 1 ? QByteArray(PQgetvalue(r, 0, 0)) : QByteArray();
        PQclear(r);
        if (hash.isEmpty() || crypto_pwhash_str_verify(hash.constData(), credential.toUtf8().constData(),
                                                       size_t(credential.toUtf8().size())) != 0)
            throw Exception(QStringLiteral("login refused"));
        PGresult *granted = run("access", {user, "QNMEASIG"});
        const bool allowed = PQntuples(granted) == 1;
        PQclear(granted);
        if (!allowed)
            throw Exception(QStringLiteral("login refused: no access to the program"));
        PQclear(run("companies", {user}));
        PQclear(run("others", {user, "QNMEASIG"}));
        PQclear(run("format", {"FMTFECHA"}));
        unsigned char token[32];
        randombytes_buf(token, sizeof token);
        PQclear(run("purge", {"2000-01-01"}));
        PQclear(run("open", {QByteArray(reinterpret_cast<char *>(token), sizeof token).toHex(), user}));
    }
    void page(int round) override
    {
        const int first = pageStart(m_client, round);
        command("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        PGresult *r =
            run("page", {"1", "P", QByteArray::number(first), QByteArray::number(first + pageRows - 1)});
        if (PQntuples(r) == 0)
            throw Exception(QStringLiteral("page: no rows"));
        m_key = PQgetvalue(r, 0, 1);
        m_note = PQgetvalue(r, 0, 6);
        m_noteNull = PQgetisnull(r, 0, 6);
        PQclear(r);
        command("COMMIT");
    }
    void lookup(int round) override
    {
        command("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        PGresult *r = run("lookup", {"1", postOf(m_client, round).toUtf8()});
        const int rows = PQntuples(r);
        PQclear(r);
        command("COMMIT");
        if (rows != 1)
            throw Exception(QStringLiteral("lookup: no post"));
    }
    void number() override
    {
        writer(Shared);
        PGresult *r = run("number", {userOf(m_client).toUtf8()});
        const bool one = PQntuples(r) == 1;
        PQclear(r);
        command("COMMIT");
        if (!one)
            throw Exception(QStringLiteral("number: no counter"));
    }
    void apply(int round) override
    {
        writer(Shared);
        command("SAVEPOINT qv_fila");
        const QByteArray note = QStringLiteral("cliente %1 vuelta %2").arg(m_client).arg(round).toUtf8();
        PGresult *r = run("edit", {note, "1", m_key, m_noteNull ? QByteArray() : m_note});
        const bool one = QByteArray(PQcmdTuples(r)) == "1";
        PQclear(r);
        command("RELEASE SAVEPOINT qv_fila");
        command("COMMIT");
        if (!one)
            throw Exception(QStringLiteral("apply: row not found"));
    }
    void statement(int round) override
    {
        writer(Exclusive);
        PQclear(run("statement", {QByteArray::number(1000.0 + round), m_key}));
        command("COMMIT");
    }

private:
    enum Lock { Exclusive, Shared };
    // The writers' lock as the server takes it: shared for writers that rest on row locks alone.
    void writer(Lock lock)
    {
        command("BEGIN ISOLATION LEVEL READ COMMITTED READ WRITE");
        PQclear(run(lock == Shared ? "shared" : "lock", {}));
    }
    void prepare(const char *name, const char *sql)
    {
        PGresult *r = PQprepare(m_conn, name, sql, 0, nullptr);
        check(r, name);
        PQclear(r);
    }
    void command(const char *sql)
    {
        PGresult *r = PQexec(m_conn, sql);
        check(r, sql);
        PQclear(r);
    }
    // A null QByteArray binds SQL null.
    PGresult *run(const char *name, const QList<QByteArray> &values)
    {
        std::vector<const char *> pointers;
        for (const QByteArray &v : values)
            pointers.push_back(v.isNull() ? nullptr : v.constData());
        PGresult *r =
            PQexecPrepared(m_conn, name, int(pointers.size()), pointers.data(), nullptr, nullptr, 0);
        check(r, name);
        return r;
    }
    void check(PGresult *r, const char *what)
    {
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return;
        const QString message = QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
        PQclear(PQexec(m_conn, "ROLLBACK"));
        throw Exception(QStringLiteral("%1: %2").arg(QString::fromLatin1(what), message));
    }

    PGconn *m_conn;
    int m_client;
    QByteArray m_key;
    QByteArray m_note;
    bool m_noteNull = false;
};

// The floor: the direct client's work and one empty exchange through the HTTP layer per call.
class EmptyHandler final : public IRpcHandler
{
public:
    RpcReply handle(const RpcRequest &) override { return {}; }
};

class FloorClient final : public Client
{
public:
    FloorClient(const QString &url, const QString &emptyServer, int client)
        : m_direct(url, client)
        , m_transport(emptyServer)
    {}

    void login() override
    {
        m_direct.login();
        exchange();
    }
    void page(int round) override
    {
        m_direct.page(round);
        exchange();
    }
    void lookup(int round) override
    {
        m_direct.lookup(round);
        exchange();
    }
    void number() override
    {
        m_direct.number();
        exchange();
    }
    void apply(int round) override
    {
        m_direct.apply(round);
        exchange();
    }
    void statement(int round) override
    {
        m_direct.statement(round);
        exchange();
    }

private:
    void exchange()
    {
        static const RpcRequest empty{
            QStringLiteral("QNmEasig.QNmEasigDmr"), QStringLiteral("Ping"), QString(), {}};
        if (!m_transport.call(empty).ok)
            throw Exception(QStringLiteral("the empty exchange was refused"));
    }

    DirectClient m_direct;
    HttpRpcTransport m_transport;
};

struct Run
{
    std::vector<double> latencies[OpCount]; // milliseconds
    double seconds = 0;
    int calls = 0;
    int errors = 0;
    QString firstError;

    std::vector<double> all() const
    {
        std::vector<double> out;
        for (const auto &op : latencies)
            out.insert(out.end(), op.begin(), op.end());
        return out;
    }

    // Another measurement of the same mode, taken as part of this one.
    void add(const Run &other)
    {
        for (int op = 0; op < OpCount; ++op)
            latencies[op].insert(latencies[op].end(), other.latencies[op].begin(), other.latencies[op].end());
        seconds += other.seconds;
        calls += other.calls;
        errors += other.errors;
        if (firstError.isEmpty())
            firstError = other.firstError;
    }
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(p * double(values.size() - 1) + 0.5)];
}

template<typename Factory>
Run measure(int clients, std::chrono::milliseconds length, Factory factory)
{
    Run run;
    std::mutex mutex;
    std::barrier ready(clients + 1);
    Clock::time_point start, end;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            Run mine;
            std::unique_ptr<Client> client;
            try {
                client = factory(c);
                client->login();
            } catch (const Exception &e) {
                mine.errors = 1;
                mine.firstError = e.message();
            }
            ready.arrive_and_wait(); // everybody connected and logged in
            ready.arrive_and_wait(); // start and end are set
            const auto warmUp = start;
            for (int round = 0; client && Clock::now() < end; ++round) {
                auto timed = [&](Op op, auto call) {
                    const auto before = Clock::now();
                    try {
                        call();
                    } catch (const Exception &e) {
                        if (mine.errors++ == 0)
                            mine.firstError = e.message();
                        return;
                    }
                    const auto after = Clock::now();
                    if (before >= warmUp && after <= end)
                        mine.latencies[op].push_back(
                            std::chrono::duration<double, std::milli>(after - before).count());
                };
                if (round % loginEvery == loginEvery - 1)
                    timed(Login, [&] { client->login(); });
                timed(Page, [&] { client->page(round); });
                timed(Lookup, [&] { client->lookup(round); });
                timed(Lookup, [&] { client->lookup(round + 1); });
                timed(Number, [&] { client->number(); });
                timed(Apply, [&] { client->apply(round); });
                timed(Statement, [&] { client->statement(round); });
            }
            std::lock_guard lock(mutex);
            for (int op = 0; op < OpCount; ++op)
                run.latencies[op].insert(run.latencies[op].end(), mine.latencies[op].begin(),
                                         mine.latencies[op].end());
            if (mine.errors && run.firstError.isEmpty())
                run.firstError = mine.firstError;
            run.errors += mine.errors;
        });
    }
    ready.arrive_and_wait();
    // A short warm-up, not measured: statements prepared, pools filled.
    start = Clock::now() + std::chrono::milliseconds(300);
    end = start + length;
    ready.arrive_and_wait();
    for (std::thread &t : threads)
        t.join();
    run.seconds = std::chrono::duration<double>(end - start).count();
    run.calls = int(run.all().size());
    return run;
}

void report(const char *mode, int clients, const Run &run)
{
    const std::vector<double> all = run.all();
    std::printf("load: %-6s clients=%d calls/s=%.0f p50=%.3fms p99=%.3fms errors=%d", mode, clients,
                double(run.calls) / run.seconds, percentile(all, 0.5), percentile(all, 0.99), run.errors);
    for (int op = 0; op < OpCount; ++op)
        std::printf(" %s=%.3f", opNames[op], percentile(run.latencies[op], 0.5));
    std::printf("\n");
    if (!run.firstError.isEmpty())
        std::printf("load: %s first error: %s\n", mode, run.firstError.toUtf8().constData());
    std::fflush(stdout);
}

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return int(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(1, CPU_COUNT(&set));
}

void seed(const QString &url)
{
    // Users through the server's own account code, so their credentials are hashed as in production (at
    // the cheapest strength: the mix measures the server, not the hash).
    {
        std::unique_ptr<ApplicationServer> server = ApplicationServer::create(url, ServerSettings{}, true);
        for (int c = 0; c < maxClients; ++c)
            UserAccounts::create(server->database(), {userOf(c), userOf(c), credential, {1}},
                                 CredentialStrength::minimum());
    }
    pgColumn(url, QStringLiteral("INSERT INTO gn_empre (cod_empr, nom_empr) VALUES (1, 'Empresa Uno')"));
    pgColumn(url, QStringLiteral("INSERT INTO bi_cargo (cod_empr, cod_carg, nom_carg, sue_basi) "
                                 "SELECT 1, 'P' || lpad(g::text, 3, '0'), 'Cargo ' || g, 1000 + g "
                                 "FROM generate_series(0, %1) g")
                      .arg(postCount - 1));
    pgColumn(url, QStringLiteral(
                      "INSERT INTO nm_easig (cod_empr, rmt_easi, cod_empl, cod_carg, cod_nive, tip_regi, "
                      "fec_desd, est_regi, rmt_ndes, obs_erva, sue_ejef) "
                      "SELECT 1, g, 1000 + g, 'P' || lpad((g % %1)::text, 3, '0'), '01', 'T', "
                      "timestamp '2024-01-01' + g * interval '1 day', "
                      "CASE WHEN g % 5 = 0 THEN 'T' ELSE 'P' END, 1, 'fila ' || g, 1000 "
                      "FROM generate_series(1, %2) g")
                      .arg(postCount)
                      .arg(maxClients * rowsPerClient));
    pgColumn(url, QStringLiteral("ANALYZE"));
}

} // namespace

int main()
{
    if (sodium_init() < 0)
        return 1;
    const int seconds = qEnvironmentVariableIntValue("QUORVA_LOAD_SECONDS");
    const std::chrono::milliseconds length(1000 * (seconds > 0 ? seconds : 2));
    const QString dir =
        QDir(QStringLiteral(QUORVA_BENCH_TMP)).filePath(QStringLiteral("load-%1").arg(::getpid()));
    QDir().mkpath(dir);
    int status = 1;
    bool keepLog = true;
    try {
        PrivateCluster cluster(QStringLiteral(QUORVA_PG_CLUSTER_SCRIPT), dir + QStringLiteral("/pg"));
        const QString url = cluster.databaseUrl(QStringLiteral("quorva_carga"));
        seed(url);
        ServerProcess server(QStringLiteral(QUORVA_APPSERVER_BINARY), url,
                             dir + QStringLiteral("/appserver.log"), 2 * maxClients);
        EmptyHandler emptyHandler;
        RpcHttpServerOptions emptyOptions;
        emptyOptions.workerThreads = 2 * maxClients; // as many as the real server has
        RpcHttpServer emptyServer(emptyHandler, emptyOptions);
        const QString emptyAddress =
            QStringLiteral("127.0.0.1:%1").arg(emptyServer.listen(QStringLiteral("127.0.0.1"), 0));

        const int cores = usableCores();
        std::printf("load: %d usable cores, %lld ms per run\n", cores,
                    static_cast<long long>(length.count()));
        double serverThroughput[maxClients + 1] = {};
        double serverMedian = 0, directMedian = 0, floorMedian = 0;
        int errors = 0;
        const auto viaServerRun = [&](int clients, std::chrono::milliseconds time) {
            return measure(clients, time,
                           [&](int c) { return std::make_unique<ServerClient>(server.address(), c); });
        };
        const auto floorRun = [&](int clients, std::chrono::milliseconds time) {
            return measure(clients, time,
                           [&](int c) { return std::make_unique<FloorClient>(url, emptyAddress, c); });
        };
        for (int clients : {1, 2, 4, 8}) {
            Run viaServer, floor;
            if (clients == 8) {
                // The server and the floor, whose medians are compared, in turns of a fraction of the
                // time each: a machine whose load drifts over seconds weighs on both alike.
                constexpr int turns = 4;
                for (int turn = 0; turn < turns; ++turn) {
                    viaServer.add(viaServerRun(clients, 2 * length / turns));
                    floor.add(floorRun(clients, 2 * length / turns));
                }
            } else {
                viaServer = viaServerRun(clients, length);
            }
            const Run direct =
                measure(clients, length, [&](int c) { return std::make_unique<DirectClient>(url, c); });
            report("server", clients, viaServer);
            report("libpq", clients, direct);
            errors += viaServer.errors + direct.errors;
            serverThroughput[clients] = double(viaServer.calls) / viaServer.seconds;
            if (clients == 8) {
                report("floor", clients, floor);
                errors += floor.errors;
                floorMedian = percentile(floor.all(), 0.5);
                serverMedian = percentile(viaServer.all(), 0.5);
                directMedian = percentile(direct.all(), 0.5);
                // The mix's median sits between its reads and its writes; each kind of call on its own
                // shows where the server's time goes.
                std::printf("load: server/libpq p50 at 8 clients:");
                for (int op = 0; op < OpCount; ++op) {
                    const double base = percentile(direct.latencies[op], 0.5);
                    std::printf(" %s=%.2f", opNames[op],
                                base > 0 ? percentile(viaServer.latencies[op], 0.5) / base : 0);
                }
                std::printf("\n");
            }
        }
        int k = 1;
        for (int clients : {1, 2, 4, 8}) {
            if (clients <= cores)
                k = clients;
        }
        const double overhead = floorMedian > 0 ? serverMedian / floorMedian : 0;
        const double scaling = serverThroughput[k] > 0 ? serverThroughput[1] / serverThroughput[k] : 0;
        std::printf("load: server/libpq p50 at 8 clients %.2f (libpq alone, without any exchange)\n",
                    directMedian > 0 ? serverMedian / directMedian : 0);
        std::printf("bench: load_p50_overhead_vs_floor ratio=%.2f target=1.25\n", overhead);
        std::printf("bench: load_throughput_scaling ratio=%.2f target=0.8\n", scaling);
        std::printf("load: scaling taken at %d clients: %.0f calls/s against %.0f with one\n", k,
                    serverThroughput[k], serverThroughput[1]);
        const bool ok = errors == 0 && overhead > 0 && overhead <= 1.25 && scaling > 0 && scaling <= 0.8;
        if (errors != 0)
            std::printf("load: the server's log is %s/appserver.log\n", dir.toUtf8().constData());
        keepLog = errors != 0;
        status = ok ? 0 : 1;
    } catch (const Exception &e) {
        std::fprintf(stderr, "bench_load: %s\n", e.message().toUtf8().constData());
    }
    // The server and the cluster have stopped by now (the cluster's folder went with it).
    if (!keepLog)
        QDir(dir).removeRecursively();
    return status;
}
