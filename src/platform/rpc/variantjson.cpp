/*
 * Turns Variants into JSON values and back, wrapping the types plain JSON cannot express in an
 * object with one tag key. Writing is a single recursive switch. Reading enters through parse() or
 * fromJson() and meets in fromValue(), which recurses into arrays and passes objects to
 * fromTagged(). The two entries differ in one argument: parse() also hands over a list of the
 * number literals in its text, and reading takes one entry from it per JSON number, so both must
 * stay in step. Input that reading refuses ends in invalid(), which throws.
 */
#include "variantjson.h"

#include "platform/core/exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QVariant>
#include <cmath>
#include <limits>

namespace quorva {

namespace {

[[noreturn]] void invalid(const QString &what)
{
    throw Exception(QStringLiteral("Valor JSON no válido: ") + what);
}

// QJsonDocument holds just an array or an object at the top, so the value is wrapped in an array
// and the brackets are cut off again: 5 becomes [5], then 5.
QString compact(const QJsonValue &value)
{
    const QJsonDocument doc(QJsonArray{value});
    QString text = QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
    return text.mid(1, text.size() - 2);
}

QString currencyText(Currency value)
{
    // Through unsigned arithmetic so that the most negative amount has a magnitude too.
    const bool negative = value.units < 0;
    const std::uint64_t magnitude =
        negative ? std::uint64_t(0) - std::uint64_t(value.units) : std::uint64_t(value.units);
    // Units are ten-thousandths: 12345600 splits into 1234 and 5600. The padding to four digits
    // matters for small amounts: -5 units give 0 and 5, written "-0.0005". The sign is written
    // apart because a quotient of 0 could not carry it.
    return QStringLiteral("%1%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(magnitude / 10000)
        .arg(uint(magnitude % 10000), 4, 10, QLatin1Char('0'));
}

Currency currencyFromText(const QString &text)
{
    // At most four decimals are taken, so a fifth one is refused rather than rounded. A digit is
    // needed on both sides of the point: ".5" and "5." do not match.
    static const QRegularExpression pattern(QStringLiteral("^(-?)(\\d{1,15})(?:\\.(\\d{1,4}))?$"));
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        invalid(QStringLiteral("'%1' no es un importe (se espera por ejemplo \"1234.5600\")").arg(text));
    // Filling up on the right gives the decimals their weight: "12.5" captures "5", which becomes
    // "5000", and the magnitude is 12 * 10000 + 5000 = 125000 units. Without decimals the capture
    // is empty and becomes "0000".
    const QString fraction = m.captured(3).leftJustified(4, QLatin1Char('0'));
    // Fifteen digits times 10 000 still fits an unsigned 64-bit number, so the range check comes after.
    const std::uint64_t magnitude = m.captured(2).toULongLong() * 10000 + fraction.toULongLong();
    const bool negative = !m.captured(1).isEmpty();
    // The negative side of a signed 64-bit number reaches one unit further, so
    // 922337203685477.5808 is accepted with a minus sign and refused without it.
    const std::uint64_t limit = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    if (magnitude > limit)
        invalid(QStringLiteral("el importe '%1' excede el rango de la moneda").arg(text));
    return Currency{negative ? std::int64_t(std::uint64_t(0) - magnitude) : std::int64_t(magnitude)};
}

// The JSON reader keeps every whole number as an exact integer, also one written "3.0" or "1e3", so only the
// text can tell that a double was meant. This lists the number literals of a text in order of appearance,
// noting which had a fraction or an exponent; reading meets the numbers in the same order, because arrays
// keep theirs and a tagged object has a single key. Without the text (fromJson) whole numbers read as
// integers.
class NumberLiterals
{
public:
    // A loose scan is enough because parse() builds the list after the JSON reader has accepted
    // the text. For [2, 3.0, 1e3] the list is false, true, true.
    explicit NumberLiterals(const QString &text)
    {
        bool inString = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (inString) {
                // Skips the escaped character too. Otherwise the quote in \" would seem to end the
                // string, and digits after it would be listed as numbers.
                if (c == QLatin1Char('\\'))
                    ++i;
                else if (c == QLatin1Char('"'))
                    inString = false;
            } else if (c == QLatin1Char('"')) {
                inString = true;
            } else if (c == QLatin1Char('-') || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
                bool withFraction = false;
                for (; i < text.size(); ++i) {
                    const QChar d = text.at(i);
                    if (d == QLatin1Char('.') || d == QLatin1Char('e') || d == QLatin1Char('E'))
                        withFraction = true;
                    else if (d != QLatin1Char('-') && d != QLatin1Char('+') &&
                             !(d >= QLatin1Char('0') && d <= QLatin1Char('9')))
                        break;
                }
                // The inner loop stopped one past the literal and the outer loop advances again,
                // so step back to the literal's last character.
                --i;
                m_fraction.append(withFraction);
            }
        }
    }

    // Takes the next literal; true when it was written with a fraction or an exponent.
    bool nextHasFraction() { return m_next < m_fraction.size() && m_fraction.at(m_next++); }

private:
    QList<bool> m_fraction;
    // Index of the next entry to hand out. Once the list is used up it stays put and
    // nextHasFraction() answers false.
    qsizetype m_next = 0;
};

// Uses up one entry as well as answering, so it must run exactly once per number read. A null list
// means there is no text to consult, and the answer is false.
bool takeFraction(NumberLiterals *literals)
{
    return literals && literals->nextHasFraction();
}

// A whole number that fits 64 bits, exactly as written.
bool exactInteger(const QJsonValue &value, std::int64_t &out)
{
    if (!value.isDouble())
        return false;
    // isDouble() is true for any JSON number; the variant's type tells whether it is held as a
    // 64-bit integer, which a trip through double could round beyond 2^53.
    const QVariant v = value.toVariant();
    if (v.typeId() == QMetaType::LongLong) {
        out = v.toLongLong();
        return true;
    }
    const double d = value.toDouble();
    // The bound lies a little under 2^63 (about 9.223e18), so the conversion below cannot
    // overflow.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) {
        out = std::int64_t(d);
        return true;
    }
    return false;
}

Variant fromTagged(const QJsonObject &object, NumberLiterals *literals)
{
    // Checked first because begin() below needs an element to point at.
    if (object.size() != 1)
        invalid(QStringLiteral("objeto %1: se espera una sola clave $date, $empty, $bytes, $currency, "
                               "$int16, $int64 o $double")
                    .arg(compact(object)));
    const QString key = object.begin().key();
    const QJsonValue value = object.begin().value();
    // Must happen before the branches. In [{"$int64": 1.0}, 2] the entries are true and false; if
    // the first were left in the list, the 2 would take it and come out as a Double.
    if (value.isDouble())
        takeFraction(literals); // the type is the key's, whatever the number looked like
    std::int64_t integer = 0;
    if (key == QLatin1String("$empty")) {
        if (value != QJsonValue(true))
            invalid(QStringLiteral("$empty debe ser true"));
        return Variant();
    }
    if (key == QLatin1String("$date")) {
        DateTime dt;
        if (!value.isString() || !DateTime::fromIsoString(value.toString(), dt))
            invalid(QStringLiteral("%1 no es una fecha \"YYYY-MM-DDTHH:MM:SS.mmm\"").arg(compact(value)));
        return Variant(dt);
    }
    if (key == QLatin1String("$bytes")) {
        if (!value.isString())
            invalid(QStringLiteral("$bytes debe ser texto en base64"));
        // Without the abort option the decoder skips characters that are not base64 and returns
        // whatever the rest yields.
        const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            invalid(QStringLiteral("$bytes debe ser texto en base64"));
        return Variant(decoded.decoded);
    }
    if (key == QLatin1String("$currency")) {
        // Text keeps all its digits; a JSON number passes through a double, which cannot hold
        // every large amount exactly.
        if (value.isString())
            return Variant(currencyFromText(value.toString()));
        if (value.isDouble())
            return Variant(Currency::fromDouble(value.toDouble()));
        invalid(QStringLiteral("$currency debe ser un número o un texto decimal"));
    }
    if (key == QLatin1String("$int16")) {
        // The range tests rely on exactInteger() having succeeded, since integer is still 0
        // otherwise.
        if (!exactInteger(value, integer) || integer < std::numeric_limits<std::int16_t>::min() ||
            integer > std::numeric_limits<std::int16_t>::max())
            invalid(QStringLiteral("$int16 debe ser un entero entre -32768 y 32767"));
        return Variant(std::int16_t(integer));
    }
    if (key == QLatin1String("$int64")) {
        if (!exactInteger(value, integer))
            invalid(QStringLiteral("$int64 debe ser un entero"));
        return Variant(integer);
    }
    if (key == QLatin1String("$double")) {
        if (!value.isDouble())
            invalid(QStringLiteral("$double debe ser un número"));
        return Variant(value.toDouble());
    }
    invalid(QStringLiteral("clave desconocida '%1'").arg(key));
}

} // namespace

