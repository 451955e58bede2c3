#pragma once

#include "platform/core/variant.h"

#include <QList>
#include <QString>

namespace quorva {

// Field types as datasets and providers exchange them. The names (fieldTypeName) are the wire names.
enum class FieldType {
    Unknown,
    String,     // text of a fixed maximum size
    WideString, // Unicode text of a fixed maximum size
    SmallInt,   // 16-bit
    Integer,    // 32-bit
    LargeInt,   // 64-bit
    Float,      // double precision
    Currency,   // money, 4 decimals exact
    Boolean,
    Date,
    Time,
    DateTime,
    Memo,    // long text
    Blob,    // bytes
    Graphic, // bytes holding a picture
};

QString fieldTypeName(FieldType type);
FieldType fieldTypeFromName(const QString &name); // Unknown for a name it does not know
// Field type and size of a portable declared SQL type ("VARCHAR(12)" → String, 12; "DATE" → DateTime, as
// the suite's dates always carry a time of day); Unknown for a type it does not know. The application
// server types its catalogue with it and SQuery its result columns, so a column reads the same either way.
FieldType fieldTypeOfDeclared(const QString &declaredType, int *size = nullptr);

// What a provider says about one column of its result.
struct FieldDef
{
    QString name;
    FieldType type = FieldType::Unknown;
    int size = 0; // characters for text, 0 otherwise
    bool required = false;
    bool inKey = false;    // part of the row's key: used to find the row again when applying
    bool readOnly = false; // computed by the statement (an expression or a joined column)
    // Compared in the WHERE of an optimistic update when the field changed (false for columns whose
    // stored value cannot be compared exactly). Only a delta's field list sets it to false.
    bool inWhere = true;
    bool operator==(const FieldDef &) const = default;
};

// A provider's answer to a fetch: the columns, then the rows, each row one value per column in order.
struct DataPacket
{
    QList<FieldDef> fields;
    QList<VariantList> rows;
};

enum class ParamType { Unknown, Input, Output, InputOutput, Result };

// A statement parameter: ":NAME" in the command text, bound by name (first appearance gives its position).
struct Param
{
    QString name;
    FieldType dataType = FieldType::Unknown;
    ParamType paramType = ParamType::Input;
    Variant value; // unassigned until set; null is a value
    bool operator==(const Param &o) const
    {
        return name == o.name && dataType == o.dataType && paramType == o.paramType &&
               value.isIdentical(o.value);
    }
};
using ParamList = QList<Param>;

enum class UpdateKind { Modify, Insert, Delete };

// One change of the change log as the provider receives it. Values are one per field of the delta, in the
// delta's field order. Modify carries the row as it was fetched (oldValues) and as it is now (newValues)
// with `changed` marking the fields the user changed; Insert only newValues; Delete only oldValues.
struct DeltaRow
{
    UpdateKind kind = UpdateKind::Modify;
    VariantList oldValues;
    VariantList newValues;
    QList<bool> changed;
};

struct Delta
{
    QList<FieldDef> fields;
    QList<DeltaRow> rows;
};

// A change the server refused. `row` indexes Delta::rows. serverValues is the row as the database holds
// it now (empty when the row no longer exists), so the user can merge or refresh.
struct ReconcileError
{
    int row = -1;
    UpdateKind kind = UpdateKind::Modify;
    QString message;
    int errorCode = 0;
    VariantList serverValues;
};

// Rows not listed in errors were applied. When more errors than the allowed maximum occur nothing is
// applied at all and every row that was tried is reported or left pending.
struct ApplyResult
{
    int errorCount = 0;
    bool rolledBack = false;
    QList<ReconcileError> errors;
};

// Takes the rows of a fetch one value at a time, as they are read, for a caller that passes them on (a
// server writing its reply) and has no use for the rows held as variants.
class RowWriter
{
public:
    virtual ~RowWriter() = default;
    // A row of `values` values begins; that many value() or text() calls follow.
    virtual void beginRow(int values) = 0;
    virtual void value(const Variant &value) = 0;
    // A text value given as UTF-8, the same as value(QString::fromUtf8(utf8, size)).
    virtual void text(const char *utf8, qsizetype size) = 0;
};

// Rows held as values, given to `out` one after another.
void writeRows(const QList<VariantList> &rows, RowWriter &out);

// The provider side of the application server as a client dataset sees it. Implemented over the wire by
// the RPC client, in process by the application server itself, and in memory by tests of the data layer.
// Failures of the call itself (no connection, unknown provider, a statement the server refuses) raise
// Exception with the server's message; refused rows of an apply come back in ApplyResult instead.
class IProviderServer
{
public:
    virtual ~IProviderServer() = default;
    // Runs the provider's statement (commandText when given, else the provider's own) with params and
    // returns its columns and rows. Output parameters come back in params.
    virtual DataPacket fetch(const QString &provider, const QString &commandText, ParamList &params) = 0;
    // The same fetch with its rows given to `rows`, in order, instead of to the packet, which comes back
    // with the columns only. This one reads them through fetch(); a server that can hand them over as it
    // reads them does so.
    virtual DataPacket fetchInto(const QString &provider, const QString &commandText, ParamList &params,
                                 RowWriter &rows);
    // Applies delta to the provider's table in one transaction. maxErrors -1 means no limit.
    virtual ApplyResult applyUpdates(const QString &provider, const QString &commandText,
                                     const ParamList &params, const Delta &delta, int maxErrors) = 0;
    // Runs commandText (or the provider's statement) without a result set.
    virtual void execute(const QString &provider, const QString &commandText, ParamList &params) = 0;
    // The parameters the statement declares, in order of first appearance, with their types when known.
    virtual ParamList getParams(const QString &provider, const QString &commandText) = 0;
};

} // namespace quorva
