// The staffing plan following the assignments: temporary occupants of a head post's plan position, the
// job profile of the role played, the dated snapshots of the position and the plan's communication rows.
#include "DNmEasig.h"
#include "platform/core/exception.h"
#include "platform/core/format.h"
#include "platform/data/field.h"
#include "rulesupport.h"

#include <QHash>

namespace quorva {

using assignmentrules::filled;
using assignmentrules::u8;

namespace {

// Used twice in one statement in CopiarPerfilPlanta, as the target columns of AC_PLANH and as the
// columns selected from AC_PLANT, so the two sides stay in step whatever the order here. A column
// added here must exist in both tables. FEC_CORT, ACT_USUA, ACT_HORA, ACT_ESTA and RMT_PLAH must
// stay out, because that statement adds them with bound values and they would appear twice.
const char *const planColumns =
    "COD_EMPR, RMT_PLAN, COD_EMPL, COD_CARG, COD_ESCA, TIP_MANO, TIP_CARG, COD_CCOS, COD_ARBO, IDE_ARBO, "
    "COD_NIV1, COD_NIV2, COD_NIV3, COD_NIV4, COD_NIV5, COD_NIV6, COD_NIV7, FEC_RESO, RMT_NIVE, COD_RTEM, "
    "FEC_INIT, FEC_FINT, OCU_CONV, NUM_ROLE, NIV_RESP, COD_TIPO, TIP_PLAN, TIP_VINC, NUM_RESO, MOV_RTEM, "
    "CAS_CONT";

} // namespace

// Finds the plan position tied to the record's head post by joining NM_JEPLA to NM_JEDES on
// company, type and code, and takes the first row. The result and the two flags answer different
// questions: pBoLeida says a row was read, pBoEncontro says that row held a usable number. A row
// with an empty RMT_PLAN gives pBoLeida true, pBoEncontro false and a result of 0.
Variant TDtmNmEasig::BuscarPlantaJefatura(bool &pBoEncontro, bool *pBoLeida)
{
    const auto rows = readScratch(
        *QryTemporal2,
        QStringLiteral(
            "SELECT P.RMT_PLAN FROM NM_JEPLA P, NM_JEDES J "
            "WHERE J.COD_EMPR = P.COD_EMPR AND J.TIP_JEDE = P.TIP_JEDE AND J.COD_JEDE = P.COD_JEDE "
            "AND J.COD_EMPR = :P_COD_EMPR AND J.CAR_JEFA = :P_CAR_JEFA "
            "AND P.COD_JEDE = :P_COD_JEDE AND P.RMT_NIVE = :P_RMT_NIVE"),
        {QryNmEasigCOD_EMPR->value(), QryNmEasigCOD_CDES->value(), QryNmEasigCOD_JEDE->value(),
         QryNmEasigRMT_NDES->value()},
        1);
    const Variant plan = rows.isEmpty() ? Variant(0) : rows.first().value(QStringLiteral("RMT_PLAN"));
    // A position counts as found only with a number above zero; 0 is the value this code uses for
    // "no position", so a stored 0 is treated like a missing row.
    pBoEncontro = !rows.isEmpty() && filled(plan) && plan.toDouble() > 0;
    if (pBoLeida)
        *pBoLeida = !rows.isEmpty();
    // Null is turned into 0 so that callers can compare the result as a number without a null
    // check.
    return plan.isNullOrEmpty() ? Variant(0) : plan;
}

// Applies an assignment to the plan position. State "A" puts pCodEmpl in as temporary occupant and
// rebuilds the job profile; state "T" takes the record's employee out and brings back an earlier
// occupant, but only once pFecHast has been reached. Whichever path is taken, even when the
// position was left alone, a row in AC_MCOFU follows. A failed statement throws, so the steps
// after it do not run.
void TDtmNmEasig::ActualizarPlanta(const Variant &pRmtPlan, const QString &pStEstado, const Variant &pCodEmpl,
                                   const DateTime &pFecDesd, const DateTime &pFecHast, bool pBoEncontro,
                                   bool pBoSepara)
{
    const Variant recordCompany = fieldOrNull(QryNmEasigCOD_EMPR);
    const Variant plan = pRmtPlan.isNullOrEmpty() ? Variant(0) : pRmtPlan;
    // Throughout these methods a result of 1 from executeStatement is handled as failure, and this
    // variable then supplies the detail added to the message.
    QString error;
    if (pStEstado == QLatin1String("A")) {
        if (pBoEncontro) {
            QryAcPlant->close();
            QryAcPlant->paramByName(QStringLiteral("PCOD_EMPR")).value = recordCompany;
            QryAcPlant->paramByName(QStringLiteral("PRMT_PLAN")).value = plan;
            QryAcPlant->open();
            // The present occupant has to be read before the UPDATE below overwrites COD_RTEM,
            // since afterwards nothing on the position says who was there.
            const Variant occupant = QryAcPlant->isEmpty()
                                         ? Variant::null()
                                         : QryAcPlant->fieldByName(QStringLiteral("COD_RTEM"))->value();
            // Only a real occupant is kept in BI_RTEMP. The "T" path writes 0 to COD_RTEM when
            // nobody is left, and saving that 0 would later offer it as an occupant to restore.
            // Example: 100 sits in the position and 200 arrives, so an active row for 100 is
            // stored; when 200 finishes, the "T" path finds 100 there and puts it back.
            if (!occupant.isNullOrEmpty() && occupant.toDouble() > 0) {
                // The argument list holds a single element that is itself a list of company, table
                // and key column, hence the nested VariantList.
                VariantList args{Variant(
                    VariantList{recordCompany, QStringLiteral("BI_RTEMP"), QStringLiteral("RMT_RTEM")})};
                const Variant number = callServer(QStringLiteral("GenerarRMT"), args);
                if (executeStatement(
                        QStringLiteral("INSERT INTO BI_RTEMP(ACT_USUA,ACT_HORA,ACT_ESTA,RMT_RTEM,COD_EMPR,"
                                       "COD_RTEM,RMT_PLAN,IND_ACTI,FEC_DESD,FEC_HAST) VALUES (:ACTUSUA,"
                                       ":ACTHORA,:ACTESTA,:RMTRTEM,:CODEMPR,:CODRTEM,:RMTPLAN,:INDACTI,"
                                       ":FECDESD,:FECHAST )"),
                        {currentUser(), serverNow(), QStringLiteral("A"), number, recordCompany, occupant,
                         plan, QStringLiteral("A"), pFecDesd, pFecHast},
                        error) == 1)
                    throw Exception(u8("Error Actualizando Empleado Temporales: ") + error);
            }
            // The role has to be on AC_PLANT before CopiarPerfilPlanta runs. The snapshot is
            // copied from this row, and copyProfileHistory then looks for a snapshot carrying the
            // record's role; with the old role still here it would not match the new one.
            if (executeStatement(
                    QStringLiteral("UPDATE AC_PLANT SET COD_RTEM=:PCOD_RTEM,FEC_INIT=:FEC_INIT,"
                                   "FEC_FINT=:FEC_FINT,  NUM_ROLE =:P_NUM_ROLE,MOV_RTEM =:P_MOV_RTEM "
                                   "WHERE COD_EMPR=:PCOD_EMPR   AND RMT_PLAN=:PRMT_PLAN"),
                    {pCodEmpl, pFecDesd, pFecHast, fieldOrNull(QryNmEasigNUM_ROLE),
                     fieldOrNull(QryNmEasigCOD_MDEJ), recordCompany, plan},
                    error) == 1)
                throw Exception(u8("Error Actualizando Planta (AC_PLANT) : ") + error);
            // The employee's own position: by now the employee is the temporary occupant of this one,
            // which the search would otherwise answer and strip of the role it has just received.
            if (pBoSepara)
                AsignarRolPlanta(QString(), pCodEmpl, plan);
            // Called with the head post's position rather than 0, so the profile lands on the
            // position just updated and no search by employee is made.
            CopiarPerfilPlanta(plan);
        } else {
            // With no head post position the employee keeps working from a position already held,
            // so the new role is written there. No exception is passed because there is no other
            // position to leave out of the search.
            if (pBoSepara && plan.toDouble() == 0)
                AsignarRolPlanta(QryNmEasigNUM_ROLE->asString(), pCodEmpl);
            // The 0 makes CopiarPerfilPlanta look up the employee's position itself.
            CopiarPerfilPlanta(0);
        }
    } else if (pStEstado == QLatin1String("T") && pFecHast <= DateTime::currentDateTime()) {
        // Lists the active occupant rows of the position, newest number first, either for the
        // record's employee ("=") or for everyone else ("<>"). The operator is set into the text
        // because it cannot be bound as a parameter; the three values are assigned by position and
        // must follow the order of the placeholders.
        auto activeRows = [&](const char *occupant) {
            QryBiRtemp->close();
            QryBiRtemp->setCommandText(QStringLiteral("SELECT * FROM BI_RTEMP WHERE COD_EMPR = :COD_EMPR "
                                                      "AND RMT_PLAN = :RMT_PLAN AND COD_RTEM %1 :COD_RTEM "
                                                      "AND IND_ACTI = 'A' ORDER BY RMT_RTEM DESC")
                                           .arg(QLatin1String(occupant)));
            ParamList &params = QryBiRtemp->params();
            params[0].value = recordCompany;
            params[1].value = plan;
            params[2].value = fieldOrNull(QryNmEasigCOD_EMPL);
            QryBiRtemp->open();
        };
        // If the departing employee had been displaced earlier, an active row for that employee
        // exists. Its newest one is made inactive so that it is no longer picked as an occupant to
        // restore.
        activeRows("=");
        if (!QryBiRtemp->isEmpty()) {
            QryBiRtemp->first();
            QryBiRtemp->edit();
            QryBiRtemp->fieldByName(QStringLiteral("IND_ACTI"))->setValue(QStringLiteral("I"));
            QryBiRtemp->post();
        }
        // The newest active row of another employee names the occupant to bring back. Example: 200
        // displaced 100 and 300 displaced 200, leaving rows for 100 and 200; when 300 ends, 200
        // has the higher RMT_RTEM and is restored. With no row left the position gets 0, meaning
        // no temporary occupant.
        activeRows("<>");
        QryBiRtemp->first();
        const Variant restored =
            QryBiRtemp->isEmpty() ? Variant(0) : QryBiRtemp->fieldByName(QStringLiteral("COD_RTEM"))->value();
        if (executeStatement(
                QStringLiteral("UPDATE AC_PLANT SET COD_RTEM=:PCOD_RTEM,FEC_INIT=:FEC_INIT,"
                               "FEC_FINT=:FEC_FINT WHERE COD_EMPR=:PCOD_EMPR   AND RMT_PLAN=:PRMT_PLAN"),
                {restored.isNullOrEmpty() ? Variant(0) : restored, pFecDesd, pFecHast, recordCompany, plan},
                error) == 1)
            throw Exception(u8("Error Actualizando Planta: ") + error);
    }

    // The communication row of the plan change.
    openScratch(
        *QryTemporal2,
        QStringLiteral("SELECT COD_ESCA FROM NM_CONTR WHERE COD_EMPR = :COD_EMPR AND COD_EMPL = :COD_EMPL "
                       "AND NRO_CONT = :NRO_CONT"),
        {company(), fieldOrNull(QryNmEasigCOD_EMPL), fieldOrNull(QryNmEasigNRO_CONT)});
    QryTemporal2->first();
    // The scale is copied out before the dataset is closed. A contract that is not found gives
    // null, and the communication row is still written without a scale.
    const Variant scale = QryTemporal2->isEmpty()
                              ? Variant::null()
                              : QryTemporal2->fieldByName(QStringLiteral("COD_ESCA"))->value();
    QryTemporal2->close();
    VariantList args{
        Variant(VariantList{recordCompany, QStringLiteral("AC_MCOFU"), QStringLiteral("RMT_COFU")})};
    const Variant number = callServer(QStringLiteral("GenerarRMT"), args);
    // The values are matched to the placeholders by position, so a column added to this statement
    // needs its value at the same place in the list below.
    if (executeStatement(
            QStringLiteral("INSERT INTO AC_MCOFU (ACT_USUA,ACT_HORA,ACT_ESTA,COD_EMPR,RMT_COFU,COD_EMPL,"
                           "NRO_CONT,COD_CARG,TIP_NOVE,EST_COMU,NUM_ROLE,FEC_INNO,FEC_FINO,RMT_PLAN,RMT_NIVE,"
                           "OBS_ERVA,COD_ESCA,REG_VERI,APR_EMPL,REG_COMP) VALUES (:ACT_USUA,:ACT_HORA,"
                           ":ACT_ESTA,:COD_EMPR,:RMT_COFU,:COD_EMPL,:NRO_CONT,:COD_CARG,:TIP_NOVE,:EST_COMU,"
                           ":NUM_ROLE,:FEC_INNO,:FEC_FINO,:RMT_PLAN,:RMT_NIVE,:OBS_ERVA,:COD_ESCA,:REG_VERI,"
                           ":APR_EMPL,:REG_COMP)"),
            {currentUser(),
             serverNow(),
             QStringLiteral("A"),
             recordCompany,
             number,
             fieldOrNull(QryNmEasigCOD_EMPL),
             fieldOrNull(QryNmEasigNRO_CONT),
             fieldOrNull(QryNmEasigCOD_CDES),
             QStringLiteral("A"),
             QStringLiteral("A"),
             fieldOrNull(QryNmEasigNUM_ROLE),
             fieldOrNull(QryNmEasigFEC_DESD),
             fieldOrNull(QryNmEasigFEC_HAST),
             fieldOrNull(QryNmEasigRMT_REGI),
             fieldOrNull(QryNmEasigRMT_NDES),
             QStringLiteral("Insertado de QNmEasig"),
             scale,
             QStringLiteral("S"),
             QStringLiteral("S"),
             QStringLiteral("S")},
            error) == 1)
        throw Exception(u8("Error Actualizando Maestro Comunicación: ") + error);
}

// Answers the position an employee holds, trying temporary occupancy (COD_RTEM) before the
// employee's own position (COD_EMPL), and 0 when there is neither. Example: an employee owns
// position 15 and temporarily occupies 40. The plain search answers 40; with pExcepto 40 the first
// pass finds nothing and the second answers 15. The order of the two columns is therefore part of
// the result.
Variant TDtmNmEasig::BuscarPlantaEmpleado(const Variant &pCodEmpl, const Variant &pExcepto)
{
    // Without an exception the condition is left out altogether, because comparing RMT_PLAN with a
    // null would hold for no row and hide every position.
    const bool except = !pExcepto.isNullOrEmpty();
    for (const char *column : {"COD_RTEM", "COD_EMPL"}) {
        const QString statement =
            QStringLiteral("SELECT RMT_PLAN FROM AC_PLANT WHERE COD_EMPR = :COD_EMPR AND %1 = :EMPLEADO")
                .arg(QLatin1String(column)) +
            (except ? QStringLiteral(" AND RMT_PLAN <> :EXCEPTO") : QString());
        VariantList values{fieldOrNull(QryNmEasigCOD_EMPR), pCodEmpl};
        if (except)
            values.append(pExcepto);
        openScratch(*QryTemporal, statement, values);
        QryTemporal->first();
        const Variant plan = QryTemporal->isEmpty() ? Variant::null() : QryTemporal->fields().at(0)->value();
        QryTemporal->close();
        if (!plan.isNullOrEmpty())
            return plan;
    }
    return 0;
}

// Sets the role of the employee's position and clears the profile stored on it, since those rows
// describe the role held until now. An empty pStRole takes the role away without giving a new one.
// No new profile is written here; a caller that wants one calls CopiarPerfilPlanta afterwards.
void TDtmNmEasig::AsignarRolPlanta(const QString &pStRole, const Variant &pCodEmpl, const Variant &pExcepto)
{
    const Variant plan = BuscarPlantaEmpleado(pCodEmpl, pExcepto);
    QString error;
    if (executeStatement(
            QStringLiteral("UPDATE AC_PLANT SET NUM_ROLE =:P_NUM_ROLE  WHERE COD_EMPR=:PCOD_EMPR   "
                           "AND RMT_PLAN=:PRMT_PLAN"),
            {pStRole, fieldOrNull(QryNmEasigCOD_EMPR), plan}, error) == 1)
        throw Exception(u8("Error Actualizando Planta (AC_PLANT) : ") + error);
    BorrarPerfilPlanta(plan);
}

// Deletes the position's functions, missions, requirements and processes. The rows are selected by
// company and position, not by role, so whatever an earlier role left is removed too. The dated
// history tables are not touched.
void TDtmNmEasig::BorrarPerfilPlanta(const Variant &pRmtPlan)
{
    const Variant recordCompany = fieldOrNull(QryNmEasigCOD_EMPR);
    // Table names cannot be bound as parameters, so they are placed in the text from this fixed
    // list. A new profile table has to be added here as well as in CopiarPerfilPlanta, or a second
    // copy would pile up on top of the first.
    for (const char *name : {"AC_FUPLA", "AC_MISPL", "AC_REPLA", "AC_PLAPR"}) {
        const QString table = QString::fromLatin1(name);
        openScratch(
            *QryTemporal,
            QStringLiteral("SELECT COD_EMPR FROM %1 WHERE COD_EMPR = :COD_EMPR AND RMT_PLAN = :RMT_PLAN")
                .arg(table),
            {recordCompany, pRmtPlan});
        // The answer is kept before closing the dataset, and a table without rows for this
        // position is skipped, so no DELETE is sent for it.
        const bool any = !QryTemporal->isEmpty();
        QryTemporal->close();
        if (!any)
            continue;
        QString error;
        if (executeStatement(QStringLiteral(" DELETE  ") + table +
                                 QStringLiteral("   WHERE COD_EMPR = :PCODEMPR    AND RMT_PLAN = :PRMTPLAN "),
                             {recordCompany, pRmtPlan}, error) == 1)
            throw Exception(u8("Error Borrando Funciones (") + table + QStringLiteral(") : ") + error);
    }
}

// Replaces the profile of a position with the catalogue profile of the record's role, then takes a
// dated snapshot of the position and copies the profile into history. The order matters: the old
// rows go first, the new ones are inserted from the catalogue, the AC_PLANT row is copied to
// AC_PLANH, and copyProfileHistory reads both the new rows and the snapshot.
void TDtmNmEasig::CopiarPerfilPlanta(Variant pRmtPlan)
{
    // Null and 0 both mean "find it": the search prefers a position the employee occupies
    // temporarily over the employee's own.
    if (pRmtPlan.isNullOrEmpty() || pRmtPlan.toDouble() == 0)
        pRmtPlan = BuscarPlantaEmpleado(fieldOrNull(QryNmEasigCOD_EMPL));
    const Variant plan = pRmtPlan;
    // Clearing first lets the method run again for the same position without doubling its rows.
    BorrarPerfilPlanta(plan);

    const Variant recordCompany = fieldOrNull(QryNmEasigCOD_EMPR);
    // The role number doubles as the job code: it is compared with COD_CARG in the catalogue
    // queries below.
    const QString role = QryNmEasigNUM_ROLE->asString();
    QString error;
    // The error text is captured by reference, so the message contains what the statement that
    // just failed put there, not the empty text present when the lambda was made.
    auto fail = [&error](const QString &message) { throw Exception(message + error); };
    // Reads one kind of job text, "F" for the functions and "M" for the missions. The join with
    // BI_CARGO keeps only the texts whose RMT_CARG is the one that table holds for the job code.
    // The rows come back as a list, so the inserts do not depend on QryTemporal staying open.
    auto catalogue = [&](const char *textKind) {
        return readScratch(
            *QryTemporal,
            QStringLiteral("SELECT T.COD_FUNC, T.LIT_TEXT FROM BI_TEXCR T, BI_CARGO C "
                           "WHERE C.COD_EMPR = T.COD_EMPR AND C.RMT_CARG = T.RMT_CARG "
                           "AND C.COD_CARG = T.COD_CARG AND T.COD_EMPR = :COD_EMPR "
                           "AND T.TIP_TEXT = :TIP_TEXT AND T.COD_CARG = :COD_CARG ORDER BY T.COD_FUNC"),
            {recordCompany, QString::fromLatin1(textKind), role});
    };

    // Each function starts on the assignment's first day. The date travels into AC_HFUPL with the
    // copy, where it pairs with the end date that copyProfileHistory gives the earlier snapshot.
    for (const auto &row : catalogue("F"))
        if (executeStatement(
                QStringLiteral("INSERT INTO AC_FUPLA (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_PLAN, "
                               "NUM_ROLE, COD_FUNC, DES_FUNC, FEC_DESD) VALUES (:ACT_USUA, :ACT_HORA, "
                               ":ACT_ESTA, :COD_EMPR, :RMT_PLAN, :NUM_ROLE, :COD_FUNC, :DES_FUNC, "
                               ":FEC_DESD)"),
                {currentUser(), serverNow(), QStringLiteral("A"), recordCompany, plan, role,
                 row.value(QStringLiteral("COD_FUNC")), row.value(QStringLiteral("LIT_TEXT")),
                 fieldOrNull(QryNmEasigFEC_DESD)},
                error) == 1)
            fail(u8("Error Insertando Funciones (AC_FUPLA) : "));
    for (const auto &row : catalogue("M"))
        if (executeStatement(
                QStringLiteral("INSERT INTO AC_MISPL (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_PLAN, "
                               "LIT_TEXT) VALUES (:ACT_USUA, :ACT_HORA, :ACT_ESTA, :COD_EMPR, "
                               ":RMT_PLAN, :LIT_TEXT)"),
                {currentUser(), serverNow(), QStringLiteral("A"), recordCompany, plan,
                 row.value(QStringLiteral("LIT_TEXT"))},
                error) == 1)
            fail(u8("Error Insertando Funciones (AC_MISPL) : "));

    const auto requirements = readScratch(
        *QryTemporal,
        QStringLiteral("SELECT COD_REQU, COD_ESPE, FEC_CREA, PUN_OBTE, PUN_REQU, TIP_REGI FROM BI_HDTCA "
                       "WHERE COD_EMPR = :COD_EMPR AND COD_CARG = :COD_CARG ORDER BY COD_REQU"),
        {recordCompany, role});
    // The requirements of the job go in with an empty DET_ESPE; the history copy also writes an
    // empty text in that column instead of reading it.
    for (const auto &row : requirements)
        if (executeStatement(
                QStringLiteral("INSERT INTO AC_REPLA (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_REPL, "
                               "RMT_PLAN, COD_REQU, COD_ESPE, DET_ESPE, TIP_APLI, PUN_REQU, PUN_OBTE, "
                               "TIP_REGI, TIP_COMP) VALUES (:ACT_USUA, :ACT_HORA, :ACT_ESTA, :COD_EMPR, "
                               ":RMT_REPL, :RMT_PLAN, :COD_REQU, :COD_ESPE, :DET_ESPE, :TIP_APLI, "
                               ":PUN_REQU, :PUN_OBTE, :TIP_REGI, :TIP_COMP)"),
                {currentUser(), serverNow(), QStringLiteral("A"), recordCompany, 0, plan,
                 row.value(QStringLiteral("COD_REQU")), row.value(QStringLiteral("COD_ESPE")), QString(),
                 QStringLiteral("AC"), row.value(QStringLiteral("PUN_REQU")),
                 row.value(QStringLiteral("PUN_OBTE")), row.value(QStringLiteral("TIP_REGI")),
                 QStringLiteral("C")},
                error) == 1)
            fail(u8("Error Insertando Funciones (AC_REPLA) : "));

    const auto processes =
        readScratch(*QryTemporal,
                    QStringLiteral("SELECT COD_PROC, COD_SPRO, COD_ACTI FROM BI_HCASU "
                                   "WHERE COD_EMPR = :COD_EMPR AND COD_CARG = :COD_CARG ORDER BY COD_PROC"),
                    {recordCompany, role});
    // The process and subprocess codes are stored twice, once as read and once as text in COD_GPRO
    // and COD_PRCS. The scores start at 0 and the evaluation is empty, as nothing has been
    // assessed yet for the new role.
    for (const auto &row : processes)
        if (executeStatement(
                QStringLiteral("INSERT INTO AC_PLAPR (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_RELA, "
                               "RMT_PLAN, COD_PROC, COD_SPRO, COD_ACTI, PUN_ESPE, PUN_OBTE, DIF_PUNT, "
                               "EVA_LUAD, COD_GPRO, COD_PRCS) VALUES (:ACT_USUA, :ACT_HORA, :ACT_ESTA, "
                               ":COD_EMPR, :RMT_RELA, :RMT_PLAN, :COD_PROC, :COD_SPRO, :COD_ACTI, "
                               ":PUN_ESPE, :PUN_OBTE, :DIF_PUNT, :EVA_LUAD, :COD_GPRO, :COD_PRCS)"),
                {currentUser(), serverNow(), QStringLiteral("A"), recordCompany, 0, plan,
                 row.value(QStringLiteral("COD_PROC")), row.value(QStringLiteral("COD_SPRO")),
                 row.value(QStringLiteral("COD_ACTI")), 0, 0, 0, QString(),
                 varToStr(row.value(QStringLiteral("COD_PROC"))),
                 varToStr(row.value(QStringLiteral("COD_SPRO")))},
                error) == 1)
            fail(u8("Error Insertando Funciones (AC_PLAPR) : "));

    // The snapshot is dated by the workstation's day, as the plan's other history is.
    const DateTime cut = DateTime::currentDateTime().datePart();
    const QString columns = QString::fromLatin1(planColumns);
    // Both %1 markers receive the same column list. The bound values follow the order of the
    // placeholders: the five snapshot values stand in the SELECT, so they come before the company
    // and position of the WHERE. The copy takes AC_PLANT as it stands now, including any role
    // written earlier in the same run.
    if (executeStatement(
            QStringLiteral("INSERT INTO AC_PLANH (%1, FEC_CORT, ACT_USUA, ACT_HORA, ACT_ESTA, RMT_PLAH) "
                           "SELECT %1, :FEC_CORT, :ACT_USUA, "
                           ":ACT_HORA, :ACT_ESTA, "
                           ":RMT_PLAH FROM AC_PLANT "
                           "WHERE COD_EMPR = :COD_EMPR AND RMT_PLAN = :RMT_PLAN")
                .arg(columns),
            {cut, currentUser(), serverNow(), QStringLiteral("A"), 0, recordCompany, plan}, error) == 1)
        fail(u8("Error Insertando Historico de planta (AC_PLANH) : "));

    // Has to come last, because it copies the profile rows inserted above and takes its number and
    // date from the AC_PLANH table filled just before.
    copyProfileHistory(plan, role, cut);
}

// Copies the position's current profile into the four history tables under the number and date of
// a snapshot with this role, then closes the functions of the preceding snapshot. The profile rows
// and the snapshot must already be stored. The number is read from AC_PLANH instead of reusing the
// 0 sent with the insert.
void TDtmNmEasig::copyProfileHistory(const Variant &plan, const QString &role, const DateTime &cut)
{
    const Variant recordCompany = fieldOrNull(QryNmEasigCOD_EMPR);
    QString error;
    openScratch(*QryTemporal,
                QStringLiteral("SELECT RMT_PLAH, FEC_CORT FROM AC_PLANH WHERE COD_EMPR = :COD_EMPR "
                               "AND RMT_PLAN = :RMT_PLAN AND NUM_ROLE = :NUM_ROLE"),
                {recordCompany, plan, role});
    QryTemporal->first();
    // Everything needed from the row is copied before the close, since QryTemporal is used again
    // further down.
    const bool hasSnapshot = !QryTemporal->isEmpty();
    const Variant snapshotNumber =
        hasSnapshot ? QryTemporal->fieldByName(QStringLiteral("RMT_PLAH"))->value() : Variant();
    const Variant snapshotCut =
        hasSnapshot ? QryTemporal->fieldByName(QStringLiteral("FEC_CORT"))->value() : Variant();
    QryTemporal->close();
    // Without a snapshot for this role there is no number or date to file the profile under, so
    // nothing is copied and the earlier functions stay open.
    if (!hasSnapshot)
        return;

    // Describes one copy from a profile table to its history table. Entries in columns and
    // selected pair up by position. The selected text must hold :FEC_CORT before :RMT_PLAH, and
    // extraWhere may add one more placeholder for the role, because the loop supplies the values
    // in exactly that order.
    struct Copy
    {
        const char *target, *source, *columns, *selected, *extraWhere, *message;
    };
    // Only the functions are filtered by role; the others rely on BorrarPerfilPlanta having
    // emptied the position before the new profile was written. The ACT_ columns are taken from the
    // source rows, so the history keeps the user and time of the profile row.
    const Copy copies[] = {
        {"AC_HFUPL", "AC_FUPLA",
         "ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_PLAN, FEC_CORT, NUM_ROLE, COD_FUNC, DES_FUNC, "
         "FEC_DESD, "
         "RMT_PLAH",
         "ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_PLAN, :FEC_CORT, NUM_ROLE, COD_FUNC, "
         "DES_FUNC, FEC_DESD, :RMT_PLAH",
         " AND NUM_ROLE = :NUM_ROLE", "Error Insertando Historico de Funciones (AC_HFUPL) : "},
        {"AC_HMISP", "AC_MISPL",
         "ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_PLAN, FEC_CORT, RMT_PLAH, LIT_TEXT",
         "ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_PLAN, :FEC_CORT, "
         ":RMT_PLAH, LIT_TEXT",
         "", "Error Insertando Historico de Misión (AC_HMISP) : "},
        {"AC_REPLH", "AC_REPLA",
         "ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_REPL, RMT_PLAN, FEC_CORT, RMT_PLAH, COD_REQU, "
         "COD_ESPE, "
         "DET_ESPE, TIP_APLI, PUN_REQU, PUN_OBTE, TIP_REGI, TIP_COMP",
         "ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_REPL, RMT_PLAN, :FEC_CORT, "
         ":RMT_PLAH, COD_REQU, COD_ESPE, '', TIP_APLI, PUN_REQU, PUN_OBTE, TIP_REGI, TIP_COMP",
         "", "Error Insertando Historico  (AC_HREPL) : "},
        {"AC_PLHPR", "AC_PLAPR",
         "ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_RELA, RMT_PLAN, FEC_CORT, RMT_PLAH, COD_PROC, "
         "COD_SPRO, "
         "COD_ACTI, PUN_ESPE, PUN_OBTE, DIF_PUNT, EVA_LUAD, COD_GPRO, COD_PRCS",
         "ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_RELA, RMT_PLAN, :FEC_CORT, "
         ":RMT_PLAH, COD_PROC, COD_SPRO, COD_ACTI, PUN_ESPE, PUN_OBTE, DIF_PUNT, EVA_LUAD, "
         "COD_GPRO, COD_PRCS",
         "", "Error Insertando Historico  (AC_PLHPR) : "},
    };
    for (const Copy &c : copies) {
        VariantList values{snapshotCut, snapshotNumber, recordCompany, plan};
        // An empty extraWhere begins with the terminating zero, so this test is false and no role
        // is added; a value without a placeholder would not match the statement.
        if (*c.extraWhere)
            values.append(role);
        // All five texts go into a single arg call, which replaces the markers in one pass and
        // does not look for further markers inside the inserted texts.
        if (executeStatement(
                QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4 WHERE COD_EMPR = :COD_EMPR "
                               "AND RMT_PLAN = :RMT_PLAN%5")
                    .arg(QLatin1String(c.target), QLatin1String(c.columns), QLatin1String(c.selected),
                         QLatin1String(c.source), QLatin1String(c.extraWhere)),
                values, error) == 1)
            throw Exception(u8(c.message) + error);
    }

