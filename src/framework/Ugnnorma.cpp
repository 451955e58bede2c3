/*
 * Builds and runs a master window around one dataset: toolbar, menus, grid and record view, audit
 * strip and status line. The constructor creates the widgets; the first show queues FormCreate,
 * which connects, logs in, checks access, applies permissions, opens the master dataset and then
 * builds what depends on it. User actions mostly run inside guarded, which turns exceptions into
 * an error display. Master dataset events pass through the form, which calls the descendant's
 * handlers last and gives them back on destruction. State common to the program's windows sits in
 * frameworkContext, moduleContext and properties of the application object.
 */
#include "Ugnnorma.h"

#include "QVeError/qveerror.h"
#include "QVeParams/qveparams.h"
#include "context/modulecontext.h"
#include "framework/QPField.h"
#include "platform/core/exception.h"
#include "platform/core/format.h"
#include "platform/core/inifile.h"
#include "platform/core/libraryloader.h"
#include "platform/core/paths.h"
#include "platform/core/registry.h"
#include "platform/core/strings.h"
#include "platform/ui/dbedit.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/icons.h"
#include "workflow/UWfPanelInfo.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QCursor>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QHostInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkInterface>
#include <QProcess>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <new>
#include <pwd.h>
#include <unistd.h>

namespace quorva {

// Created on first use and handed out by reference, so the windows of the process read and write
// one shared copy: what one window stores in gBoFiltroInicial or in the permission letters is what
// another one reads.
FrameworkContext &frameworkContext()
{
    static FrameworkContext context;
    return context;
}

// The company code travels as a dynamic property of the application object. A property that was
// not set yet reads as 0, the same value cmbEmpresaChange stores for company code "0"; without an
// application object the answer is 0 as well.
int applicationTag()
{
    return qApp ? qApp->property("Tag").toInt() : 0;
}

void setApplicationTag(int company)
{
    if (qApp)
        qApp->setProperty("Tag", company);
}

namespace {

// Cursors live as long as the module: a table that is never destroyed, as the screen's cursor list of
// the suite outlives every window.
QMap<int, QCursor> &cursorTable()
{
    static auto *table = new QMap<int, QCursor>;
    return *table;
}

} // namespace

// Gives null for a number nobody stored. The pointer leads into the shared table, so storing
// another cursor under the same number replaces what the pointer shows.
const QCursor *screenCursor(int number)
{
    const auto it = cursorTable().constFind(number);
    return it == cursorTable().constEnd() ? nullptr : &it.value();
}

void setScreenCursor(int number, const QCursor &cursor)
{
    cursorTable().insert(number, cursor);
}

// One list for the whole process, which lets a record copied in one window be pasted in another.
// It holds bare values in field order, without names: SpeedButton4Click matches them by position.
VariantList &copiedRecord()
{
    static VariantList record;
    return record;
}

namespace {

// The two permission letters. permisosDelPerfil reduces the nine permissions to one of these, so
// the code that reads them can test for either letter and needs no third case.
const QString S = QStringLiteral("S");
const QString N = QStringLiteral("N");

QString letterAt(const QString &text, int position) // 1-based; "" past the end
{
    return position >= 1 && position <= text.size() ? text.mid(position - 1, 1) : QString();
}

// The hint line's footer when nothing under the mouse has a hint.
const char footer[] = "Quorva - Gestión Administrativa de Recursos Humanos";

// Colours in the settings file as the suite wrote them: the platform's name of a known colour, else the
// number in hexadecimal.
struct NamedColour
{
    const char *name;
    ColorValue value;
};
constexpr NamedColour namedColours[] = {
    {"clBlack", Colors::Black},
    {"clWhite", Colors::White},
    {"clSilver", Colors::Silver},
    {"clGray", Colors::Gray},
    {"clMaroon", Colors::rgb(128, 0, 0)},
    {"clGreen", Colors::rgb(0, 128, 0)},
    {"clNavy", Colors::rgb(0, 0, 128)},
    {"clRed", Colors::rgb(255, 0, 0)},
    {"clLime", Colors::rgb(0, 255, 0)},
    {"clBlue", Colors::rgb(0, 0, 255)},
    {"clYellow", Colors::rgb(255, 255, 0)},
    {"clAqua", Colors::rgb(0, 255, 255)},
    {"clFuchsia", Colors::rgb(255, 0, 255)},
    {"clTeal", Colors::rgb(0, 128, 128)},
    {"clOlive", Colors::rgb(128, 128, 0)},
    {"clPurple", Colors::rgb(128, 0, 128)},
    {"clScrollBar", Colors::ScrollBar},
    {"clActiveCaption", Colors::ActiveCaption},
    {"clInactiveCaption", Colors::InactiveCaption},
    {"clWindow", Colors::Window},
    {"clWindowText", Colors::WindowText},
    {"clHighlight", Colors::Highlight},
    {"clHighlightText", Colors::HighlightText},
    {"clBtnFace", Colors::BtnFace},
    {"clGrayText", Colors::GrayText},
    {"clInfoText", Colors::InfoText},
    {"clInfoBk", Colors::InfoBk},
};

// Looks the value up from the top of the table, so the first entry with that value gives the name.
// A value without an entry is written as a dollar sign and eight hexadecimal digits padded with
// zeros: 16514043 becomes $00FBFBFB, which colourFromString reads back as the same number.
QString colourToString(ColorValue value)
{
    for (const NamedColour &c : namedColours)
        if (c.value == value)
            return QString::fromLatin1(c.name);
    return QStringLiteral("$%1").arg(static_cast<quint32>(value), 8, 16, QLatin1Char('0')).toUpper();
}

// Accepts a table name in upper or lower case, hexadecimal after $ or 0x, or a plain decimal
// number. Empty or unreadable text gives no value, which lets LoadGridColours keep the colour it
// already has.
std::optional<ColorValue> colourFromString(const QString &text)
{
    const QString t = text.trimmed();
    for (const NamedColour &c : namedColours)
        if (t.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return c.value;
    bool ok = false;
    qint64 number = 0;
    if (t.startsWith(u'$'))
        number = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        number = t.mid(2).toLongLong(&ok, 16);
    else
        number = t.toLongLong(&ok, 10);
    // Both spellings of a 32-bit value are accepted, the signed and the unsigned one. The cast
    // through quint32 brings them to the same bits: -1 and $FFFFFFFF give one colour. Numbers
    // outside both ranges are refused instead of being cut down to 32 bits.
    if (!ok || number < std::numeric_limits<qint32>::min() || number > 0xFFFFFFFFLL)
        return std::nullopt;
    return static_cast<ColorValue>(static_cast<quint32>(number));
}

// Saving and loading the grid colours take the path from here, so both work on the same settings
// file.
QString textosIni()
{
    return Paths::fromSuitePath(QStringLiteral("c:\\Quorva\\Version\\textos.ini"));
}

// The administration window is quorva-host's local channel; a message is one line "<number> <window>".
void sendToAdmon(const QString &channel, int message, WId window)
{
    if (channel.isEmpty())
        return;
    // A connection is opened for one message and closed again. The waits are synchronous: the
    // calling window can stand still for up to a second while connecting and up to another while
    // writing. Message 1029 for window 42 goes out as "1029 42" and a line feed.
    QLocalSocket socket;
    socket.connectToServer(channel);
    if (!socket.waitForConnected(1000))
        return; // no administration window listening: the suite's message would go nowhere either
    socket.write(QStringLiteral("%1 %2\n").arg(message).arg(static_cast<quint64>(window)).toUtf8());
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
}

// The logon name of the interactive user.
QString logonName()
{
    // LOGNAME is the default for a USER that is not set at all. A USER that is set but empty still
    // gives an empty name, and then the password database is asked for the owner of the process.
    // The name stays empty when that has no entry either.
    QString name = qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME"));
    if (name.isEmpty())
        if (const passwd *pw = getpwuid(getuid()))
            name = QString::fromLocal8Bit(pw->pw_name);
    return name;
}

bool isNumberField(const Field *field)
{
    switch (field->dataType()) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::Float:
        return true;
    default:
        return false;
    }
}

} // namespace

void notifyAdmon(int message, WId window)
{
    // programAccess stores "0" when the registry names no channel, so that text counts as no
    // channel here, just like an empty one. If the registry has none either, the channel stays
    // empty and sendToAdmon returns without sending.
    QString channel = frameworkContext().gHwndAdmon;
    // Before the login named one, the administration window of this workstation is the host that
    // published its channel.
    if (channel.isEmpty() || channel == QLatin1String("0"))
        channel = Registry()
                      .readString(QStringLiteral("\\SOFTWARE\\QUORVA"), QStringLiteral("ADMON"))
                      .value_or(QString());
    sendToAdmon(channel, message, window);
}

// The letter at posTipo, counted from 1, is the profile type and the nine letters after it are
// permissions. Type C takes the nine letters as they stand, A gives S to entries 3 and 4 alone and
// marks the auditor, D gives S to the first five and reads the last four; another type leaves N
// throughout. With posTipo 1, "DNNNNNSNSN" gives S,S,S,S,S,S,N,S,N.
Permisos permisosDelPerfil(const QString &perfil, int posTipo)
{
    Permisos p;
    p.E.fill(N);
    const QString tipo = letterAt(perfil, posTipo);
    std::array<QString, 9> F;
    bool all = true;
    for (int i = 0; i < 9; ++i) {
        F[i] = letterAt(perfil, posTipo + 1 + i);
        all = all && !F[i].isEmpty();
    }
    // A type C profile counts when its nine letters are complete, since its permissions come from
    // them alone. For the other types the type letter is enough. When the profile does not count,
    // the caller gets apply as false and leaves the window as it is.
    p.apply = all || (!tipo.isEmpty() && tipo != QLatin1String("C"));
    if (!p.apply)
        return p;
    if (tipo == QLatin1String("C")) {
        p.E = F;
    } else if (tipo == QLatin1String("A")) {
        p.E = {N, N, N, S, S, N, N, N, N};
        p.auditor = true;
    } else if (tipo == QLatin1String("D")) {
        p.E = {S, S, S, S, S, F[5], F[6], F[7], F[8]};
    }
    // Letters that are missing, blank or anything other than S end up as N, so a type D profile
    // that stops early grants none of the four permissions it leaves out.
    for (QString &e : p.E)
        if (e != S)
            e = N;
    return p;
}

// posTipo counts from 1 while mid counts from 0, so index posTipo + 9 is the character right after
// the nine permission letters. With posTipo 1, "DNNNNNSNSN1234" has its number at index 10 and
// gives "1234". At most 20 characters are taken, and a profile that ends before gives "0".
QString numeroDelPerfil(const QString &perfil, int posTipo)
{
    const QString number = posTipo + 9 < perfil.size() ? perfil.mid(posTipo + 9, 20) : QString();
    return number.isEmpty() ? QStringLiteral("0") : number;
}

// Takes the next "AND name=value" pair off the text. From " AND CAS_CONT=5 AND COD_EMPL=7" the
// first call returns CAS_CONT and 5 and leaves "AND COD_EMPL=7"; the second returns COD_EMPL and 7
// and sets pBoCade to false. The flag is not set to true here, so the caller must start its loop
// with it true. The last pair stays in pCadena, and the flag alone ends the loop.
void HallarVariyValor(QString &pCadena, bool &pBoCade, QString &pStVari, QString &pStValo)
{
    const int first = pCadena.indexOf(QLatin1String("AND"), 0, Qt::CaseInsensitive);
    QString pair;
    if (first < 0) {
        // No pair left at all.
        pBoCade = false;
        pStVari.clear();
        pStValo.clear();
        return;
    }
    const QString rest = pCadena.mid(first + 3);
    // The search starts after the first character, so the text before the next AND is not empty
    // and the remaining text begins with that AND, ready for the following call.
    const int next = rest.indexOf(QLatin1String("AND"), 1, Qt::CaseInsensitive);
    if (next >= 1) {
        pair = rest.left(next);
        pCadena = rest.mid(next);
    } else {
        pair = rest;
        pBoCade = false;
    }
    pair.remove(u' ');
    const int eq = pair.indexOf(u'=');
    // A pair without an equals sign is returned as a name with an empty value.
    pStVari = eq < 0 ? pair : pair.left(eq);
    pStValo = eq < 0 ? QString() : pair.mid(eq + 1);
    // A comparison written with functions is reduced to field and value: UPPER(NOM_EMPL)='ANA'
    // gives NOM_EMPL and ANA. The name can then be given to findField as it is, and the value to
    // the field without its quotes.
    for (QString *t : {&pStVari, &pStValo}) {
        t->remove(QLatin1String("UPPER"));
        t->remove(u'(');
        t->remove(u')');
    }
    pStValo.remove(u'\'');
}

// For engine ORA the database name is shown under "Servidor" and "Base" stays blank, and the
// server argument is not used. For the other engines both names are shown under their own labels.
QString connectionCaption(const QString &engine, const QString &database, const QString &server,
                          const QString &protocol)
{
    QString caption = QStringLiteral("    Motor :") + engine;
    if (engine != QLatin1String("ORA"))
        caption += QStringLiteral("  Base :") + database + QStringLiteral("  Servidor : ") + server;
    else
        caption += QStringLiteral("  Base :") + QStringLiteral("  Servidor : ") + database;
    return caption + QStringLiteral("     Protocolo: ") + protocol;
}

// An engine without an entry gives no value; FormCreate then leaves the panel pnlMotor in the
// colour it has.
std::optional<ColorValue> engineColour(const QString &engine)
{
    if (engine == QLatin1String("ORA"))
        return 255;
    if (engine == QLatin1String("MSSQL"))
        return 16711680;
    if (engine == QLatin1String("PG"))
        return 32768;
    return std::nullopt;
}

// Sorts an error by throwing it again and seeing which clause takes it; the clauses are tried from
// the top, so the catch-all has to stay last. The letter goes to the error library as the kind of
// error. A null pointer must be answered first, because rethrowing one is undefined.
QChar errorKind(const std::exception_ptr &error)
{
    if (!error)
        return u'G';
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc &) {
        return u'R';
    } catch (const EDatabaseError &) {
        return u'D';
    } catch (const EConvertError &) {
        return u'C';
    } catch (...) {
        return u'X';
    }
}

