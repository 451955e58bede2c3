// quorva-db: creates an application server database and keeps its schema up to date.
//
//   quorva-db create --db URL            creates the database (a SQLite file, or a PostgreSQL database on
//                                        its server) and applies every migration; refuses a database
//                                        that already exists, so a typing slip never touches live data
//   quorva-db migrate --db URL           applies the migrations a database does not have yet
//   quorva-db create --db URL --demo [--employees N] [--assignments N] [--seed S] [--today YYYY-MM-DD]
//                                        creates the database and fills it with the fictional demo
//                                        organisation; the demo users' credentials come from
//                                        QUORVA_DEMO_CREDENTIAL or are generated into
//                                        $QUORVA_HOME/demo-credentials (mode 0600), whose path is
//                                        printed. A credential is never printed.
//   quorva-db deactivate --db URL --user CODE
//                                        deactivates a user and ends its open sessions at once
//   quorva-db activate --db URL --user CODE
//                                        activates a user again; the tokens it had before do not come back
//
// create and migrate go through the server's own migrator, so a database made here is the one the server
// expects. Every option is checked before anything is created. A create that fails removes what it made
// (the SQLite file with its journal files, or the PostgreSQL database), so it can simply be run again;
// what existed before is never removed. The results are printed once the whole command has succeeded.
// A user's state is administration: clients cannot change it, this tool can.
// Exit status: 0 done, 1 the database could not be created or migrated, 2 bad usage.

#include "appserver/db/database.h"
#include "appserver/demo/democredentials.h"
#include "appserver/demo/demodatabase.h"
#include "appserver/schema/migrator.h"
#include "appserver/server/useraccounts.h"
#include "platform/core/exception.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <libpq-fe.h>
#include <memory>
#include <optional>

using namespace quorva;
using namespace quorva::appserver;

namespace {

const char *const usageText =
    "uso: quorva-db create --db sqlite:RUTA|postgresql://…\n"
    "     quorva-db create --db URL --demo [--employees N] [--assignments N] [--seed S] "
    "[--today AAAA-MM-DD]\n"
    "     quorva-db migrate --db URL\n"
    "     quorva-db activate|deactivate --db URL --user USUARIO\n";

void printErr(const QString &text)
{
    std::fputs(("quorva-db: " + text + '\n').toUtf8().constData(), stderr);
}

void printOut(const QString &text)
{
    std::fputs((text + '\n').toUtf8().constData(), stdout);
}

int usage(const QString &message)
{
    printErr(message);
    std::fputs(usageText, stderr);
    return 2;
}

QString versionsText(const QList<int> &versions)
{
    QStringList parts;
    for (int v : versions)
        parts.append(QString::number(v));
    return parts.isEmpty() ? QStringLiteral("ninguna") : parts.join(QStringLiteral(", "));
}

bool exists(const QString &url)
{
    try {
        Database::open(url);
        return true;
    } catch (const Exception &) {
        return false; // missing, or unreadable: creating it says which
    }
}

bool isSqlite(const QString &url)
{
    return url.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive);
}

// The file of a "sqlite:" URL, read as the server reads it.
QString sqlitePath(const QString &url)
{
    QString path = url.mid(7);
    if (path.startsWith(QLatin1String("//")))
        path = path.mid(2);
    return path;
}

// A session with the server of a PostgreSQL URL; database, when given, replaces the URL's own.
PGconn *pgOpen(const QString &url, const char *database = nullptr)
{
    const QByteArray text = url.toUtf8();
    QList<const char *> keys{"dbname", "client_encoding", "connect_timeout", "application_name"};
    QList<const char *> values{text.constData(), "UTF8", "10", "quorva-db"};
    if (database) {
        keys.append("dbname");
        values.append(database);
    }
    keys.append(nullptr);
    values.append(nullptr);
    return PQconnectdbParams(keys.constData(), values.constData(), 1);
}

