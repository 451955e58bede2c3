#include "variant.h"

#include "exception.h"
#include "format.h"

#include <cmath>
#include <limits>

namespace quorva {

namespace {

// Merges one lambda per alternative into a single callable for std::visit, so an alternative
// without a matching lambda fails to compile unless it converts to another one's parameter.
template<class... Ts>
struct Overloaded : Ts...
{
    using Ts::operator()...;
};
template<class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Accepts only the two words, in any case and with white space around them. Numeric text gives
// false here and is left to toBool(), which tries it as a number next.
bool parseBoolText(const QString &text, bool &out)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        out = true;
        return true;
    }
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        out = false;
        return true;
    }
    return false;
}

} // namespace

Currency Currency::fromDouble(double value)
{
    // Currency counts ten-thousandths: 1.23456 scales to 12345.6 and is stored as 12346 units. The
    // bound lies just under the 64-bit maximum, so the cast below is defined; the finiteness test
    // also catches NaN and a product that overflowed.
    const double scaled = value * 10000.0;
    if (!std::isfinite(scaled) || std::fabs(scaled) > 9.2e18)
        throw EVariantTypeCastError(QStringLiteral("Arithmetic overflow"));
    return Currency{static_cast<std::int64_t>(std::nearbyint(scaled))};
}

Variant::Variant(const VariantList &items)
    : m_value(std::make_shared<VariantList>(items))
{}

Variant::Variant(VariantList &&items)
    : m_value(std::make_shared<VariantList>(std::move(items)))
{}

Variant::Variant(std::initializer_list<Variant> items)
    : m_value(std::make_shared<VariantList>(items))
{}

Variant Variant::null()
{
    Variant v;
    v.m_value = NullTag{};
    return v;
}

// Creates count default-constructed elements; a negative count gives an empty array instead of
// reaching the list's constructor.
Variant Variant::array(int count)
{
    Variant v;
    v.m_value = std::make_shared<VariantList>(count < 0 ? 0 : count);
    return v;
}

// These names also appear in the messages of castError() and in debugText(), so changing one
// changes both texts.
QString Variant::typeName() const
{
    switch (type()) {
    case VarType::Empty:
        return QStringLiteral("Empty");
    case VarType::Null:
        return QStringLiteral("Null");
    case VarType::Bool:
        return QStringLiteral("Boolean");
    case VarType::Int16:
        return QStringLiteral("Smallint");
    case VarType::Int32:
        return QStringLiteral("Integer");
    case VarType::Int64:
        return QStringLiteral("Int64");
    case VarType::Double:
        return QStringLiteral("Double");
    case VarType::Currency:
        return QStringLiteral("Currency");
    case VarType::String:
        return QStringLiteral("String");
    case VarType::DateTime:
        return QStringLiteral("Date");
    case VarType::Bytes:
        return QStringLiteral("Bytes");
    case VarType::Array:
        return QStringLiteral("Array Variant");
    }
    return QStringLiteral("Unknown");
}

bool Variant::isNumeric() const
{
    switch (type()) {
    case VarType::Int16:
    case VarType::Int32:
    case VarType::Int64:
    case VarType::Double:
    case VarType::Currency:
        return true;
    default:
        return false;
    }
}

// Unlike isNumeric(), this includes Bool. operator== relies on it to choose exact integer
// comparison over comparison as doubles.
bool Variant::isOrdinal() const
{
    switch (type()) {
    case VarType::Bool:
    case VarType::Int16:
    case VarType::Int32:
    case VarType::Int64:
        return true;
    default:
        return false;
    }
}

void Variant::castError(const char *target) const
{
    throw EVariantTypeCastError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                                    .arg(typeName(), QString::fromLatin1(target)));
}

