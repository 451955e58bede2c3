#pragma once

#include "platform/core/exception.h"
#include "platform/core/variant.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QXmlStreamWriter>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QNetworkAccessManager;

// A small SOAP 1.1 document/literal client: the envelope, a registry of the contracts the module talks
// to (their namespaces, SOAP actions and result elements, filled once at module start), typed writing and
// reading of parameters and results, faults, and a synchronous HTTP(S) transport with a time-out.
namespace quorva::soap {

inline constexpr auto kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr auto kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr auto kXsdNs = "http://www.w3.org/2001/XMLSchema";

// A call that did not get a usable answer: transport failure, time-out, a reply that is no SOAP message,
// a result that does not read as its type. The message says which service and what went wrong.
class ESoapError : public Exception
{
public:
    using Exception::Exception;
};

// The service answered with a SOAP fault; the message is the fault's own text.
class ESoapFault : public ESoapError
{
public:
    ESoapFault(QString faultCode, QString faultString)
        : ESoapError(faultString)
        , m_faultCode(std::move(faultCode))
    {}
    const QString &faultCode() const { return m_faultCode; }

private:
    QString m_faultCode;
};

// One element of a reply, read whole: qualified name, attributes that matter to SOAP (xsi:nil, xsi:type),
// text and children. innerXml() gives the children back as an XML fragment that declares every namespace
// it uses, so a raw-XML result stays readable on its own.
struct XmlElement
{
    QString ns;
    QString name;
    QString text;
    bool nil = false;
    QString xsiType; // the local name of xsi:type ("int", "string"), empty when none
    QList<std::pair<QString, QString>> attributes; // qualified "{ns}name" and value, as read
    std::vector<XmlElement> children;

    // The first child with this local name (and namespace, when given); nullptr when there is none.
    const XmlElement *child(const QString &localName, const QString &namespaceUri = QString()) const;
    QString innerXml() const;
};

// Parses a whole document into its root element. Throws ESoapError for text that is not well-formed XML.
XmlElement parseXml(const QByteArray &xml);

// Typed reading of a simple element's text (XML Schema lexical forms). A text that is not of the type
// throws ESoapError naming the element.
std::int32_t readInt(const XmlElement &element);
std::int64_t readInt64(const XmlElement &element);
double readDouble(const XmlElement &element);
bool readBool(const XmlElement &element);
QByteArray readBytes(const XmlElement &element); // base64
// An anyType item: typed by its xsi:type (int, long, short, double, float, decimal, boolean, string,
// dateTime, base64Binary); nil gives Null, an untyped item its text.
Variant readAnyType(const XmlElement &element);

// Writes the body of one request; elements are qualified in the namespace given or the current default.
class SoapWriter
{
public:
    explicit SoapWriter(QXmlStreamWriter &xml)
        : m_xml(xml)
    {}

    void startElement(const QString &ns, const QString &name);
    void endElement();
    void writeText(const QString &ns, const QString &name, const QString &value);
    void writeInt(const QString &ns, const QString &name, std::int32_t value);
    void writeInt64(const QString &ns, const QString &name, std::int64_t value);
    void writeDouble(const QString &ns, const QString &name, double value);
    void writeBool(const QString &ns, const QString &name, bool value);
    void writeBytes(const QString &ns, const QString &name, const QByteArray &value); // base64
    void writeNil(const QString &ns, const QString &name);
    // An anyType item with its xsi:type; empty and null values travel as nil. Arrays cannot be items.
    void writeAnyType(const QString &ns, const QString &name, const Variant &value);

    static QString formatDouble(double value); // shortest text that reads back as the same double

private:
    QXmlStreamWriter &m_xml;
};

// ----------------------------------------------------------------------------------------------------
// Registry
// ----------------------------------------------------------------------------------------------------

// How one operation travels. A wrapped operation sends an element named after it in the request
// namespace and reads "<name>Response" with a result element; a bare one sends its single record as the
// body element and gets the same record back.
struct OperationInfo
{
    QString name;
    QString soapAction;
    QString requestNs; // namespace of the request element and of its parameter elements
    bool hasResult = false;
    QString resultName; // "<name>Result" unless registered otherwise
    QString resultNs;   // namespace of the result element
    bool bare = false;
    QString bareElement; // body element of a bare operation (request and reply)
};

struct InterfaceInfo
{
    QString name;              // the interface's name, e.g. "ServiceSoap"
    QString ns;                // the contract's namespace
    QString soapActionPattern; // "%operationName%" stands for the operation
    QString style = QStringLiteral("document");
    QString use = QStringLiteral("literal");
    QString encoding = QStringLiteral("UTF-8");
    QStringList operationOrder; // declaration order
    std::map<QString, OperationInfo> operations;

    // Adds an operation in declaration order: request in the contract's namespace, SOAP action from the
    // pattern, result "<name>Result" in resultNs (the contract's namespace when empty).
    OperationInfo &addOperation(const QString &name, bool hasResult, const QString &resultNs = QString());
};

// A record or array type known to the runtime: the name used in code, the XML type it maps to, its
// namespace, and its members in wire order.
struct TypeInfo
{
    QString name;
    QString xmlName;
    QString ns;
    QStringList members;
};

// What the module knows of its SOAP contracts. Filled once at start (each contract's registration
// function is idempotent) and only read afterwards; thread-safe.
class SoapRegistry
{
public:
    static SoapRegistry &instance();

