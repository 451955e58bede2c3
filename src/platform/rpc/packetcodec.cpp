/*
 * Turns data packets, parameter lists, deltas and apply results into nested Variant arrays and
 * back, and packets also straight into CBOR bytes and back. Elements are found by position, so
 * each encode function and its decode partner must agree on order and count. Decoding runs through
 * small checked readers that test type, size and range, and raise an Exception naming the place of
 * the first fault. Packet bytes are built from rows collected earlier in EncodedRows; reading them
 * tries a direct pass first and falls back to decoding through a Variant.
 */
#include "packetcodec.h"

#include "platform/core/exception.h"
#include "platform/rpc/cborcodec.h"
#include "platform/rpc/cborcodec_p.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

namespace quorva {

namespace {

constexpr std::array<std::pair<ParamType, const char *>, 5> paramTypeNames{{
    {ParamType::Unknown, "Unknown"},
    {ParamType::Input, "Input"},
    {ParamType::Output, "Output"},
    {ParamType::InputOutput, "InputOutput"},
    {ParamType::Result, "Result"},
}};

// The flags of a field travel as one integer, the sum of these bits: a required, read-only field
// that is compared gives 1 + 4 = 5, a key field that is not compared 2 + 8 = 10. Both ends must
// keep the same values, and a new bit has to join the mask in decodeFields(), which refuses bits
// it does not know.
constexpr int flagRequired = 1;
constexpr int flagInKey = 2;
constexpr int flagReadOnly = 4;
// Negated so that the common case (compared) costs nothing and a packet from a peer that never sets it
// reads as compared, which is the safe side for optimistic concurrency.
constexpr int flagNotInWhere = 8;

// Where in the data a value sits, for the message should it be wrong. Only put into words then: a packet
// of many rows would otherwise format a text for every row and field it reads.
struct Where
{
    // Both texts are held as bare pointers, so they must outlive the Where; the callers here pass
    // string literals.
    const char *base;
    int index = -1;
    const char *part = nullptr;
    int sub = -1;

