// Feeds arbitrary CBOR to the provider-data decoders (data packet, parameters, delta, apply result), as a
// request argument or a reply result would carry it. A malformed shape must raise Exception and nothing
// else; a shape that decodes must encode to a value that decodes to the same thing. The packet read
// straight from the bytes must be refused exactly when the packet read through its value is, and be the
// same packet otherwise; and the bytes read as a reply must give the same reply whether its result is
// left as bytes or not.

#include "platform/core/exception.h"
#include "platform/rpc/cborcodec.h"
#include "platform/rpc/packetcodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

using namespace quorva;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

template<class Decode, class Encode, class Same>
void roundTrip(const Variant &value, Decode decode, Encode encode, Same same)
{
    try {
        const auto first = decode(value);
        const auto second = decode(encode(first));
        check(same(first, second));
    } catch (const Exception &) {
        // a refused shape: exactly what the decoders promise
    }
}

bool sameRows(const QList<VariantList> &a, const QList<VariantList> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!Variant(a.at(i)).isIdentical(Variant(b.at(i))))
            return false;
    return true;
}

void packetFromBytes(const QByteArray &bytes, const Variant *value)
{
    std::optional<DataPacket> viaValue;
    if (value) {
        try {
            viaValue = PacketCodec::decodePacket(*value);
        } catch (const Exception &) {
        }
    }
    try {
        const DataPacket direct = PacketCodec::decodeEncodedPacket(bytes);
        check(viaValue && direct.fields == viaValue->fields && sameRows(direct.rows, viaValue->rows));
    } catch (const Exception &) {
        check(!viaValue);
    }
}

void replyWithResultKept(const QByteArray &bytes)
{
    RpcReply plain, kept;
    const bool decoded = CborCodec::decodeReply(bytes, plain);
    check(CborCodec::decodeReply(bytes, kept, nullptr, true) == decoded);
    if (!decoded)
        return;
    check(plain.ok == kept.ok && plain.error == kept.error && plain.session == kept.session &&
          Variant(plain.args).isIdentical(Variant(kept.args)));
    if (kept.encodedResult.isEmpty()) {
        check(kept.result.isIdentical(plain.result));
        return;
    }
    Variant again;
    check(kept.result.isEmpty() && CborCodec::decodeVariant(kept.encodedResult, again) &&
          again.isIdentical(plain.result));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    replyWithResultKept(bytes);
    Variant value;
    const bool decoded = CborCodec::decodeVariant(bytes, value);
    packetFromBytes(bytes, decoded ? &value : nullptr);
    if (!decoded)
        return 0;

    roundTrip(
        value, PacketCodec::decodePacket, [](const DataPacket &p) { return PacketCodec::encodePacket(p); },
        [](const DataPacket &a, const DataPacket &b) {
            return a.fields == b.fields && sameRows(a.rows, b.rows);
        });
    roundTrip(value, PacketCodec::decodeParams, PacketCodec::encodeParams,
              [](const ParamList &a, const ParamList &b) { return a == b; });
    roundTrip(value, PacketCodec::decodeDelta, PacketCodec::encodeDelta, [](const Delta &a, const Delta &b) {
        if (a.fields != b.fields || a.rows.size() != b.rows.size())
            return false;
        for (qsizetype i = 0; i < a.rows.size(); ++i) {
            const DeltaRow &x = a.rows.at(i);
            const DeltaRow &y = b.rows.at(i);
            if (x.kind != y.kind || x.changed != y.changed ||
                !Variant(x.oldValues).isIdentical(Variant(y.oldValues)) ||
                !Variant(x.newValues).isIdentical(Variant(y.newValues)))
                return false;
        }
        return true;
    });
    roundTrip(value, PacketCodec::decodeApplyResult, PacketCodec::encodeApplyResult,
              [](const ApplyResult &a, const ApplyResult &b) {
                  if (a.errorCount != b.errorCount || a.rolledBack != b.rolledBack ||
                      a.errors.size() != b.errors.size())
                      return false;
                  for (qsizetype i = 0; i < a.errors.size(); ++i) {
                      const ReconcileError &x = a.errors.at(i);
                      const ReconcileError &y = b.errors.at(i);
                      if (x.row != y.row || x.kind != y.kind || x.message != y.message ||
                          x.errorCode != y.errorCode ||
                          !Variant(x.serverValues).isIdentical(Variant(y.serverValues)))
                          return false;
                  }
                  return true;
              });
    return 0;
}
