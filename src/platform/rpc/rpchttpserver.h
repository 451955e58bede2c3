#pragma once

#include "platform/rpc/rpc.h"

#include <QString>
#include <cstddef>
#include <memory>

namespace quorva {

struct RpcHttpServerOptions
{
    // Connections served at the same time. A kept-alive connection holds its worker until it has been idle
    // for keepAliveSeconds, so a client beyond this count waits up to that long for a free worker: size it
    // for the clients connected at once, not only for the requests in progress.
    int workerThreads = 8;
    std::size_t maxRequestBytes = 64 * 1024 * 1024; // larger bodies get HTTP 413 and an error reply
    int readTimeoutMs = 30'000;                     // a client that stops sending is dropped after this
    int writeTimeoutMs = 30'000;                    // a client that stops reading is dropped after this
    int keepAliveSeconds = 5;                       // an idle kept-alive connection is closed after this
    QString certificateFile;                        // PEM; with privateKeyFile, the server speaks TLS only
    QString privateKeyFile;                         // PEM, unencrypted
};

// The application server's HTTP face: one endpoint, POST /rpc, with a CBOR request as its body
// (Content-Type application/cbor) and a CBOR reply as its answer.
//
// HTTP status: 200 for every decoded request, whatever the handler answered; 400 for a body that is not a
// request; 413 for a body over the size limit; 415 for another content type; 404 for another path; 405
// for another method on /rpc; 500 when the handler broke its contract and threw. Every status but 200
// still carries a CBOR error reply with a message, so a client always has something to show.
//
// The handler is called from the worker threads, several at a time, and must be safe for that; it must
// outlive the server. Nothing of a request is logged.
class RpcHttpServer
{
public:
    explicit RpcHttpServer(IRpcHandler &handler, RpcHttpServerOptions options = {});
    ~RpcHttpServer(); // stops

    RpcHttpServer(const RpcHttpServer &) = delete;
    RpcHttpServer &operator=(const RpcHttpServer &) = delete;

    // Binds host:port (port 0: a free port of the system's choice), starts serving on background threads
    // and returns the bound port. Throws Exception when the address cannot be bound, the certificate or key
    // cannot be loaded, or the server is already listening.
    int listen(const QString &host, int port);

    // Stops accepting connections, lets every request in flight finish and send its reply, then returns
    // (idle kept-alive connections are closed within keepAliveSeconds). Safe to call more than once and from
    // any thread but a handler's; listen() may be called again afterwards.
    void stop();

    bool isListening() const;
    int port() const; // 0 when not listening
    bool usesTls() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace quorva
