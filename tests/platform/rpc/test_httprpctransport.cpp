/*
 * Sends calls through an HTTP transport to a server on the loopback address and checks what comes
 * back. A request travels from the transport to the server, on to the test handler and back as a
 * reply, so both encodings and the HTTP layer are exercised together. A refusal by the handler
 * arrives as a reply with ok false, while a silent or unreachable server raises an Exception. The
 * suites built on the shared fixture reuse one handler, server and transport; the time-out and
 * connection tests make their own transport. Address parsing is checked without any network.
 */
#include "platform/core/exception.h"
#include "platform/rpc/cborcodec.h"
#include "platform/rpc/httprpctransport.h"
#include "platform/rpc/rpchttpserver.h"
#include "rpctestsupport.h"

#include <chrono>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quorva;

namespace {

// Builds a call to one fixed class name, so a test states just the method, the arguments and, when
// it matters, a session. The defaults give an empty argument list and a null session.
RpcRequest request(const char *method, VariantList args = {}, QString session = QString())
{
    return {QStringLiteral("QNmEasig.QNmEasigDmr"), QString::fromLatin1(method), std::move(session),
            std::move(args)};
}

// One server for the whole suite: the cases only read from it.
class OverHttp : public testing::Test
{
public:
    // Runs before the first test of a suite. VariantOverHttp inherits it, so that suite builds a
    // fresh trio and overwrites the static pointers.
    static void SetUpTestSuite()
    {
        s_handler = new test::TestHandler;
        s_server = new RpcHttpServer(*s_handler);
        // Port 0 asks the system for a free port, and listen returns the one it got. The transport
        // must therefore be made after this call, because its address contains that port.
        const int port = s_server->listen(QStringLiteral("127.0.0.1"), 0);
        s_transport = new HttpRpcTransport(QStringLiteral("127.0.0.1:%1").arg(port));
    }

    static void TearDownTestSuite()
    {
        // Reverse order of construction: the server was built on the handler, so the handler is
        // deleted after it.
        delete s_transport;
        delete s_server;
        delete s_handler;
    }

protected:
    static test::TestHandler *s_handler;
    static RpcHttpServer *s_server;
    static HttpRpcTransport *s_transport;
};

// Null until SetUpTestSuite runs, so the pointers are usable only inside tests of these suites.
test::TestHandler *OverHttp::s_handler = nullptr;
RpcHttpServer *OverHttp::s_server = nullptr;
HttpRpcTransport *OverHttp::s_transport = nullptr;

struct ValueCase
{
    // Becomes the suffix of the test name, so it must be unique in the table and hold only
    // characters that GoogleTest accepts there.
    const char *name;
    Variant value;
};

class VariantOverHttp : public OverHttp, public testing::WithParamInterface<ValueCase>
{
};

// Echo hands its arguments back twice, as the reply's args and as an array in its result, so one
// call checks both paths. The second argument, "after", follows the tested value in the stream: if
// that value were read too long or too short, "after" would not come back intact.
TEST_P(VariantOverHttp, comesBackAsTheSameTypeAndValueInResultAndArgs)
{
    const Variant &value = GetParam().value;
    const RpcReply reply = s_transport->call(request("Echo", {value, Variant("after")}));
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    // Fatal on purpose, since the at() calls below need both elements.
    ASSERT_EQ(reply.args.size(), 2);
    EXPECT_TRUE(reply.args.at(0).isIdentical(value)) << reply.args.at(0).debugText().toStdString();
    EXPECT_TRUE(reply.args.at(1).isIdentical(Variant("after")));
    EXPECT_TRUE(reply.result.isIdentical(Variant{value, Variant("after")}))
        << reply.result.debugText().toStdString();

    // A caller that reads the result from its bytes gets them as they came, and the arguments as values.
    RpcRequest keeping = request("Echo", {value, Variant("after")});
    // With this flag the transport leaves result empty and puts the undecoded bytes in
    // encodedResult.
    keeping.replyEncoded = true;
    const RpcReply kept = s_transport->call(keeping);
    ASSERT_TRUE(kept.ok) << kept.error.toStdString();
    EXPECT_TRUE(kept.result.isEmpty());
    // Encoding the first call's decoded result must give the bytes of the second call. Hex keeps a
    // mismatch readable in the failure output.
    EXPECT_EQ(kept.encodedResult.toHex(), CborCodec::encodeVariant(reply.result).toHex());
    EXPECT_TRUE(Variant(kept.args).isIdentical(Variant(reply.args)));
}

// Several rows guard against a value sliding into a neighbouring type: Int64Small is 7, which
// would fit a narrower integer, and DoubleEmployeeId is a whole number that must stay a double.
// Null and unassigned are separate values and must not merge. BinaryBytes passes its length, 6,
// because its first byte is zero and would otherwise end the string.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, VariantOverHttp,
    testing::Values(
        ValueCase{"Unassigned", Variant()}, ValueCase{"Null", Variant::null()},
        ValueCase{"NullAndUnassignedInOneArray", Variant{Variant::null(), Variant(), Variant::null()}},
        ValueCase{"True", Variant(true)}, ValueCase{"False", Variant(false)},
        ValueCase{"Int16", Variant(std::int16_t(-32768))},
        ValueCase{"Int32Min", Variant(std::numeric_limits<int>::min())},
        ValueCase{"Int32Max", Variant(std::numeric_limits<int>::max())},
        ValueCase{"Int64Small", Variant(std::int64_t(7))},
        ValueCase{"Int64Min", Variant(std::numeric_limits<std::int64_t>::min())},
        ValueCase{"Int64Max", Variant(std::numeric_limits<std::int64_t>::max())},
        ValueCase{"DoubleEmployeeId", Variant(79123456.0)}, ValueCase{"DoubleFraction", Variant(-0.1)},
        ValueCase{"Currency", Variant(Currency{-123456789})},
        ValueCase{"CurrencyMax", Variant(Currency{std::numeric_limits<std::int64_t>::max()})},
        ValueCase{"ZeroDate", Variant(DateTime())},
        ValueCase{"DateBeforeZero", Variant(DateTime::encode(1899, 12, 29, 6))},
        ValueCase{"DateToTheMillisecond", Variant(DateTime::encode(2024, 2, 29, 23, 59, 59, 999))},
        ValueCase{"EmptyText", Variant(QString())},
        ValueCase{"SpanishText", Variant(QStringLiteral("Asignación de Jefaturas – Ñandú"))},
        ValueCase{"EmptyBytes", Variant(QByteArray())},
        ValueCase{"BinaryBytes", Variant(QByteArray("\x00\x01\xfe\xff\r\n", 6))},
        ValueCase{"EmptyArray", Variant::array(0)},
        ValueCase{"NestedArrays",
                  Variant{Variant::array(0), Variant{Variant{1, Variant(DateTime())}, Variant()},
                          Variant{Variant::null()}}}),
    [](const testing::TestParamInfo<ValueCase> &row) { return std::string(row.param.name); });

