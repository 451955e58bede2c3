/*
 * Drives the workflow panel of a record: it offers the next destinations of the current case and
 * moves the case on when the user applies one. Destinations arrive from the workflow service as
 * text and are kept as two parallel lists, captions in the combo box and process and state pairs
 * in m_procEsta. Applying validates, obtains a case number if there is none, saves the record,
 * registers the step, validates again and then deals with the document. Queries share one dataset,
 * Temporal, so a result must be read before the next lookup. Errors are thrown, and guarded shows
 * them at the button click.
 */
#include "UWfPanelInfo.h"

#include "platform/core/datetimeformat.h"
#include "platform/core/exception.h"
#include "platform/data/datasource.h"
#include "platform/data/field.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/icons.h"
#include "server/SClientDataSet.h"
#include "server/SDCOMConnection.h"
#include "workflow/wfservice.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quorva {

namespace {

// Read-only boxes take the window's colour, so nobody takes them for fields to type into.
void showAsReadOnly(QWidget *w)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    w->setPalette(p);
}

// Accepts the ASCII digits 0 to 9 and nothing else, so an empty text, a sign or a letter fails:
// "12" passes, while "", "-5" and "A" do not. The apply sequence relies on this to tell a numbered
// process from the destination "A" and from no destination. The length is not checked.
bool allDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Builds an SQL text literal by doubling the quotes inside it: O'Neil becomes 'O''Neil'. Both
// linkCases and the templates of validationParameters depend on this.
QString quoted(const QString &text)
{
    QString doubled = text;
    doubled.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

// A number as the suite writes it in a text: 1001 rather than 1001.0.
QString numberText(double value)
{
    return QString::number(value, 'g', 15);
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption, const char *icon = nullptr)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    if (icon)
        b->setIcon(icons::icon(QLatin1String(icon)));
    // Qt makes push buttons inside a dialog auto-default, so Enter could press whichever one has
    // the focus. With this off, Enter is left to a button that is explicitly made the default.
    b->setAutoDefault(false);
    return b;
}

} // namespace

// ---- observation dialog -----------------------------------------------------------------------------

