#include "provider.h"

#include <QRegularExpression>
#include <array>
#include <utility>

namespace quorva {

namespace {

// The wire names are spelled out rather than derived from the enum's order, so reordering or extending
// the enum can never change what an older peer reads.
constexpr std::array<std::pair<FieldType, const char *>, 15> typeNames{{
    {FieldType::Unknown, "Unknown"},
    {FieldType::String, "String"},
    {FieldType::WideString, "WideString"},
    {FieldType::SmallInt, "SmallInt"},
    {FieldType::Integer, "Integer"},
    {FieldType::LargeInt, "LargeInt"},
    {FieldType::Float, "Float"},
    {FieldType::Currency, "Currency"},
    {FieldType::Boolean, "Boolean"},
    {FieldType::Date, "Date"},
    {FieldType::Time, "Time"},
    {FieldType::DateTime, "DateTime"},
    {FieldType::Memo, "Memo"},
    {FieldType::Blob, "Blob"},
    {FieldType::Graphic, "Graphic"},
}};

} // namespace

QString fieldTypeName(FieldType type)
{
    for (const auto &[t, name] : typeNames) {
        if (t == type)
            return QString::fromLatin1(name);
    }
    return QStringLiteral("Unknown");
}

FieldType fieldTypeFromName(const QString &name)
{
    for (const auto &[t, n] : typeNames) {
        if (name == QLatin1String(n))
            return t;
    }
    return FieldType::Unknown;
}

FieldType fieldTypeOfDeclared(const QString &declaredType, int *size)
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

} // namespace quorva
