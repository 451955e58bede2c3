#pragma once

#include "connection.h"
#include "schemacatalog.h"

#include <QString>
#include <memory>
#include <mutex>
#include <vector>

namespace quorva::appserver {

struct DatabaseOptions
{
    bool create = false;        // create the database when it does not exist (quorva-db create)
    int busyTimeoutMs = 15'000; // how long a writer waits for another one
    int maxIdleConnections = 32;
    // PostgreSQL: the role client statements run under (PgConnection); made and given its rights by
    // every migration. Empty: client statements run with the server's own rights.
    QString clientRole = QStringLiteral("quorva_cliente");
};

// One database named by a URL, and a pool of connections to it. "sqlite:PATH" is a SQLite file;
// "postgresql://…" (or "postgres://…") a PostgreSQL database. Connections are opened on demand, one per
// concurrent user of the pool, and handed back when the lease ends; a connection that comes back inside a
// transaction is rolled back first, so one request's failure never leaks into the next. A connection
// whose session with the engine is gone (a database restart) is dropped, whether it comes back broken or
// is found broken when it is lent again; the next lease opens a new session, so requests fail only while
// the engine is away. Thread-safe.
class Database
{
public:
    // Throws DbError for an unknown scheme or a database that cannot be opened.
    static std::shared_ptr<Database> open(const QString &url, const DatabaseOptions &options = {});
    ~Database();

    QString url() const { return m_url; }
    QString engine() const { return m_engine; }     // "sqlite" or "postgresql"
    QString location() const { return m_location; } // the file (SQLite) or the server, never a password
    // What messages and logs may show of a database URL: the password and the options cut out.
    static QString displayName(const QString &url);

    class Lease
    {
    public:
        Lease(Database &database, std::unique_ptr<DbConnection> connection);
        Lease(Lease &&other) noexcept;
        Lease &operator=(Lease &&) = delete;
        ~Lease();
        DbConnection *operator->() const { return m_connection.get(); }
        DbConnection &operator*() const { return *m_connection; }

    private:
        Database *m_database;
        std::unique_ptr<DbConnection> m_connection;
    };
    Lease acquire();

    // The tables as they were when the pool started or when the catalogue was last reloaded.
    std::shared_ptr<const SchemaCatalog> catalog() const;
    void reloadCatalog();

private:
    Database(QString url, QString engine, QString location, DatabaseOptions options);
    std::unique_ptr<DbConnection> connect() const;
    void giveBack(std::unique_ptr<DbConnection> connection);

    QString m_url;
    QString m_engine;
    QString m_location;
    DatabaseOptions m_options;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<DbConnection>> m_idle;
    std::shared_ptr<const SchemaCatalog> m_catalog;
};

} // namespace quorva::appserver
