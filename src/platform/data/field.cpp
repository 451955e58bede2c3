/*
 * Describes one column and translates its values between variants, typed results and text. The
 * field keeps no record data: value() and setValue() go to the dataset, which decides which record
 * is meant, and the typed getters and formatText() build on value(). Text from a control enters
 * through setText() and normally ends in setValue(). convertValue() brings any value to the one
 * variant type that storageType() names for the column, and the dataset's search uses it to
 * prepare the values it looks for.
 */
#include "field.h"

#include "dataset.h"
#include "platform/core/exception.h"
#include "platform/core/format.h"

#include <limits>

namespace quorva {

namespace {

bool isTextType(FieldType type)
{
    return type == FieldType::String || type == FieldType::WideString || type == FieldType::Memo;
}

// Memo counts as text here and as a blob: it is stored as a string, but formatText() shows only a
// placeholder for it.
bool isBlobType(FieldType type)
{
    return type == FieldType::Memo || type == FieldType::Blob || type == FieldType::Graphic;
}

// Text read as an integer the way an edit control's text is read: the core's parser and its message.
std::int64_t textToInt(const QString &text)
{
    return strToInt(text);
}

// Checks before narrowing, since a plain cast would change the number silently: 40000 as a 16-bit
// value throws, while -32768 passes.
template<typename T>
T inRange(std::int64_t value)
{
    if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
        throw EConvertError(QStringLiteral("Arithmetic overflow"));
    return static_cast<T>(value);
}

// The try functions run first; when they all fail, the last call parses again so that its
// exception reports the error. A Date field also accepts text with a time, which convertValue()
// then drops.
DateTime textToDateTime(const QString &text, FieldType type)
{
    DateTime d;
    if (type == FieldType::Date) {
        if (tryStrToDate(text, d))
            return d;
        if (tryStrToDateTime(text, d))
            return d;
        return strToDate(text); // raises with the date message
    }
    if (tryStrToDateTime(text, d))
        return d;
    return strToDateTime(text);
}

} // namespace

// A field may have no dataset: it then reads as null, reports index -1 and throws on setValue().
Field::Field(DataSet *dataSet, const QString &fieldName, FieldType type, int size, FieldKind kind)
    : m_dataSet(dataSet)
    , m_fieldName(fieldName)
    , m_dataType(type)
    , m_size(size)
    , m_kind(kind)
{}

int Field::index() const
{
    // The cast is needed only because the list holds non-const pointers; nothing is changed.
    return m_dataSet ? static_cast<int>(m_dataSet->m_fields.indexOf(const_cast<Field *>(this))) : -1;
}

int Field::displayWidth() const
{
    // A negative width means none was set, so an explicit 0 is honoured and does not fall back to
    // the type's default.
    if (m_displayWidth >= 0)
        return m_displayWidth;
    switch (m_dataType) {
    case FieldType::String:
    case FieldType::WideString:
        return m_size > 0 ? m_size : 20;
    case FieldType::SmallInt:
        return 6;
    case FieldType::Integer:
        return 11;
    case FieldType::LargeInt:
        return 15;
    case FieldType::Boolean:
        // Wide enough for the longer text: "Yes" and "No" give 3.
        return static_cast<int>(qMax(m_trueText.size(), m_falseText.size()));
    case FieldType::DateTime:
        return 18;
    default:
        return 10;
    }
}

FieldAlignment Field::alignment() const
{
    // A flag records an explicit choice, because every alignment is a legal value and none could
    // mean unset.
    if (m_alignmentSet)
        return m_alignment;
    switch (m_dataType) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::Float:
    case FieldType::Currency:
        return FieldAlignment::Right;
    default:
        return FieldAlignment::Left;
    }
}

void Field::setDisplayValues(const QString &values)
{
    // "S;N": the text before the separator is shown for true, the rest for false; without a separator
    // false shows nothing.
    const qsizetype sep = values.indexOf(QLatin1Char(';'));
    if (sep < 0) {
        m_trueText = values;
        m_falseText.clear();
    } else {
        // Only the first separator splits, so "S;N;X" shows "N;X" for false.
        m_trueText = values.left(sep);
        m_falseText = values.mid(sep + 1);
    }
}

