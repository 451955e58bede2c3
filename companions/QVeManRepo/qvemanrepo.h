#pragma once

// QVeManRepo, the suite's report manager, as a library loaded by file name (libQVeManRepo.so).
//
// MostrarPantalla shows, modally, the dynamic reports (GN_DREPO), graphs (GN_DGRAF) and Word documents
// (GN_CWORD) defined for every program, by program, the user's own first selected, and opens any of them
// over the selection it was defined on, through the library that owns it (QVeDReport, QVerGrafica,
// QVeGnFunci, loaded by file name; a library that cannot be loaded is named in the message shown).
//
// It is handed nothing: it works on the session the program announced on the application object when
// its user logged in (the properties "QuorvaConexion", "QuorvaUsuario", "QuorvaPrograma" and the company
// in "Tag"); without one it says so. Needs the caller's QApplication and its thread.
extern "C" {
using MostrarPantallaFn = void (*)();
__attribute__((visibility("default"))) void MostrarPantalla();
}
