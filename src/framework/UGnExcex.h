#pragma once

#include "platform/data/dataset.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;

namespace quorva {

class TQsListCodigo;
class TscExcelExport;
class TQAccessExport;

// The field chooser of the exports: the fields a user may export are offered in "Datos Disponibles" by
// display label (each item's code is its field name); the user moves the ones wanted, in the order
// wanted, to "Datos Seleccionados" with the four arrow buttons or a double click, and "&Aceptar" exports
// them: to a spreadsheet through TscExcelExport (PStGn_CamposExp) or to a desktop database through
// TQAccessExport (AccessExport). "&Cerrar" closes without exporting.
//
// A field is offered when it is visible and not a plain binary field; users of type "C" and "D" are not
// offered the audit columns ACT_USUA, ACT_HORA and ACT_ESTA; the desktop database takes data fields
// only (no calculated or lookup fields).
//
// Child object names: LblDatos, LstCdgDatos, LblSeleccion, LstCdgSeleccion, SpBAgregar (selected →),
// SpBAgregarTodos (all →), SpBQuitar (← selected), SpBQuitarTodos (← all), BtnAceptar, BtnCerrar,
// scExcelExport1, QAccessExport1.
class TFrmExcelex : public QDialog
{
    Q_OBJECT

public:
    explicit TFrmExcelex(QWidget *owner = nullptr);

    TQsListCodigo *LstCdgDatos = nullptr;
    TQsListCodigo *LstCdgSeleccion = nullptr;
    QPushButton *SpBAgregar = nullptr;
    QPushButton *SpBAgregarTodos = nullptr;
    QPushButton *SpBQuitar = nullptr;
    QPushButton *SpBQuitarTodos = nullptr;
    QPushButton *BtnAceptar = nullptr;
    QPushButton *BtnCerrar = nullptr;
    TscExcelExport *scExcelExport1 = nullptr;
    TQAccessExport *QAccessExport1 = nullptr;

    // Fills the chooser for the dataset and user type and runs it; "&Aceptar" exports the chosen fields.
    void PStGn_CamposExp(DataSet *FDataset, const QString &pStTipoUsuario);
    void AccessExport(DataSet *FDataset, const QString &pStTipoUsuario);

    // The steps of the two above, for a caller that shows the window itself: the caption and the lists
    // for the dataset, user type and kind of export; then, once accepted, the export of the chosen fields.
    void prepare(DataSet *FDataset, const QString &pStTipoUsuario, bool access);
    void exportSelection();

    // Whether a field is offered to a user type, for a spreadsheet or a desktop database.
    static bool offered(const Field &field, const QString &tipoUsuario, bool access);

    // Moves the selected items (all: every item) from one list to the end of the other.
    static void moveItems(TQsListCodigo *from, TQsListCodigo *to, bool all);

private:
    QPointer<DataSet> m_dataSet;
    bool m_access = false;
};

} // namespace quorva
