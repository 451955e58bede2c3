// bench_http: one empty call through our HTTP layer (HttpRpcTransport, RpcHttpServer with a handler that
// answers at once) against a raw TCP ping-pong of exactly the same request and response bytes on
// loopback, in one run: what the layer costs on top of the network it cannot avoid.
//
// The sizes are taken from the real exchange: a listener records the request our client sends, and that
// request, sent to the real server, gives the response. The ping-pong's server thread reads the request's
// bytes and writes the response's, blocking, with Nagle's algorithm off on both sides as ours has it.
// Rounds of both alternate, and the medians of all exchanges are compared:
//   bench: http_exchange_floor ratio=<HTTP p50 / raw p50> target=2
// QUORVA_HTTP_BENCH_EXCHANGES sets the exchanges per round (default 3000). Exits 1 when the target is missed.

#include "platform/core/exception.h"
#include "platform/rpc/httprpctransport.h"
#include "platform/rpc/rpchttpserver.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quorva;
using Clock = std::chrono::steady_clock;

namespace {

class EmptyHandler : public IRpcHandler
{
public:
    RpcReply handle(const RpcRequest &) override { return {}; }
};

const RpcRequest emptyCall{QStringLiteral("QNmEasig.QNmEasigDmr"), QStringLiteral("Ping"), QString(), {}};

int listenOnLoopback(int &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw Exception(QStringLiteral("no loopback listener"));
    port = ntohs(address.sin_port);
    return fd;
}

void noDelay(int fd)
{
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        throw Exception(QStringLiteral("no connection to port %1").arg(port));
    noDelay(fd);
    return fd;
}

bool readExactly(int fd, char *into, std::size_t size)
{
    for (std::size_t got = 0; got < size;) {
        const ssize_t n = ::recv(fd, into + got, size - got, 0);
        if (n <= 0)
            return false;
        got += std::size_t(n);
    }
    return true;
}

bool writeAll(int fd, const char *from, std::size_t size)
{
    for (std::size_t sent = 0; sent < size;) {
        const ssize_t n = ::send(fd, from + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

// One HTTP message off a socket: headers, then as many body bytes as Content-Length says.
QByteArray readMessage(int fd)
{
    QByteArray message;
    char c;
    while (!message.endsWith("\r\n\r\n")) {
        if (::recv(fd, &c, 1, 0) != 1)
            throw Exception(QStringLiteral("the message ended early"));
        message += c;
    }
    const int at = message.toLower().indexOf("content-length:");
    const qsizetype length = at < 0 ? 0 : message.mid(at + 15).split('\r').value(0).trimmed().toLongLong();
    QByteArray body(length, Qt::Uninitialized);
    if (!readExactly(fd, body.data(), std::size_t(length)))
        throw Exception(QStringLiteral("the body ended early"));
    return message + body;
}

// The request our client sends for the empty call, as it goes on the wire.
QByteArray capturedRequest()
{
    int port = 0;
    const int listener = listenOnLoopback(port);
    QByteArray request;
    std::thread peer([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        request = readMessage(fd);
        ::close(fd); // no answer: the call below fails, which is expected
    });
    HttpRpcOptions options;
    options.readTimeoutMs = 2'000;
    HttpRpcTransport transport(QStringLiteral("127.0.0.1:%1").arg(port), options);
    try {
        transport.call(emptyCall);
    } catch (const Exception &) {
    }
    peer.join();
    ::close(listener);
    return request;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main()
{
    try {
        const int perRound = std::max(100, qEnvironmentVariableIntValue("QUORVA_HTTP_BENCH_EXCHANGES") > 0
                                               ? qEnvironmentVariableIntValue("QUORVA_HTTP_BENCH_EXCHANGES")
                                               : 3000);
        constexpr int rounds = 5;
        EmptyHandler handler;
        RpcHttpServerOptions serverOptions;
        serverOptions.workerThreads = 2;
        RpcHttpServer server(handler, serverOptions);
        const int serverPort = server.listen(QStringLiteral("127.0.0.1"), 0);

        const QByteArray request = capturedRequest();
        const int probe = connectTo(serverPort);
        if (!writeAll(probe, request.constData(), std::size_t(request.size())))
            throw Exception(QStringLiteral("the server took no request"));
        const QByteArray response = readMessage(probe);
        ::close(probe);

        // The ping-pong peer: reads a request's bytes, writes a response's, until the client leaves.
        int rawPort = 0;
        const int listener = listenOnLoopback(rawPort);
        std::thread echo([&] {
            const int fd = ::accept(listener, nullptr, nullptr);
            noDelay(fd);
            std::vector<char> in(std::size_t(request.size()));
            while (readExactly(fd, in.data(), in.size()) &&
                   writeAll(fd, response.constData(), std::size_t(response.size()))) {
            }
            ::close(fd);
        });
        const int raw = connectTo(rawPort);
        std::vector<char> in(std::size_t(response.size()));

        HttpRpcTransport transport(QStringLiteral("127.0.0.1:%1").arg(serverPort));
        std::vector<double> httpMicros, rawMicros;
        for (int round = 0; round < rounds; ++round) {
            for (int i = 0; i < perRound; ++i) {
                const auto before = Clock::now();
                if (!writeAll(raw, request.constData(), std::size_t(request.size())) ||
                    !readExactly(raw, in.data(), in.size()))
                    throw Exception(QStringLiteral("the ping-pong peer went away"));
                rawMicros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
            }
            for (int i = 0; i < perRound; ++i) {
                const auto before = Clock::now();
                const RpcReply reply = transport.call(emptyCall);
                if (!reply.ok)
                    throw Exception(QStringLiteral("the empty call was refused: ") + reply.error);
                httpMicros.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - before).count());
            }
        }
        ::close(raw);
        echo.join();
        ::close(listener);

        const double http = median(httpMicros);
        const double floor = median(rawMicros);
        const double ratio = floor > 0 ? http / floor : 0;
        std::printf("http: request %lld bytes, response %lld bytes; p50 empty call %.1f us, raw ping-pong "
                    "%.1f us (%d exchanges each)\n",
                    static_cast<long long>(request.size()), static_cast<long long>(response.size()), http,
                    floor, rounds * perRound);
        std::printf("bench: http_exchange_floor ratio=%.2f target=2\n", ratio);
        return ratio > 0 && ratio <= 2.0 ? 0 : 1;
    } catch (const Exception &e) {
        std::fprintf(stderr, "bench_http: %s\n", e.message().toUtf8().constData());
        return 2;
    }
}
