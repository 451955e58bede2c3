#pragma once

#include <cstdint>

// The user-defined outputs of the suite, as libraries loaded by file name: dynamic reports
// (libQVeDReport.so), dynamic graphs (libQVerGrafica.so), Word merge documents (libQVeGnFunci.so) and the
// report manager (libQVeManRepo.so). The master form calls these exports; the libraries own their windows,
// the storage of their definitions and their output formats.
//
// Arguments, in the order the master form passes them:
//   window    native window id of the calling window (0 for none)
//   form      the calling window (QWidget *)
//   connection the window's connection to the application server (SDCOMConnection *)
//   server    the remote server of the master dataset (IProviderServer *, the same connection)
//   dataSet   the master dataset (DataSet *)
//   list      a new empty list of texts the library may fill (QStringList *)
//   changed   out: the library sets it true when the definitions changed, so the menus are built again
//   company   the current company
//   number    the number of the chosen definition
// Texts are null-terminated UTF-16 (null reads as empty): sql the master dataset's statement, title the
// screen's title, formName the form's name, credential, user and program the logged-in user's.
// Every export runs on the caller's GUI thread and returns when its window closes.
extern "C" {
// QVeDReport
using CrearReporteDinamicoFn = void (*)(std::uint64_t window, void *form, void *connection, bool *changed,
                                        const char16_t *sql, void *dataSet, bool auditor,
                                        const char16_t *title, const char16_t *formName,
                                        const char16_t *credential, const char16_t *user,
                                        const char16_t *program, std::int16_t company);
using EditarReporteDinamicoFn = void (*)(std::uint64_t window, void *form, void *connection,
                                         const char16_t *title, const char16_t *formName,
                                         const char16_t *credential, const char16_t *user,
                                         const char16_t *program, std::int16_t company);
using EliminarReporteDinamicoFn = void (*)(std::uint64_t window, void *form, void *connection, bool *changed,
                                           const char16_t *title, const char16_t *formName,
                                           const char16_t *credential, const char16_t *user,
                                           const char16_t *program, std::int16_t company);
using AbrirReporteDinamicoFn = void (*)(std::uint64_t window, void *form, void *connection,
                                        const char16_t *sql, void *dataSet, int number, const char16_t *title,
                                        const char16_t *credential, const char16_t *user,
                                        const char16_t *program, std::int16_t company);
// QVerGrafica
using FGenerarGraficaFn = void (*)(std::uint64_t window, void *server, void *dataSet, const char16_t *user,
                                   const char16_t *program);
using FEditarGraficaDinamicaFn = void (*)(std::uint64_t window, void *server, const char16_t *program);
using FEliminarGraficaDinamicaFn = void (*)(std::uint64_t window, void *server, const char16_t *program);
using FAbrirGraficaDinamicaFn = void (*)(std::uint64_t window, void *server, int number, void *dataSet,
                                         const char16_t *program);
// QVeGnFunci
using CrearCombinacionWordFn = void (*)(std::uint64_t window, void *server, std::int16_t company,
                                        bool *changed, void *dataSet, bool auditor, void *list,
                                        const char16_t *title, const char16_t *formName,
                                        const char16_t *credential, const char16_t *user,
                                        const char16_t *program);
using EditarCombinacionWordFn = void (*)(std::uint64_t window, void *server, std::int16_t company, void *list,
                                         const char16_t *title, const char16_t *formName,
                                         const char16_t *credential, const char16_t *user,
                                         const char16_t *program);
using EliminarCombinacionWordFn = void (*)(std::uint64_t window, void *server, std::int16_t company,
                                           bool *changed, void *list, const char16_t *title,
                                           const char16_t *formName, const char16_t *credential,
                                           const char16_t *user, const char16_t *program);
using AbrirCombinacionWordFn = void (*)(std::uint64_t window, void *server, std::int16_t company,
                                        void *dataSet, void *list, int number, const char16_t *formName,
                                        const char16_t *credential, const char16_t *user,
                                        const char16_t *program);
// QVeManRepo
using MostrarPantallaFn = void (*)();
}
