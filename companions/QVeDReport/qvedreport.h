#pragma once

#include <cstdint>

class QWidget;

namespace quorva {
class DataSet;
class SDCOMConnection;
} // namespace quorva

// QVeDReport, the suite's dynamic reports, as a library loaded by file name (libQVeDReport.so).
//
// A dynamic report is a definition kept in GN_DREPO for a program: its title, the dataset's columns it
// prints in their order, an optional field the records are grouped by (each group with the subtotals of
// its numeric columns, then the totals of the whole report) and the orientation of the page. Opening one
// runs the master statement through the application server again and shows the report in the report
// engine's preview, with PDF, Word and spreadsheet export.
//
// Arguments in the master form's order: window = the application's native window, form = the calling
// window, server = the connection of the master dataset, changed = out, true when the program's list of
// reports changed (may be null), sql = the master dataset's statement, dataSet = the master dataset,
// auditor = the user may see the audit columns, title and formName = the screen's title and form name,
// credential, user, program and company, number = the report's number in the program's list. Texts are
// null-terminated UTF-16 (null reads as empty). Each function shows its windows modally; errors are shown,
// never thrown across the call. Needs the caller's QApplication and its thread; without one it does nothing.
extern "C" {
using CrearReporteDinamicoFn = void (*)(std::uint64_t window, QWidget *form, quorva::SDCOMConnection *server,
                                        bool *changed, const char16_t *sql, quorva::DataSet *dataSet,
                                        bool auditor, const char16_t *title, const char16_t *formName,
                                        const char16_t *credential, const char16_t *user,
                                        const char16_t *program, std::int16_t company);
using EditarReporteDinamicoFn = void (*)(std::uint64_t window, QWidget *form, quorva::SDCOMConnection *server,
                                         const char16_t *title, const char16_t *formName,
                                         const char16_t *credential, const char16_t *user,
                                         const char16_t *program, std::int16_t company);
using EliminarReporteDinamicoFn = void (*)(std::uint64_t window, QWidget *form,
                                           quorva::SDCOMConnection *server, bool *changed,
                                           const char16_t *title, const char16_t *formName,
                                           const char16_t *credential, const char16_t *user,
                                           const char16_t *program, std::int16_t company);
using AbrirReporteDinamicoFn = void (*)(std::uint64_t window, QWidget *form, quorva::SDCOMConnection *server,
                                        const char16_t *sql, quorva::DataSet *dataSet, int number,
                                        const char16_t *title, const char16_t *credential,
                                        const char16_t *user, const char16_t *program, std::int16_t company);

__attribute__((visibility("default"))) void
CrearReporteDinamico(std::uint64_t window, QWidget *form, quorva::SDCOMConnection *server, bool *changed,
                     const char16_t *sql, quorva::DataSet *dataSet, bool auditor, const char16_t *title,
                     const char16_t *formName, const char16_t *credential, const char16_t *user,
                     const char16_t *program, std::int16_t company);
__attribute__((visibility("default"))) void
EditarReporteDinamico(std::uint64_t window, QWidget *form, quorva::SDCOMConnection *server,
                      const char16_t *title, const char16_t *formName, const char16_t *credential,
                      const char16_t *user, const char16_t *program, std::int16_t company);
__attribute__((visibility("default"))) void
EliminarReporteDinamico(std::uint64_t window, QWidget *form, quorva::SDCOMConnection *server, bool *changed,
                        const char16_t *title, const char16_t *formName, const char16_t *credential,
                        const char16_t *user, const char16_t *program, std::int16_t company);
__attribute__((visibility("default"))) void
AbrirReporteDinamico(std::uint64_t window, QWidget *form, quorva::SDCOMConnection *server,
                     const char16_t *sql, quorva::DataSet *dataSet, int number, const char16_t *title,
                     const char16_t *credential, const char16_t *user, const char16_t *program,
                     std::int16_t company);
}