    // Keeps base and index but replaces part and sub, so one Where per row or field serves for all
    // its elements, and a sub-index left out goes back to none.
    Where with(const char *p, int s = -1) const { return {base, index, p, s}; }
    QString text() const
    {
        // Negative indexes and a null part are left out: Where{"change", 3}.with("changed flag",
        // 2) reads "change 3 changed flag 2", while Where{"the delta"} reads just "the delta".
        QString t = QString::fromLatin1(base);
        if (index >= 0)
            t += QLatin1Char(' ') + QString::number(index);
        if (part)
            t += QLatin1Char(' ') + QString::fromLatin1(part);
        if (sub >= 0)
            t += QLatin1Char(' ') + QString::number(sub);
        return t;
    }
};

// Being [[noreturn]], it lets the functions below end in a call to it without a return value.
[[noreturn]] void malformed(const QString &what)
{
    throw Exception(QStringLiteral("Invalid provider data: ") + what);
}

// A negative expectedSize accepts an array of whatever length. With a size given, callers can
// index the result up to that size without further checks.
VariantList arrayOf(const Variant &value, const Where &what, int expectedSize = -1)
{
    if (!value.isArray())
        malformed(QStringLiteral("%1 must be an array, not %2").arg(what.text(), value.typeName()));
    if (expectedSize >= 0 && value.arraySize() != expectedSize)
        malformed(QStringLiteral("%1 must have %2 elements, not %3")
                      .arg(what.text())
                      .arg(expectedSize)
                      .arg(value.arraySize()));
    return value.toList();
}

QString textOf(const Variant &value, const Where &what)
{
    if (value.type() != VarType::String)
        malformed(QStringLiteral("%1 must be text, not %2").arg(what.text(), value.typeName()));
    return value.toString();
}

bool boolOf(const Variant &value, const Where &what)
{
    if (value.type() != VarType::Bool)
        malformed(QStringLiteral("%1 must be a Boolean, not %2").arg(what.text(), value.typeName()));
    return value.toBool();
}

// Accepts the three integer types alike, so the width the value arrived in does not matter, and
// bounds it by minimum (inclusive) and the largest int.
int intOf(const Variant &value, const Where &what, int minimum)
{
    const VarType t = value.type();
    if (t != VarType::Int16 && t != VarType::Int32 && t != VarType::Int64)
        malformed(QStringLiteral("%1 must be an integer, not %2").arg(what.text(), value.typeName()));
    // The range is tested on the 64-bit value, before narrowing: 4294967297 cast to a 32-bit int
    // first would usually come out as 1 and pass.
    const std::int64_t v = value.toInt64();
    if (v < minimum || v > std::numeric_limits<int>::max())
        malformed(QStringLiteral("%1 out of range: %2").arg(what.text()).arg(v));
    return int(v);
}

QString paramTypeWireName(ParamType type)
{
    // Made once: every parameter of every call names its kind.
    static const std::array<QString, paramTypeNames.size()> names = [] {
        std::array<QString, paramTypeNames.size()> made;
        for (std::size_t i = 0; i < paramTypeNames.size(); ++i)
            made[i] = QString::fromLatin1(paramTypeNames[i].second);
        return made;
    }();
    // Searches by enumerator rather than indexing by its number, so the table's order is free; a
    // value not in the table goes out as "Unknown".
    for (std::size_t i = 0; i < paramTypeNames.size(); ++i)
        if (paramTypeNames[i].first == type)
            return names[i];
    return QStringLiteral("Unknown");
}

// The match is exact, case included: "input" is refused. "Unknown" is in the table and so is a
// valid answer, not a fault.
ParamType paramTypeOf(const Variant &value, const Where &what)
{
    const QString name = textOf(value, what);
    for (const auto &[t, n] : paramTypeNames)
        if (name == QLatin1String(n))
            return t;
    malformed(QStringLiteral("%1: unknown parameter type '%2'").arg(what.text(), name));
}

FieldType fieldTypeOf(const Variant &value, const Where &what)
{
    const QString name = textOf(value, what);
    FieldType type = FieldType::Unknown;
    if (!PacketCodec::fieldTypeFromWireName(name, type))
        malformed(QStringLiteral("%1: unknown field type '%2'").arg(what.text(), name));
    return type;
}

// kindOf() reads these letters back, so the two must change together.
QString kindWireName(UpdateKind kind)
{
    switch (kind) {
    case UpdateKind::Modify:
        return QStringLiteral("M");
    case UpdateKind::Insert:
        return QStringLiteral("I");
    case UpdateKind::Delete:
        return QStringLiteral("D");
    }
    // Reached only by a value that is none of the enumerators; it is written as a modification.
    return QStringLiteral("M");
}

UpdateKind kindOf(const Variant &value, const Where &what)
{
    const QString name = textOf(value, what);
    if (name == QLatin1String("M"))
        return UpdateKind::Modify;
    if (name == QLatin1String("I"))
        return UpdateKind::Insert;
    if (name == QLatin1String("D"))
        return UpdateKind::Delete;
    malformed(QStringLiteral("%1: unknown change kind '%2'").arg(what.text(), name));
}

// Each field becomes [name, type name, size, flags], the order decodeFields() reads by index.
Variant encodeFields(const QList<FieldDef> &fields)
{
    VariantList out;
    out.reserve(fields.size());
    for (const FieldDef &f : fields) {
        const int flags = (f.required ? flagRequired : 0) | (f.inKey ? flagInKey : 0) |
                          (f.readOnly ? flagReadOnly : 0) | (f.inWhere ? 0 : flagNotInWhere);
        out.append(Variant{f.name, PacketCodec::fieldTypeWireName(f.type), f.size, flags});
    }
    return Variant(out);
}

QList<FieldDef> decodeFields(const Variant &value)
{
    QList<FieldDef> fields;
    const VariantList items = arrayOf(value, Where{"the field list"});
    fields.reserve(items.size());
    for (int i = 0; i < items.size(); ++i) {
        const Where what{"field", i};
        // The exact size of four is what makes at(0) to at(3) below valid; a field description
        // with an extra element is refused, not cut short.
        const VariantList f = arrayOf(items.at(i), what, 4);
        FieldDef def;
        def.name = textOf(f.at(0), what.with("name"));
        def.type = fieldTypeOf(f.at(1), what.with("type"));
        def.size = intOf(f.at(2), what.with("size"), 0);
        const int flags = intOf(f.at(3), what.with("flags"), 0);
        // The mask covers the bits 1 to 8, so 15 is the highest value accepted; 16 or 17 raises an
        // Exception instead of having the extra bit dropped.
        if (flags & ~(flagRequired | flagInKey | flagReadOnly | flagNotInWhere))
            malformed(QStringLiteral("%1 flags: unknown bits in %2").arg(what.text()).arg(flags));
        def.required = flags & flagRequired;
        def.inKey = flags & flagInKey;
        def.readOnly = flags & flagReadOnly;
        def.inWhere = !(flags & flagNotInWhere);
        fields.append(def);
    }
    return fields;
}

Variant encodeBools(const QList<bool> &flags)
{
    VariantList out;
    out.reserve(flags.size());
    for (bool b : flags)
        out.append(Variant(b));
    return Variant(out);
}

// A value list of a delta row: either empty (the kind does not carry it) or one value per field.
VariantList valueList(const Variant &value, const Where &what, int fieldCount, bool required)
{
    const VariantList values = arrayOf(value, what);
    // With required false, an empty list passes whatever the field count, but a partly filled one
    // does not: for 3 fields the sizes 0 and 3 are good, 2 is refused. With required true only 3
    // is.
    if (values.isEmpty() && !required)
        return values;
    if (values.size() != fieldCount)
        malformed(QStringLiteral("%1 must have %2 values, not %3")
                      .arg(what.text())
                      .arg(fieldCount)
                      .arg(values.size()));
    return values;
}

} // namespace

QString PacketCodec::fieldTypeWireName(FieldType type)
{
    // The names of the types up to Graphic, made once: every field of every packet names its type.
    constexpr int known = int(FieldType::Graphic) + 1;
    // Indexed by the enumerator's number, so the types from 0 up to Graphic take their name from
    // here without making a new string.
    static const std::array<QString, known> names = [] {
        std::array<QString, known> made;
        for (int i = 0; i < known; ++i)
            made[std::size_t(i)] = fieldTypeName(FieldType(i));
        return made;
    }();
    const int index = int(type);
    // A number outside the table, negative ones included, is handed to fieldTypeName() directly.
    return index >= 0 && index < known ? names[std::size_t(index)] : fieldTypeName(type);
}

bool PacketCodec::fieldTypeFromWireName(const QString &name, FieldType &out)
{
    // fieldTypeFromName() answers Unknown both for the name "Unknown" and for a name it does not know.
    const FieldType type = fieldTypeFromName(name);
    // Comparing the name itself tells the two cases apart: "Unknown" is accepted, a misspelt type
    // gives false and leaves out untouched.
    if (type == FieldType::Unknown && name != fieldTypeName(FieldType::Unknown))
        return false;
    out = type;
    return true;
}

// The copy gives the overload below rows of its own to empty, so the caller's packet keeps its
// rows.
Variant PacketCodec::encodePacket(const DataPacket &packet)
{
    return encodePacket(DataPacket(packet)); // the rows' lists are shared, not copied
}

// Moves each row into the result and leaves the caller's packet with its fields but no rows.
Variant PacketCodec::encodePacket(DataPacket &&packet)
{
    VariantList rows;
    rows.reserve(packet.rows.size());
    for (VariantList &row : packet.rows)
        rows.append(Variant(std::move(row)));
    packet.rows.clear();
    return Variant{encodeFields(packet.fields), Variant(std::move(rows))};
}

// The packet is the reply's result (level 2 of the reply), its row list level 3, a row level 4.
constexpr int rowValueDepth = 5;

// Writes only the head of a CBOR array (major type 4) with its length, for 3 values the single
// byte 0x83. The caller must follow it with exactly that many calls of value() or text(), since
// nothing here counts them; a negative number is taken as 0.
void EncodedRows::beginRow(int values)
{
    // The encoder continues at m_used, and the new end is read back after writing. Skipping either
    // step would overwrite or lose what was written before.
    cbordetail::Encoder e(m_bytes, m_used);
    e.head(4, std::uint64_t(std::max(values, 0)));
    m_used = e.used();
    ++m_rows;
}

void EncodedRows::value(const Variant &value)
{
    cbordetail::Encoder e(m_bytes, m_used);
    e.value(value, rowValueDepth);
    m_used = e.used();
}

// Takes text that is already UTF-8, without a QString or Variant in between; size counts bytes,
// not characters.
void EncodedRows::text(const char *utf8, qsizetype size)
{
    cbordetail::Encoder e(m_bytes, m_used);
    e.text(utf8, size);
    m_used = e.used();
}

// Gives the same shape as encodePacket(), a two-element array of field list and row list. CBOR
// arrays state their length up front, so the rows are gathered in EncodedRows first and their head
// is written once m_rows is final.
QByteArray PacketCodec::encodedPacket(const QList<FieldDef> &fields, const EncodedRows &rows)
{
    QByteArray out;
    // A size estimate to spare reallocations, not a limit: 10 fields and 1000 bytes of rows
    // reserve 1336 bytes.
    out.reserve(32 * fields.size() + rows.m_used + 16);
    cbordetail::Encoder e(out);
    e.head(4, 2);
    // The field list lies beside the row list at level 3, two above the values of a row.
    e.value(encodeFields(fields), rowValueDepth - 2);
    e.head(4, std::uint64_t(rows.m_rows));
    // Wraps the finished row bytes without copying them; rows outlives the wrapper. The length is
    // m_used, not the size of the buffer.
    e.encoded(QByteArray::fromRawData(rows.m_bytes.constData(), rows.m_used));
    e.finish();
    return out;
}

namespace {

// The packet as our encoder writes it, read without a value made of each row. Anything else (or any
// fault) gives false, and the packet is read again through its value, which names the fault.
bool fastPacket(const QByteArray &cbor, DataPacket &out)
{
    cbordetail::FastReader reader(cbor);
    unsigned major = 0;
    std::uint64_t count = 0;
    if (!reader.head(major, count) || major != 4 || count != 2 || !reader.countValue())
        return false;
    Variant fieldList;
    if (!reader.value(fieldList, rowValueDepth - 2))
        return false;
    QList<FieldDef> fields;
    // A bad field list must not raise here: giving false sends the packet through the slower path,
    // which reports the fault.
    try {
        fields = decodeFields(fieldList);
    } catch (const Exception &) {
        return false;
    }
    // A row takes at least one byte, its array head, so a count above the number of input bytes
    // cannot be true and is refused before the loop.
    if (!reader.head(major, count) || major != 4 || !reader.countValue() ||
        count > std::uint64_t(cbor.size()))
        return false;
    const qsizetype width = fields.size();
    // Per column, the last text and the bytes it was made from.
    struct Last
    {
        // Points at the bytes of an earlier row instead of copying them, which holds as long as
        // the input buffer does. The size of -1 matches no text, so the first one in a column is
        // always made, even an empty one.
        const unsigned char *bytes = nullptr;
        qsizetype size = -1;
        QString text;
    };
    QList<Last> last(width);
    QList<VariantList> rows;
    // The count is only a claim until the rows are read, so at most 4096 places are reserved
    // ahead; a longer list grows as it fills.
    rows.reserve(qsizetype(std::min<std::uint64_t>(count, 4096)));
    for (std::uint64_t r = 0; r < count; ++r) {
        std::uint64_t values = 0;
        if (!reader.head(major, values) || major != 4 || values != std::uint64_t(width) ||
            !reader.countValue())
            return false;
        VariantList row;
        row.reserve(width);
        for (qsizetype i = 0; i < width; ++i) {
            if (!reader.atText()) {
                // The value is decoded straight into its place in the row, without a temporary.
                row.emplaceBack();
                if (!reader.value(row.back(), rowValueDepth))
                    return false;
                continue;
            }
            const unsigned char *start = nullptr;
            qsizetype size = 0;
            bool ascii = true;
            if (!reader.countValue() || !reader.textBytes(start, size, ascii))
                return false;
            Last &l = last[i];
            // A text equal to the column's last one reuses that QString, whose data is shared:
            // "ES", "ES", "FR" down a column makes two strings, not three. Only the last text is
            // remembered, so alternating values are made anew each time. memcmp is skipped for an
            // empty text.
            if (l.size != size || (size > 0 && std::memcmp(l.bytes, start, std::size_t(size)) != 0)) {
                l.text = cbordetail::FastReader::textOf(start, size, ascii);
                l.bytes = start;
                l.size = size;
            }
            row.append(Variant(l.text));
        }
        rows.append(std::move(row));
    }
    if (!reader.atEnd())
        return false;
    // The result is filled only after the whole input has been read to its end, so a false answer
    // leaves out as it was.
    out.fields = std::move(fields);
    out.rows = std::move(rows);
    return true;
}

} // namespace

// A false answer from the fast pass is not yet an error: a valid packet written in another form
// still decodes here, and only what fails this second reading raises.
DataPacket PacketCodec::decodeEncodedPacket(const QByteArray &cbor)
{
    DataPacket packet;
    if (fastPacket(cbor, packet))
        return packet;
    Variant value;
    QString error;
    if (!CborCodec::decodeVariant(cbor, value, &error))
        malformed(error);
    return decodePacket(value);
}

DataPacket PacketCodec::decodePacket(const Variant &value)
{
    const VariantList parts = arrayOf(value, Where{"the data packet"}, 2);
    DataPacket packet;
    // The fields come first because their number is the width each row is checked against.
    packet.fields = decodeFields(parts.at(0));
    const VariantList rows = arrayOf(parts.at(1), Where{"the row list"});
    packet.rows.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i)
        packet.rows.append(arrayOf(rows.at(i), Where{"row", i}, int(packet.fields.size())));
    return packet;
}

