#pragma once

#include "platform/core/datetime.h"
#include "platform/core/variant.h"

#include <QChar>
#include <cstdint>

namespace quorva {

class ClientDataSet;

// ---- Calendar arithmetic ---------------------------------------------------------------------------
//
// Date helpers shared by the assignment rules. Dates are quorva::DateTime values; a result that falls
// outside the years 1 to 9999 raises EConvertError, as encoding such a date does.

// True when the year is divisible by 4 (the helpers' own leap-year rule; see FechaNormalizada for the
// century years that the calendar does not make leap years).
bool EsBisiesto(int anio);

// The date of year, month and day after normalisation: a month outside 1..12 moves by twelve at a
// time into range, carrying the year (month 0 is December of the year before); then a day 29 to 31 of
// February becomes the last day of that February, and a day 31 of April, June, September or November
// becomes 30. A February has a 29th when EsBisiesto says so and the calendar has that day (1900 and
// 2100 have not, so there it ends on the 28th rather than failing). Any other impossible day (0, 32)
// raises EConvertError.
DateTime FechaNormalizada(int anio, int mes, int dia);

// Adds `cantidad` (negative to go back) units to `fecha`; with `desdeDiaSiguiente` the count starts
// from the next day (one day is added first). Units, in either letter case: "A" or "Y" years and "M"
// months, both keeping the day of the month through FechaNormalizada and dropping the time of day;
// "D" days and "S" weeks of seven days, both keeping the time of day. Any other letter raises
// quorva::Exception "Unidad de Tiempo inválida para la función SumaAFecha".
DateTime SumaAFecha(std::int16_t cantidad, QChar unidad, bool desdeDiaSiguiente, const DateTime &fecha);

// The last day of the month of `fecha`, at midnight.
DateTime FinDeMes(const DateTime &fecha);

// Days from `inicio` to `fin` by method letter (exact case): "A" the whole days between the two
// (24-hour periods, in either order) plus one; "C" DiasComerciales; any other letter 0.
int DiasEntre(QChar metodo, const DateTime &inicio, const DateTime &fin);

// The commercial count of days from `inicio` to `fin`, months of 30 days and years of 360, both ends
// counted; the time of day is ignored. The last day of a month counts as its 30th (February's last
// as for FechaNormalizada); a start in February keeps its day, except in the case of a start on the
// last day of a February and an end on the day before the last of a February, which counts whole
// commercial years. A period that ends before it starts gives a negative count. The count is a 16-bit
// number; periods beyond its range (about 91 years) give the nearest limit, never a wrapped value.
std::int16_t DiasComerciales(const DateTime &inicio, const DateTime &fin);

// ---- Datasets --------------------------------------------------------------------------------------

// Opens `dataSet` with `valores` as the values of its parameters, by position, and goes to its first
// record. When the dataset is already open and every value equals the current value of its parameter
// (an unassigned or null value never does), the data is not fetched again. Otherwise the dataset is
// closed and each value that is neither unassigned nor null is set, converted to the parameter's
// declared type (text; small integer; integer; float for float and currency; date without the time;
// date-time), or kept in its own type when the parameter has none (which then takes the value's type).
// An input parameter that is still without a value raises EDatabaseError "No se ha asignado el
// parámetro <position from 1> de la consulta <dataset name>", leaving the dataset closed; more values
// than parameters raise EDatabaseError "La consulta <name> no tiene el parámetro <position>".
void ReabrirConParametros(ClientDataSet &dataSet, const VariantList &valores);

} // namespace quorva
