/*
 * Supplies the default regional settings: the constructor fills the four name lists in Spanish,
 * and one shared instance is built on demand.
 */
#include "formatsettings.h"

namespace quorva {

// The lists count from zero, so January is entry 0 of the months and Sunday entry 0 of the days.
// The other members take the defaults declared beside them in the struct.
FormatSettings::FormatSettings()
    : shortMonthNames{QStringLiteral("ene"), QStringLiteral("feb"), QStringLiteral("mar"),
                      QStringLiteral("abr"), QStringLiteral("may"), QStringLiteral("jun"),
                      QStringLiteral("jul"), QStringLiteral("ago"), QStringLiteral("sep"),
                      QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dic")}
    , longMonthNames{QStringLiteral("enero"),   QStringLiteral("febrero"),   QStringLiteral("marzo"),
                     QStringLiteral("abril"),   QStringLiteral("mayo"),      QStringLiteral("junio"),
                     QStringLiteral("julio"),   QStringLiteral("agosto"),    QStringLiteral("septiembre"),
                     QStringLiteral("octubre"), QStringLiteral("noviembre"), QStringLiteral("diciembre")}
    , shortDayNames{QStringLiteral("dom"), QStringLiteral("lun"), QStringLiteral("mar"),
                    QStringLiteral("mié"), QStringLiteral("jue"), QStringLiteral("vie"),
                    QStringLiteral("sáb")}
    , longDayNames{QStringLiteral("domingo"),   QStringLiteral("lunes"),  QStringLiteral("martes"),
                   QStringLiteral("miércoles"), QStringLiteral("jueves"), QStringLiteral("viernes"),
                   QStringLiteral("sábado")}
{}

FormatSettings &FormatSettings::global()
{
    // Built by the first call, and only once even if several threads arrive together; later calls
    // return the same changeable object.
    static FormatSettings settings;
    return settings;
}

} // namespace quorva
