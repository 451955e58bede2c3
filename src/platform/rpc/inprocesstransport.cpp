#include "inprocesstransport.h"

#include "platform/rpc/rpcendpoint.h"

namespace quorva {

RpcReply InProcessTransport::call(const RpcRequest &request)
{
    return RpcEndpoint::reply(m_handler, request);
}

} // namespace quorva
