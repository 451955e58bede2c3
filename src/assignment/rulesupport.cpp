/*
 * Copies dataset records into rows keyed by upper-case column name and settles, without state of
 * its own, whether a value is filled, which decimal a text holds and how a number prints.
 */
#include "rulesupport.h"

#include "platform/core/format.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"

#include <QLocale>

namespace quorva {

QList<QHash<QString, Variant>> rowsOf(DataSet &dataSet, int limit)
{
    QList<QHash<QString, Variant>> out;
    const int count = dataSet.isActive() ? dataSet.recordCount() : 0;
    out.reserve(limit < 0 ? count : qMin(count, limit));
    // The upper-case names are worked out once for the field list, not once per record.
    QList<Field *> named;
    QStringList names;
    // A limit of 0 moves to the first record but copies nothing; a negative limit runs to the end.
    for (dataSet.first(); !dataSet.eof() && (limit < 0 || out.size() < limit); dataSet.next()) {
        const QList<Field *> &fields = dataSet.fields();
        if (fields != named) {
            named = fields;
            names.clear();
            names.reserve(fields.size());
            for (const Field *f : fields)
                names.append(f->fieldName().toUpper());
        }
        QHash<QString, Variant> row;
        row.reserve(fields.size());
        for (qsizetype i = 0; i < fields.size(); ++i)
            row.insert(names.at(i), fields.at(i)->value());
        out.append(std::move(row));
    }
    return out;
}

namespace assignmentrules {

bool filled(const Variant &value)
{
    return !value.isNullOrEmpty() && !(value.isText() && value.toString().isEmpty());
}

bool filledIgnoringBlanks(const Variant &value)
{
    return !value.isNullOrEmpty() && !varToStr(value).trimmed().isEmpty();
}

bool readDecimal(const QString &text, double &value)
{
    if (tryStrToFloat(text, value))
        return true;
    QString other = text;
    // Every comma becomes a point, so "1,5" reads as 1.5, while "1,234,5" turns into "1.234.5" and
    // is refused.
    other.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    value = other.toDouble(&ok);
    return ok;
}

QString plainNumber(const Variant &value)
{
    // The shortest digits that read back as the same double are used: 12.50 gives "12.5", and
    // 1000000 keeps all its zeros.
    return QString::number(value.isNullOrEmpty() ? 0.0 : value.toDouble(), 'f',
                           QLocale::FloatingPointShortest);
}

} // namespace assignmentrules

} // namespace quorva
