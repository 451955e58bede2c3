#include "appserver/db/database.h"
#include "appserver/db/pgconnection.h"
#include "postgres/pgtestdatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace quorva;
using namespace quorva::appserver;

namespace {

// A cluster of this test's own: restarting the shared one would break the tests running beside it.
class PgRestart : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = QDir(QString::fromLocal8Bit(qgetenv("QUORVA_TEST_TMP")))
                    .filePath(QStringLiteral("pg-restart-%1").arg(::getpid()));
        cluster(QStringLiteral("start"));
        QFile url(s_dir + QStringLiteral("/url"));
        ASSERT_TRUE(url.open(QIODevice::ReadOnly));
        s_url = QString::fromUtf8(url.readAll()).trimmed();
    }
    static void TearDownTestSuite() { cluster(QStringLiteral("stop")); }

    static void cluster(const QString &command)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QString::fromLocal8Bit(qgetenv("QUORVA_PG_CLUSTER_SCRIPT")), {command, s_dir});
        ASSERT_TRUE(p.waitForFinished(120'000));
        ASSERT_EQ(p.exitCode(), 0) << command.toStdString();
    }

    static QString s_dir;
    static QString s_url;
};

QString PgRestart::s_dir;
QString PgRestart::s_url;

TEST_F(PgRestart, LostSessionFailsItsCallAndTheNextCallSucceeds)
{
    // Given one session inside a transaction and one idle, as a pool holds them
    PgConnection busy(s_url, {});
    PgConnection idle(s_url, {});
    busy.begin(TransactionKind::Write);
    busy.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS T_REINICIO (A INTEGER)"));
    const int before = idle.serverProcessId();

    // When the server restarts
    cluster(QStringLiteral("restart"));

    // Then the call in flight gets an error, not a crash, and its transaction is not reported committed
    try {
        busy.execute(QStringLiteral("INSERT INTO T_REINICIO VALUES (1)"));
        FAIL() << "the lost session answered";
    } catch (const DbError &e) {
        EXPECT_EQ(e.kind(), DbError::Kind::Failed);
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Se perdió la conexión con la base de datos")))
            << e.what();
    }
    EXPECT_TRUE(busy.isBroken());
    EXPECT_THROW(busy.commit(), DbError);
    EXPECT_FALSE(busy.inTransaction());
    busy.rollback(); // what a pool does with a connection it gets back: harmless now

    // And the next call on either session, and on a new one, succeeds on a new session
    busy.begin(TransactionKind::Read);
    EXPECT_EQ(busy.scalar(QStringLiteral("SELECT 1 + 1")).toInt64(), 2);
    busy.rollback();
    idle.begin(TransactionKind::Write);
    EXPECT_EQ(idle.scalar(QStringLiteral("SELECT to_regclass('t_reinicio') IS NULL")), Variant(true));
    idle.commit();
    EXPECT_NE(idle.serverProcessId(), before);
    PgConnection fresh(s_url, {});
    EXPECT_EQ(fresh.scalar(QStringLiteral("SELECT 3")).toInt64(), 3);
}

TEST_F(PgRestart, PoolLendsNoSessionTheRestartEnded)
{
    // Given a pool holding three idle sessions
    std::shared_ptr<Database> db = Database::open(s_url);
    {
        std::vector<Database::Lease> leases;
        for (int i = 0; i < 3; ++i) {
            leases.push_back(db->acquire());
            EXPECT_EQ(leases.back()->scalar(QStringLiteral("SELECT 1")).toInt64(), 1);
        }
    }

    // When the server restarts while they lie idle
    cluster(QStringLiteral("restart"));

    // Then every lease works at its first statement, even one outside a transaction, which a stale
    // session would fail
    std::vector<Database::Lease> leases;
    for (int i = 0; i < 4; ++i) {
        leases.push_back(db->acquire());
        EXPECT_EQ(leases.back()->scalar(QStringLiteral("SELECT 2")).toInt64(), 2) << "lease " << i;
    }
}

TEST_F(PgRestart, PoolDropsASessionLostInTheMiddleOfALease)
{
    std::shared_ptr<Database> db = Database::open(s_url);
    int lostPid = 0;
    {
        // Given a lease whose transaction the restart breaks
        Database::Lease lease = db->acquire();
        lease->begin(TransactionKind::Write);
        lostPid = static_cast<PgConnection &>(*lease).serverProcessId();
        cluster(QStringLiteral("restart"));
        EXPECT_THROW(lease->scalar(QStringLiteral("SELECT 1")), DbError);
        EXPECT_TRUE(lease->isBroken());
    }
    // Then the pool does not lend it again: the next lease is a new session that works
    Database::Lease next = db->acquire();
    EXPECT_FALSE(next->isBroken());
    EXPECT_EQ(next->scalar(QStringLiteral("SELECT 3")).toInt64(), 3);
    EXPECT_NE(static_cast<PgConnection &>(*next).serverProcessId(), lostPid);
}

} // namespace
