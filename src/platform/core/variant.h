#pragma once

#include "datetime.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <variant>

namespace quorva {

class Variant;
using VariantList = QList<Variant>;

// Money as the suite keeps it: a 64-bit count of ten-thousandths, so sums of amounts are exact.
struct Currency
{
    std::int64_t units = 0; // value × 10 000
    static Currency fromDouble(double value);
    double toDouble() const { return static_cast<double>(units) / 10000.0; }
    auto operator<=>(const Currency &) const = default;
};

enum class VarType {
    Empty, // unassigned: a parameter or field that was never given a value
    Null,  // a database NULL: known to have no value
    Bool,
    Int16,
    Int32,
    Int64,
    Double,
    Currency,
    String,
    DateTime,
    Bytes,
    Array,
};

// The value type that crosses every boundary of the module: field values, parameters, server-method
// arguments and replies. Unassigned and null are different values and stay so across the wire.
//
// Conversions follow the suite's variant rules: unassigned reads as 0, "" or false; null cannot be read
// as anything and raises EVariantTypeCastError naming both types ("Could not convert variant of type
// (Null) into type (Integer)"); text is read as a number or a date through the process-wide format
// settings; a double becomes an integer by rounding half to even; true reads as -1 as a number.
//
// Arrays have lower bound 0 and value semantics (copy on write), so passing one by value is cheap and
// changing a copy never changes the original.
class Variant
{
public:
    Variant() = default;
    Variant(bool value)
        : m_value(value)
    {}
    Variant(std::int16_t value)
        : m_value(value)
    {}
    Variant(int value)
        : m_value(static_cast<std::int32_t>(value))
    {}
    Variant(std::int64_t value)
        : m_value(value)
    {}
    Variant(long long value)
        : m_value(static_cast<std::int64_t>(value))
    {}
    Variant(double value)
        : m_value(value)
    {}
    Variant(Currency value)
        : m_value(value)
    {}
    Variant(const QString &value)
        : m_value(value)
    {}
    Variant(QString &&value)
        : m_value(std::move(value))
    {}
    Variant(const char *utf8)
        : m_value(QString::fromUtf8(utf8))
    {}
    Variant(const DateTime &value)
        : m_value(value)
    {}
    Variant(const QByteArray &value)
        : m_value(value)
    {}
    Variant(QByteArray &&value)
        : m_value(std::move(value))
    {}
    Variant(const VariantList &items);
    Variant(VariantList &&items);
    Variant(std::initializer_list<Variant> items);
    Variant(std::nullptr_t) = delete; // say Variant::null() or Variant() explicitly

    static Variant null();
    static Variant empty() { return {}; }
    // An array of `count` unassigned elements (bounds 0..count-1).
    static Variant array(int count = 0);

    VarType type() const { return static_cast<VarType>(m_value.index()); }
    QString typeName() const; // "Empty", "Null", "Boolean", "Integer", "String" … as messages show them
    bool isEmpty() const { return type() == VarType::Empty; }
    bool isNull() const { return type() == VarType::Null; }
    bool isNullOrEmpty() const { return isEmpty() || isNull(); }
    bool isArray() const { return type() == VarType::Array; }
    bool isNumeric() const; // integers, double and currency
    bool isOrdinal() const; // integers and Boolean
    bool isText() const { return type() == VarType::String; }

    QString toString() const;
    bool toBool() const;
    std::int16_t toInt16() const;
    int toInt() const;
    std::int64_t toInt64() const;
    double toDouble() const;
    Currency toCurrency() const;
    DateTime toDateTime() const;
    QByteArray toBytes() const;
    VariantList toList() const; // an array's elements; anything else raises

    // Array access. Reading out of bounds raises EVariantTypeCastError ("Variant or safe array index out
    // of bounds"), as writing does.
    int arraySize() const;
    int highBound() const { return arraySize() - 1; }
    const Variant &at(int index) const;
    Variant &operator[](int index); // detaches a shared array first
    void append(const Variant &value);

    // The suite's "=" on variants: numbers compare by value whatever their width, text compares exactly,
    // a date compares with a number by its day count, null equals only null and unassigned only
    // unassigned, arrays element by element.
    bool operator==(const Variant &other) const;
    bool operator!=(const Variant &other) const { return !(*this == other); }
    // Same type and same value: what a round trip must preserve.
    bool isIdentical(const Variant &other) const;

    // The value as stored, for code that has asked type() already: no conversion and no copy. T is the
    // type's own (bool, std::int16_t, std::int32_t, std::int64_t, double, Currency, QString, DateTime or
    // QByteArray); another type than the one stored throws std::bad_variant_access.
    template<class T>
    const T &as() const
    {
        return std::get<T>(m_value);
    }
    // An array's elements without a copy of the list; empty for anything else.
    const VariantList &items() const;

    // Diagnostic text for logs and test failures: type and value ("Int32(5)", "Null", "[String(a)]").
    QString debugText() const;

private:
    struct NullTag
    {
        bool operator==(const NullTag &) const { return true; }
    };
    using ArrayPtr = std::shared_ptr<VariantList>;
    using Storage = std::variant<std::monostate, NullTag, bool, std::int16_t, std::int32_t, std::int64_t,
                                 double, Currency, QString, DateTime, QByteArray, ArrayPtr>;

    [[noreturn]] void castError(const char *target) const;
    double numberForCompare(bool &ok) const;

    Storage m_value;
};

// The suite's VarToStr: null and unassigned give "", everything else its text.
QString varToStr(const Variant &value);

} // namespace quorva
