#include "platform/core/exception.h"
#include "platform/rpc/cborcodec.h"
#include "platform/rpc/httprpctransport.h"
#include "platform/rpc/rpchttpserver.h"
#include "rpctestsupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quorva;

namespace {

constexpr std::size_t smallLimit = 4096;

RpcHttpServerOptions testOptions()
{
    RpcHttpServerOptions options;
    options.workerThreads = 12; // more than the connections kept alive at once by any test
    options.maxRequestBytes = smallLimit;
    options.idleTimeoutMs = 1'000;
    options.requestTimeoutMs = 5'000;
    options.writeTimeoutMs = 5'000;
    return options;
}

RpcRequest request(const char *method, VariantList args = {})
{
    return {QStringLiteral("QNmEasig.QNmEasigDmr"), QString::fromLatin1(method), QStringLiteral("tok"),
            std::move(args)};
}

QString address(int port)
{
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

class HttpServer : public testing::Test
{
protected:
    void SetUp() override { m_port = m_server.listen(QStringLiteral("127.0.0.1"), 0); }

    RpcReply call(const RpcRequest &r)
    {
        HttpRpcTransport transport(address(m_port));
        return transport.call(r);
    }

    test::TestHandler m_handler;
    RpcHttpServer m_server{m_handler, testOptions()};
    int m_port = 0;
};

// Requests sent around our client, for what our client never sends.
struct RawCase
{
    const char *name;
    const char *method;
    const char *path;
    const char *contentType;
    QByteArray body;
    int status;
    const char *message; // the error reply's text, exactly, or its beginning when `prefix`
    bool prefix = false;
    const char *detail = ""; // a part the message must contain besides
};

class RawHttp : public HttpServer, public testing::WithParamInterface<RawCase>
{
};

QByteArray tooDeepRequest()
{
    // Built by hand: our own encoder refuses to write it.
    QByteArray bytes = CborCodec::encodeRequest(request("Echo"));
    bytes.chop(1); // the empty argument array
    bytes += QByteArray(CborCodec::maxDepth, '\x81');
    bytes += '\x01';
    return bytes;
}

TEST_P(RawHttp, getsTheStatusAndAnErrorReplyAndTheServerStaysUp)
{
    const RawCase &c = GetParam();
    const test::RawHttpReply result =
        test::rawHttp(m_port, test::httpRequest(c.method, c.path, c.contentType, c.body));
    ASSERT_NE(result.status, 0) << result.error.toStdString();
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.header("content-type"), "application/cbor");

    RpcReply reply;
    QString error;
    ASSERT_TRUE(CborCodec::decodeReply(result.body, reply, &error)) << error.toStdString();
    EXPECT_FALSE(reply.ok);
    if (c.prefix) {
        EXPECT_TRUE(reply.error.startsWith(QString::fromUtf8(c.message))) << reply.error.toStdString();
    } else {
        EXPECT_EQ(reply.error, QString::fromUtf8(c.message));
    }
    EXPECT_TRUE(reply.error.contains(QLatin1String(c.detail))) << reply.error.toStdString();
    if (c.status == 405) {
        EXPECT_EQ(result.header("allow"), "POST");
    }

    const RpcReply after = call(request("Echo", {1}));
    EXPECT_TRUE(after.ok) << after.error.toStdString();
}

const char *const cbor = "application/cbor";
const QByteArray echoBody = CborCodec::encodeRequest(request("Echo", {1, QStringLiteral("dos"), Variant{3}}));

INSTANTIATE_TEST_SUITE_P(
    BadInput, RawHttp,
    testing::Values(
        RawCase{"TruncatedCbor", "POST", "/rpc", cbor, echoBody.left(echoBody.size() - 3), 400,
                "Solicitud no válida: Invalid CBOR at byte ", true, "end of"},
        RawCase{"InvalidCbor", "POST", "/rpc", cbor, QByteArray("\xff\xfe\xfd"), 400,
                "Solicitud no válida: Invalid CBOR at byte 0", true},
        RawCase{"EmptyBody", "POST", "/rpc", cbor, QByteArray(), 400,
                "Solicitud no válida: Invalid CBOR at byte 0", true},
        RawCase{"ArrayInsteadOfRequest", "POST", "/rpc", cbor, CborCodec::encodeVariant(Variant{1}), 400,
                "Solicitud no válida: Invalid CBOR at byte 0: the request must be a map"},
        RawCase{"RequestWithoutMethod", "POST", "/rpc", cbor, test::fromHex("a1 636f626a 6178"), 400,
                "Solicitud no válida: Invalid request: no method name ('m')"},
        RawCase{"NestedTooDeep", "POST", "/rpc", cbor, tooDeepRequest(), 400, "Solicitud no válida: ", true,
                "nested deeper than 64"},
        RawCase{"HugeDeclaredLength", "POST", "/rpc", cbor,
                test::fromHex("a1 636f626a 7b 7fffffffffffffff 61"), 400,
                "Solicitud no válida: Invalid CBOR at byte ", true},
        RawCase{"OversizedBody", "POST", "/rpc", cbor, QByteArray(smallLimit + 1, 'x'), 413,
                "La solicitud excede el tamaño máximo permitido (4096 bytes)."},
        RawCase{"OversizedBodyElsewhere", "POST", "/elsewhere", cbor, QByteArray(smallLimit + 1, 'x'), 413,
                "La solicitud excede el tamaño máximo permitido (4096 bytes)."},
        RawCase{"WrongContentType", "POST", "/rpc", "text/plain", echoBody, 415,
                "Tipo de contenido no admitido: 'text/plain'; se espera application/cbor."},
        RawCase{"OtherPath", "POST", "/api", cbor, echoBody, 404,
                "Ruta desconocida: '/api'. El servidor de aplicaciones solo atiende POST /rpc."},
        RawCase{"GetOnRpc", "GET", "/rpc", cbor, QByteArray(), 405,
                "Método HTTP no permitido: GET. El servidor de aplicaciones solo atiende POST /rpc."},
        RawCase{"PutOnRpc", "PUT", "/rpc", cbor, echoBody, 405,
                "Método HTTP no permitido: PUT. El servidor de aplicaciones solo atiende POST /rpc."},
        RawCase{"HandlerThrows", "POST", "/rpc", cbor, CborCodec::encodeRequest(request("Throw")), 500,
                "Error interno del servidor de aplicaciones: boom"}),
    [](const testing::TestParamInfo<RawCase> &row) { return std::string(row.param.name); });

TEST_F(HttpServer, mediaTypeParametersAreAccepted)
{
    const test::RawHttpReply result = test::rawHttp(
        m_port, test::httpRequest("POST", "/rpc", "Application/CBOR; charset=binary", echoBody));
    ASSERT_EQ(result.status, 200) << result.error.toStdString();
    RpcReply reply;
    ASSERT_TRUE(CborCodec::decodeReply(result.body, reply));
    EXPECT_TRUE(reply.ok);
}

TEST_F(HttpServer, chunkedBodiesObeyTheSameLimit)
{
    // A chunked body declares no size, so only the server's own count can stop it.
    const auto send = [&](int chunks) {
        QByteArray request = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/cbor\r\n"
                             "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        for (int i = 0; i < chunks; ++i)
            request += "7d0\r\n" + QByteArray(2000, 'x') + "\r\n";
        return test::rawHttp(m_port, request + "0\r\n\r\n");
    };
    const test::RawHttpReply over = send(3);
    ASSERT_EQ(over.status, 413) << over.error.toStdString();
    RpcReply reply;
    ASSERT_TRUE(CborCodec::decodeReply(over.body, reply));
    EXPECT_EQ(reply.error, QStringLiteral("La solicitud excede el tamaño máximo permitido (4096 bytes)."));

    const test::RawHttpReply within = send(2);
    EXPECT_EQ(within.status, 400) << within.error.toStdString(); // read whole, then found not to be CBOR
}

TEST_F(HttpServer, anOversizedCallIsARefusalForOurClient)
{
    const RpcReply reply = call(request("Echo", {QByteArray(smallLimit, 'x')}));
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, QStringLiteral("La solicitud excede el tamaño máximo permitido (4096 bytes)."));
    EXPECT_TRUE(call(request("Echo", {QByteArray(smallLimit / 2, 'x')})).ok);
}

