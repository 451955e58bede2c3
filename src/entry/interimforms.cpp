#include "entry/interimforms.h"

#include "context/modulecontext.h"

#include <QFont>

#include <algorithm>

namespace quorva {

TDtmReporte::TDtmReporte(QObject *owner) : QObject(owner)
{
    setObjectName(QStringLiteral("DtmReporte"));
}

TfrmFormaMaestro::TfrmFormaMaestro(QWidget *parent) : QWidget(parent, Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmFormaMaestro"));
    setFont(QFont(QStringLiteral("Arial"), 8));
}

void TfrmFormaMaestro::CambiarAltura(int Alto)
{
    setMaximumHeight(masterFormMaximumHeight(Alto, workflowPanelHeight()));
}

void TfrmFormaMaestro::CambiarTamano(int Alto, int Ancho)
{
    CambiarAltura(Alto);
    setMaximumWidth(std::max(Ancho - 2, 0));
}

TFrmNmEasig::TFrmNmEasig(QWidget *parent) : TfrmFormaMaestro(parent)
{
    setObjectName(QStringLiteral("FrmNmEasig"));
    setWindowTitle(QStringLiteral("GESTION ADMON. REC. HUMANOS - Nómina - Asignaciones"));
}

TCaptura::TCaptura(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Captura"));
    setWindowTitle(QStringLiteral(";"));
}

} // namespace quorva