QString Variant::toString() const
{
    // Empty becomes "", while Null and arrays raise. The two raising lambdas spell out QString as
    // their return type because std::visit needs the same type from every branch, and a body that
    // only throws would deduce void.
    return std::visit(Overloaded{
                          [](std::monostate) { return QString(); },
                          [this](NullTag) -> QString { castError("String"); },
                          [](bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); },
                          [](std::int16_t i) { return QString::number(i); },
                          [](std::int32_t i) { return QString::number(i); },
                          [](std::int64_t i) { return QString::number(i); },
                          [](double d) { return floatToStr(d); },
                          [](Currency c) { return currToStr(c); },
                          [](const QString &s) { return s; },
                          [](const DateTime &d) { return dateTimeToStr(d); },
                          [](const QByteArray &b) { return QString::fromUtf8(b); },
                          [this](const ArrayPtr &) -> QString { castError("String"); },
                      },
                      m_value);
}

bool Variant::toBool() const
{
    switch (type()) {
    case VarType::Empty:
        return false;
    case VarType::Bool:
        return std::get<bool>(m_value);
    case VarType::Int16:
    case VarType::Int32:
    case VarType::Int64:
        return toInt64() != 0;
    case VarType::Double:
        return std::get<double>(m_value) != 0.0;
    case VarType::Currency:
        return std::get<Currency>(m_value).units != 0;
    case VarType::DateTime:
        return !std::get<DateTime>(m_value).isZero();
    case VarType::String: {
        const QString &s = std::get<QString>(m_value);
        bool b = false;
        // The words are tried before numbers, so "False" is false, "0" is false and "2" is true;
        // text that is neither raises.
        if (parseBoolText(s, b))
            return b;
        double d = 0;
        if (tryStrToFloat(s, d))
            return d != 0.0;
        castError("Boolean");
    }
    default:
        castError("Boolean");
    }
}

std::int64_t Variant::toInt64() const
{
    switch (type()) {
    case VarType::Empty:
        return 0;
    case VarType::Bool:
        return std::get<bool>(m_value) ? -1 : 0;
    case VarType::Int16:
        return std::get<std::int16_t>(m_value);
    case VarType::Int32:
        return std::get<std::int32_t>(m_value);
    case VarType::Int64:
        return std::get<std::int64_t>(m_value);
    case VarType::Double:
    case VarType::Currency:
    case VarType::DateTime: {
        const double d = toDouble();
        // Doubles at or beyond the bound, infinities and NaN raise before rounding, since none of
        // them can be relied on to fit 64 bits.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
            throw EVariantTypeCastError(QStringLiteral("Arithmetic overflow"));
        return roundHalfEvenToInt(d);
    }
    case VarType::String: {
        const QString &s = std::get<QString>(m_value);
        std::int64_t i = 0;
        // Integer parsing goes first so that long numbers keep every digit; a double holds whole
        // numbers exactly only up to 2^53. Text too large for the bound ends in the cast error,
        // not in the overflow error of the numeric types.
        if (tryStrToInt(s, i))
            return i;
        double d = 0;
        if (tryStrToFloat(s, d) && std::fabs(d) < 9.2e18)
            return roundHalfEvenToInt(d);
        castError("Integer");
    }
    default:
        castError("Integer");
    }
}

int Variant::toInt() const
{
    const std::int64_t v = toInt64();
    // The range is tested on the 64-bit value, before narrowing: 3000000000 raises instead of
    // wrapping to a negative number.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw EVariantTypeCastError(QStringLiteral("Arithmetic overflow"));
    return static_cast<int>(v);
}

std::int16_t Variant::toInt16() const
{
    const std::int64_t v = toInt64();
    if (v < std::numeric_limits<std::int16_t>::min() || v > std::numeric_limits<std::int16_t>::max())
        throw EVariantTypeCastError(QStringLiteral("Arithmetic overflow"));
    return static_cast<std::int16_t>(v);
}

double Variant::toDouble() const
{
    switch (type()) {
    case VarType::Empty:
        return 0.0;
    case VarType::Bool:
        return std::get<bool>(m_value) ? -1.0 : 0.0;
    case VarType::Int16:
        return std::get<std::int16_t>(m_value);
    case VarType::Int32:
        return std::get<std::int32_t>(m_value);
    case VarType::Int64:
        return static_cast<double>(std::get<std::int64_t>(m_value));
    case VarType::Double:
        return std::get<double>(m_value);
    case VarType::Currency:
        return std::get<Currency>(m_value).toDouble();
    case VarType::DateTime:
        return std::get<DateTime>(m_value).toDays();
    case VarType::String: {
        double d = 0;
        if (tryStrToFloat(std::get<QString>(m_value), d))
            return d;
        castError("Double");
    }
    default:
        castError("Double");
    }
}

