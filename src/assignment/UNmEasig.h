#pragma once

#include "assignment/DNmEasig.h"
#include "assignment/INmEasigMaster.h"
#include "assignment/INmEasigScreen.h"
#include "framework/Ugnnorma.h"
#include "platform/core/variant.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QGroupBox;
class QLabel;
class QTabWidget;
class QToolButton;
class QWidget;

namespace quorva {

class DbCheckBox;
class DbEdit;
class DbLabel;
class DbMemo;
class DbRadioGroup;
class TDtmNmEasig;
class TDtmReporte;
class TQInfoAyuda;
class TQNivel;
class TQNotas;
class TQPField;
class TQsFecha;

// The assignment screen: the master form over the assignment data module's QryNmEasig. The grid DBGFrm
// is the table view; the record view in ScBFrm holds the record controls (every one named after its
// component), the lookup buttons, the level button for the location of the head post, the field-help
// captions, the salary-update button and the date blocks that follow the record kind.
//
// It is the window the data module talks to (INmEasigScreen, INmEasigMaster): the module's rules lock and
// open the controls of this window and read the company, the user and the record kind chosen here.
//
// Creation runs on the first show (FormCreate): the master form's sequence, then the expiry run of the
// data module. Every company change recomputes the field-help links and the level filter
// (cmbEmpresaChange). Handlers raise quorva::Exception with the clerk's message; the buttons and the
// radio group run them through the master form's error handler.
class TFrmNmEasig : public TfrmFormaMaestro, public INmEasigScreen, public INmEasigMaster
{
    Q_OBJECT

public:
    // dataModule must outlive the window (the load export creates it first and frees it last).
    explicit TFrmNmEasig(TDtmNmEasig *dataModule, QWidget *parent = nullptr);
    ~TFrmNmEasig() override;

    TDtmNmEasig *DtmNmEasig() const { return m_dm; }
    // The report data module the print entry points use; the load export gives it.
    void setReport(TDtmReporte *report) { m_report = report; }

    // ---- record view (names as in the suite's window)
    QWidget *PnlRegistro = nullptr; // the record view's page in ScBFrm
    DbEdit *DBEdtNRO_ACTO = nullptr;
    DbEdit *DBEdtFEC_ACTO = nullptr;
    TQsFecha *QFFEC_ACTO = nullptr;
    DbEdit *DBEdtRMT_ANTE = nullptr;
    DbEdit *DBEdtRMT_EASI = nullptr;

    QGroupBox *GrbAsignado = nullptr;
    DbEdit *DBEdtRMT_EASI2 = nullptr;
    DbLabel *Label2 = nullptr; // "Nro. Contrato"
    DbEdit *DBEdtNRO_CONT = nullptr;
    DbLabel *Label3 = nullptr; // "Identificación"
    DbEdit *DBEdtCOD_EMPL = nullptr;
    TQPField *QPFldCOD_EMPL = nullptr;
    DbEdit *DBEdtDtfNmbEmple = nullptr;
    DbEdit *DBEdtDtfApeEmple = nullptr;
    DbEdit *DBEdtDtfCodInte = nullptr;
    DbEdit *DBEdtCOD_CARG = nullptr;
    DbEdit *DBEdtDtfNmbCargo = nullptr;
    DbEdit *DBEdtCOD_NIVE = nullptr;
    DbEdit *DBEdtDtfNmbNivel = nullptr;
    TQNotas *QNotas1 = nullptr;

    DbRadioGroup *DBRGTIP_REGI = nullptr;
    DbRadioGroup *DBRGEST_REGI = nullptr;
    DbCheckBox *DBCGenPago = nullptr;

    QTabWidget *PgcDatos = nullptr;
    QWidget *TbsGeneral = nullptr;
    QWidget *TbsPago = nullptr;

