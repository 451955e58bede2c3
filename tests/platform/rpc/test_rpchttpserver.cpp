#include "platform/core/exception.h"
#include "platform/rpc/cborcodec.h"
#include "platform/rpc/httprpctransport.h"
#include "platform/rpc/rpchttpserver.h"
#include "rpctestsupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>
#include <vector>

using namespace quorva;

namespace {

constexpr std::size_t smallLimit = 4096;

RpcHttpServerOptions testOptions()
{
    RpcHttpServerOptions options;
    options.workerThreads = 12; // more than the connections kept alive at once by any test
    options.maxRequestBytes = smallLimit;
    options.keepAliveSeconds = 1; // stop() waits for idle kept-alive connections at most this long
    options.readTimeoutMs = 5'000;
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

// Requests sent around our client, with the library's own, for what our client never sends.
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
    httplib::Client client("127.0.0.1", m_port);
    client.set_read_timeout(10, 0);
    const std::string method = c.method;
    const std::string body = c.body.toStdString();
    httplib::Result result = method == "GET"   ? client.Get(c.path)
                             : method == "PUT" ? client.Put(c.path, body, c.contentType)
                                               : client.Post(c.path, body, c.contentType);
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, c.status);
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/cbor");

    RpcReply reply;
    QString error;
    ASSERT_TRUE(CborCodec::decodeReply(QByteArray::fromStdString(result->body), reply, &error))
        << error.toStdString();
    EXPECT_FALSE(reply.ok);
    if (c.prefix) {
        EXPECT_TRUE(reply.error.startsWith(QString::fromUtf8(c.message))) << reply.error.toStdString();
    } else {
        EXPECT_EQ(reply.error, QString::fromUtf8(c.message));
    }
    EXPECT_TRUE(reply.error.contains(QLatin1String(c.detail))) << reply.error.toStdString();
    if (c.status == 405) {
        EXPECT_EQ(result->get_header_value("Allow"), "POST");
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
    httplib::Client client("127.0.0.1", m_port);
    const httplib::Result result =
        client.Post("/rpc", echoBody.toStdString(), "Application/CBOR; charset=binary");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    RpcReply reply;
    ASSERT_TRUE(CborCodec::decodeReply(QByteArray::fromStdString(result->body), reply));
    EXPECT_TRUE(reply.ok);
}

TEST_F(HttpServer, chunkedBodiesObeyTheSameLimit)
{
    // A chunked body declares no size, so only the server's own count can stop it.
    const auto send = [&](int chunks) {
        httplib::Client client("127.0.0.1", m_port);
        const std::string chunk(2000, 'x');
        return client.Post(
            "/rpc",
            [&, sent = 0](size_t, httplib::DataSink &sink) mutable {
                if (sent++ < chunks)
                    sink.write(chunk.data(), chunk.size());
                else
                    sink.done();
                return true;
            },
            cbor);
    };
    const httplib::Result over = send(3);
    ASSERT_TRUE(over) << httplib::to_string(over.error());
    EXPECT_EQ(over->status, 413);
    RpcReply reply;
    ASSERT_TRUE(CborCodec::decodeReply(QByteArray::fromStdString(over->body), reply));
    EXPECT_EQ(reply.error, QStringLiteral("La solicitud excede el tamaño máximo permitido (4096 bytes)."));

    const httplib::Result within = send(2);
    ASSERT_TRUE(within);
    EXPECT_EQ(within->status, 400); // read whole, then found not to be CBOR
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