TEST_F(HttpServer, workerThreadsServeClientsAtTheSameTime)
{
    // Each call waits inside the handler until all four are there, which only concurrent workers allow.
    std::vector<std::thread> clients;
    std::vector<Variant> results(4);
    for (int i = 0; i < 4; ++i)
        clients.emplace_back([&, i] { results[i] = call(request("Gather", {4})).result; });
    for (std::thread &t : clients)
        t.join();
    for (const Variant &r : results)
        EXPECT_TRUE(r.isIdentical(Variant(true))) << r.debugText().toStdString();
}

TEST_F(HttpServer, concurrentClientsEachGetTheirOwnReplies)
{
    HttpRpcTransport shared(address(m_port)); // one connection used from several threads as well
    std::atomic<int> mismatches{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 8; ++t) {
        clients.emplace_back([&, t] {
            HttpRpcTransport own(address(m_port));
            for (int i = 0; i < 20; ++i) {
                IRpcTransport &transport = i % 2 ? static_cast<IRpcTransport &>(shared) : own;
                const QString text = QStringLiteral("c%1-%2").arg(t).arg(i);
                const RpcReply reply = transport.call(request("Increment", {t * 1000 + i, text}));
                if (!reply.ok || reply.args.size() != 2 ||
                    !reply.args.at(0).isIdentical(Variant(t * 1000 + i + 1)) ||
                    !reply.args.at(1).isIdentical(Variant(text + QLatin1Char('!'))))
                    ++mismatches;
            }
        });
    }
    for (std::thread &t : clients)
        t.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(m_handler.finished, 160);
}

