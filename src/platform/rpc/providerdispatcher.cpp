/*
 * Turns one RpcRequest into one call on an IProviderServer and packs the outcome into an RpcReply.
 * Each branch checks the argument count, decodes the arguments by position and only then calls the
 * server, so a request that does not fit the layout never reaches a provider. The helpers report a
 * fault by throwing, and dispatch() turns whatever was thrown into a refusal.
 */
#include "providerdispatcher.h"

#include "platform/core/exception.h"
#include "platform/rpc/packetcodec.h"

#include <limits>

namespace quorva {

namespace {

[[noreturn]] void badArguments(const QString &what)
{
    throw Exception(what);
}

// An empty variant counts as empty text, so a caller may leave the command text unassigned; other
// types are refused, not converted. The index must already be covered by requireArgs().
QString textArg(const RpcRequest &request, int index, const char *name)
{
    const Variant &v = request.args.at(index);
    if (v.type() != VarType::String && !v.isEmpty())
        badArguments(QStringLiteral("%1: %2 must be text").arg(request.method, QLatin1String(name)));
    return v.isEmpty() ? QString() : v.toString();
}

// Takes the three integer widths and narrows only after a range check: an Int64 of 2147483648 is
// refused instead of wrapping to a negative count, while -1 passes.
int intArg(const RpcRequest &request, int index, const char *name)
{
    const Variant &v = request.args.at(index);
    const VarType t = v.type();
    if (t != VarType::Int16 && t != VarType::Int32 && t != VarType::Int64)
        badArguments(QStringLiteral("%1: %2 must be an integer").arg(request.method, QLatin1String(name)));
    const std::int64_t value = v.toInt64();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        badArguments(QStringLiteral("%1: %2 out of range").arg(request.method, QLatin1String(name)));
    return int(value);
}

// The count must match exactly, so surplus arguments are refused too. It has to run before the
// first positional access.
void requireArgs(const RpcRequest &request, int count)
{
    if (request.args.size() != count)
        badArguments(QStringLiteral("%1 takes %2 arguments, not %3")
                         .arg(request.method)
                         .arg(count)
                         .arg(request.args.size()));
}

} // namespace

bool ProviderDispatcher::isProviderMethod(const QString &method)
{
    return method == QLatin1String("ProviderFetch") || method == QLatin1String("ProviderApply") ||
           method == QLatin1String("ProviderExecute") || method == QLatin1String("ProviderGetParams");
}

bool ProviderDispatcher::dispatch(IProviderServer &server, const RpcRequest &request,
                                  RpcReply &reply) noexcept
{
    if (!isProviderMethod(request.method))
        return false;
    // Built apart from reply, so a call that fails halfway leaves nothing of its partial result
    // there.
    RpcReply out;
    try {
        const QString &method = request.method;
        if (method == QLatin1String("ProviderFetch") || method == QLatin1String("ProviderExecute")) {
            requireArgs(request, 3);
            const QString provider = textArg(request, 0, "the provider");
            const QString command = textArg(request, 1, "the command text");
            ParamList params = PacketCodec::decodeParams(request.args.at(2));
            if (method == QLatin1String("ProviderFetch") && request.replyEncoded) {
                // The rows go from the server's reading straight into the wire form.
                EncodedRows rows;
                // The returned packet supplies only the field list here; the rows are already in
                // the writer, and the two are joined once the fetch has ended.
                const DataPacket packet = server.fetchInto(provider, command, params, rows);
                out.encodedResult = PacketCodec::encodedPacket(packet.fields, rows);
            } else if (method == QLatin1String("ProviderFetch")) {
                out.result = PacketCodec::encodePacket(server.fetch(provider, command, params));
            } else
                server.execute(provider, command, params);
            // Encoded after the call, because fetch and execute take params by non-const reference
            // and may have changed them.
            out.args = {request.args.at(0), request.args.at(1), PacketCodec::encodeParams(params)};
        } else if (method == QLatin1String("ProviderApply")) {
            requireArgs(request, 5);
            const QString provider = textArg(request, 0, "the provider");
            const QString command = textArg(request, 1, "the command text");
            const ParamList params = PacketCodec::decodeParams(request.args.at(2));
            const Delta delta = PacketCodec::decodeDelta(request.args.at(3));
            const int maxErrors = intArg(request, 4, "the maximum error count");
            out.result = PacketCodec::encodeApplyResult(
                server.applyUpdates(provider, command, params, delta, maxErrors));
            out.args = request.args;
        } else {
            // Only ProviderGetParams gets here, thanks to the check at the top; a further name
            // added to isProviderMethod() would land here as well unless it gets its own branch.
            requireArgs(request, 2);
            const QString provider = textArg(request, 0, "the provider");
            const QString command = textArg(request, 1, "the command text");
            out.result = PacketCodec::encodeParams(server.getParams(provider, command));
            out.args = request.args;
        }
        out.ok = true;
    } catch (const Exception &e) {
        // Replaces out as a whole: if encoding the params throws after a fetch, the result already
        // stored is dropped with it.
        out = RpcReply::refused(request, e.message());
    } catch (const std::exception &e) {
        out = RpcReply::refused(request, QString::fromUtf8(e.what()));
    } catch (...) {
        // dispatch() is noexcept: a provider throwing something foreign must still end in a reply.
        out =
            RpcReply::refused(request, QStringLiteral("%1: error interno del proveedor").arg(request.method));
    }
    reply = std::move(out);
    return true;
}

} // namespace quorva
