/*
 * Keeps table descriptions in memory and answers lookups by table or column name. Adding a table
 * feeds two hashes at once: the tables themselves, and one summary per column name merged over the
 * tables that use it. Questions about a bare column name read only that summary, so no table has
 * to be known. Names are put in upper case on the way in, which the hashed lookups rely on.
 */
#include "schemacatalog.h"

#include <algorithm>
#include <atomic>

namespace quorva::appserver {

const ColumnInfo *TableInfo::column(const QString &columnName) const
{
    // The index holds upper-case names, so another spelling misses here and goes on to the scan,
    // as does a TableInfo that addTable has not indexed.
    if (auto it = columnIndex.constFind(columnName); it != columnIndex.cend())
        return &columns[*it];
    for (const ColumnInfo &c : columns) {
        if (c.name.compare(columnName, Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

QList<ColumnInfo> TableInfo::keyColumns() const
{
    QList<ColumnInfo> key;
    for (const ColumnInfo &c : columns) {
        if (c.keyPosition > 0)
            key.append(c);
    }
    // Key order may differ from column order: A at key position 2 and B at 1 give B, A.
    std::sort(key.begin(), key.end(),
              [](const ColumnInfo &a, const ColumnInfo &b) { return a.keyPosition < b.keyPosition; });
    return key;
}

void SchemaCatalog::addTable(TableInfo table)
{
    // One counter serves all catalogues in the process, so two filled separately do not share a
    // number.
    static std::atomic<quint64> versions{0};
    m_version = ++versions;
    table.name = table.name.toUpper();
    table.columnIndex.clear();
    for (int i = 0; i < table.columns.size(); ++i) {
        ColumnInfo &c = table.columns[i];
        c.name = c.name.toUpper();
        // The first of two names alike, as the scan in TableInfo::column finds it.
        if (!table.columnIndex.contains(c.name))
            table.columnIndex.insert(c.name, i);
        NameUse &use = m_columnNames[c.name];
        // String(8) and then String(20) leave String with size 20; a later Integer clears agreed
        // for good, while type stays String.
        if (use.type == FieldType::Unknown && use.agreed) {
            use.type = c.type;
            use.size = c.size;
        } else if (use.type != c.type) {
            use.agreed = false;
        } else {
            use.size = std::max(use.size, c.size);
        }
        use.anyText = use.anyText || isTextType(c.type);
    }
    m_tables.insert(table.name, std::move(table));
}

const TableInfo *SchemaCatalog::table(const QString &name) const
{
    // Names mostly come as the catalogue keeps them (upper case): found without making a copy.
    auto it = m_tables.constFind(name);
    if (it != m_tables.cend())
        return &it.value();
    it = m_tables.constFind(name.toUpper());
    return it == m_tables.cend() ? nullptr : &it.value();
}

QStringList SchemaCatalog::tableNames() const
{
    QStringList names = m_tables.keys();
    names.sort();
    return names;
}

bool SchemaCatalog::isTextColumnName(const QString &name) const
{
    auto it = m_columnNames.constFind(name.toUpper());
    return it != m_columnNames.cend() && it->anyText;
}

bool SchemaCatalog::isKnownName(const QString &name) const
{
    return m_columnNames.contains(name.toUpper()) || table(name) != nullptr;
}

FieldType SchemaCatalog::typeOfColumnName(const QString &name, int *size) const
{
    auto it = m_columnNames.constFind(name.toUpper());
    // The caller's size is left untouched when the name is missing or its types disagree.
    if (it == m_columnNames.cend() || !it->agreed)
        return FieldType::Unknown;
    if (size)
        *size = it->size;
    return it->type;
}

bool SchemaCatalog::isTextType(FieldType type)
{
    return type == FieldType::String || type == FieldType::WideString || type == FieldType::Memo;
}

} // namespace quorva::appserver
