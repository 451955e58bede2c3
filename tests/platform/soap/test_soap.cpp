/*
 * Tests the SOAP client from the bytes it sends to the errors it reports. Most call tests pair a
 * client with a small HTTP peer in the same thread, which keeps the request and sends a prepared
 * reply, so both the request and the handling of odd replies can be checked. Other tests use the
 * XML reader and writer alone, and one starts the real reference service behind TLS. The fixture
 * creates the Qt application and registers the test contract before any of its tests, since
 * clients look up their operations by contract name.
 */
#include "platform/soap/soap.h"
#include "soaptestsupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <cmath>
#include <gtest/gtest.h>

using namespace quorva;
using namespace quorva::soap;
using namespace Qt::StringLiterals;

namespace {

const QString testNs = u"urn:quorva:test"_s;

// A loopback HTTP peer in the test's own thread: it records each request and answers with a canned reply
// (or never answers). The client's local event loop is what lets it run during a call.
class CannedPeer : public QObject
{
public:
    explicit CannedPeer(QByteArray reply)
        : m_reply(std::move(reply))
    {
        // Port 0 lets the system choose a free port. Listening starts in the constructor, so url()
        // gives a usable address as soon as the object exists.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    // A request can arrive in several pieces, and this handler runs for each, so
                    // the text is collected and examined again from the start. The buffer belongs
                    // to the peer, not to the socket: requests on further connections would be
                    // appended to it.
                    m_request += socket->readAll();
                    const qsizetype headerEnd = m_request.indexOf("\r\n\r\n");
                    // Null and empty differ here: a default QByteArray is null and means silence,
                    // while an empty but non-null one would count as a reply. The request has been
                    // stored by this point, so a silent peer can still show that it was reached.
                    if (headerEnd < 0 || m_reply.isNull())
                        return; // a null reply: the peer never answers
                    // Header names are case-insensitive. QByteArray::toLower changes ASCII letters
                    // only and keeps the size, so the position found is valid in the original text
                    // too.
                    const qsizetype lengthAt = m_request.toLower().indexOf("content-length:");
                    // 15 is the length of "content-length:". With "Content-Length: 42" at position
                    // 100 the line ends at 118, so mid(115, 3) gives " 42", and trimming leaves
                    // 42. A request without the header counts as having no body.
                    const qsizetype length =
                        lengthAt < 0
                            ? 0
                            : m_request
                                  .mid(lengthAt + 15, m_request.indexOf("\r\n", lengthAt) - lengthAt - 15)
                                  .trimmed()
                                  .toLongLong();
                    // The 4 covers the blank line after the headers. With headerEnd 200 and a
                    // length of 50, the reply waits until 254 bytes are there; answering sooner
                    // would leave the recorded body cut off.
                    if (m_request.size() < headerEnd + 4 + length)
                        return;
                    socket->write(m_reply);
                    // Closes only after the reply has been written out, unlike abort(), which
                    // would discard what is still waiting.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString url() const { return u"http://127.0.0.1:%1/svc"_s.arg(m_server.serverPort()); }
    const QByteArray &request() const { return m_request; }

private:
    QTcpServer m_server;
    QByteArray m_reply;
    QByteArray m_request;
};

QByteArray httpReply(const QByteArray &status, const QByteArray &contentType, const QByteArray &body)
{
    // The length is counted in bytes, so bodies with UTF-8 text such as "ñandú" get the right
    // value. "Connection: close" agrees with the peer, which hangs up after its reply.
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray soapBody(const QByteArray &inner)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
           "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>" +
           inner + "</soap:Body></soap:Envelope>";
}

void registerTestContract()
{
    // The registry is shared by the whole program, so the contract is registered once, however
    // often this is called.
    static bool done = false;
    if (done)
        return;
    done = true;
    InterfaceInfo info;
    info.name = u"TestContract"_s;
    info.ns = testNs;
    // The placeholder stands for the name of the operation: for Echo the header must read
    // "urn:quorva:test/Echo", as the request test checks.
    info.soapActionPattern = testNs + u"/%operationName%"_s;
    info.addOperation(u"Echo"_s, true);
    info.addOperation(u"Nothing"_s, false);
    SoapRegistry::instance().registerInterface(std::move(info));
}

class SoapTest : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite. Sockets and event loops need the application
    // object, so it comes first.
    static void SetUpTestSuite()
    {
        soaptest::ensureApplication();
        registerTestContract();
    }

