/*
 * Copies a dataset's records into hashes in one forward pass.
 */
#include "datasetrows.h"

#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace quorva {

QList<QHash<QString, Variant>> rowsOf(DataSet &dataSet, int limit)
{
    QList<QHash<QString, Variant>> out;
    // next() runs before the limit test, so limit 2 leaves the cursor past the second record.
    for (dataSet.first(); !dataSet.eof() && (limit < 0 || out.size() < limit); dataSet.next()) {
        QHash<QString, Variant> row;
        // When upper-cased names coincide, the later field's value wins.
        for (Field *f : dataSet.fields())
            row.insert(f->fieldName().toUpper(), f->value());
        out.append(row);
    }
    return out;
}

} // namespace quorva
