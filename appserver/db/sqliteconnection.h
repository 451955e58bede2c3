#pragma once

#include "connection.h"
#include "sqldialect.h"

#include <QHash>
#include <QString>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quorva::appserver {

struct SqliteOptions
{
    bool create = false;        // create the file when it does not exist
    int busyTimeoutMs = 15'000; // how long a writer waits for another writer's transaction to end
};

// Busy database: a writer that finds another one's transaction open waits for it, retrying with short
// sleeps, up to the busy time-out and never past the deadline, as a PostgreSQL writer waits for its lock
// up to the lock time-out. Then DbError::Busy with the same words PostgreSQL's case has (TimedOut when it
// was the deadline that ended the wait); the engine's own "database is locked" never reaches a clerk
// alone, whichever statement met it (BEGIN and COMMIT included).

// A connection to a SQLite database file. Every connection is set up the same way before any statement
// runs: the write-ahead log (readers never wait for the writer), the Unicode-aware UPPER and LOWER, the
// date-time collation and the number function of SqliteDialect, case-sensitive LIKE (as the suite's
// databases compare), the defensive mode (no statement can corrupt the file's structure) and no
// extension loading. Inside a read transaction no statement that could write runs, whatever it is.
// (Not by the engine's query-only switch: flipping it discards every compiled statement of the
// connection, and keeping statements compiled is most of what a short call costs.)
class SqliteConnection final : public DbConnection
{
public:
    // Throws DbError when the file cannot be opened (or does not exist and create is false).
    SqliteConnection(const QString &path, const SqliteOptions &options);
    ~SqliteConnection() override;
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    const SqlDialect &dialect() const override { return m_dialect; }
    std::unique_ptr<DbStatement> prepare(const QString &sql) override;
    std::unique_ptr<DbStatement> prepareUtf8(const QString &sql, const std::string &utf8,
                                             std::size_t utf8Hash) override;
    std::int64_t changes() const override;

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

    // What failed last, as an error of the right kind (used by statements of this connection).
    [[noreturn]] void raise(int code, const QString &context) const;
    bool deadlinePassed() const;
    bool inReadTransaction() const { return m_readOnly; }

    // A compiled statement with what was learnt while compiling it. Statements are kept for reuse once
    // their holder is done: compiling costs more than running most of the server's statements.
    struct Compiled;
    void giveBack(std::unique_ptr<Compiled> compiled);

private:
    static int authorize(void *self, int action, const char *a, const char *b, const char *db,
                         const char *trigger);
    static int busy(void *self, int attempt);
    DbError errorOf(int code, const QString &engineText) const;
    void run(const char *sql); // the connection's own statements: never judged by the guard
    // One of them, of fixed text, kept compiled; gives the first column of its row, if any.
    std::int64_t control(const char *sql);
    // The same for the statements of a savepoint, kept compiled by their text.
    void savepointControl(const QString &statementText);
    std::int64_t runKept(sqlite3_stmt *&statement, const char *sql);
    std::unique_ptr<Compiled> takeIdle(const std::string &sql, std::size_t hash);
    void dropIdle();
    void dropLeastRecent();

    sqlite3 *m_db = nullptr;
    SqliteDialect m_dialect;
    const StatementGuard *m_guard = nullptr;
    std::chrono::steady_clock::time_point m_deadline{};
    std::chrono::milliseconds m_busyTimeout;
    std::chrono::steady_clock::time_point m_busySince{};
    QString m_refusal;
    bool m_readOnly = false;
    bool m_readOnce = false; // a ReadOnce "transaction": the engine's autocommit, writes refused
    struct GuardCheck;
    std::vector<GuardCheck> *m_recording = nullptr; // while compiling: every question put to the guard
    // Idle statements by text, found by a hash their user worked out once (SuiteQuery keeps it).
    struct HashedText
    {
        const std::string *text;
        std::size_t hash;
    };
    struct IdleHash
    {
        using is_transparent = void;
        std::size_t operator()(const std::string &text) const { return std::hash<std::string>{}(text); }
        std::size_t operator()(const HashedText &text) const { return text.hash; }
    };
    struct IdleEqual
    {
        using is_transparent = void;
        bool operator()(const std::string &a, const std::string &b) const { return a == b; }
        bool operator()(const HashedText &a, const std::string &b) const { return *a.text == b; }
        bool operator()(const std::string &a, const HashedText &b) const { return a == *b.text; }
    };
    std::unordered_map<std::string, std::vector<std::unique_ptr<Compiled>>, IdleHash, IdleEqual> m_idle;
    int m_idleCount = 0;
    std::uint64_t m_givenBack = 0;
    QHash<const char *, sqlite3_stmt *> m_control;
    QHash<QByteArray, sqlite3_stmt *> m_savepoints;
};

} // namespace quorva::appserver