    QGroupBox *GrbAsignacion = nullptr;
    DbEdit *DBEdtNRO_CDES = nullptr;
    DbEdit *DBEdtCOD_EDES = nullptr;
    TQPField *QPFldCOD_EDES = nullptr;
    DbEdit *DBEdtDtfNmbEmdes = nullptr;
    DbEdit *DBEdtDtfApeEmdes = nullptr;
    DbEdit *DBEdtDtfCodInteEmdes = nullptr;
    DbEdit *DBEdtCOD_CDES = nullptr;
    DbEdit *DBEdtDtfNmbCargoDes = nullptr;
    DbLabel *Label18 = nullptr; // "Jefatura a Desempeñar"
    DbEdit *DBEdtCOD_JEDE = nullptr;
    TQPField *QPFldCOD_JEDE = nullptr;
    DbEdit *DBEdtDtfNmbDesig = nullptr;
    DbEdit *DBEdtCAR_NIVE = nullptr;
    DbEdit *DBEdtDtfNmbNivDesg = nullptr;
    DbEdit *DBEdtCAR_GRAD = nullptr;
    DbLabel *LblRol = nullptr;
    DbEdit *DBEdtnum_role = nullptr;
    TQPField *QPFNum_role = nullptr;
    DbEdit *DBEdtDtfNmbRole = nullptr;
    DbLabel *lbmovdej = nullptr;
    DbEdit *DBEdtCOD_MDEJ = nullptr;
    TQPField *QpfMovDeja = nullptr;
    DbEdit *DBEdtdtfDesMovdej = nullptr;
    DbMemo *DBMemOBS_ERVA = nullptr;
    DbLabel *LblFEC_TERM = nullptr;
    DbEdit *DBEdtFEC_TERM = nullptr;
    TQsFecha *QFFEC_TERM = nullptr;

    QGroupBox *GrbFechasAsignacion = nullptr;
    DbLabel *LblFEC_DESD = nullptr;
    DbEdit *DBEdtFEC_DESD = nullptr;
    TQsFecha *QFFEC_DESD = nullptr;
    DbLabel *LblFEC_HAST = nullptr;
    DbEdit *DBEdtFEC_HAST = nullptr;
    TQsFecha *QFFEC_HAST = nullptr;

    QGroupBox *GrbFechasProrroga = nullptr;
    DbLabel *LblFEC_DESP = nullptr;
    DbEdit *DBEdtFEC_DESP = nullptr;
    TQsFecha *QFFEC_DESP = nullptr;
    DbLabel *LblFEC_HASP = nullptr;
    DbEdit *DBEdtFEC_HASP = nullptr;
    TQsFecha *QFFEC_HASP = nullptr;
    DbLabel *LblRMT_PROR = nullptr;
    DbEdit *DBEdtRMT_PROR = nullptr;

    QGroupBox *GrbIncremento = nullptr;
    DbEdit *DBEdtFEC_INCR = nullptr;
    TQsFecha *QsFecha1 = nullptr;
    QToolButton *BitBtnAcepta = nullptr;

    QGroupBox *GrbUbicacion = nullptr;
    DbEdit *DBEdtRMT_REGI = nullptr;
    DbEdit *DBEdtCOD_ADES = nullptr;
    DbEdit *DBEdtIDE_ADES = nullptr;
    DbEdit *DBEdtRMT_NDES = nullptr;
    DbEdit *DBEdtDtfNmbDepenDesig = nullptr;
    TQNivel *QNivelRMT_NDES = nullptr;
    TQPField *QPFldRMT_NDES = nullptr;
    std::array<DbEdit *, 7> DBEdtCOD_NIV{};

    QGroupBox *GrbDesignacion = nullptr;
    DbEdit *DBEdtCAR_JEFA = nullptr;
    DbEdit *DBEdtDtfNmbCarDesig = nullptr;
    DbEdit *DBEdtSUE_EJEF = nullptr;
    DbEdit *DBEdtSUE_RJEF = nullptr;
    DbEdit *DBEdtSUE_VJEF = nullptr;
    QGroupBox *GrbPrima = nullptr;
    DbEdit *DBEdtCAR_PRIM = nullptr;
    DbEdit *DBEdtDtfNmbCarPrima = nullptr;
    DbEdit *DBEdtSUE_EPRI = nullptr;
    DbEdit *DBEdtSUE_RPRI = nullptr;
    DbEdit *DBEdtSUE_VPRI = nullptr;

