/*
 * Serves the data-layer tests from tables held in memory, in place of a real server. Provider
 * names lead to tables, fetch returns the rows that match the parameters, and applyUpdates checks
 * a delta row by row against the current data before storing it. The calls also record what they
 * received, so a test can inspect it, and a prepared failure can make the next call throw. Tables
 * and providers must be registered before they are used.
 */
#include "memoryprovider.h"

#include "platform/core/exception.h"
#include "platform/data/params.h"

namespace quorva::test {

const QString MemoryProvider::changedMessage = QStringLiteral("El registro fue modificado por otro usuario");
const QString MemoryProvider::missingMessage = QStringLiteral("El registro ya no existe");
const QString MemoryProvider::duplicateMessage = QStringLiteral("Ya existe un registro con la misma clave");

void MemoryProvider::addTable(const QString &table, const QList<FieldDef> &fields)
{
    // Keys are stored in upper case and looked up the same way, so table names ignore case.
    m_tables.insert(table.toUpper(), Table{fields, {}});
}

void MemoryProvider::addProvider(const QString &provider, const QString &table)
{
    m_providers.insert(provider.toUpper(), table.toUpper());
}

void MemoryProvider::addRow(const QString &name, const VariantList &values)
{
    Table &t = table(name);
    // Other methods index a row by its table column, so a shorter row would be read past its end.
    if (values.size() != t.fields.size())
        throw Exception(QStringLiteral("La fila no tiene tantos valores como columnas la tabla"));
    t.rows.append(values);
}

MemoryProvider::Table &MemoryProvider::table(const QString &name)
{
    auto it = m_tables.find(name.toUpper());
    if (it == m_tables.end())
        throw Exception(QStringLiteral("No existe la tabla %1").arg(name));
    return *it;
}

int MemoryProvider::columnOf(const Table &table, const QString &name)
{
    for (int c = 0; c < table.fields.size(); ++c) {
        if (table.fields.at(c).name.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

// The key holds one value per key column, in table order. With key columns 0 and 2, the key {5,
// "A"} compares 5 with column 0 and "A" with column 2. Returns the first matching row, or -1.
int MemoryProvider::findKey(const Table &table, const VariantList &key)
{
    for (int r = 0; r < table.rows.size(); ++r) {
        int k = 0;
        bool match = true;
        for (int c = 0; c < table.fields.size() && match; ++c) {
            if (!table.fields.at(c).inKey)
                continue;
            match = k < key.size() && table.rows.at(r).at(c) == key.at(k);
            ++k;
        }
        // Rejects a key with more values than the table has key columns.
        if (match && k == key.size())
            return r;
    }
    return -1;
}

// The pointer leads into the table's own row list, so use it before rows are added or removed. It
// is null when no row has the key.
VariantList *MemoryProvider::findRow(const QString &name, const VariantList &key)
{
    Table &t = table(name);
    const int r = findKey(t, key);
    return r < 0 ? nullptr : &t.rows[r];
}

Variant MemoryProvider::value(const QString &name, const VariantList &key, const QString &column)
{
    const VariantList *row = findRow(name, key);
    const int c = columnOf(table(name), column);
    if (!row || c < 0)
        throw Exception(QStringLiteral("No existe el valor pedido en %1").arg(name));
    return row->at(c);
}

// Writes straight into the stored row, bypassing the delta checks. A test can thus play another
// user: a later update that compares this column finds a value other than its old one and is
// refused.
void MemoryProvider::setValue(const QString &name, const VariantList &key, const QString &column,
                              const Variant &value)
{
    VariantList *row = findRow(name, key);
    const int c = columnOf(table(name), column);
    if (!row || c < 0)
        throw Exception(QStringLiteral("No existe el valor pedido en %1").arg(name));
    (*row)[c] = value;
}

// Runs first in the provider calls, so a prepared failure stops them before they count or record
// anything.
void MemoryProvider::enter()
{
    if (m_failure.isEmpty())
        return;
    const QString message = m_failure;
    // Cleared before throwing, so the failure hits one call and the next one goes through.
    m_failure.clear();
    throw Exception(message);
}

const QString &MemoryProvider::tableOf(const QString &provider) const
{
    auto it = m_providers.constFind(provider.toUpper());
    if (it == m_providers.cend())
        throw Exception(QStringLiteral("No existe el proveedor %1").arg(provider));
    return *it;
}

DataPacket MemoryProvider::fetch(const QString &provider, const QString &commandText, ParamList &params)
{
    enter();
    ++m_fetchCount;
    m_lastCommandText = commandText;
    m_lastParams = params;
    const Table &t = table(tableOf(provider));
    // Pairs of table column and wanted value. Parameters that are unset or name no column do not
    // filter, and the command text is recorded but not interpreted.
    QList<std::pair<int, Variant>> filters;
    for (const Param &p : params) {
        const int c = columnOf(t, p.name);
        if (c >= 0 && !params::isUnset(p))
            filters.append({c, p.value});
    }
    DataPacket packet;
    packet.fields = t.fields;
    for (const VariantList &row : t.rows) {
        bool keep = true;
        // Filters combine with "and", using the loose equality of Variant.
        for (const auto &[c, v] : filters)
            keep = keep && row.at(c) == v;
        if (keep)
            packet.rows.append(row);
    }
    return packet;
}

ApplyResult MemoryProvider::applyUpdates(const QString &provider, const QString &commandText,
                                         const ParamList &params, const Delta &delta, int maxErrors)
{
    enter();
    ++m_applyCount;
    m_lastDelta = delta;
    m_lastMaxErrors = maxErrors;
    m_lastCommandText = commandText;
    m_lastParams = params;
    Table &stored = table(tableOf(provider));
    // Changes go to a copy, so an exception or a rollback leaves the stored table as it was.
    Table work = stored;

    const int width = static_cast<int>(delta.fields.size());
    // Maps a delta field to its table column. For a table A, B, C and a delta with C, A it holds
    // 2, 0.
    QList<int> columns;
    for (const FieldDef &f : delta.fields) {
        const int c = columnOf(work, f.name);
        if (c < 0)
            throw Exception(QStringLiteral("La tabla no tiene la columna %1").arg(f.name));
        columns.append(c);
    }
    // Picks the key out of values in delta order and returns it in table order, as findKey
    // expects.
    auto keyOf = [&](const VariantList &values) {
        VariantList key;
        for (int c = 0; c < work.fields.size(); ++c) {
            if (!work.fields.at(c).inKey)
                continue;
            const int i = static_cast<int>(columns.indexOf(c));
            if (i < 0)
                throw Exception(QStringLiteral("Falta la columna clave %1").arg(work.fields.at(c).name));
            key.append(values.at(i));
        }
        return key;
    };
    // The current row rearranged into delta order, so it lines up with the delta's fields when
    // reported in an error.
    auto serverRow = [&](int r) {
        VariantList out;
        for (int i = 0; i < width; ++i)
            out.append(work.rows.at(r).at(columns.at(i)));
        return out;
    };

    ApplyResult result;
    auto refuse = [&](int row, UpdateKind kind, const QString &message, VariantList serverValues) {
        ReconcileError e;
        e.row = row;
        e.kind = kind;
        e.message = message;
        e.serverValues = std::move(serverValues);
        result.errors.append(e);
        ++result.errorCount;
    };

    for (int i = 0; i < delta.rows.size(); ++i) {
        const DeltaRow &d = delta.rows.at(i);
        if (d.kind == UpdateKind::Insert) {
            // Searches the working copy, so a row inserted earlier in the same delta also counts
            // as a duplicate.
            const int existing = findKey(work, keyOf(d.newValues));
            if (existing >= 0) {
                refuse(i, d.kind, duplicateMessage, serverRow(existing));
            } else {
                // Columns that the delta lacks or marks read-only stay null.
                VariantList row(work.fields.size(), Variant::null());
                for (int f = 0; f < width; ++f) {
                    if (!delta.fields.at(f).readOnly)
                        row[columns.at(f)] = d.newValues.at(f);
                }
                work.rows.append(row);
            }
        } else {
            // The old values locate the row, because an update may change the key itself.
            const int r = findKey(work, keyOf(d.oldValues));
            if (r < 0) {
                refuse(i, d.kind, missingMessage, {});
            } else {
                bool same = true;
                for (int f = 0; f < width && same; ++f) {
                    // Key fields are compared in both cases. Other fields need inWhere and, for an
                    // update, must also be changed: if another user altered only the name, an
                    // update of the price still passes, but a delete comparing both is refused.
                    const bool compared =
                        delta.fields.at(f).inKey ||
                        (delta.fields.at(f).inWhere && (d.kind == UpdateKind::Delete || d.changed.value(f)));
                    if (compared)
                        same = work.rows.at(r).at(columns.at(f)) == d.oldValues.at(f);
                }
                if (!same) {
                    refuse(i, d.kind, changedMessage, serverRow(r));
                } else if (d.kind == UpdateKind::Delete) {
                    work.rows.removeAt(r);
                } else {
                    VariantList updated = work.rows.at(r);
                    for (int f = 0; f < width; ++f) {
                        if (d.changed.value(f) && !delta.fields.at(f).readOnly)
                            updated[columns.at(f)] = d.newValues.at(f);
                    }
                    // The new key may belong to another row. The working copy still holds the old
                    // row, so an unchanged key finds r itself, which is no clash.
                    const int clash = findKey(work, keyOf(d.newValues));
                    if (clash >= 0 && clash != r)
                        refuse(i, d.kind, duplicateMessage, serverRow(clash));
                    else
                        work.rows[r] = updated;
                }
            }
        }
        // A negative limit never stops the run, 0 stops at the first error, and 1 tolerates one
        // and stops at the second.
        if (maxErrors >= 0 && result.errorCount > maxErrors) {
            result.rolledBack = true;
            return result;
        }
    }
    // Refused rows were skipped, so the accepted ones are stored together even when errors are
    // reported.
    stored = work;
    return result;
}

void MemoryProvider::execute(const QString &provider, const QString &commandText, ParamList &params)
{
    enter();
    // Called only for its exception on an unknown provider; the command is logged, not run.
    tableOf(provider);
    m_executed.append({commandText, params});
}

ParamList MemoryProvider::getParams(const QString &provider, const QString &commandText)
{
    enter();
    const Table &t = table(tableOf(provider));
    ParamList list = params::fromCommandText(commandText);
    for (Param &p : list) {
        const int c = columnOf(t, p.name);
        // Parameters named like a column take its type; the others keep what fromCommandText gave
        // them.
        if (c >= 0)
            p.dataType = t.fields.at(c).type;
    }
    return list;
}

} // namespace quorva::test
