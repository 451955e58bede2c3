#pragma once

#include "export/UGnUpdate.h"
#include "framework/QDBQBE.h"
#include "framework/QDatasetLog.h"
#include "framework/QNotas.h"
#include "framework/QsCmCod.h"
#include "framework/UQNavegador.h"
#include "framework/UQuorvaDBgrid.h"
#include "platform/core/variant.h"
#include "platform/data/datasource.h"
#include "server/SClientDataSet.h"
#include "server/SDCOMConnection.h"
#include "server/UFrmCliAncestro.h"

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <exception>
#include <functional>
#include <optional>

class QAction;
class QCursor;
class QFrame;
class QGridLayout;
class QLineEdit;
class QMenu;
class QMenuBar;
class QRadioButton;
class QScrollArea;
class QToolButton;
class QWidget;

namespace quorva {

class CompanionLibrary;
class ClientDataSet;
class TDtmNiveles;

// The framework's module-wide values, beside ModuleContext: what the permission step decided, the user's
// date format and the company-level SELECT of the master dataset. One instance per loaded module, GUI
// thread only.
struct FrameworkContext
{
    int gSiPosTipo = 0; // 1-based position of the type letter in the profile
    QString gStPermModifica = QStringLiteral("S");
    QString gStPermAdiciona = QStringLiteral("S");
    QString gStPermBorra = QStringLiteral("S");
    bool gBoAuditor = false;
    bool gBoFiltroInicial = false;
    bool gBoColoresGrilla = false;
    QString gHwndAdmon; // the administration window: the name of its local channel, empty when none
    QString gStFormatoFecha;
    QString gStSqlMaestro;
    QString gStCarpetaConsultas; // the folder of the saved queries of the "Ejecutar Filtros" drop-down
};

FrameworkContext &frameworkContext();

// The screen's numbered cursors beside the standard ones; the master form loads "AYUDA" as number 5 (the
// cursor of the help mode). Null for a number nothing was loaded under.
const QCursor *screenCursor(int number);
void setScreenCursor(int number, const QCursor &cursor);

class TFrameWorkFlow;

// ---- the master form's quick filters, as rules without a window
//
// The alias under which `mainTable` stands in the FROM clause of `sql`, or empty.
QString aliasTablaPrincipal(const QString &sql, const QString &mainTable);
// The master dataset's new statement for a filter: the company-level SELECT `sqlMaestro` cut to its
// base, then `condition` and `order`. When the SELECT's WHERE starts with the company condition (with the
// alias when there is one), the filter's condition continues that WHERE (its own "WHERE" words removed)
// and the rest of the old WHERE goes; otherwise the base is the text before WHERE.
QString sqlFiltroMaestro(const QString &sqlMaestro, const QString &alias, int company, QString condition,
                         const QString &order);
// The condition and the order clause of a saved query file (.qqb) for the fields of `master`. Values of
// text and date fields are embedded as quoted literals (quotes doubled); operator forms ("<", ">",
// BETWEEN, EXPR) are the query-by-example syntax the clerk saved and are embedded as written; a number
// field's value is embedded as a number when it reads as one, else as a quoted literal. Raises the
// dataset's field-not-found error for a column the master dataset lacks.
struct FiltroGuardado
{
    QString condicion;
    QString orden;
};
FiltroGuardado filtroConsultaGuardada(const QString &file, DataSet &master, int company, bool upperCase);
// Sends one message about `window` to the administration window (quorva-host), when there is one:
// 1029 a window it started, 1030 a window linked by an initial filter, 1031 a window that ended on a
// configuration error of its components.
void notifyAdmon(int message, WId window);

// The current company, kept where every part of the module reads it (the application object's tag).
int applicationTag();
void setApplicationTag(int company);

// The effective permission letters E1 … E9 of a profile: the type letter at the 1-based position posTipo,
// then up to nine letters F1 … F9. apply is false when nothing may be applied (a type "C" profile with
// fewer than nine letters, or no type letter).
struct Permisos
{
    std::array<QString, 9> E;
    bool apply = false;
    bool auditor = false;
    bool allowed(int letter) const { return E.at(letter - 1) == QLatin1String("S"); } // letter 1 … 9
};
Permisos permisosDelPerfil(const QString &perfil, int posTipo);

// The number the administration wrote after the nine letters of the profile (up to 20 characters from
// posTipo + 10), "0" when there is none.
QString numeroDelPerfil(const QString &perfil, int posTipo);

// Takes the next "name = value" pair of a condition made of "AND name = value" parts. See the form.
void HallarVariyValor(QString &pCadena, bool &pBoCade, QString &pStVari, QString &pStValo);

// The connection caption of the menu item InfoBde for the engine, database and server of the login
// reply and the protocol; the colour of the engine mark (red Oracle, blue SQL Server, green PostgreSQL;
// nullopt for another engine).
QString connectionCaption(const QString &engine, const QString &database, const QString &server,
                          const QString &protocol);
std::optional<ColorValue> engineColour(const QString &engine);

// The kind letter the error handler gives an exception: "R" out of resources, "D" a database error,
// "C" a conversion error, "X" any other, "G" without an exception object.
QChar errorKind(const std::exception_ptr &error);

// The master form: the base window of every screen of the suite. A descendant binds its master dataset
// to dtsFrm, sets its program code (ModuleContext::gStPrograma) and puts its record controls into the
// record view ScBFrm; the form does the rest when it is first shown: it connects and logs the user in,
// checks program access, applies the profile's permission letters, fills the company selector and opens
// the master dataset, empty or with the host's initial filter.
//
// Component names are the suite's: every widget and non-visual component has its name as objectName.
// Creation runs once, queued from the first show, so that a message it shows (a refused login) opens
// after the host's window is on screen rather than inside its show. A refused login leaves the window
// without data; loginRefused() tells.
//
// User actions (buttons, menus, keys) never let an exception escape into Qt: they end in the error
// handler (Application exceptions), which shows it through the companion QVeError, with the kind letter.
class TfrmFormaMaestro : public TFrmCliAncestro
{
    Q_OBJECT

public:
    explicit TfrmFormaMaestro(QWidget *parent = nullptr);
    ~TfrmFormaMaestro() override;

