/*
 * Converts between the text PostgreSQL exchanges and the suite's variants, in both directions.
 * Result cells are read by the oid of their column, with a strict integer parse tried first and a
 * floating-point one behind it for NUMERIC. Parameters are written to suit the oid they are bound
 * to, and a fallback oid can be derived from the variant itself. Nothing is kept between calls, so
 * their order does not matter.
 */
#include "pgvalues.h"

#include "connection.h"
#include "platform/core/timestamptext.h"

#include <QLocale>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <libpq-fe.h>
#include <limits>

namespace quorva::appserver::pgvalues {

namespace {

bool isIntegerOid(unsigned oid)
{
    return oid == Int2Oid || oid == Int4Oid || oid == Int8Oid || oid == OidOid;
}

QByteArray integerText(std::int64_t value)
{
    return QByteArray::number(qlonglong(value));
}

QByteArray doubleText(double value)
{
    if (std::isnan(value))
        return QByteArrayLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity");
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

QByteArray currencyText(Currency value)
{
    const bool negative = value.units < 0;
    // Negating in unsigned arithmetic keeps the lowest 64-bit value valid, where a signed negation
    // would overflow. The sign is added at the end, as -5000 units have a whole part of 0 and must
    // still give "-0.5000".
    const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value.units)
                                                  : static_cast<unsigned long long>(value.units);
    QByteArray text = QByteArray::number(magnitude / 10000ULL);
    const unsigned long long fraction = magnitude % 10000ULL;
    // The padding keeps the place value: 10050 units leave a fraction of 50, written "1.0050" and
    // not "1.50".
    if (fraction != 0)
        text += '.' + QByteArray::number(fraction).rightJustified(4, '0');
    return negative ? '-' + text : text;
}

bool parseTimestamp(const char *s, int size, unsigned oid, DateTime &out)
{
    if (oid == TimeOid) {
        // A time has no date of its own, so "08:30:00" is read as "1899-12-30 08:30:00".
        const QByteArray text = "1899-12-30 " + QByteArray(s, size);
        return timestampFromText(text.constData(), int(text.size()), out);
    }
    int length = size;
    // The search starts at 19, the length of "2024-05-01 10:20:30", so the hyphens of the date are
    // not taken for a zone sign. "2024-05-01 10:20:30.5+00" is cut at index 21, keeping the
    // fraction. The offset is dropped, not applied.
    if (oid == TimestampTzOid) {
        // The session runs in UTC: the zone suffix is "+00" (or "+00:00" style); drop it.
        for (int i = 19; i < size; ++i) {
            if (s[i] == '+' || s[i] == '-') {
                length = i;
                break;
            }
        }
    }
    return timestampFromText(s, length, out);
}

} // namespace

QString portableType(const QString &engineType)
{
    const QString t = engineType.trimmed().toLower();
    // Keeps whatever follows the prefix: "numeric(15,2)" becomes "NUMERIC(15,2)".
    auto withLength = [&](const char *prefix, const char *portable) -> QString {
        const QString rest = t.mid(int(qstrlen(prefix)));
        return QLatin1String(portable) + rest.toUpper();
    };
    // Must be tested before the shorter "character", which would turn "character varying(40)" into
    // "CHAR VARYING(40)".
    if (t.startsWith(QLatin1String("character varying")))
        return withLength("character varying", "VARCHAR");
    if (t.startsWith(QLatin1String("character")))
        return withLength("character", "CHAR");
    // Precision and time zone wording are dropped, so both kinds of timestamp read the same.
    if (t.startsWith(QLatin1String("timestamp")))
        return QStringLiteral("TIMESTAMP");
    if (t == QLatin1String("bytea"))
        return QStringLiteral("BLOB");
    if (t.startsWith(QLatin1String("numeric")))
        return withLength("numeric", "NUMERIC");
    return t.toUpper(); // smallint, integer, bigint, double precision, real, text, date, boolean
}

unsigned naturalOid(const Variant &v)
{
    switch (v.type()) {
    case VarType::Bool:
        return BoolOid;
    case VarType::Int16:
    case VarType::Int32:
    case VarType::Int64:
        return Int8Oid;
    case VarType::Double:
        return Float8Oid;
    case VarType::Currency:
        return NumericOid;
    case VarType::String:
        return TextOid;
    case VarType::DateTime:
        return TimestampOid;
    case VarType::Bytes:
        return ByteaOid;
    default:
        return TextOid; // a null is null whatever its type
    }
}

double parseDouble(const char *s, int size)
{
    // The engine's own text of a number: the shortest form that reads back exactly, which from_chars
    // reads exactly as well, without the locale-proof copy a general parser makes.
    double value = 0;
    const auto [end, error] = std::from_chars(s, s + size, value);
    if (error == std::errc() && end == s + size)
        return value;
    const QByteArray text = QByteArray::fromRawData(s, size);
    if (text == "NaN")
        return std::numeric_limits<double>::quiet_NaN();
    if (text == "Infinity")
        return std::numeric_limits<double>::infinity();
    if (text == "-Infinity")
        return -std::numeric_limits<double>::infinity();
    return text.toDouble();
}

bool parseInteger(const char *s, int size, std::int64_t &out)
{
    // "12.50" stops at the point and returns false, yet out already holds 12, so it may be used
    // only after true.
    const auto [end, error] = std::from_chars(s, s + size, out);
    return error == std::errc() && end == s + size;
}

// SQL null is not recognised here: an empty cell gives false for BOOLEAN and an empty string for
// text, so the caller must sort nulls out first.
Variant naturalValue(const char *s, int size, unsigned oid, const QString &columnName)
{
    switch (oid) {
    case BoolOid:
        return Variant(size > 0 && s[0] == 't');
    case Int2Oid:
    case Int4Oid:
    case Int8Oid:
    case OidOid: {
        std::int64_t i = 0;
        if (parseInteger(s, size, i))
            return Variant(i);
        return Variant(std::int64_t(QByteArray::fromRawData(s, size).toLongLong()));
    }
    case Float4Oid:
    case Float8Oid:
        return Variant(parseDouble(s, size));
    case NumericOid: {
        std::int64_t i = 0;
        // The text decides the type: "12" gives Int64, while "12.00", or a whole number beyond 64
        // bits, gives Double.
        if (parseInteger(s, size, i))
            return Variant(i);
        return Variant(parseDouble(s, size));
    }
    case ByteaOid: {
        size_t length = 0;
        // libpq takes no size here, so s must be zero-terminated. The buffer it allocates is
        // copied, then released with PQfreemem.
        unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(s), &length);
        if (!bytes)
            throw DbError(DbError::Kind::Failed,
                          QStringLiteral("Sin memoria para leer la columna %1").arg(columnName));
        QByteArray out(reinterpret_cast<const char *>(bytes), qsizetype(length));
        PQfreemem(bytes);
        return Variant(out);
    }
    case DateOid:
    case TimeOid:
    case TimestampOid:
    case TimestampTzOid: {
        DateTime d;
        if (parseTimestamp(s, size, oid, d))
            return Variant(d);
        throw DbError(DbError::Kind::Failed,
                      QStringLiteral("El valor '%1' de la columna %2 no es una fecha y hora válida")
                          .arg(QString::fromUtf8(s, size).left(40), columnName));
    }
    default:
        return Variant(QString::fromUtf8(s, size));
    }
}

