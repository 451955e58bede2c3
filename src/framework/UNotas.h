#pragma once

#include "framework/notesmail.h"
#include "server/SClientDataSet.h"
#include "server/SDCOMConnection.h"
#include "server/SDataSource.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QStatusBar;
class QTabWidget;
class QToolButton;

namespace quorva {

class DbCheckBox;
class DbEdit;
class DbMemo;
class DbRadioGroup;
class TDBCmbCodigoBox;
class TQNavegador;
class TQsFecha;
class TQuorvaDBgrid;

// The notes window: notes and reminders of the current user on a target (form name, field name, field
// value text), kept in GN_NOTAS with attached file paths (GN_NFILE) and mail-detail rows (GN_CONOT).
// Created for one entry operation and freed by its caller; every entry operation first points the eight
// datasets at the caller's connection.
//
// Mail: a posted note with COR_ALER "S" is mailed to the mailbox of its alternate user once the server
// has stored it, with the settings of the "CORREO" section of textos.ini (notesmail.h). Mail failures are
// shown and never undo the note.
//
// Print: PImprimirNota of the companion library QVeNota (declared in companions/QVeNota/qvenota.h), with
// the application's window, the connection, the user, the target, the alias and the notes' statement.
// Without the library or the export the button does nothing.
class TFrmNotas : public QDialog
{
    Q_OBJECT

public:
    explicit TFrmNotas(QWidget *owner = nullptr);
    ~TFrmNotas() override;

    void PGenerarNotas(QObject *pOwner, SDCOMConnection *pDCServidor, const QString &pCodigoUsuario,
                       const QString &pNombreForma, const QString &pTituloForma, const QString &pNombreCampo,
                       const QString &pTituloCampo, const QString &pTemaCampo);
    void PGenerarNotaUnica(QObject *pOwner, SDCOMConnection *pDCServidor, const QString &pCodigoUsuario,
                           const QString &pNombreForma, const QString &pTituloForma,
                           const QString &pNombreCampo, const QString &pTituloCampo,
                           const QString &pTemaCampo, int pRmtNota);
    bool PExistenNotas(QObject *pOwner, SDCOMConnection *pDCServidor, const QString &pCodigoUsuario,
                       const QString &pNombreForma, const QString &pNombreCampo, const QString &pTemaCampo,
                       const QString &pAliasName);
    QString PVerNota(QObject *pOwner, SDCOMConnection *pDCServidor, const QString &pCodUsua,
                     const QString &pStForNota, int pInRmtNota);

    SClientDataSet *QryGnNotas() const { return m_qryGnNotas; }
    SClientDataSet *QryGnNfile() const { return m_qryGnNfile; }
    SClientDataSet *QryGnConot() const { return m_qryGnConot; }
    int FRMT_NOTA() const { return m_FRMT_NOTA; }
    bool gBoModificado() const { return m_gBoModificado; }

    // How the window is shown by the entry operations: modally, unless a test drives it (the function
    // runs instead of the window's own event loop).
    static void setModalRunner(std::function<void(TFrmNotas &)> runner);

    // Actions of the window's buttons.
    void BtnImprimirClick();
    void BtnAbrirClick();
    void BtnBuscarArchivoClick();
    void BtnGridClick();
    // Mails the current note now (what a post with COR_ALER "S" does once the note is stored).
    void EnviarCorreo();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    class NotesDataSet;

    void buildWindow();
    void connectTo(SDCOMConnection *server);
    void setStatus();
    void runModal();
    void openNotes(const QString &statement, const ParamList &params);
    void bindNoteFields();
    QString captionFor(const QString &title, const QString &fieldTitle) const;
    DateTime serverTime() const;
    Variant scalar(const QString &statement, const ParamList &params, const QString &column);

    void notasNewRecord(DataSet &ds);
    void aleNotaChange();
    void notasBeforePost(DataSet &ds);
    void notasAfterEdit(DataSet &ds);
    void notasAfterPost(DataSet &ds);
    void notasBeforeDelete(DataSet &ds);
    void notasAfterScroll(DataSet &ds);
    void notasStored();
    void reopenConot(bool upper);
    void reopenFiles();
    void updateAlertControls(bool enabled, bool fromClick);

    void nfileNewRecord(DataSet &ds);
    void nfileBeforeInsert(DataSet &ds);
    void nfileAfterEdit(DataSet &ds);
    void nfileAfterPost(DataSet &ds);
    void nfileAfterDelete(DataSet &ds);

    void conotBeforeChange(DataSet &ds);
    void conotNewRecord(DataSet &ds);
    void conotCalcFields(DataSet &ds);
    void conotAfterPost(DataSet &ds);
    void conotValidateEmpleado(Field &field);

    QString FUsuario;
    QString FNombreForma;
    QString FNombreCampo;
    QString FTemaCampo;
    QString FAliasName;
    QString FTituloForma;
    int m_FRMT_NOTA = 0;
    bool m_gBoModificado = false;
    bool m_mailPending = false;
    QPointer<SDCOMConnection> m_server;

    SClientDataSet *m_qryGnNotas = nullptr;
    SClientDataSet *m_qryGnNfile = nullptr;
    SClientDataSet *m_qryGnConot = nullptr;
    SClientDataSet *m_qryExiste = nullptr;
    SClientDataSet *m_qryTemporal = nullptr;
    SClientDataSet *m_qryUsuarios = nullptr;
    SClientDataSet *m_qryValidar = nullptr;
    SClientDataSet *m_qryBiEmple = nullptr;
    SDataSource *m_dtsGnNotas = nullptr;
    SDataSource *m_dtsGnNfile = nullptr;

    QTabWidget *m_pgcNotas = nullptr;
    TQuorvaDBgrid *m_dbgNotas = nullptr;
    TQuorvaDBgrid *m_dbgArchivos = nullptr;
    TQNavegador *m_navNotas = nullptr;
    TQNavegador *m_navArchivos = nullptr;
    DbCheckBox *m_chkAlerta = nullptr;
    DbCheckBox *m_chkCumplio = nullptr;
    DbCheckBox *m_chkCorreo = nullptr;
    DbCheckBox *m_chkMostrar = nullptr;
    DbEdit *m_edtFecAler = nullptr;
    TQsFecha *m_fecAler = nullptr;
    TDBCmbCodigoBox *m_cmbPrioridad = nullptr;
    TDBCmbCodigoBox *m_cmbUsuAlte = nullptr;
    DbRadioGroup *m_rgpTipAler = nullptr;
    QLabel *m_panels[3] = {};
};

} // namespace quorva