// Only stores the definition; no lookup takes place here and the names are not checked.
void Field::setLookupDefinition(DataSet *lookupDataSet, const QString &keyFields,
                                const QString &lookupKeyFields, const QString &lookupResultField)
{
    m_lookupDataSet = lookupDataSet;
    m_keyFields = keyFields;
    m_lookupKeyFields = lookupKeyFields;
    m_lookupResultField = lookupResultField;
}

Variant Field::value() const
{
    // During validation every getter built on value() sees the value being checked instead of the
    // stored one.
    if (m_validating)
        return m_validatingValue;
    if (!m_dataSet)
        return Variant::null();
    return m_dataSet->fieldValue(*this);
}

// Reading without a dataset gives null, but writing throws, so that a value is not lost unnoticed.
void Field::setValue(const Variant &value)
{
    if (!m_dataSet)
        throw EDatabaseError(QStringLiteral("El campo '%1' no tiene conjunto de datos").arg(displayName()));
    m_dataSet->setFieldValue(*this, value);
}

Variant Field::oldValue() const
{
    if (!m_dataSet)
        return Variant::null();
    return m_dataSet->fieldOldValue(*this);
}

// Gives the value itself as text, ignoring display formats and the get-text handler. A memo gives
// its content here, where text() gives a placeholder.
QString Field::asString() const
{
    const Variant v = value();
    if (v.isNullOrEmpty())
        return QString();
    switch (m_dataType) {
    case FieldType::Boolean:
        return v.toBool() ? m_trueText : m_falseText;
    case FieldType::Date:
        return dateToStr(v.toDateTime());
    case FieldType::Time:
        return timeToStr(v.toDateTime());
    case FieldType::DateTime:
        return dateTimeToStr(v.toDateTime());
    default:
        return v.toString();
    }
}

// Null reads as 0, so callers who must tell the two apart need value(). The other typed getters
// likewise return their type's zero, false or empty value.
int Field::asInteger() const
{
    const Variant v = value();
    return v.isNullOrEmpty() ? 0 : v.toInt();
}

std::int64_t Field::asLargeInt() const
{
    const Variant v = value();
    return v.isNullOrEmpty() ? 0 : v.toInt64();
}

double Field::asFloat() const
{
    const Variant v = value();
    return v.isNullOrEmpty() ? 0.0 : v.toDouble();
}

Currency Field::asCurrency() const
{
    const Variant v = value();
    return v.isNullOrEmpty() ? Currency{} : v.toCurrency();
}

bool Field::asBoolean() const
{
    const Variant v = value();
    return v.isNullOrEmpty() ? false : v.toBool();
}

DateTime Field::asDateTime() const
{
    const Variant v = value();
    return v.isNullOrEmpty() ? DateTime() : v.toDateTime();
}

QByteArray Field::asBytes() const
{
    const Variant v = value();
    return v.isNullOrEmpty() ? QByteArray() : v.toBytes();
}

