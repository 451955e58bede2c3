/*
 * Both exported calls share one function-local string, created on first use, so the returned
 * pointer aims into it.
 */
#include "qveparams.h"

#include <QString>

namespace {

QString &kept()
{
    static QString params;
    return params;
}

} // namespace

extern "C" const char16_t *GetParams()
{
    return reinterpret_cast<const char16_t *>(kept().utf16());
}

extern "C" void SetParams(const char16_t *params)
{
    kept() = params ? QString::fromUtf16(params) : QString();
}
