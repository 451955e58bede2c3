/*
 * Makes SOAP 1.1 calls over HTTP and converts values to and from their XML text.
 * SoapClient::call() looks up the operation in its registered interface, has the caller's function
 * write the parameters through a SoapWriter, posts the envelope through SoapTransport and returns
 * the first element of the reply's body as an XmlElement tree. requiredResult() then picks the
 * result out of that tree, and the read functions turn its text into values. An interface must be
 * registered before a SoapClient for it is constructed, since the constructor looks it up. Errors
 * found here are thrown as ESoapError, and a fault sent by the service as ESoapFault.
 */
#include "platform/soap/soap.h"

#include "platform/core/datetime.h"
#include "platform/core/inifile.h"
#include "platform/core/paths.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>
#include <cmath>
#include <limits>

namespace quorva::soap {

namespace {

// Built during static initialisation, so initialisers in other source files cannot count on these
// being ready.
const QString envelopeNs = QString::fromLatin1(kEnvelopeNs);
const QString xsiNs = QString::fromLatin1(kXsiNs);
const QString xsdNs = QString::fromLatin1(kXsdNs);

// Expects the reader on a start tag and leaves it on the matching end tag. Each recursive call
// consumes its child's end tag, so an end tag seen in this loop is the element's own. On malformed
// XML the loop stops early and a partial element is returned, so the caller must check the reader
// for errors.
XmlElement readElement(QXmlStreamReader &reader)
{
    XmlElement element;
    element.ns = reader.namespaceUri().toString();
    element.name = reader.name().toString();
    for (const QXmlStreamAttribute &attribute : reader.attributes()) {
        const QString ns = attribute.namespaceUri().toString();
        const QString name = attribute.name().toString();
        if (ns == xsiNs && name == QLatin1String("nil"))
            element.nil =
                attribute.value() == QLatin1String("true") || attribute.value() == QLatin1String("1");
        if (ns == xsiNs && name == QLatin1String("type")) {
            const QString value = attribute.value().toString();
            // Keeps the part after the prefix: "xsd:int" has its colon at 3 and gives "int".
            // Without a colon indexOf() returns -1 and the whole value stays.
            element.xsiType = value.mid(value.indexOf(u':') + 1);
        }
        // Stored as "{namespace}name", or "{}name" without a namespace. writeElement() and
        // endpointFromWsdl() take this form apart, so the three must change together.
        element.attributes.append({QStringLiteral("{%1}%2").arg(ns, name), attribute.value().toString()});
    }
    // Text may arrive in several pieces, for instance around a comment, so they are joined. A
    // childless element keeps its blanks, because they may belong to a string value; the numeric
    // readers trim for themselves.
    QString text;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement)
            element.children.push_back(readElement(reader));
        else if (token == QXmlStreamReader::Characters)
            text += reader.text();
        else if (token == QXmlStreamReader::EndElement)
            break;
    }
    // Whitespace between child elements is layout, not content.
    element.text = element.children.empty() ? text : text.trimmed();
    return element;
}

void writeElement(QXmlStreamWriter &xml, const XmlElement &element)
{
    xml.writeStartElement(element.ns, element.name);
    for (const auto &[qualified, value] : element.attributes) {
        // For "{urn:a}b" the brace is at 6, so the namespace is the 5 characters from 1, "urn:a",
        // and the name is "b".
        const qsizetype close = qualified.indexOf(u'}');
        const QString ns = qualified.mid(1, close - 1);
        const QString name = qualified.mid(close + 1);
        if (ns.isEmpty())
            xml.writeAttribute(name, value);
        else
            xml.writeAttribute(ns, name, value);
    }
    // Text is written for childless elements; one with children is written as its children alone.
    if (element.children.empty()) {
        xml.writeCharacters(element.text);
    } else {
        for (const XmlElement &child : element.children)
            writeElement(xml, child);
    }
    xml.writeEndElement();
}