// ---- the window -----------------------------------------------------------------------------------

TfrmFormaMaestro::TfrmFormaMaestro(QWidget *parent)
    : TFrmCliAncestro(parent)
{
    setObjectName(QStringLiteral("frmFormaMaestro"));
    setWindowFlag(Qt::FramelessWindowHint);
    setFont(QFont(QStringLiteral("Arial"), 8));

    // The connection and the data source come before the datasets and widgets: the lambda below
    // gives DCOMCnction to each dataset it creates, and buildWindow binds the navigator and the
    // grid to dtsFrm.
    DCOMCnction = new SDCOMConnection(this);
    DCOMCnction->setObjectName(QStringLiteral("DCOMCnction"));
    dtsFrm = new DataSource(this);
    dtsFrm->setObjectName(QStringLiteral("dtsFrm"));
    auto serverDataSet = [this](const char *name, const QString &provider, const QString &command) {
        auto *ds = new SClientDataSet(this);
        ds->setObjectName(QLatin1String(name));
        ds->setProviderName(provider);
        ds->setRemoteServer(DCOMCnction);
        if (!command.isEmpty())
            ds->setCommandText(command);
        return ds;
    };
    // The statement waits for its parameter: cmbEmpresaChange sets PSM_COD_EMPR to the chosen
    // company before it opens the dataset. DtsGnEmpre then tells the status line to show the
    // company's initials.
    CdsGnEmpre =
        serverDataSet("CdsGnEmpre", QStringLiteral("DtsGnEmpre"),
                      QStringLiteral("SELECT COD_EMPR, INI_EMPR, NOM_EMPR, BMP_REPO, NIT_EMPR, PAI_EMPR "
                                     "FROM GN_EMPRE WHERE COD_EMPR = :PSM_COD_EMPR"));
    DtsGnEmpre = new DataSource(this);
    DtsGnEmpre->setObjectName(QStringLiteral("DtsGnEmpre"));
    DtsGnEmpre->setDataSet(CdsGnEmpre);
    // A scratch dataset without a statement of its own. Its users here, the delete check and the
    // column sum, close it, set the command text, open it, read the result and close it again, so
    // it carries nothing from one use to the next.
    CdsTemporal = serverDataSet("CdsTemporal", QStringLiteral("DtsPTemporal"), {});
    CdsTemporal->setAutoApply(false);
    CdsGnUempr = serverDataSet("CdsGnUempr", QStringLiteral("DtsPGnUempr"),
                               QStringLiteral("select * from gn_uempr where cod_usua = :P_COD_USUA"));
    CdsTmpExpExcel = serverDataSet("CdsTmpExpExcel", QStringLiteral("DtsPExpExcel"), {});
    CdsTmpExpExcel->setSAuditFields(false);
    ApplicationEvents = new QObject(this);
    ApplicationEvents->setObjectName(QStringLiteral("ApplicationEvents"));
    QDtstLgFrm = new TQDatasetLog(this);
    QDtstLgFrm->setObjectName(QStringLiteral("QDtstLgFrm"));
    QDtstLgFrm->setEnabled(true);
    QDtstLgFrm->setCloseTime(60000);

    // The order counts: buildMenus uses the menu bar, the grid and the buttons that buildWindow
    // creates.
    buildWindow();
    buildMenus();
    connectGroupedActions();

    // Kept as a function object so that the way of choosing a colour can be replaced. The standard
    // dialog returns an invalid colour when it is cancelled, and CustomColor takes that as no
    // change.
    chooseColour = [this](const QColor &initial) { return QColorDialog::getColor(initial, this, QString()); };
    // Installed on the application, the filter sees the events of widgets added later and of other
    // windows too. eventFilter therefore checks first whether a widget belongs to this form. The
    // destructor removes the filter before the members it uses go.
    qApp->installEventFilter(this);
    connectExports();
}

TfrmFormaMaestro::~TfrmFormaMaestro()
{
    // FormDestroy: the workflow panel goes first, told to forget the form's data source, connection and
    // scratch dataset, which go with the form.
    if (qApp)
        qApp->removeEventFilter(this);
    if (m_wfPanel) {
        m_wfPanel->Datasource = nullptr;
        m_wfPanel->Connection = nullptr;
        m_wfPanel->Temporal = nullptr;
        delete m_wfPanel.data();
    }
    // The change log and the notes button give the master dataset its own handlers back.
    if (QDtstLgFrm)
        QDtstLgFrm->setDataSet(nullptr);
    // The data sources outlive this part of the form (children go in the base class's destructor) and a
    // dataset tells its sources when it goes: nothing of that may reach a form that is half destroyed.
    for (DataSource *source : {dtsFrm, DtsGnEmpre})
        if (source)
            source->disconnect(this);
    // The handlers installed by FormCreate capture this form. A dataset that outlived the form
    // would call into a destroyed object if the descendant's handlers were not put back.
    if (m_hooked) {
        m_hooked->setHandler(DataSetEvent::AfterOpen, m_descendantAfterOpen);
        m_hooked->setHandler(DataSetEvent::BeforeDelete, m_descendantBeforeDelete);
        m_hooked->setHandler(DataSetEvent::BeforePost, m_descendantBeforePost);
    }
}

QString TfrmFormaMaestro::footerText()
{
    return QString::fromUtf8(footer);
}

QToolButton *TfrmFormaMaestro::toolButton(QWidget *parent, const QString &name, const QString &hint,
                                          const QString &glyph)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setFixedSize(28, 28);
    b->setIconSize(QSize(20, 20));
    b->setToolTip(hint);
    b->setIcon(icons::icon(glyph));
    // Without a focus policy a click leaves the keyboard focus in the field or grid where the
    // clerk was working, and the Tab walk in eventFilter passes the button by.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// Creates the widget tree once, from the constructor. The object names are more than labels:
