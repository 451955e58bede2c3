#pragma once

#include <cstdint>

namespace quorva {
class SDCOMConnection;
} // namespace quorva

// QVeNota, the suite's printed notes, as a library loaded by file name (libQVeNota.so).
//
// PImprimirNota prints the notes of one target (form name, field name, field value text) that the user
// may see: the user's own and every generic note of the target, in note number order, one block per
// note with its subject, date and author, its five lines and long text, its alert data (date, priority,
// fulfilled, mail) and the names and descriptions of its attached files. The report opens in the preview
// window, modal, from which it is printed (print dialog) or exported to PDF or Word.
//
// Arguments in the notes window's order: window = the application's native window (0 for none), server =
// the connection of the notes dataset, user = the user code, form, field and value = the target (an empty
// field: the notes on the whole screen), alias = the caller's alias name (printed in the header when not
// empty) and query = the notes dataset's statement. The statement is not run: the notes are selected
// again from the target with bound parameters, so the printed notes are the target's whatever the caller
// passes. Texts are null-terminated UTF-16 (null reads as empty). A target without notes is told, not
// printed; errors are shown, never thrown across the call. Needs the caller's QApplication and its
// thread; without one, or without a server, it does nothing.
extern "C" {
using PImprimirNotaFn = void (*)(std::uint64_t window, quorva::SDCOMConnection *server, const char16_t *user,
                                 const char16_t *form, const char16_t *field, const char16_t *value,
                                 const char16_t *alias, const char16_t *query);

__attribute__((visibility("default"))) void PImprimirNota(std::uint64_t window,
                                                          quorva::SDCOMConnection *server,
                                                          const char16_t *user, const char16_t *form,
                                                          const char16_t *field, const char16_t *value,
                                                          const char16_t *alias, const char16_t *query);
}