    void registerInterface(InterfaceInfo info);
    void registerType(TypeInfo info);
    // null when not registered
    std::shared_ptr<const InterfaceInfo> interface(const QString &name) const;
    std::shared_ptr<const TypeInfo> type(const QString &name) const;
    QStringList interfaceNames() const;

private:
    mutable std::mutex m_mutex;
    std::map<QString, std::shared_ptr<const InterfaceInfo>> m_interfaces;
    std::map<QString, std::shared_ptr<const TypeInfo>> m_types;
};

// ----------------------------------------------------------------------------------------------------
// Transport and client
// ----------------------------------------------------------------------------------------------------

// The HTTP(S) side of a proxy. Either an endpoint address, or a service description (WSDL) location plus
// service and port names, from which the endpoint is read on first use. Calls are synchronous: each runs
// a local event loop until the reply arrives or the time-out ends it. HTTPS peers are verified against
// the system's certificate authorities and any added ones. Needs a QCoreApplication; lives on one thread.
class SoapTransport
{
public:
    SoapTransport();
    ~SoapTransport();
    SoapTransport(const SoapTransport &) = delete;
    SoapTransport &operator=(const SoapTransport &) = delete;

    void setUrl(const QString &endpoint);
    QString url() const { return m_url; }
    void setWsdlLocation(const QString &location);
    QString wsdlLocation() const { return m_wsdlLocation; }
    void setService(const QString &service) { m_service = service; }
    void setPort(const QString &port) { m_port = port; }
    QString service() const { return m_service; }
    QString port() const { return m_port; }

    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    int timeout() const { return m_timeoutMs; }
    void addCaCertificates(const QList<QSslCertificate> &certificates);

    // The endpoint calls go to: the address, or the one the description names for service and port.
    QString endpoint();

    // Posts one envelope; returns the reply body of a 2xx answer or of a SOAP fault (HTTP 500 with XML).
    QByteArray post(const QString &soapAction, const QByteArray &envelope);

    // The raw HTTP exchange: GET when body is null. Throws ESoapError on transport failure or time-out.
    struct Reply
    {
        int status = 0;
        QByteArray contentType;
        QByteArray body;
    };
    Reply exchange(const QString &address, const QByteArray *body, const QString &soapAction);

private:
    QNetworkAccessManager &manager();

    QString m_url;
    QString m_wsdlLocation;
    QString m_service;
    QString m_port;
    QString m_resolvedEndpoint;
    int m_timeoutMs = 30000;
    QList<QSslCertificate> m_caCertificates;
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

// The default time-out of a transport: the installation's setting "[SOAP] TimeOut" (milliseconds) of
// "c:\Quorva\Version\textos.ini", or 30 seconds.
int defaultTimeout();

// Reads the endpoint of a service's port from a WSDL document. Throws ESoapError when it is not there.
QString endpointFromWsdl(const QByteArray &wsdl, const QString &service, const QString &port);

// Builds envelopes for the operations of one registered interface and reads their replies.
class SoapClient
{
public:
    // Throws ESoapError when the interface is not registered.
    SoapClient(std::shared_ptr<SoapTransport> transport, const QString &interfaceName);

    const InterfaceInfo &info() const { return *m_info; }
    SoapTransport &transport() const { return *m_transport; }

    // Calls a wrapped operation; writeParameters writes the parameter elements (may be empty). Returns
    // the response element; faults, transport failures and malformed replies throw.
    XmlElement call(const QString &operation, const std::function<void(SoapWriter &)> &writeParameters);
    // The result element of a wrapped reply, nullptr when the reply has none (an optional result).
    static const XmlElement *result(const XmlElement &response, const OperationInfo &operation);
    // The result element, or ESoapError when it is missing.
    const XmlElement &requiredResult(const XmlElement &response, const QString &operation) const;

    const OperationInfo &operation(const QString &name) const;

    // Builds the request envelope (exposed for tests of the wire format).
    QByteArray envelope(const OperationInfo &operation,
                        const std::function<void(SoapWriter &)> &writeBody) const;

private:
    XmlElement send(const OperationInfo &operation, const std::function<void(SoapWriter &)> &writeBody);

    std::shared_ptr<SoapTransport> m_transport;
    std::shared_ptr<const InterfaceInfo> m_info;
};

// A record member that is written only once it was assigned; an unassigned member is left out of the XML.
template<typename T>
class Member
{
public:
    Member() = default;
    Member &operator=(const T &value)
    {
        m_value = value;
        m_assigned = true;
        return *this;
    }
    bool assigned() const { return m_assigned; }
    const T &value() const { return m_value; }
    void clear()
    {
        m_value = T();
        m_assigned = false;
    }

private:
    T m_value{};
    bool m_assigned = false;
};

} // namespace quorva::soap
