#pragma once

#include "platform/rpc/rpc.h"

#include <QByteArray>
#include <QString>

namespace quorva {

// The server's half of one exchange, bytes in and bytes out: decode the request, let the handler answer,
// encode the reply. The HTTP server goes through answer(), the in-process transport through reply() (the
// same step without the bytes), so a request is answered the same way whichever road it took.
class RpcEndpoint
{
public:
    struct Answer
    {
        QByteArray body; // always an encoded reply
        int httpStatus = 200;
    };

    // Never throws. A request that does not decode gives status 400 and an error reply naming the fault;
    // a handler that throws although it must not, or a reply that cannot be encoded, gives status 500 and
    // an error reply. A refusal by the handler (ok = false) is an ordinary answer with status 200.
    static Answer answer(IRpcHandler &handler, const QByteArray &requestBody) noexcept;

    // The handler's reply to a request already decoded. Never throws: a handler that throws although it
    // must not gives ok = false with the message answer() would send.
    static RpcReply reply(IRpcHandler &handler, const RpcRequest &request) noexcept;

    // An encoded reply with ok = false and `message`, for refusals that never reach a handler.
    static QByteArray errorReply(const QString &message) noexcept;
};

} // namespace quorva
