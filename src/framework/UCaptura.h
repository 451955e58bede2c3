#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace quorva {

class DataSet;
class DataSource;
class SClientDataSet;
class TQNavegador;
class TQPField;
class TQSDBQbe;
class TQsCmbCodigo;
class TQuorvaDBgrid;

// The one dialog through which every lookup button lets the clerk pick a row of a server query and copies
// chosen columns of it into the record being edited. The module creates one at load and reuses it for
// every button (instance()); CdsTmp is public so that a window may install its own BeforeOpen (to set a
// parameter of its SELECT).
//
// One use (EjecutarCaptura): the query is first opened with an always-false condition (columns known, no
// rows); then either every row of the statement is listed (a button with Tag 0) or the query-by-example
// dialog asks for a condition. The clerk may search incrementally on a column (CmbCampos, edtBusqueda)
// or by a typed value (edtValor, SpeedButton1), and accepts a row with "Aceptar" or a double click.
//
// Accepting, for each of the button's Variables in order: the column's value is collected, and with a
// destination dataset in edit or insert state written as text into the Destino field at the same
// position, with that field's tag raised by 1000 while it is written, so the field's rules can tell a
// value chosen from a list from one typed. A destination in browse state receives nothing (the values
// are still collected). A configuration error of the button (an empty variable or destination, a
// variable the query does not have, a LookUpField it does not have) is shown, ends the copy there (what
// was written stays) and the use counts as not accepted.
class TCaptura : public QDialog
{
    Q_OBJECT

public:
    explicit TCaptura(QWidget *parent = nullptr);
    ~TCaptura() override;

    // The module's instance: the most recently created dialog still alive; nullptr when none.
    static TCaptura *instance();

    // 1 when the clerk accepted a row (the button's Valores then hold the chosen values), 0 otherwise.
    // Server errors while opening the query are raised; the query is closed again in every case.
    int EjecutarCaptura(TQPField *pQPField);

    // --- components
    SClientDataSet *CdsTmp = nullptr;
    DataSource *Datos1 = nullptr;
    TQuorvaDBgrid *DBGrid1 = nullptr;
    TQNavegador *QNavegador1 = nullptr;
    TQSDBQbe *QSDBQbe1 = nullptr;
    TQsCmbCodigo *CmbCampos = nullptr;
    QLineEdit *edtBusqueda = nullptr;
    QLineEdit *edtValor = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QPushButton *BitBtnAceptar = nullptr;
    QPushButton *BitBtn2 = nullptr;
    QPushButton *BitBtn3 = nullptr;
    QLabel *LblVersion = nullptr;

    // "Versión " + two-digit year + ".0 " + four-digit year of the local date.
    static QString TextoVersion();

    // --- state of one use
    QStringList gLsVariables;
    QStringList gLsValores;
    QStringList gLsDestino;
    QStringList gLsTitulos;
    QPointer<DataSet> gDsDestino;
    QPointer<TQPField> gQPField;
    bool gBoAbrir = true;
    bool gBoDobleClick = false;

private:
    void FormShow();
    void CdsTmpAfterOpen();
    void DBGrid1DblClick();
    void CmbCamposChange();
    void edtBusquedaChange(const QString &text);
    void SpeedButton1Click();
    void BitBtnAceptarClick();
    // The copy of the Aceptar action; false after a configuration error.
    bool AceptarValores();
    // AceptarValores for a click: false when a field's rule refused a value (shown unless aborted).
    bool aceptarGuardado();
    void updateAceptar();

    QString m_lastSearch; // the incremental search text that last converted
    bool m_titlesReported = false;
    bool m_configurationError = false;
};

} // namespace quorva
