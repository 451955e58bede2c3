#pragma once

#include <cstdint>

namespace quorva {
class DataSet;
class SDCOMConnection;
} // namespace quorva

// QVerGrafica, the suite's dynamic graphs, as a library loaded by file name (libQVerGrafica.so).
//
// A graph is a definition kept in GN_DGRAF for a program: its kind (bars, lines, pie), the category field,
// an optional series field, and the value: the count of records, or the sum or the average of a numeric
// field. Opening one draws it over the records of the dataset handed over, with the table of the values
// per category and series beside it, and exports it as PNG or PDF.
//
// Arguments in the master form's order: window = the application's native window (0 for none), server =
// the connection of the master dataset, dataSet = the master dataset, user = the user code, program = the
// program code, number = the graph's number in the program's list. Texts are null-terminated UTF-16 (null
// reads as empty). Each function shows its windows modally and answers true when the program's list of
// graphs changed (the caller rebuilds it either way). Errors are shown, never thrown across the call.
// Needs the caller's QApplication and its thread; without one it does nothing.
extern "C" {
using FGenerarGraficaFn = bool (*)(std::uint64_t window, quorva::SDCOMConnection *server,
                                   quorva::DataSet *dataSet, const char16_t *user, const char16_t *program);
using FEditarGraficaDinamicaFn = bool (*)(std::uint64_t window, quorva::SDCOMConnection *server,
                                          const char16_t *program);
using FEliminarGraficaDinamicaFn = bool (*)(std::uint64_t window, quorva::SDCOMConnection *server,
                                            const char16_t *program);
using FAbrirGraficaDinamicaFn = bool (*)(std::uint64_t window, quorva::SDCOMConnection *server, int number,
                                         quorva::DataSet *dataSet, const char16_t *program);

__attribute__((visibility("default"))) bool FGenerarGrafica(std::uint64_t window,
                                                            quorva::SDCOMConnection *server,
                                                            quorva::DataSet *dataSet, const char16_t *user,
                                                            const char16_t *program);
__attribute__((visibility("default"))) bool
FEditarGraficaDinamica(std::uint64_t window, quorva::SDCOMConnection *server, const char16_t *program);
__attribute__((visibility("default"))) bool
FEliminarGraficaDinamica(std::uint64_t window, quorva::SDCOMConnection *server, const char16_t *program);
__attribute__((visibility("default"))) bool FAbrirGraficaDinamica(std::uint64_t window,
                                                                  quorva::SDCOMConnection *server, int number,
                                                                  quorva::DataSet *dataSet,
                                                                  const char16_t *program);
}
