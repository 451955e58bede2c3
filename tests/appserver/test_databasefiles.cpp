// A busy database and the files of a SQLite database: a writer kept waiting hears the same thing on both
// engines, after the same wait; database files are their owner's alone.
#include "appserver/db/database.h"
#include "appserver/db/sqliteconnection.h"
#include "appserver/db/suitequery.h"
#include "appservertestsupport.h"
#include "platform/rpc/inprocesstransport.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace quorva;
using namespace quorva::appserver;
using namespace quorva::test;

namespace {

const QString busyWords =
    QStringLiteral("La base de datos está ocupada por otra transacción; intente de nuevo (");

// ---- a busy database, on both engines -------------------------------------------------------------------

using BusyDatabase = AppServerFixture;

TEST_P(BusyDatabase, AWriterKeptWaitingPastTheBusyTimeOutIsToldSoAndLaterSucceeds)
{
    // A second instance on the same database that waits 300 ms for another writer, as configured.
    DatabaseOptions options;
    options.busyTimeoutMs = 300;
    ServerSettings settings;
    settings.cipher = testCipher();
    ApplicationServer impatient(Database::open(m_url, options), settings);
    InProcessTransport transport(impatient);
    const RpcRequest update{
        QString::fromLatin1(ApplicationServer::serverProgId),
        QStringLiteral("EjecutarSQL"),
        m_ana,
        {VariantList{QStringLiteral("UPDATE GN_EMPRE SET NOM_EMPR = 'Nueva' WHERE COD_EMPR = 1")}, Variant(),
         QString()}};
    {
        // Given another writer holding its transaction open …
        Database &db = m_server->database();
        Database::Lease holder = db.acquire();
        Transaction held(*holder, TransactionKind::Write);
        SuiteQuery(*holder, *db.catalog(),
                   QStringLiteral("UPDATE GN_EMPRE SET INI_EMPR = 'X' WHERE COD_EMPR = 2"))
            .run();
        // … the write is refused with the busy words, and nothing of it is stored.
        const RpcReply reply = transport.call(update);
        EXPECT_FALSE(reply.ok);
        EXPECT_TRUE(reply.error.startsWith(busyWords)) << reply.error.toStdString();
        EXPECT_EQ(reply.args.value(2).toString(), reply.error);
        held.rollback();
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = 1")).toString(),
              QStringLiteral("Empresa Uno"));
    // Once the other writer is done, the same call goes through.
    const RpcReply again = transport.call(update);
    EXPECT_TRUE(again.ok) << again.error.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = 1")).toString(),
              QStringLiteral("Nueva"));
}
QUORVA_ENGINES(BusyDatabase);

// ---- two connections on one SQLite file ---------------------------------------------------------------

struct WaitCase
{
    const char *name;
    int busyTimeoutMs;
    int deadlineMs;     // 0: none
    bool otherCommits;  // the holder commits 100 ms into the wait
    bool begin;         // the waiter begins a write transaction; else it writes one statement alone
    DbError::Kind kind; // Failed: the waiter's write succeeds
    const char *message;
};

class SqliteWait : public ::testing::TestWithParam<WaitCase>
{
protected:
    void SetUp() override
    {
        m_path = freshDatabaseUrl("sqlite", QStringLiteral("SqliteWait_%1").arg(GetParam().name)).mid(7);
        SqliteOptions options;
        options.create = true;
        m_holder = std::make_unique<SqliteConnection>(m_path, options);
        m_holder->execute(QStringLiteral("CREATE TABLE T (N INTEGER)"));
    }
    QString m_path;
    std::unique_ptr<SqliteConnection> m_holder;
};

