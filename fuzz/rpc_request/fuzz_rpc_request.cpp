// Feeds arbitrary bytes to the server's request step, as a hostile or broken client would send them as the
// body of POST /rpc. Besides the sanitizers' faults it stops on:
//   - a refusal without a message;
//   - a request that decodes but does not survive being encoded and decoded again unchanged;
//   - an answer of the server step that is not a decodable reply, or a refused request not answered 400.

#include "platform/rpc/cborcodec.h"
#include "platform/rpc/rpcendpoint.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace quorva;

namespace {

// Answers with everything it got, so every decoded value also goes through the reply encoder.
class EchoHandler : public IRpcHandler
{
public:
    RpcReply handle(const RpcRequest &request) override
    {
        RpcReply reply;
        reply.args = request.args;
        reply.result = Variant{request.progId, request.method, request.session};
        reply.session = request.session;
        return reply;
    }
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool sameRequest(const RpcRequest &a, const RpcRequest &b)
{
    return a.progId == b.progId && a.method == b.method && a.session == b.session &&
           Variant(a.args).isIdentical(Variant(b.args));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));

    RpcRequest request;
    QString error;
    const bool decoded = CborCodec::decodeRequest(body, request, &error);
    if (decoded) {
        RpcRequest again;
        check(CborCodec::decodeRequest(CborCodec::encodeRequest(request), again));
        check(sameRequest(request, again));
    } else {
        check(!error.isEmpty());
    }

    EchoHandler handler;
    const RpcEndpoint::Answer answer = RpcEndpoint::answer(handler, body);
    RpcReply reply;
    check(CborCodec::decodeReply(answer.body, reply));
    check(answer.httpStatus == (decoded ? 200 : 400));
    check(reply.ok == decoded);
    if (decoded)
        check(Variant(reply.args).isIdentical(Variant(request.args)));
    return 0;
}
