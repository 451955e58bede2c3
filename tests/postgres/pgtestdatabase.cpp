/*
 * Creates, migrates and drops the throwaway PostgreSQL databases that tests run on. The
 * constructor derives a unique name, creates the database through administer() and builds its URL
 * from the cluster's; the destructor drops it the same way. administer() opens a libpq connection
 * of its own for each statement, so it shares nothing with the connection under test. A new
 * database is empty until migrate() is called on a connection to it.
 */
#include "pgtestdatabase.h"

#include "appserver/db/connection.h"
#include "appserver/db/pgconnection.h"
#include "appserver/db/sqldialect.h"
#include "appserver/schema/migrator.h"
#include "platform/core/exception.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <libpq-fe.h>
#include <unistd.h>

namespace quorva::test {

using namespace appserver;

QString PgTestDatabase::clusterUrl()
{
    const QByteArray file = qgetenv("QUORVA_PG_URL_FILE");
    if (file.isEmpty())
        throw Exception(
            QStringLiteral("QUORVA_PG_URL_FILE is not set: run the test through CTest (fixture postgres)"));
    QFile f(QString::fromLocal8Bit(file));
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot read the cluster URL from %1").arg(f.fileName()));
    return QString::fromUtf8(f.readAll()).trimmed();
}

QString PgTestDatabase::withDatabase(const QString &url, const QString &database)
{
    QString out = url;
    static const QRegularExpression path(QStringLiteral("/[^/?]*(\\?.*)?$"));
    const QRegularExpressionMatch m = path.match(url, url.indexOf(QLatin1String("://")) + 3);
    if (m.hasMatch())
        out.replace(m.capturedStart(), m.capturedLength(), QLatin1Char('/') + database + m.captured(1));
    return out;
}

void PgTestDatabase::administer(const QString &sql)
{
    PGconn *conn = PQconnectdb(clusterUrl().toUtf8().constData());
    // The text is copied here because libpq frees its own with the result or connection, and the
    // throw waits until both are released.
    QString error;
    if (PQstatus(conn) != CONNECTION_OK) {
        error = QString::fromUtf8(PQerrorMessage(conn));
    } else {
        PGresult *r = PQexec(conn, sql.toUtf8().constData());
        if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
            error = QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
    }
    // PQconnectdb gives an object to free even when connecting failed.
    PQfinish(conn);
    if (!error.isEmpty())
        throw Exception(QStringLiteral("%1: %2").arg(sql, error));
}

PgTestDatabase::PgTestDatabase(CharacterType ctype)
{
    // The process id separates programs and the counter separates objects within one: process 4711
    // makes qvt_4711_0, then qvt_4711_1.
    static QAtomicInt counter;
    m_name = QStringLiteral("qvt_%1_%2").arg(::getpid()).arg(counter.fetchAndAddRelaxed(1));
    // PostgreSQL lets a new database differ from its template in encoding and locale only when
    // that is template0.
    QString sql = QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(m_name);
    if (ctype == CharacterType::C)
        sql += QStringLiteral(" LC_COLLATE 'C' LC_CTYPE 'C'");
    // A process id can come round again, so a database left by an interrupted run may still have
    // this name.
    administer(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
    administer(sql);
    m_url = withDatabase(clusterUrl(), m_name);
}

PgTestDatabase::~PgTestDatabase()
{
    try {
        administer(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
    } catch (...) {
        // The cluster goes away with the fixture anyway.
    }
}

void PgTestDatabase::migrate(DbConnection &connection)
{
    const SqlDialect &dialect = connection.dialect();
    for (const Migration &migration : Migrator::builtIn()) {
        // PostgreSQL can roll back DDL, so a migration that fails leaves neither its tables nor
        // its version row.
        Transaction transaction(connection, TransactionKind::Write);
        for (const QString &statement : Migrator::splitStatements(migration.text, dialect.engine()))
            connection.execute(dialect.translateDdl(statement));
        connection.execute(QStringLiteral("INSERT INTO QV_MIGRA (NUM_VERS, FEC_APLI) VALUES ($1, $2)"),
                           {migration.version, DateTime::currentDateTime()});
        transaction.commit();
    }
    if (auto *pg = dynamic_cast<PgConnection *>(&connection)) {
        Transaction transaction(connection, TransactionKind::Write);
        pg->setUpClientRole();
        transaction.commit();
    }
}

} // namespace quorva::test
