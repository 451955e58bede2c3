/*
 * Keeps both report entry points callable while no report can be produced: each ignores its
 * company argument and raises an Exception instead of returning normally.
 */
#include "entry/interimforms.h"

#include "platform/core/exception.h"

namespace quorva {

TDtmReporte::TDtmReporte(QObject *owner)
    : QObject(owner)
{
    setObjectName(QStringLiteral("DtmReporte"));
}

void TDtmReporte::previewAssignments(int)
{
    throw Exception(QStringLiteral("El reporte de asignaciones no está disponible en esta versión"));
}

void TDtmReporte::printAssignments(int)
{
    throw Exception(QStringLiteral("El reporte de asignaciones no está disponible en esta versión"));
}

} // namespace quorva
