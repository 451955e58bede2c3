#pragma once

#include <cstdint>

// QVeCorreo, the suite's mail window about the records a screen shows, as a library loaded by file name
// (libQVeCorreo.so). The master form's mail button calls it; what it shows and how it sends is its own.
//
// FGenerarCorreo opens the mail window over `window` (a native window id of this process, 0 for none).
// `server` is the screen's connection to the application server (a quorva::SDCOMConnection of the
// caller, valid during the call only), `program` the program code, `sql` the SELECT of the records the
// screen shows, then the user's credential and code. The credential is the caller's, held in memory for
// the call: the library must not log, show or store it. Texts are null-terminated UTF-16; null pointers
// read as empty texts. Needs the caller's QApplication and its thread.
extern "C" {
using FGenerarCorreoFn = void (*)(std::uint64_t window, void *server, const char16_t *program,
                                  const char16_t *sql, const char16_t *credential, const char16_t *user);
}
