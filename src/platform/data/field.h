#pragma once

#include "platform/core/variant.h"
#include "platform/data/provider.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace quorva {

class DataSet;
class Field;

enum class FieldKind {
    Data,       // a column of the dataset's rows
    Calculated, // computed by the dataset's OnCalcFields for every record shown
    Lookup,     // the result field of the record in another dataset whose key matches this record's fields
};

// How the provider uses a field when it applies changes: inKey finds the row again, inWhere compares the
// field's original value in an optimistic update, inUpdate writes the field.
struct ProviderFlags
{
    bool inKey = false;
    bool inWhere = true;
    bool inUpdate = true;
    bool operator==(const ProviderFlags &) const = default;
};

// Where a control shows the field's text: numbers to the right, everything else to the left, unless the
// field says otherwise.
enum class FieldAlignment { Left, Right, Center };

using FieldNotifyEvent = std::function<void(Field &)>;
using FieldGetTextEvent = std::function<void(Field &, QString &text, bool displayText)>;
using FieldSetTextEvent = std::function<void(Field &, const QString &text)>;

// One column of a dataset: one object per column, never one per record. Its value is the value of the
// dataset's active record (the current record, the record being edited or inserted, or the record the
// dataset is calculating or filtering).
//
// Values are kept in the field's type: setting a value converts it (text to numbers and dates through
// the process-wide format settings; a number to text; a date field drops the time of day, a time field
// the date) and raises the platform's conversion error when it cannot. An empty text is stored as null,
// so for text fields "empty" and "null" are one state. Text longer than a text field's size is cut to the
// size. Reading null gives null from value(), and 0, "", false or the zero date from the as...() readers.
//
// Setting a value, in this order: the dataset must be editing or inserting (a calculated field may also
// be set while the dataset calculates); a read-only field refuses; the value is converted; OnValidate
// runs, reading the new value through the field, and an exception there keeps the old value and
// propagates; the value is stored and the record marked modified; calculated fields are recomputed;
// OnChange runs; data sources are told.
//
// Text: text() is the edit text and displayText() the text shown, which uses displayFormat when set
// ("#,###.00" for numbers, "dd/mm/yyyy" for dates). OnGetText and OnSetText replace the conversion.
// Memo, blob and graphic fields show "(MEMO)", "(BLOB)" and "(GRAPHIC)" (lower case when null).
class Field
{
public:
    Field(DataSet *dataSet, const QString &fieldName, FieldType type, int size, FieldKind kind);
    Field(const Field &) = delete;
    Field &operator=(const Field &) = delete;

    DataSet *dataSet() const { return m_dataSet; }
    const QString &fieldName() const { return m_fieldName; }
    FieldType dataType() const { return m_dataType; }
    FieldKind fieldKind() const { return m_kind; }
    bool isCalculated() const { return m_kind != FieldKind::Data; }
    int size() const { return m_size; }
    int index() const; // position in the dataset's field list
    bool isPersistent() const { return m_persistent; }

    QString displayLabel() const { return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel; }
    void setDisplayLabel(const QString &label) { m_displayLabel = label; }
    QString displayName() const { return displayLabel(); }
    const QString &displayFormat() const { return m_displayFormat; }
    void setDisplayFormat(const QString &format) { m_displayFormat = format; }
    const QString &editFormat() const { return m_editFormat; }
    void setEditFormat(const QString &format) { m_editFormat = format; }
    // The input pattern an edit control applies while the field is edited ("!99/99/0000;1;_"); stored
    // only, the field itself does not check text against it.
    const QString &editMask() const { return m_editMask; }
    void setEditMask(const QString &mask) { m_editMask = mask; }
    FieldAlignment alignment() const;
    void setAlignment(FieldAlignment alignment)
    {
        m_alignment = alignment;
        m_alignmentSet = true;
    }
    int displayWidth() const;
    void setDisplayWidth(int width) { m_displayWidth = width; }
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    bool isRequired() const { return m_required; }
    void setRequired(bool required) { m_required = required; }
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    const ProviderFlags &providerFlags() const { return m_providerFlags; }
    void setProviderFlags(const ProviderFlags &flags) { m_providerFlags = flags; }
    // Boolean texts, "true text;false text".
    QString displayValues() const { return m_trueText + QLatin1Char(';') + m_falseText; }
    void setDisplayValues(const QString &values);

