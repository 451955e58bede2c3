#include "framework/QPField.h"

#include "platform/core/exception.h"

namespace quorva {

TQPField::TQPField(QWidget *parent)
    : QToolButton(parent)
    , m_titulo(QStringLiteral(" Lista de Valores "))
{
    setFixedSize(24, 21);
}

TQPField::~TQPField() = default;

void TQPField::Inicializar()
{
    m_sql.clear();
    m_valores.clear();
    m_variables.clear();
    m_destino.clear();
    m_titulos.clear();
}

bool TQPField::EjecutarCaptura()
{
    throw Exception(QStringLiteral("El módulo no tiene el diálogo de captura"));
}

bool TQPField::Conectar_Eventos()
{
    return true;
}

bool TQPField::VerificarParametros()
{
    return true;
}

TQPField::ConfigurationFailureHandler TQPField::setConfigurationFailureHandler(ConfigurationFailureHandler)
{
    return {};
}

bool TQPField::CondicionValidacion(const QString &, FieldType, const QString &, QString &)
{
    return false;
}

QStringList TQPField::InsertarCondicion(const QStringList &lines, const QString &)
{
    return lines;
}

void TQPField::ValidarCampo(Field &) {}

void TQPField::DespacharValidacion(Field &) {}

} // namespace quorva
