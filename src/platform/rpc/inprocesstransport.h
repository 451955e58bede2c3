#pragma once

#include "platform/rpc/rpc.h"

namespace quorva {

// Calls a handler in the same process, as the LOCAL bridge does, through the same server step as over
// HTTP but without the bytes: the wire encoding gives every type back as the type it left as, so encoding
// and decoding again would only cost time (a fifth of a call's). What the encoding would have given, a
// copy the handler cannot alias, the values give by themselves: strings and arrays are shared only until
// one side writes (arrays detach before a write), so nothing the handler keeps or changes reaches the
// caller's values. A handler that throws gives ok = false with the message the HTTP server sends. The
// handler must outlive the transport; call() does not throw.
class InProcessTransport : public IRpcTransport
{
public:
    explicit InProcessTransport(IRpcHandler &handler)
        : m_handler(handler)
    {}

    RpcReply call(const RpcRequest &request) override;

private:
    IRpcHandler &m_handler;
};

} // namespace quorva
