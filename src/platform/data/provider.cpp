#include "provider.h"

#include <QRegularExpression>
#include <array>
#include <string_view>
#include <utility>

namespace quorva {

namespace {

// The wire names are spelled out rather than derived from the enum's order, so reordering or extending
// the enum can never change what an older peer reads.
// Kept as UTF-16 so that a name is handed out over the static text itself: every column of every packet
// crosses the wire by its type's name.
constexpr std::array<std::pair<FieldType, std::u16string_view>, 15> typeNames{{
    {FieldType::Unknown, u"Unknown"},
    {FieldType::String, u"String"},
    {FieldType::WideString, u"WideString"},
    {FieldType::SmallInt, u"SmallInt"},
    {FieldType::Integer, u"Integer"},
    {FieldType::LargeInt, u"LargeInt"},
    {FieldType::Float, u"Float"},
    {FieldType::Currency, u"Currency"},
    {FieldType::Boolean, u"Boolean"},
    {FieldType::Date, u"Date"},
    {FieldType::Time, u"Time"},
    {FieldType::DateTime, u"DateTime"},
    {FieldType::Memo, u"Memo"},
    {FieldType::Blob, u"Blob"},
    {FieldType::Graphic, u"Graphic"},
}};

} // namespace

QString fieldTypeName(FieldType type)
{
    for (const auto &[t, name] : typeNames) {
        if (t == type)
            return QString::fromRawData(reinterpret_cast<const QChar *>(name.data()),
                                        static_cast<qsizetype>(name.size()));
    }
    return QStringLiteral("Unknown");
}

FieldType fieldTypeFromName(const QString &name)
{
    for (const auto &[t, n] : typeNames) {
        if (QStringView(name) == QStringView(n.data(), static_cast<qsizetype>(n.size())))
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

DataPacket IProviderServer::fetchInto(const QString &provider, const QString &commandText, ParamList &params,
                                      RowWriter &rows)
{
    DataPacket packet = fetch(provider, commandText, params);
    writeRows(packet.rows, rows);
    packet.rows.clear();
    return packet;
}

void writeRows(const QList<VariantList> &rows, RowWriter &out)
{
    for (const VariantList &row : rows) {
        out.beginRow(int(row.size()));
        for (const Variant &value : row)
            out.value(value);
    }
}

} // namespace quorva