    // ---- components (names as in the suite's window)
    QWidget *GridPanel1 = nullptr;
    QWidget *PnlMenu = nullptr;
    QWidget *PnlQuorva = nullptr;
    QLabel *ImgQuorva = nullptr;
    QToolButton *SpdBttnCorreo = nullptr;
    QToolButton *SpeedButton2 = nullptr;
    QToolButton *SpeedButton4 = nullptr;
    QToolButton *spbReporte = nullptr;
    QToolButton *spbPreview = nullptr;
    TQNavegador *QNvgdrFrm = nullptr;
    TQSDBQbe *DBQbe1 = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QToolButton *SpdBttnGraph = nullptr;
    TQNotas *NotasQuorva = nullptr;
    QToolButton *SpdBttnReportes = nullptr;
    QToolButton *SpBAyuda = nullptr;
    QToolButton *SpExportaExcel = nullptr;
    QToolButton *spAccessExport = nullptr;
    TQsCmbCodigo *cmbEmpresa = nullptr;
    QWidget *PnlFiltQbe = nullptr;
    QToolButton *TBtnFiltro = nullptr;
    QToolButton *SpFiltroFecha = nullptr;
    QWidget *PnlFecFilt = nullptr;
    QToolButton *SBReglas = nullptr;
    QToolButton *SBReglasInactivo = nullptr;
    QWidget *PnlFrmPrncpal = nullptr;
    QWidget *Panel2 = nullptr;
    QWidget *PnlGrdFrm = nullptr;
    TQuorvaDBgrid *DBGFrm = nullptr;
    QScrollArea *ScBFrm = nullptr;
    QWidget *pnlAuditor = nullptr;
    QLineEdit *act_usua = nullptr;
    QLineEdit *act_hora = nullptr;
    QWidget *act_esta = nullptr;
    std::array<QRadioButton *, 3> act_estaItems{};
    QWidget *PnlStatus = nullptr;
    QLabel *Panel4 = nullptr;
    QLabel *PD = nullptr;
    QWidget *pnlEmpresa = nullptr;
    QLabel *dbtEmpresa = nullptr;
    QLabel *pnlUsuario = nullptr;
    QLabel *pnlPrograma = nullptr;
    QLabel *pnlMotor = nullptr;
    QMenuBar *MMnFrm = nullptr;
    QMenu *PpMGrilla = nullptr;
    QMenu *PpFiltro = nullptr;
    QAction *InfoBde = nullptr;