// button and the menu code find widgets by them at run time, so renaming one means looking for its
// uses. Qt's parent relation owns the widgets, and the plain pointers are not deleted by hand.
void TfrmFormaMaestro::buildWindow()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    MMnFrm = new QMenuBar(this);
    MMnFrm->setObjectName(QStringLiteral("MMnFrm"));
    // Keeps the menu bar inside this window on desktops that would move it to a global bar; the
    // frameless window shows its connection data there.
    MMnFrm->setNativeMenuBar(false);
    root->setMenuBar(MMnFrm);

    // Toolbar (two rows) on the left, logo on the right.
    GridPanel1 = new QWidget(this);
    GridPanel1->setObjectName(QStringLiteral("GridPanel1"));
    GridPanel1->setFixedHeight(65);
    auto *grid = new QGridLayout(GridPanel1);
    grid->setContentsMargins(2, 1, 2, 1);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    grid->setColumnMinimumWidth(1, 185);
    PnlMenu = new QWidget(GridPanel1);
    PnlMenu->setObjectName(QStringLiteral("PnlMenu"));
    PnlQuorva = new QWidget(GridPanel1);
    PnlQuorva->setObjectName(QStringLiteral("PnlQuorva"));
    PnlQuorva->setFixedWidth(185);
    grid->addWidget(PnlMenu, 0, 0);
    grid->addWidget(PnlQuorva, 0, 1);

    auto *menuRows = new QVBoxLayout(PnlMenu);
    menuRows->setContentsMargins(0, 0, 0, 0);
    menuRows->setSpacing(3);
    auto *row1 = new QHBoxLayout;
    row1->setSpacing(1);
    auto *row2 = new QHBoxLayout;
    row2->setSpacing(4);
    menuRows->addLayout(row1);
    menuRows->addLayout(row2);

    SpdBttnCorreo = toolButton(PnlMenu, QStringLiteral("SpdBttnCorreo"), QStringLiteral("Correo Electrónico"),
                               QStringLiteral("correo"));
    SpeedButton2 = toolButton(PnlMenu, QStringLiteral("SpeedButton2"), QStringLiteral("Copiar Registro"),
                              QStringLiteral("copiar"));
    SpeedButton4 = toolButton(PnlMenu, QStringLiteral("SpeedButton4"), QStringLiteral("Pegar Registro"),
                              QStringLiteral("pegar"));
    spbReporte = toolButton(PnlMenu, QStringLiteral("spbReporte"), QStringLiteral("Imprimir Reporte"),
                            QStringLiteral("printer"));
    spbPreview = toolButton(PnlMenu, QStringLiteral("spbPreview"), QStringLiteral("Presentación Preliminar"),
                            QStringLiteral("presentacion"));
    QNvgdrFrm = new TQNavegador(PnlMenu);
    QNvgdrFrm->setObjectName(QStringLiteral("QNvgdrFrm"));
    QNvgdrFrm->setVisibleButtons({TQNavegador::nbFirst, TQNavegador::nbPrior, TQNavegador::nbNext,
                                  TQNavegador::nbLast, TQNavegador::nbInsert, TQNavegador::nbDelete,
                                  TQNavegador::nbEdit, TQNavegador::nbPost, TQNavegador::nbCancel});
    // Navigator and grid share one data source, so moving with the navigator moves the current row
    // of the grid as well.
    QNvgdrFrm->setDataSource(dtsFrm);
    DBQbe1 = new TQSDBQbe(PnlMenu);
    DBQbe1->setObjectName(QStringLiteral("DBQbe1"));
    DBQbe1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1 = toolButton(PnlMenu, QStringLiteral("SpeedButton1"), QStringLiteral("Forma / Tabla"),
                              QStringLiteral("lista"));
    SpdBttnGraph = toolButton(PnlMenu, QStringLiteral("SpdBttnGraph"), QStringLiteral("Cubo / Gráficas"),
                              QStringLiteral("graficas"));
    NotasQuorva = new TQNotas(PnlMenu);
    NotasQuorva->setObjectName(QStringLiteral("NotasQuorva"));
    NotasQuorva->setFocusPolicy(Qt::NoFocus);
    SpdBttnReportes = toolButton(PnlMenu, QStringLiteral("SpdBttnReportes"),
                                 QStringLiteral("Reportes Dinámicos"), QStringLiteral("reportes"));
    SpBAyuda = toolButton(PnlMenu, QStringLiteral("SpBAyuda"), QStringLiteral("Combinación con Word"),
                          QStringLiteral("word"));
    SpExportaExcel = toolButton(PnlMenu, QStringLiteral("SpExportaExcel"), QStringLiteral("Exportar Excel"),
                                QStringLiteral("excel"));
    spAccessExport = toolButton(PnlMenu, QStringLiteral("spAccessExport"),
                                QStringLiteral("Exportar MS Access"), QStringLiteral("TQAccessExport"));
    // The order of this list is the order on the toolbar from left to right; the stretch after it
    // keeps the buttons together at the left.
    for (QWidget *w :
         std::initializer_list<QWidget *>{SpdBttnCorreo, SpeedButton2, SpeedButton4, spbReporte, spbPreview,
                                          QNvgdrFrm, DBQbe1, SpeedButton1, SpdBttnGraph, NotasQuorva,
                                          SpdBttnReportes, SpBAyuda, SpExportaExcel, spAccessExport})
        row1->addWidget(w);
    row1->addStretch(1);

    cmbEmpresa = new TQsCmbCodigo(PnlMenu);
    cmbEmpresa->setObjectName(QStringLiteral("cmbEmpresa"));
    cmbEmpresa->setFixedWidth(400);
    {
        QFont bold = cmbEmpresa->font();
        bold.setBold(true);
        cmbEmpresa->setFont(bold);
        QPalette pal = cmbEmpresa->palette();
        const QColor info = Colors::toQColor(Colors::InfoBk);
        pal.setColor(QPalette::Base, info);
        pal.setColor(QPalette::Button, info);
        pal.setColor(QPalette::Text, QColor(0, 0, 128));
        pal.setColor(QPalette::ButtonText, QColor(0, 0, 128));
        cmbEmpresa->setPalette(pal);
    }
    PnlFiltQbe = new QWidget(PnlMenu);
    PnlFiltQbe->setObjectName(QStringLiteral("PnlFiltQbe"));
    PnlFiltQbe->setFixedSize(39, 24);
    TBtnFiltro = new QToolButton(PnlFiltQbe);
    TBtnFiltro->setObjectName(QStringLiteral("TBtnFiltro"));
    TBtnFiltro->setToolTip(QStringLiteral("Ejecutar Filtros"));
    TBtnFiltro->setAutoRaise(true);
    TBtnFiltro->setGeometry(0, 0, 39, 24);
    TBtnFiltro->setIcon(icons::icon(QStringLiteral("EJECFILTRO")));
    TBtnFiltro->setPopupMode(QToolButton::MenuButtonPopup);
    PpFiltro = new QMenu(this);
    PpFiltro->setObjectName(QStringLiteral("PpFiltro"));
    TBtnFiltro->setMenu(PpFiltro);
    // The drop-down lists the saved queries each time it opens, whether from the arrow or the button.
    connect(PpFiltro, &QMenu::aboutToShow, this, [this] {
        guarded([this] {
            TBtnFiltroClick();
            PpFiltroPopup();
        });
    });
    connect(TBtnFiltro, &QToolButton::clicked, TBtnFiltro, &QToolButton::showMenu);
    SpFiltroFecha = toolButton(PnlMenu, QStringLiteral("SpFiltroFecha"),
                               QStringLiteral("Seleccionar X Fecha Auditoria"), QStringLiteral("Fecha"));
    SpFiltroFecha->setFixedSize(24, 24);
    connect(SpFiltroFecha, &QToolButton::clicked, this,
            [this] { guarded([this] { SpFiltroFechaClick(); }); });
    PnlFecFilt = new QWidget(PnlMenu);
    PnlFecFilt->setObjectName(QStringLiteral("PnlFecFilt"));
    PnlFecFilt->setFixedSize(210, 25);
    PnlFecFilt->hide();
    SBReglas = toolButton(PnlMenu, QStringLiteral("SBReglas"), QString(), QStringLiteral("QBE"));
    SBReglas->hide();
    SBReglasInactivo =
        toolButton(PnlMenu, QStringLiteral("SBReglasInactivo"), QString(), QStringLiteral("QBE"));
    SBReglasInactivo->hide();
    row2->addWidget(cmbEmpresa);
    row2->addWidget(PnlFiltQbe);
    row2->addWidget(SpFiltroFecha);
    row2->addWidget(PnlFecFilt);
    row2->addWidget(SBReglas);
    row2->addWidget(SBReglasInactivo);
    row2->addStretch(1);

    auto *logoLayout = new QHBoxLayout(PnlQuorva);
    logoLayout->setContentsMargins(0, 0, 0, 0);
    ImgQuorva = new QLabel(PnlQuorva);
    ImgQuorva->setObjectName(QStringLiteral("ImgQuorva"));
    ImgQuorva->setToolTip(QStringLiteral("Acerca de Quorva"));
    ImgQuorva->setAlignment(Qt::AlignCenter);
    ImgQuorva->setPixmap(icons::icon(QStringLiteral("QUORVA")).pixmap(QSize(48, 48)));
    logoLayout->addWidget(ImgQuorva);
    root->addWidget(GridPanel1);

    // Client area: the grid and the record view in the same place, the audit panel under them.
    PnlFrmPrncpal = new QWidget(this);
    PnlFrmPrncpal->setObjectName(QStringLiteral("PnlFrmPrncpal"));
    auto *prLayout = new QVBoxLayout(PnlFrmPrncpal);
    prLayout->setContentsMargins(0, 0, 0, 0);
    Panel2 = new QWidget(PnlFrmPrncpal);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    prLayout->addWidget(Panel2);
    auto *p2Layout = new QVBoxLayout(Panel2);
    p2Layout->setContentsMargins(0, 0, 0, 0);
    PnlGrdFrm = new QWidget(Panel2);
    PnlGrdFrm->setObjectName(QStringLiteral("PnlGrdFrm"));
    p2Layout->addWidget(PnlGrdFrm);
    auto *gridLayout = new QVBoxLayout(PnlGrdFrm);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(2);
    DBGFrm = new TQuorvaDBgrid(PnlGrdFrm);
    DBGFrm->setObjectName(QStringLiteral("DBGFrm"));
    DBGFrm->setDataSource(dtsFrm);
    // These replace the default colours of the grid class for this window. LoadGridColours may
    // replace them again with saved ones, whereas ColoresDefault1Click goes back to the defaults
    // of the class and not to these.
    DBGFrm->FColorA = 16514043;
    DBGFrm->FColorB = Colors::InfoBk;
    DBGFrm->FColorF = 16744448;
    DBGFrm->installEventFilter(this);
    // A double click switches to the record view; cells open their editor by typing.
    DBGFrm->setEditTriggers(DBGFrm->editTriggers() & ~QAbstractItemView::DoubleClicked);
    ScBFrm = new QScrollArea(PnlGrdFrm);
    ScBFrm->setObjectName(QStringLiteral("ScBFrm"));
    ScBFrm->setWidgetResizable(true);
    ScBFrm->setWidget(new QWidget);
    ScBFrm->hide();
    gridLayout->addWidget(DBGFrm, 1);
    gridLayout->addWidget(ScBFrm, 1);

    pnlAuditor = new QWidget(PnlGrdFrm);
    pnlAuditor->setObjectName(QStringLiteral("pnlAuditor"));
    auto *audit = new QHBoxLayout(pnlAuditor);
    audit->setContentsMargins(4, 1, 4, 1);
    audit->addWidget(new QLabel(QStringLiteral("Usuario"), pnlAuditor));
    act_usua = new QLineEdit(pnlAuditor);
    act_usua->setObjectName(QStringLiteral("act_usua"));
    act_usua->setReadOnly(true);
    act_usua->setMaxLength(8);
    act_usua->setFixedWidth(90);
    audit->addWidget(act_usua);
    audit->addWidget(new QLabel(QStringLiteral("Fecha/Hora"), pnlAuditor));
    act_hora = new QLineEdit(pnlAuditor);
    act_hora->setObjectName(QStringLiteral("act_hora"));
    act_hora->setReadOnly(true);
    act_hora->setFixedWidth(140);
    audit->addWidget(act_hora);
    act_esta = new QWidget(pnlAuditor);
    act_esta->setObjectName(QStringLiteral("act_esta"));
    auto *radios = new QHBoxLayout(act_esta);
    radios->setContentsMargins(6, 0, 0, 0);
    // The position in this array is tied to refreshAudit, which checks the items by the letters A,
    // M and T in the same order. Reordering the captions means reordering the letters there.
    const char *items[] = {"Adicionó", "Modificó", "Temporal"};
    for (int i = 0; i < 3; ++i) {
        act_estaItems[i] = new QRadioButton(QString::fromUtf8(items[i]), act_esta);
        act_estaItems[i]->setObjectName(QStringLiteral("act_esta_%1").arg(i));
        // Read-only: it shows the stamp, the clerk cannot change it.
        act_estaItems[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
        act_estaItems[i]->setFocusPolicy(Qt::NoFocus);
        radios->addWidget(act_estaItems[i]);
    }
    audit->addWidget(act_esta);
    audit->addStretch(1);
    gridLayout->addWidget(pnlAuditor);
    root->addWidget(PnlFrmPrncpal, 1);

    // Status line.
    PnlStatus = new QWidget(this);
    PnlStatus->setObjectName(QStringLiteral("PnlStatus"));
    auto *status = new QHBoxLayout(PnlStatus);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(2);
    auto panel = [](const char *name, QWidget *parent) {
        auto *l = new QLabel(parent);
        l->setObjectName(QLatin1String(name));
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        // setStatusColour and the engine colour change the palette's window role, which a label
        // paints only when it fills its own background.
        l->setAutoFillBackground(true);
        l->setMargin(2);
        return l;
    };
    Panel4 = panel("Panel4", PnlStatus);
    Panel4->setMinimumWidth(80);
    PD = panel("PD", PnlStatus);
    PD->setText(footerText());
    PD->setMinimumWidth(100);
    pnlEmpresa = new QWidget(PnlStatus);
    pnlEmpresa->setObjectName(QStringLiteral("pnlEmpresa"));
    pnlEmpresa->setAutoFillBackground(true);
    auto *empresaLayout = new QHBoxLayout(pnlEmpresa);
    empresaLayout->setContentsMargins(0, 0, 0, 0);
    dbtEmpresa = panel("dbtEmpresa", pnlEmpresa);
    dbtEmpresa->setMinimumWidth(90);
    empresaLayout->addWidget(dbtEmpresa);
    pnlUsuario = panel("pnlUsuario", PnlStatus);
    pnlPrograma = panel("pnlPrograma", PnlStatus);
    pnlPrograma->setMinimumWidth(70);
    pnlMotor = panel("pnlMotor", PnlStatus);
    pnlMotor->setFixedWidth(9);
    status->addWidget(Panel4);
    status->addWidget(PD, 1);
    status->addWidget(pnlEmpresa);
    status->addWidget(pnlUsuario);
    status->addWidget(pnlPrograma);
    status->addWidget(pnlMotor);
    root->addWidget(PnlStatus);
    // Runs after the status panels exist, because it walks over five of them by pointer.
    setStatusColour(Colors::BtnFace);

    // New data calls for the full refresh, with edit permission and record count. A change of
    // record or of state touches the audit fields alone.
    connect(dtsFrm, &DataSource::dataChanged, this, [this] { dtsFrmDataChange(); });
    connect(dtsFrm, &DataSource::recordChanged, this, [this] { refreshAudit(); });
    connect(dtsFrm, &DataSource::stateChanged, this, [this] { refreshAudit(); });
    // The company's initials follow its dataset: a closed or empty dataset, or one without the
    // field, clears the text instead of leaving the previous company's.
    connect(DtsGnEmpre, &DataSource::dataChanged, this, [this] {
        DataSet *ds = CdsGnEmpre;
        Field *f = ds->isActive() ? ds->findField(QStringLiteral("INI_EMPR")) : nullptr;
        dbtEmpresa->setText(f && !ds->isEmpty() ? f->asString().trimmed() : QString());
    });
    // The signal activated comes from a choice of the user and not from setCurrentIndex. Filling
    // the list in fillCompanies therefore starts no query, and openMaster calls cmbEmpresaChange
    // itself.
    connect(cmbEmpresa, qOverload<int>(&QComboBox::activated), this,
            [this](int) { guarded([this] { cmbEmpresaChange(); }); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButton1Click(); }); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButton2Click(); }); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButton4Click(); }); });
    // The owner's handler runs before the query dialog opens, as the button's own click does.
    connect(DBQbe1, &TQSDBQbe::OnClick, this, [this] { guarded([this] { DBQbe1Click(); }); });
    connect(DBGFrm, &QAbstractItemView::doubleClicked, this,
            [this] { guarded([this] { DBGFrmDblClick(); }); });
    connect(ImgQuorva, &QLabel::linkActivated, this, [] {});
}

// Compares object names exactly and gives null when none matches. applyPermissions uses the result
// without a test for the names it asks for, so the menu items created under those names in
// buildMenus must keep them.
QAction *TfrmFormaMaestro::menuItem(const QString &objectName) const
{
    for (QAction *a : findChildren<QAction *>())
        if (a->objectName() == objectName)
            return a;
    return nullptr;
}

QWidget *TfrmFormaMaestro::button(const QString &name) const
{
    return findChild<QWidget *>(name);
}

void TfrmFormaMaestro::buildMenus()
{
    // Creates a named menu entry. The action, when there is one, runs inside guarded, so an
    // exception in it ends in the error display instead of leaving a Qt signal handler. Without an
    // action the entry is just created, and other code can find it by its name.
    auto item = [this](QMenu *menu, const char *name, const QString &caption,
                       std::function<void()> action = {}) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        if (action)
            connect(a, &QAction::triggered, this, [this, action] { guarded(action); });
        return a;
    };
    auto submenu = [this](QMenu *parent, const char *name, const QString &caption) {
        QMenu *m = parent->addMenu(caption);
        // The plain name belongs to the entry that opens the submenu and the menu itself gets the
        // suffix "Menu". That is why menuItem("BorradoenGrupo1") finds something applyPermissions
        // can hide together with its contents.
        m->setObjectName(QLatin1String(name) + QStringLiteral("Menu"));
        m->menuAction()->setObjectName(QLatin1String(name));
        Q_UNUSED(this);
        return m;
    };

    QMenu *archivo = MMnFrm->addMenu(QStringLiteral("&Archivo"));
    archivo->setObjectName(QStringLiteral("Archivo1"));
    item(archivo, "PresentacionPreliminar1", QStringLiteral("Presentacion Preliminar"))
        ->setIcon(icons::icon(QStringLiteral("presentacion")));
    item(archivo, "PrepararPagina1", QStringLiteral("Preparar Página ..."))
        ->setIcon(icons::icon(QStringLiteral("confprint")));
    item(archivo, "Imprimir1", QStringLiteral("Imprimir ..."))
        ->setIcon(icons::icon(QStringLiteral("printer")));
    item(archivo, "GenerarReportes1", QStringLiteral("Generar Reportes"));

    QMenu *edicion = MMnFrm->addMenu(QStringLiteral("&Edición"));
    edicion->setObjectName(QStringLiteral("Edicion1"));
    QAction *cortar =
        item(edicion, "CortarRegistro1", QStringLiteral("Cortar Registro"), [this] { SpbCortarClick(); });
    cortar->setIcon(icons::icon(QStringLiteral("cortar")));
    cortar->setVisible(false);
    item(edicion, "CopiarRegistro1", QStringLiteral("Copiar Registro"), [this] {
        SpeedButton2Click();
    })->setIcon(icons::icon(QStringLiteral("copiar")));
    item(edicion, "PegarRegistro1", QStringLiteral("Pegar Registro"), [this] {
        SpeedButton4Click();
    })->setIcon(icons::icon(QStringLiteral("pegar")));
    edicion->addSeparator();
    item(edicion, "QBE1", QStringLiteral("QBE"), [this] {
        DBQbe1->click();
    })->setIcon(icons::icon(QStringLiteral("qbe")));
    item(edicion, "Tabla1", QStringLiteral("Tabla"), [this] {
        Tabla1Click();
    })->setIcon(icons::icon(QStringLiteral("lista")));
    edicion->addSeparator();
    QMenu *borrado = submenu(edicion, "BorradoenGrupo1", QStringLiteral("Borrado en Grupo"));
    item(borrado, "LogRegistro1", QStringLiteral("Log Registro"));
    item(borrado, "LogGeneral1", QStringLiteral("Log General"));
    QMenu *actualiza = submenu(edicion, "ActualizacionenGrupo1", QStringLiteral("Actualizacion en Grupo"));
    item(actualiza, "LogRegistro2", QStringLiteral("Log Registro"));
    item(actualiza, "LogGeneral2", QStringLiteral("Log General"));

    QMenu *exportar = MMnFrm->addMenu(QStringLiteral("E&xportar"));
    exportar->setObjectName(QStringLiteral("Exportar1"));
    item(exportar, "Texto1", QStringLiteral("Texto"));
    item(exportar, "MnuIExportXML", QStringLiteral("XML"));

    QMenu *herramientas = MMnFrm->addMenu(QStringLiteral("Herramientas"));
    herramientas->setObjectName(QStringLiteral("Herramientas1"));

    QMenu *ayuda = MMnFrm->addMenu(QStringLiteral("?"));
    ayuda->setObjectName(QStringLiteral("N1"));
    ayuda->menuAction()->setShortcut(QKeySequence(QStringLiteral("Ctrl+F1")));
    item(ayuda, "Ayuda1", QStringLiteral("Ayuda"))->setIcon(icons::icon(QStringLiteral("ayuda")));
    QAction *sep = ayuda->addSeparator();
    sep->setObjectName(QStringLiteral("N2"));
    item(ayuda, "Calculadora2", QStringLiteral("Calculadora"), [this] { Calculadora(); });
    item(ayuda, "AcercadeQuorva1", QStringLiteral("Acerca de Quorva"));

    // An entry placed directly on the menu bar and used as a text field: it stays empty until
    // FormCreate writes the engine, database, server and protocol into it.
    InfoBde = MMnFrm->addAction(QString());
    InfoBde->setObjectName(QStringLiteral("InfoBde"));

    PpMGrilla = new QMenu(this);
    PpMGrilla->setObjectName(QStringLiteral("PpMGrilla"));
    item(PpMGrilla, "ColorFoco1", QStringLiteral("Color Foco"), [this] { CustomColor(QStringLiteral("F")); });
    item(PpMGrilla, "ColorFilaA1", QStringLiteral("Color Fila A"),
         [this] { CustomColor(QStringLiteral("A")); });
    item(PpMGrilla, "ColorFilaB1", QStringLiteral("Color Fila B"),
         [this] { CustomColor(QStringLiteral("B")); });
    item(PpMGrilla, "DesactivarColores1", QStringLiteral("Desactivar Colores"),
         [this] { DesactivarColores1Click(); });
    item(PpMGrilla, "ColoresDefault1", QStringLiteral("Colores Default"), [this] { ColoresDefault1Click(); });
    DBGFrm->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports the position in coordinates of its viewport, so the viewport and not
    // the grid has to translate it to the screen.
    connect(DBGFrm, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PpMGrilla->popup(DBGFrm->viewport()->mapToGlobal(at)); });
}