// Each parameter becomes [name, data type, kind, value], in the order decodeParams() reads.
Variant PacketCodec::encodeParams(const ParamList &params)
{
    VariantList out;
    out.reserve(params.size());
    for (const Param &p : params)
        out.append(Variant{p.name, fieldTypeWireName(p.dataType), paramTypeWireName(p.paramType), p.value});
    return Variant(out);
}

ParamList PacketCodec::decodeParams(const Variant &value)
{
    const VariantList items = arrayOf(value, Where{"the parameter list"});
    ParamList params;
    params.reserve(items.size());
    for (int i = 0; i < items.size(); ++i) {
        const Where what{"parameter", i};
        const VariantList p = arrayOf(items.at(i), what, 4);
        Param param;
        param.name = textOf(p.at(0), what.with("name"));
        param.dataType = fieldTypeOf(p.at(1), what.with("data type"));
        param.paramType = paramTypeOf(p.at(2), what.with("kind"));
        // Taken over as it came; it is not converted to the declared data type.
        param.value = p.at(3);
        params.append(param);
    }
    return params;
}

Variant PacketCodec::encodeDelta(const Delta &delta)
{
    VariantList rows;
    rows.reserve(delta.rows.size());
    // The lists go out as they are, empty where the row has none; their lengths are checked on
    // decoding.
    for (const DeltaRow &row : delta.rows)
        rows.append(Variant{kindWireName(row.kind), Variant(row.oldValues), Variant(row.newValues),
                            encodeBools(row.changed)});
    return Variant{encodeFields(delta.fields), Variant(rows)};
}

