// The master form's workflow case binding: the flow, process and case of the current record, the case
// panel under the status line, the field locks of the current process, the values a flow prescribes for
// a new record, the start-registry condition of an initial filter and the delete check.
//
// Every workflow statement goes through CdsTemporal. Flow, process and case numbers are embedded as
// numbers written from integers (never as the text they came in), letters and the start registry's values
// as quoted literals: a filter's text never becomes SQL syntax here.

#include "Ugnnorma.h"
#include "context/modulecontext.h"
#include "platform/core/exception.h"
#include "platform/core/strings.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dialogs.h"
#include "workflow/UWfPanelInfo.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>

namespace quorva {

namespace {

// A variant that holds a whole number: its value; nullopt for null, empty or anything else.
std::optional<qint64> wholeNumber(const Variant &value)
{
    // Null and empty are turned away first, so a blank column means "no number" and not 0. Callers
    // that need a number choose their own fallback.
    if (value.isNullOrEmpty())
        return std::nullopt;
    // A numeric variant passes through double, which is exact for whole numbers up to 2^53.
    if (value.isNumeric())
        return static_cast<qint64>(value.toDouble());
    bool ok = false;
    // Text has to be a number as a whole: " 42 " gives 42, while "42a" leaves ok false and gives
    // nullopt.
    const qint64 n = value.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// Writes a code as digits for embedding in a statement. A null or a text that is no number becomes
// 0, so the SQL stays well formed: "12 OR 1=1" is written as 0.
QString number(const Variant &value)
{
    return QString::number(wholeNumber(value).value_or(0));
}

bool allDigits(const QString &text)
{
    // The loop below would accept an empty text, so it is refused here; readers of the panel's
    // edits rely on that for blank fields.
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (!c.isDigit())
            return false;
    return true;
}

} // namespace

// While FWFRegExis is set, the case comes from FWFNewCasCont and the stored FCasCont is ignored.
// An empty new case reads as null, so a caller has one form of "no case" to test.
Variant TfrmFormaMaestro::CasCont() const
{
    if (FWFRegExis)
        return FWFNewCasCont.isNullOrEmpty() ? Variant::null() : FWFNewCasCont;
    return FCasCont;
}

// Refreshes FWFRegExis from the current FCodFluj. A flow that is not a number counts as "no" and
// costs no query. The lookup goes through the shared CdsTemporal and so ends the result a caller
// may still have open there.
void TfrmFormaMaestro::readRegExis()
{
    const auto flow = wholeNumber(FCodFluj);
    if (!flow) {
        FWFRegExis = false;
        return;
    }
    SClientDataSet &ds =
        temporal(QStringLiteral("SELECT REG_EXIS FROM WF_NFLUJ WHERE COD_FLUJ = ") + QString::number(*flow));
    // The row test comes first, so no field is read from an empty result. Anything but "S" means
    // false.
    FWFRegExis = !ds.isEmpty() && ds.fields().at(0)->asString().trimmed() == QLatin1String("S");
    ds.close();
}

// Empty input is stored as null, which lets the other methods test FCodFluj with isNull() alone.
// Without a flow the flag is cleared directly; otherwise it is read again for the new flow.
void TfrmFormaMaestro::SetCodFluj(const Variant &Value)
{
    FCodFluj = Value.isNullOrEmpty() ? Variant::null() : Value;
    if (FCodFluj.isNull()) {
        FWFRegExis = false;
        return;
    }
    readRegExis();
}

void TfrmFormaMaestro::SetCodProc(const Variant &Value)
{
    FCodProc = Value.isNullOrEmpty() ? Variant::null() : Value;
    // The flag depends on the flow alone, so it is read again only when both codes are known.
    // Since that reuses CdsTemporal, finish with a row from temporal() before calling this setter.
    if (!FCodProc.isNull() && !FCodFluj.isNull())
        readRegExis();
}

// Returns the same dataset on each call, opened on the new statement. The previous result is
// closed, so a caller must copy what it needs before it, or a method it calls, comes here again.
SClientDataSet &TfrmFormaMaestro::temporal(const QString &statement, const VariantList &values)
{
    CdsTemporal->close();
    CdsTemporal->setCommandText(statement);
    ParamList &params = CdsTemporal->params();
    // Values are matched to parameters by position, and the loop stops at the shorter list: with
    // three parameters and two values, the third is left as it was.
    for (int i = 0; i < params.size() && i < values.size(); ++i)
        params[i].value = values.at(i);
    CdsTemporal->open();
    return *CdsTemporal;
}

TFrameWorkFlow *TfrmFormaMaestro::workflowPanel() const
{
    return m_wfPanel;
}

std::optional<int> TfrmFormaMaestro::workflowPanelHeight() const
{
    if (!m_wfPanel)
        return std::nullopt;
    // A hidden panel may not have been laid out yet, so its size hint stands in for the real
    // height.
    return m_wfPanel->isVisible() ? m_wfPanel->height() : m_wfPanel->sizeHint().height();
}

void TfrmFormaMaestro::createWorkflowPanel()
{
    // Later calls keep the existing panel, so its data source is the one chosen at the first call.
    if (m_wfPanel)
        return;
    auto *panel = new TFrameWorkFlow(this);
    panel->setObjectName(QStringLiteral("FrameWorkFlow"));
    // With a detail source present the panel follows the detail and is told so; otherwise it
    // follows the master's dtsFrm.
    if (gDtsDetalle) {
        panel->Datasource = gDtsDetalle;
        panel->gBoEsDeta = true;
    } else {
        panel->Datasource = dtsFrm;
    }
    panel->Connection = DCOMCnction;
    panel->Usuario = moduleContext().gStUsuario;
    // Panel and form share one CdsTemporal. Rows from temporal() should be read out and closed
    // before the panel is given work.
    panel->Temporal = CdsTemporal;
    panel->Empresa = applicationTag();
    // Stays hidden until SetCasCont() has filled it and shows it.
    panel->hide();
    // Under the status line, across the whole window.
    if (QLayout *root = layout())
        root->addWidget(panel);
    m_wfPanel = panel;
}

// Needs an existing panel and a non-empty row from taskQuery(); neither is tested here. The codes
// written to the edits are more than display: SetCasCont() and readFileRights() read them back as
// the current flow and process.
void TfrmFormaMaestro::fillPanelFromTask(SClientDataSet &row)
{
    TFrameWorkFlow &panel = *m_wfPanel;
    panel.Observaciones = row.fieldByName(QStringLiteral("OBS_ERVA"))->asString();
    panel.WEdtCodFluj->setText(row.fieldByName(QStringLiteral("COD_FLUJ"))->asString());
    panel.WEdtNomFluj->setText(row.fieldByName(QStringLiteral("NOM_FLUJ"))->asString());
    panel.WEdtCodProc->setText(row.fieldByName(QStringLiteral("COD_PROC"))->asString());
    panel.WEdtNomProc->setText(row.fieldByName(QStringLiteral("NOM_PROC"))->asString());
}

namespace {

// The joins are inner ones: a task whose flow or process has no row in its own table gives no
// result, and the case is then treated as not found.
QString taskQuery(qint64 caseNumber)
{
    return QStringLiteral(
               " SELECT A.COD_FLUJ, A.COD_PROC, B.NOM_FLUJ, C.NOM_PROC, A.OBS_ERVA  FROM WF_NTARE A, "
               "WF_NFLUJ B, WF_NPROC C  WHERE A.COD_FLUJ = B.COD_FLUJ    AND A.COD_FLUJ = C.COD_FLUJ  "
               "  AND A.COD_PROC = C.COD_PROC    AND A.CAS_CONT = ") +
           QString::number(caseNumber);
}

} // namespace

// Moves the form to another case. The order matters: store the case, drop the old process and
// locks, fill the panel from the database, apply the new locks, and last read the file rights from
// the filled panel.
void TfrmFormaMaestro::SetCasCont(const Variant &Value)
{
    if (!FExisPCasCont)
        return;
    // With FWFRegExis set the passed Value is not stored; the new case takes its place, in line
    // with what CasCont() returns.
    if (FWFRegExis)
        FCasCont = FWFNewCasCont.isNullOrEmpty() ? Variant::null() : FWFNewCasCont;
    else
        FCasCont = Value.isNullOrEmpty() ? Variant::null() : Value;
    // The process belonged to the previous case. It stays null until processFromPanel() finds a
    // code in the panel.
    SetCodProc(Variant::null());
    // Locks the controls by the rules of flow 0 and process 0. When that pair has none, the
    // controls locked for the previous record are released. It runs a query, hence the connection
    // test.
    if (DCOMCnction->Connected())
        AplicarBloqueosFlujo(0, 0);

    // Hands the form's present state to the panel, so it must run after FCasCont is stored and the
    // panel exists.
    auto setPanelCase = [this] {
        TFrameWorkFlow &panel = *m_wfPanel;
        panel.CasCont = FCasCont;
        panel.ExisteFlujo = FWFRegExis;
        panel.Empleado = FWFCodEmpl;
        panel.CodFluj = FCodFluj;
        panel.Empresa = applicationTag();
        panel.Usuario = moduleContext().gStUsuario;
    };
    // The panel's edit is the source of the process here. A blank or non-numeric code leaves
    // FCodProc null, as it was cleared above, and the panel receives that null.
    auto processFromPanel = [this] {
        const QString code = m_wfPanel->WEdtCodProc->text().trimmed();
        if (allDigits(code))
            SetCodProc(code.toInt());
        m_wfPanel->CodProc = FCodProc;
    };

    if (!FCodFluj.isNull()) {
        if (m_wfPanel)
            m_wfPanel->hide();
        const auto caseNumber = wholeNumber(FCasCont);
        // Copies of the row's codes, because AplicarBloqueosFlujo() opens its own query on the
        // dataset the row lives in.
        Variant rowFlow, rowProcess;
        createWorkflowPanel();
        // Case 0 is handled like a missing case: both start from the flow's initial transition.
        if (caseNumber && *caseNumber != 0) {
            // An existing case: where its task stands now.
            SClientDataSet &row = temporal(taskQuery(*caseNumber));
            if (!row.isEmpty()) {
                fillPanelFromTask(row);
                rowFlow = row.fieldByName(QStringLiteral("COD_FLUJ"))->value();
                rowProcess = row.fieldByName(QStringLiteral("COD_PROC"))->value();
            }
            row.close();
        } else {
            // No case yet: the flow's initial transition.
            SClientDataSet &row = temporal(
                QStringLiteral(" SELECT A.COD_FLUJ, A.NOM_FLUJ, B.COD_PROO, C.NOM_PROC  FROM WF_NFLUJ A, "
                               "WF_NTRAN B, WF_NPROC C  WHERE A.COD_FLUJ = B.COD_FLUJ    AND B.COD_FLUJ = "
                               "C.COD_FLUJ    AND B.COD_PROO = C.COD_PROC    AND A.COD_FLUJ = ") +
                number(FCodFluj) + QStringLiteral("   AND B.TIP_TRAN = ") + quotedStr(QStringLiteral("I")));
            if (!row.isEmpty()) {
                // A record without a case has no observations, so those of the record shown before
                // are removed.
                m_wfPanel->Observaciones.clear();
                m_wfPanel->WEdtCodFluj->setText(row.fieldByName(QStringLiteral("COD_FLUJ"))->asString());
                m_wfPanel->WEdtNomFluj->setText(row.fieldByName(QStringLiteral("NOM_FLUJ"))->asString());
                m_wfPanel->WEdtCodProc->setText(row.fieldByName(QStringLiteral("COD_PROO"))->asString());
                m_wfPanel->WEdtNomProc->setText(row.fieldByName(QStringLiteral("NOM_PROC"))->asString());
                rowFlow = row.fieldByName(QStringLiteral("COD_FLUJ"))->value();
                // For a new case the process is the one its initial transition leaves from.
                rowProcess = row.fieldByName(QStringLiteral("COD_PROO"))->value();
            }
            row.close();
        }
        setPanelCase();
        // Locks are applied only when a row supplied both codes.
        if (!rowFlow.isNullOrEmpty() && !rowProcess.isNullOrEmpty())
            AplicarBloqueosFlujo(rowFlow, rowProcess);
        processFromPanel();
        m_wfPanel->WFCargarProcesos(static_cast<std::int16_t>(wholeNumber(FCodFluj).value_or(0)));
        m_wfPanel->show();
    } else {
        // Without a flow on the form the panel returns only if the record's case has a task.
        if (m_wfPanel)
            m_wfPanel->hide();
        const auto caseNumber = wholeNumber(Value);
        if (caseNumber && *caseNumber != 0) {
            SClientDataSet &row = temporal(taskQuery(*caseNumber));
            if (!row.isEmpty()) {
                createWorkflowPanel();
                fillPanelFromTask(row);
                const Variant rowFlow = row.fieldByName(QStringLiteral("COD_FLUJ"))->value();
                // Closed before the locks are applied, since they reuse the same dataset; rowFlow
                // was copied for that reason.
                row.close();
                // The record's own case tells the panel its flow; the window itself was opened without
                // one and stays so.
                setPanelCase();
                // Must follow setPanelCase(), which has just given the panel the form's null flow.
                m_wfPanel->CodFluj = rowFlow;
                m_wfPanel->WFCargarProcesos(static_cast<std::int16_t>(wholeNumber(rowFlow).value_or(0)));
                AplicarBloqueosFlujo(m_wfPanel->WEdtCodFluj->text().trimmed().toInt(),
                                     m_wfPanel->WEdtCodProc->text().trimmed().toInt());
                m_wfPanel->show();
                // FCodFluj is still null in this branch, so SetCodProc() stores the process
                // without querying the flow's flag.
                processFromPanel();
            } else {
                row.close();
            }
        }
    }
    // Comes last because it takes flow and process from the panel's edits.
    readFileRights();
}

void TfrmFormaMaestro::readFileRights()
{
    if (!m_wfPanel)
        return;
    const QString flow = m_wfPanel->WEdtCodFluj->text().trimmed();
    const QString process = m_wfPanel->WEdtCodProc->text().trimmed();
    if (!allDigits(flow) || !allDigits(process))
        return;
    SClientDataSet &row = temporal(QStringLiteral(" SELECT COD_TDOC, VER_FILE, LEC_FILE, CAR_FILE, ELI_FILE "
                                                  "FROM WF_NPROC WHERE COD_FLUJ = ") +
                                   QString::number(flow.toLongLong()) + QStringLiteral("  AND COD_PROC = ") +
                                   QString::number(process.toLongLong()));
    // A process without a row yields false for each right, so a missing definition grants nothing.
    auto flag = [&row](const char *name) {
        return !row.isEmpty() &&
               row.fieldByName(QLatin1String(name))->asString().trimmed() == QLatin1String("S");
    };
    m_verFile = flag("VER_FILE");
    m_lecFile = flag("LEC_FILE");
    m_carFile = flag("CAR_FILE");
    m_eliFile = flag("ELI_FILE");
    // Read before the row is closed. The document button depends on a document type being set, the
    // attachments button on VER_FILE.
    const bool document = !row.isEmpty() && !row.fieldByName(QStringLiteral("COD_TDOC"))->isNull();
    row.close();
    m_wfPanel->WBtnVerDocu->setVisible(document);
    m_wfPanel->WBtnAdjuntos->setVisible(m_verFile);
}

// Makes the controls match the rules of one process. Rules are read into a list first, then each
// named control is compared with them. m_lockedControls remembers what this method turned off, so
// that a later call gives back exactly those controls.
void TfrmFormaMaestro::AplicarBloqueosFlujo(const Variant &flujo, const Variant &proceso)
{
    struct Rule
    {
        QString name;       // COD_CAMP, trimmed, upper case
        // Lets one rule meet both spellings: COD_EMPL fits EDT_COD_EMPL as it stands and
        // EDTCODEMPL through CODEMPL.
        QString compressed; // the same without "_"
        bool editable;
    };
    QList<Rule> rules;
    SClientDataSet &rows =
        temporal(QStringLiteral("SELECT COD_CAMP, MOD_DATO FROM WF_NPCAM WHERE COD_FLUJ = ") + number(flujo) +
                 QStringLiteral(" AND COD_PROC = ") + number(proceso));
    for (rows.first(); !rows.eof(); rows.next()) {
        const QString name = rows.fieldByName(QStringLiteral("COD_CAMP"))->asString().trimmed().toUpper();
        // An empty name is contained in any text and would match all the controls.
        if (name.isEmpty())
            continue;
        // Only "L" locks; another value, blank included, leaves the field editable.
        rules.append(
            {name, QString(name).remove(u'_'),
             rows.fieldByName(QStringLiteral("MOD_DATO"))->asString().trimmed() != QLatin1String("L")});
    }
    rows.close();

    // The record controls: everything of the window but its toolbar, status line, audit panel and the
    // case panel itself (whose own edits are named after flow and process).
    QList<QWidget *> excluded{GridPanel1, PnlStatus, pnlAuditor};
    if (m_wfPanel)
        excluded << m_wfPanel;
    auto isExcluded = [&excluded](QWidget *w) {
        for (QWidget *e : excluded)
            if (e && (w == e || e->isAncestorOf(w)))
                return true;
        return false;
    };
    // QPointer turns null when its control is destroyed, so the list kept between calls cannot
    // hold a dangling pointer.
    QList<QPointer<QWidget>> stillLocked;
    for (QWidget *w : findChildren<QWidget *>()) {
        // Matching works on object names, so unnamed widgets cannot be judged and are passed over.
        if (w->objectName().isEmpty() || qobject_cast<QLabel *>(w) || isExcluded(w))
            continue;
        const QString name = w->objectName().toUpper();
        const Rule *match = nullptr;
        // The first rule whose name occurs anywhere in the control's name wins. A short name
        // reaches further than its own field: COD_EMP also fits EDTCOD_EMPL.
        for (const Rule &r : std::as_const(rules))
            if (name.contains(r.name) || name.contains(r.compressed)) {
                match = &r;
                break;
            }
        auto *grid = qobject_cast<DbGrid *>(w);
        const bool wasLocked = m_lockedControls.contains(QPointer<QWidget>(w));
        if (match && !match->editable) {
            if (grid) {
                // A grid that was read-only before the lock is not recorded, so a later release
                // does not make it writable.
                if (!grid->isReadOnly()) {
                    grid->setReadOnly(true);
                    stillLocked << w;
                } else if (wasLocked) {
                    stillLocked << w;
                }
            } else if (w->isEnabled() || wasLocked) {
                // Disabling again is harmless for a control locked earlier; one that was already
                // disabled for another reason is skipped by the test above.
                w->setEnabled(false);
                stillLocked << w;
            }
        } else if (wasLocked) {
            // Released: back as it was before the lock, and only what the lock itself turned off.
            if (grid)
                grid->setReadOnly(false);
            else
                w->setEnabled(true);
        }
    }
    // Replaces the whole list, which drops released and destroyed controls.
    m_lockedControls = stillLocked;
}

// Writes the prescribed values into the master record, which must be in an editing state;
// otherwise nothing happens. A positive case uses the process its task stands in, a record without
// one uses the form's flow and process, and with neither the record is left alone.
void TfrmFormaMaestro::ValoresDefectoFlujo()
{
    DataSet *ds = masterDataSet();
    if (!ds || !ds->isEditing())
        return;
    QString statement;
    const auto caseNumber = wholeNumber(CasCont());
    if (caseNumber && *caseNumber > 0) {
        statement = QStringLiteral(" SELECT B.COD_CAMP, B.CAL_VRMT, B.CAM_VRMT  FROM WF_NTARE A, WF_NPCAM B  "
                                   "WHERE A.COD_FLUJ = B.COD_FLUJ    AND A.COD_PROC = B.COD_PROC    AND "
                                   "A.CAS_CONT = ") +
                    QString::number(*caseNumber);
    } else if (!FCodFluj.isNull() && !FCodProc.isNull()) {
        // The employee is filled in only on this path, before the prescribed values, so a rule for
        // COD_EMPL can still replace it.
        if (Field *employee = ds->findField(QStringLiteral("COD_EMPL"));
            employee && !FWFCodEmpl.isNullOrEmpty())
            employee->setValue(FWFCodEmpl);
        statement =
            QStringLiteral(" SELECT B.COD_CAMP, B.CAL_VRMT, B.CAM_VRMT  FROM WF_NPCAM B  WHERE B.COD_FLUJ "
                           "= ") +
            number(FCodFluj) + QStringLiteral("   AND B.COD_PROC = ") + number(FCodProc);
    } else {
        return;
    }
    // Values are gathered before a field is touched: a field change may run code that uses
    // CdsTemporal, which would cut the loop over its rows short.
    struct Value
    {
        QString field;
        QString value;
    };
    QList<Value> values;
    SClientDataSet &rows = temporal(statement);
    for (rows.first(); !rows.eof(); rows.next()) {
        const QString value = rows.fieldByName(QStringLiteral("CAM_VRMT"))->asString();
        // Only "F" rows with a value count, so a prescription never blanks a field.
        if (rows.fieldByName(QStringLiteral("CAL_VRMT"))->asString().trimmed() == QLatin1String("F") &&
            !value.isEmpty())
            values.append({rows.fieldByName(QStringLiteral("COD_CAMP"))->asString().trimmed(), value});
    }
    rows.close();
    for (const Value &v : std::as_const(values))
        if (Field *f = ds->findField(v.field))
            f->setAsString(v.value);
}

// Builds a fragment that starts with AND, for appending to an existing condition. It joins the
// employee with the registry values of the flow's initial transition.
QString TfrmFormaMaestro::condicionRegistroInicial(const QString &filtro)
{
    SClientDataSet &rows = temporal(
        QStringLiteral(
            "SELECT B.COD_CAMP, B.TIP_VALO, B.VAL_VALO FROM WF_NTRAN A, WF_NTREG B WHERE A.COD_FLUJ = "
            "B.COD_FLUJ AND A.COD_PROO = B.COD_PROO   AND A.COD_PROD = B.COD_PROD AND A.COD_FLUJ = ") +
        number(FCodFluj) + QStringLiteral("  AND A.TIP_TRAN = ") + quotedStr(QStringLiteral("I")));
    // With no registry row the condition is made impossible, so the filter finds nothing instead
    // of everything.
    if (rows.isEmpty()) {
        rows.close();
        return QStringLiteral(" AND 1=0");
    }
    // The employee is the text after the filter's third "=": a number, or a quoted literal when it is
    // not one, so the host's text cannot add a condition of its own.
    int at = -1;
    // In "A=1 AND B=2 AND C=15" the third "=" leaves "15". With fewer than three the employee
    // stays empty and is compared as an empty literal.
    for (int i = 0; i < 3; ++i) {
        at = filtro.indexOf(u'=', at + 1);
        if (at < 0)
            break;
    }
    const QString employee = at < 0 ? QString() : filtro.mid(at + 1).trimmed();
    bool isNumber = false;
    // "15" is written as 15, while "15 OR 1=1" fails the conversion and ends up inside quotes.
    const double code = employee.toDouble(&isNumber);
    QString condition =
        QStringLiteral(" AND COD_EMPL = ") + (isNumber ? QString::number(code, 'f', 0) : quotedStr(employee));
    for (rows.first(); !rows.eof(); rows.next()) {
        if (rows.fieldByName(QStringLiteral("TIP_VALO"))->asString().trimmed() != QLatin1String("E"))
            continue;
        QString column = rows.fieldByName(QStringLiteral("COD_CAMP"))->asString().trimmed();
        // A column name is letters, digits and "_" only; anything else cannot be one.
        bool valid = !column.isEmpty();
        for (QChar c : column)
            valid = valid && (c.isLetterOrNumber() || c == u'_');
        if (!valid)
            continue;
        const QString value = rows.fieldByName(QStringLiteral("VAL_VALO"))->asString();
        // A comma makes a list: "1,2" becomes IN ('1','2'). Parts are not trimmed, so a space
        // after a comma stays in its literal.
        if (value.contains(u',')) {
            QStringList quoted;
            for (const QString &part : value.split(u','))
                quoted << quotedStr(part);
            condition += QStringLiteral(" AND ") + column + QStringLiteral(" IN (") + quoted.join(u',') +
                         QStringLiteral(")");
        } else {
            condition += QStringLiteral(" AND ") + column + QStringLiteral(" = ") + quotedStr(value);
        }
    }
    rows.close();
    return condition;
}

// Finds the case linked to the given one through CAS_DEPE. Null means no number was given or no
// row exists; with several rows the first is taken. The value is copied before the dataset is
// closed.
Variant TfrmFormaMaestro::casoDependiente(const Variant &caso)
{
    const auto caseNumber = wholeNumber(caso);
    if (!caseNumber)
        return Variant::null();
    SClientDataSet &row = temporal(QStringLiteral("SELECT CAS_CONT FROM WF_NTARX WHERE CAS_DEPE = ") +
                                   QString::number(*caseNumber));
    const Variant value = row.isEmpty() ? Variant::null() : row.fields().at(0)->value();
    row.close();
    return value;
}

// True when the flow's flag is off, there is no case or it is 0, and either the dataset is empty
// or a flow is set. A dataset with rows and no flow therefore gives false.
bool TfrmFormaMaestro::needsNewRecord(const DataSet &ds) const
{
    const auto caseNumber = wholeNumber(CasCont());
    return !FWFRegExis && (!caseNumber || *caseNumber == 0) && (ds.isEmpty() || !FCodFluj.isNull());
}

} // namespace quorva
