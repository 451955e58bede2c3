#include "rulesupport.h"

#include "platform/core/format.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"

#include <QLocale>

namespace quorva {

QList<QHash<QString, Variant>> rowsOf(DataSet &dataSet, int limit)
{
    QList<QHash<QString, Variant>> out;
    for (dataSet.first(); !dataSet.eof() && (limit < 0 || out.size() < limit); dataSet.next()) {
        QHash<QString, Variant> row;
        for (Field *f : dataSet.fields())
            row.insert(f->fieldName().toUpper(), f->value());
        out.append(row);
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
    other.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    value = other.toDouble(&ok);
    return ok;
}

QString plainNumber(const Variant &value)
{
    return QString::number(value.isNullOrEmpty() ? 0.0 : value.toDouble(), 'f',
                           QLocale::FloatingPointShortest);
}

} // namespace assignmentrules

} // namespace quorva
