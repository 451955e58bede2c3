#pragma once

#include <cstdint>

class QWidget;

namespace quorva {
class DataSet;
class SDCOMConnection;
} // namespace quorva

// The exports of QVeDReport, the suite's dynamic reports, as its callers use them (libQVeDReport.so,
// loaded by file name). The library itself is not part of this folder's build: whoever calls it copes
// with its absence.
//
// Arguments in the master form's order: window = the application's native window, form = the calling
// window, server = the connection of the master dataset, changed = out, true when the program's list of
// reports changed (may be null), sql = the master dataset's statement, dataSet = the master dataset,
// auditor, title and formName = the screen's title and form name, credential, user, program and company,
// number = the report's number in the program's list. Texts are null-terminated UTF-16.
extern "C" {
using CrearReporteDinamicoFn = void (*)(std::uint64_t window, QWidget *form, quorva::SDCOMConnection *server,
                                        bool *changed, const char16_t *sql, quorva::DataSet *dataSet,
                                        bool auditor, const char16_t *title, const char16_t *formName,
                                        const char16_t *credential, const char16_t *user,
                                        const char16_t *program, std::uint16_t company);
using EditarReporteDinamicoFn = void (*)(std::uint64_t window, QWidget *form, quorva::SDCOMConnection *server,
                                         const char16_t *title, const char16_t *formName,
                                         const char16_t *credential, const char16_t *user,
                                         const char16_t *program, std::uint16_t company);
using EliminarReporteDinamicoFn = void (*)(std::uint64_t window, QWidget *form,
                                           quorva::SDCOMConnection *server, bool *changed,
                                           const char16_t *title, const char16_t *formName,
                                           const char16_t *credential, const char16_t *user,
                                           const char16_t *program, std::uint16_t company);
using AbrirReporteDinamicoFn = void (*)(std::uint64_t window, QWidget *form, quorva::SDCOMConnection *server,
                                        const char16_t *sql, quorva::DataSet *dataSet, int number,
                                        const char16_t *title, const char16_t *credential,
                                        const char16_t *user, const char16_t *program, std::uint16_t company);
}
