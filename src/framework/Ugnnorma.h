#pragma once

#include "framework/QDBQBE.h"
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
};

FrameworkContext &frameworkContext();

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
    QToolButton *NotasQuorva = nullptr;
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

    // The fixed footer line of the hint line PD.
    static QString footerText();

    // ---- creation, company, size
    // The creation sequence; runs by itself once, after the first show.
    void FormCreate();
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

    // The error handler: shows an exception with its kind letter through QVeError.
    void ApplicationEventsException(const std::exception_ptr &error);

    // The workflow case panel's height while the form shows one (Part of the workflow binding).
    virtual std::optional<int> workflowPanelHeight() const { return std::nullopt; }

    DataSet *masterDataSet() const { return dtsFrm->dataSet(); }
    // Reopens the master dataset with its original SELECT, the company filter and pStConsulta, as the
    // query button does.
    void Qquery(const QString &pStConsulta);

    QWidget *button(const QString &name) const;
    QAction *menuItem(const QString &objectName) const;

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
    QStringList Lista;
    DataSetNotifyEvent m_descendantAfterOpen;
    DataSetNotifyEvent m_descendantBeforeDelete;
    DataSetNotifyEvent m_descendantBeforePost;
    QPointer<DataSet> m_hooked;
    QList<QAction *> m_jumpItems;
    QList<QAction *> m_runTimeItems;
};

// The copied record of "Copiar Registro": one value per field of the master dataset, in field order.
VariantList &copiedRecord();

} // namespace quorva