Currency Variant::toCurrency() const
{
    switch (type()) {
    case VarType::Currency:
        return std::get<Currency>(m_value);
    case VarType::Int16:
    case VarType::Int32:
    case VarType::Int64:
        return Currency{toInt64() * 10000};
    default:
        if (isNull() || isArray() || type() == VarType::Bytes)
            castError("Currency");
        return Currency::fromDouble(toDouble());
    }
}

DateTime Variant::toDateTime() const
{
    switch (type()) {
    case VarType::Empty:
        return DateTime();
    case VarType::DateTime:
        return std::get<DateTime>(m_value);
    case VarType::Int16:
    case VarType::Int32:
    case VarType::Int64:
    case VarType::Double:
    case VarType::Currency:
        return DateTime::fromDays(toDouble());
    case VarType::String: {
        DateTime d;
        if (tryStrToDateTime(std::get<QString>(m_value), d))
            return d;
        castError("Date");
    }
    default:
        castError("Date");
    }
}

QByteArray Variant::toBytes() const
{
    switch (type()) {
    case VarType::Empty:
        return {};
    case VarType::Bytes:
        return std::get<QByteArray>(m_value);
    case VarType::String:
        // UTF-8 matches the decoding in toString(), so text turned into bytes reads back
        // unchanged.
        return std::get<QString>(m_value).toUtf8();
    default:
        castError("Bytes");
    }
}

VariantList Variant::toList() const
{
    if (!isArray())
        castError("Array Variant");
    return *std::get<ArrayPtr>(m_value);
}

const VariantList &Variant::items() const
{
    // Non-arrays share one static empty list, so callers can loop over the reference without a
    // type check. For an array the reference points into the shared storage and must not outlive
    // it.
    static const VariantList none;
    return isArray() ? *std::get<ArrayPtr>(m_value) : none;
}

int Variant::arraySize() const
{
    if (!isArray())
        return 0;
    return static_cast<int>(std::get<ArrayPtr>(m_value)->size());
}

const Variant &Variant::at(int index) const
{
    if (!isArray() || index < 0 || index >= arraySize())
        throw EVariantTypeCastError(QStringLiteral("Variant or safe array index out of bounds"));
    return std::get<ArrayPtr>(m_value)->at(index);
}

Variant &Variant::operator[](int index)
{
    if (!isArray() || index < 0 || index >= arraySize())
        throw EVariantTypeCastError(QStringLiteral("Variant or safe array index out of bounds"));
    ArrayPtr &p = std::get<ArrayPtr>(m_value);
    // Detaches when another variant shares the list: after b = a, writing b[0] leaves a[0] alone.
    // Nested arrays stay shared by the copy and detach in turn when indexed for writing. Use the
    // returned reference before copying the variant again, because the new copy shares this
    // storage.
    if (p.use_count() > 1)
        p = std::make_shared<VariantList>(*p);
    return (*p)[index];
}

void Variant::append(const Variant &value)
{
    if (!isArray())
        castError("Array Variant");
    // Hold the value before detaching: when it is this array itself (a.append(a)), the copy shares the
    // storage, so the array detaches and receives its old contents as an element instead of a pointer
    // to itself, which would be a cycle that neither frees nor compares.
    const Variant item = value;
    ArrayPtr &p = std::get<ArrayPtr>(m_value);
    if (p.use_count() > 1)
        p = std::make_shared<VariantList>(*p);
    p->append(item);
}

