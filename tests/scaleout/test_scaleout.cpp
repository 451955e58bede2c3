#include "appserver/db/database.h"
#include "appserver/db/suitequery.h"
#include "appserver/server/applicationserver.h"
#include "appserver/server/useraccounts.h"
#include "platform/core/exception.h"
#include "platform/rpc/httprpctransport.h"
#include "platform/rpc/remoteproviderserver.h"
#include "scaleoutsupport.h"

#include <QDir>
#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <unistd.h>

using namespace quorva;
using namespace quorva::appserver;
using namespace quorva::scaleout;
using namespace std::chrono_literals;

namespace {

const QString sessionRefused = QStringLiteral("Sesión no válida o vencida; inicie sesión de nuevo");
const QString assignmentProvider = QStringLiteral("DtsPNmEasig");
const QString oneAssignment =
    QStringLiteral("SELECT COD_EMPR, RMT_EASI, OBS_ERVA FROM NM_EASIG WHERE COD_EMPR = 1 AND RMT_EASI = :R");

// Two (or more) quorva-appserver processes on one PostgreSQL database of a cluster this program owns, so
// that restarting the database server disturbs no other test. Users: ANA ("clave-ana", companies 1 and 2).
class ScaleOut : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const QString dir = QDir(QString::fromLocal8Bit(qgetenv("QUORVA_TEST_TMP")))
                                .filePath(QStringLiteral("scaleout-%1").arg(::getpid()));
        try {
            s_cluster = new PrivateCluster(QString::fromLocal8Bit(qgetenv("QUORVA_PG_CLUSTER_SCRIPT")), dir);
        } catch (const Exception &e) {
            s_clusterError = e.message();
        }
    }
    static void TearDownTestSuite()
    {
        delete s_cluster;
        s_cluster = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(s_cluster, nullptr) << s_clusterError.toStdString();
        static int counter = 0;
        m_url = s_cluster->databaseUrl(QStringLiteral("qso_%1").arg(++counter));
        // The database is made and migrated the way a first server start makes it.
        m_local = ApplicationServer::create(m_url, ServerSettings{}, true);
        Database &db = m_local->database();
        UserAccounts::create(
            db, {QStringLiteral("ANA"), QStringLiteral("Ana Pérez"), QStringLiteral("clave-ana"), {1, 2}},
            CredentialStrength::minimum());
        run(QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR) VALUES (1, 'Empresa Uno')"));
        run(QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR) VALUES (2, 'Empresa Dos')"));
    }

    void TearDown() override
    {
        m_servers.clear();
        m_local.reset();
    }

    void startServers(int count)
    {
        for (int i = 0; i < count; ++i)
            m_servers.push_back(std::make_unique<ServerProcess>(
                QStringLiteral(QUORVA_APPSERVER_BINARY), m_url,
                QDir(QString::fromLocal8Bit(qgetenv("QUORVA_TEST_TMP")))
                    .filePath(QStringLiteral("scaleout-%1-%2.log").arg(::getpid()).arg(m_servers.size()))));
    }

    void run(const QString &statement, const VariantList &values = {})
    {
        Database &db = m_local->database();
        Database::Lease connection = db.acquire();
        SuiteQuery(*connection, *db.catalog(), statement, values).run();
    }
    QStringList column(const QString &statement)
    {
        Database &db = m_local->database();
        Database::Lease connection = db.acquire();
        SuiteQuery query(*connection, *db.catalog(), statement);
        QStringList out;
        while (query.next())
            out.append(varToStr(query.value(0)));
        return out;
    }

    static QString login(HttpRpcTransport &transport)
    {
        const RpcReply reply =
            transport.call(loginRequest(QStringLiteral("ANA"), QStringLiteral("clave-ana")));
        EXPECT_TRUE(reply.ok && reply.result.toInt() == 0) << reply.error.toStdString();
        return reply.session;
    }
    static RpcReply takeNumber(HttpRpcTransport &transport, const QString &session)
    {
        return transport.call(
            serverCall(QStringLiteral("GenerarRMT"),
                       {VariantList{1, QStringLiteral("NM_EASIG"), QStringLiteral("RMT_EASI")}}, session));
    }

    // Runs body(client index, transport to its server) on `clients` threads, client i on server i % n of
    // the first n servers (all of them by default).
    template<typename Body>
    void onClients(int clients, Body body, size_t servers = 0)
    {
        const size_t n = servers == 0 ? m_servers.size() : servers;
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([this, c, n, &body] {
                // A call that throws on a client thread fails the test with its message instead of ending
                // the program.
                try {
                    HttpRpcTransport transport(m_servers[size_t(c) % n]->address());
                    body(c, transport);
                } catch (const Exception &e) {
                    ADD_FAILURE() << "client " << c << ": " << e.message().toStdString();
                }
            });
        }
        for (std::thread &t : threads)
            t.join();
    }

    static PrivateCluster *s_cluster;
    static QString s_clusterError;
    QString m_url;
    std::unique_ptr<ApplicationServer> m_local; // beside the processes, for seeding and checking
    std::vector<std::unique_ptr<ServerProcess>> m_servers;
};

