#pragma once

#include "platform/data/provider.h"
#include "platform/rpc/rpc.h"

namespace quorva {

// The server's half of RemoteProviderServer: answers the four provider methods (ProviderFetch,
// ProviderApply, ProviderExecute, ProviderGetParams, with the argument layouts told in
// remoteproviderserver.h) by calling an IProviderServer. An application server's handler checks the
// session first and then hands provider requests here.
//
// dispatch() returns false, leaving reply untouched, when the method is none of the four. Otherwise it
// fills reply: the result, the arguments after the call (the params as the provider left them) or, when
// the arguments are not in the layout or the provider throws, ok = false with the message. It never
// throws.
class ProviderDispatcher
{
public:
    static bool isProviderMethod(const QString &method);
    static bool dispatch(IProviderServer &server, const RpcRequest &request, RpcReply &reply) noexcept;
};

} // namespace quorva
