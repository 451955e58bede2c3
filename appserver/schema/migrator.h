#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace quorva::appserver {

class Database;
class DbConnection;

struct Migration
{
    int version = 0; // the NNNN of NNNN_name.sql
    QString name;    // the file name
    QString text;    // portable DDL
};

// Brings a database's schema up to date with the versioned migrations "NNNN_name.sql" that are built into
// the server (so the executable needs no files beside it). A migration file holds portable DDL: one
// statement per ";" at the end of a line, "--" comments on whole lines; each statement is translated by
// the engine's dialect. What the engines write differently (triggers) follows a whole line
// "-- engine: sqlite" or "-- engine: postgresql" and runs on that engine only; the mark covers the one
// statement after it. Every migration runs in its own write transaction together with its row in
// QV_MIGRA, so a migration is applied entirely or not at all, and two servers starting at once never
// apply one twice.
class Migrator
{
public:
    static QList<Migration> builtIn(); // in version order
    // Throws quorva::Exception for a file name without a version or two files with the same version.
    static QList<Migration> fromFiles(const QStringList &paths);
    // The statements of a migration that run on `engine` (SqlDialect::engine()).
    static QStringList splitStatements(const QString &text, const QString &engine);

    // The highest version applied (0 for a database without QV_MIGRA).
    static int currentVersion(DbConnection &connection);
    // Applies every migration above the current version, in order; returns the versions applied.
    // Reloads the database's catalogue afterwards. Throws DbError when a statement fails (that migration
    // is rolled back; the ones before it stay).
    static QList<int> migrate(Database &database, const QList<Migration> &migrations = builtIn());
};

} // namespace quorva::appserver
