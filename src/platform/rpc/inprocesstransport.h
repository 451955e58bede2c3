#pragma once

#include "platform/rpc/rpc.h"

namespace quorva {

// Calls a handler in the same process, as the LOCAL bridge does. Requests and replies still go through
// the CBOR encoding and the same server step as over HTTP, so a caller sees the same types, the same
// copies (nothing the handler keeps aliases the caller's arrays) and the same refusals either way.
// The handler must outlive the transport. call() throws Exception only when the request cannot be encoded
// (containers nested too deep) or the reply cannot be read back.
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
