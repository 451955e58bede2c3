#pragma once

#include "platform/data/provider.h"

#include <QHash>
#include <QList>
#include <QString>

namespace quorva::appserver {

struct ColumnInfo
{
    QString name;         // upper case
    QString declaredType; // as the DDL wrote it: "VARCHAR(8)", "TIMESTAMP"
    FieldType type = FieldType::Unknown;
    int size = 0; // characters of a VARCHAR, 0 otherwise
    bool notNull = false;
    int keyPosition = 0; // 1-based position in the primary key, 0 when not part of it
};

struct TableInfo
{
    QString name; // upper case
    QList<ColumnInfo> columns;

    const ColumnInfo *column(const QString &name) const; // without regard to case; null when absent
    QList<ColumnInfo> keyColumns() const;                // in key order

    // Filled by SchemaCatalog::addTable: the position of each column by its name as kept, so the names
    // every call looks up (result columns, sequence columns) are found without a scan.
    QHash<QString, int> columnIndex;
};

// What the database's tables are, read from the engine's own catalogue when a connection pool starts
// (and again after migrations). The server needs it to type result columns, to find a table's key
// for applying deltas and to know which columns hold text when the suite compares one with a number.
class SchemaCatalog
{
public:
    void addTable(TableInfo table);
    const TableInfo *table(const QString &name) const; // without regard to case; null when absent
    QStringList tableNames() const;
    // True when a column of this name holds text in at least one table.
    bool isTextColumnName(const QString &name) const;
    // True when a table or a column of any table has this name, without regard to case.
    bool isKnownName(const QString &name) const;
    // The type of the columns of this name when every table that has one agrees; Unknown otherwise.
    FieldType typeOfColumnName(const QString &name, int *size = nullptr) const;

    // Tells one content of the catalogue from another: a new value on every change, the same in copies.
    // Whatever is derived from the catalogue (translated statements) is kept under this number.
    quint64 version() const { return m_version; }

    static bool isTextType(FieldType type);

private:
    QHash<QString, TableInfo> m_tables;
    struct NameUse
    {
        FieldType type = FieldType::Unknown;
        int size = 0;
        bool agreed = true;
        bool anyText = false;
    };
    QHash<QString, NameUse> m_columnNames;
    quint64 m_version = 0;
};

} // namespace quorva::appserver