PrivateCluster *ScaleOut::s_cluster = nullptr;
QString ScaleOut::s_clusterError;

TEST_F(ScaleOut, EitherServerServesTheSessionsOfTheOther)
{
    startServers(2);
    HttpRpcTransport first(m_servers[0]->address());
    HttpRpcTransport second(m_servers[1]->address());

    // Given a session opened on the first server
    const QString token = login(first);

    // Then the second accepts it, and ending it there ends it on the first as well
    const RpcReply date = second.call(serverCall(QStringLiteral("BuscarFechaServidor"), {}, token));
    EXPECT_TRUE(date.ok) << date.error.toStdString();
    EXPECT_TRUE(
        second.call(serverCall(QStringLiteral("ActualizarSalidas"), {QStringLiteral("QNmEasig")}, token)).ok);
    const RpcReply after = first.call(serverCall(QStringLiteral("BuscarFechaServidor"), {}, token));
    EXPECT_FALSE(after.ok);
    EXPECT_EQ(after.error, sessionRefused);
}

TEST_F(ScaleOut, SixteenClientsOnTwoServersNeverShareASequenceNumber)
{
    startServers(2);
    constexpr int clients = 16;
    constexpr int numbersEach = 500;
    std::mutex mutex;
    std::vector<int> numbers;
    QStringList failures;
    onClients(clients, [&](int, HttpRpcTransport &transport) {
        const QString session = login(transport);
        std::vector<int> mine;
        for (int i = 0; i < numbersEach; ++i) {
            const RpcReply reply = takeNumber(transport, session);
            if (!reply.ok) {
                std::lock_guard lock(mutex);
                failures.append(reply.error);
                return;
            }
            mine.push_back(reply.result.toInt());
        }
        std::lock_guard lock(mutex);
        numbers.insert(numbers.end(), mine.begin(), mine.end());
    });
    ASSERT_TRUE(failures.isEmpty()) << failures.join(QStringLiteral("; ")).toStdString();
    std::sort(numbers.begin(), numbers.end());
    ASSERT_EQ(numbers.size(), size_t(clients * numbersEach));
    EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end())
        << "a number was handed out twice";
    EXPECT_EQ(numbers.front(), 1);
    EXPECT_EQ(numbers.back(), clients * numbersEach);
    EXPECT_EQ(column(QStringLiteral("SELECT NUM_ULTI FROM GN_CORMT WHERE NOM_TABL = 'NM_EASIG'")),
              QStringList{QString::number(clients * numbersEach)});
}

// One client's edit of one row: what it read, what it wrote, whether the server took it.
struct Edit
{
    int row = 0;
    QString before;
    QString after;
    bool accepted = false;
};

