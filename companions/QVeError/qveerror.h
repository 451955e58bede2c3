#pragma once

#include <cstdint>

// QVeError, the suite's error window, as a library loaded by file name (libQVeError.so).
//
// PGnMostrarError shows one error modally over the window `window` (a native window id of this process,
// 0 for none): the caption is the screen's title, the text the error's message, and the kind letter is
// named in words ("R" out of resources, "D" database, "C" conversion, "X" other, "G" without an error
// object). The details (title, kind and message) can be copied to the clipboard. `reserved` is 0.
// Texts are null-terminated UTF-16; null pointers read as empty texts. Needs the caller's QApplication
// and its thread; without one it shows nothing.
extern "C" {
using PGnMostrarErrorFn = void (*)(std::uint64_t window, const char16_t *title, char16_t kind,
                                   const char16_t *message, int reserved);
__attribute__((visibility("default"))) void PGnMostrarError(std::uint64_t window, const char16_t *title,
                                                            char16_t kind, const char16_t *message,
                                                            int reserved);
}
