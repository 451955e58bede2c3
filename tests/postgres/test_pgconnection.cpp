/*
 * Checks the PostgreSQL connection against a real server: catalogue, value conversion, error
 * kinds, transactions, deadlines and locking between writers. The tests share a migrated database
 * with an extra table, QV_TIPOS, that has one column per storage type. Each test gets a new
 * connection, and QV_TIPOS is emptied after it; tests that write to other lasting tables clean
 * those themselves. Tests about locks open further connections to the same database with a short
 * busy timeout, so that a blocked writer fails quickly.
 */
#include "appserver/db/database.h"
#include "appserver/db/pgconnection.h"
#include "appserver/db/schemacatalog.h"
#include "appserver/schema/migrator.h"
#include "platform/core/exception.h"
#include "postgres/pgtestdatabase.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <thread>

using namespace quorva;
using namespace quorva::appserver;
using quorva::test::PgTestDatabase;

namespace {

// One migrated database for the program; each test leaves it as it found it.
class PgConnectionTest : public ::testing::Test
{
protected:
    // GoogleTest calls this once per test suite, and each parameterised class below counts as a
    // suite of its own. Suites run one after another, so s_db points to one database at a time.
    static void SetUpTestSuite()
    {
        s_db = new PgTestDatabase;
        PgConnection c(s_db->url(), {});
        PgTestDatabase::migrate(c);
        // Created through the dialect because PostgreSQL has no BLOB type. This table is not part
        // of the migrations, so the catalogue test has to leave it out of its comparison.
        c.execute(c.dialect().translateDdl(QStringLiteral(
            "CREATE TABLE QV_TIPOS (NUM_FILA INTEGER NOT NULL, VAL_SMAL SMALLINT, VAL_INTE INTEGER, "
            "VAL_BIGI BIGINT, VAL_DOUB DOUBLE PRECISION, VAL_TEXT VARCHAR(50), VAL_MEMO TEXT, VAL_FECH "
            "TIMESTAMP, "
            "VAL_BLOB BLOB, PRIMARY KEY (NUM_FILA))")));
    }
    static void TearDownTestSuite() { delete s_db; }

    // A new connection per test keeps a deadline or an open transaction from reaching the next
    // one.
    void SetUp() override { m_c = std::make_unique<PgConnection>(s_db->url(), PgOptions{}); }
    void TearDown() override { m_c->execute(QStringLiteral("DELETE FROM QV_TIPOS")); }

    // Static because the suite hooks that create and delete it are static.
    static PgTestDatabase *s_db;
    std::unique_ptr<PgConnection> m_c;
};

PgTestDatabase *PgConnectionTest::s_db = nullptr;

// Applies the same migrations to both engines and uses the SQLite catalogue as the expected value,
// so a new migration is covered without touching this test.
TEST_F(PgConnectionTest, MigrationsGiveTheCatalogueSqliteGives)
{
    // Given the same migrations applied on SQLite
    QTemporaryDir dir(
        QDir(QString::fromLocal8Bit(qgetenv("QUORVA_TEST_TMP"))).filePath(QStringLiteral("pgXXXXXX")));
    DatabaseOptions options;
    options.create = true;
    // Declared after the temporary directory, so the database is closed before its directory is
    // removed.
    auto sqlite = Database::open(QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("q.db")), options);
    Migrator::migrate(*sqlite);
    const SchemaCatalog &expected = *sqlite->catalog();
    // When PostgreSQL's catalogue is read
    const SchemaCatalog actual = m_c->readCatalog();
    // Then every table has the same columns, types, sizes, nullability and key
    EXPECT_EQ(Migrator::currentVersion(*m_c), Migrator::builtIn().last().version);
    QStringList tables = actual.tableNames();
    tables.removeOne(QStringLiteral("QV_TIPOS"));
    // Fatal on a difference, because the loop looks up each name in both catalogues and follows
    // the pointers it gets.
    ASSERT_EQ(tables, expected.tableNames());
    for (const QString &name : tables) {
        const TableInfo *a = actual.table(name);
        const TableInfo *e = expected.table(name);
        // Also fatal: the loop below uses the index of one column list on the other.
        ASSERT_EQ(a->columns.size(), e->columns.size()) << name.toStdString();
        for (int i = 0; i < a->columns.size(); ++i) {
            // Columns are paired by position, so a different order fails as well, at the name.
            const ColumnInfo &ca = a->columns[i];
            const ColumnInfo &ce = e->columns[i];
            const std::string where = (name + QLatin1Char('.') + ce.name).toStdString();
            EXPECT_EQ(ca.name, ce.name) << where;
            EXPECT_EQ(ca.declaredType, ce.declaredType) << where;
            EXPECT_EQ(ca.type, ce.type) << where;
            EXPECT_EQ(ca.size, ce.size) << where;
            EXPECT_EQ(ca.notNull, ce.notNull) << where;
            EXPECT_EQ(ca.keyPosition, ce.keyPosition) << where;
        }
    }
}