// All three values go into a single arg() call, so a "%2" inside the element's text is not taken
// for a placeholder.
[[noreturn]] void badValue(const XmlElement &element, const char *type)
{
    throw ESoapError(QStringLiteral("El valor \"%1\" del elemento %2 no es de tipo %3")
                         .arg(element.text.left(80), element.name, QLatin1String(type)));
}

QString describeAddress(const QString &address)
{
    // Only scheme, host, port and path: a query or user part may carry what no message should show.
    const QUrl url(address);
    return url.isValid() ? url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
                         : address.left(120);
}

} // namespace

// Looks at direct children and returns the first match, or null. A null namespaceUri matches any
// namespace. The pointer leads into children, so it lasts only as long as this element and that
// list stay unchanged.
const XmlElement *XmlElement::child(const QString &localName, const QString &namespaceUri) const
{
    for (const XmlElement &element : children)
        if (element.name == localName && (namespaceUri.isNull() || element.ns == namespaceUri))
            return &element;
    return nullptr;
}

// Gives the markup of the children, so an element holding just text yields an empty string. The
// writer picks the namespace prefixes itself, and they may differ from those received.
QString XmlElement::innerXml() const
{
    QString out;
    QXmlStreamWriter xml(&out);
    for (const XmlElement &element : children)
        writeElement(xml, element);
    return out;
}

XmlElement parseXml(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            XmlElement root = readElement(reader);
            // Anything after the root other than comments and blanks makes the document malformed.
            while (!reader.atEnd())
                reader.readNext();
            // An error may have cut readElement() short, so the tree is returned only after the
            // rest of the document has been read without one.
            if (reader.hasError())
                break;
            return root;
        }
    }
    if (reader.hasError())
        throw ESoapError(QStringLiteral("XML mal formado (línea %1, columna %2): %3")
                             .arg(reader.lineNumber())
                             .arg(reader.columnNumber())
                             .arg(reader.errorString()));
    throw ESoapError(QStringLiteral("El documento XML está vacío"));
}

// Like the other typed readers, this does not look at nil, so callers test that first, as
// readAnyType() and requiredResult() do. A number out of range fails instead of wrapping:
// 2147483648 is an error here.
std::int32_t readInt(const XmlElement &element)
{
    bool ok = false;
    const int value = element.text.trimmed().toInt(&ok);
    if (!ok)
        badValue(element, "int");
    return value;
}

std::int64_t readInt64(const XmlElement &element)
{
    bool ok = false;
    const qlonglong value = element.text.trimmed().toLongLong(&ok);
    if (!ok)
        badValue(element, "long");
    return value;
}

double readDouble(const XmlElement &element)
{
    const QString text = element.text.trimmed();
    // XML Schema's spellings of the special values, the same ones formatDouble() writes.
    if (text == QLatin1String("NaN"))
        return std::numeric_limits<double>::quiet_NaN();
    if (text == QLatin1String("INF"))
        return std::numeric_limits<double>::infinity();
    if (text == QLatin1String("-INF"))
        return -std::numeric_limits<double>::infinity();
    bool ok = false;
    // The C locale keeps the point as decimal separator whatever the regional settings are.
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok)
        badValue(element, "double");
    return value;
}

bool readBool(const XmlElement &element)
{
    const QString text = element.text.trimmed();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    // badValue() does not return, so no value is needed after it. Case counts: "True" ends up
    // here.
    badValue(element, "boolean");
}

QByteArray readBytes(const XmlElement &element)
{
    QByteArray compact = element.text.toLatin1();
    // Base64 in XML is often broken into lines, and the strict decoding below would treat the
    // blanks as errors.
    compact.replace(' ', "").replace('\n', "").replace('\r', "").replace('\t', "");
    auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        badValue(element, "base64Binary");
    return *decoded;
}

