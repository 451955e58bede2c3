#include "sqlproviderserver.h"

#include "appserver/db/database.h"
#include "appserver/db/pgconnection.h"
#include "appserver/db/schemacatalog.h"
#include "appserver/db/sqldialect.h"
#include "appserver/db/suitequery.h"
#include "appserver/security/clientguard.h"
#include "platform/core/exception.h"
#include "platform/core/timestamptext.h"

#include <QLoggingCategory>
#include <algorithm>

Q_LOGGING_CATEGORY(lcProvider, "quorva.appserver.provider", QtInfoMsg)

namespace quorva::appserver {

namespace {

// The values of a statement's parameters, in order of first appearance, from the client's named list.
VariantList valuesFor(const SuiteStatement &statement, const ParamList &params)
{
    VariantList values;
    values.reserve(statement.parameterNames().size());
    for (const QString &name : statement.parameterNames()) {
        auto it = std::find_if(params.cbegin(), params.cend(), [&](const Param &p) {
            QStringView given(p.name);
            if (given.startsWith(QLatin1Char(':')))
                given = given.mid(1);
            return given.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (it == params.cend())
            throw Exception(QStringLiteral("Falta el valor del parámetro :%1").arg(name));
        if (it->value.isArray())
            throw Exception(
                QStringLiteral("El valor del parámetro :%1 es un arreglo; se esperaba un valor simple")
                    .arg(name));
        values.append(it->value);
    }
    return values;
}

const SuiteStatement &parseOne(const QString &text, std::shared_ptr<const SuiteStatement> &holder)
{
    holder = SuiteStatement::parsed(text);
    if (holder->kind() == SqlStatementKind::Empty)
        throw Exception(QStringLiteral("La sentencia SQL está vacía"));
    if (holder->statementCount() > 1)
        throw Exception(QStringLiteral("Se admite una sola sentencia SQL por llamada"));
    return *holder;
}

bool isSealed(const ResultColumn &c)
{
    return ClientGuard::isSealedColumn(c.table, c.origin);
}

// The type of an expression column, from the values it produced: the narrowest kind all of them share.
FieldDef inferField(const QString &name, QList<VariantList> &rows, int column)
{
    bool anyInt = false, anyDouble = false, anyText = false, anyBytes = false, anyDate = false;
    bool allStamps = true;
    int longest = 0;
    for (const VariantList &row : rows) {
        const Variant &v = row[column];
        switch (v.type()) {
        case VarType::Int16:
        case VarType::Int32:
        case VarType::Int64:
            anyInt = true;
            allStamps = false;
            break;
        case VarType::Double:
            anyDouble = true;
            allStamps = false;
            break;
        case VarType::String:
            anyText = true;
            longest = std::max(longest, int(v.toString().size()));
            allStamps = allStamps && isCanonicalTimestampText(v.toString());
            break;
        case VarType::Bytes:
            anyBytes = true;
            allStamps = false;
            break;
        case VarType::DateTime:
            // An engine that types its expressions hands MAX(FEC_DESD) back as a date-time already.
            anyDate = true;
            break;
        default:
            break;
        }
    }
    FieldDef f;
    f.name = name;
    f.readOnly = true;
    f.inWhere = false;
    if (anyBytes && !anyText && !anyInt && !anyDouble) {
        f.type = FieldType::Blob;
    } else if ((anyText || anyDate) && allStamps && !anyInt && !anyDouble) {
        // MAX(FEC_DESD) and the like: the engine hands back the stored text of a date-time.
        f.type = FieldType::DateTime;
        for (VariantList &row : rows) {
            DateTime d;
            if (row[column].isText() && timestampFromText(row[column].toString(), d))
                row[column] = d;
        }
    } else if (anyText || anyBytes) {
        f.type = FieldType::String;
        f.size = std::max(1, longest);
        for (VariantList &row : rows) {
            if (!row[column].isNullOrEmpty() && !row[column].isText())
                row[column] = row[column].toString();
        }
    } else if (anyDouble) {
        f.type = FieldType::Float;
        for (VariantList &row : rows) {
            if (!row[column].isNullOrEmpty())
                row[column] = row[column].toDouble();
        }
    } else if (anyInt) {
        f.type = FieldType::LargeInt;
        for (VariantList &row : rows) {
            if (!row[column].isNullOrEmpty())
                row[column] = row[column].toInt64();
        }
    } else {
        f.type = FieldType::String; // nothing but nulls: nothing tells
        f.size = 1;
    }
    return f;
}

enum ReconcileCode { RowChanged = 1, RowDeleted = 2, RowRefused = 3, RowAmbiguous = 4 };

// A row the database refused, with the reason.
struct RowFailure
{
    QString message;
    int code = RowRefused;
};

// Applies the rows of one delta to one table on one connection, inside the caller's transaction.
class DeltaApplier
{
public:
    DeltaApplier(DbConnection &connection, const TableInfo &table, const Delta &delta,
                 const StatementGuard &guard, const SecretCipher &cipher, const QString &sessionUser)
        : m_connection(connection)
        , m_dialect(connection.dialect())
        , m_table(table)
        , m_delta(delta)
        , m_guard(guard)
        , m_cipher(cipher)
        , m_sessionUser(sessionUser)
    {
        m_columns.reserve(delta.fields.size());
        m_quoted.reserve(delta.fields.size());
        for (const FieldDef &f : delta.fields) {
            // The credential hash is neither written nor compared here, whatever the delta claims (a row
            // that changes it is refused by checkRules()).
            const bool writable = !f.readOnly && !ClientGuard::isHiddenColumn(table.name, f.name);
            const ColumnInfo *column = writable ? table.column(f.name) : nullptr;
            m_columns.append(column);
            m_quoted.append(column ? m_dialect.quoteName(column->name) : QString());
        }
        m_quotedTable = m_dialect.quoteName(table.name);
        for (const ColumnInfo &key : table.keyColumns()) {
            const int index = fieldIndex(key.name);
            if (index < 0) {
                m_keyMissing = key.name;
                break;
            }
            m_key.append(index);
        }
        if (!m_keyMissing.isEmpty())
            m_key.clear();
    }

    // Empty unless a modify or delete cannot find its rows: the table has a key the delta lacks.
    QString keyMissing() const { return m_keyMissing; }

    void apply(const DeltaRow &row)
    {
        checkRules(row);
        switch (row.kind) {
        case UpdateKind::Insert:
            insert(row);
            break;
        case UpdateKind::Modify:
            modify(row);
            break;
        case UpdateKind::Delete:
            remove(row);
            break;
        }
    }

    // The row as the database holds it now, one value per delta field (unassigned for fields that are
    // not columns of the table); empty when it no longer exists.
    VariantList currentRow(const DeltaRow &row)
    {
        const VariantList &old = row.kind == UpdateKind::Insert ? row.newValues : row.oldValues;
        QStringList select;
        QList<int> selected;
        for (int i = 0; i < m_columns.size(); ++i) {
            if (m_columns[i]) {
                select.append(quoted(i));
                selected.append(i);
            }
        }
        if (select.isEmpty())
            return {};
        VariantList values;
        const QString where = m_key.isEmpty() ? matchAll(old, values) : matchKey(old, values);
        std::unique_ptr<DbStatement> statement =
            m_connection.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                                     .arg(select.join(QStringLiteral(", ")), tableName(), where));
        bind(*statement, values);
        if (!statement->next())
            return {};
        VariantList current(m_columns.size());
        for (int k = 0; k < selected.size(); ++k) {
            Variant v = statement->value(k);
            if (isSealedField(selected[k]))
                v = openSealed(v);
            current[selected[k]] = v;
        }
        return current;
    }

    QString recordName(const DeltaRow &row) const
    {
        const VariantList &values = row.kind == UpdateKind::Insert ? row.newValues : row.oldValues;
        QStringList parts;
        for (int index : m_key)
            parts.append(m_delta.fields[index].name + QLatin1Char('=') + varToStr(values.value(index)));
        return parts.isEmpty() ? m_table.name
                               : m_table.name + QStringLiteral(" (") + parts.join(QStringLiteral(", ")) +
                                     QLatin1Char(')');
    }

private:
    int fieldIndex(const QString &name) const
    {
        for (int i = 0; i < m_delta.fields.size(); ++i) {
            if (m_columns[i] && m_delta.fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
    const QString &tableName() const { return m_quotedTable; }
    const QString &quoted(int field) const { return m_quoted[field]; }
    bool isSealedField(int field) const
    {
        return ClientGuard::isSealedColumn(m_table.name, m_columns[field]->name);
    }

    Variant openSealed(const Variant &stored) const
    {
        if (!stored.isText())
            return Variant::null();
        const std::optional<QString> secret = m_cipher.open(m_sessionUser, stored.toString());
        return secret ? Variant(*secret) : Variant::null();
    }

    // What to store for a field: the secret sealed for the row's owner where the column is sealed.
    Variant storedValue(int field, const VariantList &values) const
    {
        const Variant &v = values.value(field);
        if (!isSealedField(field) || v.isNullOrEmpty() || (v.isText() && v.toString().isEmpty()))
            return v.isEmpty() ? Variant::null() : v;
        const int owner = fieldIndex(QStringLiteral("COD_USUA"));
        if (owner < 0)
            throw RowFailure{
                QStringLiteral("No se puede guardar la clave del buzón sin el código del usuario"),
                RowRefused};
        if (!m_cipher.hasKey())
            throw RowFailure{QStringLiteral("El servidor no tiene configurada una clave de cifrado; "
                                            "no puede guardar claves de buzón"),
                             RowRefused};
        return m_cipher.seal(values.value(owner).toString(), v.toString());
    }

    QString placeholder(VariantList &values, const Variant &value) const
    {
        values.append(value.isEmpty() ? Variant::null() : value);
        return m_dialect.placeholder(int(values.size()));
    }

    QString matchKey(const VariantList &old, VariantList &values) const
    {
        QStringList terms;
        for (int index : m_key)
            terms.append(m_dialect.nullSafeEquals(quoted(index), placeholder(values, old.value(index))));
        return terms.join(QStringLiteral(" AND "));
    }

    // A table without a key: the row is the one whose every comparable value is as fetched.
    QString matchAll(const VariantList &old, VariantList &values) const
    {
        QStringList terms;
        for (int i = 0; i < m_columns.size(); ++i) {
            if (m_columns[i] && m_delta.fields[i].inWhere && !isSealedField(i))
                terms.append(m_dialect.nullSafeEquals(quoted(i), placeholder(values, old.value(i))));
        }
        if (terms.isEmpty())
            throw RowFailure{
                QStringLiteral("No hay datos para identificar el registro en %1").arg(m_table.name),
                RowRefused};
        return terms.join(QStringLiteral(" AND "));
    }

    static void bind(DbStatement &statement, const VariantList &values)
    {
        for (int i = 0; i < values.size(); ++i)
            statement.bind(i + 1, values[i]);
    }

    // The client rules, judged on the row before any statement is built (the engine's analysis judges
    // the statements again): a row that would change what the rules keep from clients is a reconcile
    // error naming the column, never a change left out in silence. Every changed field counts, those the
    // client marked read-only too: the mark is the client's word, and a column left out of the statement
    // would be reported as applied.
    void checkRules(const DeltaRow &row) const
    {
        using Action = StatementGuard::Action;
        QString reason;
        auto refuse = [&] {
            throw RowFailure{QStringLiteral("Sentencia no permitida: %1").arg(reason), RowRefused};
        };
        if (row.kind != UpdateKind::Modify) {
            const Action action = row.kind == UpdateKind::Insert ? Action::Insert : Action::Delete;
            if (m_guard.check(action, m_table.name, {}, &reason) == StatementGuard::Verdict::Deny)
                refuse();
            return;
        }
        for (int i = 0; i < m_delta.fields.size(); ++i) {
            const ColumnInfo *column =
                row.changed.value(i) ? m_table.column(m_delta.fields[i].name) : nullptr;
            if (column && m_guard.check(Action::Update, m_table.name, column->name, &reason) ==
                              StatementGuard::Verdict::Deny)
                refuse();
        }
    }

    void requireKey() const
    {
        if (!m_keyMissing.isEmpty())
            throw RowFailure{QStringLiteral("Los datos no incluyen el campo %1 de la clave de %2; "
                                            "no se puede ubicar el registro")
                                 .arg(m_keyMissing, m_table.name),
                             RowRefused};
    }

    std::int64_t run(const QString &sql, const VariantList &values)
    {
        std::unique_ptr<DbStatement> statement = m_connection.prepare(sql);
        bind(*statement, values);
        while (statement->next()) {
        }
        return m_connection.changes();
    }

    void insert(const DeltaRow &row)
    {
        QStringList columns, marks;
        VariantList values;
        for (int i = 0; i < m_columns.size(); ++i) {
            if (!m_columns[i] || row.newValues.value(i).isEmpty())
                continue;
            columns.append(quoted(i));
            marks.append(placeholder(values, storedValue(i, row.newValues)));
        }
        if (columns.isEmpty())
            throw RowFailure{QStringLiteral("El registro nuevo de %1 no tiene datos").arg(m_table.name),
                             RowRefused};
        run(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(tableName(), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
            values);
    }

    void modify(const DeltaRow &row)
    {
        requireKey();
        QStringList assignments;
        VariantList values;
        QList<int> changed;
        for (int i = 0; i < m_columns.size(); ++i) {
            if (!m_columns[i] || !row.changed.value(i))
                continue;
            assignments.append(quoted(i) + QStringLiteral(" = ") +
                               placeholder(values, storedValue(i, row.newValues)));
            changed.append(i);
        }
        if (assignments.isEmpty())
            return;
        QString where = m_key.isEmpty() ? matchAll(row.oldValues, values) : matchKey(row.oldValues, values);
        for (int i : changed) {
            // The fetched value of every changed field must still be the stored one: that is what tells a
            // change made by somebody else since the fetch.
            if (!m_key.contains(i) && m_delta.fields[i].inWhere && !isSealedField(i) && !m_key.isEmpty())
                where += QStringLiteral(" AND ") +
                         m_dialect.nullSafeEquals(quoted(i), placeholder(values, row.oldValues.value(i)));
        }
        const std::int64_t count = run(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                           .arg(tableName(), assignments.join(QStringLiteral(", ")), where),
                                       values);
        checkCount(row, count);
    }

    void remove(const DeltaRow &row)
    {
        requireKey();
        VariantList values;
        QString where = m_key.isEmpty() ? matchAll(row.oldValues, values) : matchKey(row.oldValues, values);
        if (!m_key.isEmpty()) {
            for (int i = 0; i < m_columns.size(); ++i) {
                if (m_columns[i] && !m_key.contains(i) && m_delta.fields[i].inWhere && !isSealedField(i))
                    where += QStringLiteral(" AND ") +
                             m_dialect.nullSafeEquals(quoted(i), placeholder(values, row.oldValues.value(i)));
            }
        }
        checkCount(row, run(QStringLiteral("DELETE FROM %1 WHERE %2").arg(tableName(), where), values));
    }

    void checkCount(const DeltaRow &row, std::int64_t count)
    {
        if (count == 1)
            return;
        if (count > 1)
            throw RowFailure{QStringLiteral("El cambio afectaría %1 registros de %2; no se aplicó")
                                 .arg(count)
                                 .arg(m_table.name),
                             RowAmbiguous};
        // Without a key the row is known only by its values: whether it changed or went cannot be told.
        if (m_key.isEmpty())
            throw RowFailure{
                QStringLiteral("El registro %1 fue modificado o eliminado por otro usuario desde que se leyó")
                    .arg(recordName(row)),
                RowChanged};
        if (currentRow(row).isEmpty())
            throw RowFailure{
                QStringLiteral("El registro %1 fue eliminado por otro usuario").arg(recordName(row)),
                RowDeleted};
        throw RowFailure{QStringLiteral("El registro %1 fue modificado por otro usuario desde que se leyó")
                             .arg(recordName(row)),
                         RowChanged};
    }

    DbConnection &m_connection;
    const SqlDialect &m_dialect;
    const TableInfo &m_table;
    const Delta &m_delta;
    const StatementGuard &m_guard;
    const SecretCipher &m_cipher;
    QString m_sessionUser;
    QList<const ColumnInfo *> m_columns; // per delta field: the table's column, null when not writable
    QStringList m_quoted;                // per delta field: the column's name as the engine reads it
    QString m_quotedTable;
    QList<int> m_key; // delta field indexes of the table's key, in key order
    QString m_keyMissing;
};

} // namespace

SqlProviderServer::SqlProviderServer(Database &database, const ProviderRegistry &registry,
                                     const ServerSettings &settings, SessionInfo session)
    : m_database(database)
    , m_registry(registry)
    , m_settings(settings)
    , m_session(std::move(session))
{}

const ProviderDef &SqlProviderServer::providerNamed(const QString &name) const
{
    const ProviderDef *provider = m_registry.find(name);
    if (!provider)
        throw Exception(QStringLiteral("Proveedor desconocido: '%1'").arg(name));
    return *provider;
}

QString SqlProviderServer::statementText(const ProviderDef &provider, const QString &commandText) const
{
    if (!commandText.trimmed().isEmpty())
        return commandText;
    if (provider.table.isEmpty())
        throw Exception(QStringLiteral("El proveedor %1 no tiene una sentencia propia; envíe la consulta")
                            .arg(provider.name));
    return QStringLiteral("SELECT * FROM ") + provider.table;
}

void SqlProviderServer::confirm(SessionStore::Check &check)
{
    const std::optional<SessionInfo> session = check.result();
    m_refused = !session;
    if (!session)
        throw Exception(QStringLiteral("Sesión no válida"));
    m_session = *session;
    m_confirmed = true;
}

void SqlProviderServer::beginWrite(DbConnection &connection)
{
    if (m_call)
        m_session = m_call->beginWrite(connection);
    else
        connection.begin(TransactionKind::Write);
}

DataPacket SqlProviderServer::fetch(const QString &providerName, const QString &commandText,
                                    ParamList &params)
{
    return read(providerName, commandText, params, nullptr);
}

DataPacket SqlProviderServer::fetchInto(const QString &providerName, const QString &commandText,
                                        ParamList &params, RowWriter &rows)
{
    return read(providerName, commandText, params, &rows);
}

DataPacket SqlProviderServer::read(const QString &providerName, const QString &commandText, ParamList &params,
                                   RowWriter *writer)
{
    const ProviderDef &provider = providerNamed(providerName);
    std::shared_ptr<const SuiteStatement> parsed;
    const SuiteStatement &statement = parseOne(statementText(provider, commandText), parsed);
    if (statement.kind() != SqlStatementKind::Select)
        throw Exception(QStringLiteral("Una consulta solo puede leer datos: se esperaba SELECT"));
    const VariantList values = valuesFor(statement, params);
    const auto catalog = m_database.catalog();
    const QString mainTable = statement.mainTable();

    Database::Lease connection = m_database.acquire();
    // The server's own statement, prepared before the client's rules apply; it runs with the read when
    // the token is expected to be valid, and before anything of the caller's otherwise.
    std::unique_ptr<SessionStore::Check> check;
    if (m_store) {
        check = std::make_unique<SessionStore::Check>(*m_store, *connection, m_token);
        if (!check->expectedValid())
            confirm(*check);
    }
    GuardScope guardScope(*connection, ClientGuard::reads());
    DeadlineScope deadline(*connection, m_settings.statementTimeout);
    Transaction transaction(*connection, TransactionKind::ReadOnce);
    SuiteQuery query(*connection, *catalog, statement, values);
    if (!query.isReadOnly())
        throw Exception(QStringLiteral("Una consulta solo puede leer datos"));

    DataPacket packet;
    const int columns = query.columnCount();
    QList<ResultColumn> resultColumns;
    resultColumns.reserve(columns);
    // Per column, asked once per statement rather than for every value: whether it is sealed, and where
    // it comes from (a column of neither a table nor a known type is typed by its values).
    QList<bool> sealed;
    sealed.reserve(columns);
    QList<const ColumnInfo *> sources;
    sources.reserve(columns);
    bool anySealed = false;
    bool anyInferred = false;
    for (int i = 0; i < columns; ++i) {
        resultColumns.append(query.column(i));
        const ResultColumn &c = resultColumns.constLast();
        sealed.append(isSealed(c));
        anySealed = anySealed || sealed.constLast();
        const TableInfo *table = c.table.isEmpty() ? nullptr : catalog->table(c.table);
        sources.append(table && !c.origin.isEmpty() ? table->column(c.origin) : nullptr);
        anyInferred = anyInferred || (!sources.constLast() && c.type == FieldType::Unknown);
    }
    // Rows go to the writer as they are read unless their values are still to be changed (sealed
    // columns opened) or looked at (columns typed by their values).
    RowWriter *direct = anySealed || anyInferred ? nullptr : writer;
    int rowCount = 0;
    bool more = query.next();
    if (check && !m_confirmed)
        confirm(*check); // nothing of the rows reaches a caller whose session is not valid
    for (; more; more = query.next()) {
        if (rowCount >= m_settings.maxFetchRows)
            throw Exception(QStringLiteral("La consulta devuelve más de %1 registros; restrinja la consulta")
                                .arg(m_settings.maxFetchRows));
        ++rowCount;
        if (direct) {
            query.writeRow(*direct);
            continue;
        }
        VariantList row;
        row.reserve(columns);
        query.appendRow(row);
        for (int i = 0; anySealed && i < columns; ++i) {
            Variant &v = row[i];
            if (sealed[i] && !v.isNull()) {
                const std::optional<QString> secret =
                    v.isText() ? m_settings.cipher.open(m_session.user, v.toString()) : std::nullopt;
                v = secret ? Variant(*secret) : Variant::null();
            }
        }
        packet.rows.append(std::move(row));
    }
    transaction.commit();

    packet.fields.reserve(columns);
    for (int i = 0; i < columns; ++i) {
        const ResultColumn &c = resultColumns[i];
        const ColumnInfo *source = sources[i];
        if (!source && c.type == FieldType::Unknown) {
            packet.fields.append(inferField(c.name, packet.rows, i));
            continue;
        }
        FieldDef f;
        f.name = c.name;
        f.type = source ? source->type : c.type;
        f.size = source ? source->size : c.size;
        const bool ofMainTable = source && !mainTable.isEmpty() && c.table == mainTable;
        f.required = ofMainTable && source->notNull;
        f.inKey = ofMainTable && source->keyPosition > 0;
        f.readOnly = !ofMainTable || ClientGuard::isHiddenColumn(c.table, c.origin);
        // The stored value of a sealed column is never what the client saw, so it cannot be compared.
        f.inWhere = !sealed[i];
        packet.fields.append(f);
    }
    qCDebug(lcProvider).noquote() << "fetch" << provider.name << rowCount << "rows";
    if (writer && !direct) {
        writeRows(packet.rows, *writer);
        packet.rows.clear();
    }
    return packet;
}

ApplyResult SqlProviderServer::applyUpdates(const QString &providerName, const QString &commandText,
                                            const ParamList &, const Delta &delta, int maxErrors)
{
    const ProviderDef &provider = providerNamed(providerName);
    QString tableName;
    if (!commandText.trimmed().isEmpty()) {
        std::shared_ptr<const SuiteStatement> parsed;
        tableName = parseOne(commandText, parsed).mainTable();
    }
    if (tableName.isEmpty())
        tableName = provider.table;
    if (tableName.isEmpty())
        throw Exception(QStringLiteral("No se puede determinar la tabla que actualiza el proveedor %1")
                            .arg(provider.name));
    const auto catalog = m_database.catalog();
    const TableInfo *table = catalog->table(tableName);
    if (!table)
        throw Exception(QStringLiteral("La tabla %1 no existe").arg(tableName));
    for (const DeltaRow &row : delta.rows) {
        if (row.oldValues.size() > delta.fields.size() || row.newValues.size() > delta.fields.size())
            throw Exception(QStringLiteral("Los cambios no corresponden a los campos enviados"));
    }

    ApplyResult result;
    if (delta.rows.isEmpty())
        return result;
    Database::Lease connection = m_database.acquire();
    const ClientGuard guard(ClientGuard::Options{false, {table->name}, true});
    GuardScope guardScope(*connection, guard);
    // One row's insert, modify or delete is judged by the engine's lock on that row (a modify or delete
    // matches the key and the fetched values, so a concurrent change of the row leaves it nothing to
    // change), so it need not wait for other writers. A delta of several rows, or a change of a table
    // without a key (which may match several rows), takes row locks one after another and could meet
    // another such change in a deadlock; it keeps the database to itself instead.
    std::optional<RowLockedWrites> rowLocked;
    if (delta.rows.size() == 1 && !table->keyColumns().isEmpty())
        rowLocked.emplace(*connection);
    beginWrite(*connection);
    Transaction transaction(*connection, Transaction::begun);
    DeadlineScope deadline(*connection, m_settings.statementTimeout);
    DeltaApplier applier(*connection, *table, delta, guard, m_settings.cipher, m_session.user);
    const QString savepoint = QStringLiteral("QV_FILA");
    for (int r = 0; r < delta.rows.size(); ++r) {
        const DeltaRow &row = delta.rows[r];
        connection->savepoint(savepoint);
        std::optional<RowFailure> failure;
        try {
            applier.apply(row);
        } catch (const RowFailure &f) {
            failure = f;
        } catch (const DbError &e) {
            // A timed-out or busy database fails the whole request, not one row.
            if (e.kind() == DbError::Kind::TimedOut || e.kind() == DbError::Kind::Busy)
                throw;
            failure = RowFailure{e.message(), RowRefused};
        } catch (const Exception &e) {
            failure = RowFailure{e.message(), RowRefused};
        }
        if (!failure) {
            connection->releaseSavepoint(savepoint);
            continue;
        }
        connection->rollbackToSavepoint(savepoint);
        ReconcileError error;
        error.row = r;
        error.kind = row.kind;
        error.message = failure->message;
        error.errorCode = failure->code;
        try {
            error.serverValues = applier.currentRow(row);
        } catch (const Exception &) {
            // The refusal itself is what the client needs; the current values are a convenience.
        }
        result.errors.append(error);
        if (maxErrors >= 0 && result.errors.size() > maxErrors) {
            transaction.rollback();
            result.rolledBack = true;
            break;
        }
    }
    if (!result.rolledBack)
        transaction.commit();
    result.errorCount = int(result.errors.size());
    qCInfo(lcProvider).noquote() << "apply" << provider.name << table->name << delta.rows.size() << "rows,"
                                 << result.errorCount << "refused"
                                 << (result.rolledBack ? "(rolled back)" : "");
    return result;
}

void SqlProviderServer::execute(const QString &providerName, const QString &commandText, ParamList &params)
{
    const ProviderDef &provider = providerNamed(providerName);
    if (commandText.trimmed().isEmpty())
        throw Exception(
            QStringLiteral("No hay sentencia que ejecutar en el proveedor %1").arg(provider.name));
    std::shared_ptr<const SuiteStatement> parsed;
    const SuiteStatement &statement = parseOne(commandText, parsed);
    const VariantList values = valuesFor(statement, params);
    const auto catalog = m_database.catalog();
    Database::Lease connection = m_database.acquire();
    beginWrite(*connection);
    Transaction transaction(*connection, Transaction::begun);
    GuardScope guardScope(*connection, ClientGuard::writes());
    DeadlineScope deadline(*connection, m_settings.statementTimeout);
    connection->commitWithNext(); // the one statement is the transaction
    SuiteQuery(*connection, *catalog, statement, values).run();
    transaction.commit();
}

ParamList SqlProviderServer::getParams(const QString &providerName, const QString &commandText)
{
    const ProviderDef &provider = providerNamed(providerName);
    std::shared_ptr<const SuiteStatement> parsed;
    const SuiteStatement &statement = parseOne(statementText(provider, commandText), parsed);
    const QList<FieldType> types = SqlDialect::parameterTypes(statement, *m_database.catalog());
    ParamList params;
    for (int i = 0; i < statement.parameterNames().size(); ++i) {
        Param p;
        p.name = statement.parameterNames()[i];
        p.dataType = types.value(i);
        p.paramType = ParamType::Input;
        params.append(p);
    }
    return params;
}

} // namespace quorva::appserver