TEST_F(ScaleOut, OverlappingEditsLoseNoAcceptedChange)
{
    constexpr int rows = 4;
    constexpr int clients = 8;
    constexpr int rounds = 12;
    for (int r = 1; r <= rows; ++r)
        run(QStringLiteral(
                "INSERT INTO NM_EASIG (COD_EMPR, RMT_EASI, COD_EMPL, COD_CARG, COD_NIVE, TIP_REGI, "
                "FEC_DESD, EST_REGI, RMT_NDES, OBS_ERVA) VALUES (1, :R, 10, 'C1', '01', 'T', :F, "
                "'P', 1, :O)"),
            {r, DateTime::encodeDate(2024, 3, 1), QStringLiteral("inicial %1").arg(r)});
    startServers(2);

    std::mutex mutex;
    std::vector<Edit> edits;
    QStringList unexpected;
    std::barrier firstRound(clients);
    onClients(clients, [&](int client, HttpRpcTransport &transport) {
        const QString session = login(transport);
        RemoteProviderServer providers(transport, QString::fromLatin1(ApplicationServer::serverProgId),
                                       [&] { return session; });
        std::mt19937 random(unsigned(client) + 1);
        for (int round = 0; round < rounds; ++round) {
            // Every client edits row 1 in the first round, all having read it before anyone writes, so
            // there are losers for sure; later rounds pick rows at random.
            Edit edit;
            edit.row = round == 0 ? 1 : int(random() % rows) + 1;
            edit.after = QStringLiteral("cliente %1 vuelta %2").arg(client).arg(round);
            try {
                ParamList params{Param{QStringLiteral("R"), FieldType::Unknown, ParamType::Input, edit.row}};
                const DataPacket fetched = providers.fetch(assignmentProvider, oneAssignment, params);
                if (round == 0)
                    firstRound.arrive_and_wait();
                edit.before = fetched.rows.at(0).at(2).toString();
                DeltaRow change{UpdateKind::Modify, fetched.rows[0], fetched.rows[0], {false, false, true}};
                change.newValues[2] = edit.after;
                const ApplyResult result = providers.applyUpdates(assignmentProvider, oneAssignment, params,
                                                                  {fetched.fields, {change}}, 0);
                edit.accepted = result.errorCount == 0;
                const QString expected =
                    QStringLiteral("El registro NM_EASIG (COD_EMPR=1, RMT_EASI=%1) fue modificado por otro "
                                   "usuario desde que se leyó")
                        .arg(edit.row);
                if (!edit.accepted && (result.errors.size() != 1 || result.errors[0].message != expected)) {
                    std::lock_guard lock(mutex);
                    unexpected.append(result.errors.value(0).message);
                }
            } catch (const Exception &e) {
                std::lock_guard lock(mutex);
                unexpected.append(e.message());
                continue;
            }
            std::lock_guard lock(mutex);
            edits.push_back(edit);
        }
    });
    ASSERT_TRUE(unexpected.isEmpty()) << unexpected.join(QStringLiteral("; ")).toStdString();
    ASSERT_EQ(edits.size(), size_t(clients * rounds));

    // Of the first round exactly one won
    const auto firstRoundWinners = std::count_if(edits.begin(), edits.end(), [](const Edit &e) {
        return e.accepted && e.after.endsWith(QLatin1String(" vuelta 0"));
    });
    EXPECT_EQ(firstRoundWinners, 1);

    // Each row's accepted edits form one chain from its first value to its stored one: every accepted edit
    // was made on the value the one before it left, and the last one is what the row holds.
    for (int r = 1; r <= rows; ++r) {
        std::map<QString, QString> next; // value read → value written
        int accepted = 0;
        for (const Edit &e : edits) {
            if (e.row == r && e.accepted) {
                EXPECT_TRUE(next.emplace(e.before, e.after).second)
                    << "two accepted edits of row " << r << " were made on '" << e.before.toStdString()
                    << "'";
                ++accepted;
            }
        }
        QString value = QStringLiteral("inicial %1").arg(r);
        for (int step = 0; step < accepted; ++step) {
            auto it = next.find(value);
            ASSERT_NE(it, next.end())
                << "row " << r << ": an accepted edit was overwritten after '" << value.toStdString() << "'";
            value = it->second;
        }
        EXPECT_EQ(
            column(
                QStringLiteral("SELECT OBS_ERVA FROM NM_EASIG WHERE COD_EMPR = 1 AND RMT_EASI = %1").arg(r)),
            QStringList{value});
    }
}

