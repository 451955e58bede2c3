#pragma once

#include <QString>

namespace quorva::appserver {
class DbConnection;
}

namespace quorva::test {

// A database of its own on the tests' PostgreSQL cluster, so test programs running at the same time
// never see each other's rows: created empty when constructed, dropped when destroyed. The cluster's
// URL comes from the file QUORVA_PG_URL_FILE names (the CTest fixture "postgres" writes it); without it
// the constructor throws, so a test that needs PostgreSQL fails rather than passing without it.
class PgTestDatabase
{
public:
    enum class CharacterType { Unicode, C };
    explicit PgTestDatabase(CharacterType ctype = CharacterType::Unicode);
    ~PgTestDatabase();
    PgTestDatabase(const PgTestDatabase &) = delete;
    PgTestDatabase &operator=(const PgTestDatabase &) = delete;

    QString url() const { return m_url; }
    QString name() const { return m_name; }

    // The cluster's own URL (its maintenance database).
    static QString clusterUrl();
    // The same server with another database.
    static QString withDatabase(const QString &url, const QString &database);
    // Runs an administrative statement on the cluster's maintenance database; throws on failure.
    static void administer(const QString &sql);

    // The built-in migrations, applied the way the server applies them: each in one write transaction
    // with its row in QV_MIGRA.
    static void migrate(appserver::DbConnection &connection);

private:
    QString m_name;
    QString m_url;
};

} // namespace quorva::test