    std::unique_ptr<SoapClient> client(const QString &url, int timeoutMs = 5000)
    {
        auto transport = std::make_shared<SoapTransport>();
        transport->setUrl(url);
        transport->setTimeout(timeoutMs);
        return std::make_unique<SoapClient>(transport, u"TestContract"_s);
    }

    // Turns the expected error into its text, so that tests can look for a part of it. Exceptions
    // of other types pass through and fail the test. The text returned when nothing was thrown
    // contains none of the expected phrases, so a call that wrongly succeeds fails the check as
    // well.
    static QString errorOf(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const ESoapError &e) {
            return e.message();
        }
        return u"<no error>"_s;
    }
};

TEST_F(SoapTest, RequestIsUtf8DocumentLiteralWithQuotedSoapAction)
{
    CannedPeer peer(
        httpReply("200 OK", "text/xml; charset=utf-8",
                  soapBody("<EchoResponse xmlns=\"urn:quorva:test\"><EchoResult>ñandú</EchoResult>"
                           "</EchoResponse>")));
    auto soap = client(peer.url());
    const XmlElement response = soap->call(u"Echo"_s, [](SoapWriter &w) {
        // The text mixes what XML must escape (<, &, >) with characters outside ASCII; the checks
        // below look at both the raw bytes and the value read back.
        w.writeText(testNs, u"Texto"_s, u"año <&> \"€\""_s);
        w.writeInt(testNs, u"Entero"_s, -2147483647 - 1);
        w.writeDouble(testNs, u"Numero"_s, 0.1);
        w.writeBool(testNs, u"Marca"_s, true);
        // The length is given because the data begins with a zero byte, where a plain C string
        // would end.
        w.writeBytes(testNs, u"Datos"_s, QByteArray("\0\xff\x10", 3));
        w.writeNil(testNs, u"Nada"_s);
    });
    EXPECT_EQ(soap->requiredResult(response, u"Echo"_s).text, u"ñandú"_s);

    const QByteArray &request = peer.request();
    EXPECT_TRUE(request.contains("SOAPAction: \"urn:quorva:test/Echo\"\r\n")) << request.constData();
    EXPECT_TRUE(request.toLower().contains("content-type: text/xml; charset=utf-8"));
    const QByteArray body = request.mid(request.indexOf("\r\n\r\n") + 4);
    EXPECT_TRUE(body.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << body.constData();
    EXPECT_TRUE(body.contains(u"año"_s.toUtf8())); // UTF-8 itself, not character references

    // Read back as a document: every parameter in the contract's namespace, in order, with its value.
    const XmlElement envelope = parseXml(body);
    EXPECT_EQ(envelope.ns, QString::fromLatin1(kEnvelopeNs));
    // The first child of Body is the operation element; its children are the parameters in the
    // order the callback wrote them.
    const XmlElement &echo = envelope.child(u"Body"_s)->children.at(0);
    EXPECT_EQ(echo.ns, testNs);
    EXPECT_EQ(echo.name, u"Echo"_s);
    QStringList names;
    for (const XmlElement &child : echo.children) {
        EXPECT_EQ(child.ns, testNs) << child.name.toStdString();
        names.append(child.name);
    }
    EXPECT_EQ(names, (QStringList{u"Texto"_s, u"Entero"_s, u"Numero"_s, u"Marca"_s, u"Datos"_s, u"Nada"_s}));
    EXPECT_EQ(echo.child(u"Texto"_s)->text, u"año <&> \"€\""_s);
    EXPECT_EQ(readInt(*echo.child(u"Entero"_s)), -2147483647 - 1);
    EXPECT_EQ(readDouble(*echo.child(u"Numero"_s)), 0.1);
    EXPECT_TRUE(readBool(*echo.child(u"Marca"_s)));
    EXPECT_EQ(readBytes(*echo.child(u"Datos"_s)), QByteArray("\0\xff\x10", 3));
    EXPECT_TRUE(echo.child(u"Nada"_s)->nil);
}

TEST_F(SoapTest, AnyTypeItemsKeepTheirTypes)
{
    // 1 << 40 is 1099511627776, too large for 32 bits, so the item must be marked "long" and not
    // "int".
    const VariantList values{
        Variant(42),     Variant(std::int64_t(1) << 40),    Variant(2.5), Variant(u"texto"_s), Variant(true),
        Variant::null(), Variant(QByteArray("\x01\x02", 2))};
    QByteArray xml;
    QXmlStreamWriter stream(&xml);
    // Declared before the start element, the two prefixes belong to Items. The type attributes of
    // the items refer to them, so the result can be parsed as a document of its own.
    stream.writeNamespace(QString::fromLatin1(kXsiNs), u"xsi"_s);
    stream.writeNamespace(QString::fromLatin1(kXsdNs), u"xsd"_s);
    stream.writeStartElement(testNs, u"Items"_s);
    SoapWriter writer(stream);
    for (const Variant &value : values)
        writer.writeAnyType(testNs, u"anyType"_s, value);
    stream.writeEndElement();

    const XmlElement items = parseXml(xml);
    ASSERT_EQ(items.children.size(), values.size());
    // Runs parallel to the values above. The empty entry belongs to the null, which is written
    // without a type.
    const char *types[] = {"int", "long", "double", "string", "boolean", "", "base64Binary"};
    for (int i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items.children[i].xsiType, QLatin1String(types[i]));
        const Variant back = readAnyType(items.children[i]);
        EXPECT_EQ(back.type(), values[i].type());
        EXPECT_TRUE(back.isIdentical(values[i]));
    }
    // Arrays have no form as a single anyType item. This stands last because the document has
    // already been read by then, so nothing the refused call might write can affect the checks
    // above.
    EXPECT_THROW(writer.writeAnyType(testNs, u"anyType"_s, Variant(VariantList{Variant(1)})), ESoapError);
}