// The column name is pasted into the SQL while the value is bound, so a case needs a column of
// QV_TIPOS that suits its value.
struct RoundTripCase
{
    const char *name;
    const char *column;
    Variant value;
};

class PgRoundTrip : public PgConnectionTest, public ::testing::WithParamInterface<RoundTripCase>
{
};

// Writes one value as a parameter, reads it back through a prepared statement and compares the two
// with isIdentical().
TEST_P(PgRoundTrip, ValueComesBackIdentical)
{
    const RoundTripCase &c = GetParam();
    // arg() replaces %1 and leaves $1 alone, which is PostgreSQL's own parameter mark.
    m_c->execute(
        QStringLiteral("INSERT INTO QV_TIPOS (NUM_FILA, %1) VALUES (1, $1)").arg(QLatin1String(c.column)),
        {c.value});
    auto s = m_c->prepare(
        QStringLiteral("SELECT %1 FROM QV_TIPOS WHERE NUM_FILA = 1").arg(QLatin1String(c.column)));
    ASSERT_TRUE(s->next());
    const Variant back = s->value(0);
    EXPECT_TRUE(back.isIdentical(c.value))
        << back.debugText().toStdString() << " vs " << c.value.debugText().toStdString();
    // PostgreSQL folds unquoted names to lower case, yet the names are expected back in capitals,
    // together with the table the column came from.
    EXPECT_EQ(s->column(0).name, QString::fromLatin1(c.column));
    EXPECT_EQ(s->column(0).table, QStringLiteral("QV_TIPOS"));
}

// Mostly values at the edge of their type. The smallest 64-bit integer is written as a subtraction
// because its digits without the sign do not fit the type. 0.1 + 0.2 needs 17 significant digits
// to come back the same, and 4.9e-324 is the smallest positive double. The byte array gets its
// length, 5, explicitly, since otherwise it would end at its first zero byte. Empty text and empty
// bytes must stay distinct from null.
INSTANTIATE_TEST_SUITE_P(
    Values, PgRoundTrip,
    ::testing::Values(RoundTripCase{"ZeroDate", "VAL_FECH", DateTime()},
                      RoundTripCase{"Milliseconds", "VAL_FECH",
                                    DateTime::encode(2024, 2, 29, 23, 59, 59, 999)},
                      RoundTripCase{"BeforeZeroDate", "VAL_FECH", DateTime::encode(1850, 1, 1, 6, 0, 0, 1)},
                      RoundTripCase{"SmallInt", "VAL_SMAL", std::int16_t(-32768)},
                      RoundTripCase{"Integer", "VAL_INTE", 2147483647},
                      RoundTripCase{"LargestInt64", "VAL_BIGI", std::int64_t(9223372036854775807LL)},
                      RoundTripCase{"SmallestInt64", "VAL_BIGI", std::int64_t(-9223372036854775807LL - 1)},
                      RoundTripCase{"DoubleShortest", "VAL_DOUB", 0.1 + 0.2},
                      RoundTripCase{"DoubleTiny", "VAL_DOUB", 4.9e-324},
                      RoundTripCase{"UnicodeText", "VAL_TEXT", QStringLiteral("Señor Ñandú — 日本 😀")},
                      RoundTripCase{"EmptyTextIsNotNull", "VAL_TEXT", QStringLiteral("")},
                      RoundTripCase{"NullText", "VAL_TEXT", Variant::null()},
                      RoundTripCase{"QuotesAndBackslashes", "VAL_MEMO", QStringLiteral("it's \\x00 \"q\"\n")},
                      RoundTripCase{"BytesWithZeros", "VAL_BLOB", QByteArray("\x00\x01\xff\x00z", 5)},
                      RoundTripCase{"EmptyBytes", "VAL_BLOB", QByteArray("")}),
    [](const auto &row) { return std::string(row.param.name); });

// The cast in the SQL decides the type PostgreSQL gives the parameter; the value's own kind may
// differ from it, and the connection has to bridge the two.
struct BindCase
{
    const char *name;
    const char *sql;
    Variant value;
    Variant expected;
};

class PgBind : public PgConnectionTest, public ::testing::WithParamInterface<BindCase>
{
};

