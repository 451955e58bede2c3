/*
 * Turns the loosely typed positional arguments of a request into C++ values, or throws an
 * ArgumentError whose message names the method and the argument. A method first fixes the number
 * of arguments with requireCount, then takes arrays out with arrayArg or arrayArgOfSize, and
 * passes single values or array elements to the typed readers. The readers check the variant's
 * type before converting, so a value of the wrong kind is reported and not silently coerced.
 */
#include "rpcarguments.h"

#include <cmath>
#include <limits>

namespace quorva::appserver {

namespace {

// With index 1, "la solicitud" gives "el elemento 1 de la solicitud" and "el parámetro" gives "el
// elemento 1 del parámetro". A negative index means the argument itself, so its name is returned
// unchanged.
QString describe(const char *what, int index)
{
    const QString name = QString::fromUtf8(what);
    if (index < 0)
        return name;
    // "de el parámetro" is written "del parámetro".
    if (name.startsWith(QLatin1String("el ")))
        return QStringLiteral("el elemento %1 del %2").arg(index).arg(name.mid(3));
    return QStringLiteral("el elemento %1 de %2").arg(index).arg(name);
}

// Being noreturn, it lets the readers go straight on to the conversion after their type test, with
// no else branch.
[[noreturn]] void wrongKind(const RpcRequest &request, const Variant &v, const char *what, int index,
                            const char *expected)
{
    // The four texts go in with a single arg call, so a "%1" inside the method name is not taken
    // for a placeholder.
    throw ArgumentError(
        QStringLiteral("%1: %2 debe ser %3, no %4")
            .arg(request.method, describe(what, index), QString::fromUtf8(expected), v.typeName()));
}

bool isInteger(const Variant &v)
{
    const VarType t = v.type();
    return t == VarType::Int16 || t == VarType::Int32 || t == VarType::Int64;
}

} // namespace

void requireCount(const RpcRequest &request, int count)
{
    if (request.args.size() != count)
        throw ArgumentError(QStringLiteral("%1 recibe %2 argumentos, no %3")
                                .arg(request.method)
                                .arg(count)
                                .arg(request.args.size()));
}

VariantList arrayArg(const RpcRequest &request, int index, const char *what)
{
    // The position is not checked here, so requireCount has to have passed before.
    const Variant &v = request.args.at(index);
    if (!v.isArray())
        throw ArgumentError(
            QStringLiteral("%1: %2 debe ser un arreglo").arg(request.method, QString::fromUtf8(what)));
    return v.toList();
}

VariantList arrayArgOfSize(const RpcRequest &request, int index, const char *what, int size,
                           const QString &wrongSize)
{
    const VariantList values = arrayArg(request, index, what);
    // The wrongSize text is used as it comes, without the method name in front, so the caller
    // words the whole message.
    if (values.size() != size)
        throw ArgumentError(wrongSize.arg(values.size()));
    return values;
}

QString textOf(const RpcRequest &request, const Variant &v, const char *what, int index)
{
    if (v.isEmpty())
        return {};
    if (!v.isText())
        wrongKind(request, v, what, index, "un texto");
    return v.toString();
}

int integerOf(const RpcRequest &request, const Variant &v, const char *what, int index)
{
    // The test is on the type and not the value: a double holding 5.0 is refused too.
    if (!isInteger(v))
        wrongKind(request, v, what, index, "un número entero");
    const std::int64_t value = v.toInt64();
    // The comparison is made in 64 bits before narrowing. An Int64 of 3000000000 is above
    // 2147483647 and throws, where a plain cast would lose the value.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw ArgumentError(
            QStringLiteral("%1: %2 está fuera de rango").arg(request.method, describe(what, index)));
    return int(value);
}

double numberOf(const RpcRequest &request, const Variant &v, const char *what, int index)
{
    if (!v.isNumeric())
        wrongKind(request, v, what, index, "un número");
    const double value = v.toDouble();
    // NaN and the infinities are numeric by type but would spread through any later calculation,
    // so they stop here.
    if (!std::isfinite(value))
        throw ArgumentError(
            QStringLiteral("%1: %2 no es un número finito").arg(request.method, describe(what, index)));
    return value;
}

std::optional<DateTime> dateOf(const RpcRequest &request, const Variant &v, const char *what, int index)
{
    if (v.isNullOrEmpty())
        return std::nullopt;
    // Text that looks like a date is refused here and not parsed.
    if (v.type() != VarType::DateTime)
        wrongKind(request, v, what, index, "una fecha");
    const DateTime value = v.toDateTime();
    // The client sends an empty date as the zero date; it means "no date", not 30 December 1899.
    if (value.isZero())
        return std::nullopt;
    return value;
}

bool booleanOf(const RpcRequest &request, const Variant &v, const char *what, int index)
{
    if (v.type() != VarType::Bool)
        wrongKind(request, v, what, index, "un valor lógico");
    return v.toBool();
}

} // namespace quorva::appserver