Variant readAnyType(const XmlElement &element)
{
    // Tested before the type, because a nil element has no text to convert even when it names one.
    if (element.nil)
        return Variant::null();
    const QString &type = element.xsiType;
    if (type == QLatin1String("int") || type == QLatin1String("short") || type == QLatin1String("byte") ||
        type == QLatin1String("unsignedShort") || type == QLatin1String("unsignedByte"))
        return Variant(readInt(element));
    // unsignedInt reaches 4294967295, beyond an Int32, so it is read as 64 bits; unsignedShort
    // above stops at 65535 and fits. An "integer" has no limit in XML Schema, and one beyond 64
    // bits is refused.
    if (type == QLatin1String("long") || type == QLatin1String("integer") ||
        type == QLatin1String("unsignedInt"))
        return Variant(readInt64(element));
    if (type == QLatin1String("double") || type == QLatin1String("float") || type == QLatin1String("decimal"))
        return Variant(readDouble(element));
    if (type == QLatin1String("boolean"))
        return Variant(readBool(element));
    if (type == QLatin1String("base64Binary"))
        return Variant(readBytes(element));
    if (type == QLatin1String("dateTime")) {
        const QDateTime value = QDateTime::fromString(element.text.trimmed(), Qt::ISODateWithMs);
        if (!value.isValid())
            badValue(element, "dateTime");
        return Variant(DateTime::fromQDateTime(value));
    }
    // Strings, elements without a type and types not listed above all come out as text, with their
    // blanks kept.
    return Variant(element.text);
}

// ----------------------------------------------------------------------------------------------------
// SoapWriter
// ----------------------------------------------------------------------------------------------------

void SoapWriter::startElement(const QString &ns, const QString &name)
{
    // Pair each call with endElement(). An end call closes the innermost open element, so a
    // missing one would leave whatever envelope() writes next a level too deep.
    m_xml.writeStartElement(ns, name);
}

void SoapWriter::endElement()
{
    m_xml.writeEndElement();
}

void SoapWriter::writeText(const QString &ns, const QString &name, const QString &value)
{
    m_xml.writeTextElement(ns, name, value);
}

void SoapWriter::writeInt(const QString &ns, const QString &name, std::int32_t value)
{
    m_xml.writeTextElement(ns, name, QString::number(value));
}

void SoapWriter::writeInt64(const QString &ns, const QString &name, std::int64_t value)
{
    m_xml.writeTextElement(ns, name, QString::number(value));
}

void SoapWriter::writeDouble(const QString &ns, const QString &name, double value)
{
    m_xml.writeTextElement(ns, name, formatDouble(value));
}

void SoapWriter::writeBool(const QString &ns, const QString &name, bool value)
{
    m_xml.writeTextElement(ns, name, value ? QStringLiteral("true") : QStringLiteral("false"));
}

void SoapWriter::writeBytes(const QString &ns, const QString &name, const QByteArray &value)
{
    m_xml.writeTextElement(ns, name, QString::fromLatin1(value.toBase64()));
}

void SoapWriter::writeNil(const QString &ns, const QString &name)
{
    m_xml.writeStartElement(ns, name);
    m_xml.writeAttribute(xsiNs, QStringLiteral("nil"), QStringLiteral("true"));
    m_xml.writeEndElement();
}

