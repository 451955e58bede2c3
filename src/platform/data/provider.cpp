#include "provider.h"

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

} // namespace quorva