TEST_F(SoapTest, ValuesThatAreNotOfTheirTypeAreRefused)
{
    // Each text is close to valid: trailing letters after digits, 2^32, which would wrap to 0 in
    // 32 bits, a decimal comma, an English word for a boolean, and a character outside the base64
    // alphabet.
    const struct
    {
        const char *text;
        std::function<void(const XmlElement &)> read;
    } cases[] = {
        {"12x", [](const XmlElement &e) { readInt(e); }},
        {"4294967296", [](const XmlElement &e) { readInt(e); }},
        {"1,5", [](const XmlElement &e) { readDouble(e); }},
        {"yes", [](const XmlElement &e) { readBool(e); }},
        {"AB$=", [](const XmlElement &e) { readBytes(e); }},
    };
    for (const auto &c : cases) {
        XmlElement element;
        element.name = u"Valor"_s;
        element.text = QString::fromLatin1(c.text);
        EXPECT_THROW(c.read(element), ESoapError) << c.text;
    }
    XmlElement number;
    number.text = u"1e-300"_s;
    // Very small values must not be taken for errors or rounded to zero.
    EXPECT_EQ(readDouble(number), 1e-300);
    // This number needs ten digits; a format with six significant ones would give 1.23457e+06. Its
    // fraction is exactly one eighth, so the double holds it without rounding.
    EXPECT_EQ(SoapWriter::formatDouble(1234567.125), u"1234567.125"_s);
    EXPECT_EQ(SoapWriter::formatDouble(NAN), u"NaN"_s);
}

