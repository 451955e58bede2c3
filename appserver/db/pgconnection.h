#pragma once

#include "connection.h"
#include "pgdialect.h"
#include "schemacatalog.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

struct pg_conn;
struct pg_result;

namespace quorva::appserver {

struct DatabaseOptions;

struct PgOptions
{
    bool create = false;        // create the database when it does not exist
    int busyTimeoutMs = 15'000; // how long a writer waits for another writer or for a locked row
    int connectTimeoutS = 10;
    // The role client statements run under (see PgConnection); empty: they run with the session's rights.
    QString clientRole = QStringLiteral("quorva_cliente");
};

// A session with a PostgreSQL database over libpq. Every session is set up the same way: UTF8, ISO
// dates read year first, UTC (values are wall-clock times without a zone), the busy time-out as the
// lock time-out.
//
// Transactions:
// - Read is a REPEATABLE READ, READ ONLY transaction: one snapshot for all its statements, and the
//   engine refuses every write inside it (DbError::Refused). Its BEGIN travels with its first statement
//   (one round trip for both, in pipeline mode); ReadOnce sends its COMMIT along too, so a one-statement
//   read costs one round trip, as do the statements handed to runWithNext() before it.
// - Write is a READ COMMITTED transaction that first takes a transaction-scoped advisory lock shared by
//   every server on the database. By default it takes it exclusively, so writers run one at a time as
//   SQLite's immediate transactions do: a writer that reads a value and then writes what it computed from
//   it can rely on nobody writing in between. Readers never wait for it. A writer that waits longer than
//   the busy time-out gets DbError::Busy.
// - A Write transaction begun inside a RowLockedWrites scope takes the same lock in shared mode instead:
//   such writers run side by side and only wait for an exclusive writer (which in turn waits for them).
//   That is for writers whose correctness rests on the engine's row locks alone: each statement either
//   changes rows under a condition on their current values (UPDATE/DELETE … WHERE key AND original
//   values, UPDATE … SET n = n + 1), which under READ COMMITTED waits for a concurrent writer of the same
//   row and then judges its WHERE again on the row that writer left (no row → the caller reports a
//   conflict), or inserts under a unique key (a concurrent twin fails with DbError::Constraint once the
//   first commits). Such a writer never reads a value in one statement to write it in another. The
//   shared lock still keeps them out of the way of the exclusive writers, so the guarantee those have is
//   unchanged. Writers that lock more than one row can meet in a deadlock; the engine ends one of them
//   with DbError::Busy after a second, so scopes are kept to writers that lock one row.
// - After a statement fails inside a transaction the engine refuses everything but a rollback (to a
//   savepoint or of the whole transaction); commit() then rolls back and raises, so such a transaction is
//   never reported as committed.
//
// Statements: prepare() takes exactly one statement. Statements are prepared on the server and kept per
// session by their text, so a repeated statement costs one round trip. Rows are read whole when the
// statement runs, so another statement may run on the connection while a result is being read. Preparing
// inside a transaction is wrapped in a savepoint, so a statement that does not prepare (DbError::Malformed)
// leaves the transaction usable, as it does in SQLite.
//
// Values: typed by the column's declared type for table columns (SMALLINT Int16, INTEGER Int32, BIGINT
// Int64, DOUBLE PRECISION Double, text String, TIMESTAMP DateTime to the millisecond, BYTEA Bytes) and by
// the engine's type for expressions (integers Int64, NUMERIC Int64 when whole and Double otherwise,
// BOOLEAN Bool). Column names of table columns come back as the catalogue spells them (upper case).
//
// Statement guard: the engine has no authorizer, so a statement is judged before it is prepared from the
// engine's own parse tree of the text that runs (PgStatementGuard): its kind, every relation, column and
// function of every clause and sub-statement. A hidden column reads as null: each table with one is read
// through a sub-query that yields null in its place; a statement that changes data may not read one.
//
// Behind the guard stands the engine's own wall: a statement prepared while a guard is set runs under
// the client role (PgOptions::clientRole), a role without superuser rights that may not read the
// credential hash, may not write the authorisation tables nor the identity, type, permission, state and
// credential columns of users, and has no rights on the engine's file, process and administration
// functions (setUpClientRole() gives it exactly that). The session itself keeps its own rights for the
// server's statements: the role is taken for the client's statement (SET LOCAL, inside its transaction;
// for a statement outside one, for that statement alone) and given back before the server's next one, in
// the same round trip as the statement. A client cannot give it back itself: SET, RESET and set_config
// are refused by the guard. Inside a transaction with a guard set, statements also get the time left to
// the deadline as the engine's statement time-out, so a statement stops even if this process is gone.
//
// Deadlines stop the running statement with a cancel request (DbError::TimedOut); no round trip is spent
// on them otherwise.
//
// Lost sessions: when the server goes away, the statement (and the transaction) in progress fails with
// DbError::Failed; the next begin(), or the next statement outside a transaction, opens the session anew
// (isBroken() tells a pool not to wait for that).
class PgConnection final : public DbConnection
{
public:
    // url: "postgresql://user[:password]@host[:port]/database[?options]" or any libpq connection string.
    // Throws DbError when the database cannot be reached (or does not exist and create is false). The
    // password never appears in a message.
    PgConnection(const QString &url, const PgOptions &options);
    ~PgConnection() override;
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    const SqlDialect &dialect() const override { return m_dialect; }
    std::unique_ptr<DbStatement> prepare(const QString &sql) override;
    std::int64_t changes() const override { return m_changes; }

