#pragma once

#include "platform/rpc/rpc.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace quorva {

struct HttpRpcOptions
{
    int connectTimeoutMs = 30'000;
    int readTimeoutMs = 30'000; // waiting for the reply, the server's work on the request included
    int writeTimeoutMs = 30'000;
    bool tls = false; // for addresses without a scheme; "https://" always means TLS
    QString caFile;   // PEM file of the authorities to trust; empty: the system's trust store
    bool verifyPeer =
        true; // false only against a throw-away test certificate: anyone could pose as the server
    bool keepAlive = true;
};

// The client side of POST /rpc. Addresses: "host", "host:port", "http://host[:port]",
// "https://host[:port]", IPv6 literals in brackets ("[::1]:8211"). Without a scheme the port defaults to
// defaultPort and TLS follows HttpRpcOptions::tls; with a scheme it defaults to 80 or 443.
//
// call() blocks until the reply arrives or a time-out passes; calls from several threads are served one
// at a time over the one (kept-alive) connection. Transport failures (unreachable server, time-out,
// TLS or certificate failure, an answer that is not a reply) raise Exception
// "No fue posible comunicarse con el servidor de aplicaciones <address>: <reason>". A server's refusal,
// including one of the HTTP layer (request too large, wrong path) sent as an error reply, comes back as
// a reply with ok = false.
class HttpRpcTransport : public IRpcTransport
{
public:
    static constexpr int defaultPort = 8211;

    struct Endpoint
    {
        QString host; // without brackets
        int port = defaultPort;
        bool tls = false;
    };

    // Throws Exception for an address it cannot read or a CA file it cannot read.
    explicit HttpRpcTransport(const QString &address, HttpRpcOptions options = {});
    ~HttpRpcTransport() override;

    RpcReply call(const RpcRequest &request) override;
    // As call(), and hands back the reply's bytes as they came (for showing them in diagnostic notation).
    RpcReply call(const RpcRequest &request, QByteArray *rawReply);

    QString address() const;
    Endpoint endpoint() const;

    // Throws Exception "Dirección del servidor de aplicaciones no válida: '<address>'".
    static Endpoint parseAddress(const QString &address, bool tlsWithoutScheme);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace quorva
