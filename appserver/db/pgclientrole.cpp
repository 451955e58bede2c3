// The client role of a PostgreSQL database: what the statements of clients may do whatever the statement
// guard lets through. See PgConnection::setUpClientRole. The rights follow the guard's own lists
// (appserver/rules/clientrules.h): the same decision, made a second time by the engine.
#include "appserver/rules/clientrules.h"
#include "pgconnection.h"

#include <QStringList>
#include <libpq-fe.h>

namespace quorva::appserver {

namespace {

// Identity, employee (it decides the location permission), type, permission letters, state and
// credential of a user are the administration tool's; the client guard refuses the same columns.
bool isUnwritableUserColumn(const QString &column)
{
    return clientrules::contains(clientrules::userAdministrationColumns, column) ||
           clientrules::same(column, clientrules::hiddenUserColumn);
}

} // namespace

void PgConnection::setUpClientRole()
{
    const QString role = m_options.clientRole;
    if (role.isEmpty())
        return;
    const StatementGuard *guard = std::exchange(m_guard, nullptr);
    struct Restore
    {
        PgConnection &c;
        const StatementGuard *guard;
        ~Restore() { c.m_guard = guard; }
    } restore{*this, guard};

    const auto identifier = [this](const QString &name) {
        const QByteArray utf8 = name.toUtf8();
        char *quoted = PQescapeIdentifier(m_conn, utf8.constData(), size_t(utf8.size()));
        if (!quoted)
            throw DbError(DbError::Kind::Failed,
                          QStringLiteral("El nombre de rol %1 no es válido").arg(name));
        const QString out = QString::fromUtf8(quoted);
        PQfreemem(quoted);
        return out;
    };
    const QString quoted = identifier(role);
    const auto exists = [&] {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM pg_catalog.pg_roles WHERE rolname = $1"), {role})
                   .toInt64() > 0;
    };
    if (!exists()) {
        // Two servers may set up the same cluster at once; the one that loses finds the role made.
        savepoint(QStringLiteral("qv_role"));
        try {
            execute(QStringLiteral("CREATE ROLE %1 NOLOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOINHERIT "
                                   "NOREPLICATION NOBYPASSRLS")
                        .arg(quoted));
            releaseSavepoint(QStringLiteral("qv_role"));
        } catch (const DbError &e) {
            rollbackToSavepoint(QStringLiteral("qv_role"));
            if (!exists())
                throw DbError(
                    DbError::Kind::Failed,
                    QStringLiteral("No existe el rol %1 con el que se ejecutan las sentencias de los "
                                   "clientes, y el usuario de la base de datos no puede crearlo (%2); "
                                   "créelo un administrador: CREATE ROLE %1 NOLOGIN")
                        .arg(role, e.message()));
        }
    }
    // A role mightier than plain would be no wall at all.
    if (scalar(QStringLiteral("SELECT COUNT(*) FROM pg_catalog.pg_roles WHERE rolname = $1 AND (rolsuper OR "
                              "rolcreaterole OR rolcreatedb OR rolreplication OR rolbypassrls)"),
               {role})
            .toInt64() > 0)
        throw DbError(
            DbError::Kind::Failed,
            QStringLiteral("El rol %1 tiene derechos de administración; las sentencias de los clientes "
                           "necesitan un rol sin ellos")
                .arg(role));
    const auto member = [&] {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM pg_catalog.pg_roles WHERE rolname = $1 AND "
                                     "pg_catalog.pg_has_role(current_user, oid, 'MEMBER')"),
                      {role})
                   .toInt64() > 0;
    };
    if (!member()) {
        savepoint(QStringLiteral("qv_role"));
        try {
            execute(QStringLiteral("GRANT %1 TO CURRENT_USER").arg(quoted));
            releaseSavepoint(QStringLiteral("qv_role"));
        } catch (const DbError &e) {
            rollbackToSavepoint(QStringLiteral("qv_role"));
            if (!member())
                throw DbError(DbError::Kind::Failed,
                              QStringLiteral("El usuario de la base de datos no puede tomar el rol %1 de las "
                                             "sentencias de los clientes (%2); concédaselo un administrador: "
                                             "GRANT %1 TO <usuario>")
                                  .arg(role, e.message()));
        }
    }

    // Rights from nothing, every time: a right given by hand or by an older version goes.
    const SchemaCatalog catalog = readCatalog();
    const QString schema = identifier(scalar(QStringLiteral("SELECT current_schema()")).toString());
    // One round trip for all of them.
    QStringList rights;
    rights.append(QStringLiteral("REVOKE ALL ON ALL TABLES IN SCHEMA %1 FROM %2").arg(schema, quoted));
    rights.append(QStringLiteral("REVOKE ALL ON ALL SEQUENCES IN SCHEMA %1 FROM %2").arg(schema, quoted));
    for (const QString &name : catalog.tableNames()) {
        const TableInfo *table = catalog.table(name);
        const QString t = m_dialect.quoteName(table->name);
        // Session tokens and schema versions: no right at all.
        if (clientrules::contains(clientrules::serverTables, table->name))
            continue;
        // Who may use which program and company, and the installation's settings: read only.
        if (clientrules::authorisationTable(table->name)) {
            rights.append(QStringLiteral("GRANT SELECT ON %1 TO %2").arg(t, quoted));
            continue;
        }
        if (!clientrules::same(table->name, clientrules::usersTable)) {
            rights.append(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON %1 TO %2").arg(t, quoted));
            continue;
        }
        // Users: column by column. Table rights would cover every column, the hash included.
        QStringList all, readable, writable;
        for (const ColumnInfo &c : table->columns) {
            const QString column = m_dialect.quoteName(c.name);
            all.append(column);
            if (!clientrules::same(c.name, clientrules::hiddenUserColumn))
                readable.append(column);
            if (!isUnwritableUserColumn(c.name))
                writable.append(column);
        }
        const auto list = [](const QStringList &columns) { return columns.join(QStringLiteral(", ")); };
        rights.append(QStringLiteral("REVOKE ALL (%1) ON %2 FROM %3").arg(list(all), t, quoted));
        if (!readable.isEmpty())
            rights.append(QStringLiteral("GRANT SELECT (%1) ON %2 TO %3").arg(list(readable), t, quoted));
        if (!writable.isEmpty())
            rights.append(QStringLiteral("GRANT UPDATE (%1) ON %2 TO %3").arg(list(writable), t, quoted));
    }
    run(rights.join(QStringLiteral("; ")), "client role");
}

} // namespace quorva::appserver
