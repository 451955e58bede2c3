#pragma once

#include "platform/rpc/rpc.h"

#include <QByteArray>
#include <QString>

namespace quorva {

// The server's half of one exchange, bytes in and bytes out: decode the request, let the handler answer,
// encode the reply. The HTTP server and the in-process transport both go through it, so a request is
// answered the same way whichever road it took.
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

    // An encoded reply with ok = false and `message`, for refusals that never reach a handler.
    static QByteArray errorReply(const QString &message) noexcept;
};

} // namespace quorva
