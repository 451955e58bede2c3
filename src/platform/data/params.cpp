#include "params.h"

#include "platform/core/exception.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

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

// Case-insensitive equality of names. Names that differ in length are never equal without regard to
// case (case folding maps one character to one), so most comparisons end without looking at a letter.
bool sameName(const QString &a, const QString &b)
{
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

bool containsName(const QStringList &names, const QString &name)
{
    for (const QString &n : names) {
        if (sameName(n, name))
            return true;
    }
    return false;
}

QStringList scanNames(const QString &text)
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
        if (!containsName(names, name))
            names.append(name);
        i = end - 1;
    }
    return names;
}

} // namespace

QStringList parseNames(const QString &text)
{
    // Datasets are given the same few statements over and over (a scratch query of a data module runs
    // hundreds of them a second), and the names depend on the exact text alone.
    static QMutex lock;
    static QHash<QString, QStringList> known;
    constexpr qsizetype knownLimit = 512;
    {
        const QMutexLocker locker(&lock);
        const auto it = known.constFind(text);
        if (it != known.constEnd())
            return *it;
    }
    QStringList names = scanNames(text);
    const QMutexLocker locker(&lock);
    if (known.size() >= knownLimit)
        known.clear();
    known.insert(text, names);
    return names;
}

ParamList fromCommandText(const QString &commandText, const ParamList &previous)
{
    return fromNames(parseNames(commandText), previous);
}

bool sameButAFinalLineBreak(const QString &a, const QString &b)
{
    static constexpr QLatin1StringView crlf("\r\n");
    auto withBreak = [](const QString &longer, const QString &shorter) {
        return longer.size() == shorter.size() + 2 && longer.endsWith(crlf) &&
               QStringView(longer).first(shorter.size()) == shorter;
    };
    return a == b || withBreak(a, b) || withBreak(b, a);
}

ParamList fromNames(const QStringList &names, const ParamList &previous)
{
    // The same statement set again (its names spelt the same, in the same order) keeps its parameters
    // exactly as they are, which is what the matching below would build from them.
    if (names.size() == previous.size()) {
        bool same = true;
        for (qsizetype i = 0; i < names.size() && same; ++i)
            same = names.at(i) == previous.at(i).name;
        if (same)
            return previous;
    }
    ParamList result;
    result.reserve(names.size());
    for (const QString &name : names) {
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
        if (sameName(p.name, name))
            return &p;
    }
    return nullptr;
}

const Param *find(const ParamList &list, const QString &name)
{
    for (const Param &p : list) {
        if (sameName(p.name, name))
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
