#pragma once

#include "platform/core/variant.h"
#include "platform/data/provider.h"

namespace quorva {

// A fetch's rows written in the wire form as they come (IProviderServer::fetchInto), for a reply that goes
// straight onto the wire: the rows are never held as variants.
class EncodedRows final : public RowWriter
{
public:
    void beginRow(int values) override;
    void value(const Variant &value) override;
    void text(const char *utf8, qsizetype size) override;

private:
    friend class PacketCodec;
    QByteArray m_bytes; // the rows' CBOR, followed by room taken ahead
    qsizetype m_used = 0;
    int m_rows = 0;
};

// Provider traffic as plain variants, so it travels through the same CBOR endpoint as every other server
// method. The layouts (all arrays, lower bound 0):
//
//   FieldDef      [name, type name, size, flags]          flags: 1 required, 2 in key, 4 read-only,
//                                                         8 not compared when applying (inWhere false)
//   DataPacket    [[FieldDef…], [row…]]                   each row an array of one value per field
//   Param         [name, data type name, param type name, value]
//   ParamList     [Param…]
//   DeltaRow      [kind, old values, new values, changed] kind "M" modify, "I" insert, "D" delete;
//                                                         changed an array of Booleans, one per field
//   Delta         [[FieldDef…], [DeltaRow…]]
//   ReconcileError [row, kind, message, error code, server values]
//   ApplyResult   [error count, rolled back, [ReconcileError…]]
//
// Type names are the enumerator names: field types "Unknown", "String", "WideString", "SmallInt",
// "Integer", "LargeInt", "Float", "Currency", "Boolean", "Date", "Time", "DateTime", "Memo", "Blob",
// "Graphic"; parameter types "Unknown", "Input", "Output", "InputOutput", "Result".
// Field names, columns and row values are written once per packet, rows positionally.
//
// The decoders check the whole shape (types of every element, every row as wide as the field list, delta
// value lists as wide as their fields, no negative counts) and throw Exception naming what
// is wrong, so no caller ever indexes past a malformed packet.
class PacketCodec
{
public:
    static Variant encodePacket(const DataPacket &packet);
    static Variant encodePacket(DataPacket &&packet); // the rows move into the value
    // The CBOR of encodePacket() for a packet of these fields and rows: the same bytes
    // CborCodec::encodeVariant writes for it.
    static QByteArray encodedPacket(const QList<FieldDef> &fields, const EncodedRows &rows);
    static DataPacket decodePacket(const Variant &value);
    // decodePacket() of the value these bytes hold (RpcReply::encodedResult), read straight into the
    // packet; a text repeated in a column is shared by its rows.
    static DataPacket decodeEncodedPacket(const QByteArray &cbor);

    static Variant encodeParams(const ParamList &params);
    static ParamList decodeParams(const Variant &value);

    static Variant encodeDelta(const Delta &delta);
    static Delta decodeDelta(const Variant &value);

    static Variant encodeApplyResult(const ApplyResult &result);
    static ApplyResult decodeApplyResult(const Variant &value);

    static QString fieldTypeWireName(FieldType type);
    static bool fieldTypeFromWireName(const QString &name, FieldType &out);
};

} // namespace quorva