void SoapWriter::writeAnyType(const QString &ns, const QString &name, const Variant &value)
{
    const auto typed = [&](const char *type, const QString &text) {
        m_xml.writeStartElement(ns, name);
        // The "xsd:" here is plain text inside an attribute value, which the XML writer does not
        // manage. It has a meaning only because envelope() declares that prefix.
        m_xml.writeAttribute(xsiNs, QStringLiteral("type"), QStringLiteral("xsd:") + QLatin1String(type));
        m_xml.writeCharacters(text);
        m_xml.writeEndElement();
    };
    switch (value.type()) {
    // Both become nil, so the difference is lost on the way: readAnyType() returns Null for
    // either.
    case VarType::Empty:
    case VarType::Null:
        writeNil(ns, name);
        break;
    case VarType::Bool:
        typed("boolean", value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        break;
    case VarType::Int16:
        typed("short", QString::number(value.toInt()));
        break;
    case VarType::Int32:
        typed("int", QString::number(value.toInt()));
        break;
    case VarType::Int64:
        typed("long", QString::number(value.toInt64()));
        break;
    case VarType::Double:
    // Currency travels as a double, and readAnyType() gives it back as a Double.
    case VarType::Currency:
        typed("double", formatDouble(value.toDouble()));
        break;
    case VarType::String:
        typed("string", value.toString());
        break;
    case VarType::DateTime:
        typed("dateTime", value.toDateTime().toQDateTime().toString(Qt::ISODateWithMs));
        break;
    case VarType::Bytes:
        typed("base64Binary", QString::fromLatin1(value.toBytes().toBase64()));
        break;
    case VarType::Array:
        // send() builds the envelope before it posts, so throwing here means that no request goes
        // out.
        throw ESoapError(QStringLiteral("Un arreglo no puede enviarse como elemento %1").arg(name));
    }
}

QString SoapWriter::formatDouble(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Writes the fewest digits that read back as the same double: 0.1 stays "0.1" and does not
    // become 0.10000000000000001.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// ----------------------------------------------------------------------------------------------------
// Registry
// ----------------------------------------------------------------------------------------------------

OperationInfo &InterfaceInfo::addOperation(const QString &operationName, bool hasResult,
                                           const QString &resultNs)
{
    OperationInfo info;
    info.name = operationName;
    info.requestNs = ns;
    info.soapAction = QString(soapActionPattern).replace(QLatin1String("%operationName%"), operationName);
    info.hasResult = hasResult;
    if (hasResult) {
        info.resultName = operationName + QStringLiteral("Result");
        // Without a namespace of its own the result is looked for in the interface's.
        info.resultNs = resultNs.isEmpty() ? ns : resultNs;
    }
    // Must come before the assignment below, which creates the entry. Adding an operation again
    // replaces its description but keeps its place in the order.
    if (!operations.count(operationName))
        operationOrder.append(operationName);
    // The reference lets the caller adjust fields not set here, such as bare and bareElement. That
    // has to happen before registerInterface(), which stores the description as const.
    return operations[operationName] = info;
}

SoapRegistry &SoapRegistry::instance()
{
    // Created on first use, so it can be called from static initialisers in any order.
    static SoapRegistry registry;
    return registry;
}

void SoapRegistry::registerInterface(InterfaceInfo info)
{
    std::lock_guard lock(m_mutex);
    // Copied first because the next statement moves info away. Registering a name again replaces
    // the entry, while holders of the earlier pointer keep the description they have.
    const QString name = info.name;
    m_interfaces[name] = std::make_shared<const InterfaceInfo>(std::move(info));
}

void SoapRegistry::registerType(TypeInfo info)
{
    std::lock_guard lock(m_mutex);
    const QString name = info.name;
    m_types[name] = std::make_shared<const TypeInfo>(std::move(info));
}

std::shared_ptr<const InterfaceInfo> SoapRegistry::interface(const QString &name) const
{
    // The lock covers just the lookup; the shared pointer keeps the description alive afterwards,
    // even if the name is registered again. An unknown name gives null.
    std::lock_guard lock(m_mutex);
    const auto it = m_interfaces.find(name);
    return it == m_interfaces.end() ? nullptr : it->second;
}

std::shared_ptr<const TypeInfo> SoapRegistry::type(const QString &name) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_types.find(name);
    return it == m_types.end() ? nullptr : it->second;
}

QStringList SoapRegistry::interfaceNames() const
{
    std::lock_guard lock(m_mutex);
    QStringList names;
    for (const auto &entry : m_interfaces)
        names.append(entry.first);
    return names;
}

// ----------------------------------------------------------------------------------------------------
// Transport
// ----------------------------------------------------------------------------------------------------

int defaultTimeout()
{
    const IniFile settings(Paths::fromSuitePath(QStringLiteral("c:\\Quorva\\Version\\textos.ini")));
    const int value = settings.readInteger(QStringLiteral("SOAP"), QStringLiteral("TimeOut"), 30000);
    // Milliseconds. Zero or less falls back to 30000, since a timer of 0 would fire at once and
    // abort the call.
    return value > 0 ? value : 30000;
}

SoapTransport::SoapTransport()
    : m_timeoutMs(defaultTimeout())
{}

SoapTransport::~SoapTransport() = default;

// Takes effect only while no WSDL location is set, because endpoint() prefers that one.
void SoapTransport::setUrl(const QString &endpoint)
{
    m_url = endpoint;
    m_resolvedEndpoint.clear();
}

void SoapTransport::setWsdlLocation(const QString &location)
{
    m_wsdlLocation = location;
    m_resolvedEndpoint.clear();
}

void SoapTransport::addCaCertificates(const QList<QSslCertificate> &certificates)
{
    m_caCertificates.append(certificates);
}

QNetworkAccessManager &SoapTransport::manager()
{
    // Created at the first exchange, so a transport can be constructed before the Qt application
    // exists. The manager belongs to the thread that creates it, and later calls must come from
    // that thread.
    if (!m_manager) {
        m_manager = std::make_unique<QNetworkAccessManager>();
        // A SOAP call goes where its address says; a system proxy setting must not reroute it silently.
        m_manager->setProxy(QNetworkProxy::NoProxy);
    }
    return *m_manager;
}

// Sends one request and waits for its reply in a local event loop, so the call looks synchronous.
// A null body means GET, which endpoint() uses to fetch the WSDL; otherwise it is a POST.
SoapTransport::Reply SoapTransport::exchange(const QString &address, const QByteArray *body,
                                             const QString &soapAction)
{
    if (!QCoreApplication::instance())
        throw ESoapError(QStringLiteral("El cliente SOAP necesita una aplicación Qt en ejecución"));
    const QUrl url(address.trimmed());
    const QString scheme = url.scheme().toLower();
    // Qt's manager would also accept other schemes, such as file, so the scheme is limited here.
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw ESoapError(QStringLiteral("Dirección de servicio inválida: \"%1\"").arg(address.left(200)));

    QNetworkRequest request(url);
    if (scheme == QLatin1String("https")) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        // Added to the authorities of the default configuration, not put in their place.
        if (!m_caCertificates.isEmpty())
            configuration.addCaCertificates(m_caCertificates);
        request.setSslConfiguration(configuration);
    }
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=utf-8"));
        request.setRawHeader("SOAPAction", '"' + soapAction.toUtf8() + '"');
    }

    QNetworkReply *reply = body ? manager().post(request, *body) : manager().get(request);
    // The manager leaves deleting the reply to its caller; the owner does it on each way out, the
    // throws included.
    std::unique_ptr<QNetworkReply> owner(reply);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    bool timedOut = false;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        // Set before abort(), which makes the reply emit finished() and so ends the loop.
        timedOut = true;
        reply->abort();
    });
    timer.start(m_timeoutMs);
    // A reply that is already finished would not emit the signal again to end the loop. User input
    // stays queued meanwhile, so a click cannot start a second call, but timers and other events
    // still run and may enter the caller's code.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();

    // Comes before the general error check, because abort() also leaves an error on the reply and
    // the message would then not mention the timeout.
    if (timedOut)
        throw ESoapError(QStringLiteral("El servicio %1 no respondió en %2 ms")
                             .arg(describeAddress(address))
                             .arg(m_timeoutMs));
    Reply result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    result.body = reply->readAll();
    // Qt also reports HTTP statuses such as 500 as errors, yet their body may hold a SOAP fault.
    // Only a failure without any status is thrown here; post() and endpoint() judge the rest.
    if (reply->error() != QNetworkReply::NoError && result.status == 0)
        throw ESoapError(QStringLiteral("No se pudo comunicar con el servicio %1: %2")
                             .arg(describeAddress(address), reply->errorString()));
    return result;
}