// Adds the entries that depend on the opened window. A list that already holds items means the
// work is done, so a second call adds no duplicates. FormCreate calls it after applyPermissions,
// since the entries copy their enabled state from toolbar buttons that the permissions may have
// disabled.
void TfrmFormaMaestro::buildRunTimeMenus()
{
    if (!m_runTimeItems.isEmpty())
        return;
    auto add = [this](QMenu *menu, const char *name, const QString &caption, const char *bitmap,
                      std::function<void()> action = {}) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        if (bitmap)
            a->setIcon(icons::icon(QLatin1String(bitmap)));
        if (action)
            connect(a, &QAction::triggered, this, [this, action] { guarded(action); });
        m_runTimeItems << a;
        return a;
    };
    auto *exportar = findChild<QMenu *>(QStringLiteral("Exportar1"));
    QAction *excel = add(exportar, "ExportaraExcel1", QStringLiteral("&Exportar a Excel"), "excel");
    // Copied once and not linked: a button enabled or disabled later does not carry its menu entry
    // along.
    excel->setEnabled(SpExportaExcel->isEnabled());
    QAction *access =
        add(exportar, "ExportaraMSAccess1", QStringLiteral("Exportar a MS Acces&s"), "TQAccessExport");
    access->setEnabled(spAccessExport->isEnabled());

    auto *herramientas = findChild<QMenu *>(QStringLiteral("Herramientas1"));
    // Goes through the button, so the entry does whatever the button does and nothing while the
    // button is disabled.
    add(herramientas, "Correo2", QStringLiteral("&Correo"), "correo", [this] { SpdBttnCorreo->click(); });
    m_runTimeItems << herramientas->addSeparator();
    // Builds a submenu with three entries named after it: Reportes1 gets Reportes1Insertar,
    // Reportes1Eliminar and Reportes1Editar. They get no action here. The list of run-time items
    // receives the submenu's own entry and not these three.
    auto sub = [&](const char *name, const QString &caption, const char *bitmap) {
        QMenu *m = herramientas->addMenu(icons::icon(QLatin1String(bitmap)), caption);
        m->setObjectName(QLatin1String(name) + QStringLiteral("Menu"));
        m->menuAction()->setObjectName(QLatin1String(name));
        m_runTimeItems << m->menuAction();
        const QString base = QLatin1String(name);
        for (const auto &[suffix, text] :
             {std::pair{"Insertar", "&Insertar"}, std::pair{"Eliminar", "&Eliminar"},
              std::pair{"Editar", "E&ditar"}}) {
            QAction *a = m->addAction(QString::fromUtf8(text));
            a->setObjectName(base + QLatin1String(suffix));
        }
        return m;
    };
    QMenu *reportes = sub("Reportes1", QStringLiteral("&Reportes"), "reportes");
    QMenu *graficas = sub("Graficas1", QStringLiteral("&Graficas"), "graficas");
    sub("CombinacionconWord1", QStringLiteral("Combinacion con &Word"), "word");
    reportes->menuAction()->setEnabled(SpdBttnGraph->isEnabled());
    graficas->menuAction()->setEnabled(SpdBttnGraph->isEnabled());
    m_runTimeItems << herramientas->addSeparator();
    add(herramientas, "SumatoriaColumna1", QStringLiteral("&Sumatoria Columna"), "sumatoria",
        [this] { SumatoriaColumna(); });
    add(herramientas, "Calculadora1", QStringLiteral("Calculadora"), "calculadora",
        [this] { Calculadora(); });
    // The calculator now lives under "Herramientas"; the help menu keeps help and the about item.
    if (QAction *sep = menuItem(QStringLiteral("N2")))
        sep->setVisible(false);
    if (QAction *calc = menuItem(QStringLiteral("Calculadora2")))
        calc->setVisible(false);
    connectRunTimeExports();
}

// ---- creation ---------------------------------------------------------------------------------------

void TfrmFormaMaestro::showEvent(QShowEvent *event)
{
    TFrmCliAncestro::showEvent(event);
    // Queued: a message box of the login must not open inside the host's first show.
    if (!m_created && !m_createQueued) {
        // The queued call runs after the event loop gets control back. Until then m_created is
        // still false, so this second flag keeps another show in the meantime from queuing
        // FormCreate twice. Qt drops the call if the form is destroyed before.
        m_createQueued = true;
        QMetaObject::invokeMethod(
            this, [this] { FormCreate(); }, Qt::QueuedConnection);
    }
}

// The single start-up sequence of the window. The steps lean on each other: user and filter from
// the parameters, connection, login, access check, permissions, companies, opening of the master,
// and then what reads its columns. An exception in one step ends in guarded, the steps after it do
// not run, and m_loginRefused stays true unless the access check had already passed.
void TfrmFormaMaestro::FormCreate()
{
    if (m_created)
        return;
    m_created = true;
    m_createQueued = true;
    m_loginRefused = true; // until the login and the access check have passed
    guarded([this] {
        ModuleContext &ctx = moduleContext();
        FrameworkContext &fc = frameworkContext();
        localAddresses();
        gStSqlExcel.clear();
        applyGlyphs();
        // Has to run before the notes buttons and the login take the user from ctx, because it
        // clears user, credential and company and fills the first two again from the start
        // parameters.
        contextValues();
        DCOMCnction->configure(ctx);
        // Every notes button of the window reaches the server through the window's connection, for the
        // user working and under the window's name.
        for (TQNotas *notes : findChildren<TQNotas *>()) {
            notes->SetServidor(DCOMCnction);
            notes->setUsuario(ctx.gStUsuario);
            notes->setForma(objectName());
        }
        if (NotasQuorva->TituloForma().isEmpty())
            NotasQuorva->setTituloForma(windowTitle());

        // Master dataset events go through the form; the descendant's own handlers run at their end.
        if (DataSet *ds = masterDataSet()) {
            // The descendant's handlers are saved before the form's own are set; in the other
            // order the form would save itself and call itself without end. It happens before the
            // dataset is opened here, so the first opening passes through AfterOpenMaestro too.
            m_hooked = ds;
            m_descendantAfterOpen = ds->handler(DataSetEvent::AfterOpen);
            m_descendantBeforeDelete = ds->handler(DataSetEvent::BeforeDelete);
            m_descendantBeforePost = ds->handler(DataSetEvent::BeforePost);
            ds->setHandler(DataSetEvent::AfterOpen, [this](DataSet &d) { AfterOpenMaestro(d); });
            ds->setHandler(DataSetEvent::BeforeDelete, [this](DataSet &d) { BeforeDeleteMaestro(d); });
            ds->setHandler(DataSetEvent::BeforePost, [this](DataSet &d) { BeforePostMaestro(d); });
        }
        // The workflow state is emptied before openMaster, which fills it when the initial filter
        // names a flow. openMaster then reads a null FCodFluj as a window without workflow.
        GBoUseWorkFlowW = true;
        // Nothing is known of a flow until the initial filter names one.
        FCodFluj = Variant::null();
        FWFRegExis = false;
        FCasCont = Variant::null();
        FCodProc = Variant::null();
        FWFNewCasCont = Variant::null();
        FWFCodEmpl = Variant::null();

        DCOMCnction->connectTo(ctx);
        login();
        pnlPrograma->setText(ctx.gStPrograma);
        // Raised here and lowered by the first click on the query button, which builds the report,
        // graph and Word lists.
        Bandera = true;

        // Companion parameters: the calls are made; what the library does with them is its own.
        if (CompanionLibrary *params = LibraryLoader::load(QStringLiteral("QVeParams.dll"))) {
            if (auto get = params->function<GetParamsFn>("GetParams"))
                get();
            if (auto set = params->function<SetParamsFn>("SetParams"))
                set(u"");
        }

        // quit merely asks the event loop to end, so the return is needed to keep the rest of the
        // sequence from running. m_loginRefused is still true at this point.
        if (!programAccess()) {
            QCoreApplication::quit();
            return;
        }
        m_loginRefused = false;
        // From here on the profile returned by the server counts. The access check above still
        // worked with the profile found before, so this line belongs between the two.
        ctx.gStPerfilUsuario = m_reply.value(11).toString();
        applyPermissions();

        if (m_reply.value(6).toBool()) {
            // The company list comes before openMaster, which takes the company code from the
            // selected entry.
            fillCompanies();
            // Set while the window starts, so that FormClose offers to save the grid colours just
            // when the clerk changes them afterwards.
            fc.gBoColoresGrilla = false;
            fc.gStFormatoFecha = m_reply.value(13).toString();
            DBQbe1->setProperty("PermiteFiltro", true);
            DBQbe1->setProperty("FormatoFecha", fc.gStFormatoFecha);
            openMaster();
            // The help mode's cursor: the arrow with the question mark of the desktop's cursor theme.
            setScreenCursor(5, QCursor(Qt::WhatsThisCursor));
            gBoCopyPaste = false;
            bindLogAndNotes();
            buildRunTimeMenus();
            // The fields a grouped update offers, from the master dataset as it opened.
            Lista.clear();
            if (DataSet *master = masterDataSet())
                TFrmGnUpdate::estructura(*master, Lista);
            // Reads the titles from the grid, so it has to wait until openMaster has opened the
            // dataset and added the auditor's columns.
            buildColumnJumpList();
            createDateFilter();
            LoadGridColours();
            InfoBde->setText(connectionCaption(m_reply.value(0).toString(), m_reply.value(1).toString(),
                                               m_reply.value(2).toString(), ctx.gStProtocolo));
            if (const auto colour = engineColour(m_reply.value(0).toString())) {
                QPalette pal = pnlMotor->palette();
                pal.setColor(QPalette::Window, Colors::toQColor(*colour));
                pnlMotor->setPalette(pal);
            }
            gStSvrVersion = m_reply.value(9).toString();
            gStSvrDate = m_reply.value(10).toString();
        } else {
            dialogs().error(QStringLiteral("No encontró el archivo del sistema de empresas. Verifique!!!"),
                            QStringLiteral(" "));
        }
        AjustarResolucion(this);
    });
}

void TfrmFormaMaestro::localAddresses()
{
    // The first IPv4 address the workstation's name resolves to that is not a loopback one; the
    // interfaces' addresses when the name resolves to none (a name only in /etc/hosts as 127.0.1.1).
    QString address;
    // The lookup blocks until the resolver answers, so a slow name service delays the opening of
    // the window at this point.
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    for (const QHostAddress &a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) {
            address = a.toString();
            break;
        }
    if (address.isEmpty())
        for (const QHostAddress &a : QNetworkInterface::allAddresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) {
                address = a.toString();
                break;
            }
    // With no usable address found by either way, the loopback address is sent, so the login
    // request carries a value in this place.
    moduleContext().gStIpCliente = address.isEmpty() ? QStringLiteral("127.0.0.1") : address;
}