TEST_P(PgBind, EveryKindBindsIntoTheParameterType)
{
    const BindCase &c = GetParam();
    const Variant v = m_c->scalar(QString::fromUtf8(c.sql), {c.value});
    EXPECT_TRUE(v.isIdentical(c.expected)) << v.debugText().toStdString();
}

// Currency counts ten-thousandths, so -12345678 is -1234.5678, and multiplying by 10000 must give
// the same digits back. SUM over bigint yields a numeric: 9000000000000000000 + 2 must arrive as
// an exact 64-bit integer, since a double could not hold the final 2. AVG of 1 and 2 has a
// fraction and arrives as the double 1.5. The two untyped cases have no cast to tell PostgreSQL
// the parameter's type.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PgBind,
    ::testing::Values(
        BindCase{"BoolAsBoolean", "SELECT NOT $1::boolean", true, false},
        BindCase{"BoolAsNumber", "SELECT $1::integer + 0", true, std::int64_t(1)},
        BindCase{"WholeDoubleIntoInteger", "SELECT $1::integer + 1", 41.0, std::int64_t(42)},
        BindCase{"CurrencyExact", "SELECT CAST($1::numeric * 10000 AS BIGINT)", Currency{-12345678},
                 std::int64_t(-12345678)},
        BindCase{"DateTimeIntoTimestamp", "SELECT $1::timestamp", DateTime::encode(2001, 2, 3, 4, 5, 6, 7),
                 DateTime::encode(2001, 2, 3, 4, 5, 6, 7)},
        BindCase{"TextDateIntoTimestamp", "SELECT $1::timestamp", QStringLiteral("2024-03-01"),
                 DateTime::encodeDate(2024, 3, 1)},
        BindCase{"UntypedNullParameter", "SELECT $1 IS NULL", Variant::null(), true},
        BindCase{"UntypedTextParameter", "SELECT $1 IS NULL", QStringLiteral("x"), false},
        BindCase{"UnassignedIsNull", "SELECT $1::text IS NULL", Variant(), true},
        BindCase{"BytesIntoBytea", "SELECT length($1::bytea)", QByteArray("\x00\x00\x01", 3),
                 std::int64_t(3)},
        BindCase{"NumericWholeIsInt64", "SELECT SUM(x) FROM (VALUES ($1::bigint), (2)) v(x)",
                 std::int64_t(9000000000000000000LL), std::int64_t(9000000000000000002LL)},
        BindCase{"NumericFractionIsDouble", "SELECT AVG(x) FROM (VALUES ($1::integer), (2)) v(x)", 1, 1.5}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(PgConnectionTest, ArraysAreRefusedAsValues)
{
    auto s = m_c->prepare(QStringLiteral("SELECT $1::text"));
    try {
        // Parameters count from 1, and the message repeats that number. The refusal comes from
        // bind(), before the statement is run.
        s->bind(1, Variant{1, 2});
        FAIL() << "bound an array";
    } catch (const DbError &e) {
        EXPECT_EQ(e.kind(), DbError::Kind::Refused);
        EXPECT_EQ(e.message(),
                  QStringLiteral("El valor del parámetro 1 es un arreglo; se esperaba un valor simple"));
    }
}

// The message is compared as a prefix, so a case can stop before the part that PostgreSQL words
// itself.
struct ErrorCase
{
    const char *name;
    const char *sql;
    DbError::Kind kind;
    const char *message; // the start of it
};

class PgErrors : public PgConnectionTest, public ::testing::WithParamInterface<ErrorCase>
{
};

TEST_P(PgErrors, MapToTheirKind)
{
    const ErrorCase &c = GetParam();
    // Gives the Unique case a row to collide with; the insert runs outside a transaction, so it is
    // already committed.
    m_c->execute(QStringLiteral("INSERT INTO QV_TIPOS (NUM_FILA) VALUES (7)"));
    try {
        m_c->execute(QString::fromUtf8(c.sql));
        FAIL() << "no error";
    } catch (const DbError &e) {
        EXPECT_EQ(e.kind(), c.kind) << e.what();
        EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(c.message))) << e.what();
    }
}

