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
//
// The window ("FrmCorreo") offers the users that have a mailbox and typed addresses as recipients, the
// subject and text prefilled with the program and the selection, and sends the selection as a workbook
// (<program>.xlsx) from the user's own mailbox with the notes' mail settings. It returns when the mail
// was sent or the clerk closed the window; errors are shown, never thrown across the call.
extern "C" {
using FGenerarCorreoFn = void (*)(std::uint64_t window, void *server, const char16_t *program,
                                  const char16_t *sql, const char16_t *credential, const char16_t *user);

__attribute__((visibility("default"))) void FGenerarCorreo(std::uint64_t window, void *server,
                                                           const char16_t *program, const char16_t *sql,
                                                           const char16_t *credential, const char16_t *user);
}
