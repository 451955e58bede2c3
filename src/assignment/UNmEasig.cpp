// The assignment screen: its record view, the handlers of its controls and what it answers to the data
// module. The rules of the record live in the data module (DNmEasig*.cpp); this file arranges the
// controls they name and composes the lookup statements that depend on the record and the company.
#include "UNmEasig.h"

#include "assignment/DNmEasig.h"
#include "assignment/DReporte.h"
#include "context/modulecontext.h"
#include "framework/QInfoAyuda.h"
#include "framework/QNotas.h"
#include "framework/QPField.h"
#include "framework/QsFecha.h"
#include "framework/QsNivel.h"
#include "framework/UCaptura.h"
#include "platform/core/datetimeformat.h"
#include "platform/core/exception.h"
#include "platform/core/strings.h"
#include "platform/data/field.h"
#include "platform/data/params.h"
#include "platform/ui/colors.h"
#include "platform/ui/dbchoice.h"
#include "platform/ui/dbdisplay.h"
#include "platform/ui/dbedit.h"
#include "platform/ui/dialogs.h"

#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorva {

namespace {

QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

// A text value of a statement composed as text: quoted, single quotes doubled.
QString quoted(const QString &text)
{
    return quotedStr(text);
}

} // namespace

// Builds the whole window before its first show. The order matters: the data source gets its
// dataset before any edit binds to it, the record view is built before bindLookups() and
// bindHandlers(), which dereference its controls, and the connection is handed to the data module
// before the lookups share it.
TFrmNmEasig::TFrmNmEasig(TDtmNmEasig *dataModule, QWidget *parent)
    : TfrmFormaMaestro(parent)
    , m_dm(dataModule)
{
    setObjectName(QStringLiteral("FrmNmEasig"));
    setWindowTitle(u8("GESTION ADMON. REC. HUMANOS - Nómina - Asignaciones"));
    // The program name lives in the shared module context, and the report prints it for its
    // gStNomProg name. FormCreate() sets it again.
    moduleContext().gStPrograma = QStringLiteral("QNmEasig");
    // The master dataset is the data module's from the start, so the grid's columns and the record view
    // find their fields before the first show; FormCreate binds it again, as the suite's window does.
    dtsFrm->setDataSet(m_dm->QryNmEasig);
    // This window fills two roles for the data module: the screen whose controls it arranges and
    // the master that tells it the company and the initial filter. Both are plain registrations
    // that the destructor has to undo.
    m_dm->setScreen(this);
    m_dm->setMaster(this);
    m_dm->setConnection(DCOMCnction);
    QInfoAyuda = new TQInfoAyuda(this);
    QInfoAyuda->setObjectName(QStringLiteral("QInfoAyuda"));
    NotasQuorva->setProperty("TituloForma", u8("Asignación De Jefaturas"));
    NotasQuorva->setProperty("Forma", QStringLiteral("FrmNmEasig"));
    DBQbe1->SQLUpperCase = true;
    DBQbe1->setExcluirCampos(
        {QStringLiteral("cod_usua"), QStringLiteral("act_esta"), QStringLiteral("act_hora")});
    buildGridColumns();
    buildRecordView();
    bindLookups();
    bindHandlers();
    resize(1340, 720);
}

TFrmNmEasig::~TFrmNmEasig()
{
    // The data module outlives the window: it must not reach controls that are going.
    if (m_dm) {
        // Each role is released only while this window still holds it. If another window has
        // registered itself with the same data module in the meantime, its registration is left
        // alone.
        if (m_dm->screen() == this)
            m_dm->setScreen(nullptr);
        if (m_dm->master() == this)
            m_dm->setMaster(nullptr);
    }
}

// ---- the window ------------------------------------------------------------------------------------------

void TFrmNmEasig::buildGridColumns()
{
    // The grid shows the columns in the order of this array. Each entry has to be the name of a
    // field of QryNmEasig, because the name alone ties the column to its data.
    static const char *const names[] = {
        "NRO_CONT", "DtfCodInte",       "COD_EMPL",    "DtfNmbEmple",    "DtfApeEmple",
        "COD_CARG", "DtfNmbCargo",      "COD_NIVE",    "DtfNmbNivel",    "TIP_REGI",
        "FEC_DESD", "FEC_HAST",         "NRO_ACTO",    "FEC_ACTO",       "EST_REGI",
        "NRO_CDES", "DtfCodInteEmdes",  "COD_EDES",    "DtfNmbEmdes",    "DtfApeEmdes",
        "COD_CDES", "DtfNmbCargoDes",   "TIP_JEDE",    "COD_JEDE",       "COD_ADES",
        "IDE_ADES", "RMT_NDES",         "DtfNmbDesig", "COD_NIV1",       "COD_NIV2",
        "COD_NIV3", "COD_NIV4",         "COD_NIV5",    "COD_NIV6",       "COD_NIV7",
        "RMT_ANTE", "DtfNmbDepenDesig", "OBS_ERVA",    "JEF_ATUR",       "FEC_DESP",
        "FEC_TERM", "RMT_PROR",         "CAR_JEFA",    "DtfNmbCarDesig", "SUE_EJEF",
        "SUE_RJEF", "SUE_VJEF",         "CAR_PRIM",    "DtfNmbCarPrima", "SUE_EPRI",
        "SUE_RPRI", "SUE_VPRI",         "CAR_NIVE",    "DtfNmbNivDesg",  "CAR_GRAD",
        "GEN_PAGO", "FEC_INCR",         "VAC_DEFI",    "SEP_FUNC",       "NUM_ROLE",
        "COD_MDEJ"};
    QList<DbGridColumn> columns;
    // Names and texts are up to 250 characters: at that width one column would fill the screen, so they
    // get a width that shows a usual name; the clerk widens a column when needed.
    for (const char *name : names) {
        const QString field = QString::fromLatin1(name);
        // The tests run from the narrower prefix to the wider one. DtfCodInteEmdes matches the
        // first and gets 90; tested against "Dtf" first it would get 170, as DtfNmbCargo does. A
        // column matching no test, such as COD_EMPL, keeps -1, meaning that no width is chosen
        // here.
        int width = -1;
        if (field.startsWith(QLatin1String("DtfCodInte")))
            width = 90;
        else if (field.startsWith(QLatin1String("Dtf"), Qt::CaseInsensitive))
            width = 170;
        else if (field == QLatin1String("OBS_ERVA"))
            width = 220;
        columns << DbGridColumn{field, {}, width};
    }
    // Runs over all fields of the dataset and not just the grid's columns. A format that a field
    // already carries is kept, so the data module can give a date its own format and this loop
    // will not replace it.
    for (Field *f : m_dm->QryNmEasig->fields())
        if (f->dataType() == FieldType::DateTime && f->displayFormat().isEmpty())
            f->setDisplayFormat(QStringLiteral("dd/mm/yyyy"));
    DBGFrm->setColumns(columns);
}