// What a create may remove when it fails: only what it is known to have made. A database is taken as
// the create's own only when it was seen to be missing beforehand; a file that was there but could not
// be opened, or a server that could not be asked, keeps whatever it holds.
class CreatedDatabase
{
public:
    explicit CreatedDatabase(const QString &url)
        : m_url(url)
    {
        if (isSqlite(url)) {
            const QFileInfo file(sqlitePath(url));
            m_missing = !file.exists() && !file.isSymLink();
            return;
        }
        if (!url.startsWith(QLatin1String("postgres"), Qt::CaseInsensitive))
            return; // no engine the server opens: nothing gets created
        // The name the URL resolves to (libpq's defaults included), then whether the server has it.
        PGconn *target = pgOpen(url);
        const bool reachable = target && PQstatus(target) == CONNECTION_OK;
        if (target)
            m_name = PQdb(target);
        PQfinish(target);
        if (reachable || m_name.isEmpty())
            return;
        PGconn *admin = pgOpen(url, "postgres");
        if (admin && PQstatus(admin) == CONNECTION_OK) {
            const char *params[] = {m_name.constData()};
            PGresult *found = PQexecParams(admin, "SELECT 1 FROM pg_database WHERE datname = $1", 1, nullptr,
                                           params, nullptr, nullptr, 0);
            m_missing = PQresultStatus(found) == PGRES_TUPLES_OK && PQntuples(found) == 0;
            PQclear(found);
        }
        PQfinish(admin);
    }

    // Removes the database when the create made it; says so on standard error when that fails.
    void remove() const
    {
        if (!m_missing)
            return;
        if (isSqlite(m_url)) {
            const QString path = sqlitePath(m_url);
            for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
                const QString file = path + QLatin1String(suffix);
                if (QFileInfo(file).isFile() && !QFile::remove(file))
                    printErr(QStringLiteral("no se pudo borrar %1; bórrelo antes de volver a crear la base")
                                 .arg(file));
            }
            return;
        }
        PGconn *admin = pgOpen(m_url, "postgres");
        bool dropped = false;
        QString reason;
        if (admin && PQstatus(admin) == CONNECTION_OK) {
            char *quoted = PQescapeIdentifier(admin, m_name.constData(), size_t(m_name.size()));
            if (quoted) {
                PGresult *result = PQexec(admin, QByteArray("DROP DATABASE IF EXISTS ") + quoted);
                dropped = PQresultStatus(result) == PGRES_COMMAND_OK;
                PQclear(result);
                PQfreemem(quoted);
            }
        }
        if (!dropped && admin)
            reason = QString::fromUtf8(PQerrorMessage(admin)).trimmed();
        PQfinish(admin);
        if (!dropped)
            printErr(
                QStringLiteral("no se pudo borrar la base de datos %1 creada a medias (%2); bórrela antes "
                               "de volver a crearla")
                    .arg(Database::displayName(m_url), reason));
    }

private:
    QString m_url;
    QByteArray m_name; // PostgreSQL: the database the URL names
    bool m_missing = false;
};