    SDCOMConnection *DCOMCnction = nullptr;
    DataSource *dtsFrm = nullptr;
    SClientDataSet *CdsGnEmpre = nullptr;
    DataSource *DtsGnEmpre = nullptr;
    SClientDataSet *CdsTemporal = nullptr;
    SClientDataSet *CdsGnUempr = nullptr;
    SClientDataSet *CdsTmpExpExcel = nullptr;
    QObject *ApplicationEvents = nullptr;
    TQDatasetLog *QDtstLgFrm = nullptr;
    // The audit-date filter's controls, created at creation and placed on PnlFecFilt when used.
    QLineEdit *EdtFecIfil = nullptr;
    QLineEdit *EdtFecFfil = nullptr;
    QToolButton *SpFecFiltr = nullptr;
    // A descendant's detail data source: the workflow panel follows its record instead of the master's.
    DataSource *gDtsDetalle = nullptr;

    // The fixed footer line of the hint line PD.
    static QString footerText();

    // ---- creation, company, size
    // The creation sequence; runs by itself once, after the first show. A screen that sets itself up
    // around it overrides it and calls this one.
    virtual void FormCreate();
    bool created() const { return m_created; }
    // The login was refused or access denied: the window stays without data.
    bool loginRefused() const { return m_loginRefused; }
    virtual void cmbEmpresaChange();
    void CambiarAltura(int Alto);
    void CambiarTamano(int Alto, int Ancho);
    void AjustarResolucion(QWidget *Frm);
    void MostrarAdmonTareas();
    // The reply of the last ProgramLogin.
    const VariantList &loginReply() const { return m_reply; }

    // ---- record operations
    void SpeedButton1Click(); // "Forma / Tabla"
    void Tabla1Click();
    void DBGFrmDblClick();
    void DBQbe1Click();
    void SpeedButton2Click(); // copy
    void SpeedButton4Click(); // paste
    void SpbCortarClick();
    void BeforePostMaestro(DataSet &dataSet);
    // ListaBeforePost: datasets whose ACT_HORA is stamped with the server time before their handler runs.
    struct BeforePostEntry
    {
        QPointer<DataSet> dataSet;
        std::function<void(DataSet &)> handler;
    };
    QList<BeforePostEntry> ListaBeforePost;
    // The grid's colours: item "F", "A" or "B" through the colour dialog; "G" to disable or default them.
    void CustomColor(const QString &item);
    void DesactivarColores1Click();
    void ColoresDefault1Click();
    void SaveGridColours();
    void LoadGridColours();
    void SetupColumnaGrilla(const QString &caption);
    // "&Sumatoria Columna": the sum of the focused number column; raises for another type.
    void SumatoriaColumna();
    void Calculadora();
    QList<QAction *> columnJumpItems() const { return m_jumpItems; }

    // The colour dialog the colour items use; a test puts its own choice here. An invalid colour is a cancel.
    std::function<QColor(const QColor &initial)> chooseColour;
    // The calculator program started by "Calculadora"; empty: looked up among the desktop's calculators.
    QString calculatorProgram;

    // ---- closing
    // Asks about changed colours and tells the server the program is left; errors of that call are
    // swallowed. Also run when the window closes.
    void FormClose();

    // ---- grouped changes, help, mail and about
    // Grouped deletion of the records the master dataset holds: record by record, or one statement.
    void LogRegistro1Click();
    void LogGeneral1Click();
    // Grouped update of the records the master dataset holds: record by record, or one statement.
    void LogRegistro2Click();
    void LogGeneral2Click();
    // The DELETE of the rows the master dataset's single-table SELECT shows, as lines; raises "La consulta
    // principal debe ser de una única tabla." for a FROM list with "," or a text with JOIN.
    void GenerarSqlBorrado(QStringList &pStSql) const;
    void Ayuda1Click();
    void SpdBttnCorreoClick();
    void Correo2Click();
    void ImgQuorvaClick();

    // The error handler: shows an exception with its kind letter through QVeError.
    void ApplicationEventsException(const std::exception_ptr &error);

    // The workflow case panel's height once the form has one.
    virtual std::optional<int> workflowPanelHeight() const;

    // ---- grouped update: the fields of the master dataset it offers, built at creation
    const TListaCampos &ListaCampos() const { return Lista; }