QJsonValue VariantJson::toJson(const Variant &value)
{
    switch (value.type()) {
    case VarType::Empty:
        return QJsonObject{{QStringLiteral("$empty"), true}};
    case VarType::Null:
        return QJsonValue(QJsonValue::Null);
    case VarType::Bool:
        return value.toBool();
    case VarType::Int16:
    case VarType::Int32:
    case VarType::Int64:
        // The three widths share one plain form, so the width is not kept: an Int16 7 reads back
        // as an Int32 7.
        return QJsonValue(qint64(value.toInt64()));
    case VarType::Double:
        return value.toDouble();
    case VarType::Currency:
        return QJsonObject{{QStringLiteral("$currency"), currencyText(value.toCurrency())}};
    case VarType::DateTime:
        return QJsonObject{{QStringLiteral("$date"), value.toDateTime().toIsoString()}};
    case VarType::String:
        return value.toString();
    case VarType::Bytes:
        return QJsonObject{{QStringLiteral("$bytes"), QString::fromLatin1(value.toBytes().toBase64())}};
    case VarType::Array: {
        QJsonArray array;
        for (int i = 0; i < value.arraySize(); ++i)
            array.append(toJson(value.at(i)));
        return array;
    }
    }
    // The switch has no default, so a compiler can warn when a VarType is added without a case.
    // This covers a value that matches none.
    return QJsonValue(QJsonValue::Null);
}

