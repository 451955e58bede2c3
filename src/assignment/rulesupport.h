#pragma once

// What the rule files of the assignment data module (DNmEasig*.cpp) share: the rows of a scratch dataset
// and the few readings of values that every rule family makes.

#include "platform/core/variant.h"

#include <QHash>
#include <QList>
#include <QString>

namespace quorva {

class DataSet;

// The records of an open dataset, from the first (at most `limit` of them when it is not negative), as
// column name (upper case) → value. Rules read the small result sets of the scratch datasets this way
// because the next lookup or statement they run reopens the same dataset; the cursor moves.
QList<QHash<QString, Variant>> rowsOf(DataSet &dataSet, int limit = -1);

namespace assignmentrules {

// The messages are written in UTF-8 in the source.
inline QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

// A value that is there: neither null nor unassigned nor an empty text. A text of blanks counts.
bool filled(const Variant &value);

// As filled(), but a text of blanks is empty too: codes read back from fixed-width columns and payroll
// parameters typed by hand come padded.
bool filledIgnoringBlanks(const Variant &value);

// A decimal number stored as text: the platform's format first, then the other separator, since company
// and employee variables are typed in by hand on workstations of either convention.
bool readDecimal(const QString &text, double &value);

// An identification or amount written as a plain number (no locale, no exponent): in a composed
// statement and in a message alike. Null reads as 0.
QString plainNumber(const Variant &value);

} // namespace assignmentrules

} // namespace quorva
