#include "params.h"

#include "platform/core/exception.h"

namespace quorva::params {

namespace {

bool isNameStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

QStringList parseNames(const QString &text)
{
    QStringList names;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Skip the quoted text; a doubled quote inside stays inside.
            ++i;
            while (i < n) {
                if (text.at(i) == c) {
                    if (i + 1 < n && text.at(i + 1) == c) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            continue;
        }
        if (c != QLatin1Char(':'))
            continue;
        if (i + 1 < n && text.at(i + 1) == QLatin1Char(':')) {
            ++i; // a cast such as "x::text"
            continue;
        }
        if (i + 1 >= n || !isNameStart(text.at(i + 1)))
            continue;
        qsizetype end = i + 1;
        while (end < n && isNameChar(text.at(end)))
            ++end;
        const QString name = text.mid(i + 1, end - i - 1);
        if (!names.contains(name, Qt::CaseInsensitive))
            names.append(name);
        i = end - 1;
    }
    return names;
}

ParamList fromCommandText(const QString &commandText, const ParamList &previous)
{
    ParamList result;
    for (const QString &name : parseNames(commandText)) {
        if (const Param *old = find(previous, name)) {
            Param p = *old;
            p.name = name;
            result.append(p);
        } else {
            Param p;
            p.name = name;
            result.append(p);
        }
    }
    return result;
}

Param *find(ParamList &list, const QString &name)
{
    for (Param &p : list) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    }
    return nullptr;
}

const Param *find(const ParamList &list, const QString &name)
{
    for (const Param &p : list) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    }
    return nullptr;
}

Param &byName(ParamList &list, const QString &name)
{
    if (Param *p = find(list, name))
        return *p;
    throw EDatabaseError(QStringLiteral("No se encontró el parámetro '%1'").arg(name));
}

Variant convertToType(FieldType type, const Variant &value)
{
    if (value.isNullOrEmpty())
        return value;
    switch (type) {
    case FieldType::String:
    case FieldType::WideString:
    case FieldType::Memo:
        return value.toString();
    case FieldType::SmallInt:
        return value.toInt16();
    case FieldType::Integer:
        return value.toInt();
    case FieldType::LargeInt:
        return value.toInt64();
    case FieldType::Float:
        return value.toDouble();
    case FieldType::Currency:
        return value.toCurrency();
    case FieldType::Boolean:
        return value.toBool();
    case FieldType::Date:
        return value.toDateTime().datePart();
    case FieldType::Time:
        return value.toDateTime().timePart();
    case FieldType::DateTime:
        return value.toDateTime();
    case FieldType::Blob:
    case FieldType::Graphic:
        return value.toBytes();
    case FieldType::Unknown:
        break;
    }
    return value;
}

bool isInput(const Param &param)
{
    return param.paramType == ParamType::Input || param.paramType == ParamType::InputOutput ||
           param.paramType == ParamType::Unknown;
}

bool isUnset(const Param &param)
{
    return param.value.isNullOrEmpty();
}

} // namespace quorva::params
