#include "rpcendpoint.h"

#include "platform/core/exception.h"
#include "platform/rpc/cborcodec.h"

#include <exception>

namespace quorva {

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

    RpcReply reply;
    try {
        reply = handler.handle(request);
    } catch (const Exception &e) {
        return {errorReply(QStringLiteral("Error interno del servidor de aplicaciones: ") + e.message()),
                500};
    } catch (const std::exception &e) {
        return {errorReply(QStringLiteral("Error interno del servidor de aplicaciones: ") +
                           QString::fromUtf8(e.what())),
                500};
    } catch (...) {
        return {errorReply(QStringLiteral("Error interno del servidor de aplicaciones.")), 500};
    }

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

} // namespace quorva
