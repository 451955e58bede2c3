#pragma once

#include "platform/data/provider.h"
#include "platform/rpc/rpc.h"

#include <QString>
#include <functional>

namespace quorva {

// The provider side of the application server reached over an IRpcTransport. Each operation is one call
// of a server method on the object `progId`, carrying the session token that `session` returns at the
// moment of the call. Parameters, packets, deltas and apply results travel in the layouts of PacketCodec.
//
//   ProviderFetch      args [provider, commandText, params]
//                      result: the DataPacket; args[2] after the call: the params with output values
//   ProviderApply      args [provider, commandText, params, delta, maxErrors (Int32, -1 no limit)]
//                      result: the ApplyResult
//   ProviderExecute    args [provider, commandText, params]
//                      result: unassigned; args[2] after the call: the params with output values
//   ProviderGetParams  args [provider, commandText]
//                      result: the ParamList the statement declares
//
// provider and commandText are text (commandText empty: the provider's own statement). A reply with
// ok = false raises Exception with the server's message; a result that is not in the expected layout
// raises Exception naming the method and the fault. Transport failures propagate as the transport
// raises them. The transport must outlive this object.
class RemoteProviderServer : public IProviderServer
{
public:
    using SessionToken = std::function<QString()>;

    RemoteProviderServer(IRpcTransport &transport, QString progId, SessionToken session);

    DataPacket fetch(const QString &provider, const QString &commandText, ParamList &params) override;
    ApplyResult applyUpdates(const QString &provider, const QString &commandText, const ParamList &params,
                             const Delta &delta, int maxErrors) override;
    void execute(const QString &provider, const QString &commandText, ParamList &params) override;
    ParamList getParams(const QString &provider, const QString &commandText) override;

private:
    RpcReply call(const QString &method, VariantList args, bool resultEncoded = false);

    IRpcTransport &m_transport;
    QString m_progId;
    SessionToken m_session;
};

} // namespace quorva
