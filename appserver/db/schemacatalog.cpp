#include "schemacatalog.h"

#include <QRegularExpression>
#include <algorithm>
#include <atomic>

namespace quorva::appserver {

const ColumnInfo *TableInfo::column(const QString &columnName) const
{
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
    std::sort(key.begin(), key.end(),
              [](const ColumnInfo &a, const ColumnInfo &b) { return a.keyPosition < b.keyPosition; });
    return key;
}

void SchemaCatalog::addTable(TableInfo table)
{
    static std::atomic<quint64> versions{0};
    m_version = ++versions;
    table.name = table.name.toUpper();
    for (ColumnInfo &c : table.columns) {
        c.name = c.name.toUpper();
        NameUse &use = m_columnNames[c.name];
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
    auto it = m_tables.constFind(name.toUpper());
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
    if (it == m_columnNames.cend() || !it->agreed)
        return FieldType::Unknown;
    if (size)
        *size = it->size;
    return it->type;
}

FieldType SchemaCatalog::fieldTypeOf(const QString &declaredType, int *size)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*([A-Za-z ]+?)\s*(?:\(\s*(\d+)[^)]*\))?\s*$)"));
    if (size)
        *size = 0;
    const QRegularExpressionMatch m = pattern.match(declaredType);
    if (!m.hasMatch())
        return FieldType::Unknown;
    const QString base = m.captured(1).simplified().toUpper();
    const int length = m.captured(2).toInt();
    if (base == QLatin1String("VARCHAR") || base == QLatin1String("CHARACTER VARYING") ||
        base == QLatin1String("CHAR") || base == QLatin1String("CHARACTER")) {
        if (size)
            *size = length;
        return FieldType::String;
    }
    if (base == QLatin1String("SMALLINT"))
        return FieldType::SmallInt;
    if (base == QLatin1String("INTEGER") || base == QLatin1String("INT"))
        return FieldType::Integer;
    if (base == QLatin1String("BIGINT"))
        return FieldType::LargeInt;
    if (base == QLatin1String("DOUBLE PRECISION") || base == QLatin1String("DOUBLE") ||
        base == QLatin1String("REAL") || base == QLatin1String("FLOAT") || base == QLatin1String("NUMERIC"))
        return FieldType::Float;
    if (base == QLatin1String("TIMESTAMP") || base == QLatin1String("DATETIME"))
        return FieldType::DateTime;
    if (base == QLatin1String("DATE"))
        return FieldType::DateTime; // the suite's dates always carry a time of day, midnight when none
    if (base == QLatin1String("TEXT"))
        return FieldType::Memo;
    if (base == QLatin1String("BLOB") || base == QLatin1String("BYTEA"))
        return FieldType::Blob;
    return FieldType::Unknown;
}

bool SchemaCatalog::isTextType(FieldType type)
{
    return type == FieldType::String || type == FieldType::WideString || type == FieldType::Memo;
}

} // namespace quorva::appserver
