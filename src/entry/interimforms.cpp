#include "entry/interimforms.h"

#include "context/modulecontext.h"

namespace quorva {

TDtmReporte::TDtmReporte(QObject *owner)
    : QObject(owner)
{
    setObjectName(QStringLiteral("DtmReporte"));
}

TFrmNmEasig::TFrmNmEasig(QWidget *parent)
    : TfrmFormaMaestro(parent)
{
    setObjectName(QStringLiteral("FrmNmEasig"));
    setWindowTitle(QStringLiteral("GESTION ADMON. REC. HUMANOS - Nómina - Asignaciones"));
    moduleContext().gStPrograma = QStringLiteral("QNmEasig");

    QryNmEasig = new SClientDataSet(this);
    QryNmEasig->setObjectName(QStringLiteral("QryNmEasig"));
    QryNmEasig->setProviderName(QStringLiteral("DtsPNmEasig"));
    QryNmEasig->setRemoteServer(DCOMCnction);
    QryNmEasig->setSMainTable(QStringLiteral("NM_EASIG"));
    QryNmEasig->setSAuditFields(true);
    QryNmEasig->setCommandText(QStringLiteral("SELECT * FROM NM_EASIG"));
    // The columns the list shows, with their captions; the other columns come with the data.
    struct Column
    {
        const char *name;
        FieldType type;
        int size;
        const char *label;
    };
    const Column columns[] = {
        {"RMT_EASI", FieldType::Integer, 0, "Secuencial Asignación"},
        {"COD_EMPL", FieldType::Float, 0, "Identificación Empleado"},
        {"NRO_CONT", FieldType::String, 12, "Nro. Contrato"},
        {"TIP_REGI", FieldType::String, 1, "Tipo de Registro"},
        {"FEC_DESD", FieldType::DateTime, 0, "Fecha Desde"},
        {"FEC_HAST", FieldType::DateTime, 0, "Fecha Hasta"},
        {"EST_REGI", FieldType::String, 1, "Estado Asignación"},
        {"CAR_JEFA", FieldType::String, 6, "Cargo Jefatura"},
        {"SUE_VJEF", FieldType::Float, 0, "Valor Jefatura"},
        {"NRO_ACTO", FieldType::String, 20, "Nro. Acto Administrativo"},
        {"OBS_ERVA", FieldType::String, 250, "Causal que Origina Asignación"},
        {"ACT_USUA", FieldType::String, 8, ""},
        {"ACT_HORA", FieldType::DateTime, 0, ""},
        {"ACT_ESTA", FieldType::String, 1, ""},
        {"COD_EMPR", FieldType::SmallInt, 0, "Empresa"},
        {"CAS_CONT", FieldType::Integer, 0, "Secuencial WorkFlow"},
    };
    QList<DbGridColumn> grid;
    for (const Column &c : columns) {
        Field *f = QryNmEasig->addField(QLatin1String(c.name), c.type, c.size);
        if (*c.label)
            f->setDisplayLabel(QString::fromUtf8(c.label));
        if (c.type == FieldType::DateTime)
            f->setDisplayFormat(QStringLiteral("dd/mm/yyyy"));
        if (*c.label && QLatin1String(c.name) != QLatin1String("COD_EMPR") &&
            QLatin1String(c.name) != QLatin1String("CAS_CONT"))
            grid << DbGridColumn{QLatin1String(c.name)};
    }
    QryNmEasig->fieldByName(QStringLiteral("SUE_VJEF"))->setDisplayFormat(QStringLiteral("#,##0.00"));
    QryNmEasig->fieldByName(QStringLiteral("ACT_HORA"))
        ->setDisplayFormat(QStringLiteral("dd/mm/yyyy hh:nn:ss"));
    dtsFrm->setDataSet(QryNmEasig);
    DBGFrm->setColumns(grid);
}

} // namespace quorva
