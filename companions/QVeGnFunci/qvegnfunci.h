#pragma once

#include <QStringList>
#include <cstdint>

namespace quorva {
class DataSet;
class SDCOMConnection;
} // namespace quorva

// QVeGnFunci, the suite's Word merge documents, as a library loaded by file name (libQVeGnFunci.so).
//
// A merge document is a DOCX template whose merge fields (MERGEFIELD, simple or complex) name fields of
// the program's dataset, kept with its definition in GN_CWORD: its name, the template and its file name,
// and whether it merges the current record or every record (one section each). Opening one writes a new
// DOCX with the record's values where the fields stood and opens it with the desktop's application for
// DOCX files.
//
// Arguments in the master form's order: window = the application's native window (0 for none), server =
// the connection of the master dataset, company = the current company, changed = out, true when the
// program's list of documents changed (may be null), dataSet = the master dataset, auditor = whether the
// user may see the audit columns, files = a list the call appends the documents it wrote to (may be
// null), title and form = the screen's title and form name, credential, user and program = the user's
// login and the program code, number = the document's number in the program's list. Texts are
// null-terminated UTF-16 (null reads as empty); the credential is not used. Windows are modal; errors
// are shown, never thrown across the call. Needs the caller's QApplication and its thread.
extern "C" {
using CrearCombinacionWordFn = void (*)(std::uint64_t window, quorva::SDCOMConnection *server,
                                        std::uint16_t company, bool *changed, quorva::DataSet *dataSet,
                                        bool auditor, QStringList *files, const char16_t *title,
                                        const char16_t *form, const char16_t *credential,
                                        const char16_t *user, const char16_t *program);
using EditarCombinacionWordFn = void (*)(std::uint64_t window, quorva::SDCOMConnection *server,
                                         std::uint16_t company, QStringList *files, const char16_t *title,
                                         const char16_t *form, const char16_t *credential,
                                         const char16_t *user, const char16_t *program);
using EliminarCombinacionWordFn = void (*)(std::uint64_t window, quorva::SDCOMConnection *server,
                                           std::uint16_t company, bool *changed, QStringList *files,
                                           const char16_t *title, const char16_t *form,
                                           const char16_t *credential, const char16_t *user,
                                           const char16_t *program);
using AbrirCombinacionWordFn = void (*)(std::uint64_t window, quorva::SDCOMConnection *server,
                                        std::uint16_t company, quorva::DataSet *dataSet, QStringList *files,
                                        int number, const char16_t *form, const char16_t *credential,
                                        const char16_t *user, const char16_t *program);

__attribute__((visibility("default"))) void
CrearCombinacionWord(std::uint64_t window, quorva::SDCOMConnection *server, std::uint16_t company,
                     bool *changed, quorva::DataSet *dataSet, bool auditor, QStringList *files,
                     const char16_t *title, const char16_t *form, const char16_t *credential,
                     const char16_t *user, const char16_t *program);
__attribute__((visibility("default"))) void
EditarCombinacionWord(std::uint64_t window, quorva::SDCOMConnection *server, std::uint16_t company,
                      QStringList *files, const char16_t *title, const char16_t *form,
                      const char16_t *credential, const char16_t *user, const char16_t *program);
__attribute__((visibility("default"))) void
EliminarCombinacionWord(std::uint64_t window, quorva::SDCOMConnection *server, std::uint16_t company,
                        bool *changed, QStringList *files, const char16_t *title, const char16_t *form,
                        const char16_t *credential, const char16_t *user, const char16_t *program);
__attribute__((visibility("default"))) void
AbrirCombinacionWord(std::uint64_t window, quorva::SDCOMConnection *server, std::uint16_t company,
                     quorva::DataSet *dataSet, QStringList *files, int number, const char16_t *form,
                     const char16_t *credential, const char16_t *user, const char16_t *program);
}
