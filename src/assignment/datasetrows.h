#pragma once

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

} // namespace quorva