void TFrmNmEasig::buildRecordView()
{
    // Created without a parent: the scroll area takes ownership at the end of this method. The
    // widgets made below are parentless too, and Qt gives them their parent when the layout they
    // were added to is installed on a widget.
    PnlRegistro = new QWidget;
    PnlRegistro->setObjectName(QStringLiteral("PnlRegistro"));
    auto *page = new QVBoxLayout(PnlRegistro);
    page->setContentsMargins(6, 6, 6, 6);
    page->setSpacing(4);

    // Builders of the usual pieces. An edit is named DBEdt + its field; a label Lbl + its field unless the
    // suite's window gives it another name.
    auto edit = [this](const QString &field, bool readOnly, int width = 0) {
        auto *e = new DbEdit;
        e->setObjectName(QStringLiteral("DBEdt") + field);
        e->setDataSource(dtsFrm);
        e->setDataField(field);
        if (readOnly) {
            e->setReadOnly(true);
            e->setFocusPolicy(Qt::ClickFocus);
            paintEdit(e, false);
        }
        if (width > 0)
            e->setFixedWidth(width);
        return e;
    };
    // Without an explicit name the label takes its buddy's object name minus the first five
    // characters: DBEdtFEC_TERM gives LblFEC_TERM and DBMemOBS_ERVA gives LblOBS_ERVA. This works
    // only for buddies with a five-letter prefix, and the buddy must be named before its label is
    // made.
    auto label = [](const QString &caption, QWidget *buddy, const QString &name = QString()) {
        auto *l = new DbLabel(caption);
        l->setObjectName(name.isEmpty() ? QStringLiteral("Lbl") + buddy->objectName().mid(5) : name);
        l->setFocusControl(buddy);
        return l;
    };
    // The calendar button is bound to the dataset field through the same data source as the edit
    // beside it, and not to the edit itself. Both must therefore be given the same field name.
    auto calendar = [this](const QString &name, const QString &field) {
        auto *c = new TQsFecha;
        c->setObjectName(name);
        c->setDataSource(dtsFrm);
        c->setDatField(field);
        return c;
    };
    auto lookup = [](const QString &name, const QString &hint = QString()) {
        auto *b = new TQPField;
        b->setObjectName(name);
        if (!hint.isEmpty())
            b->setToolTip(hint);
        return b;
    };
    // With stretch on, free space collects at the right end and the widgets stay packed to the
    // left. Rows that end in a name display of no fixed width pass false, so the display takes the
    // free space instead.
    auto row = [](std::initializer_list<QWidget *> widgets, bool stretch = true) {
        auto *h = new QHBoxLayout;
        h->setSpacing(3);
        for (QWidget *w : widgets)
            h->addWidget(w);
        if (stretch)
            h->addStretch(1);
        return h;
    };
    auto group = [](const QString &title, const QString &name) {
        auto *g = new QGroupBox(title);
        g->setObjectName(name);
        return g;
    };
    // Group boxes lay out tight: every row the record view saves is one the clerk need not scroll to.
    auto tight = [](QLayout *l) {
        l->setContentsMargins(6, 2, 6, 4);
        return l;
    };

    // ---- top: the administrative act and the sequence numbers
    DBEdtNRO_ACTO = edit(QStringLiteral("NRO_ACTO"), false, 150);
    DBEdtFEC_ACTO = edit(QStringLiteral("FEC_ACTO"), false, 90);
    QFFEC_ACTO = calendar(QStringLiteral("QFFEC_ACTO"), QStringLiteral("FEC_ACTO"));
    DBEdtRMT_ANTE = edit(QStringLiteral("RMT_ANTE"), true, 80);
    DBEdtRMT_EASI = edit(QStringLiteral("RMT_EASI"), true, 80);
    auto *top = new QHBoxLayout;
    top->setSpacing(3);
    top->addWidget(label(QStringLiteral("Nro. Acto Administrativo"), DBEdtNRO_ACTO));
    top->addWidget(DBEdtNRO_ACTO);
    top->addSpacing(12);
    top->addWidget(label(QStringLiteral("Fec. Acto Administrativo"), DBEdtFEC_ACTO));
    top->addWidget(DBEdtFEC_ACTO);
    top->addWidget(QFFEC_ACTO);
    top->addSpacing(12);
    top->addWidget(label(QStringLiteral("Sec. Anterior"), DBEdtRMT_ANTE));
    top->addWidget(DBEdtRMT_ANTE);
    top->addSpacing(12);
    top->addWidget(label(QStringLiteral("Sec. Actual"), DBEdtRMT_EASI));
    top->addWidget(DBEdtRMT_EASI);
    top->addStretch(1);
    page->addLayout(top);

    // ---- the employee who takes the head post
    GrbAsignado = group(QStringLiteral("  Datos del Asignado  "), QStringLiteral("GrbAsignado"));
    auto *ga = new QGridLayout(GrbAsignado);
    ga->setHorizontalSpacing(6);
    ga->setVerticalSpacing(3);
    tight(ga);
    // RMT_EASI is shown twice, here and in the top row. The edit builder names a control after its
    // field, so this second one is renamed at once; otherwise two controls would share an object
    // name and a search by name could return either.
    DBEdtRMT_EASI2 = edit(QStringLiteral("RMT_EASI"), true, 80);
    DBEdtRMT_EASI2->setObjectName(QStringLiteral("DBEdtRMT_EASI2"));
    DBEdtNRO_CONT = edit(QStringLiteral("NRO_CONT"), true, 110);
    DBEdtCOD_EMPL = edit(QStringLiteral("COD_EMPL"), false, 110);
    QPFldCOD_EMPL = lookup(QStringLiteral("QPFldCOD_EMPL"));
    DBEdtDtfNmbEmple = edit(QStringLiteral("DtfNmbEmple"), true);
    DBEdtDtfApeEmple = edit(QStringLiteral("DtfApeEmple"), true);
    DBEdtDtfCodInte = edit(QStringLiteral("DtfCodInte"), true, 110);
    DBEdtCOD_CARG = edit(QStringLiteral("COD_CARG"), true, 70);
    DBEdtDtfNmbCargo = edit(QStringLiteral("DtfNmbCargo"), true);
    DBEdtCOD_NIVE = edit(QStringLiteral("COD_NIVE"), true, 40);
    DBEdtDtfNmbNivel = edit(QStringLiteral("DtfNmbNivel"), true);
    QNotas1 = new TQNotas;
    QNotas1->setObjectName(QStringLiteral("QNotas1"));
    QNotas1->setToolTip(QStringLiteral("Notas / Alertas"));
    QNotas1->setTituloForma(QStringLiteral("Seccionales"));
    QNotas1->setForma(QStringLiteral("FrmNmPdjef"));
    QNotas1->setCampo(QStringLiteral("RMT_EASI"));
    Label2 = label(QStringLiteral("Nro. Contrato"), DBEdtNRO_CONT, QStringLiteral("Label2"));
    Label3 = label(u8("Identificación"), DBEdtCOD_EMPL, QStringLiteral("Label3"));
    ga->addWidget(label(QStringLiteral("Sec."), DBEdtRMT_EASI2, QStringLiteral("LblRMT_EASI2")), 0, 0);
    ga->addLayout(row({DBEdtRMT_EASI2}), 0, 1);
    ga->addWidget(Label2, 0, 2);
    ga->addLayout(row({DBEdtNRO_CONT}), 0, 3);
    ga->addWidget(Label3, 0, 4);
    ga->addLayout(row({DBEdtCOD_EMPL, QPFldCOD_EMPL, QNotas1}), 0, 5);
    ga->addWidget(label(QStringLiteral("Nombres"), DBEdtDtfNmbEmple), 1, 0);
    ga->addWidget(DBEdtDtfNmbEmple, 1, 1, 1, 3);
    ga->addWidget(label(QStringLiteral("Apellidos"), DBEdtDtfApeEmple), 1, 4);
    ga->addWidget(DBEdtDtfApeEmple, 1, 5);
    ga->addWidget(label(u8("Código Interno"), DBEdtDtfCodInte), 2, 0);
    ga->addLayout(row({DBEdtDtfCodInte}), 2, 1);
    ga->addWidget(label(QStringLiteral("Cargo"), DBEdtCOD_CARG), 2, 2);
    ga->addLayout(row({DBEdtCOD_CARG, DBEdtDtfNmbCargo}, false), 2, 3);
    ga->addWidget(label(QStringLiteral("Nivel"), DBEdtCOD_NIVE), 2, 4);
    ga->addLayout(row({DBEdtCOD_NIVE, DBEdtDtfNmbNivel}, false), 2, 5);
    ga->setColumnStretch(3, 1);
    ga->setColumnStretch(5, 1);
    page->addWidget(GrbAsignado);

    // ---- kind and state of the record, payments
    DBRGTIP_REGI = new DbRadioGroup;
    DBRGTIP_REGI->setObjectName(QStringLiteral("DBRGTIP_REGI"));
    DBRGTIP_REGI->setTitle(QStringLiteral("  Tipo de Registro  "));
    DBRGTIP_REGI->setColumns(3);
    DBRGTIP_REGI->setItems({QStringLiteral("Normal"), u8("Prórroga"), u8("Terminación Anticipada")});
    DBRGTIP_REGI->setValues({QStringLiteral("N"), QStringLiteral("P"), QStringLiteral("T")});
    DBRGTIP_REGI->setDataSource(dtsFrm);
    DBRGTIP_REGI->setDataField(QStringLiteral("TIP_REGI"));
    DBRGEST_REGI = new DbRadioGroup;
    DBRGEST_REGI->setObjectName(QStringLiteral("DBRGEST_REGI"));
    DBRGEST_REGI->setTitle(QStringLiteral("  Estado de Registro  "));
    DBRGEST_REGI->setColumns(4);
    DBRGEST_REGI->setItems({QStringLiteral("Pendiente"), QStringLiteral("Aprobada"),
                            QStringLiteral("Terminado"), QStringLiteral("Cancelada")});
    // These letters belong to EST_REGI and must line up with the captions above. "P" and "T" mean
    // something else here than in the record-kind group: a state "P" is Pendiente, a kind "P" is
    // an extension.
    DBRGEST_REGI->setValues(
        {QStringLiteral("P"), QStringLiteral("A"), QStringLiteral("T"), QStringLiteral("C")});
    DBRGEST_REGI->setDataSource(dtsFrm);
    DBRGEST_REGI->setDataField(QStringLiteral("EST_REGI"));
    // Check boxes store the letters "S" and "N" rather than a boolean. The report turns the same
    // two letters into its printed words.
    auto check = [this](const QString &name, const QString &caption, const QString &field) {
        auto *c = new DbCheckBox(caption);
        c->setObjectName(name);
        c->setDataSource(dtsFrm);
        c->setDataField(field);
        c->setValueChecked(QStringLiteral("S"));
        c->setValueUnchecked(QStringLiteral("N"));
        return c;
    };
    DBCGenPago =
        check(QStringLiteral("DBCGenPago"), QStringLiteral("Genera Pagos"), QStringLiteral("GEN_PAGO"));
    // Starts disabled because the user's right is not known yet. FormCreate() applies the flag
    // that cmbEmpresaChange() works out, and the data module can change the state later through
    // setGeneratesPaymentsEnabled().
    DBCGenPago->setEnabled(false);
    auto *kinds = new QHBoxLayout;
    kinds->addWidget(DBRGTIP_REGI, 3);
    kinds->addWidget(DBRGEST_REGI, 4);
    kinds->addWidget(DBCGenPago);
    page->addLayout(kinds);

    // ---- the two pages
    PgcDatos = new QTabWidget;
    PgcDatos->setObjectName(QStringLiteral("PgcDatos"));
    TbsGeneral = new QWidget;
    TbsGeneral->setObjectName(QStringLiteral("TbsGeneral"));
    TbsPago = new QWidget;
    TbsPago->setObjectName(QStringLiteral("TbsPago"));
    PgcDatos->addTab(TbsGeneral, u8("Información &General"));
    PgcDatos->addTab(TbsPago, QStringLiteral("Datos de Pago"));
    page->addWidget(PgcDatos, 1);

    auto *general = new QGridLayout(TbsGeneral);
    general->setContentsMargins(4, 4, 4, 4);
    general->setHorizontalSpacing(6);
    general->setVerticalSpacing(4);

    // The assignment: head post, role, reason, termination.
    GrbAsignacion = group(QStringLiteral("  Datos de la Asignación  "), QStringLiteral("GrbAsignacion"));
    auto *gd = new QGridLayout(GrbAsignacion);
    gd->setHorizontalSpacing(6);
    gd->setVerticalSpacing(3);
    tight(gd);
    // The designated head's data: kept for the rules, not shown.
    DBEdtNRO_CDES = edit(QStringLiteral("NRO_CDES"), false, 110);
    DBEdtCOD_EDES = edit(QStringLiteral("COD_EDES"), false, 110);
    QPFldCOD_EDES = lookup(QStringLiteral("QPFldCOD_EDES"));
    DBEdtDtfNmbEmdes = edit(QStringLiteral("DtfNmbEmdes"), true);
    DBEdtDtfApeEmdes = edit(QStringLiteral("DtfApeEmdes"), true);
    DBEdtDtfCodInteEmdes = edit(QStringLiteral("DtfCodInteEmdes"), true);
    auto *hidden = new QWidget(GrbAsignacion);
    hidden->setObjectName(QStringLiteral("PnlDesignado"));
    auto *hl = new QHBoxLayout(hidden);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->addWidget(label(QStringLiteral("Nro. Contrato"), DBEdtNRO_CDES));
    hl->addWidget(DBEdtNRO_CDES);
    hl->addWidget(label(u8("Identificación"), DBEdtCOD_EDES));
    hl->addWidget(DBEdtCOD_EDES);
    hl->addWidget(QPFldCOD_EDES);
    hl->addWidget(label(QStringLiteral("Nombres"), DBEdtDtfNmbEmdes));
    hl->addWidget(DBEdtDtfNmbEmdes);
    hl->addWidget(label(QStringLiteral("Apellidos"), DBEdtDtfApeEmdes));
    hl->addWidget(DBEdtDtfApeEmdes);
    hl->addWidget(label(u8("Código Interno"), DBEdtDtfCodInteEmdes));
    hl->addWidget(DBEdtDtfCodInteEmdes);
    hidden->hide();

    DBEdtCOD_CDES = edit(QStringLiteral("COD_CDES"), true, 70);
    DBEdtDtfNmbCargoDes = edit(QStringLiteral("DtfNmbCargoDes"), true);
    DBEdtCOD_JEDE = edit(QStringLiteral("COD_JEDE"), false, 70);
    QPFldCOD_JEDE = lookup(QStringLiteral("QPFldCOD_JEDE"));
    DBEdtDtfNmbDesig = edit(QStringLiteral("DtfNmbDesig"), true);
    DBEdtCAR_NIVE = edit(QStringLiteral("CAR_NIVE"), true, 40);
    DBEdtDtfNmbNivDesg = edit(QStringLiteral("DtfNmbNivDesg"), true);
    DBEdtCAR_GRAD = edit(QStringLiteral("CAR_GRAD"), true, 50);
    DBEdtnum_role = edit(QStringLiteral("NUM_ROLE"), false, 70);
    DBEdtnum_role->setObjectName(QStringLiteral("DBEdtnum_role"));
    QPFNum_role = lookup(QStringLiteral("QPFNum_role"), QStringLiteral("Lupa"));
    DBEdtDtfNmbRole = edit(QStringLiteral("DtfNmbRole"), true);
    DBEdtDtfNmbRole->setMinimumWidth(200); // a role's name is up to 35 characters
    DBEdtCOD_MDEJ = edit(QStringLiteral("COD_MDEJ"), false, 70);
    QpfMovDeja = lookup(QStringLiteral("QpfMovDeja"), QStringLiteral("Lupa"));
    DBEdtdtfDesMovdej = edit(QStringLiteral("dtfDesMovdej"), true);
    // Built by hand because the edit builder makes single-line DbEdit controls only. For the same
    // reason setInputGroup() treats the memo in a branch of its own.
    DBMemOBS_ERVA = new DbMemo;
    DBMemOBS_ERVA->setObjectName(QStringLiteral("DBMemOBS_ERVA"));
    DBMemOBS_ERVA->setDataSource(dtsFrm);
    DBMemOBS_ERVA->setDataField(QStringLiteral("OBS_ERVA"));
    DBMemOBS_ERVA->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DBMemOBS_ERVA->setFixedHeight(40);
    DBEdtFEC_TERM = edit(QStringLiteral("FEC_TERM"), false, 90);
    QFFEC_TERM = calendar(QStringLiteral("QFFEC_TERM"), QStringLiteral("FEC_TERM"));
    Label18 = label(u8("Jefatura a Desempeñar"), DBEdtCOD_JEDE, QStringLiteral("Label18"));
    LblRol = label(QStringLiteral("Rol"), DBEdtnum_role, QStringLiteral("LblRol"));
    lbmovdej = label(u8("Motivo Asignación"), DBEdtCOD_MDEJ, QStringLiteral("lbmovdej"));
    LblFEC_TERM = label(u8("Fecha Terminación"), DBEdtFEC_TERM);
    gd->addWidget(label(QStringLiteral("Cargo"), DBEdtCOD_CDES), 0, 0);
    gd->addLayout(row({DBEdtCOD_CDES, DBEdtDtfNmbCargoDes}, false), 0, 1);
    gd->addWidget(Label18, 1, 0);
    gd->addLayout(row({DBEdtCOD_JEDE, QPFldCOD_JEDE, DBEdtDtfNmbDesig}, false), 1, 1);
    gd->addWidget(label(QStringLiteral("Nivel"), DBEdtCAR_NIVE), 2, 0);
    // The layout is kept in a variable so that the grade can be appended to the level's row before
    // the row joins the grid.
    auto *nivel = row({DBEdtCAR_NIVE, DBEdtDtfNmbNivDesg}, false);
    nivel->addSpacing(8);
    nivel->addWidget(label(QStringLiteral("Grado"), DBEdtCAR_GRAD));
    nivel->addWidget(DBEdtCAR_GRAD);
    gd->addLayout(nivel, 2, 1);
    gd->addWidget(LblRol, 3, 0);
    // Role and reason share a row: the record view fits a 768-pixel screen without scrolling.
    auto *roleReason = row({DBEdtnum_role, QPFNum_role, DBEdtDtfNmbRole}, false);
    roleReason->addSpacing(8);
    roleReason->addWidget(lbmovdej);
    roleReason->addWidget(DBEdtCOD_MDEJ);
    roleReason->addWidget(QpfMovDeja);
    roleReason->addWidget(DBEdtdtfDesMovdej);
    gd->addLayout(roleReason, 3, 1);
    auto *causal = label(u8("Causal que Origina Asignación"), DBMemOBS_ERVA);
    causal->setWordWrap(true);
    gd->addWidget(causal, 4, 0);
    gd->addWidget(DBMemOBS_ERVA, 4, 1);
    gd->addWidget(LblFEC_TERM, 5, 0);
    gd->addLayout(row({DBEdtFEC_TERM, QFFEC_TERM}), 5, 1);
    gd->addWidget(hidden, 6, 0, 1, 2);
    gd->setColumnStretch(1, 1);
    gd->setRowStretch(7, 1);
    // Spans rows 0 and 1 of the left column, facing the assignment dates and the extension dates
    // stacked on the right. The location box and the salary increase box then share row 2.
    general->addWidget(GrbAsignacion, 0, 0, 2, 1);

    // The dates of the assignment and of the extension, the salary increase.
    GrbFechasAsignacion = group(u8("Fechas Asignación"), QStringLiteral("GrbFechasAsignacion"));
    auto *gf = new QGridLayout(GrbFechasAsignacion);
    gf->setVerticalSpacing(3);
    tight(gf);
    DBEdtFEC_DESD = edit(QStringLiteral("FEC_DESD"), false, 90);
    QFFEC_DESD = calendar(QStringLiteral("QFFEC_DESD"), QStringLiteral("FEC_DESD"));
    DBEdtFEC_HAST = edit(QStringLiteral("FEC_HAST"), false, 90);
    QFFEC_HAST = calendar(QStringLiteral("QFFEC_HAST"), QStringLiteral("FEC_HAST"));
    LblFEC_DESD = label(QStringLiteral("Fecha Desde"), DBEdtFEC_DESD);
    LblFEC_HAST = label(QStringLiteral("Fecha Hasta"), DBEdtFEC_HAST);
    gf->addWidget(LblFEC_DESD, 0, 0);
    gf->addLayout(row({DBEdtFEC_DESD, QFFEC_DESD}), 0, 1);
    gf->addWidget(LblFEC_HAST, 1, 0);
    gf->addLayout(row({DBEdtFEC_HAST, QFFEC_HAST}), 1, 1);
    general->addWidget(GrbFechasAsignacion, 0, 1);

    GrbFechasProrroga = group(QStringLiteral("Fechas Prorroga"), QStringLiteral("GrbFechasProrroga"));
    auto *gp = new QGridLayout(GrbFechasProrroga);
    gp->setVerticalSpacing(3);
    tight(gp);
    DBEdtFEC_DESP = edit(QStringLiteral("FEC_DESP"), false, 90);
    QFFEC_DESP = calendar(QStringLiteral("QFFEC_DESP"), QStringLiteral("FEC_DESP"));
    DBEdtFEC_HASP = edit(QStringLiteral("FEC_HASP"), false, 90);
    QFFEC_HASP = calendar(QStringLiteral("QFFEC_HASP"), QStringLiteral("FEC_HASP"));
    DBEdtRMT_PROR = edit(QStringLiteral("RMT_PROR"), true, 60);
    LblFEC_DESP = label(QStringLiteral("Fecha Desde"), DBEdtFEC_DESP);
    LblFEC_HASP = label(QStringLiteral("Fecha Hasta"), DBEdtFEC_HASP);
    LblRMT_PROR = label(QStringLiteral("Sec. Prorroga"), DBEdtRMT_PROR);
    gp->addWidget(LblFEC_DESP, 0, 0);
    gp->addLayout(row({DBEdtFEC_DESP, QFFEC_DESP}), 0, 1);
    gp->addWidget(LblFEC_HASP, 1, 0);
    gp->addLayout(row({DBEdtFEC_HASP, QFFEC_HASP}), 1, 1);
    gp->addWidget(LblRMT_PROR, 2, 0);
    gp->addLayout(row({DBEdtRMT_PROR}), 2, 1);
    gp->setRowStretch(3, 1);
    general->addWidget(GrbFechasProrroga, 1, 1);

    GrbIncremento = group(QString(), QStringLiteral("GrbIncremento"));
    auto *gi = new QGridLayout(GrbIncremento);
    DBEdtFEC_INCR = edit(QStringLiteral("FEC_INCR"), false, 90);
    // The edit takes no typing, so the clerk sets the date with the calendar button, which is
    // bound to the same field. BitBtnAceptaClick() later reads the date from this edit's text.
    DBEdtFEC_INCR->setEnabled(false);
    QsFecha1 = calendar(QStringLiteral("QsFecha1"), QStringLiteral("FEC_INCR"));
    BitBtnAcepta = new QToolButton;
    BitBtnAcepta->setObjectName(QStringLiteral("BitBtnAcepta"));
    BitBtnAcepta->setText(QStringLiteral("&Actualizar"));
    BitBtnAcepta->setToolTip(QStringLiteral("Actualizar Sueldos"));
    BitBtnAcepta->setToolButtonStyle(Qt::ToolButtonTextOnly);
    BitBtnAcepta->setMinimumWidth(80);
    auto *incr = label(u8("Fecha Ultimo Incremento"), DBEdtFEC_INCR);
    gi->addWidget(incr, 0, 0, 1, 3);
    gi->addWidget(DBEdtFEC_INCR, 1, 0);
    gi->addWidget(QsFecha1, 1, 1);
    gi->addWidget(BitBtnAcepta, 1, 2);
    gi->setColumnStretch(3, 1);
    general->addWidget(GrbIncremento, 2, 1);
    general->setRowStretch(1, 1);

    // Where the head post sits.
    GrbUbicacion = group(u8("Ubicación"), QStringLiteral("GrbUbicacion"));
    auto *gu = new QGridLayout(GrbUbicacion);
    gu->setHorizontalSpacing(6);
    gu->setVerticalSpacing(3);
    tight(gu);
    DBEdtRMT_REGI = edit(QStringLiteral("RMT_REGI"), true, 70);
    DBEdtCOD_ADES = edit(QStringLiteral("COD_ADES"), true, 40);
    DBEdtIDE_ADES = edit(QStringLiteral("IDE_ADES"), true, 34);
    DBEdtRMT_NDES = edit(QStringLiteral("RMT_NDES"), true, 70);
    DBEdtDtfNmbDepenDesig = edit(QStringLiteral("DtfNmbDepenDesig"), true);
    QNivelRMT_NDES = new TQNivel;
    QNivelRMT_NDES->setObjectName(QStringLiteral("QNivelRMT_NDES"));
    QNivelRMT_NDES->setNivelCaptura(0);
    QNivelRMT_NDES->setOnDemand(false);
    QNivelRMT_NDES->setArbol(0);
    QNivelRMT_NDES->setToolTip(QStringLiteral("Niveles"));
    QPFldRMT_NDES = lookup(QStringLiteral("QPFldRMT_NDES"));
    // Hidden explicitly before it joins a layout: Qt keeps such a widget hidden when its parent is
    // shown, whereas an untouched one would appear. The level picker beside it stays visible.
    QPFldRMT_NDES->hide();
    gu->addWidget(label(QStringLiteral("Sec."), DBEdtRMT_REGI), 0, 0);
    auto *place = row({DBEdtRMT_REGI}, false);
    place->addSpacing(12);
    place->addWidget(label(u8("Ubicación"), DBEdtCOD_ADES));
    // The element type is spelled out because the list mixes edits, a level picker and a lookup
    // button; a bare braced list could not deduce one common pointer type.
    for (QWidget *w : std::initializer_list<QWidget *>{DBEdtCOD_ADES, DBEdtIDE_ADES, DBEdtRMT_NDES,
                                                       QNivelRMT_NDES, QPFldRMT_NDES, DBEdtDtfNmbDepenDesig})
        place->addWidget(w);
    gu->addLayout(place, 0, 1);
    auto *levels = new QHBoxLayout;
    levels->setSpacing(3);
    // The array counts from 0 and the fields from 1: DBEdtCOD_NIV[0] shows COD_NIV1 and
    // DBEdtCOD_NIV[6] shows COD_NIV7. The labels use the same shifted number.
    for (int i = 0; i < 7; ++i) {
        const QString field = QStringLiteral("COD_NIV%1").arg(i + 1);
        DBEdtCOD_NIV[i] = edit(field, true, 50);
        levels->addWidget(label(QStringLiteral("Nivel %1").arg(i + 1), DBEdtCOD_NIV[i]));
        levels->addWidget(DBEdtCOD_NIV[i]);
        levels->addSpacing(4);
    }
    levels->addStretch(1);
    gu->addLayout(levels, 1, 0, 1, 2);
    gu->setColumnStretch(1, 1);
    general->addWidget(GrbUbicacion, 2, 0);
    general->setColumnStretch(0, 3);
    general->setColumnStretch(1, 1);

    // ---- page "Datos de Pago": the differences the assignment pays
    auto *pago = new QVBoxLayout(TbsPago);
    pago->setContentsMargins(4, 4, 4, 4);
    // Builds one payment box and hands its five edits back through references to pointers, so the
    // caller's members are filled in by the call. The two boxes differ only in title and fields.
    // All the edits are read-only, and the three amounts are right-aligned so that their digits
    // line up.
    auto payment = [&](const QString &title, const QString &name, const QString &post,
                       const QString &postName, const QString &salary, const QString &related,
                       const QString &value, DbEdit *&ePost, DbEdit *&ePostName, DbEdit *&eSalary,
                       DbEdit *&eRelated, DbEdit *&eValue) {
        QGroupBox *g = group(title, name);
        auto *l = new QGridLayout(g);
        l->setHorizontalSpacing(6);
        ePost = edit(post, true, 70);
        ePostName = edit(postName, true);
        eSalary = edit(salary, true, 120);
        eRelated = edit(related, true, 120);
        eValue = edit(value, true, 120);
        for (DbEdit *e : {eSalary, eRelated, eValue})
            e->setAlignment(Qt::AlignRight);
        l->addWidget(label(QStringLiteral("Cargo Relacionado"), ePost), 0, 0);
        l->addLayout(row({ePost, ePostName}, false), 0, 1, 1, 5);
        l->addWidget(label(QStringLiteral("Sueldo"), eSalary), 1, 0);
        l->addWidget(eSalary, 1, 1);
        l->addWidget(label(QStringLiteral("Relacionado"), eRelated), 1, 2);
        l->addWidget(eRelated, 1, 3);
        l->addWidget(label(QStringLiteral("Valor"), eValue), 1, 4);
        l->addWidget(eValue, 1, 5);
        l->setColumnStretch(6, 1);
        pago->addWidget(g);
        return g;
    };
    GrbDesignacion =
        payment(QStringLiteral(" Designación de Jefatura "), QStringLiteral("GrbDesignacion"),
                QStringLiteral("CAR_JEFA"), QStringLiteral("DtfNmbCarDesig"), QStringLiteral("SUE_EJEF"),
                QStringLiteral("SUE_RJEF"), QStringLiteral("SUE_VJEF"), DBEdtCAR_JEFA, DBEdtDtfNmbCarDesig,
                DBEdtSUE_EJEF, DBEdtSUE_RJEF, DBEdtSUE_VJEF);
    GrbPrima = payment(u8(" Prima de Dirección "), QStringLiteral("GrbPrima"), QStringLiteral("CAR_PRIM"),
                       QStringLiteral("DtfNmbCarPrima"), QStringLiteral("SUE_EPRI"),
                       QStringLiteral("SUE_RPRI"), QStringLiteral("SUE_VPRI"), DBEdtCAR_PRIM,
                       DBEdtDtfNmbCarPrima, DBEdtSUE_EPRI, DBEdtSUE_RPRI, DBEdtSUE_VPRI);
    for (DbEdit *e : {DBEdtCAR_JEFA, DBEdtCAR_PRIM})
        e->setToolTip(u8("Código Cargo Relacionado con Prima de Dirección"));
    for (DbEdit *e : {DBEdtDtfNmbCarDesig, DBEdtDtfNmbCarPrima})
        e->setToolTip(u8("Nombre Cargo Relacionado con Prima de Dirección"));
    pago->addStretch(1);

    // ---- bottom
    DBCVacDefi = check(QStringLiteral("DBCVacDefi"), QStringLiteral("Vacancia Definitiva"),
                       QStringLiteral("VAC_DEFI"));
    // Stays disabled until the data module allows it through setDefinitiveVacancyEnabled().
    DBCVacDefi->setEnabled(false);
    DbChSepFunc =
        check(QStringLiteral("DbChSepFunc"), QStringLiteral("Separa Funciones"), QStringLiteral("SEP_FUNC"));
    page->addLayout(row({DBCVacDefi, DbChSepFunc}));

    // Comes last on purpose: QScrollArea expects the widget's layout to be in place before
    // setWidget(), and from here on it owns the panel with everything in it.
    ScBFrm->setWidget(PnlRegistro);
}

