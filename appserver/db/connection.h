#pragma once

#include "platform/core/exception.h"
#include "platform/core/variant.h"
#include "platform/data/provider.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace quorva::appserver {

class SchemaCatalog;
class SqlDialect;

// A failure of the database: the engine's refusal, a broken constraint, a statement that is not
// allowed. The message is meant for the clerk (and the log); kind lets callers react.
class DbError : public EDatabaseError
{
public:
    enum class Kind {
        Failed,     // anything else the engine reported
        Constraint, // a unique, not-null or check constraint
        Busy,       // the database stayed locked by another writer past the time-out
        Refused,    // the statement is not allowed (more than one, a write where only reads may run …)
        TimedOut,   // the statement ran longer than allowed and was stopped
        Malformed,  // the engine could not read the statement
    };
    DbError(Kind kind, QString message)
        : EDatabaseError(std::move(message))
        , m_kind(kind)
    {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Rules for statements that come from clients. The connection asks the guard about every table and column
// a statement touches while it is being prepared, so the rules hold whatever the statement's form: "*",
// aliases, sub-queries and quoted names included.
class StatementGuard
{
public:
    enum class Action { Read, Insert, Update, Delete, Transaction, Schema, Pragma, Attach, Function, Other };
    enum class Verdict {
        Allow,
        Hide, // a column read: the statement may run, the column reads as null
        Deny,
    };
    virtual ~StatementGuard() = default;
    // table and column are as the statement names them after resolution (column empty when the action
    // concerns the whole table; the function name for Function). reason receives why on Deny.
    virtual Verdict check(Action action, const QString &table, const QString &column,
                          QString *reason) const = 0;
    // Names the rules of a guard whose answers depend on nothing but them and the question: two guards
    // with the same non-empty key answer every question alike, so what a connection judged under one
    // stands under the other without asking again. Empty (the default): asked again at every use.
    virtual QString rulesKey() const { return {}; }
};

// One column of a result. table and origin name the table column it comes from (empty for expressions).
struct ResultColumn
{
    QString name;
    QString declaredType;
    FieldType type = FieldType::Unknown; // from the declared type; Unknown for expressions
    int size = 0;
    QString table;  // upper case
    QString origin; // upper case
};

// A prepared statement. Parameters are numbered from 1 in the engine's text (the dialect's placeholders);
// bind() takes any scalar variant (unassigned and null bind as SQL null). Values come back typed by the
// column's declared type (a TIMESTAMP column gives DateTime); expression columns give what the engine
// computed (Int64, Double, String, Bytes or null).
class DbStatement
{
public:
    virtual ~DbStatement() = default;
    virtual int parameterCount() const = 0;
    virtual void bind(int index, const Variant &value) = 0;
    virtual bool next() = 0; // runs the statement; true while a row is there
    // Makes the statement ready to run again (bulk writes reuse one prepared statement); the values bound
    // stay until they are bound anew.
    virtual void reset() = 0;
    virtual int columnCount() const = 0;
    virtual ResultColumn column(int index) const = 0;
    virtual Variant value(int index) const = 0;
    // The current row's values, one per column as value() gives them, appended to `row` in one call.
    virtual void appendRow(VariantList &row) const
    {
        const int count = columnCount();
        for (int i = 0; i < count; ++i)
            row.append(value(i));
    }
    // The current row given to `out`, its values as value() gives them.
    virtual void writeRow(RowWriter &out) const
    {
        const int count = columnCount();
        out.beginRow(count);
        for (int i = 0; i < count; ++i)
            out.value(value(i));
    }
    virtual bool isReadOnly() const = 0; // the statement cannot change the database
};

enum class TransactionKind {
    Read,  // a read-only transaction: any write inside fails
    Write, // takes the write lock at once, so two writers never both read a value and then collide
    // A read-only transaction for exactly one statement: an engine may begin and end it in that
    // statement's own round trip (commit() then has nothing left to do). A second statement is refused.
    ReadOnce,
};

// A session with one database. Not thread-safe: one thread uses a connection at a time (the pool hands
// it out). prepare() accepts exactly one statement and refuses anything after it.
class DbConnection
{
public:
    virtual ~DbConnection() = default;

    virtual const SqlDialect &dialect() const = 0;
    virtual std::unique_ptr<DbStatement> prepare(const QString &sql) = 0;
    // prepare() for a text the caller also keeps in UTF-8, with std::hash of that (SuiteQuery's
    // translations): an engine that reads UTF-8 is spared converting and hashing it on every call.
    virtual std::unique_ptr<DbStatement> prepareUtf8(const QString &sql, const std::string &utf8,
                                                     std::size_t utf8Hash)
    {
        (void)utf8;
        (void)utf8Hash;
        return prepare(sql);
    }
    virtual std::int64_t changes() const = 0; // rows the last INSERT, UPDATE or DELETE changed

    virtual void begin(TransactionKind kind) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual bool inTransaction() const = 0;
    virtual void savepoint(const QString &name) = 0;
    virtual void releaseSavepoint(const QString &name) = 0;
    virtual void rollbackToSavepoint(const QString &name) = 0;

    // Lets `statement` (prepared and bound on this connection) run in the same round trip as the next
    // statement that runs here, where the engine can spare the round trip; its rows are read with next()
    // as always, and a statement that has not run by then runs at its own next(). Only for reads whose
    // running a little earlier changes nothing. Engines without round trips run it at its own next().
    virtual void runWithNext(DbStatement &statement) { (void)statement; }
    // The next statement to run here is the last of the transaction: an engine with round trips sends
    // the COMMIT with it, so a writer holds its locks one round trip less. commit() still follows and
    // reports how the COMMIT went; a failure of the statement leaves the transaction to be rolled back as
    // always.
    virtual void commitWithNext() {}

    // The guard applies to every statement prepared until it is cleared (null). It must outlive its use.
    virtual void setGuard(const StatementGuard *guard) = 0;
    virtual const StatementGuard *guard() const = 0;
    // Statements running past the deadline are stopped with DbError::TimedOut; a default-constructed time
    // point clears it.
    virtual void setDeadline(std::chrono::steady_clock::time_point deadline) = 0;

    virtual SchemaCatalog readCatalog() = 0;

    // The session with the engine is gone (the server restarted, the network failed): whatever runs next
    // fails or has to open a session anew. A pool drops such a connection instead of lending it again.
    virtual bool isBroken() const { return false; }
    // Reads, without waiting, what the engine sent an idle session since its last statement, so that
    // isBroken() also tells a session the engine ended while the connection lay in the pool. Does nothing
    // inside a transaction.
    virtual void poll() {}

    // Prepares and runs one statement with the given values, discarding any rows.
    void execute(const QString &sql, const VariantList &values = {});
    // Runs a query with values and returns the first column of the first row (unassigned when no row).
    Variant scalar(const QString &sql, const VariantList &values = {});
};

// Rolls back on destruction unless committed, so an exception never leaves a transaction open.
class Transaction
{
public:
    Transaction(DbConnection &connection, TransactionKind kind);
    // Takes charge of the transaction the connection has just begun (by whoever began it with a check of
    // their own on the way).
    enum Begun { begun };
    Transaction(DbConnection &connection, Begun);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();
    void rollback();

private:
    DbConnection &m_connection;
    bool m_open = true;
};

// Stops the statements of a request that run past the server's time limit.
class DeadlineScope
{
public:
    DeadlineScope(DbConnection &connection, std::chrono::milliseconds limit)
        : m_connection(connection)
    {
        m_connection.setDeadline(std::chrono::steady_clock::now() + limit);
    }
    ~DeadlineScope() { m_connection.setDeadline({}); }
    DeadlineScope(const DeadlineScope &) = delete;
    DeadlineScope &operator=(const DeadlineScope &) = delete;

private:
    DbConnection &m_connection;
};

} // namespace quorva::appserver