void TfrmFormaMaestro::applyGlyphs()
{
    // The same 28 pixels as the buttons made by toolButton, which keeps the toolbar in one line.
    NotasQuorva->setIcon(icons::icon(QStringLiteral("NOTAS")));
    NotasQuorva->setFixedSize(28, 28);
    for (TQNavegador *nav : findChildren<TQNavegador *>())
        nav->setFixedHeight(28);
    // Every lookup button of the window lists from the window's own connection.
    for (TQPField *lookup : findChildren<TQPField *>()) {
        lookup->setIcon(icons::icon(QStringLiteral("QPFIELD")));
        lookup->setServidor(DCOMCnction);
    }
}

// Fills the shared context for this start. The initial filter counts when its text contains the
// name of a field of the master dataset: "AND|CAS_CONT=5" counts for a dataset with CAS_CONT.
// Otherwise gBoFiltroInicial stays false and openMaster does not apply the filter. FExisPCasCont
// also records that the filter names a case, which AjustarResolucion needs.
void TfrmFormaMaestro::contextValues()
{
    ModuleContext &ctx = moduleContext();
    FrameworkContext &fc = frameworkContext();
    ctx.gStUsuarioWindows = logonName().left(255);
    fc.gBoFiltroInicial = false;
    FExisPCasCont = false;
    const QString filter = ctx.gStFiltroInicial.trimmed();
    if (!filter.isEmpty() && masterDataSet()) {
        const QString upper = filter.toUpper();
        for (Field *f : masterDataSet()->fields())
            if (upper.contains(f->fieldName().toUpper())) {
                fc.gBoFiltroInicial = true;
                FExisPCasCont = ctx.gStFiltroInicial.contains(QLatin1String("CAS_CONT"));
                break;
            }
    }
    // Values of an earlier window in the same process are cleared first, so a user, credential or
    // company left over from it does not enter this login by itself.
    ctx.gStUsuario.clear();
    ctx.gStCredencial.clear();
    ctx.gStCodEmpr.clear();
    if (!ctx.gStParUsuario.isEmpty()) {
        ctx.gStUsuario = ctx.gStParUsuario;
        pnlUsuario->setText(ctx.gStUsuarioWindows + QStringLiteral(":") + ctx.gStUsuario);
    }
    if (!ctx.gStParCredencial.isEmpty())
        ctx.gStCredencial = ctx.gStParCredencial;
    // The returned position of the type letter is kept because the profile is read by position:
    // permisosDelPerfil and numeroDelPerfil both start from it.
    fc.gSiPosTipo = applyProfile(ctx);
}

// The server reads the request by position, so the order of the eight values must not change, and
// an empty company goes as 0. The call writes the reply and the error text into the second and
// third arguments. A result of 1 is a failure and throws with that text, which stops FormCreate.
void TfrmFormaMaestro::login()
{
    ModuleContext &ctx = moduleContext();
    VariantList request{
        ctx.gStContextoHost,
        ctx.gStUsuario,
        ctx.gStCredencial,
        ctx.gStTipoUsuario,
        Variant(static_cast<int>(strToInt(ctx.gStCodEmpr.isEmpty() ? QStringLiteral("0") : ctx.gStCodEmpr))),
        ctx.gStPrograma,
        ctx.gStIpCliente,
        ctx.gStProtocolo};
    VariantList args{Variant(request), Variant::array(), QString()};
    const int result = DCOMCnction->AppServer().call(QStringLiteral("ProgramLogin"), args).toInt();
    if (result == 1)
        throw Exception(QStringLiteral("Error al iniciar sesión: ") + args.value(2).toString());
    // The reply is read by position in the rest of the file: 0 engine, 1 database, 2 server, 3
    // refusal text, 4 refusal flag, 6 whether the companies were found, 7 company codes, 8 company
    // names, 9 and 10 server version and date, 11 profile, 13 date format. An answer that is not
    // an array leaves it empty.
    m_reply = args.value(1).isArray() ? args.value(1).toList() : VariantList{};
    announceSession();
}

// The companions that are handed nothing (the report manager's MostrarPantalla) work on the session of
// the program that logged in last, which the application object carries beside the company ("Tag"). The
// connection's entry goes when the connection does.
void TfrmFormaMaestro::announceSession()
{
    if (!qApp)
        return;
    const ModuleContext &ctx = moduleContext();
    qApp->setProperty("QuorvaConexion", QVariant::fromValue<QObject *>(DCOMCnction));
    qApp->setProperty("QuorvaUsuario", ctx.gStUsuario);
    qApp->setProperty("QuorvaPrograma", ctx.gStPrograma);
    // The address is compared because a later login may have put its own connection there, which
    // the end of this one must not erase. The application object is the context of the connection:
    // the form is already being destroyed when its child goes, so a lambda tied to the form would
    // not run.
    connect(DCOMCnction, &QObject::destroyed, qApp, [connection = static_cast<QObject *>(DCOMCnction)] {
        if (qApp->property("QuorvaConexion").value<QObject *>() == connection)
            qApp->setProperty("QuorvaConexion", QVariant());
    });
}

// Decides whether the program may go on, and tells the administration window about it. The cases
// are tried in this order: a handle in the registry equal to the number of the profile, a refusal
// by the server, and a start with an initial filter. A program that fits none of them goes on
// without a message.
bool TfrmFormaMaestro::programAccess()
{
    ModuleContext &ctx = moduleContext();
    FrameworkContext &fc = frameworkContext();
    const QString title = windowTitle();
    if (ctx.gStUsuario.isEmpty()) {
        dialogs().error(QStringLiteral("Quorva\rNo Existe Usuario de Conexión a Quorva!!"));
        return false;
    }
    Registry registry;
    const QString key = QStringLiteral("\\SOFTWARE\\QUORVA\\") + ctx.gStPrograma;
    bool granted = true;
    const bool keyExists = registry.keyExists(key);
    const std::optional<qint64> handle = registry.readInteger(key, QStringLiteral("HANDLE"));
    // The channel may be stored as text or as a number, so both are tried before the key common to
    // the whole suite. If that has none either, "0" stands for no channel, and notifyAdmon knows
    // that mark.
    if (keyExists) {
        if (auto name = registry.readString(key, QStringLiteral("ADMON")))
            fc.gHwndAdmon = *name;
        else if (auto number = registry.readInteger(key, QStringLiteral("ADMON")))
            fc.gHwndAdmon = QString::number(*number);
        else // the administration window of this workstation: the host that announced its channel
            fc.gHwndAdmon = registry.readString(QStringLiteral("\\SOFTWARE\\QUORVA"), QStringLiteral("ADMON"))
                                .value_or(QStringLiteral("0"));
    }
    bool ok = false;
    // The number after the permission letters must be numeric to be compared at all: with posTipo
    // 1, "DNNNNNSNSN1234" matches a handle of 1234.
    const qint64 profileNumber =
        numeroDelPerfil(ctx.gStPerfilUsuario, fc.gSiPosTipo).trimmed().toLongLong(&ok);
    if (handle && ok && *handle == profileNumber) {
        sendToAdmon(fc.gHwndAdmon, 1029, winId());
    } else if (m_reply.value(4).toBool()) {
        dialogs().error(QStringLiteral("Quorva\r") + m_reply.value(3).toString(), title);
        granted = false;
    } else if (fc.gBoFiltroInicial) {
        registry.writeString(QStringLiteral("\\SOFTWARE\\QUORVA"), QStringLiteral("VINCULOS"),
                             QGuiApplication::applicationDisplayName());
        // The administration window of the suite is quorva-host: its channel is named in the same key.
        fc.gHwndAdmon = registry.readString(QStringLiteral("\\SOFTWARE\\QUORVA"), QStringLiteral("ADMON"))
                            .value_or(QString());
        sendToAdmon(fc.gHwndAdmon, 1030, winId());
    }
    // The key serves a single start. It is deleted after its values are read and also when access
    // was refused, so the next start does not find them. A start without a user returns earlier
    // and leaves the key in place.
    if (keyExists)
        registry.deleteKey(key);
    return granted;
}

// Turns the permission letters into the state of buttons, menus and datasets. FormCreate calls it
// after the login, and openMaster again once the filter has named a flow. The navigators start
// from the buttons they show at that moment and lose some of them, so a second call can take more
// away but brings none back.
void TfrmFormaMaestro::applyPermissions()
{
    ModuleContext &ctx = moduleContext();
    FrameworkContext &fc = frameworkContext();
    Permisos p = permisosDelPerfil(ctx.gStPerfilUsuario, fc.gSiPosTipo);
    if (!p.apply)
        return;
    fc.gBoAuditor = p.auditor;
    // As used below: 0 edit, 1 insert, 2 delete, 3 move and query, 4 print, graphs and export, 5
    // and 6 the two logs of the group update, 7 and 8 those of the group deletion.
    auto &E = p.E;
    TQNavegador::NavigateButtons visible = QNvgdrFrm->VisibleButtons();
    // Without permission to move through the records, editing and printing are withdrawn too. The
    // two letters are changed here, before the tests below read them.
    if (E[3] == N) {
        for (auto b : {TQNavegador::nbFirst, TQNavegador::nbPrior, TQNavegador::nbNext, TQNavegador::nbLast})
            visible.remove(b);
        E[0] = N;
        E[4] = N;
        DBQbe1->setEnabled(false);
    }
    if (E[0] == N) {
        dtsFrm->setAutoEdit(false);
        visible.remove(TQNavegador::nbEdit);
    }
    if (E[1] == N)
        visible.remove(TQNavegador::nbInsert);
    if (E[2] == N)
        visible.remove(TQNavegador::nbDelete);
    if (E[4] == N) {
        for (QWidget *w : std::initializer_list<QWidget *>{spbReporte, spbPreview, SpdBttnGraph,
                                                           SpdBttnReportes, SpExportaExcel, spAccessExport})
            w->setEnabled(false);
        menuItem(QStringLiteral("PresentacionPreliminar1"))->setEnabled(false);
        menuItem(QStringLiteral("Imprimir1"))->setEnabled(false);
    }
    // The submenu shows when at least one of its two entries does, so the clerk does not open an
    // empty one.
    menuItem(QStringLiteral("ActualizacionenGrupo1"))->setVisible(E[5] == S || E[6] == S);
    menuItem(QStringLiteral("LogRegistro2"))->setVisible(E[5] == S);
    menuItem(QStringLiteral("LogGeneral2"))->setVisible(E[6] == S);
    menuItem(QStringLiteral("BorradoenGrupo1"))->setVisible(E[7] == S || E[8] == S);
    menuItem(QStringLiteral("LogRegistro1"))->setVisible(E[7] == S);
    menuItem(QStringLiteral("LogGeneral1"))->setVisible(E[8] == S);

    // Worked out after entry 0 may have been withdrawn above. Post and cancel go just in this
    // case, since a clerk who may do one of the three things still needs them to finish or give
    // up.
    const bool readOnly = E[0] == N && E[1] == N && E[2] == N;
    // The navigators inside the record view may drive other datasets, so the same rules are
    // applied to each with its own data source. A navigator without a source or a dataset loses
    // its buttons and nothing more.
    for (TQNavegador *nav : ScBFrm->findChildren<TQNavegador *>()) {
        TQNavegador::NavigateButtons v = nav->VisibleButtons();
        if (E[3] == N)
            for (auto b :
                 {TQNavegador::nbFirst, TQNavegador::nbPrior, TQNavegador::nbNext, TQNavegador::nbLast})
                v.remove(b);
        if (E[0] == N) {
            if (nav->dataSource())
                nav->dataSource()->setAutoEdit(false);
            v.remove(TQNavegador::nbEdit);
        }
        if (E[1] == N)
            v.remove(TQNavegador::nbInsert);
        if (E[2] == N)
            v.remove(TQNavegador::nbDelete);
        if (readOnly) {
            v.remove(TQNavegador::nbPost).remove(TQNavegador::nbCancel);
            if (nav->dataSource() && nav->dataSource()->dataSet())
                nav->dataSource()->dataSet()->setReadOnly(true);
        }
        nav->setVisibleButtons(v);
    }
    if (readOnly) {
        visible.remove(TQNavegador::nbPost).remove(TQNavegador::nbCancel);
        if (masterDataSet())
            masterDataSet()->setReadOnly(true);
        DBGFrm->setReadOnly(true);
    }
    QNvgdrFrm->setVisibleButtons(visible);
    // Kept for later: AfterOpenMaestro and dtsFrmDataChange set the automatic editing again from
    // gStPermModifica, and DBGFrmKeyDown reads gStPermAdiciona. Without these the permission taken
    // away above would come back with the next opening.
    fc.gStPermBorra = E[2];
    fc.gStPermModifica = E[0];
    fc.gStPermAdiciona = E[1];
}

// Codes and names arrive as two parallel lists separated by commas: "1,2" with "Norte,Sur" makes
// Norte the entry of company 1. Position ties an entry to its code, so both lists are filled in
// one loop; a missing name leaves an entry with empty text.
void TfrmFormaMaestro::fillCompanies()
{
    ModuleContext &ctx = moduleContext();
    cmbEmpresa->clear();
    cmbEmpresa->Codigos().clear();
    const QString codes = m_reply.value(7).toString();
    const QString names = m_reply.value(8).toString();
    // Splitting an empty text would give a list with one empty element, and so an entry without a
    // company. That is why emptiness is tested first.
    const QStringList codeList = codes.isEmpty() ? QStringList() : codes.split(u',');
    const QStringList nameList = names.isEmpty() ? QStringList() : names.split(u',');
    QStringList codigos;
    for (int i = 0; i < codeList.size(); ++i) {
        cmbEmpresa->addItem(nameList.value(i));
        codigos << codeList.at(i).trimmed();
    }
    cmbEmpresa->setCodigos(codigos);
    // A company that is not in the list falls back to the first entry, and the tag below takes the
    // code that was really selected.
    if (!cmbEmpresa->setCodigo(ctx.gStCodEmpr) && cmbEmpresa->count() > 0)
        cmbEmpresa->setCurrentIndex(0);
    setApplicationTag(cmbEmpresa->codigo().toInt());
}

