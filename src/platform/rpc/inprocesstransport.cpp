#include "inprocesstransport.h"

#include "platform/core/exception.h"
#include "platform/rpc/cborcodec.h"
#include "platform/rpc/rpcendpoint.h"

namespace quorva {

RpcReply InProcessTransport::call(const RpcRequest &request)
{
    const RpcEndpoint::Answer answer = RpcEndpoint::answer(m_handler, CborCodec::encodeRequest(request));
    RpcReply reply;
    QString error;
    if (!CborCodec::decodeReply(answer.body, reply, &error))
        throw Exception(
            QStringLiteral("El servidor de aplicaciones local devolvió una respuesta no válida: ") + error);
    return reply;
}

} // namespace quorva