    // ---- quick filters of the toolbar
    // The saved-query folder of this window (the query-by-example dialog's folder for it).
    QString carpetaConsultas() const;
    void TBtnFiltroClick();                      // fills PpFiltro with the saved queries
    void PpFiltroPopup();                        // before the drop-down opens
    void MyPopupHandler(const QString &caption); // reruns one saved query
    void SpFiltroFechaClick();                   // shows the audit-date panel
    void SpFecFiltrClick();                      // filters by ACT_HORA between the two dates
    QString aliasMaestro() const;                // the main table's alias in the master SELECT

    // ---- workflow case binding
    Variant CasCont() const; // GetCasCont
    void SetCasCont(const Variant &Value);
    Variant CodFluj() const { return FCodFluj; }
    void SetCodFluj(const Variant &Value);
    Variant CodProc() const { return FCodProc; }
    void SetCodProc(const Variant &Value);
    Variant workflowEmployee() const { return FWFCodEmpl; } // FWFCodEmpl: the employee of the filter
    bool workflowFilter() const { return FExisPCasCont; }   // the initial filter names CAS_CONT
    bool workflowContinuesRecord() const { return FWFRegExis; }
    // The process's file rights (VER_FILE, LEC_FILE, CAR_FILE, ELI_FILE "S").
    bool FWFVerFile() const { return m_verFile; }
    bool FWFLecFile() const { return m_lecFile; }
    bool FWFCarFile() const { return m_carFile; }
    bool FWFEliFile() const { return m_eliFile; }
    TFrameWorkFlow *workflowPanel() const;
    // Locks and releases the record controls as WF_NPCAM says for flow and process (0, 0 releases all).
    void AplicarBloqueosFlujo(const Variant &flujo, const Variant &proceso);
    // The values the flow prescribes for a new record (CAL_VRMT "F").
    void ValoresDefectoFlujo();
    // The condition of a start registry for a filter with CAS_CONT=0 of a flow continuing records.
    QString condicionRegistroInicial(const QString &filtro);
    // The case that depends on `caso` (WF_NTARX), null when none.
    Variant casoDependiente(const Variant &caso);

    DataSet *masterDataSet() const { return dtsFrm->dataSet(); }
    // Reopens the master dataset with its original SELECT, the company filter and pStConsulta, as the
    // query button does.
    void Qquery(const QString &pStConsulta);

    QWidget *button(const QString &name) const;
    QAction *menuItem(const QString &objectName) const;

    // ---- exports, reports and document merge (UgnnormaExport.cpp)
    // Spreadsheet, desktop database, text and XML exports of the master dataset.
    void SpBExcelClick();
    void spAccessExportClick();
    void Texto1Click();
    void MnuIExportXMLClick();
    // The level names of a record of the spreadsheet export of a descendant's own SELECT.
    void ExpExcelOnCalcFields(DataSet &dataSet);
    // The SELECT a descendant exports instead of the master dataset's records (empty: the records).
    void setSqlExcel(const QString &sql) { gStSqlExcel = sql; }
    const QString &sqlExcel() const { return gStSqlExcel; }
    // The payroll-tree data module the spreadsheet export asks for level names; none by default.
    TDtmNiveles *DtmNiveles = nullptr;
    // The dataset the last export of a descendant's own SELECT built (gone with the next one).
    ClientDataSet *excelExportDataSet() const { return m_expExcel; }

