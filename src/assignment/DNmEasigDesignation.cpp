// The designation search by dependency: who holds the head post of the chosen dependency and whether
// that holder is absent in the period; and whether a user may mark assignments as generating payments.
#include "DNmEasig.h"
#include "platform/core/exception.h"
#include "platform/data/field.h"
#include "platform/ui/dialogs.h"
#include "rulesupport.h"

namespace quorva {

using assignmentrules::filled;
using assignmentrules::u8;

// Fills the vacated post from the chosen dependency, trying two sources in order: a designated
// head in NM_PDJEF, then a running assignment in NM_EASIG. A head ends the search, so the
// assignment is read only when no head row exists. Both sources take one row and leave the absence
// check, and the writing of the designation fields, to ConfirmarAusentismo.
void TDtmNmEasig::BuscarDesignacionXDepen()
{
    if (!QryNmEasig->isEditing())
        return;
    // Lowered before searching so that the flag reflects this search alone. ConfirmarAusentismo
    // raises it when the user declines, and QryNmEasigRMT_NDESValidate reads it once the search
    // returns.
    LimpiarNivel = false;
    // A head designation in state 'C' still counts if it ends on or after this date. With a period
    // ending on 30 June, one ending on 15 July is found and one ending on 10 June is not. While no
    // end date is entered, the start date stands in for it.
    const Variant cutOff =
        QryNmEasigFEC_HAST->isNull() ? QryNmEasigFEC_DESD->value() : QryNmEasigFEC_HAST->value();
    const auto heads = readScratch(
        *QryTemporal4,
        QStringLiteral("SELECT P.COD_EMPL, E.NOM_EMPL, E.APE_EMPL, P.NRO_CONT, E.COD_INTE, P.COD_JEDE, "
                       "J.NOM_JEDE, P.COD_CARG, P.COD_ARBO, P.IDE_ARBO, P.RMT_NIVE, P.RMT_REGI "
                       "FROM NM_PDJEF P, BI_EMPLE E, NM_JEDES J "
                       "WHERE E.COD_EMPR = P.COD_EMPR AND E.COD_EMPL = P.COD_EMPL "
                       "AND J.COD_EMPR = P.COD_EMPR AND J.COD_JEDE = P.COD_JEDE AND J.TIP_JEDE = P.TIP_JEDE "
                       "AND P.COD_EMPR = :COD_EMPR AND P.COD_ARBO = :COD_ARBO AND P.IDE_ARBO = :IDE_ARBO "
                       "AND P.RMT_NIVE = :RMT_NIVE AND P.TIP_JEDE = 'D' "
                       "AND (P.EST_DESI IN ('P', 'V') OR (P.EST_DESI = 'C' AND P.FEC_TERM >= :FEC_CORTE))"),
        {company(), QryNmEasigCOD_ADES->value(), QryNmEasigIDE_ADES->value(), QryNmEasigRMT_NDES->value(),
         cutOff},
        1);
    if (!heads.isEmpty()) {
        const auto &h = heads.first();
        if (filled(h.value(QStringLiteral("RMT_REGI"))))
            ConfirmarAusentismo(h.value(QStringLiteral("RMT_REGI")), h.value(QStringLiteral("NRO_CONT")),
                                u8("Se encontró Designación pero No Ausentismo. Desea Continuar?"),
                                h.value(QStringLiteral("COD_JEDE")), h.value(QStringLiteral("COD_CARG")),
                                h.value(QStringLiteral("COD_EMPL")), h.value(QStringLiteral("COD_EMPL")),
                                h.value(QStringLiteral("NRO_CONT")));
        // Set whatever ConfirmarAusentismo decided, and also when the row has no RMT_REGI and the
        // check was skipped: the flag says that a head row exists, not that the user accepted it.
        designationFound = true;
        QryNmEasigVAC_DEFI->setValue(QStringLiteral("N"));
        QryNmEasigGEN_PAGO->setValue(QStringLiteral("N"));
        return;
    }
    // Unlike the head query, this one measures against the current moment and not against the
    // period on the record: an approved assignment qualifies while its own FEC_HAST has not
    // passed.
    const auto assignments = readScratch(
        *QryTemporal4,
        QStringLiteral("SELECT * FROM NM_EASIG WHERE COD_EMPR = :COD_EMPR AND COD_ADES = :COD_ADES "
                       "AND IDE_ADES = :IDE_ADES AND RMT_NDES = :RMT_NDES AND TIP_REGI IN ('P', 'N', 'T') "
                       "AND EST_REGI = 'A' AND FEC_HAST >= :FEC_HOY"),
        {company(), QryNmEasigCOD_ADES->value(), QryNmEasigIDE_ADES->value(), QryNmEasigRMT_NDES->value(),
         DateTime::currentDateTime()},
        1);
    if (!assignments.isEmpty()) {
        const auto &a = assignments.first();
        // The person whose absence is checked is the one assigned here (COD_EMPL with NRO_CONT),
        // while the values offered to the record are those of the post that assignment covers
        // (COD_EDES with NRO_CDES). For a head row both pairs are the same person.
        if (filled(a.value(QStringLiteral("RMT_REGI"))))
            ConfirmarAusentismo(a.value(QStringLiteral("RMT_REGI")), a.value(QStringLiteral("NRO_CDES")),
                                u8("Se encontró una Asignación en esta Ubicación, pero No Ausentismo. Desea "
                                   "Continuar?"),
                                a.value(QStringLiteral("COD_JEDE")), a.value(QStringLiteral("COD_CDES")),
                                a.value(QStringLiteral("COD_EDES")), a.value(QStringLiteral("COD_EMPL")),
                                a.value(QStringLiteral("NRO_CONT")));
    }
    // Reached with or without an assignment row, so an assignment never counts as a found
    // designation; VAC_DEFI and GEN_PAGO also keep their values on this path.
    designationFound = false;
}

// Decides what the record takes from a found post. An absence of the holder in the period copies
// everything without asking; otherwise the user's answer either copies just the job and head post
// or rejects the dependency. The last two parameters serve only the absence query, the others only
// the record.
void TDtmNmEasig::ConfirmarAusentismo(const Variant &pRmtRegi, const Variant &pNroCont,
                                      const QString &pPregunta, const Variant &pCodJede,
                                      const Variant &pCodCarg, const Variant &pCodEmpl,
                                      const Variant &pCodEmplTitular, const Variant &pNroContTitular)
{
    // The three date branches together mean "overlaps the period, ends included". For a period
    // from the 10th to the 20th, an absence from the 18th to the 25th matches the first, the 5th
    // to the 12th the second and the 1st to the 30th the third; the 21st to the 25th matches none.
    openScratch(
        *QryTemporal5,
        QStringLiteral("SELECT COD_EMPL FROM NM_DIASN WHERE COD_EMPR = :COD_EMPR AND COD_EMPL = :COD_EMPL "
                       "AND NRO_CONT = :NRO_CONT AND ((FEC_DESD >= :FEC_DESD AND FEC_DESD <= :FEC_HAST) "
                       "OR (FEC_HAST >= :FEC_DESD AND FEC_HAST <= :FEC_HAST) "
                       "OR (FEC_DESD < :FEC_DESD AND FEC_HAST > :FEC_HAST))"),
        {company(), pCodEmplTitular, pNroContTitular, QryNmEasigFEC_DESD->value(),
         QryNmEasigFEC_HAST->value()});
    const bool absent = !QryTemporal5->isEmpty();
    QryTemporal5->close();
    if (absent) {
        QryNmEasigRMT_REGI->setValue(pRmtRegi);
        QryNmEasigNRO_CDES->setValue(pNroCont);
        QryNmEasigCOD_EDES->setValue(pCodEmpl);
        QryNmEasigCOD_CDES->setValue(pCodCarg);
        QryNmEasigCOD_JEDE->setValue(pCodJede);
        return;
    }
    // Accepting without an absence leaves RMT_REGI, NRO_CDES and COD_EDES as they were, so the
    // record is not tied to the holder found.
    if (dialogs().confirmation(pPregunta) == DialogAnswer::Yes) {
        QryNmEasigCOD_CDES->setValue(pCodCarg);
        QryNmEasigCOD_JEDE->setValue(pCodJede);
        return;
    }
    // Any answer other than Yes lands here. Clearing the fields is not enough when the search runs
    // inside the validation of RMT_NDES, because the entered value is stored afterwards; the flag
    // lets the change handler remove it then.
    LimpiarNivel = true;
    QryNmEasigCOD_ADES->clear();
    QryNmEasigIDE_ADES->clear();
    QryNmEasigRMT_NDES->clear();
}

// Answers in two steps: GN_INFSC gives the tree node configured for section 0, then the user
// passes if active and linked to an employee whose active contract has that node's code as its
// first level (COD_NIV1). With no row for section 0, nobody is allowed.
bool TDtmNmEasig::VerificaPermUbica(const QString &pCodUsua)
{
    const auto sections = readScratch(
        *QryTemporal5,
        QStringLiteral("SELECT COD_ARBO, IDE_ARBO, NUM_NIVE, COD_NIVE FROM GN_INFSC WHERE COD_SECC = 0"), {},
        1);
    if (sections.isEmpty())
        return false;
    const auto &s = sections.first();
    openScratch(
        *QryTemporal5,
        QStringLiteral("SELECT C.COD_EMPL FROM NM_CONTR C, GN_ANIVE A, GN_USUAR U "
                       "WHERE A.COD_EMPR = C.COD_EMPR AND A.COD_ARBO = :COD_ARBO AND A.IDE_ARBO = :IDE_ARBO "
                       "AND A.NUM_NIVE = :NUM_NIVE AND A.COD_NIVE = :COD_NIVE AND C.COD_NIV1 = A.COD_NIVE "
                       "AND C.COD_EMPR = :COD_EMPR AND C.IND_ACTI = 'A' AND U.COD_EMPL = C.COD_EMPL "
                       "AND U.EST_USUA = 'A' AND U.COD_USUA = :COD_USUA"),
        {s.value(QStringLiteral("COD_ARBO")), s.value(QStringLiteral("IDE_ARBO")),
         s.value(QStringLiteral("NUM_NIVE")), s.value(QStringLiteral("COD_NIVE")), company(), pCodUsua});
    const bool allowed = !QryTemporal5->isEmpty();
    QryTemporal5->close();
    return allowed;
}

} // namespace quorva