// Shared by text() and displayText(); the flag selects the edit or the display pattern.
QString Field::formatText(bool display) const
{
    const Variant v = value();
    if (isBlobType(m_dataType)) {
        const bool null = v.isNullOrEmpty();
        QString desc = m_dataType == FieldType::Memo   ? QStringLiteral("(MEMO)")
                       : m_dataType == FieldType::Blob ? QStringLiteral("(BLOB)")
                                                       : QStringLiteral("(GRAPHIC)");
        // Case tells whether there is content: "(MEMO)" for a filled memo, "(memo)" for a null
        // one.
        return null ? desc.toLower() : desc;
    }
    if (v.isNullOrEmpty())
        return QString();
    const QString &pattern = display ? m_displayFormat : m_editFormat;
    switch (m_dataType) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
        if (!pattern.isEmpty())
            return formatFloat(pattern, v.toDouble());
        return QString::number(v.toInt64());
    case FieldType::Float:
        if (!pattern.isEmpty())
            return formatFloat(pattern, v.toDouble());
        return floatToStr(v.toDouble());
    case FieldType::Currency:
        if (!pattern.isEmpty())
            return formatFloat(pattern, v.toDouble());
        return currToStr(v.toCurrency());
    case FieldType::Boolean:
        return v.toBool() ? m_trueText : m_falseText;
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: {
        const DateTime d = v.toDateTime();
        // Only display text follows a pattern for dates and times; m_editFormat affects numbers
        // alone.
        if (display && !m_displayFormat.isEmpty())
            return formatDateTime(m_displayFormat, d);
        if (m_dataType == FieldType::Date)
            return dateToStr(d);
        if (m_dataType == FieldType::Time)
            return timeToStr(d);
        return dateTimeToStr(d);
    }
    default:
        return v.toString();
    }
}

// A handler replaces the formatting entirely, null values included. Its result starts empty, so a
// handler that leaves it alone shows nothing. The last argument tells it whether display text is
// wanted.
QString Field::text() const
{
    if (m_onGetText) {
        QString result;
        m_onGetText(const_cast<Field &>(*this), result, false);
        return result;
    }
    return formatText(false);
}

QString Field::displayText() const
{
    if (m_onGetText) {
        QString result;
        m_onGetText(const_cast<Field &>(*this), result, true);
        return result;
    }
    return formatText(true);
}

void Field::setText(const QString &text)
{
    // The handler takes over completely, so it also receives empty text, and storing anything is
    // its task.
    if (m_onSetText) {
        m_onSetText(*this, text);
        return;
    }
    if (text.isEmpty()) {
        clear();
        return;
    }
    if (m_dataType == FieldType::Boolean) {
        const QString t = text.trimmed();
        // The test for an empty m_trueText matters: blank input trims to an empty string and would
        // otherwise match an unset text. With "S;N", " s " means true, and "true" and "false" work
        // whatever the display texts are.
        if ((!m_trueText.isEmpty() && t.compare(m_trueText, Qt::CaseInsensitive) == 0) ||
            t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
            setValue(true);
            return;
        }
        if ((!m_falseText.isEmpty() && t.compare(m_falseText, Qt::CaseInsensitive) == 0) ||
            t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
            setValue(false);
            return;
        }
        throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(text));
    }
    setValue(text);
}

bool Field::canModify() const
{
    // Calculated fields are refused here whatever the dataset allows.
    if (m_readOnly || m_kind == FieldKind::Calculated || !m_dataSet)
        return false;
    return m_dataSet->canModify();
}

Variant Field::convert(const Variant &value) const
{
    // Only data fields have a column that limits their length. For the other kinds size 0 means no
    // limit, so their text is not cut.
    return convertValue(m_dataType, m_kind == FieldKind::Data ? m_size : 0, value);
}