// Gives Bool, numbers and dates a common scale, with dates as days. For other types ok becomes
// false and the returned 0 means nothing.
double Variant::numberForCompare(bool &ok) const
{
    ok = true;
    if (isNumeric() || type() == VarType::Bool)
        return toDouble();
    if (type() == VarType::DateTime)
        return std::get<DateTime>(m_value).toDays();
    ok = false;
    return 0;
}

bool Variant::operator==(const Variant &other) const
{
    const VarType a = type(), b = other.type();
    // Null equals only Null and Empty only Empty, so Empty differs from both 0 and "". Settling
    // them first keeps them out of the numeric steps below.
    if (a == VarType::Null || b == VarType::Null)
        return a == b;
    if (a == VarType::Empty || b == VarType::Empty)
        return a == b;
    if (a == VarType::Array || b == VarType::Array) {
        if (a != b || arraySize() != other.arraySize())
            return false;
        for (int i = 0; i < arraySize(); ++i)
            if (at(i) != other.at(i))
                return false;
        return true;
    }
    if (a == VarType::String && b == VarType::String)
        return std::get<QString>(m_value) == std::get<QString>(other.m_value);
    if (a == VarType::DateTime && b == VarType::DateTime)
        return std::get<DateTime>(m_value) == std::get<DateTime>(other.m_value);
    // With bytes settled here, only Bool, numbers, dates and text remain, and not two texts. If
    // the numeric comparison below does not apply, exactly one side is text, which the final
    // std::get<QString> depends on.
    if (a == VarType::Bytes || b == VarType::Bytes)
        return a == b && std::get<QByteArray>(m_value) == std::get<QByteArray>(other.m_value);
    bool okA = false, okB = false;
    const double x = numberForCompare(okA);
    const double y = other.numberForCompare(okB);
    if (okA && okB) {
        // Whole numbers compare as 64-bit integers, because 9007199254740993 and 9007199254740992
        // become the same double.
        if (isOrdinal() && other.isOrdinal())
            return toInt64() == other.toInt64();
        return x == y;
    }
    // Text against a number: the text is read as a number, as the suite's comparison does; text that is
    // not a number is simply different.
    const Variant &text = a == VarType::String ? *this : other;
    const double number = a == VarType::String ? y : x;
    double parsed = 0;
    return tryStrToFloat(std::get<QString>(text.m_value), parsed) && parsed == number;
}

bool Variant::isIdentical(const Variant &other) const
{
    if (type() != other.type())
        return false;
    // Arrays need their own walk: comparing m_value would compare the pointers, and two separate
    // lists with the same contents would differ.
    if (isArray()) {
        if (arraySize() != other.arraySize())
            return false;
        for (int i = 0; i < arraySize(); ++i)
            if (!at(i).isIdentical(other.at(i)))
                return false;
        return true;
    }
    if (type() == VarType::Double) {
        const double x = std::get<double>(m_value), y = std::get<double>(other.m_value);
        // NaN never equals itself, so without the second test a variant holding NaN would not be
        // identical to its own copy.
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    return m_value == other.m_value;
}

QString Variant::debugText() const
{
    switch (type()) {
    case VarType::Empty:
        return QStringLiteral("Empty");
    case VarType::Null:
        return QStringLiteral("Null");
    case VarType::Array: {
        QStringList parts;
        for (int i = 0; i < arraySize(); ++i)
            parts << at(i).debugText();
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case VarType::DateTime:
        return QStringLiteral("Date(%1)").arg(std::get<DateTime>(m_value).toIsoString());
    case VarType::Double:
        // Seventeen significant digits tell any two different doubles apart; 0.1 prints as
        // 0.10000000000000001.
        return QStringLiteral("Double(%1)").arg(std::get<double>(m_value), 0, 'g', 17);
    case VarType::Bytes:
        return QStringLiteral("Bytes(%1)").arg(QString::fromLatin1(std::get<QByteArray>(m_value).toHex()));
    default:
        return QStringLiteral("%1(%2)").arg(typeName(), toString());
    }
}

QString varToStr(const Variant &value)
{
    // Null must be caught before toString(), which raises for it. Arrays still raise.
    return value.isNullOrEmpty() ? QString() : value.toString();
}

} // namespace quorva