// Follows service, port and address by name and returns the address's location. The address must
// be in the SOAP 1.1 binding namespace, so a port that offers another binding is passed over and
// the search ends in the error below.
QString endpointFromWsdl(const QByteArray &wsdl, const QString &service, const QString &port)
{
    XmlElement root;
    try {
        root = parseXml(wsdl);
    } catch (const ESoapError &e) {
        throw ESoapError(QStringLiteral("La descripción del servicio no es válida: %1").arg(e.message()));
    }
    for (const XmlElement &serviceElement : root.children) {
        if (serviceElement.name != QLatin1String("service"))
            continue;
        const auto attribute = [](const XmlElement &element, const char *name) {
            // Attributes without a namespace are stored as "{}name", hence the braces in the
            // comparison.
            for (const auto &[qualified, value] : element.attributes)
                if (qualified == QStringLiteral("{}") + QLatin1String(name))
                    return value;
            return QString();
        };
        if (attribute(serviceElement, "name") != service)
            continue;
        for (const XmlElement &portElement : serviceElement.children) {
            if (portElement.name != QLatin1String("port") || attribute(portElement, "name") != port)
                continue;
            for (const XmlElement &address : portElement.children)
                if (address.name == QLatin1String("address") &&
                    address.ns == QLatin1String("http://schemas.xmlsoap.org/wsdl/soap/"))
                    return attribute(address, "location");
        }
    }
    throw ESoapError(QStringLiteral("La descripción del servicio no tiene el puerto %1 del servicio %2")
                         .arg(port, service));
}