// A value in the text form of the parameter's type (binary for BYTEA).
void encode(const Variant &v, unsigned oid, QByteArray &data, int &format)
{
    format = 0;
    switch (v.type()) {
    case VarType::Bool:
        // Integer parameters do not accept "t" or "f", hence the digits for other types.
        data = oid == BoolOid ? QByteArray(v.toBool() ? "t" : "f") : QByteArray(v.toBool() ? "1" : "0");
        return;
    case VarType::Int16:
    case VarType::Int32:
    case VarType::Int64:
        data = oid == BoolOid ? QByteArray(v.toInt64() != 0 ? "t" : "f") : integerText(v.toInt64());
        return;
    case VarType::Double: {
        // The 9.2e18 limit lies just below 2^63, so the cast to 64 bits cannot overflow. A
        // fractional 2.5 keeps its decimals even for an integer parameter.
        const double d = v.toDouble();
        // A whole number for an integer parameter, as the value it is ("5", not "5.0").
        if (isIntegerOid(oid) && std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
            data = integerText(std::int64_t(d));
        else
            data = doubleText(d);
        return;
    }
    case VarType::Currency:
        data = currencyText(v.toCurrency());
        return;
    case VarType::String:
        data = v.toString().toUtf8();
        // For BYTEA the UTF-8 bytes go in binary, so a backslash in them is not read as an escape.
        format = oid == ByteaOid ? 1 : 0;
        return;
    case VarType::DateTime:
        // A numeric parameter receives the date-time as its count of days.
        if (oid == Float8Oid || oid == NumericOid || oid == Float4Oid)
            data = doubleText(v.toDateTime().toDays());
        else
            data = timestampToText(v.toDateTime()).toLatin1();
        return;
    case VarType::Bytes:
        data = v.toBytes();
        format = 1;
        return;
    default:
        // data keeps what the caller passed in, so an array that is reused must be cleared first.
        return;
    }
}

} // namespace quorva::appserver::pgvalues
