#include "UWfInterface.h"

#include "platform/core/exception.h"
#include "platform/data/clientdataset.h"
#include "platform/data/params.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace quorva {

// ---- Calendar arithmetic ---------------------------------------------------------------------------

namespace {

// EsBisiesto alone would call 29 February 1900 or 2100 the end of February: such a date cannot be
// encoded (adding a month to 31 January 2100 would fail) and the commercial count would not see
// 28 February 2100 as a month end. Every other year divisible by 4 does have a 29th.
int ultimoDiaFebrero(int anio)
{
    return EsBisiesto(anio) && DateTime::isLeapYear(anio) ? 29 : 28;
}

struct Partes
{
    int anio = 0;
    int mes = 0;
    int dia = 0;

    explicit Partes(const DateTime &fecha) { fecha.decodeDate(anio, mes, dia); }

    int ultimoDia() const { return mes == 2 ? ultimoDiaFebrero(anio) : 31; }

    // The last day of the month becomes the 30th; a 30th of a 31-day month stays as it is.
    void ajustarDia()
    {
        if (dia == ultimoDia())
            dia = 30;
    }
};

int diferencia(const Partes &inicio, const Partes &fin)
{
    return (fin.anio - inicio.anio) * 360 + (fin.mes - inicio.mes) * 30 + fin.dia - inicio.dia;
}

} // namespace

bool EsBisiesto(int anio)
{
    return anio % 4 == 0;
}

DateTime FechaNormalizada(int anio, int mes, int dia)
{
    while (mes > 12) {
        mes -= 12;
        ++anio;
    }
    while (mes < 1) {
        mes += 12;
        --anio;
    }
    if (mes == 2 && dia >= 29 && dia <= 31)
        dia = ultimoDiaFebrero(anio);
    else if ((mes == 4 || mes == 6 || mes == 9 || mes == 11) && dia == 31)
        dia = 30;
    return DateTime::encodeDate(anio, mes, dia);
}

DateTime SumaAFecha(std::int16_t cantidad, QChar unidad, bool desdeDiaSiguiente, const DateTime &fecha)
{
    const DateTime base = desdeDiaSiguiente ? fecha.addDays(1) : fecha;
    int anio = 0;
    int mes = 0;
    int dia = 0;
    base.decodeDate(anio, mes, dia);
    switch (unidad.toUpper().unicode()) {
    case u'A':
    case u'Y':
        return FechaNormalizada(anio + cantidad, mes, dia);
    case u'M':
        return FechaNormalizada(anio, mes + cantidad, dia);
    case u'D':
        return base.addDays(cantidad);
    case u'S':
        return base.addDays(7 * cantidad);
    default:
        throw Exception(QStringLiteral("Unidad de Tiempo inválida para la función SumaAFecha"));
    }
}

DateTime FinDeMes(const DateTime &fecha)
{
    const DateTime mesSiguiente = SumaAFecha(1, u'M', false, fecha);
    return DateTime::encodeDate(mesSiguiente.year(), mesSiguiente.month(), 1).addDays(-1);
}

int DiasEntre(QChar metodo, const DateTime &inicio, const DateTime &fin)
{
    if (metodo == u'A')
        return static_cast<int>(std::llabs(inicio.daysTo(fin))) + 1;
    if (metodo == u'C')
        return DiasComerciales(inicio, fin);
    return 0;
}

std::int16_t DiasComerciales(const DateTime &inicio, const DateTime &fin)
{
    Partes s(inicio);
    Partes e(fin);
    int dias = 0;
    if (s.mes == 2 && e.mes == 2 && s.dia == s.ultimoDia() && e.dia == e.ultimoDia() - 1) {
        ++e.dia;
        s.ajustarDia();
        e.ajustarDia();
        dias = diferencia(s, e);
    } else {
        if (s.mes != 2)
            s.ajustarDia();
        e.ajustarDia();
        dias = diferencia(s, e) + 1;
    }
    // Saturated rather than wrapped: a period of a century must not come out short or negative and
    // slip under a "more than 30 days" rule.
    constexpr int minimo = std::numeric_limits<std::int16_t>::min();
    constexpr int maximo = std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(std::clamp(dias, minimo, maximo));
}

// ---- Datasets --------------------------------------------------------------------------------------

