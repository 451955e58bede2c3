#include "inprocesstransport.h"

#include "platform/rpc/rpcendpoint.h"

namespace quorva {

RpcReply InProcessTransport::call(const RpcRequest &request)
{
    // In process the result is handed over as the value it is: writing it in the wire form for a caller
    // that reads it back would only add both ends' work.
    RpcRequest handedOver = request;
    handedOver.replyEncoded = false;
    return RpcEndpoint::reply(m_handler, handedOver);
}

} // namespace quorva