    void begin(TransactionKind kind) override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override;
    void savepoint(const QString &name) override;
    void releaseSavepoint(const QString &name) override;
    void rollbackToSavepoint(const QString &name) override;

    void setGuard(const StatementGuard *guard) override { m_guard = guard; }
    const StatementGuard *guard() const override { return m_guard; }
    void setDeadline(std::chrono::steady_clock::time_point deadline) override { m_deadline = deadline; }

    SchemaCatalog readCatalog() override;
    void runWithNext(DbStatement &statement) override;
    void commitWithNext() override;

    // Creates the client role when it does not exist (which needs the CREATEROLE right), makes this
    // session's user a member (so it can take the role) and gives the role exactly its rights on the
    // tables of the catalogue: run after every migration, inside a write transaction. Throws DbError.
    void setUpClientRole();
    const QString &clientRole() const { return m_options.clientRole; }

    // The session to the server is gone (it restarted, the network failed); the next begin() reconnects.
    bool isBroken() const override;
    void poll() override;
    // Whether the next Write transactions take the writers' lock in shared mode (see RowLockedWrites).
    void setRowLockedWrites(bool on) { m_rowLockedWrites = on; }
    int serverProcessId() const;

    // The key of the advisory lock Write transactions take.
    static constexpr long long writerLockKey = 0x5156'5752'4954'4552LL; // "QVWRITER"

    struct Prepared;
    struct TableColumns;
    struct Outcome;
    class Statement;
    // Sends the statements waiting for a round trip, with the transaction's pending BEGIN (and COMMIT for
    // ReadOnce) around `self`, and hands each its result. Used by the statements of this connection.
    void runTogether(Statement &self);
    // Runs what send() sent and waits for it, honouring the deadline; raises for a failure. Used by the
    // statements of this connection.
    Outcome await(const char *what);
    std::shared_ptr<const Prepared> prepared(const QString &sql, const QList<unsigned> &types);
    void noteChanges(const char *commandStatus, const char *tuples);
    pg_conn *handle() const { return m_conn; }
    int generation() const { return m_generation; }
    [[noreturn]] void raiseFrom(const Outcome &outcome, const QString &context) const;
    DbError errorFrom(const Outcome &outcome, const QString &context) const; // what raiseFrom throws
    void reopenIfBroken();
    // Where the role the statements run under stands within the current transaction.
    enum class Role { Own, Client, Unknown };
    // Whether `statement` needs the role changed before it runs (it then runs in a pipeline with that).
    bool needsRoleChange(bool asClient) const;