// Malformed covers text that PostgreSQL cannot parse or resolve, such as an unknown table. Refused
// covers text the connection does not accept as a call: two statements at once, or nothing but a
// semicolon and a comment.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PgErrors,
    ::testing::Values(
        ErrorCase{"Unique", "INSERT INTO QV_TIPOS (NUM_FILA) VALUES (7)", DbError::Kind::Constraint,
                  "Registro duplicado: ya existe un registro con los mismos valores de "
                  "QV_TIPOS.NUM_FILA"},
        ErrorCase{"NotNull", "INSERT INTO QV_TIPOS (VAL_TEXT) VALUES ('a')", DbError::Kind::Constraint,
                  "Falta el valor obligatorio de QV_TIPOS.NUM_FILA"},
        ErrorCase{"Syntax", "SELEC 1", DbError::Kind::Malformed, "Error en la sentencia SQL: "},
        ErrorCase{"UnknownTable", "SELECT * FROM NO_EXISTE", DbError::Kind::Malformed,
                  "Error en la sentencia SQL: "},
        ErrorCase{"TwoStatements", "SELECT 1; DELETE FROM QV_TIPOS", DbError::Kind::Refused,
                  "Se admite una sola sentencia SQL por llamada"},
        ErrorCase{"Empty", " ; -- nada", DbError::Kind::Refused, "La sentencia SQL está vacía"},
        ErrorCase{"Unterminated", "SELECT 'abc", DbError::Kind::Malformed, "Error en la sentencia SQL: "}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(PgConnectionTest, ReadTransactionRefusesEveryWrite)
{
    // A plain insert, a delete inside a WITH whose outer statement is a SELECT, and a SELECT that
    // takes row locks. The last two begin like reads, so looking at the first word would not be
    // enough.
    for (const char *sql : {"INSERT INTO QV_TIPOS (NUM_FILA) VALUES (1)",
                            "WITH d AS (DELETE FROM QV_TIPOS RETURNING 1) SELECT COUNT(*) FROM d",
                            "SELECT NUM_FILA FROM QV_TIPOS FOR UPDATE"}) {
        // A transaction for each statement: after an error PostgreSQL rejects whatever follows in
        // the same transaction, which would hide the real answer to the next one.
        Transaction t(*m_c, TransactionKind::Read);
        try {
            m_c->execute(QString::fromUtf8(sql));
            ADD_FAILURE() << "wrote in a read transaction: " << sql;
        } catch (const DbError &e) {
            EXPECT_EQ(e.kind(), DbError::Kind::Refused) << e.what();
        }
    }
    EXPECT_EQ(m_c->scalar(QStringLiteral("SELECT COUNT(*) FROM QV_TIPOS")).toInt64(), 0);
    // Known as soon as the statement is prepared, without running it.
    EXPECT_TRUE(m_c->prepare(QStringLiteral("SELECT 1"))->isReadOnly());
    EXPECT_FALSE(m_c->prepare(QStringLiteral("DELETE FROM QV_TIPOS"))->isReadOnly());
}

// runWithNext() holds a statement back until the next one runs. Here own->next() sends both, and
// the ReadOnce transaction ends with them.
TEST_F(PgConnectionTest, ReadOnceRunsItsStatementAndWhatWaitsInOneTransaction)
{
    m_c->execute(QStringLiteral("INSERT INTO QV_TIPOS (NUM_FILA) VALUES (1), (2)"));
    m_c->begin(TransactionKind::ReadOnce);
    // transaction_timestamp() keeps one value for a whole transaction, so equal values in both
    // results prove that they shared one.
    auto waiting = m_c->prepare(QStringLiteral("SELECT transaction_timestamp(), COUNT(*) FROM QV_TIPOS"));
    m_c->runWithNext(*waiting);
    auto own = m_c->prepare(QStringLiteral("SELECT transaction_timestamp() FROM QV_TIPOS ORDER BY NUM_FILA"));
    ASSERT_TRUE(own->next());
    // Both ran inside the transaction, which is over with them.
    EXPECT_FALSE(m_c->inTransaction());
    ASSERT_TRUE(waiting->next());
    EXPECT_EQ(waiting->value(1).toInt64(), 2);
    EXPECT_TRUE(waiting->value(0).isIdentical(own->value(0)));
    // The second of the two rows can still be read although the transaction is over.
    EXPECT_TRUE(own->next());
    EXPECT_FALSE(own->next());
    EXPECT_THROW(m_c->prepare(QStringLiteral("SELECT 1"))->next(), DbError); // only one statement
    // Closes the ReadOnce transaction on the caller's side; the count after it shows that ordinary
    // statements work again.
    m_c->commit();
    EXPECT_EQ(m_c->scalar(QStringLiteral("SELECT COUNT(*) FROM QV_TIPOS")).toInt64(), 2);
}

// The waiting statement is held back first and the own statement then runs with it; the message is
// a part of the error expected from whichever fails.
struct TogetherFailureCase
{
    const char *name;
    const char *waiting;
    const char *own;
    const char *message; // what the failure says
};

class PgTogetherFailure : public PgConnectionTest, public ::testing::WithParamInterface<TogetherFailureCase>
{
};

// Whichever statement of a shared round trip fails, the caller hears that statement's error, nothing
// commits, and the connection serves the next transaction.
TEST_P(PgTogetherFailure, ReportsTheFailingStatementAndLeavesTheConnectionUsable)
{
    const TogetherFailureCase &c = GetParam();
    for (TransactionKind kind : {TransactionKind::Read, TransactionKind::ReadOnce}) {
        Transaction transaction(*m_c, kind);
        auto waiting = m_c->prepare(QString::fromUtf8(c.waiting));
        m_c->runWithNext(*waiting);
        auto own = m_c->prepare(QString::fromUtf8(c.own));
        // The waiting statement's failure also surfaces here, because it is not run before its
        // companion is.
        try {
            own->next();
            ADD_FAILURE() << "no error";
        } catch (const DbError &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << e.what();
        }
        // The error above was caught, so commit() has to throw as well, or a caller that swallowed
        // the first error would believe the work was done.
        EXPECT_THROW(transaction.commit(), DbError);
    }
    m_c->begin(TransactionKind::ReadOnce);
    EXPECT_EQ(m_c->scalar(QStringLiteral("SELECT 7")).toInt64(), 7);
    m_c->commit();
}

// QV_TIPOS is empty here, so the first half of OwnFails has no row to divide and the 1 / 0 after
// UNION ALL is what fails. Division by zero is found when a statement is run, not when it is
// parsed, so both statements get through prepare().
INSTANTIATE_TEST_SUITE_P(Cases, PgTogetherFailure,
                         ::testing::Values(TogetherFailureCase{"OwnFails", "SELECT 1",
                                                               "SELECT 1 / (NUM_FILA - NUM_FILA) FROM "
                                                               "QV_TIPOS UNION ALL SELECT 1 / 0",
                                                               "division by zero"},
                                           TogetherFailureCase{"WaitingFails", "SELECT 1 / 0", "SELECT 2",
                                                               "division by zero"}),
                         [](const auto &row) { return std::string(row.param.name); });

// The duplicate insert puts the transaction in PostgreSQL's failed state. The server answers a
// COMMIT there with a rollback and no error, so commit() must notice that and throw.
TEST_F(PgConnectionTest, FailedStatementNeverLetsTheTransactionCommit)
{
    // Given a write transaction whose second statement broke a constraint
    m_c->begin(TransactionKind::Write);
    m_c->execute(QStringLiteral("INSERT INTO QV_TIPOS (NUM_FILA) VALUES (1)"));
    EXPECT_THROW(m_c->execute(QStringLiteral("INSERT INTO QV_TIPOS (NUM_FILA) VALUES (1)")), DbError);
    // When it is committed, then the commit fails and nothing was kept
    try {
        m_c->commit();
        FAIL() << "commit reported success";
    } catch (const DbError &e) {
        EXPECT_EQ(
            e.message(),
            QStringLiteral("La transacción fue anulada por un error anterior; no se confirmó ningún cambio"));
    }
    // A failed commit still ends the transaction, and the first insert is gone with it.
    EXPECT_FALSE(m_c->inTransaction());
    EXPECT_EQ(m_c->scalar(QStringLiteral("SELECT COUNT(*) FROM QV_TIPOS")).toInt64(), 0);
}

// A writer's last statement may take the COMMIT along in its round trip; commit() still tells how it went,
// whether the statement failed or the COMMIT itself did (a deferred check), and only a success keeps rows.
TEST_F(PgConnectionTest, CommitTravellingWithTheLastStatementReportsWhatHappened)
{
    // A deferred unique constraint is checked at COMMIT rather than at the insert, which gives a
    // way to make the COMMIT itself fail. The table is temporary and disappears with the
    // connection.
    m_c->execute(QStringLiteral("CREATE TEMP TABLE QV_DIFERIDO (N INTEGER UNIQUE DEFERRABLE INITIALLY "
                                "DEFERRED)"));
    struct Case
    {
        const char *last;
        bool kept;
    };
    // Each round first inserts 1. Adding 2 is accepted and leaves two rows; 1 / 0 fails in the
    // statement itself; a second 1 passes the insert and breaks the constraint at COMMIT. Both
    // failures must leave no rows.
    for (const Case &c : {Case{"INSERT INTO QV_DIFERIDO (N) VALUES (2)", true},
                          Case{"INSERT INTO QV_DIFERIDO (N) VALUES (1 / 0)", false},
                          Case{"INSERT INTO QV_DIFERIDO (N) VALUES (1)", false}}) { // breaks at COMMIT
        m_c->execute(QStringLiteral("DELETE FROM QV_DIFERIDO"));
        {
            Transaction transaction(*m_c, TransactionKind::Write);
            m_c->execute(QStringLiteral("INSERT INTO QV_DIFERIDO (N) VALUES (1)"));
            // Announced before the last statement, because the COMMIT travels with whatever runs
            // next.
            m_c->commitWithNext();
            try {
                m_c->execute(QString::fromLatin1(c.last));
                // Still needed although the COMMIT may already have been sent. The failure can
                // come from this call or from the one before it, so both stand in the same try.
                transaction.commit();
                EXPECT_TRUE(c.kept) << c.last << ": reported committed";
            } catch (const DbError &e) {
                EXPECT_FALSE(c.kept) << c.last << ": " << e.what();
            }
        }
        EXPECT_FALSE(m_c->inTransaction()) << c.last;
        EXPECT_EQ(m_c->scalar(QStringLiteral("SELECT COUNT(*) FROM QV_DIFERIDO")).toInt64(), c.kept ? 2 : 0)
            << c.last;
    }
}

// An error normally makes PostgreSQL reject the rest of a transaction. One raised by prepare()
// must not: the inserts before and after it are both committed, which gives the count of 2.
TEST_F(PgConnectionTest, StatementThatDoesNotPrepareLeavesTheTransactionUsable)
{
    Transaction t(*m_c, TransactionKind::Write);
    m_c->execute(QStringLiteral("INSERT INTO QV_TIPOS (NUM_FILA) VALUES (1)"));
    EXPECT_THROW(m_c->prepare(QStringLiteral("SELECT NO_COLUMN FROM QV_TIPOS")), DbError);
    m_c->execute(QStringLiteral("INSERT INTO QV_TIPOS (NUM_FILA) VALUES (2)"));
    t.commit();
    EXPECT_EQ(m_c->scalar(QStringLiteral("SELECT COUNT(*) FROM QV_TIPOS")).toInt64(), 2);
}

// Row 1 is outside the savepoint; row 2 and the duplicate come after it, so rolling back to FILA
// removes row 2 and clears the error. The name is then used again for a second part, which is
// released and kept.
TEST_F(PgConnectionTest, SavepointsUndoOnlyTheirPart)
{
    Transaction t(*m_c, TransactionKind::Write);
    m_c->execute(QStringLiteral("INSERT INTO QV_TIPOS (NUM_FILA) VALUES (1)"));
    m_c->savepoint(QStringLiteral("FILA"));
    m_c->execute(QStringLiteral("INSERT INTO QV_TIPOS (NUM_FILA) VALUES (2)"));
    EXPECT_THROW(m_c->execute(QStringLiteral("INSERT INTO QV_TIPOS (NUM_FILA) VALUES (1)")), DbError);
    m_c->rollbackToSavepoint(QStringLiteral("FILA"));
    m_c->savepoint(QStringLiteral("FILA"));
    m_c->execute(QStringLiteral("UPDATE QV_TIPOS SET VAL_TEXT = 'x' WHERE NUM_FILA >= 1"));
    // The condition would fit both rows, but row 2 was undone, so one row is changed.
    EXPECT_EQ(m_c->changes(), 1);
    m_c->scalar(QStringLiteral("SELECT COUNT(*) FROM QV_TIPOS")); // a read leaves changes() alone
    EXPECT_EQ(m_c->changes(), 1);
    m_c->releaseSavepoint(QStringLiteral("FILA"));
    t.commit();
    // Row 1 with its text 'x' gives "1x"; had row 2 survived, there would be a second entry after
    // a comma.
    EXPECT_EQ(
        m_c->scalar(QStringLiteral("SELECT string_agg(NUM_FILA || VAL_TEXT, ',') FROM QV_TIPOS")).toString(),
        QStringLiteral("1x"));
}

// Runs a 20-second sleep under a deadline 150 ms away, first without a transaction and then in two
// kinds of transaction, and checks that the connection still works after each.
TEST_F(PgConnectionTest, DeadlineCancelsTheRunningStatement)
{
    // On its own, and sent together with its transaction's BEGIN (and COMMIT).
    const std::optional<TransactionKind> kinds[] = {std::nullopt, TransactionKind::Read,
                                                    TransactionKind::ReadOnce};
    for (const std::optional<TransactionKind> &kind : kinds) {
        std::optional<Transaction> transaction;
        if (kind)
            transaction.emplace(*m_c, *kind);
        m_c->setDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(150));
        const auto start = std::chrono::steady_clock::now();
        try {
            m_c->execute(QStringLiteral("SELECT pg_sleep(20)"));
            ADD_FAILURE() << "not stopped";
        } catch (const DbError &e) {
            EXPECT_EQ(e.kind(), DbError::Kind::TimedOut);
            EXPECT_EQ(e.message(),
                      QStringLiteral("La sentencia excedió el tiempo máximo de ejecución y fue cancelada"));
        }
        // Ten seconds lies far above the deadline and well below the sleep, so a slow machine
        // passes but a statement that was left to finish does not.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        // The deadline is a point in time that has now passed, so it is removed before the
        // connection is used again.
        m_c->setDeadline({});
        transaction.reset();
        EXPECT_EQ(m_c->scalar(QStringLiteral("SELECT 5")).toInt64(), 5);
    }
}

