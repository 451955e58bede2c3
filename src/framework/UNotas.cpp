/*
 * Shows, edits, prints and mails the GN_NOTAS notes attached to a screen or to one of its fields,
 * with their files and mail-detail rows. An entry method connects the datasets and stores user,
 * form and field before openNotes() runs its statement, because the event handlers read those
 * members; runModal() then shows the window. Moving between notes reopens both detail sets by form
 * and number. A save goes through notasBeforePost, for checks and numbering, notasAfterPost, which
 * notes whether mail is due, and finally notasStored, which sends detail rows and mail.
 */
#include "UNotas.h"

#include "QVeNota/qvenota.h"
#include "framework/Qdbcmcod.h"
#include "framework/QsFecha.h"
#include "framework/UQNavegador.h"
#include "framework/UQuorvaDBgrid.h"
#include "platform/core/exception.h"
#include "platform/core/libraryloader.h"
#include "platform/core/strings.h"
#include "platform/data/field.h"
#include "platform/ui/dbchoice.h"
#include "platform/ui/dbedit.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/icons.h"
#include "server/SDCOMConnection.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace quorva {

namespace {

const QString mailCaption = QStringLiteral("Notas Quorva HCM");
std::function<void(TFrmNotas &)> g_modalRunner;

// Selects the user's own notes for the form plus those of type G for the form whoever wrote them.
// The %1 stands in both branches and a single arg() call replaces both, so the target condition
// limits the general notes as well as the user's own.
const QString notesOfTarget = QStringLiteral(
    "SELECT * FROM GN_NOTAS WHERE (UPPER(FOR_NOTA) LIKE UPPER(:FORMA) AND UPPER(USU_NOTA) LIKE "
    "UPPER(:USUARIO) AND %1) OR (UPPER(TIP_ALER) = 'G' AND UPPER(FOR_NOTA) LIKE UPPER(:FORMA) AND %1) "
    "ORDER BY RMT_NOTA");
// Counts by the same two branches as the statement above; a change to which notes are listed has
// to be made here too, or PExistenNotas would announce notes that the window does not show.
const QString countOfTarget = QStringLiteral(
    "SELECT COUNT(FOR_NOTA) AS EXISTE FROM GN_NOTAS WHERE (UPPER(FOR_NOTA) LIKE UPPER(:FORMA) AND "
    "UPPER(USU_NOTA) LIKE UPPER(:USUARIO) AND %1) OR (TIP_ALER LIKE 'G' AND UPPER(FOR_NOTA) LIKE "
    "UPPER(:FORMA) AND %1)");
const QString fieldCondition =
    QStringLiteral("UPPER(CAM_NOTA) LIKE UPPER(:CAMPO) AND UPPER(CON_CAMP) LIKE UPPER(:VALOR)");
// A note on the screen as a whole has no field name: notasNewRecord leaves CAM_NOTA unset when
// FNombreCampo is empty, which is what this condition looks for.
const QString wholeScreen = QStringLiteral("CAM_NOTA IS NULL");

Param param(const QString &name, const Variant &value)
{
    Param p;
    p.name = name;
    p.value = value;
    return p;
}

// Overwrites the parameters that the dataset already has, matched by name without regard to case,
// and appends those it lacks. The inner loop runs on after a match, so a name listed twice, such
// as FORMA in a statement that uses it twice, gets the value in both places. Parameters not named
// in params keep their old values.
void setParams(SClientDataSet &ds, const ParamList &params)
{
    for (const Param &p : params) {
        bool found = false;
        for (Param &own : ds.params()) {
            if (own.name.compare(p.name, Qt::CaseInsensitive) == 0) {
                own.value = p.value;
                found = true;
            }
        }
        if (!found)
            ds.params().append(p);
    }
}

QString priorityCaption(const QString &code)
{
    if (code == QLatin1String("0"))
        return QStringLiteral("Alta");
    if (code == QLatin1String("1"))
        return QStringLiteral("Media");
    if (code == QLatin1String("2"))
        return QStringLiteral("Baja");
    // An unknown or empty code gives an empty caption, which the grid and the mail text both test
    // before using it.
    return QString();
}

std::u16string wide(const QString &text)
{
    return text.toStdU16String();
}

} // namespace

// The notes dataset mails a note once the server has stored it: mailing from inside the post, before the
// apply, would send a note the server may still refuse.
class TFrmNotas::NotesDataSet : public SClientDataSet
{
public:
    NotesDataSet(TFrmNotas &form)
        : SClientDataSet(&form)
        , m_form(form)
    {}
    void post() override
    {
        // The AfterPost handler sets m_mailPending, and notasStored reads it once this call has
        // returned. If the base post throws, notasStored is not reached and no mail goes out.
        SClientDataSet::post();
        m_form.notasStored();
    }

private:
    TFrmNotas &m_form;
};

// The runner is shared by all windows of this class and takes the place of exec() in runModal().
// Passing an empty function brings exec() back.
void TFrmNotas::setModalRunner(std::function<void(TFrmNotas &)> runner)
{
    g_modalRunner = std::move(runner);
}

TFrmNotas::TFrmNotas(QWidget *owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("FrmNotas"));
    setModal(true);
    const auto dataset = [](SClientDataSet *ds, const char *name, const char *provider) {
        ds->setObjectName(QLatin1String(name));
        ds->setProviderName(QLatin1String(provider));
        ds->setOnReconcileError(&SClientDataSet::QuorvaReconcileError);
        return ds;
    };
    m_qryGnNotas = dataset(new NotesDataSet(*this), "QryGnNotas", "DtsPGnNotas");
    m_qryGnNotas->setSMainTable(QStringLiteral("GN_NOTAS"));
    m_qryGnNfile = dataset(new SClientDataSet(this), "QryGnNfile", "DtsPGnNfile");
    m_qryGnNfile->setSMainTable(QStringLiteral("GN_NFILE"));
    // File rows are not sent on their own: nfileAfterPost, nfileAfterDelete and notasBeforeDelete
    // call applyUpdates() themselves, and the first two turn a refusal into an exception.
    m_qryGnNfile->setAutoApply(false);
    m_qryGnConot = dataset(new SClientDataSet(this), "QryGnConot", "DtsPGnConot");
    m_qryGnConot->setSMainTable(QStringLiteral("GN_CONOT"));
    // Sent explicitly as well, by conotAfterPost for a row just saved and by notasStored for
    // changes still waiting when the note is stored.
    m_qryGnConot->setAutoApply(false);
    m_qryExiste = dataset(new SClientDataSet(this), "QryExiste", "DtsPExiste");
    m_qryTemporal = dataset(new SClientDataSet(this), "QryTemporal", "DtsPTemporal");
    m_qryUsuarios = dataset(new SClientDataSet(this), "QryUsuarios", "DtsPGnUsuar");
    m_qryUsuarios->setCommandText(
        QStringLiteral("SELECT COD_USUA, NOM_USUA FROM GN_USUAR ORDER BY NOM_USUA, COD_USUA"));
    // Gives one row for each contract of an employee, so an employee may appear several times.
    // conotValidateEmpleado and conotCalcFields share this dataset, and each closes and reopens
    // it; neither may count on rows left by the other.
    m_qryValidar = dataset(new SClientDataSet(this), "QryValidar", "DtsPTemporal");
    m_qryValidar->setCommandText(QStringLiteral(
        "SELECT E.COD_EMPR, E.COD_EMPL, E.NOM_EMPL, E.APE_EMPL, C.IND_ACTI FROM BI_EMPLE E JOIN NM_CONTR C "
        "ON C.COD_EMPR = E.COD_EMPR AND C.COD_EMPL = E.COD_EMPL WHERE E.COD_EMPL = :COD_EMPL"));
    m_qryBiEmple = dataset(new SClientDataSet(this), "QryBiEmple", "DtsPTemporal");

    m_qryGnNotas->setHandler(DataSetEvent::OnNewRecord, [this](DataSet &ds) { notasNewRecord(ds); });
    m_qryGnNotas->setHandler(DataSetEvent::BeforePost, [this](DataSet &ds) { notasBeforePost(ds); });
    m_qryGnNotas->setHandler(DataSetEvent::AfterEdit, [this](DataSet &ds) { notasAfterEdit(ds); });
    m_qryGnNotas->setHandler(DataSetEvent::AfterPost, [this](DataSet &ds) { notasAfterPost(ds); });
    // Deleting counts as a change just as saving does, so PVerNota answers "S" after either.
    m_qryGnNotas->setHandler(DataSetEvent::AfterDelete, [this](DataSet &) { m_gBoModificado = true; });
    m_qryGnNotas->setHandler(DataSetEvent::BeforeDelete, [this](DataSet &ds) { notasBeforeDelete(ds); });
    m_qryGnNotas->setHandler(DataSetEvent::AfterScroll, [this](DataSet &ds) { notasAfterScroll(ds); });
    // Moving to another note reopens the file rows: a row being edited is saved first, not dropped.
    m_qryGnNotas->setHandler(DataSetEvent::BeforeScroll, [this](DataSet &) {
        if (m_qryGnNfile->isEditing())
            m_qryGnNfile->post();
    });
    m_qryGnNotas->setHandler(DataSetEvent::AfterOpen, [this](DataSet &) { reopenConot(false); });

    m_qryGnNfile->setHandler(DataSetEvent::BeforeInsert, [this](DataSet &ds) { nfileBeforeInsert(ds); });
    m_qryGnNfile->setHandler(DataSetEvent::OnNewRecord, [this](DataSet &ds) { nfileNewRecord(ds); });
    m_qryGnNfile->setHandler(DataSetEvent::AfterEdit, [this](DataSet &ds) { nfileAfterEdit(ds); });
    m_qryGnNfile->setHandler(DataSetEvent::AfterPost, [this](DataSet &ds) { nfileAfterPost(ds); });
    m_qryGnNfile->setHandler(DataSetEvent::AfterDelete, [this](DataSet &ds) { nfileAfterDelete(ds); });

    // The width of 50 matches the cut that conotCalcFields makes; change both together.
    m_qryGnConot->addField(QStringLiteral("DtfNmbEmpleado"), FieldType::String, 50, FieldKind::Calculated)
        ->setDisplayLabel(QStringLiteral("Nombre Empleado"));
    m_qryGnConot->setCommandText(
        QStringLiteral("SELECT * FROM GN_CONOT WHERE FOR_NOTA = :FOR_NOTA AND RMT_NOTA = :RMT_NOTA"));
    m_qryGnConot->setHandler(DataSetEvent::BeforeInsert, [this](DataSet &ds) { conotBeforeChange(ds); });
    m_qryGnConot->setHandler(DataSetEvent::BeforeEdit, [this](DataSet &ds) { conotBeforeChange(ds); });
    m_qryGnConot->setHandler(DataSetEvent::OnNewRecord, [this](DataSet &ds) { conotNewRecord(ds); });
    m_qryGnConot->setHandler(DataSetEvent::OnCalcFields, [this](DataSet &ds) { conotCalcFields(ds); });
    m_qryGnConot->setHandler(DataSetEvent::AfterPost, [this](DataSet &ds) { conotAfterPost(ds); });

    buildWindow();
}

