#pragma once

#include "assignment/DNmEasig.h"
#include "assignment/DReporte.h"
#include "assignment/UNmEasig.h"
#include "context/modulecontext.h"
#include "framework/UCaptura.h"
#include "quorva/qnmeasig.h"

#include <QPointer>

namespace quorva {

// The objects one load of the module creates. The data modules belong to the application object (a
// QApplication that outlives them frees them at the latest when it goes); the windows are top-level
// until the host embeds them. unloadModule() frees all of them, so none outlives the library's code.
struct ModuleObjects
{
    QPointer<TDtmNmEasig> DtmNmEasig;
    QPointer<TDtmReporte> DtmReporte;
    QPointer<TFrmNmEasig> FrmNmEasig;
    QPointer<TCaptura> Captura;
    QPointer<TfrmFormaMaestro> FrmMaestro; // the bare master form of PFormCreate
    QNmWindowId applicationWindow = 0;     // the host's application window given to PFormCreate
    // Objects of earlier loads and earlier master forms: the host may still hold them, so a new load
    // does not free them, but unloading does.
    QList<QPointer<QObject>> superseded;
};

ModuleObjects &moduleObjects();

// Stores the arguments in moduleContext(), creates the data modules, the main window (hidden) and the
// lookup dialog in that order, and returns the main window's native id. Objects of an earlier load stay
// until the unload. Throws Exception without a QApplication or off its thread; errors of the objects'
// creation propagate.
QNmWindowId loadModule(const LoadArguments &arguments);

// Frees the lookup dialog, closes and frees the main window and the master form, then frees the report
// and the assignment data modules, skipping what does not exist; then what earlier loads left.
void unloadModule();

// Creates the bare master form (hidden), remembers it in moduleObjects() and returns it. When
// applicationWindow is a window of this process the form stays above it.
TfrmFormaMaestro *createMasterForm(QNmWindowId applicationWindow);

} // namespace quorva