// Two ordinary write transactions exclude each other: the second waits for its busy timeout, 200
// ms here, and then fails as Busy. Once the first is rolled back, the second connection can begin.
TEST_F(PgConnectionTest, WriterWaitingPastTheBusyTimeoutIsBusy)
{
    PgOptions impatient;
    impatient.busyTimeoutMs = 200;
    PgConnection other(s_db->url(), impatient);
    m_c->begin(TransactionKind::Write);
    try {
        other.begin(TransactionKind::Write);
        FAIL() << "two writers at once";
    } catch (const DbError &e) {
        EXPECT_EQ(e.kind(), DbError::Kind::Busy) << e.what();
    }
    // The refused begin() must leave no transaction behind, or the next begin() on this connection
    // would start from a wrong state.
    EXPECT_FALSE(other.inTransaction());
    // A reader does not wait for the writer.
    other.begin(TransactionKind::Read);
    EXPECT_EQ(other.scalar(QStringLiteral("SELECT COUNT(*) FROM QV_TIPOS")).toInt64(), 0);
    other.rollback();
    m_c->rollback();
    other.begin(TransactionKind::Write);
    other.rollback();
}

// Within a RowLockedWrites scope, writers run side by side and wait only when they touch the same
// row. The later parts check that such writers and ordinary exclusive ones still keep each other
// out, in both directions.
TEST_F(PgConnectionTest, RowLockedWritersRunTogetherAndWaitOnlyForExclusiveOnes)
{
    m_c->execute(QStringLiteral("INSERT INTO GN_CORMT (COD_EMPR, NOM_TABL, NOM_CAMP, NUM_ULTI) "
                                "VALUES (1, 'NM_EASIG', 'RMT_EASI', 0)"));
    PgOptions impatient;
    impatient.busyTimeoutMs = 200;
    PgConnection other(s_db->url(), impatient);
    {
        RowLockedWrites mine(*m_c);
        RowLockedWrites theirs(other);
        m_c->begin(TransactionKind::Write);
        other.begin(TransactionKind::Write); // does not wait for the first
        // An optimistic change of a row another writer changed since: it waits for that writer, then
        // finds nothing left to change.
        m_c->execute(QStringLiteral("UPDATE GN_CORMT SET NUM_ULTI = 1 WHERE COD_EMPR = 1 AND NUM_ULTI = 0"));
        EXPECT_EQ(m_c->changes(), 1);
        // The update blocks until the first writer commits, so it needs a thread of its own while
        // this one goes on to commit.
        std::thread late([&] {
            // An exception that leaves a thread's function ends the whole program, so it is caught
            // inside.
            try {
                other.execute(
                    QStringLiteral("UPDATE GN_CORMT SET NUM_ULTI = 2 WHERE COD_EMPR = 1 AND NUM_ULTI = 0"));
            } catch (const DbError &) {
            }
        });
        // Gives the thread time to reach the row lock, and stays below the other connection's 200
        // ms timeout.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_c->commit();
        // Joined before the connection is used again, so two threads never work on it at once.
        late.join();
        // After the wait PostgreSQL checks the condition against the committed row: NUM_ULTI is
        // now 1, no longer 0, so nothing is changed.
        EXPECT_EQ(other.changes(), 0);
        other.commit();
    }
    EXPECT_EQ(m_c->scalar(QStringLiteral("SELECT NUM_ULTI FROM GN_CORMT")).toInt(), 1);
    // An exclusive writer keeps row-locked ones out, and the scope ends with its object.
    m_c->begin(TransactionKind::Write);
    {
        RowLockedWrites theirs(other);
        try {
            other.begin(TransactionKind::Write);
            FAIL() << "a row-locked writer beside an exclusive one";
        } catch (const DbError &e) {
            EXPECT_EQ(e.kind(), DbError::Kind::Busy) << e.what();
        }
    }
    m_c->rollback();
    {
        // The scope ends while the transaction stays open, and the exclusive writer below must
        // still be refused. How a transaction locks is therefore settled when it begins.
        RowLockedWrites theirs(other);
        other.begin(TransactionKind::Write);
    }
    PgConnection exclusive(s_db->url(), impatient);
    try {
        exclusive.begin(TransactionKind::Write);
        FAIL() << "an exclusive writer beside a row-locked one";
    } catch (const DbError &e) {
        EXPECT_EQ(e.kind(), DbError::Kind::Busy) << e.what();
    }
    other.rollback();
    // TearDown() empties QV_TIPOS alone, so this row has to be removed here.
    m_c->execute(QStringLiteral("DELETE FROM GN_CORMT"));
}