    DbCheckBox *DBCVacDefi = nullptr;
    DbCheckBox *DbChSepFunc = nullptr;

    TQInfoAyuda *QInfoAyuda = nullptr;

    // ---- module-wide values of the screen
    bool gBoFiltroNivel = false; // the company's "Q0000017" is "S": head posts by the user's own levels
    bool m_gBoGeneraPago = false;
    // The entries BuscarPathProgramaArreglo gave for the five field-help captions, in caption order.
    QStringList programPaths() const { return m_programPaths; }

    // ---- handlers (bound as the suite's window binds them)
    void FormCreate() override;
    void cmbEmpresaChange() override;
    void QPFldCOD_EMPLClick();
    void QPFldCOD_EDESClick();
    void QPFldCOD_JEDEClick();
    void QPFldRMT_NDESClick();
    void QPFNum_roleClick();
    void QpfMovDejaClick();
    void QNivelRMT_NDESClick();
    void DBRGTIP_REGIClick(int index);
    void DBCVacDefiClick();
    // The exit of the end-date edits: the assignment's end not before its start.
    void DBEdtFEC_HASTExit();
    void BitBtnAceptaClick();
    // The before-open of the lookup dialog's query: FECTERM, when the statement has it, is now.
    void LupaBeforeOpen(DataSet &dataSet);
    void spbReporteClick();
    void spbPreviewClick();
    void Imprimir1Click();
    void Imprimir3Click();
    void PrepararPgina1Click();

    // The workflow panel the form shows, or nothing.
    QWidget *FrameWF() const;
    // The workflow case number the data module gave for the current record.
    const Variant &CasCont() const { return m_casCont; }
    // The workflow employee of the host's initial filter (the workflow binding sets it).
    void setFWFCodEmpl(const Variant &employee) { m_fwfCodEmpl = employee; }

    // Runs fn as a clerk's action: an exception goes to the error handler, EAbort says nothing.
    void runAction(const std::function<void()> &fn) { guarded(fn); }

    // ---- INmEasigScreen
    QString gStCodUsua() const override { return m_gStCodUsua; }
    QString chosenRecordKind() const override;
    void DataAsigControls(const QString &pStTipRegi) override;
    void setInputGroup(NmEasigInputGroup group, const NmEasigInputState &state) override;
    void setAssignmentDatesWritable(bool writable) override;
    void setEndDateEnabled(bool enabled) override;
    void setGeneratesPaymentsEnabled(bool enabled) override;
    void setDefinitiveVacancyEnabled(bool enabled) override;

    // ---- INmEasigMaster
    int currentCompany() const override;
    void setCasCont(const Variant &casCont) override { m_casCont = casCont; }
    Variant FWFCodEmpl() const override { return m_fwfCodEmpl; }
    bool filterHasWorkflowCase() const override;
    bool gBoGeneraPago() const override { return m_gBoGeneraPago; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildRecordView();
    void bindHandlers();
    void bindLookups();
    void buildGridColumns();
    TDtmReporte &report() const;
    static QString underLevel(int level, int code);
    // Colours an edit with the window colour (true) or the button-face colour.
    static void paintEdit(QWidget *edit, bool windowColour);
    static void setBlockEnabled(const QList<QWidget *> &controls, bool enabled);

    QPointer<TDtmNmEasig> m_dm; // a superseded window may outlive the data module it was made for
    TDtmReporte *m_report = nullptr;
    QString m_gStCodUsua;
    QStringList m_programPaths;
    Variant m_casCont;
    Variant m_fwfCodEmpl;
};

} // namespace quorva
