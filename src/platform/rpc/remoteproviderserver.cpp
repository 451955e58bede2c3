#include "remoteproviderserver.h"

#include "platform/core/exception.h"
#include "platform/rpc/packetcodec.h"

#include <utility>

namespace quorva {

namespace {

// Decodes one part of a reply; a layout fault becomes an error that says which call it came from, since
// the bare codec message cannot know.
template<class Decode>
auto decodePart(const QString &method, Decode decode)
{
    try {
        return decode();
    } catch (const Exception &e) {
        throw Exception(QStringLiteral("Respuesta no válida del servidor de aplicaciones a %1: %2")
                            .arg(method, e.message()));
    }
}

void takeOutputParams(const QString &method, const RpcReply &reply, ParamList &params)
{
    // A server that sends the arguments back shows the parameters as they are after the statement ran.
    if (reply.args.size() > 2)
        params = decodePart(method, [&] { return PacketCodec::decodeParams(reply.args.at(2)); });
}

} // namespace

RemoteProviderServer::RemoteProviderServer(IRpcTransport &transport, QString progId, SessionToken session)
    : m_transport(transport)
    , m_progId(std::move(progId))
    , m_session(std::move(session))
{}

RpcReply RemoteProviderServer::call(const QString &method, VariantList args, bool resultEncoded)
{
    RpcRequest request;
    request.replyEncoded = resultEncoded;
    request.progId = m_progId;
    request.method = method;
    request.session = m_session ? m_session() : QString();
    request.args = std::move(args);
    RpcReply reply = m_transport.call(request);
    if (!reply.ok)
        throw Exception(
            reply.error.isEmpty()
                ? QStringLiteral("El servidor de aplicaciones rechazó %1 sin dar un motivo.").arg(method)
                : reply.error);
    return reply;
}

DataPacket RemoteProviderServer::fetch(const QString &provider, const QString &commandText, ParamList &params)
{
    const QString method = QStringLiteral("ProviderFetch");
    // The packet is read from its bytes when the transport leaves them (the rows then never become values
    // of their own first).
    const RpcReply reply = call(method, {provider, commandText, PacketCodec::encodeParams(params)}, true);
    DataPacket packet = decodePart(method, [&] {
        return reply.encodedResult.isEmpty() ? PacketCodec::decodePacket(reply.result)
                                             : PacketCodec::decodeEncodedPacket(reply.encodedResult);
    });
    takeOutputParams(method, reply, params);
    return packet;
}

ApplyResult RemoteProviderServer::applyUpdates(const QString &provider, const QString &commandText,
                                               const ParamList &params, const Delta &delta, int maxErrors)
{
    const QString method = QStringLiteral("ProviderApply");
    const RpcReply reply = call(method, {provider, commandText, PacketCodec::encodeParams(params),
                                         PacketCodec::encodeDelta(delta), maxErrors});
    return decodePart(method, [&] { return PacketCodec::decodeApplyResult(reply.result); });
}

void RemoteProviderServer::execute(const QString &provider, const QString &commandText, ParamList &params)
{
    const QString method = QStringLiteral("ProviderExecute");
    const RpcReply reply = call(method, {provider, commandText, PacketCodec::encodeParams(params)});
    takeOutputParams(method, reply, params);
}

ParamList RemoteProviderServer::getParams(const QString &provider, const QString &commandText)
{
    const QString method = QStringLiteral("ProviderGetParams");
    const RpcReply reply = call(method, {provider, commandText});
    return decodePart(method, [&] { return PacketCodec::decodeParams(reply.result); });
}

} // namespace quorva
