#include "clientguard.h"

namespace quorva::appserver {

namespace {

bool same(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

StatementGuard::Verdict deny(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
    return StatementGuard::Verdict::Deny;
}

// Tables whose rows say who may do what. A client that could write them could grant itself any right the
// login and the business methods check, so only the administration tool and the server write them; clients
// read them as before (the master form lists the user's companies).
struct AuthorisationTable
{
    const char *table;
    const char *refusal;
};
const AuthorisationTable authorisationTables[] = {
    {"GN_UPROG", "los accesos a programas se conceden con la herramienta de administración"},
    {"GN_UEMPR", "las empresas de un usuario se conceden con la herramienta de administración"},
    {"QV_PARAM", "los parámetros de la instalación y de las empresas se cambian con la herramienta de "
                 "administración"},
};

// The columns of GN_USUAR that make a user who it is and what it may do: its code (a renamed user takes
// over another's rows and rights), its employee (which decides the location permission), its state, type
// and permission letters. The credential columns have rules of their own below.
const char *const userAdministrationColumns[] = {"COD_USUA", "COD_EMPL", "EST_USUA", "TIP_USUA", "PER_USUA"};

bool isUserAdministrationColumn(const QString &column)
{
    for (const char *name : userAdministrationColumns) {
        if (same(column, name))
            return true;
    }
    return false;
}

} // namespace

using Verdict = StatementGuard::Verdict;

bool ClientGuard::isHiddenColumn(const QString &table, const QString &column)
{
    return same(table, "GN_USUAR") && same(column, "HAS_CLAV");
}

bool ClientGuard::isSealedColumn(const QString &table, const QString &column)
{
    return same(table, "GN_USUAR") && same(column, "PAS_MBOX");
}

bool ClientGuard::isServerTable(const QString &table)
{
    return same(table, "QV_SESION") || same(table, "QV_MIGRA");
}

StatementGuard::Verdict ClientGuard::check(Action action, const QString &table, const QString &column,
                                           QString *reason) const
{
    switch (action) {
    case Action::Read:
        if (isServerTable(table))
            return deny(reason, QStringLiteral("la tabla %1 es de uso exclusivo del servidor").arg(table));
        return isHiddenColumn(table, column) ? Verdict::Hide : Verdict::Allow;
    case Action::Function:
        return Verdict::Allow;
    case Action::Insert:
    case Action::Update:
    case Action::Delete:
        break;
    case Action::Transaction:
        return deny(reason, QStringLiteral("el servidor controla las transacciones"));
    case Action::Schema:
        return deny(reason, QStringLiteral("el esquema de la base de datos solo cambia con sus migraciones"));
    case Action::Pragma:
        return deny(reason, QStringLiteral("PRAGMA no está permitido"));
    case Action::Attach:
        return deny(reason, QStringLiteral("no se pueden adjuntar otras bases de datos"));
    case Action::Other:
        return deny(reason, QStringLiteral("operación no permitida"));
    }

    if (m_options.readOnly)
        return deny(reason, QStringLiteral("una consulta solo puede leer datos"));
    // The engine's own catalogue changes only with the schema (DROP TABLE writes it first).
    if (table.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
        return deny(reason, QStringLiteral("el esquema de la base de datos solo cambia con sus migraciones"));
    if (isServerTable(table))
        return deny(reason, QStringLiteral("la tabla %1 es de uso exclusivo del servidor").arg(table));
    if (!m_options.writableTables.isEmpty() && !m_options.writableTables.contains(table, Qt::CaseInsensitive))
        return deny(reason, QStringLiteral("no se puede modificar la tabla %1 por este medio").arg(table));
    for (const AuthorisationTable &t : authorisationTables) {
        if (same(table, t.table))
            return deny(reason, QString::fromUtf8(t.refusal));
    }
    if (!same(table, "GN_USUAR"))
        return Verdict::Allow;
    if (action == Action::Insert)
        return deny(reason, QStringLiteral("los usuarios se crean con la herramienta de administración"));
    if (action == Action::Delete)
        return deny(reason, QStringLiteral("los usuarios se desactivan con la herramienta de administración; "
                                           "no se eliminan por este medio"));
    // An update whose columns the analysis could not name may change any of them.
    if (column.isEmpty())
        return deny(reason, QStringLiteral("no se puede saber qué columnas de GN_USUAR cambia la sentencia"));
    if (isUserAdministrationColumn(column))
        return deny(reason,
                    QStringLiteral("la columna GN_USUAR.%1 es de la administración de usuarios y no se "
                                   "modifica por este medio")
                        .arg(column.toUpper()));
    if (isHiddenColumn(table, column))
        return deny(reason, QStringLiteral("la clave de acceso de un usuario (GN_USUAR.HAS_CLAV) no se "
                                           "modifica por este medio"));
    if (isSealedColumn(table, column) && !m_options.serverWritesSealed)
        return deny(reason, QStringLiteral("la clave del buzón (GN_USUAR.PAS_MBOX) solo se guarda cifrada, "
                                           "por el proveedor de usuarios"));
    return Verdict::Allow;
}

} // namespace quorva::appserver
