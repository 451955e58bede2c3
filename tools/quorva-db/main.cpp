// quorva-db: creates an application server database and keeps its schema up to date.
//
//   quorva-db create --db URL            creates the database (a SQLite file, or a PostgreSQL database on
//                                        its server) and applies every migration; refuses a database
//                                        that already exists, so a typing slip never touches live data
//   quorva-db migrate --db URL           applies the migrations a database does not have yet
//   quorva-db create --db URL --demo [--employees N] [--seed S] [--today YYYY-MM-DD]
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
// expects. A user's state is administration: clients cannot change it, this tool can.
// Exit status: 0 done, 1 the database could not be created or migrated, 2 bad usage.

#include "appserver/db/database.h"
#include "appserver/demo/democredentials.h"
#include "appserver/demo/demodatabase.h"
#include "appserver/schema/migrator.h"
#include "appserver/server/useraccounts.h"
#include "platform/core/exception.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <memory>

using namespace quorva;
using namespace quorva::appserver;

namespace {

const char *const usageText = "uso: quorva-db create --db sqlite:RUTA|postgresql://…\n"
                              "     quorva-db create --db URL --demo [--employees N] [--seed S] "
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

    try {
        const bool create = command == QLatin1String("create");
        if (create && exists(url)) {
            printErr(QStringLiteral("la base de datos %1 ya existe; use quorva-db migrate para actualizarla")
                         .arg(Database::displayName(url)));
            return 1;
        }
        DatabaseOptions options;
        options.create = create;
        const std::shared_ptr<Database> database = Database::open(url, options);
        const QList<int> applied = Migrator::migrate(*database);
        auto lease = database->acquire();
        const int version = Migrator::currentVersion(*lease);
        printOut(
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
            printOut(QStringLiteral("Demostración cargada: %1 empleados, semilla %2, %3 filas; usuarios %4")
                         .arg(demoOptions.employees)
                         .arg(demoOptions.seed)
                         .arg(rows)
                         .arg(summary.users.join(QStringLiteral(", "))));
            if (summary.credentialsGenerated)
                printOut(
                    QStringLiteral("Claves de los usuarios de demostración: %1").arg(summary.credentialFile));
            else
                printOut(QStringLiteral("Los usuarios de demostración usan la clave de %1")
                             .arg(QLatin1String(demo::DemoCredentials::environmentVariable)));
        }
        return 0;
    } catch (const Exception &e) {
        printErr(e.message());
        return 1;
    } catch (const std::exception &e) {
        printErr(QString::fromUtf8(e.what()));
        return 1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return run(arguments);
}