    // One question the statement guard was asked while a statement was judged, and its answer.
    struct GuardQuestion
    {
        StatementGuard::Action action;
        QString table;
        QString column;
        StatementGuard::Verdict verdict;
    };

private:
    struct Judgement
    {
        bool guarded = false;
        QString text; // what is prepared: the guard's rewriting and the case rewriting done
        QList<GuardQuestion> asked;
        QString rulesKey; // of a guard known to answer every question as asked; empty when none is
    };
    std::optional<QString> judgedBefore(const QString &sql);
    void noteJudgement(const QString &sql, bool guarded, const QString &text, QList<GuardQuestion> asked);
    void connect();
    void setUp();
    void run(const QString &sql, const char *what);
    void sendBegin();                   // the pending BEGIN, on its own
    bool waitForInput(bool &cancelled); // honours the deadline; false when the session failed
    // While one lives, waitForInput() looks for the engine's answer for a moment before it sleeps (when
    // asked to, and when the last such answer came within the moment).
    class ReplyLook
    {
    public:
        ReplyLook(PgConnection &connection, bool wanted);
        ~ReplyLook();

    private:
        PgConnection &m_connection;
        bool m_wanted;
        std::chrono::steady_clock::time_point m_start;
    };
    // The outcome of a statement from its result and its first failure.
    void settle(Outcome &out, const std::shared_ptr<pg_result> &failure, const char *what) const;
    QString guarded(const QString &sql);
    const TableColumns &tableColumns(unsigned oid);
    std::shared_ptr<Prepared> prepareOnServer(const QString &sql, const QList<unsigned> &types);
    void describe(Prepared &prepared);
    void flushDeallocations();

    QString m_url;
    PgOptions m_options;
    pg_conn *m_conn = nullptr;
    PostgresDialect m_dialect;
    const StatementGuard *m_guard = nullptr;
    std::chrono::steady_clock::time_point m_deadline{};
    std::int64_t m_changes = 0;
    int m_generation = 0;
    int m_nextName = 0;
    bool m_inTransaction = false;
    QString m_pendingBegin;                 // a transaction's BEGIN not sent yet
    QString m_pendingLock;                  // and a write's lock, which follows it
    bool m_commitWithNext = false;          // ReadOnce, commitWithNext(): COMMIT travels with the statement
    bool m_readOnce = false;                // a ReadOnce transaction not begun yet
    bool m_looking = false;                 // within a ReplyLook that looks
    bool m_lookPays = true;                 // the last looked-for answer came within the look
    bool m_endedEarly = false;              // that statement ran and the transaction is over
    std::optional<DbError> m_commitFailure; // or the COMMIT that travelled with it failed
    QList<Statement *> m_waiting;           // handed to runWithNext(), not run yet
    bool m_rowLockedWrites = false;
    bool m_rewriteCase = false; // UPPER/LOWER get a Unicode collation: the database's own is not one
    QHash<QString, std::shared_ptr<Prepared>> m_statements;
    QList<QString> m_statementOrder; // least recently prepared first
    QList<QByteArray> m_deallocate;  // statements pushed out of the cache, still on the server
    QHash<unsigned, std::shared_ptr<TableColumns>> m_tables;
    std::optional<SchemaCatalog> m_catalog; // for the guard
    QSet<QString> m_refusedFunctions;       // for the guard: functions the database defines itself
    Role m_role = Role::Own;                // in the current transaction
    // Statements judged before (their text checked to be one statement, the guard's verdict, the
    // rewriting), by the text asked for: a repeated statement is not tokenized and analysed again.
    QHash<QString, Judgement> m_judged;
};

// Within its lifetime, Write transactions begun on a PostgreSQL connection rely on row locks and take the
// writers' lock in shared mode (see PgConnection). On other engines it does nothing: there every writer
// runs alone anyway. Only for writers that meet the conditions written above.
class RowLockedWrites
{
public:
    explicit RowLockedWrites(DbConnection &connection)
        : m_connection(dynamic_cast<PgConnection *>(&connection))
    {
        if (m_connection)
            m_connection->setRowLockedWrites(true);
    }
    ~RowLockedWrites()
    {
        if (m_connection)
            m_connection->setRowLockedWrites(false);
    }
    RowLockedWrites(const RowLockedWrites &) = delete;
    RowLockedWrites &operator=(const RowLockedWrites &) = delete;

private:
    PgConnection *m_connection;
};

// The factory the pool calls for "postgresql://…" and "postgres://…" URLs.
std::unique_ptr<DbConnection> connectPostgres(const QString &url, const DatabaseOptions &options);

} // namespace quorva::appserver