TEST_F(SoapTest, RawXmlFragmentDeclaresItsNamespaces)
{
    // The prefix is declared on the outer element, which innerXml leaves out. A fragment that
    // merely copied the text would use a prefix nobody declares.
    const XmlElement result =
        parseXml("<r xmlns:a=\"urn:a\"><a:schema id=\"x\"><a:item>1</a:item></a:schema><plain>2</plain></r>");
    const QString fragment = result.innerXml();
    // On its own the fragment must still say which namespace "schema" is in.
    const XmlElement reparsed = parseXml(("<wrap>" + fragment + "</wrap>").toUtf8());
    ASSERT_EQ(reparsed.children.size(), 2u);
    EXPECT_EQ(reparsed.children[0].ns, u"urn:a"_s);
    EXPECT_EQ(reparsed.children[0].child(u"item"_s, u"urn:a"_s)->text, u"1"_s);
    EXPECT_EQ(reparsed.children[1].text, u"2"_s);
}

TEST_F(SoapTest, FaultBecomesAnErrorWithTheFaultText)
{
    // The fault comes with HTTP status 500, as SOAP 1.1 prescribes. The fault text has to win over
    // the plain status error, which the next test expects for a 500 with an HTML body.
    CannedPeer peer(httpReply("500 Internal Server Error", "text/xml; charset=utf-8",
                              soapBody("<soap:Fault><faultcode>soap:Server</faultcode>"
                                       "<faultstring>El caso 7 no existe</faultstring></soap:Fault>")));
    auto soap = client(peer.url());
    try {
        soap->call(u"Nothing"_s, {});
        // Reached only if the call returns; FAIL also leaves the test at once.
        FAIL() << "no fault";
    } catch (const ESoapFault &fault) {
        EXPECT_EQ(fault.message(), u"El caso 7 no existe"_s);
        EXPECT_EQ(fault.faultCode(), u"soap:Server"_s);
    }
}

TEST_F(SoapTest, RepliesThatAreNoAnswerGiveClearErrors)
{
    // The expected texts are parts of the messages. The cases separate the ways a reply can be
    // useless: well-formed but not SOAP, cut off, an HTTP error with or without readable text, an
    // answer to something else, and an empty body.
    const struct
    {
        QByteArray reply;
        const char *expected;
    } cases[] = {
        {httpReply("200 OK", "text/html", "<html><body>Bienvenido</body></html>"), "no es un mensaje SOAP"},
        {httpReply("200 OK", "text/xml", "<soap:Envelope"), "XML mal formado"},
        {httpReply("404 Not Found", "text/plain", "no such service"), "respondió HTTP 404: no such service"},
        {httpReply("500 Internal Server Error", "text/html", "<h1>boom</h1>"), "respondió HTTP 500"},
        {httpReply("200 OK", "text/xml", soapBody("<Otra xmlns=\"urn:quorva:test\"/>")),
         "en lugar de EchoResponse"},
        {httpReply("200 OK", "text/xml", soapBody("")), "llegó vacía"},
    };
    for (const auto &c : cases) {
        // A new peer for each case, because a peer has one fixed reply and keeps collecting
        // requests.
        CannedPeer peer(c.reply);
        auto soap = client(peer.url());
        const QString error = errorOf([&] { soap->call(u"Echo"_s, {}); });
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.expected))) << error.toStdString();
    }

    // A reply without the optional result reads as absent; a required one is an error.
    CannedPeer empty(httpReply("200 OK", "text/xml", soapBody("<EchoResponse xmlns=\"urn:quorva:test\"/>")));
    auto soap = client(empty.url());
    const XmlElement response = soap->call(u"Echo"_s, {});
    EXPECT_EQ(SoapClient::result(response, soap->operation(u"Echo"_s)), nullptr);
    EXPECT_THROW(soap->requiredResult(response, u"Echo"_s), ESoapError);
}

