/*
 * Turns numbered SQL files into schema changes on a database. The files are read and sorted by
 * version, and migrate() walks that list on one leased connection: it compares each version with
 * the highest one in QV_MIGRA, splits the text for the engine in use, translates and runs the
 * statements and records the version. On PostgreSQL the client role's rights are then set again,
 * and the catalogue is reloaded last.
 */
#include "migrator.h"

#include "appserver/db/database.h"
#include "appserver/db/pgconnection.h"
#include "appserver/db/sqldialect.h"
#include "appserver/db/sqltext.h"
#include "platform/core/exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <algorithm>

Q_LOGGING_CATEGORY(lcMigration, "quorva.appserver.migration")

namespace quorva::appserver {

namespace {

const char *const resourceFolder = ":/quorva/migrations";

// Returns 0 for a name that does not fit, which fromFiles() refuses. 0012_add_index.sql gives 12,
// but 12_add.sql gives 0 because exactly four digits are needed.
int versionOf(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^(\d{4})_[A-Za-z0-9_]+\.sql$)"));
    const QRegularExpressionMatch m = pattern.match(fileName);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("No se pudo leer la migración %1: %2").arg(path, file.errorString()));
    return QString::fromUtf8(file.readAll());
}

} // namespace

QList<Migration> Migrator::builtIn()
{
    QStringList paths;
    const QDir folder(QString::fromLatin1(resourceFolder));
    for (const QString &name : folder.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name))
        paths.append(folder.filePath(name));
    return fromFiles(paths);
}

QList<Migration> Migrator::fromFiles(const QStringList &paths)
{
    QList<Migration> migrations;
    for (const QString &path : paths) {
        const QString name = QFileInfo(path).fileName();
        const int version = versionOf(name);
        if (version <= 0)
            throw Exception(
                QStringLiteral("Nombre de migración sin versión: %1 (se espera NNNN_nombre.sql)").arg(name));
        // migrate() tells migrations apart by number alone, so the second of two equal versions
        // would be skipped as already applied.
        for (const Migration &m : migrations) {
            if (m.version == version)
                throw Exception(QStringLiteral("Dos migraciones con la versión %1: %2 y %3")
                                    .arg(version)
                                    .arg(m.name, name));
        }
        migrations.append(Migration{version, name, readText(path)});
    }
    // migrate() relies on this order: given 5 before 4, it would record 5 and then skip 4.
    std::sort(migrations.begin(), migrations.end(),
              [](const Migration &a, const Migration &b) { return a.version < b.version; });
    return migrations;
}

// Works line by line and knows no SQL quoting or nesting: a statement ends at the first line whose
// last visible character is a semicolon. An inner semicolon, as in a trigger body, must therefore
// stay off the end of its line, and a comment after the closing semicolon on the same line keeps
// the statement open.
QStringList Migrator::splitStatements(const QString &text, const QString &engine)
{
    static const QRegularExpression enginePattern(QStringLiteral(R"(^--\s*engine:\s*([A-Za-z]+)\s*$)"));
    QStringList statements;
    QString current;
    QString only; // the engine the statement being read is for; empty for every engine
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("--"))) {
            const QRegularExpressionMatch m = enginePattern.match(trimmed);
            if (m.hasMatch()) {
                if (!current.trimmed().isEmpty())
                    throw Exception(QStringLiteral("La marca de motor de la migración está dentro de una "
                                                   "sentencia: %1")
                                        .arg(current.left(60)));
                only = m.captured(1).toLower();
            }
            continue;
        }
        if (trimmed.isEmpty())
            continue;
        current += line + QLatin1Char('\n');
        if (trimmed.endsWith(QLatin1Char(';'))) {
            current = current.trimmed();
            current.chop(1);
            // A statement for another engine is read to its end like the rest and then dropped.
            // Clearing the mark below lets the next statement run on every engine again.
            if (only.isEmpty() || only.compare(engine, Qt::CaseInsensitive) == 0)
                statements.append(current);
            current.clear();
            only.clear();
        }
    }
    if (!current.trimmed().isEmpty())
        throw Exception(
            QStringLiteral("La migración termina con una sentencia sin ';': %1").arg(current.left(60)));
    return statements;
}

int Migrator::currentVersion(DbConnection &connection)
{
    if (!connection.readCatalog().table(QStringLiteral("QV_MIGRA")))
        return 0;
    const Variant v = connection.scalar(QStringLiteral("SELECT MAX(NUM_VERS) FROM QV_MIGRA"));
    // MAX over an empty table is null, which counts as version 0.
    return v.isNullOrEmpty() ? 0 : int(v.toInt64());
}

QList<int> Migrator::migrate(Database &database, const QList<Migration> &migrations)
{
    QList<int> applied;
    {
        Database::Lease connection = database.acquire();
        const SqlDialect &dialect = connection->dialect();
        // With migrations 1 to 5 and 3 recorded, 1 to 3 are skipped and the result is 4 and 5. A
        // file numbered below the recorded maximum is not applied, so a new migration needs a
        // higher number.
        for (const Migration &migration : migrations) {
            Transaction transaction(*connection, TransactionKind::Write);
            // Read inside the write transaction: another server migrating at the same time has either
            // finished this version (we skip it) or waits for us.
            if (migration.version <= currentVersion(*connection))
                continue;
            for (const QString &statement : splitStatements(migration.text, dialect.engine())) {
                try {
                    connection->execute(dialect.translateDdl(statement));
                } catch (const Exception &e) {
                    throw DbError(DbError::Kind::Failed,
                                  QStringLiteral("Migración %1: %2\n%3")
                                      .arg(migration.name, e.message(), statement.left(200)));
                }
            }
            // On a database without QV_MIGRA the first migration must create that table, or this
            // insert fails and the migration is not committed.
            connection->execute(QStringLiteral("INSERT INTO QV_MIGRA (NUM_VERS, FEC_APLI) VALUES (%1, %2)")
                                    .arg(dialect.placeholder(1), dialect.placeholder(2)),
                                {migration.version, DateTime::currentDateTime()});
            transaction.commit();
            qCInfo(lcMigration).noquote() << "applied migration" << migration.name;
            applied.append(migration.version);
        }
        // The rights of the client role follow the tables as the migrations left them.
        if (auto *pg = dynamic_cast<PgConnection *>(&*connection)) {
            // Done even when no migration was applied, and in a transaction of its own, so a
            // failure here leaves the migrations committed.
            Transaction transaction(*connection, TransactionKind::Write);
            pg->setUpClientRole();
            transaction.commit();
        }
    }
    // The lease ended with the block above, so this call no longer holds its connection during the
    // reload.
    database.reloadCatalog();
    return applied;
}

} // namespace quorva::appserver