TEST_F(HttpServer, stopLetsTheCallInFlightFinishThenRefusesConnections)
{
    // Given a call that is inside the handler
    RpcReply inFlight;
    std::thread client([&] { inFlight = call(request("Sleep", {300})); });
    for (int i = 0; i < 5000 && m_handler.started == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(m_handler.started, 1);

    // When the server stops
    m_server.stop();
    client.join();

    // Then that call still got its reply, and nobody is served any more
    EXPECT_TRUE(inFlight.ok) << inFlight.error.toStdString();
    EXPECT_TRUE(inFlight.result.isIdentical(Variant("done")));
    EXPECT_FALSE(m_server.isListening());
    EXPECT_EQ(m_server.port(), 0);
    EXPECT_THROW(call(request("Echo")), Exception);
    m_server.stop(); // a second stop is harmless

    // And the same object can serve again
    m_port = m_server.listen(QStringLiteral("127.0.0.1"), 0);
    EXPECT_TRUE(call(request("Echo")).ok);
}

TEST_F(HttpServer, listenRefusesASecondListenAndATakenPort)
{
    try {
        m_server.listen(QStringLiteral("127.0.0.1"), 0);
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("El servidor de aplicaciones ya atiende en el puerto %1.").arg(m_port));
    }
    test::TestHandler other;
    RpcHttpServer second(other, testOptions());
    try {
        second.listen(QStringLiteral("127.0.0.1"), m_port);
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("No fue posible atender en 127.0.0.1:%1: la dirección no está "
                                              "disponible.")
                                   .arg(m_port));
    }
}

