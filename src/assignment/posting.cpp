// The whole-record checks of a post of QryNmEasig, the follow-ups once the server has the record, the
// assignment history, the payroll novelties and the reporting lines (NM_HJEFE).
#include "DNmEasig.h"
#include "datasetrows.h"
#include "platform/core/exception.h"
#include "platform/core/format.h"
#include "platform/core/strings.h"
#include "platform/data/field.h"
#include "platform/ui/dialogs.h"
#include "workflow/UWfInterface.h"

#include <QHash>
#include <QLocale>

namespace quorva {

namespace {

// The message literals hold accented letters, so their bytes are decoded explicitly as UTF-8; read
// as Latin-1, an "ó" would show as two characters.
QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

// A text of blanks counts as empty, just like a null. sameKey() relies on this to match blank keys
// with null ones, and GenerarNovedad() to pass over a payroll concept that is not configured.
bool filled(const Variant &value)
{
    return !value.isNullOrEmpty() && !varToStr(value).trimmed().isEmpty();
}

// Two key values of a location are the same when both are empty, or equal as numbers or as trimmed texts
// (a tree code comes back as a small integer from one engine and as a wider one from another).
bool sameKey(const Variant &a, const Variant &b)
{
    // Emptiness is settled first, so both comparisons below have a value on each side: null
    // against blanks is the same key, null against 5 is a different one.
    if (!filled(a) || !filled(b))
        return !filled(a) && !filled(b);
    // Comparing as doubles makes the integer width irrelevant. When just one side is a number, the
    // pair falls through to the text comparison.
    if (a.isNumeric() && b.isNumeric())
        return a.toDouble() == b.toDouble();
    return varToStr(a).trimmed() == varToStr(b).trimmed();
}

// An identification or amount as a literal of a composed statement (no locale, no exponent for ids).
QString numberLiteral(const Variant &value)
{
    // The 'f' format keeps 10000000000 from being written as 1e+10, and QString::number() uses a
    // point for decimals whatever the locale. An empty value becomes 0, so the statement or filter
    // built around it stays well formed.
    return QString::number(value.isNullOrEmpty() ? 0.0 : value.toDouble(), 'f',
                           QLocale::FloatingPointShortest);
}

// An employee identification in a message, written as a plain number.
QString plainNumber(const Variant &value)
{
    // No thousands separators are added, so the user sees the identification digit by digit as it
    // would be typed; an empty one shows as 0.
    return QString::number(value.isNullOrEmpty() ? 0.0 : value.toDouble(), 'f',
                           QLocale::FloatingPointShortest);
}

// Raw UTF-8 bytes, so each use has to pass through u8(). The leading blank separates the text from
// the employee number that the messages for a new assignment put before it.
const char *const overlapText = " Ya Existe una Asignación para el Empleado Dentro del Rango de Fechas,";

} // namespace

// Gives statement parameters and server arguments an explicit null for a null field, instead of
// relying on what value() returns for one.
Variant TDtmNmEasig::fieldOrNull(Field *field) const
{
    return field->isNull() ? Variant::null() : field->value();
}

// ---- before post -----------------------------------------------------------------------------------------

void TDtmNmEasig::QryNmEasigBeforePost(DataSet &dataSet)
{
    // Noted here because the dataset has left the insert state by the time QryNmEasigAfterPost()
    // runs; the numbering below and the follow-ups after the post both depend on knowing whether
    // the record was new.
    gBoValidInser = dataSet.state() == DataSetState::Insert;

    // TIP_REGI chooses the checks: 'N' is tested for overlaps with other assignments, 'P' must
    // also bring valid extension dates and 'T' a termination date inside the current period.
    // Another value gets no check of its own kind.
    const QString kind = QryNmEasigTIP_REGI->asString();
    const QString genPago = QryNmEasigGEN_PAGO->asString();
    const bool generatesPayments = genPago == QLatin1String("S");
    if (gBoDesignacion && QryNmEasigFEC_HAST->isNull())
        throw Exception(u8("La Fecha Hasta No puede ser Nula !!"));

    const DateTime from = QryNmEasigFEC_DESD->asDateTime();
    const DateTime until = QryNmEasigFEC_HAST->asDateTime();
    if (kind == QLatin1String("N")) {
        if (gBoDesignacion && from > until)
            throw Exception(u8("La Fecha Desde no puede ser Mayor a la Fecha Hasta!!"));
        // Both are filled by ExisteCruceFechas() and describe the row that caused the conflict, so
        // they are read only when it answers true.
        bool sameHeadPost = false;
        QString otherGenPago;
        if (ExisteCruceFechas(QryNmEasigCOD_EMPL->value(), QryNmEasigNRO_CONT->value(), from, until,
                              sameHeadPost, otherGenPago)) {
            const QString employee = QryNmEasigCOD_EMPL->asString();
            // An overlap on the same post is refused outright. On another post the user may accept
            // it, and any answer but Yes ends the post through EAbort.
            if (sameHeadPost)
                throw Exception(employee + QStringLiteral(" ") + u8(overlapText) +
                                u8(", para esta Jefatura, Verifique"));
            if (dialogs().confirmation(employee + u8(overlapText) + u8(" Desea Registrar la Asigancion. ")) !=
                DialogAnswer::Yes)
                throw EAbort();
            // The user's consent does not cover double payment: if this record and the overlapping
            // one both have GEN_PAGO 'S', the post is refused even after a Yes.
            if (generatesPayments && otherGenPago == QLatin1String("S"))
                throw Exception(u8(overlapText) + u8(" Con Novedad de Genera Pagos, Verifique."));
        }
        // Placed after the refusals of this branch because, with the user's consent, it updates
        // the row of another assignment in the database.
        if (generatesPayments)
            VerificarJefaturaOcupada(from, until);
    } else if (kind == QLatin1String("P")) {
        // For an extension an overlap is just a question to the user. The two outputs are required
        // by the call and play no part in the decision.
        bool sameHeadPost = false;
        QString otherGenPago;
        if (ExisteCruceFechas(QryNmEasigCOD_EMPL->value(), QryNmEasigNRO_CONT->value(), from, until,
                              sameHeadPost, otherGenPago) &&
            dialogs().confirmation(u8(overlapText) + u8(" Desea Registrar la Asigancion. ")) !=
                DialogAnswer::Yes)
            throw EAbort();
        if (QryNmEasigFEC_DESP->isNull() || QryNmEasigFEC_HASP->isNull())
            throw Exception(u8("Debe Seleccionar las Fechas de Prorroga!!"));
        const DateTime extensionFrom = QryNmEasigFEC_DESP->asDateTime();
        if (extensionFrom > QryNmEasigFEC_HASP->asDateTime())
            throw Exception(
                u8("La Fecha Hasta de la Prorroga debe ser Mayor a la Fecha Desde de la Prorroga!!"));
        // Together with the next check this leaves a single valid start for an extension of a
        // designation, the day after FEC_HAST. With whole dates and an assignment until 30 June,
        // an extension from 30 June fails here, one from 1 July passes both, and one from 2 July
        // fails the next check.
        if (gBoDesignacion && until >= extensionFrom)
            throw Exception(
                u8("La Fecha Desde de la Prorroga debe ser Mayor a la Fecha Hasta de la Asignación!!"));
        if (gBoDesignacion && extensionFrom > until.addDays(1))
            throw Exception(u8("La Fecha Desde de la Prorroga debe ser un día Mayor a la Fecha Hasta de la "
                               "Asignación Inicial o la Última Prorroga!!"));
    } else if (kind == QLatin1String("T")) {
        if (QryNmEasigFEC_TERM->isNull())
            throw Exception(u8("Debe Seleccionar Fecha de Terminación!!"));
        const DateTime termination = QryNmEasigFEC_TERM->asDateTime();
        // A filled FEC_HASP means the assignment was extended, so the termination has to fall
        // within the extension instead of the first period. Both ends of the range are allowed.
        if (QryNmEasigFEC_HASP->isNull()) {
            if (!(from <= termination && termination <= until))
                throw Exception(u8("La Fecha Terminacion debe estar entre las Fechas de la Asignación!!"));
        } else if (!(QryNmEasigFEC_DESP->asDateTime() <= termination &&
                     termination <= QryNmEasigFEC_HASP->asDateTime())) {
            throw Exception(u8("La Fecha Terminacion debe estar entre las Fechas de la Prorroga!!"));
        }
    }

    // Numbers are taken only once the checks above have passed, so a post they refuse uses up no
    // sequence value. An edited record keeps the numbers it has.
    if (gBoValidInser) {
        if (kind == QLatin1String("P")) {
            // MAX without matching rows still returns one row, holding null, which makes the first
            // extension number 1; with extensions 1 and 2 stored the next is 3. The count runs
            // over the company and employee.
            openScratch(
                *QryTemporal,
                QStringLiteral("SELECT MAX(RMT_PROR) AS RMT_PROR FROM NM_EASIG WHERE COD_EMPR = :P_COD_EMPR "
                               "AND COD_EMPL = :P_COD_EMPL AND TIP_REGI = 'P'"),
                {QryNmEasigCOD_EMPR->value(), QryNmEasigCOD_EMPL->value()});
            const Variant last =
                QryTemporal->isEmpty() ? Variant::null() : QryTemporal->fields().at(0)->value();
            QryTemporal->close();
            QryNmEasigRMT_PROR->setValue(last.isNullOrEmpty() ? 1 : last.toInt() + 1);
        }
        // GenerarRMT takes one argument that is itself a list of company, table and column, hence
        // the list inside a list.
        VariantList args{Variant(VariantList{QryNmEasigCOD_EMPR->value(), QStringLiteral("NM_EASIG"),
                                             QStringLiteral("RMT_EASI")})};
        const Variant number = callServer(QStringLiteral("GenerarRMT"), args);
        // Zero or less is no valid key. ExisteCruceFechas() and VerificarJefaturaOcupada() also
        // count on this, as they use 0 to stand for a record without a number.
        if (number.isNullOrEmpty() || number.toInt() <= 0)
            throw Exception(u8("No se pudo obtener el secuencial de la asignación"));
        QryNmEasigRMT_EASI->setValue(number);
    }

    const QString state = QryNmEasigEST_REGI->asString();
    // A paying 'N' or 'P' sends its novelties on every post, new or edited. A paying 'T' sends
    // them only when an edit has changed GEN_PAGO and the state is 'A' or 'T'. An edited record
    // with GEN_PAGO 'N' sends them with the flag false; a new one sends nothing.
    if (generatesPayments && (kind == QLatin1String("N") || kind == QLatin1String("P")))
        GenerarNovedad(true);
    else if (generatesPayments && kind == QLatin1String("T") && !gBoValidInser && genPago != gStGenpago &&
             (state == QLatin1String("A") || state == QLatin1String("T")))
        GenerarNovedad(true);
    else if (genPago == QLatin1String("N") && !gBoValidInser)
        GenerarNovedad(false);
    // Updated last, because the 'T' case above compares the new value with the one from before;
    // the next post is compared with this one.
    gStGenpago = genPago;
}

// Looks for another 'N' or 'P' row of the same employee and contract that shares days with the
// period and was not ended before it by a termination. The first such row decides, and the two
// outputs describe it.
bool TDtmNmEasig::ExisteCruceFechas(const Variant &pCodEmpl, const Variant &pNroCont,
                                    const DateTime &pFecDesd, const DateTime &pFecHast,
                                    bool &pBoMismaJefatura, QString &pStGenPago)
{
    // A new record has no number yet; 0 (never a sequence value) keeps "every other row" true for it,
    // where a null would compare unknown and hide every row.
    const Variant own = QryNmEasigRMT_EASI->isNull() ? Variant(0) : QryNmEasigRMT_EASI->value();
    // The time of day is dropped at both ends, so an hour stored in the record's dates cannot move
    // the limits of the period.
    const DateTime from = pFecDesd.datePart();
    // The three date conditions cover every kind of overlap. For a period from the 10th to the
    // 20th, a row 15 to 25 meets the first, 5 to 12 the second and 5 to 25 the third. The values
    // follow the order in which each parameter name first appears, one value for a repeated name.
    openScratch(*QryTemporal,
                QStringLiteral("SELECT RMT_EASI, COD_ADES, IDE_ADES, RMT_NDES, GEN_PAGO FROM NM_EASIG "
                               "WHERE COD_EMPR = :COD_EMPR AND COD_EMPL = :COD_EMPL AND NRO_CONT = :NRO_CONT "
                               "AND RMT_EASI <> :RMT_EASI AND TIP_REGI IN ('N', 'P') "
                               "AND ((FEC_DESD >= :FEC_DESD AND FEC_DESD <= :FEC_HAST) "
                               "OR (FEC_HAST >= :FEC_DESD AND FEC_HAST <= :FEC_HAST) "
                               "OR (FEC_DESD < :FEC_DESD AND FEC_HAST > :FEC_HAST))"),
                {QryNmEasigCOD_EMPR->value(), pCodEmpl, pNroCont, own, from, pFecHast.datePart()});
    // The scan reads the termination of each row, which reuses the scratch datasets: take the rows first.
    const auto rows = rowsOf(*QryTemporal);
    QryTemporal->close();
    bool conflict = false;
    pBoMismaJefatura = false;
    pStGenPago.clear();
    for (const auto &row : rows) {
        // Overwritten for each row examined, so after a break they belong to the conflicting row.
        // When the scan ends without a conflict they may still hold data of a terminated row and
        // mean nothing to the caller.
        pBoMismaJefatura = sameKey(row.value(QStringLiteral("COD_ADES")), QryNmEasigCOD_ADES->value()) &&
                           sameKey(row.value(QStringLiteral("IDE_ADES")), QryNmEasigIDE_ADES->value()) &&
                           sameKey(row.value(QStringLiteral("RMT_NDES")), QryNmEasigRMT_NDES->value());
        pStGenPago = varToStr(row.value(QStringLiteral("GEN_PAGO"))).trimmed();
        bool terminated = false;
        const Variant termination = BuscarTerminacion(row.value(QStringLiteral("RMT_EASI")), terminated);
        // An approved termination with an empty date reads as the zero date, long before the period:
        // like one that ended before it, the row is no conflict and the scan goes on.
        if (!terminated || (!termination.isNullOrEmpty() && termination.toDateTime() >= from)) {
            // A termination on the first day of the period still conflicts: for a period from 10
            // March, a row ended on 9 March is passed over and one ended on 10 March stops the
            // scan.
            conflict = true;
            break;
        }
    }
    return conflict;
}

// A termination is a row of its own, of type 'T', that points to the assignment it ends through
// RMT_ANTE, and it counts only in state 'A' or 'T'. pBoExiste separates "no termination" from "a
// termination with an empty date", which both return null. It uses QryTemporal2, leaving
// QryTemporal to its callers.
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

// Finds another assignment that holds the same post during the period. If its holder has a row in
// NM_DIASN for those dates the post may be shared and nothing is asked; otherwise the user is
// offered to end that assignment. A refusal leaves the other row as it is and lets the current
// post go on.
void TDtmNmEasig::VerificarJefaturaOcupada(const DateTime &pFecDesd, const DateTime &pFecHast)
{
    const Variant own = QryNmEasigRMT_EASI->isNull() ? Variant(0) : QryNmEasigRMT_EASI->value();
    // Rows in state 'T' are left out, and that is the state TerminarAsignacion() writes, so an
    // assignment ended from here is not offered again.
    openScratch(*QryTemporal,
                QStringLiteral("SELECT COD_EMPL, NRO_CONT, RMT_EASI FROM NM_EASIG WHERE COD_EMPR = :COD_EMPR "
                               "AND RMT_EASI <> :RMT_EASI AND EST_REGI <> 'T' AND TIP_REGI IN ('N', 'P') "
                               "AND COD_ADES = :COD_ADES AND IDE_ADES = :IDE_ADES AND RMT_NDES = :RMT_NDES "
                               "AND ((FEC_DESD >= :FEC_DESD AND FEC_DESD <= :FEC_HAST) "
                               "OR (FEC_HAST >= :FEC_DESD AND FEC_HAST <= :FEC_HAST) "
                               "OR (FEC_DESD < :FEC_DESD AND FEC_HAST > :FEC_HAST))"),
                {QryNmEasigCOD_EMPR->value(), own, QryNmEasigCOD_ADES->value(), QryNmEasigIDE_ADES->value(),
                 QryNmEasigRMT_NDES->value(), pFecDesd, pFecHast});
    // The rows are copied out because the same scratch dataset is reopened below for NM_DIASN.
    const auto rows = rowsOf(*QryTemporal);
    QryTemporal->close();
    if (rows.isEmpty())
        return;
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
    // Sharing any day with the period is enough; the absence need not cover all of it.
    const bool absent = !QryTemporal->isEmpty();
    QryTemporal->close();
    if (absent)
        return;
    // The carriage returns split the question into three lines.
    const QString question =
        u8("Existe una Asignación Para el Empleado ") + plainNumber(employee) +
        u8(" en esta Jefatura, Sin Situación Administrativa (Verifique).") + QLatin1Char('\r') +
        u8("Se Terminara está Jefatura para Ingresar la del Empleado ") +
        plainNumber(QryNmEasigCOD_EMPL->value()) + QLatin1Char('\r') + u8(" Desea Registrar la Asigancion ?");
    if (dialogs().confirmation(question) == DialogAnswer::Yes)
        TerminarAsignacion(other.value(QStringLiteral("RMT_EASI")), employee, contract, pFecDesd, pFecHast);
}

// Ends the other holder's assignment with a direct UPDATE. The condition repeats the employee,
// contract, post and date overlap besides the key, so a row that no longer matches what
// VerificarJefaturaOcupada() read is left untouched.
void TDtmNmEasig::TerminarAsignacion(const Variant &pRmtEasi, const Variant &pCodEmpl,
                                     const Variant &pNroCont, const DateTime &pFecDesd,
                                     const DateTime &pFecHast)
{
    // QryTemporal last served a SELECT; it is closed before it receives a statement that is
    // executed rather than opened.
    QryTemporal->close();
    QryTemporal->setCommandText(
        QStringLiteral("UPDATE NM_EASIG SET FEC_TERM = :FEC_TERM, EST_REGI = :EST_REGI "
                       "WHERE COD_EMPR = :COD_EMPR AND RMT_EASI = :RMT_EASI AND COD_EMPL = :COD_EMPL "
                       "AND NRO_CONT = :NRO_CONT AND COD_ADES = :COD_ADES AND IDE_ADES = :IDE_ADES "
                       "AND RMT_NDES = :RMT_NDES AND ((FEC_DESD >= :FEC_DESD AND FEC_DESD <= :FEC_HAST) "
                       "OR (FEC_HAST >= :FEC_DESD AND FEC_HAST <= :FEC_HAST) "
                       "OR (FEC_DESD < :FEC_DESD AND FEC_HAST > :FEC_HAST))"));
    // Assigned by position, so the order must follow the first appearance of each name in the
    // statement. The end date is the day before this record begins: with FEC_DESD on 1 July the
    // other assignment ends on 30 June.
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

// ---- after post ------------------------------------------------------------------------------------------

void TDtmNmEasig::QryNmEasigAfterPost(DataSet &)
{
    applyControlState();
    // The change goes to the server here rather than after the event, so the follow-ups below only run for
    // a record the server has stored; a refused change was reconciled with the user and ends the post.
    if (QryNmEasig->changeCount() > 0 && QryNmEasig->applyUpdates(-1) > 0)
        throw EAbort();

    stampContract(QryNmEasigCOD_EMPR->value(), QryNmEasigCOD_EMPL->value(), QryNmEasigNRO_CONT->value());

    const QString state = QryNmEasigEST_REGI->asString();
    const QString kind = QryNmEasigTIP_REGI->asString();
    // A new record had no state before this post; the state noted when another record was opened says
    // nothing about it.
    const QString before = gBoValidInser ? QString() : gStEstadoActu;
    // The plan is updated only by the post that approves the assignment and only when it lasts
    // more than 30 days as DiasEntre() counts them. Going from 'P' to 'A' qualifies and saving an
    // approved record again does not; a new record saved as 'A' qualifies because its earlier
    // state is empty.
    if (!QryNmEasigFEC_DESD->isNull() && !QryNmEasigFEC_HAST->isNull() &&
        DiasEntre(QLatin1Char('C'), QryNmEasigFEC_DESD->asDateTime(), QryNmEasigFEC_HAST->asDateTime()) >
            30 &&
        state != before && state == QLatin1String("A")) {
        bool found = false;
        const Variant plan = BuscarPlantaJefatura(found);
        ActualizarPlanta(plan, QStringLiteral("A"), QryNmEasigCOD_EMPL->value(),
                         QryNmEasigFEC_DESD->asDateTime(), QryNmEasigFEC_HAST->asDateTime(), found,
                         QryNmEasigSEP_FUNC->asString() == QLatin1String("S"));
    }

    // An existing record that was already approved or is now in state 'T', and any extension or
    // termination, only moves the end date of relations already registered. New relations are
    // written when an 'N' record becomes approved, either created as 'A' or taken from 'P' to 'A'.
    // Other combinations leave NM_HJEFE alone.
    if ((!gBoValidInser && before == QLatin1String("A")) || (!gBoValidInser && state == QLatin1String("T")) ||
        kind == QLatin1String("P") || kind == QLatin1String("T")) {
        ActualizarFinJefatura();
    } else if (kind == QLatin1String("N") && state == QLatin1String("A") &&
               (gBoValidInser || before == QLatin1String("P"))) {
        RegistrarJefeInmediato(QryNmEasigCOD_EMPL->value(), QryNmEasigNRO_CONT->asString());
        BuscarSubordinados();
        // The people are copied out first, so the statements run for each of them do not depend on
        // the cursor of CdsEmpCarg.
        QList<std::pair<Variant, QString>> people;
        for (CdsEmpCarg->first(); !CdsEmpCarg->eof(); CdsEmpCarg->next())
            people.append({CdsEmpCarg->fieldByName(QStringLiteral("COD_EMPL"))->value(),
                           CdsEmpCarg->fieldByName(QStringLiteral("NRO_CONT"))->asString()});
        for (const auto &[employee, contract] : people)
            RegistrarJefeInmediato(employee, contract);
    }

    // Reached by new and edited records alike, and last: an exception in a step above leaves no
    // history row for this post.
    InsertarHistorico();
}

// ---- history and payroll novelties -----------------------------------------------------------------------

void TDtmNmEasig::InsertarHistorico()
{
    // The history has its own sequence, on NM_HEASI, separate from the one that numbers the
    // assignments.
    VariantList numberArgs{Variant(
        VariantList{QryNmEasigCOD_EMPR->value(), QStringLiteral("NM_HEASI"), QStringLiteral("RMT_EASI")})};
    const Variant number = callServer(QStringLiteral("GenerarRMT"), numberArgs);

    enum Kind { Text, Whole, Number, Date };
    // A null field becomes the empty value of its kind ("", 0, 0.0 or a default date) instead of
    // being left out, so each later value keeps its place in the list.
    auto put = [](VariantList &values, Field *f, Kind kind) {
        switch (kind) {
        case Text:
            values.append(f->isNull() ? QString() : f->asString());
            break;
        case Whole:
            values.append(f->isNull() ? 0 : f->asInteger());
            break;
        case Number:
            values.append(f->isNull() ? 0.0 : f->asFloat());
            break;
        case Date:
            values.append(f->isNull() ? DateTime() : f->asDateTime());
            break;
        }
    };
    // The list carries no names, so InsertaHeasi can tell the values apart only by position. A
    // field added, removed or moved here needs the same change on the server.
    VariantList v;
    put(v, QryNmEasigACT_USUA, Text);
    put(v, QryNmEasigACT_HORA, Date);
    put(v, QryNmEasigACT_ESTA, Text);
    put(v, QryNmEasigCAS_CONT, Whole);
    put(v, QryNmEasigCOD_EMPR, Whole);
    // The new history number stands where the record's own RMT_EASI would come.
    v.append(number);
    put(v, QryNmEasigCOD_EMPL, Number);
    put(v, QryNmEasigNRO_CONT, Text);
    put(v, QryNmEasigCOD_CARG, Text);
    put(v, QryNmEasigCOD_NIVE, Text);
    put(v, QryNmEasigRMT_REGI, Whole);
    put(v, QryNmEasigCOD_EDES, Number);
    put(v, QryNmEasigNRO_CDES, Text);
    put(v, QryNmEasigCOD_CDES, Text);
    put(v, QryNmEasigTIP_JEDE, Text);
    put(v, QryNmEasigCOD_JEDE, Whole);
    put(v, QryNmEasigCOD_ADES, Whole);
    put(v, QryNmEasigIDE_ADES, Text);
    put(v, QryNmEasigRMT_NDES, Whole);
    put(v, QryNmEasigTIP_REGI, Text);
    put(v, QryNmEasigFEC_DESD, Date);
    put(v, QryNmEasigFEC_HAST, Date);
    put(v, QryNmEasigNRO_ACTO, Text);
    put(v, QryNmEasigFEC_ACTO, Date);
    put(v, QryNmEasigEST_REGI, Text);
    put(v, QryNmEasigOBS_ERVA, Text);
    for (Field *level : {QryNmEasigCOD_NIV1, QryNmEasigCOD_NIV2, QryNmEasigCOD_NIV3, QryNmEasigCOD_NIV4,
                         QryNmEasigCOD_NIV5, QryNmEasigCOD_NIV6, QryNmEasigCOD_NIV7})
        put(v, level, Whole);
    put(v, QryNmEasigRMT_ANTE, Whole);
    put(v, QryNmEasigJEF_ATUR, Text);
    put(v, QryNmEasigFEC_DESP, Date);
    put(v, QryNmEasigFEC_HASP, Date);
    put(v, QryNmEasigFEC_TERM, Date);
    put(v, QryNmEasigRMT_PROR, Whole);
    put(v, QryNmEasigCAR_JEFA, Text);
    put(v, QryNmEasigSUE_EJEF, Number);
    put(v, QryNmEasigSUE_RJEF, Number);
    put(v, QryNmEasigSUE_VJEF, Number);
    put(v, QryNmEasigCAR_PRIM, Text);
    put(v, QryNmEasigSUE_EPRI, Number);
    put(v, QryNmEasigSUE_RPRI, Number);
    put(v, QryNmEasigSUE_VPRI, Number);
    put(v, QryNmEasigCAR_NIVE, Text);
    put(v, QryNmEasigCAR_GRAD, Text);
    put(v, QryNmEasigGEN_PAGO, Text);
    put(v, QryNmEasigVAC_DEFI, Text);
    put(v, QryNmEasigNUM_ROLE, Text);
    put(v, QryNmEasigFEC_INCR, Date);

    // The second argument is a slot for the reply. A true result means failure, and the first item
    // of the reply is then the message shown.
    VariantList args{Variant(v), Variant()};
    const Variant failed = callServer(QStringLiteral("InsertaHeasi"), args);
    if (failed.toBool()) {
        const VariantList reply = args.value(1).toList();
        throw Exception(u8("Error Insertando Histórico de Asignaciones: ") +
                        (reply.isEmpty() ? QString() : varToStr(reply.first())));
    }
}

// Sends up to two novelties for the record being posted: SUE_VJEF under the concept in COD_CO03,
// marked "N", and SUE_VPRI under the one in COD_CO04, marked "S". pBoGraba travels as the last
// value of each, so a false one still calls the server.
void TDtmNmEasig::GenerarNovedad(bool pBoGraba)
{
    // Closed before the parameter changes, so that open() runs the query again for the current
    // company.
    QryNmPacar->close();
    QryNmPacar->paramByName(QStringLiteral("PCODEMPR")).value = company();
    QryNmPacar->open();
    // A company without a parameter row gets null concepts, and then neither novelty is sent.
    const Variant difference = QryNmPacar->isEmpty()
                                   ? Variant::null()
                                   : QryNmPacar->fieldByName(QStringLiteral("COD_CO03"))->value();
    const Variant bonus = QryNmPacar->isEmpty()
                              ? Variant::null()
                              : QryNmPacar->fieldByName(QStringLiteral("COD_CO04"))->value();
    QryNmPacar->close();

    auto send = [&](Field *amount, const Variant &payrollConcept, const char *isBonus) {
        VariantList novelty{fieldOrNull(QryNmEasigCOD_EMPR),
                            fieldOrNull(QryNmEasigCOD_EMPL),
                            fieldOrNull(QryNmEasigNRO_CONT),
                            fieldOrNull(QryNmEasigFEC_DESD),
                            fieldOrNull(QryNmEasigFEC_HAST),
                            fieldOrNull(QryNmEasigFEC_TERM),
                            fieldOrNull(QryNmEasigTIP_REGI),
                            fieldOrNull(QryNmEasigEST_REGI),
                            fieldOrNull(amount),
                            payrollConcept,
                            currentUser(),
                            QString::fromLatin1(isBonus),
                            pBoGraba};
        VariantList args{Variant(novelty), Variant()};
        callServer(QStringLiteral("GrabarNovedad"), args);
    };
    if (filled(difference))
        send(QryNmEasigSUE_VJEF, difference, "N");
    if (filled(bonus))
        send(QryNmEasigSUE_VPRI, bonus, "S");
}

void TDtmNmEasig::ActualizarFinJefatura()
{
    // The relations' end date is never left empty: the suite writes the zero date for "no end" here, and
    // an empty date of the record reads as that date too.
    const QString kind = QryNmEasigTIP_REGI->asString();
    auto dateOf = [](Field *field) { return field->isNull() ? DateTime() : field->asDateTime(); };
    DateTime end;
    // Later tests override earlier ones: an extension ends with FEC_HASP and a termination with
    // FEC_TERM, but state 'T' replaces either with FEC_HAST. An 'N' record in another state
    // matches none of them and writes the zero date.
    if (kind == QLatin1String("P"))
        end = dateOf(QryNmEasigFEC_HASP);
    if (kind == QLatin1String("T"))
        end = dateOf(QryNmEasigFEC_TERM);
    if (QryNmEasigEST_REGI->asString() == QLatin1String("T"))
        end = dateOf(QryNmEasigFEC_HAST);
    QString error;
    // ejecutarSql() reports failure by returning 1, with the reason in error. The COD_PROG
    // condition confines the change to relations recorded under 'QNmEasig', the mark
    // RegistrarJefeInmediato() writes.
    if (ejecutarSql(QStringLiteral("UPDATE NM_HJEFE SET ACT_USUA = :ACT_USUA, ACT_HORA = :ACT_HORA, "
                                   "ACT_ESTA = :ACT_ESTA, FEC_FINA = :FEC_FINA WHERE REP_EMPR = :REP_EMPR "
                                   "AND REP_EMPL = :REP_EMPL AND REP_CONT = :REP_CONT AND IND_INIC = 'S' "
                                   "AND IND_FINA = 'N' AND COD_PROG = 'QNmEasig'"),
                    {currentUser(), serverNow(), QStringLiteral("M"), end, fieldOrNull(QryNmEasigCOD_EMPR),
                     fieldOrNull(QryNmEasigCOD_EMPL), fieldOrNull(QryNmEasigNRO_CONT)},
                    error) == 1)
        throw Exception(u8("Error en la Actualización de NM_HJEFE: ") + error);
}

// ---- reporting lines -------------------------------------------------------------------------------------

void TDtmNmEasig::RegistrarJefeInmediato(const Variant &pCodEmpl, const QString &pNroCont)
{
    // A relation with the same people, contracts and start date is deleted before it is inserted,
    // so registering it again replaces the row instead of doubling it.
    QString error;
    if (ejecutarSql(
            QStringLiteral("DELETE NM_HJEFE WHERE COD_EMPR = :P_COD_EMPR   AND COD_EMPL = :P_COD_EMPL "
                           "  AND NRO_CONT = :P_NRO_CONT   AND REP_EMPL = :P_REP_EMPL   AND REP_CONT = "
                           ":P_REP_CONT   AND FEC_INIC = :P_FEC_INIC "),
            {fieldOrNull(QryNmEasigCOD_EMPR), pCodEmpl, pNroCont, fieldOrNull(QryNmEasigCOD_EMPL),
             fieldOrNull(QryNmEasigNRO_CONT), fieldOrNull(QryNmEasigFEC_DESD)},
            error) == 1)
        throw Exception(u8("Error Borrando de NM_HJEFE: ") + error);

    // The statement is composed with the texts as quoted literals (quotes doubled) and the numbers as
    // numbers; only the time stamp, the employee and the dates travel as parameters.
    const QString empresa = numberLiteral(QryNmEasigCOD_EMPR->value());
    // The company appears twice, for the employee and for the head, since both belong to the one
    // of this record. The relation takes its start and end from the assignment's FEC_DESD and
    // FEC_HAST.
    const QString statement =
        QStringLiteral(
            "INSERT INTO NM_HJEFE(ACT_USUA, ACT_HORA, ACT_ESTA, CAS_CONT, COD_EMPR, COD_EMPL, "
            "NRO_CONT, REP_EMPR, REP_EMPL, REP_CONT, FEC_INIC, IND_INIC, FEC_FINA, IND_FINA,COD_PROG) "
            "VALUES(") +
        quotedStr(currentUser()) + QStringLiteral(",:ACTHORA,") + quotedStr(QStringLiteral("A")) +
        QStringLiteral(",0,") + empresa + QStringLiteral(",:COD_EMPL,") + quotedStr(pNroCont) +
        QLatin1Char(',') + empresa + QLatin1Char(',') + numberLiteral(QryNmEasigCOD_EMPL->value()) +
        QLatin1Char(',') + quotedStr(QryNmEasigNRO_CONT->asString()) + QStringLiteral(",:FEC_DESD,") +
        quotedStr(QStringLiteral("N")) + QStringLiteral(",:FEC_HAST,") + quotedStr(QStringLiteral("N")) +
        QLatin1Char(',') + quotedStr(QStringLiteral("QNmEasig")) + QLatin1Char(')');
    // The values follow the placeholders of the composed text: time stamp, employee, start and
    // end.
    if (ejecutarSql(statement,
                    {serverNow(), pCodEmpl, fieldOrNull(QryNmEasigFEC_DESD), fieldOrNull(QryNmEasigFEC_HAST)},
                    error) == 1)
        throw Exception(u8("Error Insertando de NM_HJEFE: ") + error);
}

// Fills CdsEmpCarg with the people who report to this post: the active contracts of its own node,
// then the heads of each node directly below. Deeper levels are not visited. For each child node
// the first source with rows is used: active assignments, then NM_PDJEF, then contracts with
// COD_CARG above 50000.
void TDtmNmEasig::BuscarSubordinados()
{
    // The in-memory dataset is created once and emptied on each call, so people found for an
    // earlier record do not carry over.
    if (!CdsEmpCarg->isActive())
        CdsEmpCarg->createDataSet();
    CdsEmpCarg->emptyDataSet();
    const Variant empresa = fieldOrNull(QryNmEasigCOD_EMPR);
    const Variant tree = fieldOrNull(QryNmEasigCOD_ADES);
    const Variant ident = fieldOrNull(QryNmEasigIDE_ADES);

    // Adds each employee once, whichever source or node brings them; the contract met first is the
    // one that stays.
    auto add = [this](const QList<QHash<QString, Variant>> &rows) {
        for (const auto &row : rows) {
            const Variant employee = row.value(QStringLiteral("COD_EMPL"));
            // The filter serves as a lookup: with it on, isEmpty() tells whether this employee is
            // already listed. It is switched off again before the append so that the dataset shows
            // all its rows. numberLiteral() keeps a long identification free of an exponent in the
            // expression.
            CdsEmpCarg->setFilter(QStringLiteral("COD_EMPL = ") + numberLiteral(employee));
            CdsEmpCarg->setFiltered(true);
            const bool listed = !CdsEmpCarg->isEmpty();
            CdsEmpCarg->setFiltered(false);
            if (listed)
                continue;
            CdsEmpCarg->append();
            CdsEmpCarg->fieldByName(QStringLiteral("COD_EMPL"))->setValue(employee);
            CdsEmpCarg->fieldByName(QStringLiteral("NRO_CONT"))
                ->setValue(row.value(QStringLiteral("NRO_CONT")));
            CdsEmpCarg->post();
        }
        CdsEmpCarg->setFilter(QString());
    };
    auto read = [this](SClientDataSet &ds, const QString &statement, const VariantList &values) {
        openScratch(ds, statement, values);
        return rowsOf(ds);
    };

    // The employee of the record may be among these contracts. As the registration deletes before
    // it inserts, coming here again with the same contract still leaves a single relation.
    add(read(*QryTemporal5,
             QStringLiteral("SELECT COD_EMPL, NRO_CONT FROM NM_CONTR WHERE COD_EMPR = :COD_EMPR "
                            "AND COD_ARBO = :COD_ARBO AND IDE_ARBO = :IDE_ARBO AND RMT_NIVE = :RMT_NIVE "
                            "AND IND_ACTI <> 'I'"),
             {empresa, tree, ident, fieldOrNull(QryNmEasigRMT_NDES)}));
    // The child nodes are held in a list and the loop reads through QryTemporal2, so the list is
    // not disturbed by the queries of each node.
    const auto children =
        read(*QryTemporal,
             QStringLiteral("SELECT NUM_NIVE, COD_NIVE, RMT_ANIV FROM GN_ANIVE WHERE COD_EMPR = :COD_EMPR "
                            "AND RMT_ANTE = :RMT_ANTE AND COD_ARBO = :COD_ARBO AND IDE_ARBO = :IDE_ARBO"),
             {empresa, fieldOrNull(QryNmEasigRMT_NDES), tree, ident});
    for (const auto &child : children) {
        const Variant node = child.value(QStringLiteral("RMT_ANIV"));
        auto rows = read(*QryTemporal2,
                         QStringLiteral("SELECT COD_EMPL, NRO_CONT FROM NM_EASIG WHERE COD_EMPR = :COD_EMPR "
                                        "AND COD_ADES = :COD_ADES AND IDE_ADES = :IDE_ADES "
                                        "AND RMT_NDES = :RMT_NDES AND EST_REGI = 'A'"),
                         {empresa, tree, ident, node});
        if (rows.isEmpty())
            rows = read(*QryTemporal2,
                        QStringLiteral("SELECT COD_EMPL, NRO_CONT FROM NM_PDJEF WHERE COD_EMPR = :COD_EMPR "
                                       "AND COD_ARBO = :COD_ARBO AND IDE_ARBO = :IDE_ARBO "
                                       "AND RMT_NIVE = :RMT_NIVE AND EST_DESI = 'P'"),
                        {empresa, tree, ident, node});
        // This last source is not read through read(), because the type of one parameter has to be
        // set between filling the values and opening the query.
        if (rows.isEmpty()) {
            QryTemporal2->close();
            QryTemporal2->setCommandText(
                QStringLiteral("SELECT COD_EMPL, NRO_CONT FROM NM_CONTR WHERE COD_EMPR = :COD_EMPR "
                               "AND COD_ARBO = :COD_ARBO AND IDE_ARBO = :IDE_ARBO AND RMT_NIVE = :RMT_NIVE "
                               "AND COD_CARG > :COD_CARG AND IND_ACTI <> 'I'"));
            ParamList &params = QryTemporal2->params();
            const VariantList values{empresa, tree, ident, node, 50000};
            for (int i = 0; i < params.size() && i < values.size(); ++i)
                params[i].value = values.at(i);
            // The type is stated after the value is assigned and before open(), so that COD_CARG
            // is bound as an integer.
            QryTemporal2->paramByName(QStringLiteral("COD_CARG")).dataType = FieldType::Integer;
            QryTemporal2->open();
            rows = rowsOf(*QryTemporal2);
        }
        add(rows);
    }
    CdsEmpCarg->first();
}

} // namespace quorva
