#include "database.h"

#include "pgconnection.h"
#include "sqliteconnection.h"

#include <QUrl>

namespace quorva::appserver {

namespace {

// What logs and messages may show of a database address: a URL can carry a password
// ("postgresql://user:secret@host/db"), which is cut out.
QString passwordFreeLocation(const QString &url)
{
    QUrl parsed(url);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return QStringLiteral("(dirección no válida)");
    parsed.setPassword(QString());
    parsed.setQuery(QString());
    return parsed.toString(QUrl::RemovePassword | QUrl::RemoveQuery);
}

} // namespace

QString Database::displayName(const QString &url)
{
    if (url.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive))
        return url;
    return passwordFreeLocation(url);
}

std::shared_ptr<Database> Database::open(const QString &url, const DatabaseOptions &options)
{
    QString engine;
    QString location;
    if (url.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive)) {
        engine = QStringLiteral("sqlite");
        location = url.mid(7);
        // "sqlite:///abs/path" and "sqlite://rel" as well as the plain "sqlite:PATH".
        if (location.startsWith(QLatin1String("//")))
            location = location.mid(2);
        if (location.isEmpty())
            throw DbError(DbError::Kind::Failed,
                          QStringLiteral("Falta la ruta del archivo en '%1'").arg(url));
    } else if (url.startsWith(QLatin1String("postgresql:"), Qt::CaseInsensitive) ||
               url.startsWith(QLatin1String("postgres:"), Qt::CaseInsensitive)) {
        engine = QStringLiteral("postgresql");
        location = passwordFreeLocation(url);
    } else {
        throw DbError(
            DbError::Kind::Failed,
            QStringLiteral(
                "Dirección de base de datos no reconocida: '%1' (se espera sqlite:RUTA o postgresql://…)")
                .arg(passwordFreeLocation(url)));
    }
    std::shared_ptr<Database> database(new Database(url, engine, location, options));
    // The first connection proves the database can be opened and reads the catalogue; later ones never
    // create the file again.
    std::unique_ptr<DbConnection> first = database->connect();
    database->m_options.create = false;
    database->m_catalog = std::make_shared<SchemaCatalog>(first->readCatalog());
    database->giveBack(std::move(first));
    return database;
}

Database::Database(QString url, QString engine, QString location, DatabaseOptions options)
    : m_url(std::move(url))
    , m_engine(std::move(engine))
    , m_location(std::move(location))
    , m_options(options)
{}

Database::~Database() = default;

std::unique_ptr<DbConnection> Database::connect() const
{
    if (m_engine == QLatin1String("postgresql"))
        return connectPostgres(m_url, m_options);
    SqliteOptions options;
    options.create = m_options.create;
    options.busyTimeoutMs = m_options.busyTimeoutMs;
    return std::make_unique<SqliteConnection>(m_location, options);
}

Database::Lease Database::acquire()
{
    for (;;) {
        std::unique_ptr<DbConnection> connection;
        {
            std::lock_guard lock(m_mutex);
            if (m_idle.empty())
                break;
            connection = std::move(m_idle.back());
            m_idle.pop_back();
        }
        // A session the engine ended while it lay idle (a restart) would fail the caller's first
        // statement; it is dropped here instead, so after a restart no request pays for a stale session.
        connection->poll();
        if (!connection->isBroken())
            return Lease(*this, std::move(connection));
    }
    return Lease(*this, connect());
}

void Database::giveBack(std::unique_ptr<DbConnection> connection)
{
    // A lost session is not worth keeping: the next user would open a new one anyway, and holding it
    // keeps the pool's count of live sessions wrong.
    if (connection->isBroken())
        return;
    connection->setGuard(nullptr);
    connection->setDeadline({});
    if (connection->inTransaction()) {
        try {
            connection->rollback();
        } catch (...) {
            return; // a connection that cannot even roll back is not reused
        }
        if (connection->isBroken())
            return;
    }
    std::lock_guard lock(m_mutex);
    if (int(m_idle.size()) < m_options.maxIdleConnections)
        m_idle.push_back(std::move(connection));
}

std::shared_ptr<const SchemaCatalog> Database::catalog() const
{
    std::lock_guard lock(m_mutex);
    return m_catalog;
}

void Database::reloadCatalog()
{
    Lease lease = acquire();
    auto fresh = std::make_shared<SchemaCatalog>(lease->readCatalog());
    std::lock_guard lock(m_mutex);
    m_catalog = std::move(fresh);
}

Database::Lease::Lease(Database &database, std::unique_ptr<DbConnection> connection)
    : m_database(&database)
    , m_connection(std::move(connection))
{}

Database::Lease::Lease(Lease &&other) noexcept
    : m_database(other.m_database)
    , m_connection(std::move(other.m_connection))
{}

Database::Lease::~Lease()
{
    if (m_connection)
        m_database->giveBack(std::move(m_connection));
}

} // namespace quorva::appserver