Delta PacketCodec::decodeDelta(const Variant &value)
{
    const VariantList parts = arrayOf(value, Where{"the delta"}, 2);
    Delta delta;
    delta.fields = decodeFields(parts.at(0));
    const int fieldCount = int(delta.fields.size());
    const VariantList rows = arrayOf(parts.at(1), Where{"the change list"});
    delta.rows.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const Where what{"change", i};
        const VariantList r = arrayOf(rows.at(i), what, 4);
        DeltaRow row;
        row.kind = kindOf(r.at(0), what.with("kind"));
        // The kind decides which lists may be empty: an insert may lack old values, a delete new
        // ones, and only a modification must carry changed flags. So the kind has to be read
        // before the lists.
        row.oldValues =
            valueList(r.at(1), what.with("old values"), fieldCount, row.kind != UpdateKind::Insert);
        row.newValues =
            valueList(r.at(2), what.with("new values"), fieldCount, row.kind != UpdateKind::Delete);
        const VariantList changed =
            valueList(r.at(3), what.with("changed flags"), fieldCount, row.kind == UpdateKind::Modify);
        row.changed.reserve(changed.size());
        for (int c = 0; c < changed.size(); ++c)
            row.changed.append(boolOf(changed.at(c), what.with("changed flag", c)));
        delta.rows.append(row);
    }
    return delta;
}

