// A mail companion for tests: it keeps the arguments of the last FGenerarCorreo call for the test to read
// (the window and the server as decimal numbers), and shows and sends nothing.

#include "QVeCorreo/qvecorreo.h"

#include <array>
#include <string>

namespace {

std::array<std::u16string, 6> lastCall;

std::u16string text(const char16_t *s)
{
    return s ? std::u16string(s) : std::u16string();
}

std::u16string number(unsigned long long n)
{
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

} // namespace

extern "C" {
__attribute__((visibility("default"))) void FGenerarCorreo(std::uint64_t window, void *server,
                                                           const char16_t *program, const char16_t *sql,
                                                           const char16_t *credential, const char16_t *user)
{
    lastCall = {number(window),   number(reinterpret_cast<std::uintptr_t>(server)),
                text(program),    text(sql),
                text(credential), text(user)};
}

__attribute__((visibility("default"))) const char16_t *QVeCorreoProbe(int index)
{
    return index >= 0 && index < static_cast<int>(lastCall.size()) ? lastCall[index].c_str() : u"";
}
}