    // The functions of the snapshot before this one end the day before the assignment starts.
    openScratch(*QryTemporal,
                QStringLiteral("SELECT MAX(RMT_PLAH) AS RMT_PLAH FROM AC_PLANH WHERE COD_EMPR = :COD_EMPR "
                               "AND RMT_PLAN = :RMT_PLAN AND FEC_CORT < :FEC_CORT"),
                {recordCompany, plan, cut});
    QryTemporal->first();
    // MAX without matching rows still returns one row holding null, so an empty result cannot be
    // relied on to detect a first snapshot. The strict comparison with the cut leaves out
    // snapshots of the same day: with snapshots of 1 and 10 March and a cut of 10 March, the one
    // of 1 March is chosen.
    const Variant previous = QryTemporal->isEmpty() ? Variant::null() : QryTemporal->fields().at(0)->value();
    QryTemporal->close();
    openScratch(*QryTemporal,
                QStringLiteral("SELECT FEC_CORT, NUM_ROLE FROM AC_PLANH WHERE COD_EMPR = :COD_EMPR "
                               "AND RMT_PLAN = :RMT_PLAN AND RMT_PLAH = :RMT_PLAH"),
                {recordCompany, plan, previous});
    QryTemporal->first();
    // This second read supplies the date that belongs to the number found. If the number is null
    // the comparison matches nothing, found is false and there is no earlier snapshot to close.
    const bool found = !QryTemporal->isEmpty();
    const Variant previousCut =
        found ? QryTemporal->fieldByName(QStringLiteral("FEC_CORT"))->value() : Variant();
    QryTemporal->close();
    if (!found)
        return;
    // For an assignment starting on 15 March the earlier functions end on 14 March, so the two
    // periods neither overlap nor leave a gap. Number and date together select the snapshot's
    // rows.
    if (executeStatement(
            QStringLiteral("UPDATE AC_HFUPL SET FEC_HAST=:PFECHAST  WHERE COD_EMPR = :PCODEMPR    "
                           "AND RMT_PLAN = :PRMTPLAN    AND RMT_PLAH = :PRMTPLAH    AND FEC_CORT = "
                           ":PFECCORT "),
            {QryNmEasigFEC_DESD->asDateTime().addDays(-1), recordCompany, plan, previous, previousCut},
            error) == 1)
        throw Exception(u8("Error Actualizado Historico de Funciones (AC_HFUPL) : ") + error);
}

} // namespace quorva
