#pragma once

#include "platform/core/variant.h"
#include "platform/rpc/rpc.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace quorva {

// The wire form of variants, requests and replies: standard CBOR (RFC 8949), readable by any decoder.
//
// Variants:
//   unassigned        undefined (simple value 23)
//   null              null
//   Boolean           true / false
//   Int32             plain integer
//   Int16             tag 47101 around a plain integer
//   Int64             tag 47102 around a plain integer (always tagged, whatever the value)
//   Double            double-precision float
//   Currency          tag 47103 around the 64-bit count of ten-thousandths
//   DateTime          tag 47104 around the whole milliseconds since 1899-12-30 00:00 (negative before it)
//   String            text string (UTF-8)
//   Bytes             byte string
//   Array             definite-length array of variants
// Every type comes back as the type it left as. From other encoders the decoder also takes half and single
// floats (as Double), indefinite-length strings and arrays, and plain integers outside the 32-bit range
// (as Int64). It refuses maps and tags it does not know inside values, integers beyond the 64-bit signed
// range and date-times outside the years 1 to 9999.
//
// Request: map {"obj": ProgID, "m": method, "s": session token, "a": [arguments]}; "s" and "a" may be
// absent (empty token, no arguments). Reply: map {"ok": Boolean, "r": result, "a": [arguments after the
// call], "e": error text, "s": session token}; only "ok" is required. Unknown keys are skipped, duplicate
// keys refused.
//
// Containers nest at most maxDepth deep, counting the request or reply map as level 1. The encoders throw
// Exception for anything deeper, so the sender learns it instead of the receiver refusing it.
//
// The decoders never throw and never trust a declared length: a string or array is only ever as large as
// the bytes actually present. Truncated or invalid input, wrong types, excessive nesting and bytes left
// over after the message, and more than maxValues values, give false and a message naming the fault and
// its byte offset.
class CborCodec
{
public:
    static constexpr int maxDepth = 64;
    // One message holds at most this many values. A value costs one byte on the wire but some forty in
    // memory, so without a budget a body of tiny items under the size limit could take gigabytes to
    // decode; the budget still leaves room for a fetch of 100,000 rows of 60 columns.
    static constexpr qint64 maxValues = 12'000'000;

    static constexpr std::uint64_t tagInt16 = 47101;
    static constexpr std::uint64_t tagInt64 = 47102;
    static constexpr std::uint64_t tagCurrency = 47103;
    static constexpr std::uint64_t tagDateTime = 47104;

    static QByteArray encodeVariant(const Variant &value);
    static QByteArray encodeRequest(const RpcRequest &request);
    static QByteArray encodeReply(const RpcReply &reply);

    static bool decodeVariant(const QByteArray &data, Variant &out, QString *error = nullptr) noexcept;
    static bool decodeRequest(const QByteArray &data, RpcRequest &out, QString *error = nullptr) noexcept;
    // With keepResultEncoded the result may come back as its bytes in out.encodedResult, checked to be one
    // value the decoder reads, instead of in out.result: for a caller that reads it into a structure of
    // its own (PacketCodec::decodeEncodedPacket).
    static bool decodeReply(const QByteArray &data, RpcReply &out, QString *error = nullptr,
                            bool keepResultEncoded = false) noexcept;

    // Any CBOR data item in diagnostic notation (RFC 8949 section 8), for people reading a reply. Invalid
    // input gives the notation of what could be read followed by the parse error.
    static QString diagnosticNotation(const QByteArray &data);
};

} // namespace quorva
