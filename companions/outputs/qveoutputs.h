#pragma once

#include "QVeDReport/qvedreport.h"
#include "QVeGnFunci/qvegnfunci.h"
#include "QVeManRepo/qvemanrepo.h"
#include "QVerGrafica/qvergrafica.h"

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
//   server    the connection of the master dataset (SDCOMConnection *, the window's own unless the
//             dataset has another)
//   dataSet   the master dataset (DataSet *)
//   list      a new empty list of texts the library may fill (QStringList *)
//   changed   out: the library sets it true when the definitions changed, so the menus are built again
//   company   the current company
//   number    the number of the chosen definition
// Texts are null-terminated UTF-16 (null reads as empty): sql the master dataset's statement, title the
// screen's title, formName the form's name, credential, user and program the logged-in user's.
// Every export runs on the caller's GUI thread and returns when its window closes.
//
// Each library's header declares its own exports (qvedreport.h, qvergrafica.h, qvegnfunci.h, qvemanrepo.h).