TFrmNotas::~TFrmNotas()
{
    // The data sources go with the base class's children, after this part of the window; a dataset that
    // goes tells its sources, and nothing of that may reach a window that is half destroyed.
    for (DataSource *source :
         {static_cast<DataSource *>(m_dtsGnNotas), static_cast<DataSource *>(m_dtsGnNfile)})
        if (source)
            source->disconnect(this);
}

void TFrmNotas::buildWindow()
{
    m_dtsGnNotas = new SDataSource(this);
    m_dtsGnNotas->setObjectName(QStringLiteral("DtsGnNotas"));
    m_dtsGnNotas->setDataSet(m_qryGnNotas);
    m_dtsGnNfile = new SDataSource(this);
    m_dtsGnNfile->setObjectName(QStringLiteral("DtsGnNfile"));
    m_dtsGnNfile->setDataSet(m_qryGnNfile);
    // Keeps the number of the current note at hand for conotNewRecord. While a new note has no
    // number yet, the previous value stays until notasBeforePost assigns one.
    connect(m_dtsGnNotas, &DataSource::recordChanged, this, [this](Field *) {
        if (Field *f = m_qryGnNotas->findField(QStringLiteral("RMT_NOTA")); f && !f->isNull())
            m_FRMT_NOTA = f->asInteger();
    });
    // Follows the record rather than the mouse: the controls are enabled if ALE_NOTA holds "S" and
    // disabled for another value or when the field does not exist. The second argument is false so
    // that merely moving to a note does not clear its priority in the combo box.
    connect(m_dtsGnNotas, &DataSource::dataChanged, this, [this] {
        Field *f = m_qryGnNotas->findField(QStringLiteral("ALE_NOTA"));
        updateAlertControls(f && f->asString() == QLatin1String("S"), false);
    });

    auto *root = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    m_navNotas = new TQNavegador(this);
    m_navNotas->setObjectName(QStringLiteral("QNavNotas"));
    m_navNotas->setDataSource(m_dtsGnNotas);
    using N = TQNavegador;
    m_navNotas->setVisibleButtons({N::nbFirst, N::nbPrior, N::nbNext, N::nbLast, N::nbInsert, N::nbDelete,
                                   N::nbEdit, N::nbPost, N::nbCancel});
    top->addWidget(m_navNotas);
    auto *btnGrid = new QToolButton(this);
    btnGrid->setObjectName(QStringLiteral("BtnGrid"));
    btnGrid->setToolTip(QStringLiteral("Ver lista de notas"));
    btnGrid->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    connect(btnGrid, &QToolButton::clicked, this, &TFrmNotas::BtnGridClick);
    top->addWidget(btnGrid);
    auto *btnPrint = new QToolButton(this);
    btnPrint->setObjectName(QStringLiteral("BtnImprimir"));
    btnPrint->setToolTip(QStringLiteral("Imprimir nota"));
    btnPrint->setIcon(QIcon::fromTheme(QStringLiteral("document-print"),
                                       style()->standardIcon(QStyle::SP_DialogSaveButton)));
    connect(btnPrint, &QToolButton::clicked, this, &TFrmNotas::BtnImprimirClick);
    top->addWidget(btnPrint);
    top->addStretch();
    root->addLayout(top);

    m_dbgNotas = new TQuorvaDBgrid(this);
    m_dbgNotas->setObjectName(QStringLiteral("DbgNotas"));
    m_dbgNotas->setDataSource(m_dtsGnNotas);
    m_dbgNotas->setReadOnly(true);
    const auto column = [](const char *field, const char *title, int width) {
        DbGridColumn c;
        c.fieldName = QLatin1String(field);
        c.title = QString::fromUtf8(title);
        c.width = width;
        return c;
    };
    m_dbgNotas->setColumns({column("TEM_NOTA", "Tema Nota", 160), column("ALE_NOTA", "Alerta", 50),
                            column("FEC_ALER", "Fecha Alerta", 90), column("CUM_ALER", "Cumplio Alerta", 105),
                            column("PRI_ALER", "Prioridad Alerta", 115),
                            column("COR_ALER", "Correo Alerta", 100), column("FEC_NOTA", "Fecha Nota", 120),
                            column("DES_NOT1", "Nota Uno", 120), column("DES_NOT2", "Nota Dos", 120),
                            column("DES_NOT3", "Nota Tres", 120), column("DES_NOT4", "Nota Cuatro", 120),
                            column("DES_NOT5", "Nota Cinco", 120)});
    // The list shows the priority's caption, not its code.
    m_dbgNotas->setOnDrawColumnCell([](QStyleOptionViewItem &option, int, int, Field *field) {
        // Changes the text about to be painted, not the field, so the dataset keeps the code: "1"
        // is drawn as "Media". A code without a caption is drawn as it stands.
        if (field && field->fieldName().compare(QLatin1String("PRI_ALER"), Qt::CaseInsensitive) == 0) {
            const QString caption = priorityCaption(option.text.trimmed());
            if (!caption.isEmpty())
                option.text = caption;
        }
    });
    root->addWidget(m_dbgNotas);

    m_pgcNotas = new QTabWidget(this);
    m_pgcNotas->setObjectName(QStringLiteral("PgcNotas"));
    // The suite's tabs are painted in its light blue.
    m_pgcNotas->setStyleSheet(QStringLiteral(
        "QTabBar::tab { background: rgb(203,219,234); color: black; padding: 4px 10px 4px 6px; "
        "border: 1px solid rgb(150,170,190); border-bottom: none; margin-right: 2px; }"
        "QTabBar::tab:selected { font-weight: bold; background: rgb(225,235,245); }"));
    root->addWidget(m_pgcNotas, 1);

    // Page "Notas".
    auto *pageNotas = new QWidget;
    pageNotas->setObjectName(QStringLiteral("TbsNotas"));
    auto *grid = new QGridLayout(pageNotas);
    const auto edit = [this](const char *name, const char *field, QWidget *parent) {
        auto *e = new DbEdit(parent);
        e->setObjectName(QLatin1String(name));
        e->setDataSource(m_dtsGnNotas);
        e->setDataField(QLatin1String(field));
        return e;
    };
    const auto label = [](const QString &text, QWidget *buddy, QWidget *parent) {
        auto *l = new QLabel(text, parent);
        l->setBuddy(buddy);
        return l;
    };
    auto *edtTema = edit("DbeTemNota", "TEM_NOTA", pageNotas);
    grid->addWidget(label(QStringLiteral("Tema:"), edtTema, pageNotas), 0, 0);
    grid->addWidget(edtTema, 0, 1, 1, 3);
    auto *edtFecha = edit("DbeFecNota", "FEC_NOTA", pageNotas);
    edtFecha->setReadOnly(true);
    grid->addWidget(label(QStringLiteral("Fecha Nota:"), edtFecha, pageNotas), 1, 0);
    grid->addWidget(edtFecha, 1, 1);
    for (int i = 1; i <= 5; ++i) {
        // The byte arrays made here live until the end of the whole statement, which is long
        // enough because edit() turns both names into strings of its own before it returns.
        // Keeping either pointer in a variable would leave it dangling on the next line.
        auto *line = edit(QStringLiteral("DbeDesNot%1").arg(i).toLatin1().constData(),
                          QStringLiteral("DES_NOT%1").arg(i).toLatin1().constData(), pageNotas);
        grid->addWidget(label(QStringLiteral("%1:").arg(i), line, pageNotas), 1 + i, 0);
        grid->addWidget(line, 1 + i, 1, 1, 3);
    }

    auto *alert = new QGroupBox(QStringLiteral("Alerta"), pageNotas);
    alert->setObjectName(QStringLiteral("GbxAlerta"));
    auto *ag = new QGridLayout(alert);
    m_chkAlerta = new DbCheckBox(QStringLiteral("Alertas"), alert);
    m_chkAlerta->setObjectName(QStringLiteral("DbcAleNota"));
    m_chkAlerta->setDataSource(m_dtsGnNotas);
    m_chkAlerta->setDataField(QStringLiteral("ALE_NOTA"));
    m_chkAlerta->setValueChecked(QStringLiteral("S"));
    m_chkAlerta->setValueUnchecked(QStringLiteral("N"));
    // clicked, unlike toggled, is not emitted when the program sets the box, so this path runs for
    // the user's own action and may clear the priority.
    connect(m_chkAlerta, &QCheckBox::clicked, this,
            [this](bool checked) { updateAlertControls(checked, true); });
    ag->addWidget(m_chkAlerta, 0, 0);
    m_rgpTipAler = new DbRadioGroup(alert);
    m_rgpTipAler->setObjectName(QStringLiteral("DbrTipAler"));
    m_rgpTipAler->setTitle(QStringLiteral("Tipo"));
    m_rgpTipAler->setItems({QStringLiteral("Genérica"), QStringLiteral("Usuario")});
    // Values pair with the captions by position: "Genérica" stores G, the type that notesOfTarget
    // shows to other users too, and "Usuario" stores U.
    m_rgpTipAler->setValues({QStringLiteral("G"), QStringLiteral("U")});
    m_rgpTipAler->setColumns(2);
    m_rgpTipAler->setDataSource(m_dtsGnNotas);
    m_rgpTipAler->setDataField(QStringLiteral("TIP_ALER"));
    ag->addWidget(m_rgpTipAler, 0, 1, 1, 3);
    m_edtFecAler = edit("DbeFecAler", "FEC_ALER", alert);
    ag->addWidget(label(QStringLiteral("Fecha Alerta:"), m_edtFecAler, alert), 1, 0);
    ag->addWidget(m_edtFecAler, 1, 1);
    m_fecAler = new TQsFecha(alert);
    m_fecAler->setObjectName(QStringLiteral("QsFecAler"));
    m_fecAler->setDataSource(m_dtsGnNotas);
    m_fecAler->setDatField(QStringLiteral("FEC_ALER"));
    ag->addWidget(m_fecAler, 1, 2);
    m_cmbPrioridad = new TDBCmbCodigoBox(alert);
    m_cmbPrioridad->setObjectName(QStringLiteral("DbcPriAler"));
    m_cmbPrioridad->setItems({QStringLiteral("Alta"), QStringLiteral("Media"), QStringLiteral("Baja")});
    // Position links caption, code and icon: index 0 is "Alta", code "0". priorityCaption holds
    // the same pairs for the grid and the mail, so a new priority has to be added in both places.
    m_cmbPrioridad->setCodigos({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    // Images 0 to 2 of the priority list, drawn left of each caption.
    m_cmbPrioridad->setItemIcon(0, style()->standardIcon(QStyle::SP_MessageBoxCritical));
    m_cmbPrioridad->setItemIcon(1, style()->standardIcon(QStyle::SP_MessageBoxWarning));
    m_cmbPrioridad->setItemIcon(2, style()->standardIcon(QStyle::SP_MessageBoxInformation));
    m_cmbPrioridad->setDataSource(m_dtsGnNotas);
    m_cmbPrioridad->setDataField(QStringLiteral("PRI_ALER"));
    ag->addWidget(label(QStringLiteral("Prioridad:"), m_cmbPrioridad, alert), 2, 0);
    ag->addWidget(m_cmbPrioridad, 2, 1);
    const auto check = [this](const char *name, const char *text, const char *field, QWidget *parent) {
        auto *c = new DbCheckBox(QString::fromUtf8(text), parent);
        c->setObjectName(QLatin1String(name));
        c->setDataSource(m_dtsGnNotas);
        c->setDataField(QLatin1String(field));
        c->setValueChecked(QStringLiteral("S"));
        c->setValueUnchecked(QStringLiteral("N"));
        return c;
    };
    m_chkCumplio = check("DbcCumAler", "Cumplió", "CUM_ALER", alert);
    m_chkCorreo = check("DbcCorAler", "Correo", "COR_ALER", alert);
    m_chkMostrar = check("DbcMosNota", "Mostrar ", "MOS_NOTA", alert);
    ag->addWidget(m_chkCumplio, 3, 0);
    ag->addWidget(m_chkCorreo, 3, 1);
    ag->addWidget(m_chkMostrar, 3, 2);
    // Its captions and codes are filled in by showEvent, since the users can be read only once
    // there is a server connection.
    m_cmbUsuAlte = new TDBCmbCodigoBox(alert);
    m_cmbUsuAlte->setObjectName(QStringLiteral("DbcUsuAlte"));
    m_cmbUsuAlte->setDataSource(m_dtsGnNotas);
    m_cmbUsuAlte->setDataField(QStringLiteral("USU_ALTE"));
    ag->addWidget(label(QStringLiteral("Enviar a:"), m_cmbUsuAlte, alert), 4, 0);
    ag->addWidget(m_cmbUsuAlte, 4, 1, 1, 3);
    ag->setColumnStretch(1, 1);
    grid->addWidget(alert, 7, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(8, 1);
    m_pgcNotas->addTab(pageNotas, QStringLiteral("Notas"));

    // Page "Texto".
    auto *pageTexto = new QWidget;
    pageTexto->setObjectName(QStringLiteral("TbsTexto"));
    auto *tl = new QVBoxLayout(pageTexto);
    auto *memo = new DbMemo(pageTexto);
    memo->setObjectName(QStringLiteral("DbmLitNota"));
    memo->setDataSource(m_dtsGnNotas);
    memo->setDataField(QStringLiteral("LIT_NOTA"));
    tl->addWidget(memo);
    m_pgcNotas->addTab(pageTexto, QStringLiteral("Texto"));

    // Page "Archivos".
    auto *pageFiles = new QWidget;
    pageFiles->setObjectName(QStringLiteral("TbsArchivos"));
    auto *fl = new QVBoxLayout(pageFiles);
    auto *fileBar = new QHBoxLayout;
    m_navArchivos = new TQNavegador(pageFiles);
    m_navArchivos->setObjectName(QStringLiteral("QNavArchivos"));
    m_navArchivos->setDataSource(m_dtsGnNfile);
    m_navArchivos->setVisibleButtons({N::nbInsert, N::nbDelete, N::nbEdit, N::nbPost, N::nbCancel});
    fileBar->addWidget(m_navArchivos);
    auto *btnFind = new QPushButton(QStringLiteral("&Buscar archivo…"), pageFiles);
    btnFind->setObjectName(QStringLiteral("BtnBuscarArchivo"));
    btnFind->setToolTip(QStringLiteral("Elegir el archivo a adicionar"));
    connect(btnFind, &QPushButton::clicked, this, &TFrmNotas::BtnBuscarArchivoClick);
    fileBar->addWidget(btnFind);
    auto *btnOpen = new QPushButton(QStringLiteral("&Abrir"), pageFiles);
    btnOpen->setObjectName(QStringLiteral("BtnAbrir"));
    connect(btnOpen, &QPushButton::clicked, this, &TFrmNotas::BtnAbrirClick);
    fileBar->addWidget(btnOpen);
    fileBar->addStretch();
    fl->addLayout(fileBar);
    m_dbgArchivos = new TQuorvaDBgrid(pageFiles);
    m_dbgArchivos->setObjectName(QStringLiteral("DbgArchivos"));
    m_dbgArchivos->setDataSource(m_dtsGnNfile);
    m_dbgArchivos->setColumns({column("DES_FILE", "Descripción", 220), column("RUT_FILE", "Archivos", 360)});
    connect(m_dbgArchivos, &QAbstractItemView::doubleClicked, this, [this] { BtnAbrirClick(); });
    fl->addWidget(m_dbgArchivos);
    m_pgcNotas->addTab(pageFiles, QStringLiteral("Archivos"));
    m_pgcNotas->setCurrentIndex(0);
    // Ctrl+1 … Ctrl+3 bring the pages up from the keyboard.
    for (int i = 0; i < 3; ++i) {
        auto *page = new QAction(m_pgcNotas->tabText(i), this);
        page->setObjectName(QStringLiteral("ActPagina%1").arg(i + 1));
        // The keys follow on from Key_1: for i = 2 the shortcut is Ctrl+3, the object name
        // ActPagina3 and the page index 2.
        page->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)));
        connect(page, &QAction::triggered, this, [this, i] { m_pgcNotas->setCurrentIndex(i); });
        addAction(page);
    }

    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StbNotas"));
    status->setSizeGripEnabled(false);
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(status);
        m_panels[i]->setObjectName(QStringLiteral("StbNotasPanel%1").arg(i));
        // The first two panels share the spare width; the last has no stretch and keeps to the
        // size of its text. setStatus() writes the user in panel 0 and the time in panel 2.
        status->addWidget(m_panels[i], i == 2 ? 0 : 1);
    }
    m_panels[1]->setText(QStringLiteral("Norvik S.A."));
    root->addWidget(status);
    resize(620, 560);
    // No note is open yet, so the alert controls start out disabled; dataChanged sets them again
    // for each record.
    updateAlertControls(false, false);
}