    // Lookup fields: the value is lookupResultField of the record of lookupDataSet whose lookupKeyFields
    // equal this dataset's keyFields (names separated by ';'), null when none matches.
    void setLookupDefinition(DataSet *lookupDataSet, const QString &keyFields, const QString &lookupKeyFields,
                             const QString &lookupResultField);
    DataSet *lookupDataSet() const { return m_lookupDataSet; }
    const QString &keyFields() const { return m_keyFields; }
    const QString &lookupKeyFields() const { return m_lookupKeyFields; }
    const QString &lookupResultField() const { return m_lookupResultField; }

    Variant value() const;
    void setValue(const Variant &value);
    // The value as the record was fetched or last applied (null for a record inserted since); the value
    // being edited.
    Variant oldValue() const;
    Variant newValue() const { return value(); }
    bool isNull() const { return value().isNullOrEmpty(); }
    void clear() { setValue(Variant::null()); }

    QString asString() const;
    void setAsString(const QString &text) { setValue(text.isEmpty() ? Variant::null() : Variant(text)); }
    int asInteger() const;
    void setAsInteger(int value) { setValue(value); }
    std::int64_t asLargeInt() const;
    void setAsLargeInt(std::int64_t value) { setValue(value); }
    double asFloat() const;
    void setAsFloat(double value) { setValue(value); }
    Currency asCurrency() const;
    void setAsCurrency(Currency value) { setValue(value); }
    bool asBoolean() const;
    void setAsBoolean(bool value) { setValue(value); }
    DateTime asDateTime() const;
    void setAsDateTime(const DateTime &value) { setValue(value); }
    QByteArray asBytes() const;
    void setAsBytes(const QByteArray &value) { setValue(value); }

    QString text() const;
    QString displayText() const;
    // Parses text by the field's type: empty text clears the field, Boolean fields take their display
    // values or "true"/"false" in any case.
    void setText(const QString &text);

    // Whether a control may write the field now: not read-only, a data or lookup field, dataset modifiable.
    bool canModify() const;

    const FieldNotifyEvent &onValidate() const { return m_onValidate; }
    void setOnValidate(FieldNotifyEvent handler) { m_onValidate = std::move(handler); }
    const FieldNotifyEvent &onChange() const { return m_onChange; }
    void setOnChange(FieldNotifyEvent handler) { m_onChange = std::move(handler); }
    const FieldGetTextEvent &onGetText() const { return m_onGetText; }
    void setOnGetText(FieldGetTextEvent handler) { m_onGetText = std::move(handler); }
    const FieldSetTextEvent &onSetText() const { return m_onSetText; }
    void setOnSetText(FieldSetTextEvent handler) { m_onSetText = std::move(handler); }

    // The value converted to this field's type, as setValue stores it.
    Variant convert(const Variant &value) const;
    // The same conversion for a column of the given type and size (0: no size limit); datasets use it
    // for rows that come from outside.
    static Variant convertValue(FieldType type, int size, const Variant &value);
    // The variant type values of this field have (Null aside).
    static VarType storageType(FieldType type);

    // The metadata a provider or delta describes this field with.
    FieldDef toFieldDef() const;

private:
    friend class DataSet;

    QString formatText(bool display) const;

    DataSet *m_dataSet;
    QString m_fieldName;
    FieldType m_dataType;
    int m_size;
    FieldKind m_kind;
    bool m_persistent = false;
    int m_slot = -1; // data fields: column in the row; calculated and lookup fields: slot in the calc buffer

    QString m_displayLabel;
    QString m_displayFormat;
    QString m_editFormat;
    QString m_editMask;
    FieldAlignment m_alignment = FieldAlignment::Left;
    bool m_alignmentSet = false;
    int m_displayWidth = -1;
    bool m_visible = true;
    bool m_required = false;
    bool m_readOnly = false;
    int m_tag = 0;
    ProviderFlags m_providerFlags;
    QString m_trueText = QStringLiteral("True");
    QString m_falseText = QStringLiteral("False");

    DataSet *m_lookupDataSet = nullptr;
    QString m_keyFields;
    QString m_lookupKeyFields;
    QString m_lookupResultField;

    FieldNotifyEvent m_onValidate;
    FieldNotifyEvent m_onChange;
    FieldGetTextEvent m_onGetText;
    FieldSetTextEvent m_onSetText;

    // While OnValidate runs, value() answers the value being set.
    bool m_validating = false;
    Variant m_validatingValue;
};

} // namespace quorva