TEST_P(SqliteWait, EndsAsPostgreSqlsLockTimeOutWould)
{
    const WaitCase &c = GetParam();
    SqliteOptions options;
    options.busyTimeoutMs = c.busyTimeoutMs;
    SqliteConnection waiter(m_path, options);
    if (c.deadlineMs > 0)
        waiter.setDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(c.deadlineMs));

    m_holder->begin(TransactionKind::Write);
    m_holder->execute(QStringLiteral("INSERT INTO T VALUES (1)"));
    std::thread other;
    if (c.otherCommits)
        other = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            m_holder->commit();
        });
    try {
        if (c.begin) {
            Transaction transaction(waiter, TransactionKind::Write);
            waiter.execute(QStringLiteral("INSERT INTO T VALUES (2)"));
            transaction.commit();
        } else {
            waiter.execute(QStringLiteral("INSERT INTO T VALUES (2)"));
        }
        EXPECT_EQ(c.kind, DbError::Kind::Failed) << "the write went through";
    } catch (const DbError &e) {
        EXPECT_EQ(e.kind(), c.kind) << e.what();
        EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
    }
    if (other.joinable())
        other.join();
    else
        m_holder->rollback();
    EXPECT_EQ(waiter.scalar(QStringLiteral("SELECT COUNT(*) FROM T WHERE N = 2")).toInt64(),
              c.kind == DbError::Kind::Failed ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, SqliteWait,
    ::testing::Values(
        WaitCase{"BeginPastTheBusyTimeOut", 200, 0, false, true, DbError::Kind::Busy,
                 "La base de datos está ocupada por otra transacción; intente de nuevo (database is locked)"},
        WaitCase{"StatementPastTheBusyTimeOut", 200, 0, false, false, DbError::Kind::Busy,
                 "La base de datos está ocupada por otra transacción; intente de nuevo (database is locked)"},
        // A wait that would outlast the request stops at its deadline, as a cancel stops PostgreSQL's.
        WaitCase{"DeadlineBeforeTheBusyTimeOut", 60'000, 150, false, true, DbError::Kind::TimedOut,
                 "La sentencia excedió el tiempo máximo de ejecución y fue cancelada"},
        WaitCase{"OtherWriterFinishesInTime", 20'000, 0, true, true, DbError::Kind::Failed, ""},
        WaitCase{"OtherWriterFinishesInTimeForAStatement", 20'000, 0, true, false, DbError::Kind::Failed,
                 ""}),
    [](const auto &row) { return std::string(row.param.name); });

// ---- file modes -----------------------------------------------------------------------------------------

class UmaskScope
{
public:
    explicit UmaskScope(mode_t mask)
        : m_before(::umask(mask))
    {}
    ~UmaskScope() { ::umask(m_before); }

private:
    mode_t m_before;
};

mode_t modeOf(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 07777; // no such file: no mode a test expects
    return info.st_mode & 0777;
}

class NewDatabaseFile : public ::testing::TestWithParam<mode_t>
{
};

TEST_P(NewDatabaseFile, AndItsLogAreForTheirOwnerOnlyWhateverTheUmask)
{
    const QString url =
        freshDatabaseUrl("sqlite", QStringLiteral("NewDatabaseFile_%1").arg(GetParam(), 0, 8));
    const QString path = url.mid(7);
    ServerSettings settings;
    settings.cipher = testCipher();
    std::unique_ptr<ApplicationServer> server;
    {
        UmaskScope mask(GetParam());
        server = ApplicationServer::create(url, settings, true);
    }
    // The server keeps its connections: the write-ahead log and its index are there.
    for (const char *suffix : {"", "-wal", "-shm"})
        EXPECT_EQ(modeOf(path + QLatin1String(suffix)), mode_t(0600)) << suffix;
    // An existing file keeps the mode its owner chose.
    server.reset();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    server = ApplicationServer::create(url, settings, true);
    EXPECT_EQ(modeOf(path), mode_t(0640));
}

// Permissive, and one that would take the owner's own write right away.
INSTANTIATE_TEST_SUITE_P(Umasks, NewDatabaseFile, ::testing::Values(mode_t(0), mode_t(0277)),
                         [](const auto &row) {
                             return "Umask" + QString::number(row.param, 8).toStdString();
                         });

} // namespace
