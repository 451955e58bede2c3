/*
 * Provides the database behind a login test in one of two shapes: a SQLite file, or a database
 * served over HTTP on loopback. start fills either file and sqlite or url, server and http, and
 * the other methods tell the shapes apart by which members are set.
 */
#include "masterformdemo.h"

#include "appserver/schema/migrator.h"
#include "appservertestsupport.h"

#include <QDir>
#include <QFile>

namespace quorva::test {

void MasterFormDemo::start(const std::string &engine, const QString &folder, const QString &name,
                           const std::function<void(appserver::Database &)> &seed)
{
    if (engine == "sqlite") {
        QDir().mkpath(folder);
        file = folder + QStringLiteral("/demo.db");
        // A file left by an earlier run would otherwise be migrated and seeded again.
        QFile::remove(file);
        appserver::DatabaseOptions options;
        options.create = true;
        sqlite = appserver::Database::open(QStringLiteral("sqlite:") + file, options);
        appserver::Migrator::migrate(*sqlite);
        seed(*sqlite);
    } else {
        url = freshDatabaseUrl(engine, name, Schema::Migrated);
        appserver::ServerSettings settings;
        settings.cipher = testCipher();
        server = appserver::ApplicationServer::create(url, settings, true);
        seed(server->database());
        http = std::make_unique<RpcHttpServer>(*server);
        // Port 0 lets the system choose a free port, which address() then reports.
        port = http->listen(QStringLiteral("127.0.0.1"), 0);
    }
}

void MasterFormDemo::stop()
{
    // http goes before server because it was built on a reference to it.
    sqlite.reset();
    if (http)
        http->stop();
    http.reset();
    server.reset();
    if (!url.isEmpty())
        releaseDatabaseUrl(url);
    url.clear();
}

Variant MasterFormDemo::value(const QString &sql)
{
    auto connection = database().acquire();
    auto statement = connection->prepare(sql);
    return statement->next() ? statement->value(0) : Variant::null();
}

QString MasterFormDemo::address() const
{
    return file.isEmpty() ? QStringLiteral("127.0.0.1:%1").arg(port) : file;
}

QString MasterFormDemo::protocol() const
{
    return file.isEmpty() ? QStringLiteral("DCOM") : QStringLiteral("LOCAL");
}

} // namespace quorva::test
