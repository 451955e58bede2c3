// quorva-db: creates an application server database and keeps its schema up to date.
//
//   quorva-db create --db sqlite:PATH    creates the file and applies every migration; refuses a database
//                                        that already exists, so a typing slip never touches live data
//   quorva-db migrate --db URL           applies the migrations a database does not have yet
//
// Both go through the server's own migrator, so a database made here is the one the server expects.
// Exit status: 0 done, 1 the database could not be created or migrated, 2 bad usage.

#include "appserver/db/database.h"
#include "appserver/schema/migrator.h"
#include "platform/core/exception.h"

#include <QString>
#include <QStringList>
#include <cstdio>
#include <memory>

using namespace quorva;
using namespace quorva::appserver;

namespace {

const char *const usageText = "uso: quorva-db create --db sqlite:RUTA\n"
                              "     quorva-db migrate --db URL\n";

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
        return usage(QStringLiteral("falta la orden (create o migrate)"));
    const QString command = argv.at(1);
    if (command != QLatin1String("create") && command != QLatin1String("migrate"))
        return usage(QStringLiteral("orden desconocida: %1").arg(command));
    QString url;
    for (int i = 2; i < argv.size(); ++i) {
        if (argv.at(i) == QLatin1String("--db") && i + 1 < argv.size() && url.isEmpty())
            url = argv.at(++i);
        else
            return usage(QStringLiteral("argumento no válido: %1").arg(argv.at(i)));
    }
    if (url.isEmpty())
        return usage(QStringLiteral("falta --db"));

    try {
        const bool create = command == QLatin1String("create");
        if (create && exists(url)) {
            printErr(QStringLiteral("la base de datos %1 ya existe; use quorva-db migrate para actualizarla")
                         .arg(url));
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
                     url)
                .arg(version)
                .arg(versionsText(applied)));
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