void TfrmFormaMaestro::bindLogAndNotes()
{
    // The change log follows every edit and deletion of the master dataset, for the user working.
    if (DataSet *master = masterDataSet()) {
        QDtstLgFrm->setDataSet(master);
        QDtstLgFrm->setEnabled(true);
        QDtstLgFrm->setUsuario(moduleContext().gStUsuario);
    }
    // The window's own notes: the glyph says whether there are any.
    NotasQuorva->setGlyphFor(NotasQuorva->ExistenNotas());
}

// Rebuilds the statement from the text the window began with, so conditions of earlier calls do
// not pile up. "SELECT * FROM T" with company 3 and " AND 1=0" becomes "SELECT * FROM T WHERE
// COD_EMPR = 3 AND 1=0". The caller must bring a connecting word that fits and set m_qbeCodEmpr
// before. A dataset of another class is closed and not opened again.
void TfrmFormaMaestro::Qquery(const QString &pStConsulta)
{
    auto *ds = qobject_cast<SClientDataSet *>(masterDataSet());
    if (!ds) {
        if (masterDataSet())
            masterDataSet()->close();
        return;
    }
    ds->close();
    QString text = m_sqlOrig.trimmed();
    const QString code = m_qbeCodEmpr.trimmed();
    if (!code.isEmpty() && code != QLatin1String("0"))
        text += (m_sqlHasWhere ? QStringLiteral(" AND ") : QStringLiteral(" WHERE ")) +
                QStringLiteral("COD_EMPR = ") + code;
    ds->setCommandText(text.trimmed() + pStConsulta);
    ds->open();
}

// Opens the master dataset in one of two ways. Without an initial filter, cmbEmpresaChange opens
// it without rows and waits for a query. With a filter, the statement gets the company and the
// filter's condition, and a new record is started when there is none to show.
void TfrmFormaMaestro::openMaster()
{
    ModuleContext &ctx = moduleContext();
    FrameworkContext &fc = frameworkContext();
    DataSet *ds = masterDataSet();
    auto *sds = qobject_cast<SClientDataSet *>(ds);
    // What the query button keeps as the base of every rewrite.
    m_sqlOrig = sds ? sds->commandText() : QString();
    m_sqlHasWhere = m_sqlOrig.contains(QLatin1String("WHERE"), Qt::CaseInsensitive);
    // The query button keeps the same base: initialised before the company filter or an empty first
    // opening changes the command text, so its rewrites never carry them along.
    DBQbe1->Dataset = ds;
    DBQbe1->Tag = m_sqlHasWhere ? 1 : 0;
    DBQbe1->Inicializar(fc.gBoAuditor);
    cmbEmpresaChange();
    if (!ds)
        return;
    if (!fc.gBoFiltroInicial) {
        if (!ds->isActive())
            ds->open();
        // The auditor sees the three audit columns as well. They are added where the grid has a
        // column list of its own, and a column already in it is not added twice.
        if (fc.gBoAuditor && DBGFrm->dataModel()->hasCustomColumns()) {
            QList<DbGridColumn> columns = DBGFrm->dataModel()->givenColumns();
            for (const char *name : {"act_usua", "act_hora", "act_esta"})
                if (DBGFrm->columnOf(QLatin1String(name)) < 0)
                    columns << DbGridColumn{
                        QString::fromLatin1(name).toUpper(), {}, -1, Colors::Window, true, true};
            DBGFrm->setColumns(columns);
        }
        return;
    }
    // cmbEmpresaChange returned before its query because of the initial filter, so the company
    // condition is added here. It also supplies the WHERE that the filter, which begins with AND,
    // needs before it.
    if (sds) {
        sds->setCommandText(
            sds->commandText().trimmed() +
            (m_sqlHasWhere ? QStringLiteral(" AND COD_EMPR = ") : QStringLiteral(" WHERE COD_EMPR = ")) +
            ctx.gStCodEmpr);
    }
    const QString filter = ctx.gStFiltroInicial.trimmed();
    QString condition;
    // In a plain filter the bars stand for blanks: "AND|COD_EMPL=7" becomes "AND COD_EMPL=7".
    if (!filter.contains(QLatin1String("COD_FLUJ="))) {
        condition = QString(filter).replace(u'|', u' ');
    } else {
        // A window opened by the workflow: "AND|CAS_CONT=n|AND|COD_FLUJ=f[|AND|COD_EMPL=e]".
        const QStringList parts = filter.split(u'|');
        auto numberAfterEquals = [](const QString &part) -> std::optional<qint64> {
            const int eq = part.indexOf(u'=');
            const QString digits = eq < 0 ? QString() : part.mid(eq + 1).trimmed();
            bool ok = !digits.isEmpty();
            for (QChar c : digits)
                ok = ok && c.isDigit();
            return ok ? std::optional<qint64>(digits.toLongLong()) : std::nullopt;
        };
        // Splitting "AND|CAS_CONT=5|AND|COD_FLUJ=12|AND|COD_EMPL=7" puts the flow at index 3 and
        // the employee at index 5, and the employee is read when there are exactly six parts. A
        // part whose value is empty or has something besides digits gives no number and is passed
        // over.
        if (parts.size() > 3)
            if (const auto flow = numberAfterEquals(parts.at(3))) {
                SetCodFluj(Variant(static_cast<int>(*flow)));
                // Repeated because the first call in FormCreate ran before the flow of this window
                // was known.
                applyPermissions();
            }
        if (parts.size() == 6)
            if (const auto employee = numberAfterEquals(parts.at(5)))
                FWFCodEmpl = Variant(static_cast<double>(*employee));
        const int at = filter.indexOf(QLatin1String("COD_FLUJ="));
        // The five characters cut off before COD_FLUJ= are "|AND|". In
        // "AND|CAS_CONT=5|AND|COD_FLUJ=12" the name begins at index 19, so the first 14 characters
        // remain: "AND|CAS_CONT=5". The lower limit of 0 covers a filter that begins with the
        // flow.
        QString cut = filter.left(std::max(0, at - 5));
        if (FWFRegExis && !filter.contains(QLatin1String("CAS_CONT=0"))) {
            // The window continues the record of an earlier case: the record to show is the one of the
            // case that depends on the case the filter names.
            const int eq = filter.indexOf(u'=');
            // The case number lies between the first equals sign and the second bar. In
            // "AND|CAS_CONT=5|AND|COD_FLUJ=12" these are at 12 and 14, which leaves "5". Without a
            // second bar the rest of the text is taken.
            const int second = filter.indexOf(u'|', filter.indexOf(u'|') + 1);
            const QString given = eq < 0 ? QString() : filter.mid(eq + 1, second < 0 ? -1 : second - eq - 1);
            bool ok = false;
            const qint64 caseNumber = given.trimmed().toLongLong(&ok);
            const Variant dependent =
                ok ? casoDependiente(Variant(static_cast<int>(caseNumber))) : Variant::null();
            const int cutSecond = cut.indexOf(u'|', cut.indexOf(u'|') + 1);
            // Puts the dependent case in place of the given one and keeps whatever followed the
            // second bar. If case 8 depends on case 5, "AND|CAS_CONT=5" becomes "AND|CAS_CONT=8".
            // Without a dependent case the number is 0.
            cut = QStringLiteral("AND|CAS_CONT=") +
                  QString::number(dependent.isNullOrEmpty() ? 0 : static_cast<qint64>(dependent.toDouble())) +
                  (cutSecond < 0 ? QString() : cut.mid(cutSecond));
            condition = cut.trimmed().replace(u'|', u' ');
        } else if (FWFRegExis) {
            condition = condicionRegistroInicial(filter);
        } else {
            condition = cut.trimmed().replace(u'|', u' ');
        }
    }
    if (sds)
        sds->setCommandText(sds->commandText() + QStringLiteral(" ") + condition);
    ds->open();
    const bool workflow = !FCodFluj.isNull();
    // When there is no record to show, a new one is started and filled from the filter, so the
    // clerk begins with the values the window was opened for.
    if (GBoUseWorkFlowW ? needsNewRecord(*ds) : ds->isEmpty()) {
        ds->insert();
        if (workflow)
            if (Field *user = ds->findField(QStringLiteral("ACT_USUA")))
                user->setValue(ctx.gStUsuario);
        // The defaults go in before the filter's pairs, so a value named in the filter replaces a
        // default for the same field.
        ValoresDefectoFlujo();
        QString rest = condition;
        bool more = true;
        // Works on a copy, because HallarVariyValor shortens the text it reads; condition "AND
        // CAS_CONT=5" gives one round, with CAS_CONT and 5. In a workflow window a name must have
        // eight characters, as CAS_CONT and COD_EMPL do. A name the dataset does not know is
        // passed over.
        while (more) {
            QString name, value;
            HallarVariyValor(rest, more, name, value);
            if (name.isEmpty() || (workflow && name.size() != 8))
                continue;
            if (Field *f = ds->findField(name))
                f->setAsString(value);
        }
    }
    // The case of the record the window opened on.
    if (Field *caseField = ds->findField(QStringLiteral("CAS_CONT")))
        SetCasCont(caseField->value());
    // Cleared at the end, because the first call of cmbEmpresaChange had to see it set. From now
    // on a change of company runs its whole course.
    fc.gBoFiltroInicial = false;
}

// Makes the selected company the working one: company data, application tag, insert button, master
// statement, server and datasets. During a start with an initial filter it stops after the company
// data, since openMaster builds the statement itself.
void TfrmFormaMaestro::cmbEmpresaChange()
{
    ModuleContext &ctx = moduleContext();
    FrameworkContext &fc = frameworkContext();
    const QString code = cmbEmpresa->codigo();
    m_qbeCodEmpr = code;
    DBQbe1->FCodEmpr = code;
    CdsGnEmpre->close();
    // The parameter has to be set while the dataset is closed and before it is opened, since the
    // opening sends it.
    CdsGnEmpre->paramByName(QStringLiteral("PSM_COD_EMPR")).value = Variant(static_cast<int>(code.toInt()));
    CdsGnEmpre->open();
    if (fc.gBoFiltroInicial)
        return;
    if (code != QLatin1String("0")) {
        ctx.gStCodEmpr = code;
        setApplicationTag(code.toInt());
        // The tag remembers the insert button while company 0 is selected: 0 means untouched, 1
        // that it was visible and has been hidden, 2 that it was already missing. Coming back to a
        // company shows the button again for 1 alone, so a clerk who may not insert does not gain
        // it.
        if (m_navigatorTag != 0) {
            if (m_navigatorTag == 1)
                QNvgdrFrm->setVisibleButtons(QNvgdrFrm->VisibleButtons().insert(TQNavegador::nbInsert));
            m_navigatorTag = 0;
        }
        // The condition 1=0 opens the dataset with its columns and no rows, so changing the
        // company does not fetch its records until a query is made.
        Qquery(QStringLiteral(" AND 1=0"));
        setStatusColour(code == ctx.gStCodEmprInicial ? Colors::BtnFace : Colors::InfoBk);
    } else {
        setApplicationTag(0);
        if (m_navigatorTag == 0) {
            m_navigatorTag = QNvgdrFrm->VisibleButtons().contains(TQNavegador::nbInsert) ? 1 : 2;
            QNvgdrFrm->setVisibleButtons(QNvgdrFrm->VisibleButtons().remove(TQNavegador::nbInsert));
        }
        // For code 0 Qquery adds no company condition, so whether AND or WHERE is right depends on
        // the original statement. In the other branch the company condition has already brought
        // the WHERE.
        Qquery(m_sqlHasWhere ? QStringLiteral(" AND 1=0") : QStringLiteral(" WHERE 1=0"));
    }
    // Reads the tag that was just set, so the server and the client datasets of this form get the
    // same company number as the rest of the process.
    VariantList args{Variant(VariantList{applicationTag()})};
    DCOMCnction->AppServer().call(QStringLiteral("AsignaEmpresa"), args);
    for (SClientDataSet *ds : findChildren<SClientDataSet *>())
        ds->setCompany(applicationTag());
    if (auto *sds = qobject_cast<SClientDataSet *>(masterDataSet()))
        fc.gStSqlMaestro = sds->commandText();
}

void TfrmFormaMaestro::setStatusColour(ColorValue colour)
{
    // pnlMotor is left out on purpose of this list, since its colour shows the database engine and
    // not the company.
    for (QWidget *w : std::initializer_list<QWidget *>{Panel4, PD, pnlUsuario, pnlPrograma, pnlEmpresa}) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, Colors::toQColor(colour));
        w->setPalette(pal);
    }
}

void TfrmFormaMaestro::CambiarAltura(int Alto)
{
    setMaximumHeight(masterFormMaximumHeight(Alto, workflowPanelHeight()));
}

void TfrmFormaMaestro::CambiarTamano(int Alto, int Ancho)
{
    CambiarAltura(Alto);
    // Two pixels less than the given width, and not below 0, because Qt does not accept a negative
    // maximum size.
    setMaximumWidth(std::max(Ancho - 2, 0));
}

