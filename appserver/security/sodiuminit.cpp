/*
 * Starts libsodium on the first call and turns a failed start into an exception for every caller.
 */
#include "sodiuminit.h"

#include "platform/core/exception.h"

#include <sodium.h>

namespace quorva::appserver {

void ensureSodium()
{
    static const int status = sodium_init();
    // sodium_init() returns 1 when the library was already started, so only a negative status is a
    // failure.
    if (status < 0)
        throw Exception(QStringLiteral("No se pudo iniciar la biblioteca criptográfica"));
}

} // namespace quorva::appserver
