/*
 * Decides whether an action of a client statement is allowed, refused or, for a hidden column,
 * read without its value. check() settles reads and the actions that are refused outright first.
 * Inserts, updates and deletes then pass a series of refusals that runs from general limits down
 * to single columns of the users table, and what none of them stops is allowed. The protected
 * names come from clientrules, while the options given at construction set the limits of one
 * guard.
 */
#include "clientguard.h"

#include "appserver/rules/clientrules.h"

namespace quorva::appserver {

namespace {

using clientrules::same;

// Accepts a null reason from callers that want only the verdict. Allow and Hide leave the reason
// text untouched.
StatementGuard::Verdict deny(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
    return StatementGuard::Verdict::Deny;
}

} // namespace

using Verdict = StatementGuard::Verdict;

ClientGuard::ClientGuard(Options options)
    : m_options(std::move(options))
{
    // The tables exactly as given, each after its length so no two lists read alike: two spellings of
    // one table make two keys, which only costs asking the questions again.
    m_key = QStringLiteral("client:");
    m_key += QLatin1Char(m_options.readOnly ? 'r' : 'w');
    m_key += QLatin1Char(m_options.serverWritesSealed ? 's' : '-');
    for (const QString &table : std::as_const(m_options.writableTables)) {
        // Tables AB and C give 2:AB1:C, while A and BC give 1:A2:BC; without the lengths both
        // would read ABC.
        m_key += QString::number(table.size());
        m_key += QLatin1Char(':');
        m_key += table;
    }
}

const ClientGuard &ClientGuard::reads()
{
    // One shared guard, built on first use and kept until the program ends, so the returned
    // reference stays valid.
    static const ClientGuard guard(Options{true, {}, false});
    return guard;
}

const ClientGuard &ClientGuard::writes()
{
    static const ClientGuard guard(Options{false, {}, false});
    return guard;
}

bool ClientGuard::isHiddenColumn(const QString &table, const QString &column)
{
    return same(table, clientrules::usersTable) && same(column, clientrules::hiddenUserColumn);
}

bool ClientGuard::isSealedColumn(const QString &table, const QString &column)
{
    return same(table, clientrules::usersTable) && same(column, clientrules::sealedUserColumn);
}

bool ClientGuard::isServerTable(const QString &table)
{
    return clientrules::contains(clientrules::serverTables, table);
}

StatementGuard::Verdict ClientGuard::check(Action action, const QString &table, const QString &column,
                                           QString *reason) const
{
    switch (action) {
    case Action::Read:
        if (isServerTable(table))
            return deny(reason, QStringLiteral("la tabla %1 es de uso exclusivo del servidor").arg(table));
        // Hide rather than Deny, so a query that names the credential column can still run and
        // gets null there.
        return isHiddenColumn(table, column) ? Verdict::Hide : Verdict::Allow;
    case Action::Function:
        return Verdict::Allow;
    case Action::Insert:
    case Action::Update:
    case Action::Delete:
        // Only the three writing actions go on to the checks below; the other cases return their
        // verdict inside the switch.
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
    // An empty list sets no limit. A filled one only narrows: naming GN_UPROG or GN_USUAR in it
    // does not get past the checks that follow.
    if (!m_options.writableTables.isEmpty() && !m_options.writableTables.contains(table, Qt::CaseInsensitive))
        return deny(reason, QStringLiteral("no se puede modificar la tabla %1 por este medio").arg(table));
    if (const clientrules::AuthorisationTable *t = clientrules::authorisationTable(table))
        return deny(reason, QString::fromUtf8(t->refusal));
    if (!same(table, clientrules::usersTable))
        return Verdict::Allow;
    // From here the table is GN_USUAR, where inserts and deletes are refused whole and updates are
    // judged by column.
    if (action == Action::Insert)
        return deny(reason, QStringLiteral("los usuarios se crean con la herramienta de administración"));
    if (action == Action::Delete)
        return deny(reason, QStringLiteral("los usuarios se desactivan con la herramienta de administración; "
                                           "no se eliminan por este medio"));
    // An update whose columns the analysis could not name may change any of them.
    if (column.isEmpty())
        return deny(reason, QStringLiteral("no se puede saber qué columnas de GN_USUAR cambia la sentencia"));
    // Names compare without regard to case, so an update of cod_empl is refused here and the
    // message shows COD_EMPL.
    if (clientrules::contains(clientrules::userAdministrationColumns, column))
        return deny(reason,
                    QStringLiteral("la columna GN_USUAR.%1 es de la administración de usuarios y no se "
                                   "modifica por este medio")
                        .arg(column.toUpper()));
    // No option opens the credential column, unlike the sealed one below.
    if (isHiddenColumn(table, column))
        return deny(reason, QStringLiteral("la clave de acceso de un usuario (GN_USUAR.HAS_CLAV) no se "
                                           "modifica por este medio"));
    if (isSealedColumn(table, column) && !m_options.serverWritesSealed)
        return deny(reason, QStringLiteral("la clave del buzón (GN_USUAR.PAS_MBOX) solo se guarda cifrada, "
                                           "por el proveedor de usuarios"));
    // Reached by an update of a users column on none of the lists, or of PAS_MBOX when
    // serverWritesSealed is set.
    return Verdict::Allow;
}

} // namespace quorva::appserver