TFrmWfObservaciones::TFrmWfObservaciones(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmWfObservaciones"));
    setWindowTitle(QStringLiteral("Observaciones"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    MemObservacion = new QPlainTextEdit(this);
    MemObservacion->setObjectName(QStringLiteral("MemObservacion"));
    layout->addWidget(MemObservacion);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    BtnAceptar = button(this, "BtnAceptar", QStringLiteral("&Aceptar"), "dbn_APLICAR");
    BtnAceptar->setDefault(true);
    BtnCancelar = button(this, "BtnCancelar", QStringLiteral("Cancelar"), "dbn_CANCELAR");
    buttons->addWidget(BtnAceptar);
    buttons->addWidget(BtnCancelar);
    layout->addLayout(buttons);
    connect(BtnAceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    resize(420, 240);
}

// Reads the editor directly, so the text is available after the dialog closes, whatever button
// closed it. newTask depends on that, because it uses the text even after a cancel.
QString TFrmWfObservaciones::text() const
{
    return MemObservacion->toPlainText();
}

void TFrmWfObservaciones::setText(const QString &text)
{
    MemObservacion->setPlainText(text);
}

// Turns the entry dialog into a viewer: the text can still be selected and copied, and with
// Cancelar hidden only one button is left to close it.
void TFrmWfObservaciones::setShowOnly()
{
    MemObservacion->setReadOnly(true);
    showAsReadOnly(MemObservacion);
    BtnCancelar->hide();
}

// ---- attached files ---------------------------------------------------------------------------------

TFrmWfAdjuntos::TFrmWfAdjuntos(const QList<Archivo> &archivos, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmWfAdjuntos"));
    setWindowTitle(QStringLiteral("Archivos Adjuntos del Flujo de Trabajo"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    LsvArchivos = new QTreeWidget(this);
    LsvArchivos->setObjectName(QStringLiteral("LsvArchivos"));
    LsvArchivos->setColumnCount(3);
    LsvArchivos->setHeaderLabels({QStringLiteral("Archivos"), QString(), QString()});
    // The hidden columns carry the file name and number of each row beside its visible caption, so
    // a selected row can be traced back to its record.
    LsvArchivos->setColumnHidden(1, true);
    LsvArchivos->setColumnHidden(2, true);
    LsvArchivos->setRootIsDecorated(false);
    // Each item is handed to the tree as its parent, which inserts it in list order and deletes it
    // later; no pointer has to be kept.
    for (const Archivo &a : archivos)
        new QTreeWidgetItem(LsvArchivos, {a.caption, a.name, a.number});
    if (LsvArchivos->topLevelItemCount() > 0)
        LsvArchivos->setCurrentItem(LsvArchivos->topLevelItem(0));
    layout->addWidget(LsvArchivos);
    auto *buttons = new QHBoxLayout;
    BtnVer = button(this, "BtnVer", QStringLiteral("&Ver"));
    BtnEliminar = button(this, "BtnEliminar", QStringLiteral("&Eliminar"));
    BtnCargar = button(this, "BtnCargar", QStringLiteral("&Cargar"));
    for (QPushButton *b : {BtnVer, BtnEliminar, BtnCargar}) {
        b->setEnabled(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    BtnCerrar = button(this, "BtnCerrar", QStringLiteral("C&errar"));
    buttons->addWidget(BtnCerrar);
    connect(BtnCerrar, &QPushButton::clicked, this, &QDialog::accept);
    layout->addLayout(buttons);
    resize(460, 280);
}

// ---- panel ------------------------------------------------------------------------------------------

TFrameWorkFlow::TFrameWorkFlow(QWidget *owner)
    : QFrame(owner)
    , m_openUrl([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("FrameWorkFlow"));
    setFrameShape(QFrame::StyledPanel);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    auto edit = [this](const char *name, int minWidth) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setReadOnly(true);
        // The box can be clicked to select and copy its text, but the Tab key skips it because
        // nothing can be typed there.
        e->setFocusPolicy(Qt::ClickFocus);
        e->setMinimumWidth(minWidth);
        showAsReadOnly(e);
        return e;
    };
    auto label = [this](const char *name, const QString &caption, QWidget *buddy) {
        auto *l = new QLabel(caption, this);
        l->setObjectName(QLatin1String(name));
        l->setBuddy(buddy);
        return l;
    };
    WEdtCodFluj = edit("WEdtCodFluj", 50);
    WEdtNomFluj = edit("WEdtNomFluj", 180);
    WEdtCodProc = edit("WEdtCodProc", 50);
    WEdtNomProc = edit("WEdtNomProc", 180);
    WCBProNext = new QComboBox(this);
    WCBProNext->setObjectName(QStringLiteral("WCBProNext"));
    WCBProNext->setEditable(false);
    WCBProNext->setMinimumWidth(230);
    // Sizes the box by its minimum contents length instead of its longest item, so a long caption
    // from the service does not stretch the panel when the list is reloaded.
    WCBProNext->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    LblWorkFlow = label("LblWorkFlow", QStringLiteral("WorkFlow"), WEdtCodFluj);
    LblProceso = label("LblProceso", QStringLiteral("Proceso Actual"), WEdtCodProc);
    LblDestino = label("LblDestino", QStringLiteral("Destino"), WCBProNext);

    WBtnAplica = button(this, "WBtnAplica", QStringLiteral("Aplicar"), "dbn_APLICAR");
    WBtnVerObs = button(this, "WBtnVerObs", QStringLiteral("Ver Observación"), "NOTAS");
    WBtnAdjuntos = button(this, "WBtnAdjuntos", QStringLiteral("Adjuntos"), "lista");
    WBtnVerDocu = button(this, "WBtnVerDocu", QStringLiteral("Ver Documento"), "presentacion");

    grid->addWidget(LblWorkFlow, 0, 0);
    grid->addWidget(WEdtCodFluj, 0, 1);
    grid->addWidget(WEdtNomFluj, 0, 2);
    grid->addWidget(LblProceso, 0, 3);
    grid->addWidget(WEdtCodProc, 0, 4);
    grid->addWidget(WEdtNomProc, 0, 5);
    grid->addWidget(LblDestino, 1, 0);
    grid->addWidget(WCBProNext, 1, 1, 1, 2);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {WBtnAplica, WBtnVerObs, WBtnAdjuntos, WBtnVerDocu})
        buttons->addWidget(b);
    buttons->addStretch();
    grid->addLayout(buttons, 1, 3, 1, 3);
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(5, 1);
    // The codes are short numbers; the names take what is left.
    WEdtCodFluj->setMaximumWidth(70);
    WEdtCodProc->setMaximumWidth(70);

    // The handlers report failure by throwing, and an exception must not travel through Qt's
    // signal delivery. That is why each button calls its handler through guarded rather than being
    // connected to it directly.
    connect(WBtnAplica, &QPushButton::clicked, this, [this] { guarded(&TFrameWorkFlow::WBtnAplicaClick); });
    connect(WBtnVerObs, &QPushButton::clicked, this, [this] { guarded(&TFrameWorkFlow::WBtnVerObsClick); });
    connect(WBtnAdjuntos, &QPushButton::clicked, this,
            [this] { guarded(&TFrameWorkFlow::WBtnAdjuntosClick); });
    connect(WBtnVerDocu, &QPushButton::clicked, this, [this] { guarded(&TFrameWorkFlow::WBtnVerDocuClick); });
}

TFrameWorkFlow::~TFrameWorkFlow() = default;

// Runs a button handler and ends any quorva exception here. EAbort means the user backed out, so
// it is dropped without a message; it has its own handler ahead of the general one so that it
// never reaches the error box. Other exception types are not caught.
void TFrameWorkFlow::guarded(void (TFrameWorkFlow::*handler)())
{
    try {
        (this->*handler)();
    } catch (const EAbort &) {
    } catch (const Exception &e) {
        dialogs().error(e.message());
    }
}

// Null when there is no data source, or when the source has no dataset. Callers must test the
// result before using a field.
DataSet *TFrameWorkFlow::dataSet() const
{
    return Datasource ? Datasource->dataSet() : nullptr;
}

// Runs a statement on the shared Temporal dataset and leaves it open for the caller to read and
// close. The previous result is closed first, so a reference from an earlier call then shows the
// new rows. Parameters are read after the statement is set and filled by position; surplus values
// are ignored, and parameters without a value are left as they are.
SClientDataSet &TFrameWorkFlow::lookup(const QString &statement, const VariantList &values)
{
    if (!Temporal)
        throw Exception(QStringLiteral("%1: no tiene un conjunto de datos temporal").arg(objectName()));
    Temporal->close();
    Temporal->setCommandText(statement);
    ParamList &params = Temporal->params();
    for (int i = 0; i < params.size() && i < values.size(); ++i)
        params[i].value = values.at(i);
    Temporal->open();
    return *Temporal;
}

// Returns the first column of the first row, or null when there are no rows. The value is taken
// before the dataset is closed, since the field has no current row afterwards.
Variant TFrameWorkFlow::lookupValue(const QString &statement, const VariantList &values)
{
    SClientDataSet &ds = lookup(statement, values);
    const Variant value = ds.isEmpty() ? Variant::null() : ds.fields().at(0)->value();
    ds.close();
    return value;
}

// The argument list is passed by non-const reference because the server can write answers into it;
// linkCases reads the error text back from there.
Variant TFrameWorkFlow::callServer(const QString &method, VariantList &args)
{
    if (!Connection)
        throw Exception(
            QStringLiteral("%1: no tiene conexión con el servidor de aplicaciones").arg(objectName()));
    return Connection->AppServer().call(method, args);
}

// An address set beforehand is used as it is. Otherwise the one registered for the company is
// looked up and stored. The flag is set even when that lookup finds nothing, so a missing address
// costs one query and not one per service call; if the query throws, the flag stays clear and the
// next call tries again.
QString TFrameWorkFlow::serviceAddress()
{
    if (UrlWebService.trimmed().isEmpty() && !m_urlResolved) {
        UrlWebService =
            varToStr(lookupValue(QStringLiteral(
                                     "SELECT WES_URLU FROM GN_WEBSE WHERE COD_EMPR = %1 AND TIP_SERV = 'W'")
                                     .arg(Empresa)))
                .trimmed();
        m_urlResolved = true;
    }
    return UrlWebService.trimmed();
}

// Makes a new proxy for each call. The first one may query the address through Temporal, so no
// lookup result may still be in use when this is called.
std::unique_ptr<workflow::ServiceSoap> TFrameWorkFlow::proxy()
{
    return workflow::CrearProxyServicioWf(false, serviceAddress());
}

// Finds the employee linked to the logged-in user. If the user has none, the panel's Empleado is
// used, and if that is empty too the result is 0.
double TFrameWorkFlow::codEmplLogin()
{
    const Variant employee =
        lookupValue(QStringLiteral("SELECT COD_EMPL FROM GN_USUAR WHERE COD_USUA = :PCODUSUA"), {Usuario});
    if (!employee.isNullOrEmpty())
        return employee.toDouble();
    return Empleado.isNullOrEmpty() ? 0.0 : Empleado.toDouble();
}

// Zero stands for "no case yet", whether CasCont is null, empty or 0.
int TFrameWorkFlow::caseNumber() const
{
    return CasCont.isNullOrEmpty() ? 0 : CasCont.toInt();
}

// Climbs the parents of the data source to the nearest widget and takes the title of its window,
// so a message carries the caption of the form that owns the data. Parents that are not widgets
// are passed over. Without such a widget, the title of the panel's own window is used.
QString TFrameWorkFlow::ownerCaption() const
{
    for (QObject *o = Datasource ? Datasource->parent() : nullptr; o; o = o->parent()) {
        if (auto *w = qobject_cast<QWidget *>(o))
            return w->window()->windowTitle();
    }
    return window() ? window()->windowTitle() : QString();
}

// ---- A: destinations ----------------------------------------------------------------------------------

void TFrameWorkFlow::WFCargarProcesos(std::int16_t pCodFluj)
{
    const double employee = codEmplLogin();
    // The service is asked before the list is touched, so if the call fails the previous
    // destinations stay in place, still matching their pairs.
    const QString reply = proxy()->getSiguientesProcesosTarea(Empresa, employee, caseNumber(), pCodFluj, 0);
    QStringList items;
    QStringList pairs;
    ParseDestinos(reply, items, pairs);
    WCBProNext->clear();
    WCBProNext->addItems(items);
    m_procEsta = pairs;
    // Qt selects the first item when an empty combo box is filled. Clearing the selection forces
    // the user to choose, which is what requireDestination checks.
    WCBProNext->setCurrentIndex(-1);
}

// Splits the reply into entries at commas and each entry into four parts at bars. The fourth part
// is the caption, and the first and third form the pair: "12|x|3|Revisar" gives the caption
// "Revisar" and the pair "12_3". Both lists grow together, so an index in the combo box is also
// the index of its pair.
void TFrameWorkFlow::ParseDestinos(const QString &reply, QStringList &items, QStringList &pairs)
{
    items.clear();
    pairs.clear();
    if (reply.isEmpty())
        return;
    for (const QString &entry : reply.split(QLatin1Char(','))) {
        const QStringList parts = entry.split(QLatin1Char('|'));
        // Only a whole entry is a destination: a short or long one would put the pair of one step
        // under the caption of another.
        if (parts.size() != 4)
            continue;
        items.append(parts.at(3));
        pairs.append(parts.at(0) + QLatin1Char('_') + parts.at(2));
    }
}

// Splits the chosen pair at its first underscore, so "12_3" gives process "12" and state "3". With
// nothing selected it returns false and leaves both outputs as they were.
bool TFrameWorkFlow::selectedDestination(QString &process, QString &state) const
{
    const int index = WCBProNext->currentIndex();
    if (index < 0 || index >= m_procEsta.size())
        return false;
    const QString &pair = m_procEsta.at(index);
    const int separator = pair.indexOf(QLatin1Char('_'));
    process = separator < 0 ? pair : pair.left(separator);
    state = separator < 0 ? QString() : pair.mid(separator + 1);
    return true;
}

void TFrameWorkFlow::requireDestination() const
{
    if (WCBProNext->currentIndex() < 0)
        throw Exception(QStringLiteral("No Ha Seleccionado Un Destino Para La Tarea"));
}

// An unsaved record is reported before a missing destination. The apply sequence posts the dataset
// before it comes here, so this stops a step whose record is still being edited after that.
void TFrameWorkFlow::requireSaved() const
{
    if (Datasource &&
        (Datasource->state() == DataSetState::Edit || Datasource->state() == DataSetState::Insert))
        throw Exception(
            QStringLiteral("El Registro No Ha Sido Guardado. Guarde El Registro Para Aplicar el WorkFlow"));
    requireDestination();
}

// ---- B: "Aplicar" -------------------------------------------------------------------------------------

void TFrameWorkFlow::WBtnAplicaClick()
{
    // The new number belongs to a single run. One left from an earlier click would send an
    // existing case to newTask instead of transition.
    m_newCasCont = Variant::null();
    DataSet *ds = dataSet();
    QString process;
    QString state;
    // The destination is checked this early so that a missing choice stops the run before a number
    // is used up or the record is saved. If the condition fails, process stays empty and the first
    // validations are skipped as well.
    if (!CodFluj.isNullOrEmpty() && ds && ds->findField(QStringLiteral("CAS_CONT"))) {
        requireDestination();
        selectedDestination(process, state);
    }
    // The "B" validations come before anything is changed: a failed one throws, so no case number
    // is generated and nothing is posted. The destination "A" is not numeric and skips them.
    if (allDigits(process))
        runValidations(QStringLiteral("B"));

    // A null case and case 0 both mean that the record needs a new number. It is requested from
    // the server, and a null, empty or -1 answer is treated as a failure.
    if (CasCont.isNullOrEmpty() || CasCont.toInt() == 0) {
        VariantList args{Variant(VariantList{0, QStringLiteral("WF_NTARE"), QStringLiteral("CAS_CONT")})};
        const Variant number = callServer(QStringLiteral("GenerarRMT"), args);
        if (number.isNullOrEmpty() || number.toInt() == -1)
            throw Exception(
                QStringLiteral("Registro duplicado en WF_NTARE, por favor revise la asignación de "
                               "secuenciales en GN_CORMT."));
        m_newCasCont = number.toInt();
        if (!ds)
            throw Exception(QStringLiteral("%1: no tiene un origen de datos").arg(objectName()));
        Field *casField = ds->fieldByName(QStringLiteral("CAS_CONT"));
        // With ExisteFlujo the record keeps its own case number, and the new case is linked to it
        // in WF_NTARX. If the field holds 500 and the new number is 845, the field stays 500 and
        // the link stores 500 as CAS_CONT and 845 as CAS_DEPE. Otherwise the new number is written
        // into the record itself.
        if (ExisteFlujo) {
            if (casField->isNull())
                throw Exception(
                    QStringLiteral("El Flujo Seleccionado es de Registro Anterior, pero el Registro "
                                   "Anterior No Posee Secuencial de WorkFlow"));
            linkCases(casField->value(), m_newCasCont);
        } else {
            if (!ds->isEditing())
                ds->edit();
            casField->setValue(m_newCasCont);
        }
    }
    // Saves the new case number together with any edits the user had pending. It has to come
    // before newTask and transition, because requireSaved rejects a record in edit or insert
    // state.
    if (ds && ds->isEditing())
        ds->post();

    // Without a flow the work ends here: the record has its case number and is saved, but no task
    // is registered.
    if (CodFluj.isNullOrEmpty())
        return;
    // Checked again because the earlier check is skipped when the dataset has no CAS_CONT field.
    // From here on process and state must be filled.
    requireDestination();
    selectedDestination(process, state);
    // A number generated in this run means the case is unknown to the service and needs a first
    // task; an existing case takes a transition.
    if (!m_newCasCont.isNullOrEmpty())
        newTask(process, state);
    else
        transition(process, state);
    // These validations run once the step is already registered. A failure shows its message and
    // prevents documentStep, but does not undo the step.
    if (allDigits(process)) {
        runValidations(QStringLiteral("A"));
        documentStep();
    }
}

// ---- C: validations -----------------------------------------------------------------------------------

QStringList TFrameWorkFlow::validationParameters(const QString &specs) const
{
    DataSet *ds = dataSet();
    QStringList values;
    for (const QString &raw : specs.split(QLatin1Char(','))) {
        const QString spec = raw.trimmed();
        if (Field *f = ds->findField(spec)) {
            QChar letter = QLatin1Char('S');
            QString text;
            switch (f->dataType()) {
            case FieldType::Date:
            case FieldType::DateTime:
                letter = QLatin1Char('D');
                if (!f->isNull())
                    text = formatDateTime(QStringLiteral("ddmmyyy"), f->asDateTime());
                break;
            case FieldType::Float:
            case FieldType::Currency:
                letter = QLatin1Char('F');
                break;
            case FieldType::Integer:
            case FieldType::SmallInt:
                letter = QLatin1Char('I');
                break;
            default:
                break;
            }
            if (letter != QLatin1Char('D') && !f->isNull())
                text = f->asString();
            values.append(letter + QStringLiteral("|") + text);
            continue;
        }
        if (!spec.contains(QLatin1Char(':'))) {
            values.append(spec);
            continue;
        }
        // A template: each ":name" becomes the field's value as a literal. The text is read once from
        // left to right, so a value that itself holds a colon is never taken for another name.
        static const QRegularExpression name(QStringLiteral(":([^\\s:]*)"));
        QString out;
        qsizetype last = 0;
        auto it = name.globalMatch(spec);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            out += spec.mid(last, m.capturedStart() - last);
            // Moved past the name before the field is looked up, so the name of an unknown field
            // or of a null date disappears from the text instead of staying in it.
            last = m.capturedEnd();
            Field *f = ds->findField(m.captured(1));
            if (!f)
                continue;
            switch (f->dataType()) {
            case FieldType::Date:
            case FieldType::DateTime:
                if (!f->isNull())
                    out += QLatin1Char('[') +
                           formatDateTime(QStringLiteral("dd'/'mm'/'yyyy"), f->asDateTime()) +
                           QLatin1Char(']');
                break;
            case FieldType::Float:
            case FieldType::Currency:
                // A decimal comma becomes a point, so 1,5 is written 1.5 and is not read as two
                // values.
                out += f->asString().replace(QLatin1Char(','), QLatin1Char('.'));
                break;
            case FieldType::String:
            case FieldType::WideString:
                out += quoted(f->asString());
                break;
            default:
                out += f->asString();
                break;
            }
        }
        out += spec.mid(last);
        values.append(out);
    }
    return values;
}

// Asks the service which validations apply to the displayed flow and process for the given event,
// and runs them in order. In the reply "12;COD_EMPL|15", validation 12 receives the COD_EMPL field
// and 15 has no parameters. The first failure throws, so later ones are not run. Without a
// dataset, or with a code box that is not numeric, nothing is validated.
void TFrameWorkFlow::runValidations(const QString &event)
{
    DataSet *ds = dataSet();
    if (!ds || !allDigits(WEdtCodFluj->text()) || !allDigits(WEdtCodProc->text()))
        return;
    const int flow = WEdtCodFluj->text().toInt();
    const int process = WEdtCodProc->text().toInt();
    const QString reply = proxy()->getValidacionesVesper(flow, process, event);
    if (reply.isEmpty())
        return;
    Field *employeeField = ds->findField(QStringLiteral("COD_EMPL"));
    for (const QString &entry : reply.split(QLatin1Char('|'))) {
        const int separator = entry.indexOf(QLatin1Char(';'));
        const QString codeText = (separator < 0 ? entry : entry.left(separator)).trimmed();
        const QString specs = separator < 0 ? QString() : entry.mid(separator + 1);
        bool ok = false;
        const int code = codeText.toInt(&ok);
        // A code that is not a number stops the run instead of being skipped, so a validation
        // cannot be passed over unnoticed. An empty entry, such as one after a trailing bar, fails
        // in the same way.
        if (!ok)
            throw Exception(
                QStringLiteral("Validaciones de WorkFlow: código de validación inválido [%1]").arg(codeText));
        const QStringList parameters =
            specs.trimmed().isEmpty() ? QStringList() : validationParameters(specs);
        // This is the employee of the record, not the logged-in one that codEmplLogin finds; it is
        // 0 when the record has no such field or value.
        const double employee = employeeField && !employeeField->isNull() ? employeeField->asFloat() : 0.0;
        if (proxy()->validarFuncionString(employee, code, parameters))
            continue;
        const QString message = varToStr(lookupValue(
            QStringLiteral(
                "SELECT MEN_VALI FROM WF_NPPVA WHERE COD_FLUJ = :PCODFLUJ AND COD_PROC = :PCODPROC "
                "AND COD_VALI = :PCODVALI"),
            {CodFluj.isNullOrEmpty() ? Variant::null() : Variant(CodFluj.toInt()),
             CodProc.isNullOrEmpty() ? Variant::null() : Variant(CodProc.toInt()), code}));
        if (!message.trimmed().isEmpty())
            throw Exception(message);
        throw Exception(
            QStringLiteral("Validaciones de WorkFlow: No hay mensaje para la validación [%1]").arg(code));
    }
}

// ---- D: link of cases ---------------------------------------------------------------------------------

void TFrameWorkFlow::linkCases(const Variant &previous, const Variant &next)
{
    VariantList none;
    const Variant now = callServer(QStringLiteral("BuscarFechaServidor"), none);
    // Sends one statement, whose request list holds the text followed by its parameter values. A
    // result of -1 or a true Boolean is success. Otherwise the third argument is read for the
    // error text, and the result itself is reported if that is empty.
    auto execute = [this](const VariantList &request) {
        VariantList args{Variant(request), Variant(VariantList{}), QString()};
        QString error;
        try {
            const Variant result = callServer(QStringLiteral("EjecutarSQL"), args);
            // The server answers -1 for a statement that ran; anything else is read as a failure.
            if ((result.isNumeric() && result.toInt() == -1) ||
                (result.type() == VarType::Bool && result.toBool()))
                return;
            error = varToStr(args.value(2));
            if (error.isEmpty())
                error = QStringLiteral("EjecutarSQL respondió %1").arg(varToStr(result));
        } catch (const EAbort &) {
            // Rethrown as it is: turned into a plain Exception, an abort would appear to the user
            // as an error.
            throw;
        } catch (const Exception &e) {
            error = e.message();
        }
        throw Exception(error);
    };
    execute({QStringLiteral("DELETE FROM WF_NTARX WHERE CAS_DEPE = %1").arg(next.toInt())});
    // The user name is cut to eight characters before it is quoted. Cutting afterwards could split
    // a doubled quote or lose the closing one.
    execute({QStringLiteral("INSERT INTO WF_NTARX (ACT_USUA, ACT_HORA, ACT_ESTA, CAS_CONT, CAS_DEPE) VALUES "
                            "(%1, :ACTHORA, 'A', %2, %3)")
                 .arg(quoted(Usuario.left(8)))
                 .arg(previous.toInt())
                 .arg(next.toInt()),
             now});
}

// ---- E, F: new task and transition --------------------------------------------------------------------

void TFrameWorkFlow::newTask(const QString &process, const QString &state)
{
    requireSaved();
    TFrmWfObservaciones dialog(window());
    dialog.exec(); // the task is registered with or without an observation
    DataSet *ds = dataSet();
    Field *employeeField = ds ? ds->findField(QStringLiteral("COD_EMPL")) : nullptr;
    Field *contractField = ds ? ds->findField(QStringLiteral("NRO_CONT")) : nullptr;
    proxy()->newTarea(m_newCasCont.toInt(), codEmplLogin(), CodFluj.toInt(), process.toInt(), state.toInt(),
                      dialog.text(), Empresa,
                      employeeField && !employeeField->isNull() ? employeeField->asFloat() : 0.0,
                      contractField && !contractField->isNull() ? contractField->asString() : QString());
    // In detail mode CasCont is left alone, so if it was empty the next click generates another
    // case; clearing the selection makes the user choose a destination again. Otherwise the panel
    // adopts the new case, reloads the destinations for it and disables Aplicar.
    if (gBoEsDeta) {
        WCBProNext->setCurrentIndex(-1);
    } else {
        // A record opened with case 0 has no case either: it is the new one from now on.
        if (CasCont.isNullOrEmpty() || CasCont.toInt() == 0)
            CasCont = m_newCasCont;
        WFCargarProcesos(CodFluj.isNullOrEmpty() ? 0 : std::int16_t(CodFluj.toInt()));
        WBtnAplica->setEnabled(false);
    }
    dialogs().information(QStringLiteral("Su tarea ha sido registrada"), ownerCaption());
}

void TFrameWorkFlow::transition(const QString &process, const QString &state)
{
    requireSaved();
    TFrmWfObservaciones dialog(window());
    if (dialog.exec() != QDialog::Accepted)
        Abort(); // the step is not taken, so nothing that follows a step runs either
    // The destination "A" has no process number and is sent as process 0 and state 0, whatever its
    // pair holds. The pair "12_3" is sent as 12 and 3.
    const bool close = process == QLatin1String("A");
    proxy()->setTransicion(caseNumber(), codEmplLogin(), close ? 0 : process.toInt(),
                           close ? 0 : state.toInt(), dialog.text());
    // The case now stands at another step, so the old destinations no longer apply and are fetched
    // again.
    WFCargarProcesos(CodFluj.isNullOrEmpty() ? 0 : std::int16_t(CodFluj.toInt()));
}

// ---- G: document --------------------------------------------------------------------------------------

void TFrameWorkFlow::documentStep()
{
    if (!allDigits(WEdtCodFluj->text()) || !allDigits(WEdtCodProc->text()))
        return;
    // CasCont can still be empty after a new task in detail mode, and then the number from this
    // run is used: with CasCont 0 and a new case 845, the document belongs to 845.
    const int number =
        caseNumber() != 0 ? caseNumber() : (m_newCasCont.isNullOrEmpty() ? 0 : m_newCasCont.toInt());
    // The order of the tests matters: the service is first asked whether this step produces a
    // document, and then whether the case already has one, so that applying a step again does not
    // create a second.
    if (proxy()->genDocumento(WEdtCodFluj->text().toInt(), WEdtCodProc->text().toInt()) &&
        !proxy()->existsDocumento(number))
        proxy()->newDocumento(number, codEmplLogin());
}

// ---- H, I, J: observation, files, document ------------------------------------------------------------

void TFrameWorkFlow::WBtnVerObsClick()
{
    TFrmWfObservaciones dialog(window());
    dialog.setText(Observaciones);
    dialog.setShowOnly();
    dialog.exec();
}

void TFrameWorkFlow::WBtnAdjuntosClick()
{
    if (CodFluj.isNullOrEmpty() || CodProc.isNullOrEmpty())
        return;
    SClientDataSet &ds =
        lookup(QStringLiteral("SELECT NOM_PRAR, NOM_ARCH, RMT_ARCH FROM GN_ARCHI WHERE COD_EMPR = %1 AND "
                              "RMT_REGI = %2 AND COD_MODU = 'WF' ORDER BY RMT_ARCH")
                   .arg(Empresa)
                   .arg(caseNumber()));
    // The rows are copied into a list so that the shared dataset is closed before the dialog
    // opens; while it is on screen, Temporal is free for other queries.
    QList<TFrmWfAdjuntos::Archivo> files;
    for (ds.first(); !ds.eof(); ds.next())
        files.append({ds.fieldByName(QStringLiteral("NOM_PRAR"))->asString(),
                      ds.fieldByName(QStringLiteral("NOM_ARCH"))->asString(),
                      ds.fieldByName(QStringLiteral("RMT_ARCH"))->asString()});
    ds.close();
    TFrmWfAdjuntos dialog(files, window());
    dialog.exec();
}

void TFrameWorkFlow::WBtnVerDocuClick()
{
    if (Empleado.isNullOrEmpty())
        return;
    // Without a base address the document could not be shown: nothing is generated for nobody to see,
    // and no bare file name goes to the desktop as if it were an address.
    const QString base =
        varToStr(lookupValue(
                     QStringLiteral("SELECT WUE_URLU FROM GN_WEBSE WHERE TIP_SERV = 'A' ORDER BY COD_EMPR")))
            .trimmed();
    if (base.isEmpty())
        throw Exception(
            QStringLiteral("No hay dirección de documentos del flujo de trabajo (GN_WEBSE, servicio A)"));
    // The employee who requested the case is read from its task and not from the panel. If none is
    // found the number is 0, which also goes into the file name.
    const Variant requester =
        lookupValue(QStringLiteral("SELECT COD_EMPL FROM WF_NTARE WHERE CAS_CONT = %1").arg(caseNumber()));
    const double requesting = requester.isNullOrEmpty() ? 0.0 : requester.toDouble();
    proxy()->generarDocumento(caseNumber(), Empresa, Empleado.toDouble(), requesting);
    // The document is generated before its address is opened. The file name follows the base
    // directly, with no separator added, so the stored base must end with its own. For employee
    // 1001 the name is Acto_N_1001.pdf; numberText keeps a decimal part out of it.
    m_openUrl(QUrl(base + QStringLiteral("Acto_N_") + numberText(requesting) + QStringLiteral(".pdf")));
}

} // namespace quorva