// Increment changes its arguments on the server, and the reply carries the whole list back: 41
// returns as 42 and "hola" as "hola!", next to a separate result of true.
TEST_F(OverHttp, byReferenceArgumentsComeBackChanged)
{
    const RpcReply reply = s_transport->call(request("Increment", {41, QStringLiteral("hola")}));
    ASSERT_TRUE(reply.ok);
    EXPECT_TRUE(reply.result.isIdentical(Variant(true)));
    ASSERT_EQ(reply.args.size(), 2);
    EXPECT_TRUE(reply.args.at(0).isIdentical(Variant(42)));
    EXPECT_TRUE(reply.args.at(1).isIdentical(Variant(QStringLiteral("hola!"))));
}

TEST_F(OverHttp, sessionTokensTravelBothWays)
{
    // The token arrives in the reply's session, not in its result, and the caller must put it into
    // the next request itself.
    const RpcReply login = s_transport->call(request("Login", {QStringLiteral("ana")}));
    ASSERT_TRUE(login.ok);
    EXPECT_EQ(login.session, QStringLiteral("tok-ana"));
    const RpcReply who = s_transport->call(request("Whoami", {}, login.session));
    EXPECT_TRUE(
        who.result.isIdentical(Variant{QStringLiteral("QNmEasig.QNmEasigDmr"), QStringLiteral("tok-ana")}));
    // A request without a token gets a reply without one, even though the same transport has just
    // carried a login.
    EXPECT_TRUE(s_transport->call(request("Whoami")).session.isEmpty());
}

TEST_F(OverHttp, aRefusalIsAReplyAndTheRawBytesAreKept)
{
    QByteArray raw;
    // The optional second argument receives the reply's bytes. Decoding them again below must
    // yield the same error text, which shows that they are the complete reply, kept for a refusal
    // too.
    const RpcReply reply = s_transport->call(request("Refuse"), &raw);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, QStringLiteral("Acceso denegado"));
    RpcReply again;
    ASSERT_TRUE(CborCodec::decodeReply(raw, again));
    EXPECT_EQ(again.error, reply.error);
}