// Returns null or a value of the type storageType() names; an Unknown type gets its value back
// unchanged. Arrays and integers out of range throw EConvertError.
Variant Field::convertValue(FieldType type, int size, const Variant &value)
{
    if (value.isNullOrEmpty())
        return Variant::null();
    // A value already of the type the field keeps is most of what is set (the names a calculation
    // copies, a code read from another field): it is its own conversion unless a text must be cut or is
    // empty, or a date or time must lose a part.
    if (value.type() == storageType(type)) {
        switch (value.type()) {
        case VarType::String: {
            const qsizetype length = value.toString().size();
            if (length > 0 && (type == FieldType::Memo || size <= 0 || length <= size))
                return value;
            break;
        }
        case VarType::Bool:
        case VarType::Int16:
        case VarType::Int32:
        case VarType::Int64:
        case VarType::Double:
        case VarType::Currency:
        case VarType::Bytes:
            return value;
        // Dates land here because Date, Time and DateTime share one storage type; the switch on
        // the field type below decides which part to keep.
        default:
            break;
        }
    }
    if (value.isArray())
        throw EConvertError(QStringLiteral("Could not convert variant of type (Array) into type (%1)")
                                .arg(fieldTypeName(type)));
    const bool text = value.isText();
    // Empty text means null for every type, so the number and date parsers below never see it.
    if (text && value.toString().isEmpty())
        return Variant::null();
    switch (type) {
    case FieldType::String:
    case FieldType::WideString:
    case FieldType::Memo: {
        // Other types become text first and are then cut like any text: the integer 12345 in a
        // column of size 3 is kept as "123".
        QString s = value.type() == VarType::String ? value.toString() : varToStr(value);
        if (s.isEmpty())
            return Variant::null();
        // A text column holds at most its size; the part that does not fit is dropped, as the column
        // would drop it when the record is written.
        if (type != FieldType::Memo && size > 0 && s.size() > size)
            s.truncate(size);
        return s;
    }
    case FieldType::SmallInt: {
        const std::int64_t v = text ? textToInt(value.toString()) : value.toInt64();
        return Variant(inRange<std::int16_t>(v));
    }
    case FieldType::Integer: {
        const std::int64_t v = text ? textToInt(value.toString()) : value.toInt64();
        return Variant(static_cast<int>(inRange<std::int32_t>(v)));
    }
    case FieldType::LargeInt:
        return Variant(text ? textToInt(value.toString()) : value.toInt64());
    case FieldType::Float:
        return Variant(text ? strToFloat(value.toString()) : value.toDouble());
    case FieldType::Currency:
        if (value.type() == VarType::Currency)
            return value;
        return Variant(text ? Currency::fromDouble(strToFloat(value.toString())) : value.toCurrency());
    case FieldType::Boolean:
        // Knows nothing of a field's own display texts, since this function is static; setText()
        // resolves those beforehand.
        return Variant(value.toBool());
    case FieldType::Date: {
        const DateTime d = text ? textToDateTime(value.toString(), type) : value.toDateTime();
        // Cuts off the time that a full value or the typed text may carry, so equal days compare
        // equal.
        return Variant(d.datePart());
    }
    case FieldType::Time: {
        const DateTime d = text ? textToDateTime(value.toString(), type) : value.toDateTime();
        return Variant(d.timePart());
    }
    case FieldType::DateTime:
        return Variant(text ? textToDateTime(value.toString(), type) : value.toDateTime());
    case FieldType::Blob:
    case FieldType::Graphic:
        return Variant(value.toBytes());
    case FieldType::Unknown:
        break;
    }
    return value;
}

// convertValue() returns some values untouched when their type matches this table, so it must
// agree with what that switch produces. A new field type needs a case in both.
VarType Field::storageType(FieldType type)
{
    switch (type) {
    case FieldType::String:
    case FieldType::WideString:
    case FieldType::Memo:
        return VarType::String;
    case FieldType::SmallInt:
        return VarType::Int16;
    case FieldType::Integer:
        return VarType::Int32;
    case FieldType::LargeInt:
        return VarType::Int64;
    case FieldType::Float:
        return VarType::Double;
    case FieldType::Currency:
        return VarType::Currency;
    case FieldType::Boolean:
        return VarType::Bool;
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
        return VarType::DateTime;
    case FieldType::Blob:
    case FieldType::Graphic:
        return VarType::Bytes;
    case FieldType::Unknown:
        break;
    }
    return VarType::Empty;
}

FieldDef Field::toFieldDef() const
{
    FieldDef def;
    def.name = m_fieldName;
    def.type = m_dataType;
    // Size is passed on for text types only; the others report 0 even if m_size is set. Field
    // kind, lookup definition and formats are not carried over.
    def.size = isTextType(m_dataType) ? m_size : 0;
    def.required = m_required;
    def.inKey = m_providerFlags.inKey;
    def.readOnly = m_readOnly;
    def.inWhere = m_providerFlags.inWhere;
    return def;
}

} // namespace quorva