void TfrmFormaMaestro::AjustarResolucion(QWidget *Frm)
{
    // Applies when the initial filter named CAS_CONT and the screen is lower than 1440 pixels;
    // contextValues must have run before. In other windows the font stays as it is.
    QScreen *screen = Frm->screen() ? Frm->screen() : QGuiApplication::primaryScreen();
    if (!FExisPCasCont || !screen || screen->geometry().height() >= 1440)
        return;
    // Scaling a window by a factor is the font's business in Qt: the layouts follow the font. Below 8
    // points a clerk can no longer read the record (a 1024-pixel screen would give 5), so the font stops
    // there and the scroll box takes what does not fit.
    const double factor = screen->geometry().width() / 1600.0;
    QFont f = Frm->font();
    // On a screen 1280 wide the factor is 0.8: a 12-point font becomes 9.6, while an 8-point one
    // would be 6.4 and stays at 8. A font that is already smaller than 8 keeps its size instead of
    // shrinking. On a screen 1920 wide the factor of 1.2 enlarges it.
    f.setPointSizeF(std::max(f.pointSizeF() * factor, std::min(f.pointSizeF(), 8.0)));
    Frm->setFont(f);
}

void TfrmFormaMaestro::MostrarAdmonTareas()
{
    sendToAdmon(frameworkContext().gHwndAdmon, 1029, winId());
}

// ---- record operations --------------------------------------------------------------------------------

void TfrmFormaMaestro::SpeedButton1Click()
{
    // Flips together with the view: a grid that takes the focus is set to NoFocus while the record
    // view is up and gets StrongFocus back on the next switch.
    DBGFrm->setFocusPolicy(DBGFrm->focusPolicy() == Qt::NoFocus ? Qt::StrongFocus : Qt::NoFocus);
    if (ScBFrm->isVisible()) {
        ScBFrm->hide();
        DBGFrm->show();
        DBGFrm->setFocus();
    } else {
        DBGFrm->hide();
        ScBFrm->show();
        ScBFrm->setFocus();
    }
}

void TfrmFormaMaestro::Tabla1Click()
{
    ScBFrm->setVisible(!ScBFrm->isVisible());
    // Reads the state the line before has just set, so while the window is on screen one of the
    // two views shows and the other does not.
    DBGFrm->setVisible(!ScBFrm->isVisible());
}

void TfrmFormaMaestro::DBGFrmDblClick()
{
    SpeedButton1Click();
}

void TfrmFormaMaestro::DBQbe1Click()
{
    // The report, graph and Word lists are built on the first click.
    if (Bandera) {
        Bandera = false;
        LlenarReportesDinamicos();
        LlenarGraficas();
        LlenarCombinacionWord();
    }
    DBGFrm->setFocusPolicy(DBGFrm->focusPolicy() == Qt::NoFocus ? Qt::StrongFocus : Qt::NoFocus);
    ScBFrm->hide();
    DBGFrm->show();
    DBGFrm->setFocus();
    DBGFrm->viewport()->update();
}

void TfrmFormaMaestro::SpeedButton2Click()
{
    DataSet *ds = masterDataSet();
    if (!ds || !ds->isActive())
        return;
    gBoCopyPaste = true;
    VariantList &record = copiedRecord();
    // A new copy replaces the previous one. The values of calculated fields are stored too,
    // although pasting skips them, because leaving them out would shift the positions by which
    // SpeedButton4Click finds the values.
    record.clear();
    for (Field *f : ds->fields())
        record.append(f->value());
}

// The time comes from the server's clock, so stamps from different workstations can be compared.
// Each call is a round trip to the server.
Variant TfrmFormaMaestro::serverTime()
{
    return DCOMCnction->AppServer().call(QStringLiteral("BuscarFechaServidor"));
}

// Starts a new record and fills it from the shared copy by field position. Changes still pending
// in the current record are cancelled first. The audit fields get the working user, the server's
// time and state A instead of the copied stamp. Fields beyond the end of the copy keep their
// defaults, so an empty copy gives a new record with the stamp alone.
void TfrmFormaMaestro::SpeedButton4Click()
{
    DataSet *ds = masterDataSet();
    if (!ds || !ds->isActive())
        return;
    if (ds->isEditing())
        ds->cancel();
    ds->insert();
    const VariantList &record = copiedRecord();
    const QString user = moduleContext().gStUsuario;
    for (Field *f : ds->fields()) {
        const QString name = f->fieldName().toUpper();
        try {
            if (name == QLatin1String("ACT_USUA"))
                f->setValue(user);
            else if (name == QLatin1String("ACT_HORA"))
                f->setValue(serverTime());
            else if (name == QLatin1String("ACT_ESTA"))
                f->setValue(QStringLiteral("A"));
            else if (f->index() < record.size() && !f->isCalculated())
                f->setValue(record.at(f->index()));
        } catch (const EAbort &) {
            // EAbort stops the whole paste and goes on to guarded, which ends the action without a
            // message, unlike a single refused value.
            throw;
        } catch (const Exception &) {
            // A field that refuses the copied value keeps its default; the rest are still taken.
        }
    }
}

// Copies the record and empties its fields, leaving it in edit state: nothing is deleted or posted
// here, so the clerk can still cancel. The copy is complete before the first field is cleared, and
// a field that refuses to be cleared keeps its value.
void TfrmFormaMaestro::SpbCortarClick()
{
    DataSet *ds = masterDataSet();
    if (!ds || !ds->isActive())
        return;
    ds->edit();
    VariantList &record = copiedRecord();
    record.clear();
    for (Field *f : ds->fields())
        record.append(f->value());
    gBoCopyPaste = true;
    for (Field *f : ds->fields()) {
        try {
            if (!f->isCalculated())
                f->clear();
        } catch (const Exception &) {
        }
    }
    if (auto *edit = qobject_cast<QLineEdit *>(QApplication::focusWidget()))
        edit->cut();
}

void TfrmFormaMaestro::AfterOpenMaestro(DataSet &dataSet)
{
    // N takes the automatic editing away; any other content of the letter, also an empty one,
    // leaves it on. An empty dataset has no record to edit, so it is switched off there and the
    // edit button with it.
    dtsFrm->setAutoEdit(frameworkContext().gStPermModifica != N);
    if (dataSet.isEmpty()) {
        QNvgdrFrm->button(TQNavegador::nbEdit)->setEnabled(false);
        dtsFrm->setAutoEdit(false);
    }
    Panel4->setText(QString::number(dataSet.recordCount()));
    // Comes last, so the descendant's handler finds the edit state and the record count settled
    // and may change them.
    if (m_descendantAfterOpen)
        m_descendantAfterOpen(dataSet);
}

void TfrmFormaMaestro::dtsFrmDataChange()
{
    DataSet *ds = masterDataSet();
    if (ds && ds->isActive()) {
        // Repeats the rule of AfterOpenMaestro because a dataset may become empty, or stop being
        // so, while it stays open, for example when its last record is deleted.
        dtsFrm->setAutoEdit(frameworkContext().gStPermModifica != N);
        if (ds->isEmpty()) {
            QNvgdrFrm->button(TQNavegador::nbEdit)->setEnabled(false);
            dtsFrm->setAutoEdit(false);
        }
        Panel4->setText(QString::number(ds->recordCount()));
    }
    refreshAudit();
}

void TfrmFormaMaestro::refreshAudit()
{
    DataSet *ds = masterDataSet();
    // A closed dataset or a missing column gives null, and the matching box is then cleared
    // instead of keeping the stamp of another record.
    auto value = [ds](const char *name) -> Field * {
        return ds && ds->isActive() ? ds->findField(QLatin1String(name)) : nullptr;
    };
    Field *usua = value("ACT_USUA");
    Field *hora = value("ACT_HORA");
    Field *esta = value("ACT_ESTA");
    act_usua->setText(usua ? usua->asString() : QString());
    act_hora->setText(hora ? hora->displayText() : QString());
    const QString state = esta ? esta->asString() : QString();
    const QString letters[] = {QStringLiteral("A"), QStringLiteral("M"), QStringLiteral("T")};
    for (int i = 0; i < 3; ++i) {
        // Qt does not let an exclusive radio button be unchecked directly. Exclusivity is lifted
        // for the moment of the change, so a state other than A, M or T can leave the three of
        // them unchecked.
        act_estaItems[i]->setAutoExclusive(false);
        act_estaItems[i]->setChecked(state == letters[i]);
        act_estaItems[i]->setAutoExclusive(true);
    }
}

// Asks for confirmation, checks the workflow and then lets the descendant decide. Abort leaves the
// method by an exception, so the steps after it, the descendant's handler included, do not run.
void TfrmFormaMaestro::BeforeDeleteMaestro(DataSet &dataSet)
{
    if (dialogs().confirmation(QStringLiteral("Eliminar Registro ?"), QStringLiteral("Confirmación"),
                               ConfirmButtons::OkCancel) != DialogAnswer::Ok)
        Abort();
    const Variant caseNumber = CasCont();
    // A window without a case, or with case 0, has no task to look for and saves the query.
    if (!caseNumber.isNullOrEmpty() && caseNumber.toDouble() > 0) {
        // A case that still has a task in the workflow keeps its record.
        CdsTemporal->close();
        CdsTemporal->setCommandText(QStringLiteral(" SELECT *  FROM WF_NTARE  WHERE CAS_CONT =:PCASCONT "));
        CdsTemporal->paramByName(QStringLiteral("PCASCONT")).value =
            Variant(static_cast<int>(caseNumber.toDouble()));
        CdsTemporal->open();
        // The answer is kept and the dataset closed before the message opens, so the scratch
        // dataset is not held open while the clerk reads it.
        const bool hasTask = !CdsTemporal->isEmpty();
        CdsTemporal->close();
        if (hasTask) {
            dialogs().error(
                QStringLiteral("El Registro a Borrorar posee una Tarea de Flujos en WF_NTARE.  ") +
                    QStringLiteral("\r No se Puede Borrar "),
                QString());
            Abort();
        }
    }
    if (m_descendantBeforeDelete)
        m_descendantBeforeDelete(dataSet);
}

void TfrmFormaMaestro::BeforePostMaestro(DataSet &dataSet)
{
    // The list may hold entries for several datasets, and those of other ones are passed over. The
    // server time is set for a dataset that has an entry here, before the entry's handler runs, so
    // the handler can rely on it or replace it. The descendant's handler follows after the whole
    // list.
    for (const BeforePostEntry &entry : std::as_const(ListaBeforePost)) {
        if (entry.dataSet != &dataSet)
            continue;
        if (Field *hora = dataSet.findField(QStringLiteral("ACT_HORA")))
            hora->setValue(serverTime());
        if (entry.handler)
            entry.handler(dataSet);
    }
    if (m_descendantBeforePost)
        m_descendantBeforePost(dataSet);
}

// Keeps the Down key, and Tab in the last column, from going past the last record when the clerk
// may not insert. A record that is being edited is left alone, because moving away would post it
// or lose its changes.
void TfrmFormaMaestro::DBGFrmKeyDown(QKeyEvent *event, bool &handled)
{
    DataSet *ds = masterDataSet();
    if (frameworkContext().gStPermAdiciona != N || !ds || !ds->isActive() || ds->isEditing())
        return;
    const bool lastColumn = DBGFrm->currentIndex().column() == DBGFrm->dataModel()->columnCount() - 1;
    if (event->key() != Qt::Key_Down && !(event->key() == Qt::Key_Tab && lastColumn))
        return;
    // Finds out whether there is a next record by going there and back, with the controls disabled
    // so the screen does not follow. On record 3 of 5 it goes to 4 and back to 3 and the key keeps
    // its effect. On record 5 the dataset reports its end, so there is no step back and the key is
    // swallowed.
    ds->disableControls();
    ds->next();
    const bool atEnd = ds->eof();
    if (!atEnd)
        ds->prior();
    ds->enableControls();
    if (atEnd)
        handled = true; // no new row is appended for a clerk who may not insert
}

// ---- grid colours, jump list, sum -------------------------------------------------------------------

void TfrmFormaMaestro::CustomColor(const QString &item)
{
    // The code for the focus colour is not tested: anything other than A or B starts the dialog
    // with FColorF.
    ColorValue current = item == QLatin1String("A")   ? DBGFrm->FColorA
                         : item == QLatin1String("B") ? DBGFrm->FColorB
                                                      : DBGFrm->FColorF;
    const QColor chosen = chooseColour ? chooseColour(Colors::toQColor(current)) : QColor();
    if (!chosen.isValid())
        return;
    DBGFrm->EstablecerColores(false, item, Variant(static_cast<int>(Colors::fromQColor(chosen))));
    // Marks the colours as changed, which makes FormClose ask whether to save them. A cancelled
    // dialog returns earlier and leaves the mark as it was.
    frameworkContext().gBoColoresGrilla = true;
}

void TfrmFormaMaestro::DesactivarColores1Click()
{
    // With the first argument true both row colours become the same and the focus colour stays.
    // This counts as a change too, so it can be saved like a chosen colour.
    DBGFrm->EstablecerColores(true, QStringLiteral("G"), Variant::null());
    frameworkContext().gBoColoresGrilla = true;
}

void TfrmFormaMaestro::ColoresDefault1Click()
{
    DBGFrm->EstablecerColores(false, QStringLiteral("G"), Variant::null());
    frameworkContext().gBoColoresGrilla = true;
}

