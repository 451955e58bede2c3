#pragma once

#include "platform/core/datetime.h"
#include "platform/core/exception.h"
#include "platform/rpc/rpc.h"

#include <QString>
#include <optional>

namespace quorva::appserver {

// A request whose arguments are not what the method takes. The server answers it with an error reply
// naming the fault; it is a programming error of the caller, never a business refusal.
class ArgumentError : public Exception
{
public:
    using Exception::Exception;
};

// Readers of positional arguments. `what` names the argument in messages ("la solicitud"); `index`,
// when not negative, says which element of an array argument is meant. Each throws ArgumentError with a
// message of the form "Metodo: el elemento 1 de la solicitud debe ser un texto, no Integer".
void requireCount(const RpcRequest &request, int count);
VariantList arrayArg(const RpcRequest &request, int index, const char *what);
// An array argument of exactly `size` elements; otherwise ArgumentError with `wrongSize`, in which %1 is
// the number of elements received.
VariantList arrayArgOfSize(const RpcRequest &request, int index, const char *what, int size,
                           const QString &wrongSize);
// Text; unassigned reads as an empty text.
QString textOf(const RpcRequest &request, const Variant &v, const char *what, int index = -1);
// A 32-bit integer: only integer variants are taken.
int integerOf(const RpcRequest &request, const Variant &v, const char *what, int index = -1);
// A finite number: integers, doubles and currency.
double numberOf(const RpcRequest &request, const Variant &v, const char *what, int index = -1);
// A date-time; unassigned, null and the zero date read as "no date" (nullopt).
std::optional<DateTime> dateOf(const RpcRequest &request, const Variant &v, const char *what, int index = -1);
bool booleanOf(const RpcRequest &request, const Variant &v, const char *what, int index = -1);

} // namespace quorva::appserver