QString SoapTransport::endpoint()
{
    if (m_wsdlLocation.trimmed().isEmpty())
        return m_url;
    // The WSDL is fetched once and its address kept until setUrl() or setWsdlLocation() clears it.
    // A failed fetch stores nothing, so the next call tries again.
    if (m_resolvedEndpoint.isEmpty()) {
        const Reply reply = exchange(m_wsdlLocation, nullptr, QString());
        if (reply.status < 200 || reply.status > 299)
            throw ESoapError(QStringLiteral("No se pudo leer la descripción del servicio %1 (HTTP %2)")
                                 .arg(describeAddress(m_wsdlLocation))
                                 .arg(reply.status));
        m_resolvedEndpoint = endpointFromWsdl(reply.body, m_service, m_port);
    }
    return m_resolvedEndpoint;
}

QByteArray SoapTransport::post(const QString &soapAction, const QByteArray &envelope)
{
    const QString address = endpoint();
    const Reply reply = exchange(address, &envelope, soapAction);
    const bool xml = reply.contentType.contains("xml");
    // SOAP 1.1 sends its faults with status 500, so an XML body is let through for send() to turn
    // into an ESoapFault. A 500 with, say, an HTML page becomes the error below.
    if ((reply.status >= 200 && reply.status <= 299) || (reply.status == 500 && xml))
        return reply.body;
    QString excerpt = QString::fromUtf8(reply.body.left(200)).simplified();
    throw ESoapError(QStringLiteral("El servicio %1 respondió HTTP %2%3")
                         .arg(describeAddress(address))
                         .arg(reply.status)
                         .arg(excerpt.isEmpty() ? QString() : QStringLiteral(": ") + excerpt));
}

// ----------------------------------------------------------------------------------------------------
// Client
// ----------------------------------------------------------------------------------------------------

SoapClient::SoapClient(std::shared_ptr<SoapTransport> transport, const QString &interfaceName)
    : m_transport(std::move(transport))
    , m_info(SoapRegistry::instance().interface(interfaceName))
{
    // The client keeps the description it found here, so registering the interface again affects
    // only clients made later.
    if (!m_info)
        throw ESoapError(QStringLiteral("La interfaz SOAP %1 no está registrada").arg(interfaceName));
    if (!m_transport)
        m_transport = std::make_shared<SoapTransport>();
}

const OperationInfo &SoapClient::operation(const QString &name) const
{
    const auto it = m_info->operations.find(name);
    if (it == m_info->operations.end())
        throw ESoapError(QStringLiteral("La operación %1 no está registrada en %2").arg(name, m_info->name));
    return it->second;
}