// Four threads each take 40 numbers by reading the counter and writing it back plus one. If two
// ever read the same value, a number would appear twice and the counter would end below 160.
TEST_F(PgConnectionTest, WritersTakingASequenceNeverShareANumber)
{
    m_c->execute(QStringLiteral("INSERT INTO GN_CORMT (COD_EMPR, NOM_TABL, NOM_CAMP, NUM_ULTI) "
                                "VALUES (1, 'NM_EASIG', 'RMT_EASI', 0)"));
    constexpr int threads = 4;
    constexpr int perThread = 40;
    // Sized before the threads start, and each thread appends to its own list, so no lock is
    // needed.
    std::vector<std::vector<int>> taken(threads);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&, i] {
            // Every thread opens its own connection; the writers' lock is what keeps the
            // connections apart.
            PgConnection c(s_db->url(), {});
            for (int n = 0; n < perThread; ++n) {
                // Read, then write: without the writers' lock two of them read the same number.
                Transaction t(c, TransactionKind::Write);
                const int last =
                    c.scalar(QStringLiteral("SELECT NUM_ULTI FROM GN_CORMT WHERE COD_EMPR = 1")).toInt();
                c.execute(QStringLiteral("UPDATE GN_CORMT SET NUM_ULTI = $1 WHERE COD_EMPR = 1"), {last + 1});
                t.commit();
                // Recorded after the commit, so a number counts as taken once it is really stored.
                taken[i].push_back(last + 1);
            }
        });
    }
    for (std::thread &w : workers)
        w.join();
    std::set<int> distinct;
    for (const auto &list : taken)
        distinct.insert(list.begin(), list.end());
    // 160 distinct numbers mean that none was given twice; the stored counter of 160 means that no
    // step was lost.
    EXPECT_EQ(int(distinct.size()), threads * perThread);
    EXPECT_EQ(m_c->scalar(QStringLiteral("SELECT NUM_ULTI FROM GN_CORMT")).toInt(), threads * perThread);
    m_c->execute(QStringLiteral("DELETE FROM GN_CORMT"));
}