Variant PacketCodec::encodeApplyResult(const ApplyResult &result)
{
    VariantList errors;
    errors.reserve(result.errors.size());
    for (const ReconcileError &e : result.errors)
        errors.append(Variant{e.row, kindWireName(e.kind), e.message, e.errorCode, Variant(e.serverValues)});
    // The error count travels as a number of its own, not derived from the list's length.
    return Variant{result.errorCount, result.rolledBack, Variant(errors)};
}

ApplyResult PacketCodec::decodeApplyResult(const Variant &value)
{
    const VariantList parts = arrayOf(value, Where{"the apply result"}, 3);
    ApplyResult result;
    result.errorCount = intOf(parts.at(0), Where{"the error count"}, 0);
    result.rolledBack = boolOf(parts.at(1), Where{"the rolled-back flag"});
    const VariantList errors = arrayOf(parts.at(2), Where{"the error list"});
    result.errors.reserve(errors.size());
    for (int i = 0; i < errors.size(); ++i) {
        const Where what{"reconcile error", i};
        const VariantList e = arrayOf(errors.at(i), what, 5);
        ReconcileError error;
        // -1 is the lowest row number accepted, unlike the sizes and counts above, which start at
        // 0.
        error.row = intOf(e.at(0), what.with("row"), -1);
        error.kind = kindOf(e.at(1), what.with("kind"));
        error.message = textOf(e.at(2), what.with("message"));
        // Error codes may be negative, so the minimum is the smallest int and only values outside
        // int are refused.
        error.errorCode = intOf(e.at(3), what.with("code"), std::numeric_limits<int>::min());
        // No length is demanded here, as the result carries no field list to measure the values
        // against; an empty list is valid.
        error.serverValues = arrayOf(e.at(4), what.with("server values"));
        result.errors.append(error);
    }
    return result;
}

} // namespace quorva