// Gives the lookup buttons their dataset, server, titles and field mapping, which stay the same
// for the window's life. The SQL is missing here because it depends on the company and the record;
// each click handler composes it just before opening the list. The employee lookup gets its titles
// and mapping there as well, since they change with the record kind.
void TFrmNmEasig::bindLookups()
{
    for (TQPField *b :
         {QPFldCOD_EMPL, QPFldCOD_EDES, QPFldCOD_JEDE, QPFNum_role, QpfMovDeja, QPFldRMT_NDES}) {
        b->setDataSet(m_dm->QryNmEasig);
        b->setServidor(DCOMCnction);
    }
    QNivelRMT_NDES->setDataBaseName(DCOMCnction);
    QNotas1->SetServidor(DCOMCnction);
    QNotas1->SetDataSet(m_dm->QryNmEasig);

    QPFldCOD_EDES->setTitulo(u8(" Lista de Empleados en Designación"));
    QPFldCOD_EDES->setTitulos({u8("Identificación"), QStringLiteral("Nombres"), QStringLiteral("Apellidos"),
                               QStringLiteral("Nro. Contrato"), QStringLiteral("Cod. Interno"),
                               u8("Designación"), u8("Nombre Designación"), QStringLiteral("Cargo"),
                               QStringLiteral("Arbol"), QStringLiteral("Ide. Arbol"),
                               QStringLiteral("Dependencia"), u8("Sec. Designación")});
    // Variables and Destino pair up by position: the chosen row's COD_EMPL goes with COD_EDES,
    // NRO_CONT with NRO_CDES and so on through eight pairs. Adding a column means extending both
    // lists at the same place, and the SELECT in QPFldCOD_EDESClick() must return every name
    // listed in Variables.
    QPFldCOD_EDES->setVariables({QStringLiteral("COD_EMPL"), QStringLiteral("NRO_CONT"),
                                 QStringLiteral("COD_CARG"), QStringLiteral("COD_JEDE"),
                                 QStringLiteral("COD_ARBO"), QStringLiteral("IDE_ARBO"),
                                 QStringLiteral("RMT_NIVE"), QStringLiteral("RMT_REGI")});
    QPFldCOD_EDES->setDestino({QStringLiteral("COD_EDES"), QStringLiteral("NRO_CDES"),
                               QStringLiteral("COD_CDES"), QStringLiteral("COD_JEDE"),
                               QStringLiteral("COD_ADES"), QStringLiteral("IDE_ADES"),
                               QStringLiteral("RMT_NDES"), QStringLiteral("RMT_REGI")});

    QPFldCOD_JEDE->setTitulo(QStringLiteral(" Lista de Jefaturas"));
    QPFldCOD_JEDE->setTitulos({u8("Código"), QStringLiteral("Nombre"), QStringLiteral("Rmt Nivel"),
                               QStringLiteral("Nombre Nivel"), QStringLiteral("Rmt Planta"),
                               QStringLiteral("Rol")});
    // The third pair crosses names: COD_CARG of the head post's row goes with NUM_ROLE of the
    // record, and its column is titled "Rol". Choosing a head post therefore brings its dependency
    // and its role along with it.
    QPFldCOD_JEDE->setVariables(
        {QStringLiteral("COD_JEDE"), QStringLiteral("RMT_NIVE"), QStringLiteral("COD_CARG")});
    QPFldCOD_JEDE->setDestino(
        {QStringLiteral("COD_JEDE"), QStringLiteral("RMT_NDES"), QStringLiteral("NUM_ROLE")});

    QPFNum_role->setTitulo(QStringLiteral(" Lista de Roles"));
    QPFNum_role->setTitulos({QStringLiteral("Rol"), u8("Descripción Rol")});
    // The role's code arrives as cod_carg because the list selects from BI_CARGO, joined on
    // NUM_ROLE = COD_CARG. The second pair goes with the name display, so code and description
    // change together.
    QPFNum_role->setVariables({QStringLiteral("cod_carg"), QStringLiteral("nom_carg")});
    QPFNum_role->setDestino({QStringLiteral("num_role"), QStringLiteral("DtfNmbRole")});

    QpfMovDeja->setTitulo(u8("Motivos Designación"));
    QpfMovDeja->setTitulos({u8("Código"), u8("Descripción")});
    QpfMovDeja->setVariables({QStringLiteral("COD_MDEJ"), QStringLiteral("NOM_MDEJ")});
    QpfMovDeja->setDestino({QStringLiteral("COD_MDEJ"), QStringLiteral("dtfDesMovdej")});

    QPFldRMT_NDES->setTitulo(QStringLiteral(" Lista de Dependencias"));
    QPFldRMT_NDES->setTitulos({QStringLiteral("Arbol"), QStringLiteral("Id. Arbol"), QStringLiteral("Rmt"),
                               QStringLiteral("Nombre")});
    // RMT_ANIV, the node's own number in the tree, is paired with RMT_NDES. Tree, identifier and
    // node together locate a dependency, so the three are mapped as a set.
    QPFldRMT_NDES->setVariables(
        {QStringLiteral("COD_ARBO"), QStringLiteral("IDE_ARBO"), QStringLiteral("RMT_ANIV")});
    QPFldRMT_NDES->setDestino(
        {QStringLiteral("COD_ADES"), QStringLiteral("IDE_ADES"), QStringLiteral("RMT_NDES")});
}

