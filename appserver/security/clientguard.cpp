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
    // Program access is what the login checks; a client granting it would make the check moot.
    if (same(table, "GN_UPROG"))
        return deny(reason, QStringLiteral("los accesos a programas se conceden con la herramienta de "
                                           "administración"));
    if (action == Action::Insert && same(table, "GN_USUAR"))
        return deny(reason, QStringLiteral("los usuarios se crean con la herramienta de administración"));
    if (action == Action::Update && isHiddenColumn(table, column))
        return deny(reason, QStringLiteral("la clave de acceso de un usuario no se modifica por este medio"));
    if (action == Action::Update && isSealedColumn(table, column) && !m_options.serverWritesSealed)
        return deny(reason, QStringLiteral(
                                "la clave del buzón solo se guarda cifrada, por el proveedor de usuarios"));
    return Verdict::Allow;
}

} // namespace quorva::appserver