    // Dynamic reports, graphs and Word merge documents through the companion libraries; the menu lists
    // of "Herramientas" ("&Reportes", "&Graficas", "Combinacion con &Word").
    void SpdBttnReportesClick();
    void EditarReporteDinamicos1Click();
    void EliminarReportesDinamicos1Click();
    void ClickReporteDinamico(QAction *item);
    void SpdBttnGraphClick();
    void EditarGraficaDinamicaClick();
    void Eliminar2Click();
    void ClickGraficaDinamica(QAction *item);
    void SpBAyudaClick();
    void EditarCombinacionWord1Click();
    void EliminarCombinacionWord1Click();
    void ClickCombinacionWord(QAction *item);
    void GenerarReportes1Click();
    void LlenarReportesDinamicos();
    void LlenarGraficas();
    void LlenarCombinacionWord();
    // The number of a definition's menu item: its caption up to the first blank, without the first "&".
    static int numeroDelItem(const QString &caption);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Runs an action of the user: any exception ends in the error handler, EAbort says nothing.
    void guarded(const std::function<void()> &action);

private:
    void buildWindow();
    void buildMenus();
    void buildRunTimeMenus();
    QToolButton *toolButton(QWidget *parent, const QString &name, const QString &hint, const QString &glyph);
    void localAddresses();
    void applyGlyphs();
    void contextValues();
    void login();
    void announceSession();
    bool programAccess();
    void applyPermissions();
    void fillCompanies();
    void openMaster();
    void setStatusColour(ColorValue colour);
    void refreshAudit();
    void AfterOpenMaestro(DataSet &dataSet);
    void BeforeDeleteMaestro(DataSet &dataSet);
    void dtsFrmDataChange();
    void DBGFrmKeyDown(QKeyEvent *event, bool &handled);
    void buildColumnJumpList();
    Variant serverTime();
    void bindLogAndNotes();
    void createDateFilter();
    void reopenFiltered(SClientDataSet &ds, const QString &text, const std::function<void()> &setParams,
                        const QString &before);
    bool dateFilterKey(QKeyEvent *event);
    void dateFilterExit(QLineEdit *edit);
    void showFilterError(QLineEdit *edit, const QString &message);
    SClientDataSet &temporal(const QString &statement, const VariantList &values = {});
    void readRegExis();
    void createWorkflowPanel();
    void fillPanelFromTask(SClientDataSet &row);
    void readFileRights();
    bool needsNewRecord(const DataSet &ds) const;
    // Exports (UgnnormaExport.cpp).
    void connectExports();
    void connectRunTimeExports();
    void fillOutputList(const char *menuName, const QString &select, const QString &parameter,
                        const QString &numberColumn, const QString &nameColumn,
                        const std::function<void(QAction *)> &open);
    QString exportFileName(const QString &extension, const QString &filter);
    void exportDescendantSelect();
    void connectGroupedActions();
    int executeOnMaster(const VariantList &request, QString &message);
    void writeGroupedLog(const QString &kind, const QString &statement, const QString &verb);

    bool m_created = false;
    bool m_createQueued = false;
    bool m_loginRefused = false;
    bool m_closed = false;
    VariantList m_reply;
    QString m_sqlOrig;
    bool m_sqlHasWhere = false;
    QString m_qbeCodEmpr;
    int m_navigatorTag = 0; // 1 + whether insert was shown, while company 0 took insert away
    bool Bandera = true;
    bool gBoCopyPaste = false;
    bool GBoUseWorkFlowW = false;
    bool FExisPCasCont = false;
    QString gStSqlExcel;
    QString gStSvrVersion;
    QString gStSvrDate;
    TListaCampos Lista; // what a grouped update offers, built from the master dataset at creation
    DataSetNotifyEvent m_descendantAfterOpen;
    DataSetNotifyEvent m_descendantBeforeDelete;
    DataSetNotifyEvent m_descendantBeforePost;
    QPointer<DataSet> m_hooked;
    QList<QAction *> m_jumpItems;
    QList<QAction *> m_runTimeItems;
    // Workflow case binding.
    Variant FCasCont = Variant::null();
    Variant FCodFluj = Variant::null();
    Variant FCodProc = Variant::null();
    Variant FWFNewCasCont = Variant::null();
    Variant FWFCodEmpl = Variant::null();
    bool FWFRegExis = false;
    bool m_verFile = false;
    bool m_lecFile = false;
    bool m_carFile = false;
    bool m_eliFile = false;
    QPointer<TFrameWorkFlow> m_wfPanel;
    // Controls the field locks disabled or made read-only: only these are released again, so a
    // control the permissions turned off stays off.
    QList<QPointer<QWidget>> m_lockedControls;
    bool m_checkingDate = false;
    CompanionLibrary *gHQVeDReport = nullptr;
    CompanionLibrary *gHQVerGrafica = nullptr;
    CompanionLibrary *gHQVeGnFunci = nullptr;
    CompanionLibrary *gHQVeManRepo = nullptr;
    QPointer<ClientDataSet> m_expExcel;
};

// The copied record of "Copiar Registro": one value per field of the master dataset, in field order.
VariantList &copiedRecord();

} // namespace quorva
