#pragma once

#include "platform/data/provider.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace quorva::test {

// An application server's provider side held in memory, for tests of the datasets that talk to one.
//
// Tables are named lists of rows with columns (FieldDef: the inKey columns are the table's key). A
// provider reads one table: fetch returns all its rows, narrowed by every parameter that is set and
// names a column (equality). applyUpdates works as the real server does: the delta is applied to a copy
// of the table and kept only when the errors do not exceed maxErrors (-1 no limit); a row is found by
// its key's original values; a modify compares the original values of the key and of the fields that
// changed (where they are in the where), a delete those of every field in the where, with what the
// table holds, and a difference is a ReconcileError carrying the table's row; an insert with a key that
// exists is refused the same way. Refusal messages:
//   "El registro fue modificado por otro usuario", "El registro ya no existe",
//   "Ya existe un registro con la misma clave".
// failNextCall() makes the next call of any kind raise Exception with the given message, as a lost
// connection does, without touching any table.
class MemoryProvider : public IProviderServer
{
public:
    static const QString changedMessage;
    static const QString missingMessage;
    static const QString duplicateMessage;

    struct Table
    {
        QList<FieldDef> fields;
        QList<VariantList> rows;
    };

    void addTable(const QString &table, const QList<FieldDef> &fields);
    void addProvider(const QString &provider, const QString &table);
    void addRow(const QString &table, const VariantList &values);
    Table &table(const QString &table);
    // The row of table whose key columns hold key (one value per key column, in column order);
    // nullptr when there is none. Tests change rows through it to play another user.
    VariantList *findRow(const QString &table, const VariantList &key);
    Variant value(const QString &table, const VariantList &key, const QString &column);
    void setValue(const QString &table, const VariantList &key, const QString &column, const Variant &value);

    void failNextCall(const QString &message) { m_failure = message; }

    int fetchCount() const { return m_fetchCount; }
    int applyCount() const { return m_applyCount; }
    const Delta &lastDelta() const { return m_lastDelta; }
    int lastMaxErrors() const { return m_lastMaxErrors; }
    const QString &lastCommandText() const { return m_lastCommandText; }
    const ParamList &lastParams() const { return m_lastParams; }
    // Every execute call: command text and parameters.
    const QList<std::pair<QString, ParamList>> &executed() const { return m_executed; }

    DataPacket fetch(const QString &provider, const QString &commandText, ParamList &params) override;
    ApplyResult applyUpdates(const QString &provider, const QString &commandText, const ParamList &params,
                             const Delta &delta, int maxErrors) override;
    void execute(const QString &provider, const QString &commandText, ParamList &params) override;
    ParamList getParams(const QString &provider, const QString &commandText) override;

private:
    void enter();
    const QString &tableOf(const QString &provider) const;
    static int columnOf(const Table &table, const QString &name);
    static int findKey(const Table &table, const VariantList &key);

    QHash<QString, Table> m_tables;
    QHash<QString, QString> m_providers;
    QString m_failure;
    int m_fetchCount = 0;
    int m_applyCount = 0;
    Delta m_lastDelta;
    int m_lastMaxErrors = 0;
    QString m_lastCommandText;
    ParamList m_lastParams;
    QList<std::pair<QString, ParamList>> m_executed;
};

} // namespace quorva::test
