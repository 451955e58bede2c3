#pragma once

#include "platform/core/variant.h"

#include <QString>

namespace quorva {

// One late-bound call on a server object: the ProgID names the object, the method its operation, the
// session token who calls. Arguments are positional; all of them are by reference, so the reply carries
// every argument's value after the call (a method that leaves one unchanged sends it back unchanged).
struct RpcRequest
{
    QString progId;
    QString method;
    QString session;
    VariantList args;
    // The one who gets the reply takes its result in the wire form (RpcReply::encodedResult) as well as a
    // value: set by an endpoint that puts the reply onto the wire, so that the handler may write the result
    // itself, and by a caller that reads the result from its bytes, so that the transport may leave it
    // so. Never sent.
    bool replyEncoded = false;
};

struct RpcReply
{
    bool ok = true;
    Variant result;
    VariantList args; // the by-reference arguments after the call
    QString error;    // the server's message when ok is false
    QString session;  // a session token the server hands out (ProgramLogin); empty otherwise
    // The result as CBOR (what CborCodec::encodeVariant writes for it), in place of `result`; only ever
    // in the reply to a request with replyEncoded.
    QByteArray encodedResult;

    // A refusal of request: ok = false with the message, and the arguments sent back as they came, since
    // every argument is by reference and a refused call changed none of them.
    static RpcReply refused(const RpcRequest &request, const QString &message)
    {
        RpcReply reply;
        reply.ok = false;
        reply.error = message;
        reply.args = request.args;
        return reply;
    }
};

// Something that carries requests to a server object and brings back the replies: an HTTP client, or
// the in-process bridge. call() never throws for a refusal of the server (that is ok = false with the
// server's message); it throws quorva::Exception only when the transport itself fails (unreachable,
// time-out, a reply that is not a reply).
class IRpcTransport
{
public:
    virtual ~IRpcTransport() = default;
    virtual RpcReply call(const RpcRequest &request) = 0;
};

// The server side: answers one decoded request. Implementations must not throw; every failure is a
// reply with ok = false and a message.
class IRpcHandler
{
public:
    virtual ~IRpcHandler() = default;
    virtual RpcReply handle(const RpcRequest &request) = 0;
};

} // namespace quorva