// A connection driven by hand, from any loopback address, for clients that misbehave.
class RawSocket
{
public:
    RawSocket(int port, const char *from = "127.0.0.1")
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<unsigned short>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        m_connected = ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0 &&
                      ::connect(m_fd, reinterpret_cast<sockaddr *>(&server), sizeof server) == 0;
    }
    ~RawSocket() { ::close(m_fd); }
    RawSocket(const RawSocket &) = delete;
    RawSocket &operator=(const RawSocket &) = delete;

    bool connected() const { return m_connected; }
    bool send(const QByteArray &bytes)
    {
        return ::send(m_fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // Whatever the server sends within `ms`, until it closes the connection; `closed` tells whether it did.
    QByteArray receive(int ms, bool *closed = nullptr)
    {
        QByteArray got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < end) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                ended = true;
            else
                got.append(buffer, qsizetype(n));
        }
        if (closed)
            *closed = ended;
        return got;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

QByteArray header(qsizetype length)
{
    return "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/cbor\r\nContent-Length: " +
           QByteArray::number(length) + "\r\n\r\n";
}

class GuardedServer : public testing::Test
{
protected:
    void start(RpcHttpServerOptions options)
    {
        m_server = std::make_unique<RpcHttpServer>(m_handler, options);
        m_port = m_server->listen(QStringLiteral("127.0.0.1"), 0);
    }
    RpcReply call(const RpcRequest &r)
    {
        HttpRpcTransport transport(address(m_port));
        return transport.call(r);
    }

    test::TestHandler m_handler;
    std::unique_ptr<RpcHttpServer> m_server;
    int m_port = 0;
};

TEST_F(GuardedServer, connectionsBeyondTheLimitsAreClosedAtOnceOthersAreServed)
{
    RpcHttpServerOptions options = testOptions();
    options.maxConnections = 4;
    options.maxConnectionsPerAddress = 2;
    start(options);

    // Two idle connections from one address take all it may have
    auto first = std::make_unique<RawSocket>(m_port, "127.0.0.2");
    RawSocket second(m_port, "127.0.0.2");
    ASSERT_TRUE(first->connected() && second.connected());
    second.receive(100); // time for the server to take both in
    RawSocket third(m_port, "127.0.0.2");
    bool closed = false;
    third.receive(500, &closed);
    EXPECT_TRUE(closed) << "a third connection from one address";

    // while another address is still served, until the total is reached (the call's own connection is
    // counted until the server has seen it end, which it does on its own time)
    EXPECT_TRUE(call(request("Echo")).ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RawSocket other(m_port, "127.0.0.3");
    RawSocket another(m_port, "127.0.0.4");
    ASSERT_TRUE(other.connected() && another.connected());
    other.receive(100);
    RawSocket fifth(m_port, "127.0.0.5");
    fifth.receive(500, &closed);
    EXPECT_TRUE(closed) << "a fifth connection in all";
    EXPECT_THROW(call(request("Echo")), Exception);

    // and a connection that ends gives its place back
    first.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(call(request("Echo")).ok);
}

TEST_F(GuardedServer, idleAndSlowConnectionsAreClosedAndTakeNoWorker)
{
    RpcHttpServerOptions options = testOptions();
    options.workerThreads = 1;
    options.idleTimeoutMs = 300;
    options.requestTimeoutMs = 800;
    start(options);

    // Given one idle connection, and more connections sending a request a byte at a time than workers
    RawSocket idle(m_port);
    std::vector<std::unique_ptr<RawSocket>> slow;
    const QByteArray partial = header(50);
    for (int i = 0; i < 6; ++i) {
        slow.push_back(std::make_unique<RawSocket>(m_port));
        ASSERT_TRUE(slow.back()->send(partial.left(1)));
    }

    // the one worker still serves an ordinary call at once
    EXPECT_TRUE(call(request("Echo")).ok);

    // The idle connection is closed after its time-out
    bool closed = false;
    idle.receive(2'000, &closed);
    EXPECT_TRUE(closed) << "idle";

    // and a request that keeps trickling in is cut off at its deadline, bytes arriving or not
    const auto started = std::chrono::steady_clock::now();
    RawSocket &dripping = *slow.front();
    for (int i = 1; i < partial.size() && !closed; ++i) {
        closed = !dripping.send(partial.mid(i, 1));
        dripping.receive(100, &closed);
    }
    EXPECT_TRUE(closed) << "dripping";
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_TRUE(call(request("Echo")).ok);
}

// The worker that answered a call takes the same client's next request itself when it is there whole
// at once; whatever else comes (two requests in one write, a request in pieces, a bad one) must be answered
// exactly as the I/O thread answers it, and a client that stops halfway must not keep the worker.
TEST_F(GuardedServer, theNextRequestOnAConnectionIsAnsweredHoweverItArrives)
{
    RpcHttpServerOptions options = testOptions();
    options.workerThreads = 1;
    start(options);
    const QByteArray body = CborCodec::encodeRequest(request("Echo", {7}));
    const QByteArray whole = header(body.size()) + body;
    const auto replies = [](const QByteArray &received) { return received.count("HTTP/1.1 200 OK"); };

    RawSocket client(m_port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(whole));
    EXPECT_EQ(replies(client.receive(300)), 1);
    // two requests in one write, and a third right after
    ASSERT_TRUE(client.send(whole + whole));
    ASSERT_TRUE(client.send(whole));
    EXPECT_EQ(replies(client.receive(500)), 3);

    // Half a request right after a reply: the one worker is free for others meanwhile
    ASSERT_TRUE(client.send(whole));
    client.receive(100);
    ASSERT_TRUE(client.send(whole.left(whole.size() / 2)));
    EXPECT_TRUE(call(request("Echo")).ok);
    // and the rest, when it comes, completes that request
    ASSERT_TRUE(client.send(whole.mid(whole.size() / 2)));
    EXPECT_EQ(replies(client.receive(300)), 1);

    // A bad request after a good one gets its error status
    ASSERT_TRUE(client.send(whole + "GET /other HTTP/1.1\r\nHost: x\r\n\r\n"));
    const QByteArray both = client.receive(300);
    EXPECT_EQ(replies(both), 1);
    EXPECT_TRUE(both.contains("HTTP/1.1 404")) << both.toStdString();
}

TEST_F(GuardedServer, callsWithoutASessionHaveTheSmallerBodyLimit)
{
    RpcHttpServerOptions options = testOptions();
    options.maxRequestBytes = 64 * 1024;
    options.maxAnonymousRequestBytes = 2048;
    start(options);

    const auto echo = [](const QString &session, int bytes) {
        return RpcRequest{QStringLiteral("QNmEasig.QNmEasigDmr"),
                          QStringLiteral("Echo"),
                          session,
                          {QByteArray(bytes, 'x')}};
    };
    const struct
    {
        const char *name;
        QString session;
        int bytes;
        const char *error; // empty: served
    } cases[] = {
        {"AnonymousWithin", QString(), 1900, ""},
        {"AnonymousOver", QString(), 2100, "La solicitud excede el tamaño máximo permitido (2048 bytes)."},
        {"SessionOverTheAnonymousLimit", QStringLiteral("tok"), 30'000, ""},
        {"SessionOver", QStringLiteral("tok"), 70'000,
         "La solicitud excede el tamaño máximo permitido (65536 bytes)."},
    };
    for (const auto &c : cases) {
        const RpcReply reply = call(echo(c.session, c.bytes));
        EXPECT_EQ(reply.ok, !*c.error) << c.name;
        EXPECT_EQ(reply.error, QString::fromUtf8(c.error)) << c.name;
    }

    // A body without a declared length is held to the same limits as it arrives.
    const QByteArray anonymous = CborCodec::encodeRequest(echo(QString(), 2100));
    const QByteArray chunked = "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/cbor\r\n"
                               "Transfer-Encoding: chunked\r\n\r\n" +
                               QByteArray::number(anonymous.size(), 16) + "\r\n" + anonymous +
                               "\r\n0\r\n\r\n";
    const test::RawHttpReply over = test::rawHttp(m_port, chunked);
    EXPECT_EQ(over.status, 413) << over.error.toStdString();
}

TEST_F(GuardedServer, bodiesOverTheBudgetInFlightGet503)
{
    RpcHttpServerOptions options = testOptions();
    options.maxRequestBytes = 64 * 1024;
    options.maxBodyBytesInFlight = 40 * 1024;
    start(options);

    // Given a request with a session whose body is on its way, holding 30 KiB of the budget
    const QByteArray held = CborCodec::encodeRequest({QStringLiteral("QNmEasig.QNmEasigDmr"),
                                                      QStringLiteral("Echo"),
                                                      QStringLiteral("tok"),
                                                      {QByteArray(30 * 1024, 'x')}});
    RawSocket slow(m_port);
    ASSERT_TRUE(slow.send(header(held.size()) + held.left(held.size() - 10)));
    slow.receive(200);

    // a second one that would go over the budget is refused with a reply, not taken in
    const RpcRequest big{QStringLiteral("QNmEasig.QNmEasigDmr"),
                         QStringLiteral("Echo"),
                         QStringLiteral("tok"),
                         {QByteArray(20 * 1024, 'y')}};
    const test::RawHttpReply refused =
        test::rawHttp(m_port, test::httpRequest("POST", "/rpc", cbor, CborCodec::encodeRequest(big)));
    EXPECT_EQ(refused.status, 503) << refused.error.toStdString();
    RpcReply reply;
    ASSERT_TRUE(CborCodec::decodeReply(refused.body, reply));
    EXPECT_EQ(reply.error, QStringLiteral("El servidor de aplicaciones está sobrecargado; vuelva a "
                                          "intentarlo en unos momentos."));
    EXPECT_TRUE(call(request("Echo")).ok); // small ones still fit

    // Once the first has arrived and been answered, its share is free again
    ASSERT_TRUE(slow.send(held.right(10)));
    EXPECT_TRUE(slow.receive(2'000).startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(call(big).ok);
}

class TlsServer : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(test::writeSelfSignedCertificate(m_dir.path(), m_cert, m_key));
    }

    QTemporaryDir m_dir{QDir(test::testTempRoot()).filePath(QStringLiteral("tls-XXXXXX"))};
    QString m_cert;
    QString m_key;
    test::TestHandler m_handler;
};

TEST_F(TlsServer, servesClientsThatTrustItsCertificateOnly)
{
    RpcHttpServerOptions options = testOptions();
    options.certificateFile = m_cert;
    options.privateKeyFile = m_key;
    RpcHttpServer server(m_handler, options);
    const int port = server.listen(QStringLiteral("127.0.0.1"), 0);
    EXPECT_TRUE(server.usesTls());

    HttpRpcOptions trusting;
    trusting.caFile = m_cert;
    HttpRpcTransport secure(QStringLiteral("https://127.0.0.1:%1").arg(port), trusting);
    const RpcReply reply = secure.call(request("Echo", {QStringLiteral("cifrado")}));
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_TRUE(reply.result.isIdentical(Variant{QStringLiteral("cifrado")}));

    HttpRpcOptions systemTrust; // the throw-away certificate is in no system store
    systemTrust.tls = true;
    HttpRpcTransport untrusting(address(port), systemTrust);
    try {
        untrusting.call(request("Echo"));
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("No fue posible comunicarse con el servidor de aplicaciones "
                                 "127.0.0.1:%1: el certificado del servidor no es de confianza o no "
                                 "corresponde a 127.0.0.1")
                      .arg(port));
    }

    HttpRpcOptions plain;
    plain.readTimeoutMs = 5'000;
    HttpRpcTransport cleartext(address(port), plain);
    try {
        cleartext.call(request("Echo"));
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("No fue posible comunicarse con el servidor de aplicaciones 127.0.0.1:%1: ")
                .arg(port)))
            << e.what();
    }
    EXPECT_EQ(m_handler.started, 1); // only the trusted client reached the handler
}

TEST_F(TlsServer, unfinishedHandshakesHoldNoWorkerAndEndAtTheDeadline)
{
    RpcHttpServerOptions options = testOptions();
    options.certificateFile = m_cert;
    options.privateKeyFile = m_key;
    options.workerThreads = 1;
    options.requestTimeoutMs = 800;
    RpcHttpServer server(m_handler, options);
    const int port = server.listen(QStringLiteral("127.0.0.1"), 0);

    // Given connections that start a TLS handshake and never go on
    std::vector<std::unique_ptr<RawSocket>> stalled;
    for (int i = 0; i < 5; ++i) {
        stalled.push_back(std::make_unique<RawSocket>(port));
        ASSERT_TRUE(stalled.back()->send(QByteArray("\x16\x03\x01", 3))); // a record header, no more
    }

    // a trusted client is served all the same
    HttpRpcOptions trusting;
    trusting.caFile = m_cert;
    HttpRpcTransport secure(QStringLiteral("https://127.0.0.1:%1").arg(port), trusting);
    EXPECT_TRUE(secure.call(request("Echo")).ok);

    // and the stalled ones are closed at the request deadline
    bool closed = false;
    stalled.front()->receive(3'000, &closed);
    EXPECT_TRUE(closed);
}

TEST_F(TlsServer, refusesToListenWithoutAUsableCertificateAndKey)
{
    QString otherCert;
    QString otherKey;
    QTemporaryDir otherDir(QDir(test::testTempRoot()).filePath(QStringLiteral("tls-XXXXXX")));
    ASSERT_TRUE(test::writeSelfSignedCertificate(otherDir.path(), otherCert, otherKey));
    const QString missing = m_dir.filePath(QStringLiteral("missing.key"));

    const struct
    {
        QString cert;
        QString key;
        QString message;
    } cases[] = {
        {m_cert, missing,
         QStringLiteral("No fue posible leer el certificado o la clave TLS '%1'.").arg(missing)},
        {m_cert, QString(), QStringLiteral("No fue posible leer el certificado o la clave TLS ''.")},
        {m_cert, otherKey,
         QStringLiteral("No fue posible cargar el certificado '%1' con la clave '%2'.")
             .arg(m_cert, otherKey)},
    };
    for (const auto &c : cases) {
        RpcHttpServerOptions options = testOptions();
        options.certificateFile = c.cert;
        options.privateKeyFile = c.key;
        RpcHttpServer server(m_handler, options);
        try {
            server.listen(QStringLiteral("127.0.0.1"), 0);
            ADD_FAILURE() << "no exception for " << c.key.toStdString();
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_FALSE(server.isListening());
    }
}

// The wire is standard CBOR: Debian's python3-cbor2 builds a request, posts it with Python's own HTTP
// client and reads the reply, without any code of ours on its side.
TEST_F(HttpServer, independentCborImplementationTalksToTheServer)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(QUORVA_CBOR_OVER_HTTP_SCRIPT), QString::number(m_port)});
    ASSERT_TRUE(python.waitForFinished(30'000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString()
                                    << "\n(python3 with the cbor2 module is needed: Debian python3-cbor2)";
    const QStringList lines =
        QString::fromUtf8(python.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.at(0).toStdString(), "200 application/cbor");
    const std::string echoed = "[null,undefined,true,false,int(7),int(-2147483648),tag47102(int(2147483648)),"
                               "tag47102(int(-9223372036854775808)),tag47102(int(1099511627776)),float(1.5),"
                               "str(61c3b16f),str(),bytes(00ff),bytes(),[],[[int(1)],[]],tag47104(int(0)),"
                               "tag47104(int(-86400000)),tag47103(int(15000)),tag47101(int(3))]";
    EXPECT_EQ(lines.at(1).toStdString(), "{a:" + echoed + ",e:str(),ok:true,r:" + echoed + "}");
    EXPECT_EQ(lines.at(2).toStdString(), "400 application/cbor ok=false error=Solicitud no válida");
}

} // namespace
