#pragma once

#include "platform/core/formatsettings.h"
#include "platform/core/variant.h"
#include "platform/report/reportengine.h"
#include "server/SClientDataSet.h"

#include <QObject>
#include <QString>
#include <memory>

class QPrinter;
class QWidget;

namespace quorva {

class Field;
class SDCOMConnection;
class TDtmNmEasig;

namespace report {
class ReportPreview;
}

// The report data module: the printed "Maestro de Asignación de Jefatura", one block per assignment
// loaded in the assignment data module's QryNmEasig, under the company header of QryEmpresa, and the
// report's computed texts (frxRNmEasigGetValue).
//
// The layout is the file src/assignment/frxRNmEasig.json, built into the library as the resource
// ":/assignment/frxRNmEasig.json"; the engine and its outputs are src/platform/report. Report datasets:
// "QryEmpresa" (QryEmpresa) and "QryNmEasig" (the data module's QryNmEasig, every field under its own
// name). Both stay open after printing.
//
// Wiring: setDataModule() gives the assignment data module, whose QryNmEasig the report prints and whose
// current company it prints for; setConnection() the connection of QryEmpresa (the main window's; until
// one is given, the data module's).
//
// What the screen calls (its print button, preview button and the menu items "Imprimir ...",
// "Presentacion Preliminar" and "Preparar Página ..."). Each one first reopens QryEmpresa for the
// current company (openCompany), then lays the report out from the records QryNmEasig holds, leaving
// QryNmEasig on the record it was on:
//   preview(parent)   the preview window, modal (zoom, pages, print, PDF and Word export, page setup)
//   print(parent)     the print dialog, then the printer; false when the user cancelled
//   pageSetup(parent) the page setup dialog (its choices stay for later prints and previews), then
//                     print(parent); false when either dialog was cancelled
//   exportPdf(path), exportDocx(path)   the files the preview's export buttons write
// createPreview(parent) gives the preview window unshown, for a caller that shows it its own way.
// A failure to reach the server raises its message (quorva::Exception); nothing is printed then.
class TDtmReporte : public QObject
{
    Q_OBJECT

public:
    explicit TDtmReporte(QObject *owner = nullptr);
    ~TDtmReporte() override;

    void setDataModule(TDtmNmEasig *dataModule);
    TDtmNmEasig *dataModule() const { return m_dataModule; }
    void setConnection(SDCOMConnection *connection);
    SDCOMConnection *connection() const;

    // --- components
    report::Report frxRNmEasig;
    SClientDataSet *QryEmpresa = nullptr;
    Field *QryEmpresaCOD_EMPR = nullptr;
    Field *QryEmpresaNOM_EMPR = nullptr;
    Field *QryEmpresaNIT_EMPR = nullptr;
    Field *QryEmpresaBMP_REPO = nullptr;
    FormatSettings FFormatSettings;

    // Captures the regional settings in force into FFormatSettings.
    void DataModuleCreate();
    // Answers the report's names of this module; leaves Value alone for any other name.
    void frxRNmEasigGetValue(const QString &VarName, Variant &Value);

    // --- the print entry points (above)
    void openCompany();
    report::PreparedReport prepare();
    std::unique_ptr<report::ReportPreview> createPreview(QWidget *parent = nullptr);
    void preview(QWidget *parent = nullptr);
    bool print(QWidget *parent = nullptr);
    bool pageSetup(QWidget *parent = nullptr);
    void exportPdf(const QString &path);
    void exportDocx(const QString &path);
    // The printer every print and preview uses (letter paper until a page setup changes it).
    QPrinter &printer();

    // The company the report is for: the data module's current company.
    int company() const;

private:
    void attachConnection();

    TDtmNmEasig *m_dataModule = nullptr;
    SDCOMConnection *m_connection = nullptr;
    std::unique_ptr<QPrinter> m_printer;
};

} // namespace quorva