TEST(HttpRpcTransport, aServerThatStopsAnsweringIsATimeOutNotAHang)
{
    test::SilentPeer peer;
    // Without a port there is nothing to connect to, so the test stops here.
    ASSERT_NE(peer.port(), 0);
    HttpRpcOptions options;
    options.readTimeoutMs = 300;
    HttpRpcTransport transport(QStringLiteral("127.0.0.1:%1").arg(peer.port()), options);

    // A steady clock, so that a change of the system time cannot distort the measured span.
    const auto started = std::chrono::steady_clock::now();
    try {
        transport.call(request("Echo"));
        // Reached only if the call returns normally. It records a failure, so a missing exception
        // cannot pass unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("No fue posible comunicarse con el servidor de aplicaciones "
                                 "127.0.0.1:%1: se agotó el tiempo de espera de la respuesta (300 ms)")
                      .arg(peer.port()));
    }
    // A bound against hanging, far above the time-out, not a measure of speed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(HttpRpcTransport, anUnreachableServerIsATransportFailure)
{
    // With no listener on the port the connection itself fails, and the message ends differently
    // from the one for a time-out.
    const int port = test::unusedLoopbackPort();
    HttpRpcTransport transport(QStringLiteral("127.0.0.1:%1").arg(port));
    try {
        transport.call(request("Echo"));
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("No fue posible comunicarse con el servidor de aplicaciones "
                                              "127.0.0.1:%1: no se pudo establecer la conexión")
                                   .arg(port));
    }
}

struct AddressCase
{
    const char *name;
    const char *address;
    bool tlsWithoutScheme;
    // When this is null, the port and tls of the row are not looked at.
    const char *host; // nullptr: invalid
    int port;
    bool tls;
};

class AddressParsing : public testing::TestWithParam<AddressCase>
{
};

TEST_P(AddressParsing, readsHostPortAndScheme)
{
    const AddressCase &c = GetParam();
    const QString address = QString::fromUtf8(c.address);
    if (!c.host) {
        try {
            HttpRpcTransport::parseAddress(address, c.tlsWithoutScheme);
            ADD_FAILURE() << "accepted";
        } catch (const Exception &e) {
            // The message quotes the address as it was given, not just the part that was refused.
            EXPECT_EQ(e.message(),
                      QStringLiteral("Dirección del servidor de aplicaciones no válida: '%1'").arg(address));
        }
        return;
    }
    const HttpRpcTransport::Endpoint ep = HttpRpcTransport::parseAddress(address, c.tlsWithoutScheme);
    EXPECT_EQ(ep.host, QString::fromUtf8(c.host));
    EXPECT_EQ(ep.port, c.port);
    EXPECT_EQ(ep.tls, c.tls);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressParsing,
    testing::Values(AddressCase{"BareHost", "appserver", false, "appserver", 8211, false},
                    AddressCase{"HostAndPort", "10.0.0.5:9000", false, "10.0.0.5", 9000, false},
                    AddressCase{"TlsWithoutScheme", "appserver:9000", true, "appserver", 9000, true},
                    AddressCase{"HttpSchemeDefaultsTo80", "http://appserver", true, "appserver", 80, false},
                    AddressCase{"HttpsSchemeWithSlash", "HTTPS://appserver:8443/", false, "appserver", 8443,
                                true},
                    AddressCase{"BracketedIpv6", "[::1]:8300", false, "::1", 8300, false},
                    AddressCase{"BareIpv6", "fe80::1", false, "fe80::1", 8211, false},
                    AddressCase{"Empty", "", false, nullptr, 0, false},
                    AddressCase{"EmptyPort", "appserver:", false, nullptr, 0, false},
                    AddressCase{"PortZero", "appserver:0", false, nullptr, 0, false},
                    AddressCase{"PortTooLarge", "appserver:65536", false, nullptr, 0, false},
                    AddressCase{"PortNotNumeric", "appserver:80a", false, nullptr, 0, false},
                    AddressCase{"OtherScheme", "ftp://appserver", false, nullptr, 0, false},
                    AddressCase{"UnclosedBracket", "[::1:8300", false, nullptr, 0, false},
                    AddressCase{"JunkAfterBracket", "[::1]8300", false, nullptr, 0, false},
                    AddressCase{"UserInfo", "ana@appserver", false, nullptr, 0, false},
                    AddressCase{"Path", "appserver/rpc", false, nullptr, 0, false}),
    [](const testing::TestParamInfo<AddressCase> &row) { return std::string(row.param.name); });

} // namespace