int run(const QStringList &argv)
{
    if (argv.size() == 2 && argv.at(1) == QLatin1String("--help")) {
        std::fputs(usageText, stdout);
        return 0;
    }
    if (argv.size() < 2)
        return usage(QStringLiteral("falta la orden (create, migrate, activate o deactivate)"));
    const QString command = argv.at(1);
    const bool userState = command == QLatin1String("activate") || command == QLatin1String("deactivate");
    if (command != QLatin1String("create") && command != QLatin1String("migrate") && !userState)
        return usage(QStringLiteral("orden desconocida: %1").arg(command));
    QString url;
    QString user;
    bool demo = false;
    demo::DemoOptions demoOptions;
    QStringList demoSettings; // the demo's options given, refused without --demo
    for (int i = 2; i < argv.size(); ++i) {
        const QString &arg = argv.at(i);
        const bool hasValue = i + 1 < argv.size();
        if (arg == QLatin1String("--db") && hasValue && url.isEmpty()) {
            url = argv.at(++i);
        } else if (arg == QLatin1String("--user") && hasValue && user.isEmpty() && userState) {
            user = argv.at(++i).trimmed();
        } else if (arg == QLatin1String("--demo") && !demo) {
            demo = true;
        } else if (arg == QLatin1String("--employees") && hasValue) {
            bool ok = false;
            demoOptions.employees = argv.at(++i).toInt(&ok);
            if (!ok)
                return usage(QStringLiteral("--employees espera un número: %1").arg(argv.at(i)));
            demoSettings.append(arg);
        } else if (arg == QLatin1String("--assignments") && hasValue) {
            bool ok = false;
            demoOptions.assignments = argv.at(++i).toInt(&ok);
            if (!ok)
                return usage(QStringLiteral("--assignments espera un número: %1").arg(argv.at(i)));
            demoSettings.append(arg);
        } else if (arg == QLatin1String("--seed") && hasValue) {
            bool ok = false;
            demoOptions.seed = argv.at(++i).toULongLong(&ok);
            if (!ok)
                return usage(QStringLiteral("--seed espera un número: %1").arg(argv.at(i)));
            demoSettings.append(arg);
        } else if (arg == QLatin1String("--today") && hasValue) {
            demoOptions.today = QDate::fromString(argv.at(++i), QStringLiteral("yyyy-MM-dd"));
            if (!demoOptions.today.isValid())
                return usage(QStringLiteral("--today espera una fecha AAAA-MM-DD: %1").arg(argv.at(i)));
            demoSettings.append(arg);
        } else {
            return usage(QStringLiteral("argumento no válido: %1").arg(arg));
        }
    }
    if (url.isEmpty())
        return usage(QStringLiteral("falta --db"));
    if (userState && user.isEmpty())
        return usage(QStringLiteral("falta --user"));
    if (demo && command != QLatin1String("create"))
        return usage(QStringLiteral("--demo solo se usa con create: la demostración va en una base nueva"));
    if (!demo && !demoSettings.isEmpty())
        return usage(QStringLiteral("%1 solo se usa con --demo").arg(demoSettings.first()));
    if (demo && (demoOptions.employees < demo::DemoOptions::minimumEmployees ||
                 demoOptions.employees > demo::DemoOptions::maximumEmployees))
        return usage(QStringLiteral("El número de empleados de la demostración debe estar entre %1 y %2")
                         .arg(demo::DemoOptions::minimumEmployees)
                         .arg(demo::DemoOptions::maximumEmployees));
    if (demo &&
        (demoOptions.assignments < 0 || demoOptions.assignments > demo::DemoOptions::maximumAssignments))
        return usage(QStringLiteral("El número de asignaciones de la demostración debe estar entre 0 y %1")
                         .arg(demo::DemoOptions::maximumAssignments));

    if (userState) {
        try {
            const std::shared_ptr<Database> database = Database::open(url);
            const bool active = command == QLatin1String("activate");
            const int ended = UserAccounts::setActive(*database, user, active);
            printOut(QStringLiteral("Usuario %1 %2; sesiones cerradas: %3")
                         .arg(user, active ? QStringLiteral("activado") : QStringLiteral("desactivado"))
                         .arg(ended));
            return 0;
        } catch (const Exception &e) {
            printErr(e.message());
            return 1;
        }
    }

    const bool create = command == QLatin1String("create");
    std::optional<CreatedDatabase> created;
    QStringList report;
    try {
        if (create) {
            if (exists(url)) {
                printErr(
                    QStringLiteral("la base de datos %1 ya existe; use quorva-db migrate para actualizarla")
                        .arg(Database::displayName(url)));
                return 1;
            }
            created.emplace(url);
        }
        DatabaseOptions options;
        options.create = create;
        std::shared_ptr<Database> database = Database::open(url, options);
        const QList<int> applied = Migrator::migrate(*database);
        const int version = [&] {
            auto lease = database->acquire();
            return Migrator::currentVersion(*lease);
        }();
        report.append(
            QStringLiteral("%1: %2; versión del esquema %3; migraciones aplicadas: %4")
                .arg(create ? QStringLiteral("Base de datos creada") : QStringLiteral("Base de datos al día"),
                     Database::displayName(url))
                .arg(version)
                .arg(versionsText(applied)));
        if (demo) {
            const demo::DemoSummary summary = demo::seedDemo(*database, demoOptions);
            qint64 rows = 0;
            for (const qint64 count : summary.rows)
                rows += count;
            report.append(
                QStringLiteral("Demostración cargada: %1 empleados, semilla %2, %3 filas; usuarios %4")
                    .arg(demoOptions.employees)
                    .arg(demoOptions.seed)
                    .arg(rows)
                    .arg(summary.users.join(QStringLiteral(", "))));
            if (summary.credentialsGenerated)
                report.append(
                    QStringLiteral("Claves de los usuarios de demostración: %1").arg(summary.credentialFile));
            else
                report.append(QStringLiteral("Los usuarios de demostración usan la clave de %1")
                                  .arg(QLatin1String(demo::DemoCredentials::environmentVariable)));
        }
    } catch (const std::exception &e) {
        const auto *own = dynamic_cast<const Exception *>(&e);
        printErr(own ? own->message() : QString::fromUtf8(e.what()));
        // The pool's sessions ended with `database` above, so nothing holds the database any more.
        if (created)
            created->remove();
        return 1;
    }
    for (const QString &line : std::as_const(report))
        printOut(line);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return run(arguments);
}