namespace {

bool asignado(const Variant &valor)
{
    return !valor.isNullOrEmpty();
}

// The value in the form a parameter of `tipo` keeps it; `tipo` Unknown (or a type values are not
// converted for) keeps the value's own type.
Variant valorParaTipo(FieldType tipo, const Variant &valor)
{
    switch (tipo) {
    case FieldType::String:
    case FieldType::WideString:
    case FieldType::Memo:
        return valor.toString();
    case FieldType::SmallInt:
        return valor.toInt16();
    case FieldType::Integer:
        return valor.toInt();
    // Kept at its full width: a 64-bit key must not be cut to 32 bits on the way to the server.
    case FieldType::LargeInt:
        return valor.toInt64();
    case FieldType::Float:
    case FieldType::Currency:
        return valor.toDouble();
    case FieldType::Date:
        return valor.toDateTime().datePart();
    case FieldType::DateTime:
        return valor.toDateTime();
    default:
        break;
    }
    switch (valor.type()) {
    case VarType::String:
        return valor.toString();
    case VarType::Int16:
        return valor.toInt16();
    case VarType::Int32:
        return valor.toInt();
    case VarType::Int64:
        return valor.toInt64();
    case VarType::Double:
    case VarType::Currency:
        return valor.toDouble();
    case VarType::DateTime:
        return valor.toDateTime();
    default:
        return valor;
    }
}

FieldType tipoDelValor(const Variant &valor)
{
    switch (valor.type()) {
    case VarType::String:
        return FieldType::String;
    case VarType::Int16:
        return FieldType::SmallInt;
    case VarType::Int32:
        return FieldType::Integer;
    case VarType::Int64:
        return FieldType::LargeInt;
    case VarType::Double:
    case VarType::Currency:
        return FieldType::Float;
    case VarType::DateTime:
        return FieldType::DateTime;
    default:
        return FieldType::Unknown;
    }
}

bool tipoUsable(FieldType tipo)
{
    switch (tipo) {
    case FieldType::String:
    case FieldType::WideString:
    case FieldType::Memo:
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::Date:
    case FieldType::DateTime:
        return true;
    default:
        return false;
    }
}

// Whether the parameter already holds the value as it would be set: a date parameter keeps only the day
// of a date-time and a text parameter the text of any value, so comparing the raw value would fetch
// again every time for values that set the parameter to what it holds.
bool igualAlParametro(const Param &p, const Variant &valor)
{
    try {
        return valorParaTipo(tipoUsable(p.dataType) ? p.dataType : FieldType::Unknown, valor) == p.value;
    } catch (const Exception &) {
        return false; // a value the parameter cannot take is set (and refused) below
    }
}

} // namespace

void ReabrirConParametros(ClientDataSet &dataSet, const VariantList &valores)
{
    ParamList &parametros = dataSet.params();
    if (valores.size() > parametros.size())
        throw EDatabaseError(QStringLiteral("La consulta %1 no tiene el parámetro %2")
                                 .arg(dataSet.name())
                                 .arg(parametros.size() + 1));
    bool iguales = dataSet.isActive();
    for (qsizetype i = 0; iguales && i < valores.size(); ++i)
        iguales = asignado(valores.at(i)) && igualAlParametro(parametros.at(i), valores.at(i));

    if (!iguales) {
        dataSet.close();
        for (qsizetype i = 0; i < valores.size(); ++i) {
            const Variant &valor = valores.at(i);
            if (!asignado(valor))
                continue;
            Param &p = parametros[i];
            if (tipoUsable(p.dataType)) {
                p.value = valorParaTipo(p.dataType, valor);
            } else {
                p.value = valorParaTipo(FieldType::Unknown, valor);
                if (p.dataType == FieldType::Unknown)
                    p.dataType = tipoDelValor(valor);
            }
        }
        for (qsizetype i = 0; i < parametros.size(); ++i) {
            if (params::isInput(parametros.at(i)) && params::isUnset(parametros.at(i)))
                throw EDatabaseError(QStringLiteral("No se ha asignado el parámetro %1 de la consulta %2")
                                         .arg(i + 1)
                                         .arg(dataSet.name()));
        }
        dataSet.open();
    }
    if (dataSet.isActive() && !dataSet.isEmpty())
        dataSet.first();
}

} // namespace quorva