// The same URL fails without the create option and works with it, and current_database() confirms
// that the connection reached the new database rather than the maintenance one.
TEST_F(PgConnectionTest, CreatesAMissingDatabaseOnlyWhenAsked)
{
    const QString name = s_db->name() + QStringLiteral("_nuevo");
    const QString url = PgTestDatabase::withDatabase(s_db->url(), name);
    EXPECT_THROW(PgConnection(url, {}), DbError);
    PgOptions create;
    create.create = true;
    {
        // The block closes this connection before the database is dropped.
        PgConnection c(url, create);
        EXPECT_EQ(c.scalar(QStringLiteral("SELECT current_database()")).toString(), name);
    }
    // No PgTestDatabase object owns this database, so nothing else would drop it.
    PgTestDatabase::administer(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(name));
}

// Uses no fixture, since a connection that must fail needs the cluster but no migrated database.
TEST(PgConnectionRefusal, MessageNeverShowsThePassword)
{
    // Turns user@host into user:S3creto@host and names a database that does not exist, so the
    // connection fails with a password in its URL.
    const QString url =
        PgTestDatabase::withDatabase(PgTestDatabase::clusterUrl(), QStringLiteral("no_such_db"))
            .replace(QStringLiteral("@"), QStringLiteral(":S3creto@"));
    try {
        PgConnection c(url, {});
        FAIL() << "connected";
    } catch (const DbError &e) {
        EXPECT_TRUE(
            e.message().startsWith(QStringLiteral("No se pudo conectar con la base de datos no_such_db")))
            << e.what();
        // The message must name the database without repeating the rest of the URL it came from.
        EXPECT_FALSE(e.message().contains(QStringLiteral("S3creto")));
    }
}

} // namespace