// ---- entry operations -------------------------------------------------------------------------------

void TFrmNotas::connectTo(SDCOMConnection *server)
{
    m_server = server;
    // A dataset added to the window has to be added to this list too, or it is left without the
    // connection that the others get here.
    for (SClientDataSet *ds : {m_qryGnNotas, m_qryGnNfile, m_qryGnConot, m_qryExiste, m_qryTemporal,
                               m_qryUsuarios, m_qryValidar, m_qryBiEmple})
        ds->setRemoteServer(server);
}

void TFrmNotas::setStatus()
{
    m_panels[0]->setText(FUsuario);
    // The time is read once from the local clock when an entry method calls this; no timer keeps
    // it moving.
    m_panels[2]->setText(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")));
}

QString TFrmNotas::captionFor(const QString &title, const QString &fieldTitle) const
{
    // Reads FNombreCampo and FTemaCampo, so both must be set before the call. Title "Cargos",
    // field title "Nivel" and value "12" give "Cargos-Nivel-12"; without a field name the title
    // stands alone.
    if (FNombreCampo.isEmpty())
        return title;
    return title + QLatin1Char('-') + fieldTitle + QLatin1Char('-') + FTemaCampo;
}

void TFrmNotas::openNotes(const QString &statement, const ParamList &params)
{
    // The dataset is closed before its statement and parameters change, so the rows of an earlier
    // target are gone before the new ones are opened.
    m_qryGnNotas->close();
    m_qryGnNotas->setCommandText(statement);
    setParams(*m_qryGnNotas, params);
    m_qryGnNotas->open();
    // Labels and handlers belong to the field objects, so they are set once the dataset is open
    // and its fields can be found.
    bindNoteFields();
}

// Runs after each opening of the notes, the detail rows or the files, so it has to stand
// repetition: it does nothing but assign the same labels, flags and handlers again. Fields are
// looked up with findField and skipped when absent, because one of the three datasets may still be
// closed or lack a column.
void TFrmNotas::bindNoteFields()
{
    const auto labelled = [this](const char *name, const char *text) {
        if (Field *f = m_qryGnNotas->findField(QLatin1String(name)))
            f->setDisplayLabel(QString::fromUtf8(text));
    };
    labelled("ALE_NOTA", "Alerta");
    labelled("FEC_ALER", "Fecha Alerta");
    labelled("CUM_ALER", "Cumplio Alerta");
    labelled("TEM_NOTA", "Tema Nota");
    labelled("PRI_ALER", "Prioridad Alerta");
    labelled("COR_ALER", "Correo Alerta");
    labelled("FEC_NOTA", "Fecha Nota");
    labelled("DES_NOT1", "Nota Uno");
    labelled("DES_NOT2", "Nota Dos");
    labelled("DES_NOT3", "Nota Tres");
    labelled("DES_NOT4", "Nota Cuatro");
    labelled("DES_NOT5", "Nota Cinco");
    // The subject is checked by the before-post rule with its own message.
    if (Field *f = m_qryGnNotas->findField(QStringLiteral("TEM_NOTA")))
        f->setRequired(false);
    // A new note has no number while it is being typed; notasBeforePost assigns it, so the field
    // must not be demanded earlier.
    if (Field *f = m_qryGnNotas->findField(QStringLiteral("RMT_NOTA")))
        f->setRequired(false);
    // Ties the dependent alert fields to ALE_NOTA in the data itself, whichever control or code
    // changes it; the enabling of the controls is handled apart, in updateAlertControls.
    if (Field *f = m_qryGnNotas->findField(QStringLiteral("ALE_NOTA")))
        f->setOnChange([this](Field &) { aleNotaChange(); });
    if (Field *f = m_qryGnConot->findField(QStringLiteral("COD_EMPL")))
        f->setOnValidate([this](Field &field) { conotValidateEmpleado(field); });
    if (Field *f = m_qryGnNfile->findField(QStringLiteral("RUT_FILE")))
        f->setDisplayLabel(QStringLiteral("Archivos"));
    if (Field *f = m_qryGnNfile->findField(QStringLiteral("DES_FILE")))
        f->setDisplayLabel(QStringLiteral("Descripción"));
}

void TFrmNotas::runModal()
{
    // Used by the entry methods instead of calling exec() directly, so an installed runner can
    // drive the window without a modal loop.
    if (g_modalRunner)
        g_modalRunner(*this);
    else
        exec();
}

void TFrmNotas::PGenerarNotas(QObject *, SDCOMConnection *pDCServidor, const QString &pCodigoUsuario,
                              const QString &pNombreForma, const QString &pTituloForma,
                              const QString &pNombreCampo, const QString &pTituloCampo,
                              const QString &pTemaCampo)
{
    connectTo(pDCServidor);
    FUsuario = pCodigoUsuario;
    FNombreForma = pNombreForma;
    FTituloForma = pTituloForma;
    FNombreCampo = pNombreCampo;
    FTemaCampo = pTemaCampo;
    setStatus();
    setWindowTitle(captionFor(pTituloForma, pTituloCampo));
    ParamList params{param(QStringLiteral("FORMA"), pNombreForma),
                     param(QStringLiteral("USUARIO"), pCodigoUsuario)};
    // CAMPO and VALOR occur only in fieldCondition, so they are supplied only when that condition
    // is chosen; the test here and the one that picks the statement must stay the same.
    if (!pNombreCampo.isEmpty()) {
        params.append(param(QStringLiteral("CAMPO"), pNombreCampo));
        params.append(param(QStringLiteral("VALOR"), pTemaCampo));
    }
    openNotes(notesOfTarget.arg(pNombreCampo.isEmpty() ? wholeScreen : fieldCondition), params);
    runModal();
    m_qryGnNotas->close();
}

void TFrmNotas::PGenerarNotaUnica(QObject *, SDCOMConnection *pDCServidor, const QString &pCodigoUsuario,
                                  const QString &pNombreForma, const QString &, const QString &pNombreCampo,
                                  const QString &pTituloCampo, const QString &pTemaCampo, int pRmtNota)
{
    connectTo(pDCServidor);
    FUsuario = pCodigoUsuario;
    FNombreForma = pNombreForma;
    // This entry ignores the title passed to it and uses the form name both for the caption and
    // for the title of later message boxes.
    FTituloForma = pNombreForma;
    FNombreCampo = pNombreCampo;
    FTemaCampo = pTemaCampo;
    setStatus();
    setWindowTitle(captionFor(pNombreForma, pTituloCampo));
    openNotes(QStringLiteral("SELECT * FROM GN_NOTAS WHERE UPPER(FOR_NOTA) LIKE UPPER(:FORMA) AND "
                             "UPPER(USU_NOTA) LIKE UPPER(:USUARIO) AND RMT_NOTA = :RMT_NOTA"),
              {param(QStringLiteral("FORMA"), pNombreForma), param(QStringLiteral("USUARIO"), pCodigoUsuario),
               param(QStringLiteral("RMT_NOTA"), pRmtNota)});
    using N = TQNavegador;
    // With a single note there is nothing to move to and nothing to add, so the navigator is
    // reduced to delete, edit, save and cancel.
    m_navNotas->setVisibleButtons({N::nbDelete, N::nbEdit, N::nbPost, N::nbCancel});
    runModal();
}

bool TFrmNotas::PExistenNotas(QObject *, SDCOMConnection *pDCServidor, const QString &pCodigoUsuario,
                              const QString &pNombreForma, const QString &pNombreCampo,
                              const QString &pTemaCampo, const QString &pAliasName)
{
    connectTo(pDCServidor);
    FUsuario = pCodigoUsuario;
    FNombreForma = pNombreForma;
    FNombreCampo = pNombreCampo;
    FTemaCampo = pTemaCampo;
    FAliasName = pAliasName;
    // A field name made of blanks counts as no field. The flag decides both the parameters and the
    // condition in the statement, which keeps the two in step.
    const bool whole = pNombreCampo.trimmed().isEmpty();
    ParamList params{param(QStringLiteral("FORMA"), pNombreForma),
                     param(QStringLiteral("USUARIO"), pCodigoUsuario)};
    if (!whole) {
        params.append(param(QStringLiteral("CAMPO"), pNombreCampo));
        params.append(param(QStringLiteral("VALOR"), pTemaCampo));
    }
    m_qryExiste->close();
    m_qryExiste->setCommandText(countOfTarget.arg(whole ? wholeScreen : fieldCondition));
    setParams(*m_qryExiste, params);
    m_qryExiste->open();
    // COUNT without grouping returns one row even when nothing matches, so the field can be read
    // without testing for an empty result.
    const int count = m_qryExiste->fieldByName(QStringLiteral("EXISTE"))->asInteger();
    m_qryExiste->close();
    return count > 0;
}

QString TFrmNotas::PVerNota(QObject *, SDCOMConnection *pDCServidor, const QString &pCodUsua,
                            const QString &pStForNota, int pInRmtNota)
{
    connectTo(pDCServidor);
    FUsuario = pCodUsua;
    FNombreForma = pStForNota;
    FTituloForma = QStringLiteral("Nota");
    // Emptied so that a note opened by number alone does not inherit the field and value of an
    // earlier call.
    FNombreCampo.clear();
    FTemaCampo.clear();
    setStatus();
    setWindowTitle(QStringLiteral("Nota"));
    openNotes(
        QStringLiteral("SELECT * FROM GN_NOTAS WHERE UPPER(FOR_NOTA) = :FORMA AND RMT_NOTA = :RMT_NOTA"),
        {param(QStringLiteral("FORMA"), pStForNota), param(QStringLiteral("RMT_NOTA"), pInRmtNota)});
    runModal();
    // The flag is cleared when the window is shown and set by saving or deleting, so "S" means
    // that something changed during this showing.
    return m_gBoModificado ? QStringLiteral("S") : QStringLiteral("N");
}

void TFrmNotas::showEvent(QShowEvent *event)
{
    // Each showing starts on the pages with the list hidden, whatever BtnGridClick left behind.
    m_dbgNotas->hide();
    m_pgcNotas->show();
    m_qryUsuarios->close();
    m_qryUsuarios->open();
    QStringList names, codes;
    // Names and codes are collected side by side, one of each per user, so that the position
    // chosen in the combo box leads to the right code. The code is added to the caption, as in
    // "Nombre (COD)", which tells users of the same name apart.
    for (m_qryUsuarios->first(); !m_qryUsuarios->eof(); m_qryUsuarios->next()) {
        const QString code = m_qryUsuarios->fieldByName(QStringLiteral("COD_USUA"))->asString().trimmed();
        names.append(m_qryUsuarios->fieldByName(QStringLiteral("NOM_USUA"))->asString().trimmed() +
                     QStringLiteral(" (") + code + QLatin1Char(')'));
        codes.append(code);
    }
    m_cmbUsuAlte->setItems(names);
    m_cmbUsuAlte->setCodigos(codes);
    // From here on saves and deletes count; anything earlier does not reach the answer of
    // PVerNota.
    m_gBoModificado = false;
    QDialog::showEvent(event);
}

void TFrmNotas::closeEvent(QCloseEvent *event)
{
    m_qryGnNotas->close();
    QDialog::closeEvent(event);
}

// ---- the note --------------------------------------------------------------------------------------------

DateTime TFrmNotas::serverTime() const
{
    // Goes to the server at each call and needs m_server to be set, so connectTo() must come
    // first. It stamps ACT_HORA on edited notes, on file rows and on new detail rows, so those
    // times do not depend on the workstation's clock.
    return m_server->AppServer().call(QStringLiteral("BuscarFechaServidor")).toDateTime();
}

Variant TFrmNotas::scalar(const QString &statement, const ParamList &params, const QString &column)
{
    // Runs on the shared m_qryTemporal and discards whatever it held; a caller that uses the same
    // dataset, as EnviarCorreo does, has to copy its values out first.
    m_qryTemporal->close();
    m_qryTemporal->setCommandText(statement);
    setParams(*m_qryTemporal, params);
    m_qryTemporal->open();
    // The value is taken before the close below. No row at all and a row holding null both come
    // back as null, so the callers have one case to test.
    const Variant v =
        m_qryTemporal->isEmpty() ? Variant::null() : m_qryTemporal->fieldByName(column)->value();
    m_qryTemporal->close();
    return v;
}

void TFrmNotas::notasNewRecord(DataSet &ds)
{
    const auto set = [&ds](const char *name, const Variant &v) {
        ds.fieldByName(QLatin1String(name))->setValue(v);
    };
    // One reading serves both FEC_NOTA and ACT_HORA, so the two agree exactly. The order of the
    // assignments counts: ALE_NOTA has a change handler, aleNotaChange, which writes "N" into
    // MOS_NOTA for a note without an alert. MOS_NOTA is therefore set to "S" afterwards; swapped,
    // a new note would start with "N".
    const DateTime now = DateTime::currentDateTime();
    set("ALE_NOTA", QStringLiteral("N"));
    set("MOS_NOTA", QStringLiteral("S"));
    set("USU_NOTA", FUsuario);
    set("USU_ALTE", FUsuario);
    set("FOR_NOTA", FNombreForma);
    set("FEC_NOTA", now);
    set("TIP_ALER", QStringLiteral("U"));
    set("ACT_USUA", FUsuario);
    set("ACT_ESTA", QStringLiteral("A"));
    set("ACT_HORA", now);
    // Left unset for a note on the whole screen, so that the CAM_NOTA IS NULL condition finds it
    // again.
    if (!FNombreCampo.isEmpty())
        set("CAM_NOTA", FNombreCampo);
    // The subject takes at most 50 characters while CON_CAMP keeps the whole value: for a value of
    // 60, TEM_NOTA gets the first 50 and CON_CAMP all 60. The search by VALOR compares against
    // CON_CAMP, so that one must not be shortened.
    if (!FTemaCampo.isEmpty()) {
        set("TEM_NOTA", FTemaCampo.left(50));
        set("CON_CAMP", FTemaCampo);
    }
}

void TFrmNotas::aleNotaChange()
{
    Field *alert = m_qryGnNotas->fieldByName(QStringLiteral("ALE_NOTA"));
    // A null value means that no choice has been made yet, so the dependent fields are left alone.
    if (alert->isNull())
        return;
    const auto set = [this](const char *name, const Variant &v) {
        m_qryGnNotas->fieldByName(QLatin1String(name))->setValue(v);
    };
    // Switching the alert off wipes its date and priority and resets its flags. Switching it on
    // proposes priority "1", "Media", and showing the note, but sets no date; notasBeforePost then
    // insists that the user enters one.
    if (alert->asString() == QLatin1String("N")) {
        set("CUM_ALER", QStringLiteral("N"));
        set("FEC_ALER", Variant::null());
        set("PRI_ALER", Variant::null());
        set("COR_ALER", QStringLiteral("N"));
        set("MOS_NOTA", QStringLiteral("N"));
    } else {
        set("CUM_ALER", QStringLiteral("N"));
        set("COR_ALER", QStringLiteral("N"));
        set("MOS_NOTA", QStringLiteral("S"));
        set("PRI_ALER", QStringLiteral("1"));
    }
}

// Enables or disables the six controls that make sense only with an alert; the type and the
// addressee are not in the list and stay usable without one.
void TFrmNotas::updateAlertControls(bool enabled, bool fromClick)
{
    for (QWidget *w : std::initializer_list<QWidget *>{m_chkCumplio, m_edtFecAler, m_fecAler, m_chkCorreo,
                                                       m_cmbPrioridad, m_chkMostrar})
        w->setEnabled(enabled);
    // Only a click that switches the alert off empties the combo box. Doing so on a record change
    // would blank the control while the program is just showing a note.
    if (fromClick && !enabled)
        m_cmbPrioridad->setCurrentIndex(-1);
    QPalette p = m_edtFecAler->palette();
    // The date box takes the window's button colour while disabled, so it looks like part of the
    // background rather than an empty field to fill in.
    p.setColor(QPalette::Base, enabled ? palette().color(QPalette::Base) : palette().color(QPalette::Button));
    m_edtFecAler->setPalette(p);
}

// Runs before the note is saved, and a throw from here stops the save. The checks come before the
// numbering, so a refused note is not given a number.
void TFrmNotas::notasBeforePost(DataSet &ds)
{
    // A file the clerk chose but did not save yet is saved with the note rather than dropped.
    if (m_qryGnNfile->isEditing())
        m_qryGnNfile->post();
    // An alert needs both a date and a priority; without an alert neither is looked at.
    if (ds.fieldByName(QStringLiteral("ALE_NOTA"))->asString() == QLatin1String("S")) {
        if (ds.fieldByName(QStringLiteral("FEC_ALER"))->isNull())
            throw Exception(QStringLiteral("No Existe Fecha de Control Para Cumplimiento de Alerta!!"));
        if (ds.fieldByName(QStringLiteral("PRI_ALER"))->isNull())
            throw Exception(QStringLiteral("No Existe Prioridad de Alerta!!"));
    }
    // A subject of blanks counts as missing, because the text is trimmed before the test.
    if (ds.fieldByName(QStringLiteral("TEM_NOTA"))->asString().trimmed().isEmpty())
        throw Exception(QStringLiteral("No Existe Tema/Objeto de NOTA/ALERTA!!!"));
    Field *number = ds.fieldByName(QStringLiteral("RMT_NOTA"));
    // Only a note without a number gets one, so saving an edited note keeps the number that its
    // files and detail rows refer to. Numbers run separately for each form: a highest number of 7
    // gives 8, and a form without notes yields null and so starts at 1.
    if (number->isNull()) {
        const QString form = ds.fieldByName(QStringLiteral("FOR_NOTA"))->asString();
        const Variant max = scalar(QStringLiteral("SELECT MAX(RMT_NOTA) AS MAXIMO FROM GN_NOTAS WHERE "
                                                  "FOR_NOTA = :FORMA OR FOR_NOTA LIKE :FORMA"),
                                   {param(QStringLiteral("FORMA"), form)}, QStringLiteral("MAXIMO"));
        number->setValue(max.isNullOrEmpty() ? 1 : max.toInt() + 1);
    }
    // Remembered so that detail rows added after this save are given the right note number by
    // conotNewRecord.
    m_FRMT_NOTA = number->asInteger();
}

void TFrmNotas::notasAfterEdit(DataSet &ds)
{
    // "M" marks a changed note, where notasNewRecord writes "A" for an added one.
    ds.fieldByName(QStringLiteral("ACT_ESTA"))->setValue(QStringLiteral("M"));
    ds.fieldByName(QStringLiteral("ACT_HORA"))->setValue(serverTime());
}

void TFrmNotas::notasAfterPost(DataSet &ds)
{
    // Only recorded at this point; the sending waits for notasStored, which runs after the whole
    // post has returned.
    m_mailPending = ds.fieldByName(QStringLiteral("COR_ALER"))->asString() == QLatin1String("S");
    m_gBoModificado = true;
}

void TFrmNotas::notasStored()
{
    // Reached only when the server stored the note; the mail-detail rows follow the note.
    if (m_qryGnConot->isActive() && m_qryGnConot->changeCount() > 0)
        m_qryGnConot->applyUpdates(-1);
    if (!m_mailPending)
        return;
    // Cleared before sending, so a mail that fails is not tried again by the next save of a note
    // that asks for none.
    m_mailPending = false;
    // The previous state is remembered instead of assuming true, so a caller that had already
    // suspended the grid's painting finds it still suspended.
    const bool updates = m_dbgNotas->updatesEnabled();
    m_dbgNotas->setUpdatesEnabled(false);
    EnviarCorreo();
    m_dbgNotas->setUpdatesEnabled(updates);
}

// Asks once for the note and a second time if it has files. Any answer other than Yes ends in
// Abort(), and since both questions come before the first file row is removed, a refusal leaves
// note and files as they were.
void TFrmNotas::notasBeforeDelete(DataSet &)
{
    if (dialogs().confirmation(QStringLiteral("Desea Eliminar el Registro?"), FTituloForma) !=
        DialogAnswer::Yes)
        Abort();
    if (m_qryGnNfile->isActive() && !m_qryGnNfile->isEmpty()) {
        if (dialogs().confirmation(
                QStringLiteral("La nota seleccionada contiene archivos asociados que serán "
                               "eliminados.\r\nDesea continuar?"),
                FTituloForma) != DialogAnswer::Yes)
            Abort();
        // Deletes from the end until the set is empty. Each deletion also runs nfileAfterDelete,
        // which sends it and throws if the server refuses; the loop then stops and the exception
        // leaves this handler.
        while (!m_qryGnNfile->isEmpty()) {
            m_qryGnNfile->last();
            m_qryGnNfile->deleteRecord();
        }
        // Sends what the deletions above may have left pending; with no pending change there is no
        // call to the server.
        if (m_qryGnNfile->changeCount() > 0)
            m_qryGnNfile->applyUpdates(-1);
    }
}

void TFrmNotas::notasAfterScroll(DataSet &)
{
    // Both detail sets belong to the current note and are read again on each move, so a step
    // through the notes costs two queries.
    reopenConot(true);
    reopenFiles();
}

void TFrmNotas::reopenConot(bool upper)
{
    // Closed before the tests, so without a note, or with one that has no number yet, the set
    // stays closed and does not show the rows of the previous note. The flag selects whether the
    // form name is sent in capitals, as after a scroll, or as stored, as after opening.
    m_qryGnConot->close();
    if (!m_qryGnNotas->isActive() || m_qryGnNotas->isEmpty())
        return;
    Field *number = m_qryGnNotas->findField(QStringLiteral("RMT_NOTA"));
    if (!number || number->isNull())
        return;
    const QString form = m_qryGnNotas->fieldByName(QStringLiteral("FOR_NOTA"))->asString();
    setParams(*m_qryGnConot, {param(QStringLiteral("FOR_NOTA"), upper ? form.toUpper() : form),
                              param(QStringLiteral("RMT_NOTA"), number->asInteger())});
    m_qryGnConot->open();
    // The reopened set needs its employee validator attached to COD_EMPL again.
    bindNoteFields();
}

void TFrmNotas::reopenFiles()
{
    m_qryGnNfile->close();
    m_qryGnNfile->setCommandText(QStringLiteral("SELECT * FROM GN_NFILE WHERE UPPER(RTRIM(FOR_NOTA)) = "
                                                "UPPER(:PST_FOR_NOTA) AND RMT_NOTA = :PIN_RMT_NOTA "
                                                "ORDER BY RUT_FILE"));
    Field *number = m_qryGnNotas->findField(QStringLiteral("RMT_NOTA"));
    // A note without a number asks for -1, which no note numbered by notasBeforePost has since
    // those start at 1. The file set thus opens empty instead of staying closed, and the page
    // keeps its columns.
    const Variant rmt = number && !number->isNull() ? Variant(number->asInteger()) : Variant(-1);
    setParams(*m_qryGnNfile, {param(QStringLiteral("PST_FOR_NOTA"), FNombreForma),
                              param(QStringLiteral("PIN_RMT_NOTA"), rmt)});
    m_qryGnNfile->open();
    bindNoteFields();
}

// ---- attached files -------------------------------------------------------------------------------------

void TFrmNotas::nfileBeforeInsert(DataSet &)
{
    // A file row names its note by number, which a note has only once it is saved.
    if (!m_qryGnNotas->isActive() || m_qryGnNotas->isEmpty() || m_qryGnNotas->isEditing() ||
        m_qryGnNotas->fieldByName(QStringLiteral("RMT_NOTA"))->isNull())
        throw Exception(QStringLiteral("Grabe la nota antes de asociarle archivos"));
}

void TFrmNotas::nfileNewRecord(DataSet &ds)
{
    ds.fieldByName(QStringLiteral("ACT_USUA"))->setValue(FUsuario);
    ds.fieldByName(QStringLiteral("ACT_HORA"))->setValue(serverTime());
    ds.fieldByName(QStringLiteral("ACT_ESTA"))->setValue(QStringLiteral("A"));
    // Form and number are copied from the current note because together they link the row to it;
    // reopenFiles selects by the same pair.
    ds.fieldByName(QStringLiteral("FOR_NOTA"))
        ->setValue(m_qryGnNotas->fieldByName(QStringLiteral("FOR_NOTA"))->value());
    ds.fieldByName(QStringLiteral("RMT_NOTA"))
        ->setValue(m_qryGnNotas->fieldByName(QStringLiteral("RMT_NOTA"))->value());
}

void TFrmNotas::nfileAfterEdit(DataSet &ds)
{
    ds.fieldByName(QStringLiteral("ACT_USUA"))->setValue(FUsuario);
    ds.fieldByName(QStringLiteral("ACT_HORA"))->setValue(serverTime());
    ds.fieldByName(QStringLiteral("ACT_ESTA"))->setValue(QStringLiteral("A"));
}

void TFrmNotas::nfileAfterPost(DataSet &)
{
    // A result above zero is treated as a refusal and raised, so the user does not take the file
    // for saved. After success the rows are read again, which puts the new one in its place in the
    // RUT_FILE order.
    if (m_qryGnNfile->applyUpdates(-1) > 0)
        throw EDatabaseError(QStringLiteral("QryGnNfile: el servidor no guardó el archivo"));
    reopenFiles();
}

void TFrmNotas::nfileAfterDelete(DataSet &)
{
    // The count is tested first, so a deletion that leaves nothing to send does not call the
    // server.
    if (m_qryGnNfile->changeCount() > 0 && m_qryGnNfile->applyUpdates(-1) > 0)
        throw EDatabaseError(QStringLiteral("QryGnNfile: el servidor no eliminó el archivo"));
}

void TFrmNotas::BtnBuscarArchivoClick()
{
    try {
        if (!m_qryGnNfile->isActive())
            return;
        Field *path = m_qryGnNfile->fieldByName(QStringLiteral("RUT_FILE"));
        const QString current = path->isNull() ? QString() : path->asString().trimmed();
        const QString chosen = dialogs().openFileName(QStringLiteral("Archivo a Adicionar"), current);
        // Cancelling the file dialog leaves the row untouched, because nothing has been put into
        // edit mode yet.
        if (chosen.isEmpty())
            return;
        // A row already being edited receives the path as it is. Otherwise an empty set gets a new
        // row, and a set with rows has its current row edited, which replaces that row's path; to
        // add a further file the user first presses insert on the navigator. Inserting may throw
        // from nfileBeforeInsert if the note is not saved, and the handler below shows that
        // message.
        if (!m_qryGnNfile->isEditing()) {
            if (m_qryGnNfile->isEmpty())
                m_qryGnNfile->insert();
            else
                m_qryGnNfile->edit();
        }
        // The row is not posted here. The navigator does it, or else the save of the note or the
        // move to another one, both of which post a row still in edit mode.
        path->setValue(chosen.trimmed());
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        // The library's own exceptions carry their message as a QString; for other standard
        // exceptions the text of what() is read as UTF-8.
        const auto *ex = dynamic_cast<const Exception *>(&e);
        dialogs().error(QStringLiteral("Error al Eliminar la Especificación del Archivo: ") +
                            (ex ? ex->message() : QString::fromUtf8(e.what())),
                        mailCaption);
    }
}

void TFrmNotas::BtnAbrirClick()
{
    try {
        if (!m_qryGnNfile->isActive() || m_qryGnNfile->isEmpty())
            return;
        Field *path = m_qryGnNfile->fieldByName(QStringLiteral("RUT_FILE"));
        if (path->isNull())
            return;
        const QString file = path->asString().trimmed();
        // A missing file and a file without an application get different messages; openUrl() alone
        // would return false without telling which it was.
        if (!QFileInfo::exists(file))
            throw Exception(QStringLiteral("El archivo «%1» no existe").arg(file));
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
            throw Exception(QStringLiteral("No hay una aplicación para abrir «%1»").arg(file));
    } catch (const Exception &e) {
        dialogs().error(QStringLiteral("Error al Abrir el Archivo: ") + e.message(), mailCaption);
    }
}

// ---- mail-detail rows -----------------------------------------------------------------------------------

void TFrmNotas::conotBeforeChange(DataSet &)
{
    // Detail rows carry the note's number, and a new note receives its number only when it is
    // saved, so they cannot be added or changed while the note is in edit mode.
    if (m_qryGnNotas->isEditing())
        Abort();
}

void TFrmNotas::conotNewRecord(DataSet &ds)
{
    ds.fieldByName(QStringLiteral("FOR_NOTA"))->setValue(FNombreForma);
    ds.fieldByName(QStringLiteral("ACT_USUA"))->setValue(FUsuario);
    ds.fieldByName(QStringLiteral("ACT_ESTA"))->setValue(QStringLiteral("A"));
    ds.fieldByName(QStringLiteral("ACT_HORA"))->setValue(serverTime());
    // Uses the remembered number, kept up to date by recordChanged and by notasBeforePost.
    ds.fieldByName(QStringLiteral("RMT_NOTA"))->setValue(m_FRMT_NOTA);
}

void TFrmNotas::conotValidateEmpleado(Field &field)
{
    if (field.isNull())
        return;
    m_qryValidar->close();
    setParams(*m_qryValidar, {param(QStringLiteral("COD_EMPL"), field.asFloat())});
    m_qryValidar->open();
    // The values follow the order of the field list in locate(): first the employee code, then "A"
    // for IND_ACTI. Among an employee's contracts this picks one with that mark and takes its
    // COD_EMPR; if there is none, COD_EMPR keeps its value and no error is raised.
    VariantList key{field.asFloat(), QStringLiteral("A")};
    if (m_qryValidar->locate(QStringLiteral("COD_EMPL;IND_ACTI"), Variant(key))) {
        m_qryGnConot->fieldByName(QStringLiteral("COD_EMPR"))
            ->setValue(m_qryValidar->fieldByName(QStringLiteral("COD_EMPR"))->value());
    }
}

void TFrmNotas::conotCalcFields(DataSet &ds)
{
    Field *employee = ds.findField(QStringLiteral("COD_EMPL"));
    Field *name = ds.findField(QStringLiteral("DtfNmbEmpleado"));
    if (!employee || !name || employee->isNull() || !m_server)
        return;
    // Each calculation runs a query of its own for the employee, so showing many rows means as
    // many calls to the server.
    m_qryValidar->close();
    setParams(*m_qryValidar, {param(QStringLiteral("COD_EMPL"), employee->asFloat())});
    m_qryValidar->open();
    // Surname, a blank and first name are joined and cut to the field's 50 characters: parts of 30
    // and 30 make 61, of which the last 11 are dropped. An unknown employee leaves the name unset.
    if (!m_qryValidar->isEmpty())
        name->setValue((m_qryValidar->fieldByName(QStringLiteral("APE_EMPL"))->asString().trimmed() +
                        QLatin1Char(' ') +
                        m_qryValidar->fieldByName(QStringLiteral("NOM_EMPL"))->asString().trimmed())
                           .left(50));
}

void TFrmNotas::conotAfterPost(DataSet &)
{
    m_qryGnConot->applyUpdates(-1);
    // Closing and opening reads the rows back from the server with the parameters that reopenConot
    // set.
    m_qryGnConot->close();
    m_qryGnConot->open();
}

// ---- print ------------------------------------------------------------------------------------------

void TFrmNotas::BtnImprimirClick()
{
    const auto print =
        LibraryLoader::function<PImprimirNotaFn>(QStringLiteral("QVeNota.dll"), "PImprimirNota");
    // If the library or its function cannot be had, the button does nothing and shows no message.
    if (!print)
        return;
    QWidget *main = QApplication::activeWindow() ? QApplication::activeWindow() : this;
    // The library takes plain pointers, so the converted texts are held in local variables that
    // last until the call has returned. Passing wide(...).c_str() through a pointer variable
    // instead would leave it pointing at freed memory.
    const std::u16string user = wide(FUsuario), form = wide(FNombreForma), field = wide(FNombreCampo),
                         value = wide(FTemaCampo), alias = wide(FAliasName),
                         query = wide(m_qryGnNotas->commandText());
    print(std::uint64_t(main->winId()), m_server.data(), user.c_str(), form.c_str(), field.c_str(),
          value.c_str(), alias.c_str(), query.c_str());
}

void TFrmNotas::BtnGridClick()
{
    // The list and the pages take turns: exactly one of them is visible after each press.
    const bool showGrid = !m_dbgNotas->isVisible();
    m_dbgNotas->setVisible(showGrid);
    m_pgcNotas->setVisible(!showGrid);
}

// ---- mail -------------------------------------------------------------------------------------------

void TFrmNotas::EnviarCorreo()
{
    // Collects the sender, builds the text from the current note, adds the files and looks up the
    // addressee before sending. Library exceptions end in a message box here and go no further,
    // because the note is already stored and a failed mail must not look like a failed save.
    try {
        const MailSettings settings = MailSettings::fromTextosIni();
        m_qryTemporal->close();
        m_qryTemporal->setCommandText(QStringLiteral(
            "SELECT NOM_USUA, USU_MBOX, PAS_MBOX FROM GN_USUAR WHERE UPPER(COD_USUA) = UPPER(:COD_USUA)"));
        setParams(*m_qryTemporal, {param(QStringLiteral("COD_USUA"), FUsuario)});
        m_qryTemporal->open();
        QString name, mailbox, password;
        if (!m_qryTemporal->isEmpty()) {
            name = m_qryTemporal->fieldByName(QStringLiteral("NOM_USUA"))->asString().trimmed();
            mailbox = m_qryTemporal->fieldByName(QStringLiteral("USU_MBOX"))->asString().trimmed();
            password = m_qryTemporal->fieldByName(QStringLiteral("PAS_MBOX"))->asString();
        }
        m_qryTemporal->close(); // the password leaves the dataset's cache at once
        // A user with neither mailbox nor password has no mail set up, and the method ends without
        // a message. With just one of the two it carries on.
        if (mailbox.isEmpty() && password.isEmpty())
            return;

        // Returns the field rather than its text, so that the callers can tell a null column from
        // an empty one.
        const auto text = [this](const char *column) {
            return m_qryGnNotas->fieldByName(QLatin1String(column));
        };
        MailMessage message;
        message.subject = text("TEM_NOTA")->asString().trimmed();
        message.senderAddress = mailbox;
        message.senderName = name;
        const QString sep = QStringLiteral("\r");
        QString body;
        if (!text("FEC_ALER")->isNull())
            body += sep + QStringLiteral("Fecha: ") + text("FEC_ALER")->asString();
        const QString priority = priorityCaption(text("PRI_ALER")->asString().trimmed());
        if (!priority.isEmpty())
            body += sep + QStringLiteral("Prioridad: ") + priority;
        // Makes a blank line between the heading and the lines of the note, since each line brings
        // its own separator. Priority "0" and a first line "Texto" give "\rPrioridad: Alta\r\r1:
        // Texto".
        body += sep;
        for (int i = 1; i <= 5; ++i) {
            Field *line = text(QStringLiteral("DES_NOT%1").arg(i).toLatin1().constData());
            if (!line->isNull())
                body += sep + QStringLiteral("%1: ").arg(i) + line->asString();
        }
        if (!text("LIT_NOTA")->isNull())
            body += sep + QStringLiteral("Texto: ") + sep + text("LIT_NOTA")->asString();
        QString files;
        if (m_qryGnNfile->isActive()) {
            // Walks the same dataset that the files page shows and leaves it at its end. Each row
            // yields an attachment with the full path and two lines of text, the bare file name
            // and the description.
            for (m_qryGnNfile->first(); !m_qryGnNfile->eof(); m_qryGnNfile->next()) {
                const QString path =
                    m_qryGnNfile->fieldByName(QStringLiteral("RUT_FILE"))->asString().trimmed();
                message.attachments.append({path});
                files += sep + QStringLiteral("Archivo: ") + QFileInfo(path).fileName() + sep +
                         m_qryGnNfile->fieldByName(QStringLiteral("DES_FILE"))->asString();
            }
        }
        message.body = body + sep + files;
        // scalar() reuses m_qryTemporal, which is possible here because the sender's data were
        // copied and the dataset closed above.
        const Variant recipient =
            scalar(QStringLiteral("SELECT USU_MBOX FROM GN_USUAR WHERE COD_USUA = :COD_USUA"),
                   {param(QStringLiteral("COD_USUA"), text("USU_ALTE")->asString().trimmed())},
                   QStringLiteral("USU_MBOX"));
        // An addressee without a mailbox is not added, so the message then goes to the mailer with
        // an empty list of recipients.
        if (!recipient.isNullOrEmpty() && !recipient.toString().trimmed().isEmpty())
            message.recipients.append(recipient.toString().trimmed());
        try {
            // The password is moved into the call, so this method must not use the variable
            // afterwards.
            NoteMailer::send(settings, mailbox, std::move(password), message);
        } catch (const EMailError &e) {
            // A failed connection is rethrown with the host name and lands in the outer handler,
            // which shows it as information. Other mail errors are shown at once as an error with
            // their class name.
            if (e.connecting())
                throw Exception(QStringLiteral("Imposible conectar con el servidor \"") + settings.host +
                                QStringLiteral("\"\r") + e.message());
            dialogs().error(QStringLiteral("Error enviando correo electrónico. \r\n") + e.className() +
                                QStringLiteral(": ") + e.message(),
                            FTituloForma);
        }
    } catch (const EAbort &) {
    } catch (const Exception &e) {
        dialogs().information(e.message());
    }
}

} // namespace quorva