TEST_F(SoapTest, ServerThatNeverAnswersTimesOut)
{
    // The null reply makes the peer keep quiet. The braces are needed: with parentheses the line
    // would declare a function instead of an object.
    CannedPeer silent{QByteArray()};
    // The short limit keeps the test quick, and the same number must appear in the message.
    auto soap = client(silent.url(), 500);
    const QString error = errorOf([&] { soap->call(u"Echo"_s, {}); });
    EXPECT_TRUE(error.contains(u"no respondió en 500 ms"_s)) << error.toStdString();
    EXPECT_FALSE(silent.request().isEmpty()); // it was reached and kept quiet
}

TEST_F(SoapTest, UnreachableAndInvalidAddresses)
{
    // Listening and closing again yields a port that was free a moment ago, so the connection is
    // refused at once and no timeout has to pass.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    EXPECT_TRUE(errorOf([&] {
                    client(u"http://127.0.0.1:%1/x"_s.arg(port))->call(u"Echo"_s, {});
                }).contains(u"No se pudo comunicar con el servicio http://127.0.0.1:%1/x"_s.arg(port)));
    // An empty address, a scheme the transport does not handle and a text that is no URL must all
    // give the same message, which differs from the one for a failed connection.
    for (const QString &address : {u""_s, u"ftp://host/x"_s, u"no es una dirección"_s})
        EXPECT_TRUE(errorOf([&] {
                        client(address)->call(u"Echo"_s, {});
                    }).contains(u"Dirección de servicio inválida"_s))
            << address.toStdString();
    // No call is made here, so the exception must come from the constructor.
    EXPECT_THROW(SoapClient(nullptr, u"NoSuchContract"_s), ESoapError);
    EXPECT_THROW(client(u"http://127.0.0.1:1/"_s)->call(u"NoSuchOperation"_s, {}), ESoapError);
}

TEST_F(SoapTest, HttpsPeerIsCheckedAgainstKnownAuthorities)
{
    const QString folder = soaptest::scratchFolder();
    const soaptest::Certificate certificate = soaptest::makeThrowawayCertificate(folder);
    soaptest::ReferenceService service(folder, &certificate);
    const QString wsdl = service.workflowUrl() + u"?WSDL"_s;

    // Separate transports are used for the two halves, so trust added to the second cannot
    // influence the first. This one gets no extra authorities and must refuse the self-signed
    // certificate.
    SoapTransport unknown;
    unknown.setTimeout(10000);
    const QString error = errorOf([&] { unknown.exchange(wsdl, nullptr, {}); });
    EXPECT_TRUE(error.contains(u"No se pudo comunicar con el servicio https://127.0.0.1"_s))
        << error.toStdString();

    SoapTransport trusting;
    trusting.setTimeout(10000);
    // A self-signed certificate is its own issuer, so adding it as an authority completes the
    // chain. The address matches too, since the certificate names 127.0.0.1.
    trusting.addCaCertificates(certificate.certificates);
    EXPECT_EQ(trusting.exchange(wsdl, nullptr, {}).status, 200);
}

TEST(SoapWsdl, EndpointIsReadFromServiceAndPort)
{
    const QByteArray wsdl = "<definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\" "
                            "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\">"
                            "<service name=\"Other\"><port name=\"ServiceSoap\"><soap:address "
                            "location=\"http://wrong/\"/></port></service>"
                            "<service name=\"Service\"><port name=\"ServiceSoap12\"><soap:address "
                            "location=\"http://wrong12/\"/></port>"
                            "<port name=\"ServiceSoap\"><soap:address "
                            "location=\"http://right/WSWF/Service.asmx\"/></port></service>"
                            "</definitions>";
    EXPECT_EQ(endpointFromWsdl(wsdl, u"Service"_s, u"ServiceSoap"_s), u"http://right/WSWF/Service.asmx"_s);
    EXPECT_THROW(endpointFromWsdl(wsdl, u"Service"_s, u"Missing"_s), ESoapError);
    // The unclosed tag is not well-formed XML, so the parsing error must also arrive as an
    // ESoapError.
    EXPECT_THROW(endpointFromWsdl("<html>", u"Service"_s, u"ServiceSoap"_s), ESoapError);
}

} // namespace
