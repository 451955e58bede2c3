#include "rpcendpoint.h"

#include "platform/core/exception.h"
#include "platform/rpc/cborcodec.h"

#include <exception>
#include <optional>

namespace quorva {

namespace {

QString internalError(const QString &what)
{
    return what.isEmpty() ? QStringLiteral("Error interno del servidor de aplicaciones.")
                          : QStringLiteral("Error interno del servidor de aplicaciones: ") + what;
}

// The handler's reply in `reply`, or the message of what it threw although it must not.
std::optional<QString> handle(IRpcHandler &handler, const RpcRequest &request, RpcReply &reply)
{
    try {
        reply = handler.handle(request);
        return std::nullopt;
    } catch (const Exception &e) {
        return internalError(e.message());
    } catch (const std::exception &e) {
        return internalError(QString::fromUtf8(e.what()));
    } catch (...) {
        return internalError({});
    }
}

} // namespace

QByteArray RpcEndpoint::errorReply(const QString &message) noexcept
{
    try {
        RpcReply reply;
        reply.ok = false;
        reply.error = message;
        return CborCodec::encodeReply(reply);
    } catch (...) {
        // Encoding a flat reply can only fail for want of memory; an empty body still tells the client
        // that no reply came.
        return {};
    }
}

RpcEndpoint::Answer RpcEndpoint::answer(IRpcHandler &handler, const QByteArray &requestBody) noexcept
{
    RpcRequest request;
    QString decodeError;
    if (!CborCodec::decodeRequest(requestBody, request, &decodeError))
        return {errorReply(QStringLiteral("Solicitud no válida: ") + decodeError), 400};
    request.replyEncoded = true; // encoded below

    RpcReply reply;
    if (const std::optional<QString> failure = handle(handler, request, reply))
        return {errorReply(*failure), 500};

    try {
        return {CborCodec::encodeReply(reply), 200};
    } catch (const Exception &e) {
        return {errorReply(QStringLiteral("La respuesta del servidor no pudo codificarse: ") + e.message()),
                500};
    } catch (const std::exception &e) {
        return {errorReply(QStringLiteral("La respuesta del servidor no pudo codificarse: ") +
                           QString::fromUtf8(e.what())),
                500};
    }
}

RpcReply RpcEndpoint::reply(IRpcHandler &handler, const RpcRequest &request) noexcept
{
    RpcReply reply;
    try {
        if (const std::optional<QString> failure = handle(handler, request, reply)) {
            reply = RpcReply{};
            reply.ok = false;
            reply.error = *failure;
        }
    } catch (...) {
        // Only memory can run out here; ok = false still tells the caller that no reply came.
        reply.ok = false;
    }
    return reply;
}

} // namespace quorva