void TfrmFormaMaestro::SaveGridColours()
{
    IniFile ini(textosIni());
    // Written in the form colourFromString can read, a name or a number, so LoadGridColours gets
    // the same three colours back.
    ini.writeString(QStringLiteral("GRILLA"), QStringLiteral("ColorFilaA"), colourToString(DBGFrm->FColorA));
    ini.writeString(QStringLiteral("GRILLA"), QStringLiteral("ColorFilaB"), colourToString(DBGFrm->FColorB));
    ini.writeString(QStringLiteral("GRILLA"), QStringLiteral("ColorFoco"), colourToString(DBGFrm->FColorF));
}

void TfrmFormaMaestro::LoadGridColours()
{
    // The colours a clerk saved come back when the window opens again; a value that is no colour is
    // ignored and the window's own colour stays.
    IniFile ini(textosIni());
    auto read = [&ini](const char *key, ColorValue &target) {
        const QString text = ini.readString(QStringLiteral("GRILLA"), QLatin1String(key));
        if (const auto colour = colourFromString(text); !text.isEmpty() && colour)
            target = *colour;
    };
    read("ColorFilaA", DBGFrm->FColorA);
    read("ColorFilaB", DBGFrm->FColorB);
    read("ColorFoco", DBGFrm->FColorF);
    DBGFrm->viewport()->update();
}

void TfrmFormaMaestro::buildColumnJumpList()
{
    // Deleting an action also takes it out of its menu. The list can therefore be built again
    // after the columns change, without leaving the old entries behind.
    for (QAction *a : std::as_const(m_jumpItems))
        delete a;
    m_jumpItems.clear();
    QStringList titles;
    for (int c = 0; c < DBGFrm->dataModel()->columnCount(); ++c)
        titles << DBGFrm->dataModel()->headerData(c, Qt::Horizontal).toString();
    std::sort(titles.begin(), titles.end(),
              [](const QString &a, const QString &b) { return QString::localeAwareCompare(a, b) < 0; });
    m_jumpItems << PpMGrilla->addSeparator();
    for (const QString &title : std::as_const(titles)) {
        QString caption = title;
        // A single ampersand in a menu text would mark a shortcut letter and not be shown, so it
        // is doubled: "Costo & Gasto" is stored as "Costo && Gasto". The replacement changes the
        // string in place, hence the copy in caption.
        QAction *a = PpMGrilla->addAction(caption.replace(u'&', QLatin1String("&&")));
        connect(a, &QAction::triggered, this,
                [this, a] { guarded([this, a] { SetupColumnaGrilla(a->text()); }); });
        m_jumpItems << a;
    }
}

void TfrmFormaMaestro::SetupColumnaGrilla(const QString &caption)
{
    QString title = caption.trimmed();
    // Undoes the doubling made by buildColumnJumpList: one ampersand is removed, so "Costo &&
    // Gasto" becomes "Costo & Gasto" and equals the column title again.
    const int amp = title.indexOf(u'&');
    if (amp >= 0)
        title.remove(amp, 1);
    for (int c = 0; c < DBGFrm->dataModel()->columnCount(); ++c) {
        if (DBGFrm->dataModel()->headerData(c, Qt::Horizontal).toString().trimmed() == title) {
            // The current row is kept and just the column changes. A grid without a current cell
            // answers -1, which becomes row 0. Of several columns with the same title the first
            // one is taken.
            const int row = std::max(DBGFrm->currentIndex().row(), 0);
            DBGFrm->setCurrentIndex(DBGFrm->dataModel()->index(row, c));
            return;
        }
    }
}

// Adds up the column the clerk is in, on the server and with the conditions of the master
// statement, so the result covers the rows of the query and not merely those on screen. The
// focused field editor or grid decides the column; with the focus elsewhere nothing happens.
void TfrmFormaMaestro::SumatoriaColumna()
{
    DataSet *ds = masterDataSet();
    if (!ds || !ds->isActive() || ds->isEmpty())
        return;
    Field *field = nullptr;
    QWidget *active = QApplication::focusWidget();
    if (auto *edit = qobject_cast<DbEdit *>(active))
        field = edit->field();
    else if (auto *grid = qobject_cast<DbGrid *>(active))
        field = grid->dataModel()->columnField(grid->currentIndex().column());
    if (!field)
        return;
    if (!isNumberField(field))
        throw Exception(QStringLiteral("Funcionalidad No Aplica Para Este Tipo de Dato!!!"));
    // A calculated field has no column on the server that could be summed, so the method ends
    // without a message.
    if (field->isCalculated())
        return;
    auto *sds = qobject_cast<SClientDataSet *>(ds);
    QString text = sds ? sds->commandText() : QString();
    // The part of the master statement from its FROM on is kept and the column list replaced:
    // "select * from T WHERE COD_EMPR = 3" for field SAL gives " SELECT sum(SAL) from T WHERE
    // COD_EMPR = 3".
    int from = text.indexOf(QLatin1String("from"));
    if (from < 0)
        from = text.indexOf(QLatin1String("FROM"));
    const QString tail = from < 0 ? text : text.mid(from);
    CdsTemporal->close();
    CdsTemporal->setCommandText(QStringLiteral(" SELECT sum(") + field->fieldName() + QStringLiteral(") ") +
                                tail);
    // The conditions taken over may contain parameters, and the scratch dataset has its own set of
    // them. The values are copied by name before it is opened.
    if (sds)
        for (const Param &p : sds->params())
            for (Param &q : CdsTemporal->params())
                if (q.name.compare(p.name, Qt::CaseInsensitive) == 0)
                    q.value = p.value;
    CdsTemporal->open();
    const Variant sum = CdsTemporal->isEmpty() ? Variant::null() : CdsTemporal->field(0)->value();
    CdsTemporal->close();
    // SQL gives null for the sum of no rows or of null values alone; in that case no message is
    // shown.
    if (!sum.isNullOrEmpty())
        dialogs().information(field->displayLabel() + QStringLiteral(" : ") +
                              formatFloat(QStringLiteral("#,###.##"), sum.toDouble()));
}

void TfrmFormaMaestro::Calculadora()
{
    // A program set in calculatorProgram goes before the search; otherwise the first one of the
    // list that is installed is used. It is started detached, so it stays open when this window
    // closes.
    QString program = calculatorProgram;
    if (program.isEmpty())
        for (const char *candidate :
             {"gnome-calculator", "kcalc", "galculator", "mate-calc", "xcalc", "qalculate-gtk"}) {
            program = QStandardPaths::findExecutable(QLatin1String(candidate));
            if (!program.isEmpty())
                break;
        }
    if (program.isEmpty() || !QProcess::startDetached(program, {}))
        throw Exception(QStringLiteral("No se encontró una calculadora instalada en este equipo."));
}

// ---- keys, hints, closing, errors ---------------------------------------------------------------------

void TfrmFormaMaestro::keyPressEvent(QKeyEvent *event)
{
    TFrmCliAncestro::keyPressEvent(event);
}

bool TfrmFormaMaestro::eventFilter(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    // isAncestorOf stops at the border of a window, so dialogs opened over this form are not
    // counted as its own, even when the form is their parent. Their keys and hints go on
    // undisturbed.
    const bool ours = w && (w == this || isAncestorOf(w));
    if (!ours)
        return TFrmCliAncestro::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter:
        if (!w->toolTip().isEmpty())
            PD->setText(w->toolTip());
        break;
    case QEvent::Leave:
        // Only a widget with a hint has changed the status line, so leaving one without a hint
        // leaves the text alone.
        if (!w->toolTip().isEmpty()) {
            QToolTip::hideText();
            PD->setText(footerText());
        }
        break;
    case QEvent::FocusOut: {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // Leaving a date of the audit filter checks it; a menu or another window taking the focus for a
        // moment is no leaving.
        if ((watched == EdtFecIfil || watched == EdtFecFfil) && watched && reason != Qt::PopupFocusReason &&
            reason != Qt::ActiveWindowFocusReason)
            dateFilterExit(static_cast<QLineEdit *>(watched));
        break;
    }
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched && (watched == EdtFecIfil || watched == EdtFecFfil) && dateFilterKey(key))
            return true;
        if (watched == DBGFrm) {
            bool handled = false;
            // An exception must not travel through Qt's event dispatch, so the check runs inside
            // guarded. If it fails, handled stays false and the key goes its normal way.
            guarded([&] { DBGFrmKeyDown(key, handled); });
            if (handled)
                return true;
            // Letters typed into a column whose field is marked with tag 1 are upper case.
            Field *f = DBGFrm->dataModel()->columnField(DBGFrm->currentIndex().column());
            const QString text = key->text();
            if (f && f->tag() == 1 && text.size() == 1 && text.at(0) >= u'a' && text.at(0) <= u'z') {
                // The letter is sent again as its upper-case form and the original is dropped by
                // returning true. The new event passes through this filter too, but "A" lies
                // outside a to z, so it is not sent a second time.
                QKeyEvent upper(QEvent::KeyPress, key->key(), key->modifiers() | Qt::ShiftModifier,
                                text.toUpper());
                QCoreApplication::sendEvent(DBGFrm, &upper);
                return true;
            }
            break;
        }
        // FormKeyPress: Tab walks every control that takes the focus, except inside a data grid.
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && !qobject_cast<DbGrid *>(w) &&
            !qobject_cast<DbGrid *>(w->parentWidget())) {
            const bool back = key->key() == Qt::Key_Backtab || key->modifiers().testFlag(Qt::ShiftModifier);
            // Every control that can hold the focus is visited, also those left out of the tab order.
            QWidget *from = QApplication::focusWidget() ? QApplication::focusWidget() : w;
            // Walks the focus chain until it finds a usable control or is back at the start, which
            // ends the loop when there is no other one. Controls with a focus proxy are skipped,
            // as they would pass the focus to another widget.
            QWidget *next = from;
            do {
                next = back ? next->previousInFocusChain() : next->nextInFocusChain();
            } while (next && next != from &&
                     !(isAncestorOf(next) && next->isVisible() && next->isEnabled() &&
                       next->focusPolicy() != Qt::NoFocus && !next->focusProxy()));
            if (next && next != from)
                next->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            // Returned whether or not a control was found, so Qt's own Tab handling does not move
            // the focus a second time.
            return true;
        }
        break;
    }
    default:
        break;
    }
    return TFrmCliAncestro::eventFilter(watched, event);
}

void TfrmFormaMaestro::closeEvent(QCloseEvent *event)
{
    // Comes before the base class handles the event, so that the question about the colours and
    // the call to the server are made while the window is still in place.
    FormClose();
    TFrmCliAncestro::closeEvent(event);
}

// Runs once, however many close events arrive. It offers to save changed colours and reports the
// program's exit to the server if the connection is up.
void TfrmFormaMaestro::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    if (frameworkContext().gBoColoresGrilla &&
        dialogs().confirmation(QStringLiteral("Desea Guardar La Nueva Configuración de Colores de La Grilla"),
                               QString(), ConfirmButtons::YesNo) == DialogAnswer::Yes) {
        // Guarded on its own, so a settings file that cannot be written is reported and the exit
        // is still sent to the server.
        guarded([this] { SaveGridColours(); });
    }
    // The mark is shared by the windows of the process. Clearing it, whatever the answer was,
    // keeps the next window from asking about the changes made in this one.
    frameworkContext().gBoColoresGrilla = false;
    try {
        if (DCOMCnction->Connected()) {
            VariantList args{moduleContext().gStPrograma};
            DCOMCnction->AppServer().call(QStringLiteral("ActualizarSalidas"), args);
        }
    } catch (...) {
        // Leaving the program must not fail because the server could not record it.
    }
}

// The common way from a user action to the code behind it. EAbort means the action was called off
// and ends it without a message; other exceptions go to ApplicationEventsException. What that
// method throws again, lack of memory, passes on to the caller.
void TfrmFormaMaestro::guarded(const std::function<void()> &action)
{
    try {
        action();
    } catch (const EAbort &) {
    } catch (const UnexpectedDialog &) {
        throw; // a test's script did not expect a question: let the test see it
    } catch (...) {
        ApplicationEventsException(std::current_exception());
    }
}

// Shows an error to the clerk through the error library, or in a plain dialog if the library does
// not load. The kind found by errorKind is passed along with the text.
void TfrmFormaMaestro::ApplicationEventsException(const std::exception_ptr &error)
{
    const QChar kind = errorKind(error);
    if (kind == u'R')
        std::rethrow_exception(error); // out of memory: nothing can be shown safely
    QString message;
    // An exception_ptr gives no access to its object, so the error is thrown a second time to read
    // its text. An error of an unknown type gets a fixed text, and a null pointer leaves the text
    // empty.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const Exception &e) {
        message = e.message();
    } catch (const std::exception &e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Error desconocido");
    }
    // A failed action may have left its waiting cursor in place. It is taken off before the
    // message appears; Qt ignores the call when there is no such cursor.
    QApplication::restoreOverrideCursor();
    const QString title = windowTitle();
    QString loadError;
    if (auto show = LibraryLoader::function<PGnMostrarErrorFn>(QStringLiteral("QVeError.dll"),
                                                               "PGnMostrarError", &loadError)) {
        // The library receives pointers to the UTF-16 data of title and message. Both strings are
        // local variables that live until the call returns, so they must not be replaced here by
        // temporary ones stored in a pointer beforehand.
        show(static_cast<quint64>(winId()), reinterpret_cast<const char16_t *>(title.utf16()), kind.unicode(),
             reinterpret_cast<const char16_t *>(message.utf16()), 0);
        return;
    }
    // Without the error library the clerk still learns what failed, after the library's own message.
    dialogs().error(QStringLiteral("No se ha sido posible cargar la librería de Errores: QVeError.dll.") +
                        QStringLiteral("\r") + message,
                    title);
}

} // namespace quorva