void TFrmNmEasig::bindHandlers()
{
    // Wraps each handler in guarded(), because an exception must not travel out of a slot into
    // Qt's event loop. Handlers can therefore simply throw to refuse an action, as
    // QNivelRMT_NDESClick() and report() do. A new button should be connected through this helper
    // too.
    auto on = [this](QAbstractButton *button, void (TFrmNmEasig::*handler)()) {
        connect(button, &QAbstractButton::clicked, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    on(QPFldCOD_EMPL, &TFrmNmEasig::QPFldCOD_EMPLClick);
    on(QPFldCOD_EDES, &TFrmNmEasig::QPFldCOD_EDESClick);
    on(QPFldCOD_JEDE, &TFrmNmEasig::QPFldCOD_JEDEClick);
    on(QPFldRMT_NDES, &TFrmNmEasig::QPFldRMT_NDESClick);
    on(QPFNum_role, &TFrmNmEasig::QPFNum_roleClick);
    on(QpfMovDeja, &TFrmNmEasig::QpfMovDejaClick);
    on(QNivelRMT_NDES, &TFrmNmEasig::QNivelRMT_NDESClick);
    on(DBCVacDefi, &TFrmNmEasig::DBCVacDefiClick);
    on(BitBtnAcepta, &TFrmNmEasig::BitBtnAceptaClick);
    on(spbReporte, &TFrmNmEasig::spbReporteClick);
    on(spbPreview, &TFrmNmEasig::spbPreviewClick);
    // The radio group's own click writes the kind into the record (its rules copy the previous
    // assignment); the screen's handler runs first, as the clerk's click reaches it before the value is
    // stored, so what the copy brings is not cleared again.
    for (int i = 0; i < 3; ++i)
        connect(DBRGTIP_REGI->button(i), &QAbstractButton::clicked, this,
                [this, i] { guarded([this, i] { DBRGTIP_REGIClick(i); }); });
    auto item = [this](const char *name, void (TFrmNmEasig::*handler)()) {
        // A menu without an item of that name is accepted: the entry is then just not connected.
        if (QAction *a = menuItem(QLatin1String(name)))
            connect(a, &QAction::triggered, this,
                    [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    item("Imprimir1", &TFrmNmEasig::Imprimir1Click);
    item("PresentacionPreliminar1", &TFrmNmEasig::Imprimir3Click);
    item("PrepararPagina1", &TFrmNmEasig::PrepararPgina1Click);
    // The end-date edits' exits reach eventFilter() through the master form's filter on the application.
}

// Changes only the Base role, the background behind the text, and leaves the rest of the control's
// palette as it was. It does not touch the read-only or enabled state, so callers set those
// separately and must keep the colour in step.
void TFrmNmEasig::paintEdit(QWidget *edit, bool windowColour)
{
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, Colors::toQColor(windowColour ? Colors::Window : Colors::BtnFace, pal));
    edit->setPalette(pal);
}

void TFrmNmEasig::setBlockEnabled(const QList<QWidget *> &controls, bool enabled)
{
    for (QWidget *w : controls)
        w->setEnabled(enabled);
}

// Watches for the clerk leaving one of the three end-date edits and runs the date check then. The
// event is never consumed here: whatever the check decides, it goes on to the master form's
// filter, so normal focus handling still takes place.
bool TFrmNmEasig::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut &&
        (watched == DBEdtFEC_HAST || watched == DBEdtFEC_HASP || watched == DBEdtFEC_TERM)) {
        // A message box or a menu taking the focus is not the clerk leaving the edit.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            // Also serves as the context object of the timer below, so Qt drops the pending
            // callback if the edit is destroyed before the event loop reaches it.
            auto *left = static_cast<QWidget *>(watched);
            bool refused = false;
            // guarded() absorbs what the check throws, so the flag is the only way the code after
            // it learns of a refusal. Both branches rethrow, which leaves the handling of the
            // error to guarded(). EAbort goes through without setting the flag: the focus is then
            // not taken back to the edit.
            guarded([&] {
                try {
                    DBEdtFEC_HASTExit();
                } catch (const EAbort &) {
                    throw;
                } catch (...) {
                    refused = true;
                    throw;
                }
            });
            // Taking the focus back inside its own focus-out would have Qt finish the move afterwards
            // and leave the edit a second time.
            if (refused)
                QTimer::singleShot(0, left, [left] { left->setFocus(Qt::OtherFocusReason); });
        }
    }
    return TfrmFormaMaestro::eventFilter(watched, event);
}

// ---- creation and company ----------------------------------------------------------------------------

void TFrmNmEasig::FormCreate()
{
    // A second call must do nothing: the dataset is already bound and the expiry check below has
    // already run.
    if (created())
        return;
    DBQbe1->Dataset = m_dm->QryNmEasig;
    dtsFrm->setDataSet(m_dm->QryNmEasig);
    moduleContext().gStPrograma = QStringLiteral("QNmEasig");
    TfrmFormaMaestro::FormCreate();
    // Without an accepted login there is no user to copy and nothing below may run, so the window
    // stops here and leaves the data module's flags as they are.
    if (loginRefused())
        return;
    guarded([this] {
        m_gStCodUsua = moduleContext().gStUsuario;
        QNotas1->setUsuario(m_gStCodUsua);
        m_dm->ValidaVencidos();
        // Set only after ValidaVencidos() has returned. If that call throws, guarded() ends the
        // block, and neither this flag nor the state of the payments check box is changed.
        m_dm->gBoValidInser = true;
        DBCGenPago->setEnabled(m_gBoGeneraPago);
    });
}

// Runs at each change of company. The master form's own handling goes first, because everything
// after it reads the company from the context and from applicationTag(). Then come the program
// paths for the caption help, the level-filter flag and, depending on that flag, the user's right
// to generate payments.
void TFrmNmEasig::cmbEmpresaChange()
{
    TfrmFormaMaestro::cmbEmpresaChange();
    ModuleContext &ctx = moduleContext();

    // The programs behind the field-help captions, for this user and company.
    const QString programs =
        QStringLiteral("\"QNmContr\",\"QBiEmple\",\"QNmJedes\",\"QBicargo\",\"QNmMdeja\"");
    // The identity text names the user, the company and the user type. The server knows the user by
    // the session, so the credential, which the suite also put here, stays on the workstation.
    const QString identity =
        ctx.gStUsuario + QLatin1Char(' ') + QLatin1Char(' ') + ctx.gStCodEmpr + ctx.gStTipoUsuario;
    // The call takes its arguments by reference and answers in the last one, so the list is a
    // named variable and the empty fifth element is the output slot. The first element is a list
    // that holds the whole program string as one item.
    VariantList args{Variant(VariantList{programs}), identity, ctx.gStTipoUsuario, ctx.gStUsuario, Variant()};
    DCOMCnction->AppServer().call(QStringLiteral("BuscarPathProgramaArreglo"), args);
    const Variant out = args.value(4);
    const QString list =
        out.isArray() && !out.toList().isEmpty() ? varToStr(out.toList().first()) : QString();
    // An answer such as "a,b,c" becomes three paths. An empty answer still gives one element, an
    // empty string, because split() keeps empty parts.
    m_programPaths = list.split(QLatin1Char(','));
    VariantList paths;
    for (const QString &p : std::as_const(m_programPaths))
        paths << p;
    // The captions follow the order of the program list above: QNmContr belongs to the contract
    // label, QBiEmple to the identification, QNmJedes to the head post, QBicargo to the role and
    // QNmMdeja to the reason. Reordering either list would open the wrong program from a caption.
    QInfoAyuda->AsignarEventosMouseDown({Label2, Label3, Label18, LblRol, lbmovdej}, Variant(paths));
    // The keys of a caption are kept for good: made once, not again at every company change, where the
    // list would grow by one entry for the same caption each time.
    bool keyed = false;
    for (int i = 0; i < QInfoAyuda->ListaObjetosLLaves().size(); ++i)
        keyed = keyed || QInfoAyuda->LlaveLabel(i) == Label3;
    if (!keyed)
        QInfoAyuda->CrearLlavesInformacion(QStringLiteral("cod_empl"), QStringLiteral("COD_EMPL"), Label3);

    // Both flags are cleared before the server is asked, so a call that fails or answers nothing
    // cannot leave the previous company's settings in force.
    gBoFiltroNivel = false;
    m_gBoGeneraPago = false;
    VariantList flag{Variant(VariantList{QStringLiteral("Q0000017"), Variant(applicationTag())}),
                     Variant::array()};
    const Variant found = DCOMCnction->AppServer().call(QStringLiteral("ObtValDigiFlag"), flag);
    // The array is the second argument, filled in by the call. The checks run in this order
    // because first() may only be used on a list that has an element; just an "S" there turns the
    // level filter on.
    const Variant values = flag.value(1);
    if (found.toBool() && values.isArray() && !values.toList().isEmpty() &&
        varToStr(values.toList().first()) == QLatin1String("S"))
        gBoFiltroNivel = true;
    // The right is looked up only when the level filter is on; otherwise it stays false and
    // FormCreate() leaves the payments check box disabled. The same filter flag narrows the
    // head-post list in QPFldCOD_JEDEClick().
    if (gBoFiltroNivel)
        m_gBoGeneraPago = m_dm->VerificaPermUbica(ctx.gStUsuario);
}

// ---- what the data module asks of the screen ---------------------------------------------------------

QString TFrmNmEasig::chosenRecordKind() const
{
    return DBRGTIP_REGI->value();
}

// Enables exactly one block of controls for the kind and disables the other two. For "P" the
// extension dates open while the head post, the assignment dates and the termination date close;
// an empty or unknown kind closes all three. Only the enabled state and the colour change here, so
// a read-only flag set through setInputGroup() stays in force on an enabled edit.
void TFrmNmEasig::DataAsigControls(const QString &pStTipRegi)
{
    const QList<QWidget *> normal{DBEdtCOD_JEDE, QPFldCOD_JEDE, LblFEC_DESD,   DBEdtFEC_DESD,
                                  QFFEC_DESD,    LblFEC_HAST,   DBEdtFEC_HAST, QFFEC_HAST};
    const QList<QWidget *> extension{LblFEC_DESP,   DBEdtFEC_DESP, QFFEC_DESP,  LblFEC_HASP,
                                     DBEdtFEC_HASP, QFFEC_HASP,    LblRMT_PROR, DBEdtRMT_PROR};
    const QList<QWidget *> termination{LblFEC_TERM, DBEdtFEC_TERM, QFFEC_TERM};
    const bool n = pStTipRegi == QLatin1String("N");
    const bool p = pStTipRegi == QLatin1String("P");
    const bool t = pStTipRegi == QLatin1String("T");
    setBlockEnabled(normal, n);
    setBlockEnabled(extension, p);
    setBlockEnabled(termination, t);
    // The casts give the braced list a single element type. DBEdtDtfNmbDesig is only painted: it
    // is a read-only display that follows the colour of the head-post edit beside it.
    for (QWidget *e : {static_cast<QWidget *>(DBEdtCOD_JEDE), static_cast<QWidget *>(DBEdtDtfNmbDesig),
                       static_cast<QWidget *>(DBEdtFEC_DESD), static_cast<QWidget *>(DBEdtFEC_HAST)})
        paintEdit(e, n);
    paintEdit(DBEdtFEC_DESP, p);
    paintEdit(DBEdtFEC_HASP, p);
    paintEdit(DBEdtFEC_TERM, t);
}

// Collects the group's controls first and then applies the state to them in one place, so a new
// group needs only a new case. With locked(), for example, an edit stays enabled for clicking,
// refuses typing, leaves the tab order and turns button-face, while its button is disabled. With
// disabled(), the edit keeps the window colour but takes no input at all.
void TFrmNmEasig::setInputGroup(NmEasigInputGroup group, const NmEasigInputState &state)
{
    QList<DbEdit *> edits;
    QList<QWidget *> buttons;
    QList<QWidget *> displays; // name displays of the group: they follow its enabled state and colour
    switch (group) {
    case NmEasigInputGroup::HeadPost:
        edits = {DBEdtCOD_JEDE};
        buttons = {QPFldCOD_JEDE};
        break;
    case NmEasigInputGroup::Dependency:
        // These edits are built read-only, but the state given here overrides that: open() makes
        // them writable and puts them into the tab order.
        edits = {DBEdtCOD_ADES, DBEdtIDE_ADES, DBEdtRMT_NDES};
        buttons = {QNivelRMT_NDES, QPFldRMT_NDES};
        break;
    case NmEasigInputGroup::DesignatedHead:
        edits = {DBEdtCOD_EDES, DBEdtNRO_CDES};
        displays = {DBEdtDtfNmbEmdes, DBEdtDtfApeEmdes, DBEdtDtfCodInteEmdes};
        buttons = {QPFldCOD_EDES};
        break;
    case NmEasigInputGroup::Reason:
        // The memo is no DbEdit and has no button, so it is handled completely here and the method
        // returns before the common loops.
        DBMemOBS_ERVA->setEnabled(state.enabled);
        DBMemOBS_ERVA->setReadOnly(state.readOnly);
        DBMemOBS_ERVA->setFocusPolicy(state.tabStop ? Qt::StrongFocus : Qt::ClickFocus);
        paintEdit(DBMemOBS_ERVA, state.windowColour);
        return;
    case NmEasigInputGroup::StartDate:
        edits = {DBEdtFEC_DESD};
        buttons = {QFFEC_DESD};
        break;
    }
    for (DbEdit *e : std::as_const(edits)) {
        e->setEnabled(state.enabled);
        e->setReadOnly(state.readOnly);
        e->setFocusPolicy(state.tabStop ? Qt::StrongFocus : Qt::ClickFocus);
        paintEdit(e, state.windowColour);
    }
    // Displays never become writable: they keep the read-only flag and the click-only focus they
    // were built with, whatever the state asks of the edits.
    for (QWidget *d : std::as_const(displays)) {
        d->setEnabled(state.enabled);
        paintEdit(d, state.windowColour);
    }
    // Both flags have to agree. locked() leaves the edits enabled but still switches the button
    // off, since the button would be another way to change a field that must not change.
    for (QWidget *b : std::as_const(buttons))
        b->setEnabled(state.enabled && state.buttonEnabled);
}

// Touches the read-only flag and the colour only. Whether the edits are enabled is decided
// elsewhere, by DataAsigControls(), setInputGroup() and setEndDateEnabled(), and the calendar
// buttons are left alone too.
void TFrmNmEasig::setAssignmentDatesWritable(bool writable)
{
    for (DbEdit *e : {DBEdtFEC_DESD, DBEdtFEC_HAST}) {
        e->setReadOnly(!writable);
        paintEdit(e, writable);
    }
}

// Edit and calendar button go together, because the button could otherwise still fill in a date
// the edit refuses. The colour and read-only flag stay as setAssignmentDatesWritable() left them.
void TFrmNmEasig::setEndDateEnabled(bool enabled)
{
    DBEdtFEC_HAST->setEnabled(enabled);
    QFFEC_HAST->setEnabled(enabled);
}

void TFrmNmEasig::setGeneratesPaymentsEnabled(bool enabled)
{
    DBCGenPago->setEnabled(enabled);
}

void TFrmNmEasig::setDefinitiveVacancyEnabled(bool enabled)
{
    DBCVacDefi->setEnabled(enabled);
}

// The chosen company's code is kept as the application tag. The lookups below read the same value,
// so the lists and the data module's statements agree on the company.
int TFrmNmEasig::currentCompany() const
{
    return applicationTag();
}

bool TFrmNmEasig::filterHasWorkflowCase() const
{
    // A plain, case-sensitive text search: the field name counts wherever it stands in the filter,
    // and its value is not looked at.
    return moduleContext().gStFiltroInicial.contains(QLatin1String("CAS_CONT"));
}

QWidget *TFrmNmEasig::FrameWF() const
{
    // Searches the window's children by object name and gives null when there is no such panel, so
    // callers have to check.
    return findChild<QWidget *>(QStringLiteral("FrameWorkFlow"));
}

// ---- record kind, vacancy, dates -----------------------------------------------------------------------

void TFrmNmEasig::DBRGTIP_REGIClick(int index)
{
    static const char *const letters[] = {"N", "P", "T"};
    if (index < 0 || index > 2)
        return;
    const QString letter = QLatin1String(letters[index]);
    // Taken from the field and not from the radio group, because the button already looks chosen
    // at this point while the record still holds the old kind.
    DataSet *ds = m_dm->QryNmEasig;
    // A click on the kind the record already has changes nothing.
    if (ds->isActive() && m_dm->QryNmEasigTIP_REGI->asString() == letter)
        return;
    if (index > 0) {
        // Fields can be changed only in edit or insert state. When the data source cannot enter
        // it, the handler leaves before touching the record or the controls, so the two stay
        // consistent.
        if (!ds->isEditing() && !dtsFrm->edit())
            return; // the group refuses the click itself
        // Each code is cleared together with its name display; otherwise the old name would remain
        // beside an empty code.
        m_dm->QryNmEasigCOD_JEDE->clear();
        m_dm->DtfNmbDesig->clear();
        m_dm->QryNmEasigCOD_CDES->clear();
        m_dm->DtfNmbCargoDes->clear();
        // A termination record carries the state "T" from the start. An extension keeps the state
        // it has.
        if (index == 2)
            m_dm->QryNmEasigEST_REGI->setAsString(QStringLiteral("T"));
    }
    // Passes the clicked letter on, since the field does not hold the new kind yet.
    DataAsigControls(letter);
}

// A definitive vacancy has no end date, so checking the box empties the field and closes the edit
// with its calendar. The field is cleared only when it holds something and the dataset is being
// edited; the controls follow the box in either case. Unchecking opens them again but does not
// bring the earlier date back.
void TFrmNmEasig::DBCVacDefiClick()
{
    if (DBCVacDefi->isChecked()) {
        if (!m_dm->QryNmEasigFEC_HAST->isNull() && m_dm->QryNmEasig->isEditing())
            m_dm->QryNmEasigFEC_HAST->clear();
        DBEdtFEC_HAST->setEnabled(false);
        QFFEC_HAST->setEnabled(false);
    } else {
        DBEdtFEC_HAST->setEnabled(true);
        QFFEC_HAST->setEnabled(true);
    }
}

// Checks the order of the assignment dates as the edits show them and refuses by throwing;
// eventFilter() then returns the focus. A missing date on either side passes, since a half-filled
// record has nothing to compare. Equal dates pass too: from 01/06 to 01/06 is accepted, while
// 31/05 after a start of 01/06 is refused.
void TFrmNmEasig::DBEdtFEC_HASTExit()
{
    const QString from = DBEdtFEC_DESD->text().trimmed();
    const QString to = DBEdtFEC_HAST->text().trimmed();
    if (from.isEmpty() || to.isEmpty())
        return;
    if (strToDate(to) < strToDate(from))
        throw Exception(QStringLiteral("La Fecha Hasta debe ser Mayor o Igual que la Fecha Desde!!"));
}

// ---- salary update ------------------------------------------------------------------------------------

void TFrmNmEasig::BitBtnAceptaClick()
{
    const DialogAnswer answer = dialogs().confirmation(
        QStringLiteral("Desea procesar Todos los Registros Pendientes?"), QString(), ConfirmButtons::YesNo);
    // -1 is sent for "all pending". Any other answer than Yes does not cancel the run but limits
    // it to the record on screen, identified by its RMT_EASI.
    const Variant selector = answer == DialogAnswer::Yes ? Variant(-1) : m_dm->QryNmEasigRMT_EASI->value();
    // The conversion refuses an empty or wrong date before anything reaches the server.
    const DateTime increase = strToDateTime(DBEdtFEC_INCR->text().trimmed());
    const double percentage = m_dm->VariableGlobal();
    // With no record on screen the company is the one chosen: "all pending" still means its records.
    const Variant company =
        m_dm->QryNmEasigCOD_EMPR->isNull() ? Variant(currentCompany()) : m_dm->QryNmEasigCOD_EMPR->value();
    // The order of the inner list is part of the call: company, selector, user, percentage, date.
    // The second argument is an empty array that the call fills with its answer.
    VariantList args{
        Variant(VariantList{company, selector, moduleContext().gStUsuario, percentage, increase}),
        Variant::array()};
    DCOMCnction->AppServer().call(QStringLiteral("ActualizarSueldos"), args);
    // The answer holds an error text, the total and the number processed, in that order. With an
    // empty text, 10 and 8, the message ends in "8 De 10", so the last two are read in reverse.
    // value() returns a default Variant past the end, which keeps a short or non-array answer from
    // being indexed out of range.
    const VariantList out = args.value(1).isArray() ? args.value(1).toList() : VariantList{};
    const QString error = varToStr(out.value(0));
    if (!error.isEmpty())
        dialogs().information(QStringLiteral("Proceso Terminado Con Errores: ") + error);
    else
        dialogs().information(QStringLiteral("Proceso Terminado Exitosamente, Registros Procesados ") +
                              varToStr(out.value(2)) + QStringLiteral(" De ") + varToStr(out.value(1)));
}

// ---- lookups -------------------------------------------------------------------------------------------

void TFrmNmEasig::LupaBeforeOpen(DataSet &dataSet)
{
    if (auto *cds = qobject_cast<ClientDataSet *>(&dataSet))
        if (Param *p = params::find(cds->params(), QStringLiteral("FECTERM")))
            p->value = DateTime::currentDateTime();
}

// Composes the employee list for the chosen record kind and opens it. A Normal record picks from
// active contracts; an extension or a termination picks from assignments that are approved and
// still running, and takes the head post over from them. Both statements use the alias A for the
// table that holds COD_EMPL, which the workflow restriction at the end relies on.
void TFrmNmEasig::QPFldCOD_EMPLClick()
{
    // Installed before the list runs, so that FECTERM has its value when the dataset opens. If
    // there is no dialog instance, no handler is set.
    if (TCaptura *dialog = TCaptura::instance())
        // The dialog may outlive this window (a second load of the module): the handler checks.
        dialog->CdsTmp->setHandler(DataSetEvent::BeforeOpen,
                                   [self = QPointer<TFrmNmEasig>(this)](DataSet &ds) {
                                       if (self)
                                           self->LupaBeforeOpen(ds);
                                   });
    const QString company = QString::number(applicationTag());
    TQPField *b = QPFldCOD_EMPL;
    b->setTitulo(QStringLiteral(" Lista de Empleados"));
    // Titles follow the order of the SELECT columns, seven for a Normal record. The two appended
    // below for the other kinds match the two columns that their statement adds at its end.
    QStringList titles{u8("Identificación"),
                       QStringLiteral("Nombres"),
                       QStringLiteral("Apellidos"),
                       QStringLiteral("Nro. Contrato"),
                       QStringLiteral("Cod. Interno"),
                       QStringLiteral("Cargo"),
                       QStringLiteral("Nivel de Cargo")};
    QStringList variables{QStringLiteral("COD_EMPL"), QStringLiteral("NRO_CONT"), QStringLiteral("COD_CARG"),
                          QStringLiteral("COD_NIVE")};
    const QString kind = chosenRecordKind();
    if (kind == QLatin1String("N")) {
        b->setSQL({QStringLiteral("SELECT A.COD_EMPL, B.NOM_EMPL, B.APE_EMPL, A.NRO_CONT, B.COD_INTE, "
                                  "A.COD_CARG, E.COD_NIVE"),
                   QStringLiteral("FROM NM_CONTR A, BI_EMPLE B, AC_PLANT C, AC_TIPCA D, BI_CARGO E"),
                   QStringLiteral("WHERE B.COD_EMPR = A.COD_EMPR AND B.COD_EMPL = A.COD_EMPL"),
                   QStringLiteral("AND C.COD_EMPR = A.COD_EMPR AND C.COD_EMPL = A.COD_EMPL"),
                   QStringLiteral("AND D.COD_EMPR = C.COD_EMPR AND D.TIP_CARG = C.TIP_CARG"),
                   QStringLiteral("AND E.COD_EMPR = A.COD_EMPR AND E.COD_CARG = A.COD_CARG"),
                   QStringLiteral("AND A.COD_EMPR = ") + company,
                   QStringLiteral("AND A.IND_ACTI = ") + quoted(QStringLiteral("A")),
                   QStringLiteral("AND D.IND_TICA = ") + quoted(QStringLiteral("S"))});
    } else if (kind == QLatin1String("P") || kind == QLatin1String("T")) {
        // These two bring the head post and its cargo from the earlier assignment into the new
        // record, where DBRGTIP_REGIClick() had emptied them.
        titles << u8("Jefatura a Desempeñar") << QStringLiteral("Cargo");
        variables << QStringLiteral("COD_JEDE") << QStringLiteral("COD_CDES");
        // The subquery keeps one row per employee and contract: the highest RMT_EASI among
        // approved records of kind N or P whose end date has not passed. If records 12 and 15 both
        // qualify, only 15 is listed; if 15 is still pending, 12 is.
        b->setSQL({QStringLiteral("SELECT A.COD_EMPL, B.NOM_EMPL, B.APE_EMPL, A.NRO_CONT, B.COD_INTE, "
                                  "A.COD_CARG, C.COD_NIVE, A.COD_JEDE, A.COD_CDES"),
                   QStringLiteral("FROM NM_EASIG A, BI_EMPLE B, BI_CARGO C"),
                   QStringLiteral("WHERE B.COD_EMPR = A.COD_EMPR AND B.COD_EMPL = A.COD_EMPL"),
                   QStringLiteral("AND C.COD_EMPR = A.COD_EMPR AND C.COD_CARG = A.COD_CARG"),
                   QStringLiteral("AND A.COD_EMPR = ") + company,
                   QStringLiteral("AND A.RMT_EASI = (SELECT MAX(X.RMT_EASI) FROM NM_EASIG X"),
                   QStringLiteral("WHERE X.COD_EMPR = A.COD_EMPR AND X.COD_EMPL = A.COD_EMPL"),
                   QStringLiteral("AND X.NRO_CONT = A.NRO_CONT AND X.TIP_REGI IN (") +
                       quoted(QStringLiteral("N")) + QStringLiteral(", ") + quoted(QStringLiteral("P")) +
                       QStringLiteral(")"),
                   QStringLiteral("AND X.EST_REGI = ") + quoted(QStringLiteral("A")) +
                       QStringLiteral(" AND X.FEC_HAST >= :FECTERM)")});
    }
    b->setTitulos(titles);
    b->setVariables(variables);
    // Source columns and target fields have the same names here, so one list serves for both.
    b->setDestino(variables);
    const Variant workflowEmployee = FWFCodEmpl();
    // A workflow case that names an employee limits the list to that one. The text can simply be
    // appended because both statements end inside their outer WHERE clause: the subquery's bracket
    // is already closed.
    if (!workflowEmployee.isNullOrEmpty())
        b->SQL().add(QStringLiteral(" AND A.COD_EMPL = ") + varToStr(workflowEmployee));
    b->EjecutarCaptura();
}

// Lists the designated heads of type "D" in state "P" or "V" for the chosen company. The head
// post's name is joined on type as well as code, and the twelve columns follow the order of the
// titles set in bindLookups(). The choice fills the designated head's fields and the dependency.
void TFrmNmEasig::QPFldCOD_EDESClick()
{
    const QString company = QString::number(applicationTag());
    QPFldCOD_EDES->setSQL(
        {QStringLiteral("SELECT A.COD_EMPL, B.NOM_EMPL, B.APE_EMPL, A.NRO_CONT, B.COD_INTE, A.COD_JEDE, "
                        "C.NOM_JEDE, A.COD_CARG, A.COD_ARBO, A.IDE_ARBO, A.RMT_NIVE, A.RMT_REGI"),
         QStringLiteral("FROM NM_PDJEF A, BI_EMPLE B, NM_JEDES C"),
         QStringLiteral("WHERE B.COD_EMPR = A.COD_EMPR AND B.COD_EMPL = A.COD_EMPL"),
         QStringLiteral(
             "AND C.COD_EMPR = A.COD_EMPR AND C.COD_JEDE = A.COD_JEDE AND C.TIP_JEDE = A.TIP_JEDE"),
         QStringLiteral("AND A.COD_EMPR = ") + company,
         QStringLiteral("AND A.EST_DESI IN (") + quoted(QStringLiteral("P")) + QStringLiteral(", ") +
             quoted(QStringLiteral("V")) + QStringLiteral(")"),
         QStringLiteral("AND A.TIP_JEDE = ") + quoted(QStringLiteral("D"))});
    QPFldCOD_EDES->EjecutarCaptura();
}

// The head posts whose node (A, of the head-post list) lies under the unit of level `level` with code
// `code`: the node itself or one of its ancestors, up to the seven levels a tree has. The head-post tables
// keep no level codes of their own, so the path is walked through the parents of GN_ANIVE.
QString TFrmNmEasig::underLevel(int level, int code)
{
    const QString wanted = QStringLiteral("%1.NUM_NIVE = %2 AND %1.COD_NIVE = %3");
    QStringList terms{QLatin1Char('(') + wanted.arg(QStringLiteral("A")).arg(level).arg(code) +
                      QLatin1Char(')')};
    // Depth counts the ancestors climbed. Six of them plus the node itself make the seven levels,
    // so the limit has to change if a tree may grow deeper.
    for (int depth = 1; depth < 7; ++depth) {
        QStringList from, where;
        for (int k = 1; k <= depth; ++k) {
            const QString x = QStringLiteral("X%1").arg(k);
            // Each step joins to the one before it: X1 hangs on the node A, X2 on X1. The company,
            // tree and identifier are compared with A at each step, because a node number is
            // matched only within its own tree.
            const QString child = k == 1 ? QStringLiteral("A") : QStringLiteral("X%1").arg(k - 1);
            from << QStringLiteral("GN_ANIVE ") + x;
            where << QStringLiteral("%1.COD_EMPR = A.COD_EMPR AND %1.COD_ARBO = A.COD_ARBO AND "
                                    "%1.IDE_ARBO = A.IDE_ARBO AND %1.RMT_ANIV = %2.RMT_ANTE")
                         .arg(x, child);
        }
        where << wanted.arg(QStringLiteral("X%1").arg(depth)).arg(level).arg(code);
        terms << QStringLiteral("EXISTS (SELECT 1 FROM ") + from.join(QStringLiteral(", ")) +
                     QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND ")) + QLatin1Char(')');
    }
    // The outer brackets let the caller put AND in front; without them the OR terms would break
    // out of the other conditions.
    return QLatin1Char('(') + terms.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

// Composes the head-post list for the record's tree and opens it. With the level filter on, the
// user's own place in the organisation is looked up first and then narrows the list to the
// matching part of the tree.
void TFrmNmEasig::QPFldCOD_JEDEClick()
{
    ModuleContext &ctx = moduleContext();
    const int companyCode = applicationTag();
    const QString company = QString::number(companyCode);
    int level1 = 0;
    Variant level2;
    if (gBoFiltroNivel) {
        // QryTemporal is a scratch dataset that QNivelRMT_NDESClick() uses as well. It is closed
        // before its statement is replaced and again after reading, so no result is left open for
        // the next user.
        SClientDataSet *q = m_dm->QryTemporal;
        q->close();
        q->setCommandText(QStringLiteral("SELECT C.COD_NIV1, C.COD_NIV2 FROM NM_CONTR C, GN_USUAR U "
                                         "WHERE U.COD_EMPL = C.COD_EMPL AND C.COD_EMPR = :PCDOEMPR "
                                         "AND C.IND_ACTI = :PINDACTI AND U.EST_USUA = :PESTUSUA "
                                         "AND U.COD_USUA = :PCODUSUA"));
        q->paramByName(QStringLiteral("PCDOEMPR")).value = Variant(companyCode);
        q->paramByName(QStringLiteral("PINDACTI")).value = QStringLiteral("A");
        q->paramByName(QStringLiteral("PESTUSUA")).value = QStringLiteral("A");
        q->paramByName(QStringLiteral("PCODUSUA")).value = ctx.gStUsuario;
        q->open();
        // Without an active contract for the user, level1 stays 0 and neither restriction further
        // down is added.
        if (!q->isEmpty()) {
            level1 = q->fieldByName(QStringLiteral("COD_NIV1"))->asInteger();
            level2 = q->fieldByName(QStringLiteral("COD_NIV2"))->value();
        }
        q->close();
    }
    DataSet *ds = m_dm->QryNmEasig;
    // The statement below filters on the record's tree and identifier, so empty ones are filled
    // with the employee's own before it is composed. This happens only while the record is being
    // edited; existing values are not replaced.
    if (ds->isEditing()) {
        if (m_dm->QryNmEasigCOD_ADES->isNull())
            m_dm->QryNmEasigCOD_ADES->setValue(m_dm->gInCodArboEmpl);
        if (m_dm->QryNmEasigIDE_ADES->isNull())
            m_dm->QryNmEasigIDE_ADES->setAsString(m_dm->gStIdeArboEmpl);
    }
    QStringList sql{
        QStringLiteral("SELECT J.COD_JEDE, J.NOM_JEDE, P.RMT_NIVE, N.NOM_NIVE, P.RMT_PLAN, P.COD_CARG"),
        QStringLiteral("FROM NM_JEDES J, NM_JEPLA P, GN_ANIVE A, GN_NIVEL N"),
        QStringLiteral(
            "WHERE P.COD_EMPR = J.COD_EMPR AND P.TIP_JEDE = J.TIP_JEDE AND P.COD_JEDE = J.COD_JEDE"),
        QStringLiteral("AND A.COD_EMPR = P.COD_EMPR AND A.COD_ARBO = P.COD_ARBO AND A.IDE_ARBO = P.IDE_ARBO "
                       "AND A.RMT_ANIV = P.RMT_NIVE"),
        QStringLiteral("AND N.COD_EMPR = A.COD_EMPR AND N.COD_ARBO = A.COD_ARBO AND N.IDE_ARBO = A.IDE_ARBO "
                       "AND N.COD_NIVE = A.COD_NIVE AND N.NUM_NIVE = A.NUM_NIVE AND N.IDE_NIVE = A.IDE_NIVE"),
        QStringLiteral("AND J.COD_EMPR = ") + company,
        QStringLiteral("AND J.TIP_JEDE = ") + quoted(QStringLiteral("D")),
        QStringLiteral("AND P.COD_ARBO = ") + QString::number(m_dm->QryNmEasigCOD_ADES->asInteger()),
        QStringLiteral("AND P.IDE_ARBO = ") + quoted(m_dm->QryNmEasigIDE_ADES->asString()),
        QStringLiteral("AND J.COD_JEDE <= 100")};
    // A user with COD_NIV1 of 1 gets the posts under unit 1 of level 1; one with 2 gets those
    // under his own level-2 unit, so a COD_NIV2 of 7 leads to underLevel(2, 7) and an empty one to
    // code 0. Other values add no condition.
    if (gBoFiltroNivel) {
        if (level1 == 1)
            sql << QStringLiteral(" AND ") + underLevel(1, 1);
        else if (level1 == 2)
            sql << QStringLiteral(" AND ") + underLevel(2, level2.isNullOrEmpty() ? 0 : level2.toInt());
    }
    QPFldCOD_JEDE->setSQL(sql);
    QPFldCOD_JEDE->EjecutarCaptura();
}

// Lists the dependencies that NM_ADESI records for the record's head post. The head post is part
// of the condition, so without one the click does nothing.
void TFrmNmEasig::QPFldRMT_NDESClick()
{
    if (m_dm->QryNmEasigCOD_JEDE->isNull())
        return;
    const QString company = QString::number(applicationTag());
    QPFldRMT_NDES->setSQL(
        {QStringLiteral("SELECT A.COD_ARBO, A.IDE_ARBO, B.RMT_ANIV, C.NOM_NIVE"),
         QStringLiteral("FROM NM_ADESI A, GN_ANIVE B, GN_NIVEL C"),
         QStringLiteral(
             "WHERE B.COD_EMPR = A.COD_EMPR AND B.COD_ARBO = A.COD_ARBO AND B.IDE_ARBO = A.IDE_ARBO "
             "AND B.RMT_ANIV = A.RMT_NIVE"),
         QStringLiteral(
             "AND C.COD_EMPR = B.COD_EMPR AND C.COD_ARBO = B.COD_ARBO AND C.IDE_ARBO = B.IDE_ARBO "
             "AND C.COD_NIVE = B.COD_NIVE AND C.NUM_NIVE = B.NUM_NIVE AND C.IDE_NIVE = B.IDE_NIVE"),
         QStringLiteral("AND A.COD_EMPR = ") + company,
         QStringLiteral("AND A.COD_JEDE = ") + QString::number(m_dm->QryNmEasigCOD_JEDE->asInteger()),
         QStringLiteral("AND A.TIP_JEDE = ") + quoted(QStringLiteral("D"))});
    QPFldRMT_NDES->EjecutarCaptura();
}

// Opens the role list only while the record is being edited, since the choice writes into it. A
// role is a cargo whose code also stands in BI_ROLES as NUM_ROLE, which is why COD_CARG can be
// stored as the role number.
void TFrmNmEasig::QPFNum_roleClick()
{
    if (!m_dm->QryNmEasig->isEditing())
        return;
    const QString company = QString::number(applicationTag());
    QPFNum_role->setSQL({QStringLiteral("SELECT A.COD_CARG, A.NOM_CARG"),
                         QStringLiteral("FROM BI_CARGO A, BI_ROLES B"),
                         QStringLiteral("WHERE B.COD_EMPR = A.COD_EMPR AND B.NUM_ROLE = A.COD_CARG"),
                         QStringLiteral("AND A.COD_EMPR = ") + company,
                         QStringLiteral("AND B.IND_ACTI = ") + quoted(QStringLiteral("I")),
                         QStringLiteral("AND B.IND_ROLL = ") + quoted(QStringLiteral("S")),
                         QStringLiteral("AND B.ACT_ROLL = ") + quoted(QStringLiteral("S"))});
    QPFNum_role->EjecutarCaptura();
}

// Lists the reasons of type "I" for the chosen company. As with the role, a record that is not
// being edited is left alone.
void TFrmNmEasig::QpfMovDejaClick()
{
    if (!m_dm->QryNmEasig->isEditing())
        return;
    const QString company = QString::number(applicationTag());
    QpfMovDeja->setSQL({QStringLiteral("SELECT COD_MDEJ, NOM_MDEJ"), QStringLiteral("FROM NM_MDEJA"),
                        QStringLiteral("WHERE COD_EMPR = ") + company,
                        QStringLiteral("AND TIP_MDEJ = ") + quoted(QStringLiteral("I"))});
    QpfMovDeja->EjecutarCaptura();
}

// Lets the clerk pick the dependency from the company's tree. The tree is looked up first, the
// level dialog runs on it, and only an accepted choice is written to the record, as tree,
// identifier and node together.
void TFrmNmEasig::QNivelRMT_NDESClick()
{
    DataSet *ds = m_dm->QryNmEasig;
    if (!ds->isEditing())
        return;
    QNivelRMT_NDES->setDataBaseName(DCOMCnction);
    QNivelRMT_NDES->setProviderName(m_dm->QryGnNivel->providerName());
    // A record that already has a company keeps to that company's tree; the chosen company serves
    // only for a record without one.
    const int company =
        m_dm->QryNmEasigCOD_EMPR->isNull() ? applicationTag() : m_dm->QryNmEasigCOD_EMPR->asInteger();
    SClientDataSet *q = m_dm->QryTemporal;
    q->close();
    q->setCommandText(QStringLiteral("SELECT COD_ARBO FROM GN_ARBOL WHERE COD_EMPR = :COD_EMPR "
                                     "AND IDE_ARBO = 'BI' AND CAP_FIJA = 'S'"));
    q->paramByName(QStringLiteral("COD_EMPR")).value = Variant(company);
    q->open();
    // The scratch dataset is closed before the throw too, so the error leaves nothing open.
    // Without a tree the level dialog has nothing to show, which is why this stops here.
    if (q->isEmpty()) {
        q->close();
        throw Exception(QStringLiteral("No se encontro un arbol activo en la empresa"));
    }
    const int tree = q->fieldByName(QStringLiteral("COD_ARBO"))->asInteger();
    q->close();
    QNivelRMT_NDES->EjecutarFrmNiveles(company, tree, QStringLiteral("BI"));
    // Cancelling the dialog leaves all three location fields untouched.
    if (!QNivelRMT_NDES->BtnOK)
        return;
    m_dm->QryNmEasigCOD_ADES->setValue(tree);
    m_dm->QryNmEasigIDE_ADES->setAsString(QStringLiteral("BI"));
    m_dm->QryNmEasigRMT_NDES->setValue(QNivelRMT_NDES->Niveles[0]);
    // When the data module's flag is set, the node just stored is emptied again while the tree and
    // its identifier stay.
    if (m_dm->LimpiarNivel)
        m_dm->QryNmEasigRMT_NDES->clear();
}

// ---- printing -------------------------------------------------------------------------------------------

TDtmReporte &TFrmNmEasig::report() const
{
    if (!m_report)
        throw Exception(QStringLiteral("El reporte de asignaciones no está disponible"));
    return *m_report;
}

// Every entry reopens the report's company query for the current company first (the report does it).
void TFrmNmEasig::spbReporteClick()
{
    // The result is dropped because false only says that the user cancelled, which needs no
    // message. A real failure arrives as an exception.
    report().print(this);
}

void TFrmNmEasig::spbPreviewClick()
{
    report().preview(this);
}

void TFrmNmEasig::Imprimir1Click()
{
    report().print(this);
}

void TFrmNmEasig::Imprimir3Click()
{
    report().preview(this);
}

void TFrmNmEasig::PrepararPgina1Click()
{
    // Accepting the page setup leads on to the print dialog, so this menu item can end in a
    // printed report.
    report().pageSetup(this);
}

} // namespace quorva