TEST_F(ScaleOut, DatabaseRestartFailsOnlyTheCallsWhileItIsAway)
{
    startServers(2);
    // Given a session, and the second server's pool holding sessions with the database from calls made
    // before the restart
    QString kept;
    {
        HttpRpcTransport transport(m_servers[1]->address());
        kept = login(transport);
    }
    onClients(
        4, [&](int, HttpRpcTransport &transport) { ASSERT_TRUE(takeNumber(transport, kept).ok); }, 2);
    std::atomic<bool> stop = false;
    std::mutex mutex;
    std::vector<int> numbers;
    int errorReplies = 0;
    QStringList transportFailures;
    // The restart waits for every client's login, which must not meet it: on a slow build (the thread
    // sanitizer's) the logins alone can take longer than the pause before it.
    std::atomic<int> loggedIn = 0;
    std::thread restarter([&] {
        for (int i = 0; i < 3000 && loggedIn < 4; ++i)
            std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(300ms);
        s_cluster->restart();
        stop = true;
    });
    // When the database server restarts while clients of the first server take numbers and the second
    // one lies idle
    onClients(
        4,
        [&](int, HttpRpcTransport &transport) {
            const QString session = login(transport);
            ++loggedIn;
            while (!stop) {
                try {
                    const RpcReply reply = takeNumber(transport, session);
                    std::lock_guard lock(mutex);
                    if (reply.ok)
                        numbers.push_back(reply.result.toInt());
                    else
                        ++errorReplies;
                } catch (const Exception &e) {
                    std::lock_guard lock(mutex);
                    transportFailures.append(e.message());
                    return;
                }
            }
        },
        1);
    restarter.join();

    // Then the calls while it was away got error replies, never a dropped connection or a crash
    EXPECT_TRUE(transportFailures.isEmpty()) << transportFailures.join(QStringLiteral("; ")).toStdString();
    EXPECT_GT(errorReplies, 0);
    for (const auto &server : m_servers)
        EXPECT_TRUE(server->isRunning()) << server->errors().toStdString();

    // And the first call on each server afterwards succeeds, on the same session: the busy one got rid of
    // the sessions that failed, the idle one of those the restart ended while they lay in its pool
    for (const auto &server : m_servers) {
        HttpRpcTransport transport(server->address());
        const RpcReply reply = takeNumber(transport, kept);
        ASSERT_TRUE(reply.ok) << reply.error.toStdString();
        numbers.push_back(reply.result.toInt());
    }
    // And no number was handed out twice, the ones of the calls that failed included
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
}

TEST_F(ScaleOut, ServerKilledWhileApplyingADeltaLeavesAllOfItOrNone)
{
    startServers(2);
    constexpr int rowCount = 1000;
    auto applyThousandRows = [&](const QString &address, int company) {
        HttpRpcTransport transport(address);
        const QString session = login(transport);
        RemoteProviderServer providers(transport, QString::fromLatin1(ApplicationServer::serverProgId),
                                       [&] { return session; });
        const QString text =
            QStringLiteral("SELECT COD_EMPR, RMT_EASI, COD_EMPL, COD_CARG, COD_NIVE, TIP_REGI, "
                           "FEC_DESD, EST_REGI, RMT_NDES, OBS_ERVA FROM NM_EASIG WHERE 1 = 0");
        ParamList none;
        Delta delta{providers.fetch(assignmentProvider, text, none).fields, {}};
        for (int r = 1; r <= rowCount; ++r) {
            const VariantList values{std::int16_t(company),
                                     r,
                                     10.0,
                                     "C1",
                                     "01",
                                     "T",
                                     DateTime::encodeDate(2024, 3, 1),
                                     "P",
                                     1,
                                     QStringLiteral("fila %1").arg(r)};
            delta.rows.append(DeltaRow{UpdateKind::Insert, {}, values, QList<bool>(values.size(), true)});
        }
        return providers.applyUpdates(assignmentProvider, text, none, delta, 0);
    };
    const QString activity = QStringLiteral(
        "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
        "AND state IN ('active', 'idle in transaction') AND query ILIKE 'INSERT INTO \"nm_easig\"%'");

    // Given a 1,000-row delta being applied by the first server
    std::atomic<bool> answered = false;
    std::thread client([&] {
        try {
            applyThousandRows(m_servers[0]->address(), 2);
            answered = true;
        } catch (const Exception &) {
            // The server died under the call: what the client sees of it is a transport failure.
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (pgColumn(m_url, activity).value(0) == QLatin1String("0") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);

    // When the server is killed in the middle of it
    m_servers[0]->killNow();
    client.join();
    EXPECT_FALSE(answered) << "the delta was applied before the server could be killed";

    // Then once the database has noticed, none of the delta is there
    while (pgColumn(m_url, activity).value(0) != QLatin1String("0") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    const QString count = QStringLiteral("SELECT COUNT(*) FROM NM_EASIG WHERE COD_EMPR = 2");
    const QStringList stored = column(count);
    EXPECT_TRUE(stored == QStringList{QStringLiteral("0")} ||
                stored == QStringList{QString::number(rowCount)})
        << stored.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(stored, QStringList{QStringLiteral("0")});

    // And the other server applies the same delta whole: the killed one left no lock behind
    const ApplyResult again = applyThousandRows(m_servers[1]->address(), 2);
    EXPECT_EQ(again.errorCount, 0);
    EXPECT_EQ(column(count), QStringList{QString::number(rowCount)});
}

} // namespace
