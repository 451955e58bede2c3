#include "framework/QInfoAyuda.h"

#include <QEvent>
#include <QLabel>

namespace quorva {

TQInfoAyuda::TQInfoAyuda(QObject *parent)
    : QObject(parent)
{}

TQInfoAyuda::~TQInfoAyuda() = default;

void TQInfoAyuda::AsignarEventosMouseDown(const QList<QObject *> &, const Variant &) {}
void TQInfoAyuda::AsignarEventosMouseDownDLL(const QList<QObject *> &, qint32, const Variant &) {}
void TQInfoAyuda::AsignarEventosMouseControls() {}
void TQInfoAyuda::CrearLlavesInformacion(const QString &, const QString &, QLabel *) {}
void TQInfoAyuda::GenerarInfoLabels(QLabel *, const QString &, qint32, const QString &) {}
QString TQInfoAyuda::CondicionFiltro(QLabel *) const
{
    return {};
}
void TQInfoAyuda::ClickLabel(QLabel *) {}
QString TQInfoAyuda::Encriptar(const QString &text)
{
    return text;
}
QString TQInfoAyuda::Desencriptar(const QString &text)
{
    return text;
}
int TQInfoAyuda::DesplazamientoCifrado()
{
    return 100;
}
bool TQInfoAyuda::eventFilter(QObject *watched, QEvent *event)
{
    return QObject::eventFilter(watched, event);
}
void TQInfoAyuda::quitarEntradas() {}
QString TQInfoAyuda::condicionConLlaves(const QString &, DataSet *) const
{
    return {};
}
void TQInfoAyuda::ejecutarPrograma(const TInfoAyudaControls &, const QString &) {}
void TQInfoAyuda::abrirDireccion(const TInfoAyudaControls &, const QString &, DataSet *) {}

} // namespace quorva
