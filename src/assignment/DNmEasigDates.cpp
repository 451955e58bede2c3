// The time-related services: the company's management-bonus percentage, the working day so many
// positions ahead in the employee's calendar, and the expiry run that closes approved assignments whose
// period has ended.
#include "DNmEasig.h"
#include "platform/core/exception.h"
#include "platform/core/format.h"
#include "platform/core/strings.h"
#include "platform/data/field.h"
#include "rulesupport.h"

namespace quorva {

using assignmentrules::readDecimal;
using assignmentrules::u8;

double TDtmNmEasig::VariableGlobal()
{
    const auto rows = readScratch(
        *QryTemporal3,
        QStringLiteral("SELECT VAL_VARI FROM NM_VARIG WHERE COD_EMPR = :COD_EMPR AND COD_VARI = 'POR_PDIR'"),
        {company()}, 1);
    if (rows.isEmpty())
        throw Exception(QStringLiteral("Variable [POR_PDIR] No Existe"));
    const QString value = varToStr(rows.first().value(QStringLiteral("VAL_VARI")));
    if (trim(value).isEmpty())
        throw Exception(QStringLiteral("Valor de la Variable [POR_PDIR] No Definido"));
    double number = 0;
    if (readDecimal(trim(value), number))
        return number;
    return strToFloat(trim(value)); // the platform's conversion error
}

DateTime TDtmNmEasig::FechaDiasHabiles(int pInDias)
{
    openScratch(
        *QryTemporal3, SQLDiasHab,
        {QryNmEasigCOD_EMPR->value(), QryNmEasigCOD_EMPL->value(), QryNmEasigNRO_CONT->value(), serverNow()});
    if (QryTemporal3->isEmpty()) {
        QryTemporal3->close();
        throw Exception(u8("No se encuentra Parametrizado Calendario de Días Habiles para este Empleado!!"));
    }
    QryTemporal3->first();
    QryTemporal3->moveBy(pInDias);
    const DateTime day = QryTemporal3->fieldByName(QStringLiteral("FEC_CALE"))->asDateTime();
    QryTemporal3->close();
    return day;
}

void TDtmNmEasig::ValidaVencidos()
{
    const DateTime now = serverNow();
    QryTemporal->close();
    QryTemporal->setSMainTable(QStringLiteral("NM_EASIG"));
    struct ClearMainTable
    {
        SClientDataSet *ds;
        ~ClearMainTable() { ds->setSMainTable(QString()); }
    } clearMainTable{QryTemporal};

    const auto expiring = readScratch(
        *QryTemporal,
        QStringLiteral("SELECT RMT_EASI FROM NM_EASIG WHERE COD_EMPR = :COD_EMPR AND EST_REGI = 'A' "
                       "AND FEC_TERM < :FECHA "
                       "UNION SELECT RMT_EASI FROM NM_EASIG WHERE COD_EMPR = :COD_EMPR AND EST_REGI = 'A' "
                       "AND FEC_HASP < :FECHA "
                       "UNION SELECT RMT_EASI FROM NM_EASIG WHERE COD_EMPR = :COD_EMPR AND EST_REGI = 'A' "
                       "AND FEC_HAST < :FECHA"),
        {company(), now});
    QList<Variant> expired;
    for (const auto &row : expiring)
        expired.append(row.value(QStringLiteral("RMT_EASI")));

    for (const Variant &number : expired) {
        QString error;
        if (executeStatement(QStringLiteral("UPDATE NM_EASIG SET EST_REGI = 'T' WHERE COD_EMPR = :COD_EMPR "
                                            "AND RMT_EASI = :RMT_EASI"),
                             {company(), number}, error) == 1)
            throw Exception(QStringLiteral("Error Actualizando Asignaciones: ") + error);
        // The follow-ups read the assignment selected on the screen, not the one just closed: that is how
        // the run has always stamped contracts and freed plan positions, and at start-up, with no record
        // selected, both find nothing.
        stampContract(QryNmEasigCOD_EMPR->value(), QryNmEasigCOD_EMPL->value(), QryNmEasigNRO_CONT->value());
        // The plan follows whenever the head post has a plan row, even one without a position number:
        // then no position matches and only the plan's communication row of the closing is written.
        bool found = false;
        bool read = false;
        const Variant plan = BuscarPlantaJefatura(found, &read);
        if (read) {
            const DateTime today = DateTime::currentDateTime().datePart();
            ActualizarPlanta(plan, QStringLiteral("T"), 0, today, today, true, false);
        }
    }
}

} // namespace quorva