QByteArray SoapClient::envelope(const OperationInfo &operation,
                                const std::function<void(SoapWriter &)> &writeBody) const
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    // Declared before the first element is started, so these land on Envelope and hold for the
    // whole message. No element uses xsd; it serves the type names that writeAnyType() puts in
    // attribute values.
    xml.writeNamespace(envelopeNs, QStringLiteral("soap"));
    xml.writeNamespace(xsiNs, QStringLiteral("xsi"));
    xml.writeNamespace(xsdNs, QStringLiteral("xsd"));
    xml.writeStartElement(envelopeNs, QStringLiteral("Envelope"));
    xml.writeStartElement(envelopeNs, QStringLiteral("Body"));
    SoapWriter writer(xml);
    // Body's start tag is still open, so the default namespace is declared on it and elements in
    // requestNs need no prefix.
    xml.writeDefaultNamespace(operation.requestNs);
    // A bare operation has no wrapper element: writeBody supplies the whole content and must be
    // set. A wrapped one may go without it when there are no parameters.
    if (operation.bare) {
        writeBody(writer);
    } else {
        xml.writeStartElement(operation.requestNs, operation.name);
        if (writeBody)
            writeBody(writer);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

XmlElement SoapClient::send(const OperationInfo &operation,
                            const std::function<void(SoapWriter &)> &writeBody)
{
    const QByteArray reply = m_transport->post(operation.soapAction, envelope(operation, writeBody));
    XmlElement root;
    try {
        root = parseXml(reply);
    } catch (const ESoapError &e) {
        throw ESoapError(
            QStringLiteral("La respuesta de %1 no es un mensaje SOAP: %2").arg(operation.name, e.message()));
    }
    // The namespace is checked too, so an envelope of another SOAP version is refused.
    const XmlElement *body = root.ns == envelopeNs && root.name == QLatin1String("Envelope")
                                 ? root.child(QStringLiteral("Body"), envelopeNs)
                                 : nullptr;
    if (!body)
        throw ESoapError(QStringLiteral("La respuesta de %1 no es un mensaje SOAP: falta el sobre SOAP 1.1")
                             .arg(operation.name));
    if (body->children.empty())
        throw ESoapError(QStringLiteral("La respuesta de %1 llegó vacía").arg(operation.name));
    const XmlElement &first = body->children.front();
    // Has to precede the name check below, which would report a fault as an unexpected element.
    if (first.ns == envelopeNs && first.name == QLatin1String("Fault")) {
        const XmlElement *code = first.child(QStringLiteral("faultcode"));
        const XmlElement *text = first.child(QStringLiteral("faultstring"));
        const QString faultText = text && !text->text.trimmed().isEmpty()
                                      ? text->text.trimmed()
                                      : QStringLiteral("Falla SOAP sin texto en %1").arg(operation.name);
        throw ESoapFault(code ? code->text.trimmed() : QString(), faultText);
    }
    // An operation GetPrice must be answered by GetPriceResponse, in the request's namespace; a
    // bare one names its reply element itself.
    const QString expected =
        operation.bare ? operation.bareElement : operation.name + QStringLiteral("Response");
    if (first.name != expected || first.ns != operation.requestNs)
        throw ESoapError(QStringLiteral("La respuesta de %1 trae el elemento {%2}%3 en lugar de %4")
                             .arg(operation.name, first.ns, first.name, expected));
    // Returned as a copy, since first refers into root, which ends with this function.
    return first;
}

XmlElement SoapClient::call(const QString &operationName,
                            const std::function<void(SoapWriter &)> &writeParameters)
{
    return send(operation(operationName), writeParameters);
}

const XmlElement *SoapClient::result(const XmlElement &response, const OperationInfo &operation)
{
    return response.child(operation.resultName, operation.resultNs);
}

// Returns a reference into response, so response must outlive it. Absent and nil results get
// separate messages; where either is acceptable, result() returns the pointer, or null, without
// throwing.
const XmlElement &SoapClient::requiredResult(const XmlElement &response, const QString &operationName) const
{
    const OperationInfo &info = operation(operationName);
    const XmlElement *element = result(response, info);
    if (!element)
        throw ESoapError(
            QStringLiteral("La respuesta de %1 no trae el elemento %2").arg(operationName, info.resultName));
    if (element->nil)
        throw ESoapError(
            QStringLiteral("La respuesta de %1 trae %2 vacío").arg(operationName, info.resultName));
    return *element;
}

} // namespace quorva::soap