namespace {

Variant fromValue(const QJsonValue &value, NumberLiterals *literals)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return Variant::null();
    case QJsonValue::Bool:
        return Variant(value.toBool());
    case QJsonValue::Double: {
        std::int64_t integer = 0;
        // takeFraction() has to stay first, because || stops at the first true. For [2.5, 3],
        // testing the type first would settle 2.5 without using its entry, and the 3 would then
        // take it and become a Double.
        if (takeFraction(literals) || value.toVariant().typeId() != QMetaType::LongLong ||
            !exactInteger(value, integer))
            return Variant(value.toDouble());
        // 2147483647 still becomes an Int32, 2147483648 an Int64.
        if (integer >= std::numeric_limits<std::int32_t>::min() &&
            integer <= std::numeric_limits<std::int32_t>::max())
            return Variant(int(integer));
        return Variant(integer);
    }
    case QJsonValue::String:
        return Variant(value.toString());
    case QJsonValue::Array: {
        VariantList items;
        for (const QJsonValue &item : value.toArray())
            items.append(fromValue(item, literals));
        return Variant(items);
    }
    case QJsonValue::Object:
        return fromTagged(value.toObject(), literals);
    // Qt gives an undefined value for, say, a key an object lacks; it is refused rather than taken
    // for null.
    case QJsonValue::Undefined:
        break;
    }
    invalid(QStringLiteral("valor indefinido"));
}

} // namespace

Variant VariantJson::fromJson(const QJsonValue &value)
{
    return fromValue(value, nullptr);
}

Variant VariantJson::parse(const QString &text)
{
    // The JSON reader only takes an array or an object at the top, so the value is read as the only element
    // of an array; offsets in messages are shifted back by the added bracket.
    QJsonParseError error;
    const QJsonDocument doc =
        QJsonDocument::fromJson((QLatin1Char('[') + text + QLatin1Char(']')).toUtf8(), &error);
    if (doc.isNull())
        invalid(QStringLiteral("%1 en la posición %2 de '%3'")
                    .arg(error.errorString())
                    .arg(qMax(0, error.offset - 1))
                    .arg(text));
    const QJsonArray array = doc.array();
    // The added brackets make an empty text and "1,2" valid arrays, of none and two elements, so
    // the count has to be checked here.
    if (array.size() != 1)
        invalid(QStringLiteral("'%1' debe ser un solo valor").arg(text));
    NumberLiterals literals(text);
    return fromValue(array.at(0), &literals);
}

} // namespace quorva
