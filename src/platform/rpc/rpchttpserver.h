#pragma once

#include "platform/rpc/rpc.h"

#include <QString>
#include <cstddef>
#include <memory>

namespace quorva {

struct RpcHttpServerOptions
{
    // Handlers run on this many threads, apart from the thread that does all the reading and writing. A
    // request takes a worker only once it has arrived whole, so slow or idle clients never hold one.
    int workerThreads = 8;
    int ioThreads = 1; // the sockets, TLS and HTTP parsing; one is plenty for hundreds of clients

    // Bodies of calls that carry a session token ("s" in the request, before its arguments, as our
    // client writes it) may be this large. Anything larger gets HTTP 413 and an error reply.
    std::size_t maxRequestBytes = 64 * 1024 * 1024;
    // Bodies of calls without a session token (the login, the server information): nothing of theirs
    // needs more, and nobody unauthenticated should make the server hold megabytes.
    std::size_t maxAnonymousRequestBytes = 16 * 1024;
    std::size_t maxHeaderBytes = 8 * 1024; // request line and headers together
    // Body bytes held by all requests in flight together (being received, waiting for or in a handler).
    // A request that would go over it gets HTTP 503 and an error reply instead of memory.
    std::size_t maxBodyBytesInFlight = 256 * 1024 * 1024;

    // A request must arrive whole (TLS handshake, headers and body) within this time of its first byte.
    int requestTimeoutMs = 30'000;
    // A connection that sends nothing for this long, between requests or before its first, is closed.
    int idleTimeoutMs = 5'000;
    int writeTimeoutMs = 30'000; // a client that stops reading its reply is dropped after this

    // Connections beyond these are closed as soon as they are accepted. The per-address limit keeps one
    // host from taking them all; clients behind one NAT address share it.
    int maxConnections = 4'096;
    int maxConnectionsPerAddress = 256;

    QString certificateFile; // PEM; with privateKeyFile, the server speaks TLS only
    QString privateKeyFile;  // PEM, unencrypted
};

// The application server's HTTP face: one endpoint, POST /rpc, with a CBOR request as its body
// (Content-Type application/cbor) and a CBOR reply as its answer.
//
// HTTP status: 200 for every decoded request, whatever the handler answered; 400 for a body that is not a
// request, or a request that is not HTTP; 413 for a body over the size limit that applies to it; 415 for
// another content type; 404 for another path; 405 for another method on /rpc; 500 when the handler broke
// its contract and threw; 503 when the bodies in flight would go over maxBodyBytesInFlight. Every status
// but 200 still carries a CBOR error reply with a message, so a client always has something to show.
//
// One thread (ioThreads) does all the waiting on sockets: a connection that is idle, slow, or still
// sending its request costs some memory and a file descriptor, never a worker. The handler is called
// from the worker threads, several at a time, and must be safe for that; it must outlive the server.
// Nothing of a request is logged.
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

    // Stops accepting connections, closes idle ones and those still sending a request, lets every request
    // already in a handler finish and send its reply, then returns. Safe to call more than once and from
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
