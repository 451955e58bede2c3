#include "rpcendpoint.h"

#include "platform/core/exception.h"
#include "platform/rpc/cborcodec.h"

#include <exception>

namespace quorva {

namespace {

QString internalError(const QString &what)
{
    return what.isEmpty() ? QStringLiteral("Error interno del servidor de aplicaciones.")
                          : QStringLiteral("Error interno del servidor de aplicaciones: ") + what;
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

    RpcReply reply;
    try {
        reply = handler.handle(request);
    } catch (const Exception &e) {
        return {errorReply(internalError(e.message())), 500};
    } catch (const std::exception &e) {
        return {errorReply(internalError(QString::fromUtf8(e.what()))), 500};
    } catch (...) {
        return {errorReply(internalError({})), 500};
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

RpcReply RpcEndpoint::reply(IRpcHandler &handler, const RpcRequest &request) noexcept
{
    const auto failed = [](const QString &message) noexcept {
        RpcReply out;
        try {
            out.ok = false;
            out.error = internalError(message);
        } catch (...) {
            // Only memory can run out here; ok = false still tells the caller that no reply came.
        }
        return out;
    };
    try {
        return handler.handle(request);
    } catch (const Exception &e) {
        return failed(e.message());
    } catch (const std::exception &e) {
        return failed(QString::fromUtf8(e.what()));
    } catch (...) {
        return failed({});
    }
}

} // namespace quorva
