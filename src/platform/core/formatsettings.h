#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

namespace quorva {

// The regional settings every text conversion of the module reads. One process-wide instance exists
// (global()); code may change it at run time (query by example switches the short date format), and
// every conversion that is not given settings explicitly uses the instance as it is at that moment.
// The instance is not synchronised: change it only from the thread that owns the user interface (or
// before other threads start); code on other threads should pass settings of its own.
struct FormatSettings
{
    QString shortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString longDateFormat = QStringLiteral("dddd, d' de 'mmmm' de 'yyyy");
    QString shortTimeFormat = QStringLiteral("hh:nn");
    QString longTimeFormat = QStringLiteral("hh:nn:ss");
    QChar dateSeparator = QLatin1Char('/');
    QChar timeSeparator = QLatin1Char(':');
    QChar decimalSeparator = QLatin1Char(',');
    QChar thousandSeparator = QLatin1Char('.');
    QString currencyString = QStringLiteral("$");
    int currencyDecimals = 2;
    // Where "%m" puts the currency string: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
    int currencyFormat = 2;
    // The same for negative amounts: 0 "($1)", 1 "-$1", 2 "$-1", 3 "$1-", 4 "(1$)", 5 "-1$", 6 "1-$",
    // 7 "1$-", 8 "-1 $", 9 "-$ 1", 10 "1 $-", 11 "$ 1-", 12 "$ -1", 13 "1- $", 14 "($ 1)", 15 "(1 $)".
    int negCurrFormat = 9;
    QString timeAmString = QStringLiteral("a.m.");
    QString timePmString = QStringLiteral("p.m.");
    QStringList shortMonthNames; // "ene" … "dic"
    QStringList longMonthNames;  // "enero" … "diciembre"
    QStringList shortDayNames;   // "dom" … "sáb", Sunday first
    QStringList longDayNames;    // "domingo" … "sábado"

    FormatSettings(); // Spanish names, the defaults above

    static FormatSettings &global();
};

} // namespace quorva
