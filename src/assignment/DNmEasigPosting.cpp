// Posting a record of QryNmEasig: the whole-record checks and the numbering before the post (overlaps,
// dates by record kind, an occupied head post, the payroll novelties decided on the values posted), and
// the follow-ups once the server has the record: the contract stamp, the staffing plan, the reporting
// lines and the history row.
#include "DNmEasig.h"
#include "platform/core/exception.h"
#include "platform/core/format.h"
#include "platform/data/field.h"
#include "platform/ui/dialogs.h"
#include "rulesupport.h"
#include "workflow/UWfInterface.h"

namespace quorva {

using assignmentrules::filledIgnoringBlanks;
using assignmentrules::plainNumber;
using assignmentrules::u8;

namespace {

// Two key values of a location are the same when both are empty, or equal as numbers or as trimmed texts
// (a tree code comes back as a small integer from one engine and as a wider one from another).
bool sameKey(const Variant &a, const Variant &b)
{
    // If just one side is empty the keys differ; if both are, they are equal. A text of blanks
    // counts as empty here, so it matches a null.
    if (!filledIgnoringBlanks(a) || !filledIgnoringBlanks(b))
        return !filledIgnoringBlanks(a) && !filledIgnoringBlanks(b);
    if (a.isNumeric() && b.isNumeric())
        return a.toDouble() == b.toDouble();
    // Reached when at least one side is not numeric. Trimming makes "12 " equal to "12", but "012"
    // and "12" stay different because they are compared as texts.
    return varToStr(a).trimmed() == varToStr(b).trimmed();
}

// Ends in a comma because every use adds its own ending, either a question or the reason for
// refusing.
const char *const overlapText = " Ya Existe una Asignación para el Empleado Dentro del Rango de Fechas,";

} // namespace

// ---- before post -----------------------------------------------------------------------------------------

void TDtmNmEasig::QryNmEasigBeforePost(DataSet &dataSet)
{
    // Noted here for QryNmEasigAfterPost too: once the record is posted the dataset is no longer
    // in the insert state, so the follow-ups could not tell a new record from an edited one.
    gBoValidInser = dataSet.state() == DataSetState::Insert;

    const QString kind = QryNmEasigTIP_REGI->asString();
    const QString genPago = QryNmEasigGEN_PAGO->asString();
    const bool generatesPayments = genPago == QLatin1String("S");
    if (designationFound && QryNmEasigFEC_HAST->isNull())
        throw Exception(u8("La Fecha Hasta No puede ser Nula !!"));

    const DateTime from = QryNmEasigFEC_DESD->asDateTime();
    const DateTime until = QryNmEasigFEC_HAST->asDateTime();
    // For a plain assignment an overlap on the same head post is refused outright, while one on
    // another post needs the user's consent. That consent does not cover payments: if both
    // assignments generate them, the post is still refused after a Yes.
    if (kind == QLatin1String("N")) {
        if (designationFound && from > until)
            throw Exception(u8("La Fecha Desde no puede ser Mayor a la Fecha Hasta!!"));
        bool sameHeadPost = false;
        QString otherGenPago;
        if (ExisteCruceFechas(QryNmEasigCOD_EMPL->value(), QryNmEasigNRO_CONT->value(), from, until,
                              sameHeadPost, otherGenPago)) {
            const QString employee = QryNmEasigCOD_EMPL->asString();
            if (sameHeadPost)
                throw Exception(employee + QStringLiteral(" ") + u8(overlapText) +
                                u8(", para esta Jefatura, Verifique"));
            if (dialogs().confirmation(employee + u8(overlapText) + u8(" Desea Registrar la Asigancion. ")) !=
                DialogAnswer::Yes)
                throw EAbort();
            if (generatesPayments && otherGenPago == QLatin1String("S"))
                throw Exception(u8(overlapText) + u8(" Con Novedad de Genera Pagos, Verifique."));
        }
        // The head post is checked for another holder only when this assignment generates
        // payments. This can end the other assignment before the present record is stored.
        if (generatesPayments)
            VerificarJefaturaOcupada(from, until);
    } else if (kind == QLatin1String("P")) {
        // For an extension an overlap only raises the question. The head post and payment answers
        // are filled because the method requires them, but they decide nothing here.
        bool sameHeadPost = false;
        QString otherGenPago;
        if (ExisteCruceFechas(QryNmEasigCOD_EMPL->value(), QryNmEasigNRO_CONT->value(), from, until,
                              sameHeadPost, otherGenPago) &&
            dialogs().confirmation(u8(overlapText) + u8(" Desea Registrar la Asigancion. ")) !=
                DialogAnswer::Yes)
            throw EAbort();
        // Both dates are required before any comparison, so the checks below work on real values.
        if (QryNmEasigFEC_DESP->isNull() || QryNmEasigFEC_HASP->isNull())
            throw Exception(u8("Debe Seleccionar las Fechas de Prorroga!!"));
        const DateTime extensionFrom = QryNmEasigFEC_DESP->asDateTime();
        // Equal dates pass, so an extension of a single day is accepted.
        if (extensionFrom > QryNmEasigFEC_HASP->asDateTime())
            throw Exception(
                u8("La Fecha Hasta de la Prorroga debe ser Mayor a la Fecha Desde de la Prorroga!!"));
        // Together with the next check this leaves one possible day when the dates carry no time.
        // With an assignment ending on 31 March, an extension from 31 March is refused here, one
        // from 1 April passes, and one from 2 April is refused below for leaving a gap.
        if (designationFound && until >= extensionFrom)
            throw Exception(
                u8("La Fecha Desde de la Prorroga debe ser Mayor a la Fecha Hasta de la Asignación!!"));
        if (designationFound && extensionFrom > until.addDays(1))
            throw Exception(u8("La Fecha Desde de la Prorroga debe ser un día Mayor a la Fecha Hasta de la "
                               "Asignación Inicial o la Última Prorroga!!"));
    } else if (kind == QLatin1String("T")) {
        if (QryNmEasigFEC_TERM->isNull())
            throw Exception(u8("Debe Seleccionar Fecha de Terminación!!"));
        const DateTime termination = QryNmEasigFEC_TERM->asDateTime();
        // The end date of the extension decides which period applies: without it the termination
        // must fall within the assignment, with it within the extension. Both limits are included,
        // so terminating on the first or last day is allowed.
        if (QryNmEasigFEC_HASP->isNull()) {
            if (!(from <= termination && termination <= until))
                throw Exception(u8("La Fecha Terminacion debe estar entre las Fechas de la Asignación!!"));
        } else if (!(QryNmEasigFEC_DESP->asDateTime() <= termination &&
                     termination <= QryNmEasigFEC_HASP->asDateTime())) {
            throw Exception(u8("La Fecha Terminacion debe estar entre las Fechas de la Prorroga!!"));
        }
    }

    // Numbers are taken only after the checks above, so a record they refuse does not use one up.
    // An edited record keeps the numbers it has.
    if (gBoValidInser) {
        if (kind == QLatin1String("P")) {
            openScratch(
                *QryTemporal,
                QStringLiteral("SELECT MAX(RMT_PROR) AS RMT_PROR FROM NM_EASIG WHERE COD_EMPR = :P_COD_EMPR "
                               "AND COD_EMPL = :P_COD_EMPL AND TIP_REGI = 'P'"),
                {QryNmEasigCOD_EMPR->value(), QryNmEasigCOD_EMPL->value()});
            const Variant last =
                QryTemporal->isEmpty() ? Variant::null() : QryTemporal->fields().at(0)->value();
            QryTemporal->close();
            // Extensions are counted per company and employee. MAX gives null when there are none,
            // which makes the first one 1; after a highest number of 3 the next is 4.
            QryNmEasigRMT_PROR->setValue(last.isNullOrEmpty() ? 1 : last.toInt() + 1);
        }
        VariantList args{Variant(VariantList{QryNmEasigCOD_EMPR->value(), QStringLiteral("NM_EASIG"),
                                             QStringLiteral("RMT_EASI")})};
        const Variant number = callServer(QStringLiteral("GenerarRMT"), args);
        // A number of 0 or less must never be stored, because the overlap searches use 0 to stand
        // for a record that has no number yet.
        if (number.isNullOrEmpty() || number.toInt() <= 0)
            throw Exception(u8("No se pudo obtener el secuencial de la asignación"));
        QryNmEasigRMT_EASI->setValue(number);
    }

    const QString state = QryNmEasigEST_REGI->asString();
    // Decides on the values about to be posted. Assignments and extensions with payments pass true
    // on every post. A termination does so only when an existing record in state A or T has
    // changed its payment flag. An existing record whose flag is "N" passes false, and a new one
    // with "N" calls nothing.
    if (generatesPayments && (kind == QLatin1String("N") || kind == QLatin1String("P")))
        GenerarNovedad(true);
    else if (generatesPayments && kind == QLatin1String("T") && !gBoValidInser && genPago != gStGenpago &&
             (state == QLatin1String("A") || state == QLatin1String("T")))
        GenerarNovedad(true);
    else if (genPago == QLatin1String("N") && !gBoValidInser)
        GenerarNovedad(false);
    // Updated only after the decision above, which compares the new flag with the one noted
    // before; setting it earlier would make them equal and the change would go unnoticed.
    gStGenpago = genPago;
}

// Tells whether another assignment or extension of the same contract overlaps the period and is
// still in force in it. The two output values describe the last row examined, so they mean
// something only when the result is true. For a period of 10 to 20, the three date conditions
// catch 15 to 25, 5 to 12 and 5 to 25 in turn; sharing a single day, as 20 to 30 does, is already
// an overlap.
bool TDtmNmEasig::ExisteCruceFechas(const Variant &pCodEmpl, const Variant &pNroCont,
                                    const DateTime &pFecDesd, const DateTime &pFecHast,
                                    bool &pBoMismaJefatura, QString &pStGenPago)
{
    // A new record has no number yet; 0 (never a sequence value) keeps "every other row" true for it,
    // where a null would compare unknown and hide every row.
    const Variant own = QryNmEasigRMT_EASI->isNull() ? Variant(0) : QryNmEasigRMT_EASI->value();
    const DateTime from = pFecDesd.datePart();
    // The scan reads the termination of each row, which reuses the scratch datasets: take the rows first.
    const auto rows = readScratch(
        *QryTemporal,
        QStringLiteral("SELECT RMT_EASI, COD_ADES, IDE_ADES, RMT_NDES, GEN_PAGO FROM NM_EASIG "
                       "WHERE COD_EMPR = :COD_EMPR AND COD_EMPL = :COD_EMPL AND NRO_CONT = :NRO_CONT "
                       "AND RMT_EASI <> :RMT_EASI AND TIP_REGI IN ('N', 'P') "
                       "AND ((FEC_DESD >= :FEC_DESD AND FEC_DESD <= :FEC_HAST) "
                       "OR (FEC_HAST >= :FEC_DESD AND FEC_HAST <= :FEC_HAST) "
                       "OR (FEC_DESD < :FEC_DESD AND FEC_HAST > :FEC_HAST))"),
        {QryNmEasigCOD_EMPR->value(), pCodEmpl, pNroCont, own, from, pFecHast.datePart()});
    bool conflict = false;
    pBoMismaJefatura = false;
    pStGenPago.clear();
    // Stops at the first row still in force. Example: a row runs from 1 to 31 March and the new
    // period starts on the 15th. If it was terminated on the 10th it is passed over; if terminated
    // on the 15th it still conflicts, because that day belongs to both.
    for (const auto &row : rows) {
        pBoMismaJefatura = sameKey(row.value(QStringLiteral("COD_ADES")), QryNmEasigCOD_ADES->value()) &&
                           sameKey(row.value(QStringLiteral("IDE_ADES")), QryNmEasigIDE_ADES->value()) &&
                           sameKey(row.value(QStringLiteral("RMT_NDES")), QryNmEasigRMT_NDES->value());
        pStGenPago = varToStr(row.value(QStringLiteral("GEN_PAGO"))).trimmed();
        bool terminated = false;
        const Variant termination = BuscarTerminacion(row.value(QStringLiteral("RMT_EASI")), terminated);
        // An approved termination with an empty date reads as the zero date, long before the period:
        // like one that ended before it, the row is no conflict and the scan goes on.
        if (!terminated || (!termination.isNullOrEmpty() && termination.toDateTime() >= from)) {
            conflict = true;
            break;
        }
    }
    return conflict;
}

// A termination is a row of its own, of kind "T", whose RMT_ANTE holds the number of the
// assignment it ends; only states A and T count. The flag and the date are separate answers
// because a termination can exist with an empty date, and ExisteCruceFechas treats that
// differently from having none.
Variant TDtmNmEasig::BuscarTerminacion(const Variant &pRmtEasi, bool &pBoExiste)
{
    openScratch(
        *QryTemporal2,
        QStringLiteral("SELECT FEC_TERM FROM NM_EASIG WHERE COD_EMPR = :COD_EMPR AND RMT_ANTE = :RMT_ANTE "
                       "AND TIP_REGI = 'T' AND EST_REGI IN ('A', 'T')"),
        {QryNmEasigCOD_EMPR->value(), pRmtEasi});
    pBoExiste = !QryTemporal2->isEmpty();
    QryTemporal2->first();
    const Variant termination = pBoExiste ? QryTemporal2->fields().at(0)->value() : Variant::null();
    QryTemporal2->close();
    return termination;
}

// Looks for another assignment or extension on the same head post that overlaps the period and is
// not in state T. If its holder has an NM_DIASN row overlapping the same period, both may stand
// and nothing is asked. Otherwise the user can choose to end the other assignment.
void TDtmNmEasig::VerificarJefaturaOcupada(const DateTime &pFecDesd, const DateTime &pFecHast)
{
    // As in ExisteCruceFechas, 0 stands for a record without a number, so the inequality holds for
    // all stored rows.
    const Variant own = QryNmEasigRMT_EASI->isNull() ? Variant(0) : QryNmEasigRMT_EASI->value();
    const auto rows = readScratch(
        *QryTemporal,
        QStringLiteral("SELECT COD_EMPL, NRO_CONT, RMT_EASI FROM NM_EASIG WHERE COD_EMPR = :COD_EMPR "
                       "AND RMT_EASI <> :RMT_EASI AND EST_REGI <> 'T' AND TIP_REGI IN ('N', 'P') "
                       "AND COD_ADES = :COD_ADES AND IDE_ADES = :IDE_ADES AND RMT_NDES = :RMT_NDES "
                       "AND ((FEC_DESD >= :FEC_DESD AND FEC_DESD <= :FEC_HAST) "
                       "OR (FEC_HAST >= :FEC_DESD AND FEC_HAST <= :FEC_HAST) "
                       "OR (FEC_DESD < :FEC_DESD AND FEC_HAST > :FEC_HAST))"),
        {QryNmEasigCOD_EMPR->value(), own, QryNmEasigCOD_ADES->value(), QryNmEasigIDE_ADES->value(),
         QryNmEasigRMT_NDES->value(), pFecDesd, pFecHast});
    if (rows.isEmpty())
        return;
    // The row belongs to the list already read, so it remains valid while QryTemporal is used for
    // the next query.
    const auto &other = rows.first();
    const Variant employee = other.value(QStringLiteral("COD_EMPL"));
    const Variant contract = other.value(QStringLiteral("NRO_CONT"));
    openScratch(
        *QryTemporal,
        QStringLiteral("SELECT COD_EMPL FROM NM_DIASN WHERE COD_EMPR = :COD_EMPR AND COD_EMPL = :COD_EMPL "
                       "AND NRO_CONT = :NRO_CONT AND ((FEC_DESD >= :FEC_DESD AND FEC_DESD <= :FEC_HAST) "
                       "OR (FEC_HAST >= :FEC_DESD AND FEC_HAST <= :FEC_HAST) "
                       "OR (FEC_DESD < :FEC_DESD AND FEC_HAST > :FEC_HAST))"),
        {QryNmEasigCOD_EMPR->value(), employee, contract, pFecDesd, pFecHast});
    // Any overlap is enough: the NM_DIASN row need not cover the whole period of the new
    // assignment.
    const bool absent = !QryTemporal->isEmpty();
    QryTemporal->close();
    if (absent)
        return;
    const QString question =
        u8("Existe una Asignación Para el Empleado ") + plainNumber(employee) +
        u8(" en esta Jefatura, Sin Situación Administrativa (Verifique).") + QLatin1Char('\r') +
        u8("Se Terminara está Jefatura para Ingresar la del Empleado ") +
        plainNumber(QryNmEasigCOD_EMPL->value()) + QLatin1Char('\r') + u8(" Desea Registrar la Asigancion ?");
    if (dialogs().confirmation(question) == DialogAnswer::Yes)
        TerminarAsignacion(other.value(QStringLiteral("RMT_EASI")), employee, contract, pFecDesd, pFecHast);
}

// Ends another employee's assignment by writing the date and state on its own row, without adding
// a termination row. The end is the day before the present record starts: a start of 1 April gives
// 31 March. State T also takes the row out of later searches by VerificarJefaturaOcupada. The
// condition repeats post and period, so a row that no longer matches them is left alone.
void TDtmNmEasig::TerminarAsignacion(const Variant &pRmtEasi, const Variant &pCodEmpl,
                                     const Variant &pNroCont, const DateTime &pFecDesd,
                                     const DateTime &pFecHast)
{
    QryTemporal->close();
    QryTemporal->setCommandText(
        QStringLiteral("UPDATE NM_EASIG SET FEC_TERM = :FEC_TERM, EST_REGI = :EST_REGI "
                       "WHERE COD_EMPR = :COD_EMPR AND RMT_EASI = :RMT_EASI AND COD_EMPL = :COD_EMPL "
                       "AND NRO_CONT = :NRO_CONT AND COD_ADES = :COD_ADES AND IDE_ADES = :IDE_ADES "
                       "AND RMT_NDES = :RMT_NDES AND ((FEC_DESD >= :FEC_DESD AND FEC_DESD <= :FEC_HAST) "
                       "OR (FEC_HAST >= :FEC_DESD AND FEC_HAST <= :FEC_HAST) "
                       "OR (FEC_DESD < :FEC_DESD AND FEC_HAST > :FEC_HAST))"));
    // Listed in the order in which each parameter name first appears in the statement, with the
    // repeated period dates given once; the loop below assigns them by position.
    const VariantList values{QryNmEasigFEC_DESD->asDateTime().addDays(-1),
                             QStringLiteral("T"),
                             QryNmEasigCOD_EMPR->value(),
                             pRmtEasi,
                             pCodEmpl,
                             pNroCont,
                             QryNmEasigCOD_ADES->value(),
                             QryNmEasigIDE_ADES->value(),
                             QryNmEasigRMT_NDES->value(),
                             pFecDesd,
                             pFecHast};
    ParamList &params = QryTemporal->params();
    for (int i = 0; i < params.size() && i < values.size(); ++i)
        params[i].value = values.at(i).isEmpty() ? Variant::null() : values.at(i);
    QryTemporal->execute();
}

// Marks the contract as modified by the current user at the server's time. The key values come
// straight from fields, so unset ones are turned into null before they are bound.
void TDtmNmEasig::stampContract(const Variant &companyCode, const Variant &employee, const Variant &contract)
{
    QString error;
    if (executeStatement(
            QStringLiteral("UPDATE NM_CONTR SET ACT_USUA = :ACT_USUA, ACT_HORA = :ACT_HORA, "
                           "ACT_ESTA = :ACT_ESTA WHERE COD_EMPR = :COD_EMPR AND COD_EMPL = :COD_EMPL "
                           "AND NRO_CONT = :NRO_CONT"),
            {currentUser(), serverNow(), QStringLiteral("M"),
             companyCode.isEmpty() ? Variant::null() : companyCode,
             employee.isEmpty() ? Variant::null() : employee,
             contract.isEmpty() ? Variant::null() : contract},
            error) == 1)
        throw Exception(QStringLiteral("Error Actualizando Contratos: ") + error);
}

void TDtmNmEasig::QryNmEasigAfterPost(DataSet &)
{
    applyControlState();
    // The change goes to the server here rather than after the event, so the follow-ups below only run for
    // a record the server has stored; a refused change was reconciled with the user and ends the post.
    if (QryNmEasig->changeCount() > 0 && QryNmEasig->applyUpdates(-1) > 0)
        throw EAbort();

    // Placed after the server has accepted the record, so a refused change leaves the contract
    // unstamped.
    stampContract(QryNmEasigCOD_EMPR->value(), QryNmEasigCOD_EMPL->value(), QryNmEasigNRO_CONT->value());

    const QString state = QryNmEasigEST_REGI->asString();
    const QString kind = QryNmEasigTIP_REGI->asString();
    // A new record had no state before this post; the state noted when another record was opened says
    // nothing about it.
    const QString before = gBoValidInser ? QString() : gStEstadoActu;
    // The plan is touched only for assignments longer than 30 days and only on the post that
    // brings the record into state A. Posting a record again that was already in A does nothing
    // here; otherwise its own employee would be saved as the displaced occupant.
    if (!QryNmEasigFEC_DESD->isNull() && !QryNmEasigFEC_HAST->isNull() &&
        DiasEntre(QLatin1Char('C'), QryNmEasigFEC_DESD->asDateTime(), QryNmEasigFEC_HAST->asDateTime()) >
            30 &&
        state != before && state == QLatin1String("A")) {
        // The position number and the found flag go on together: a missing position still leads to
        // the update, which then works on the employee's own position.
        bool found = false;
        const Variant plan = BuscarPlantaJefatura(found);
        ActualizarPlanta(plan, QStringLiteral("A"), QryNmEasigCOD_EMPL->value(),
                         QryNmEasigFEC_DESD->asDateTime(), QryNmEasigFEC_HAST->asDateTime(), found,
                         QryNmEasigSEP_FUNC->asString() == QLatin1String("S"));
    }

    // Chooses between closing and opening reporting lines. Extensions, terminations, and edits of
    // a record that was in A or is now in T go to ActualizarFinJefatura. An assignment in A that
    // is new, or was in P before, registers the reporting lines instead. A new assignment in state
    // P does neither until it is approved.
    if ((!gBoValidInser && before == QLatin1String("A")) || (!gBoValidInser && state == QLatin1String("T")) ||
        kind == QLatin1String("P") || kind == QLatin1String("T")) {
        ActualizarFinJefatura();
    } else if (kind == QLatin1String("N") && state == QLatin1String("A") &&
               (gBoValidInser || before == QLatin1String("P"))) {
        RegistrarJefeInmediato(QryNmEasigCOD_EMPL->value(), QryNmEasigNRO_CONT->asString());
        BuscarSubordinados();
        // The people are copied to a list first, so the registrations below do not depend on the
        // cursor of CdsEmpCarg staying where the loop left it.
        QList<std::pair<Variant, QString>> people;
        for (CdsEmpCarg->first(); !CdsEmpCarg->eof(); CdsEmpCarg->next())
            people.append({CdsEmpCarg->fieldByName(QStringLiteral("COD_EMPL"))->value(),
                           CdsEmpCarg->fieldByName(QStringLiteral("NRO_CONT"))->asString()});
        for (const auto &[employee, contract] : people)
            RegistrarJefeInmediato(employee, contract);
    }

    // Comes last, so a follow-up that throws leaves no history row for this post.
    InsertarHistorico();
}

} // namespace quorva
