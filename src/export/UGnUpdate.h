#pragma once

#include "platform/core/variant.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace quorva {

class DataSet;

// One field a grouped update may change: its name, its display label, its type letter ("S" text,
// "N" number, "D" date-time, empty for any other type) and the value the user typed (empty at first).
struct TArregloCampos
{
    QString Campo;
    QString Descripcion;
    QString Tipo;
    QString Valor;
};
using TListaCampos = QList<TArregloCampos>;

// One change the user asked for: a field and the text to set it to, both trimmed.
using CambioCampo = QPair<QString, QString>;
// Values of a statement's named parameters, by name (without the colon).
using ValoresSql = QList<QPair<QString, Variant>>;

// What a single-table SELECT of a module form says about the rows it shows, for statements that must
// change exactly those rows. Keywords are found without regard to case, but every piece keeps the text's
// own spelling, so a literal in the condition ('c-1') still selects what it selected.
struct ConsultaTabla
{
    QString tabla;        // the table's name
    QString alias;        // its alias in the SELECT, empty when none
    QString condicion;    // from WHERE (inclusive) up to ORDER BY or the end, trimmed; empty when none
    bool unaTabla = true; // false when the FROM list holds a "," or the text a JOIN
};
// lines: the SELECT's text (line breaks are read as blanks).
ConsultaTabla analizarConsulta(const QString &sql);
// condicion without the prefixes "alias." outside quoted literals; unchanged when alias is empty or the
// condition holds a sub-SELECT (where a bare column could name the inner table's column instead).
QString quitarAlias(const QString &condicion, const QString &alias);

// The statement as it would read with its parameters written as literals (text and dates quoted, quotes
// doubled, numbers in plain decimal form, NULL for null): what a change log keeps of a statement that
// travelled with parameters. For reading only; never sent.
QString sentenciaConValores(const QString &statement, const ValoresSql &values);
// values ordered as the statement's parameters first appear, as EjecutarSQL binds them; raises for a
// parameter without a value.
VariantList valoresEnOrden(const QString &statement, const ValoresSql &values);

// "Actualización en Grupo": lists the fields of a module form's dataset that may be updated in a grid
// (DESCRIPCION, CAMPO, TIPO, VALOR), the user types new values and confirms with "Si". The window then
// hands back the list of changes (applied record by record by the form) or an UPDATE statement built
// from the dataset's query (run on the server by the form).
//
// Values the user typed never become SQL text: the statement names them as parameters (PGU_1, PGU_2 …
// in grid order) and valores() holds them, converted by the row's type letter. The audit columns go in
// as the parameters PST_COD_USUA, PDT_ACT_HORA and PST_ACT_ESTA, whose values the caller gives.
//
// Component names: StrngGrdUpdate, EdtBuscar, BtnSi, BtnNo.
class TFrmGnUpdate : public QDialog
{
    Q_OBJECT

public:
    explicit TFrmGnUpdate(QWidget *parent = nullptr);

    QTableWidget *StrngGrdUpdate = nullptr;
    QLineEdit *EdtBuscar = nullptr;
    QPushButton *BtnSi = nullptr;
    QPushButton *BtnNo = nullptr;

    // The type letter of a field type: "S", "N", "D" or empty.
    static QString tipoCampo(int fieldType);

    // Appends one description per updatable field of pQuery, in field order: not calculated or lookup
    // fields, nor COD_EMPR, ACT_USUA, ACT_HORA, ACT_ESTA, ADJ_GUID, CAS_CONT.
    void PLsGn_GenerarEstructura(const DataSet *pQuery, TListaCampos &pLstCampos, bool pBoUpperCase);
    // What PLsGn_GenerarEstructura appends, without a window: every data field but COD_EMPR, the audit
    // columns, ADJ_GUID and CAS_CONT, in field order (the master form keeps it from its creation on).
    static void estructura(const DataSet &pQuery, TListaCampos &pLstCampos);
    void PLsGn_LiberarEstructura(TListaCampos &pLstCampos);

    // Fills the grid and shows the window; true when the user confirmed. pArCamposCambio is then the
    // change list "field=value,field=value" (cambios() has the same pairs without the comma's ambiguity).
    bool FboGn_EstructurarCambios(const TListaCampos &pArCamposUpdate, QString &pArCamposCambio,
                                  bool pBoUpperCase);
    // Fills the grid and shows the window (a field without a type letter takes no value: the statement
    // could not write it); when the user confirmed with at least one value that makes an assignment, pSQL is
    // the UPDATE statement for pQuery's table and condition and the result is true; otherwise pSQL is empty.
    // A number that does not read as one raises EConvertError: nothing is built.
    bool FboGn_EstructurarUpdate(const TListaCampos &pArCamposUpdate, const TListaCampos &pArCamposBloqueo,
                                 bool pBoUpperCase, const QString &PStUsuario, QString &pSQL,
                                 const DataSet *pQuery);

    // The pairs the last confirmation collected, in grid order.
    const QList<CambioCampo> &cambios() const { return m_cambios; }
    // The values of the parameters PGU_n of the last statement.
    const ValoresSql &valores() const { return m_valores; }

    // The statement for the grid's current values and a query text; what FboGn_EstructurarUpdate builds
    // after the confirmation.
    QString construirUpdate(const QString &queryText, ValoresSql &values) const;

    // Fills the grid with the descriptions (a description that cannot be shown is skipped).
    void llenarGrilla(const TListaCampos &campos);
    // "Si": collects the changes; raises "No Existen Modificaciones Para Actualizar!!!" when there are
    // none, and the window stays open.
    void BtnSiClick();
    // The search box: selects the first row from the top whose description contains the text.
    void EdtBuscarChange(const QString &text);

private:
    QList<CambioCampo> m_cambios;
    ValoresSql m_valores;
    bool m_soloConTipo = false; // the window collects values for a statement
};

} // namespace quorva
