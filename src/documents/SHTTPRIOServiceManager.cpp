/*
 * Gives callers a typed proxy for a SOAP document service and describes that service to the SOAP
 * registry. The factory registers the interface, points the transport at the address and hands it
 * to the proxy. Each proxy method sends its operation by name through the shared client, picks the
 * result element out of the reply and converts it. The names used in the methods must therefore
 * match the registered ones.
 */
#include "documents/SHTTPRIOServiceManager.h"

#include <mutex>

namespace quorva::documents {

using namespace Qt::StringLiterals;
using soap::SoapClient;
using soap::SoapWriter;
using soap::XmlElement;

namespace {

// Built during static initialisation, so the registration below must not be called from a static
// initialiser in another source file.
const QString dc = QString::fromLatin1(kDataContractNs);
const QString httprio = QString::fromLatin1(kHttprioNs);

class HTTPRIOServiceManagerProxy : public IHTTPRIOServiceManager
{
public:
    explicit HTTPRIOServiceManagerProxy(std::shared_ptr<soap::SoapTransport> transport)
        : m_client(std::move(transport), u"IHTTPRIOServiceManager"_s)
    {}

    std::unique_ptr<T_SALIDA> DeleteFileByKey() override { return salida(u"DeleteFileByKey"_s, {}); }
    std::unique_ptr<T_SALIDA> GetFileNameByKey() override { return salida(u"GetFileNameByKey"_s, {}); }

    std::optional<QByteArray> GetFileUploadByKey() override
    {
        const XmlElement reply = m_client.call(u"GetFileUploadByKey"_s, {});
        return detail::bytesResult(SoapClient::result(reply, m_client.operation(u"GetFileUploadByKey"_s)));
    }

    std::unique_ptr<T_SALIDA> LoadInIntegrationServer(const NillableBytes &P_ObjectFileSOAP) override
    {
        return salida(u"LoadInIntegrationServer"_s, [&](SoapWriter &w) {
            detail::writeNillableBytes(w, httprio, u"P_ObjectFileSOAP"_s, P_ObjectFileSOAP);
        });
    }

    std::optional<int> GetInterfaceInstalledOnServer() override
    {
        const QString name = u"GetInterfaceInstalledOnServer"_s;
        const XmlElement reply = m_client.call(name, {});
        const XmlElement *result = SoapClient::result(reply, m_client.operation(name));
        // No number is reported as std::nullopt, which keeps it apart from a real 0.
        if (!result || result->nil)
            return std::nullopt;
        return soap::readInt(*result);
    }

    std::unique_ptr<T_SALIDA> GetURLDocumentViewerOnServer() override
    {
        return salida(u"GetURLDocumentViewerOnServer"_s, {});
    }

private:
    // The common path of the operations that answer with a T_SALIDA. An empty `write` means the
    // operation has no parameters. The reply stays in a local while the pointer that result()
    // returns is being read.
    std::unique_ptr<T_SALIDA> salida(const QString &operation, const std::function<void(SoapWriter &)> &write)
    {
        const XmlElement reply = m_client.call(operation, write);
        return detail::salidaResult(SoapClient::result(reply, m_client.operation(operation)));
    }

    SoapClient m_client;
};

} // namespace

void registerHTTPRIOServiceManager()
{
    // Called outside the once-block because it has a once-flag of its own; repeated calls register
    // nothing again.
    registerMTOMServiceManager(); // the records are shared
    static std::once_flag once;
    std::call_once(once, [] {
        soap::InterfaceInfo info;
        info.name = u"IHTTPRIOServiceManager"_s;
        info.ns = httprio;
        info.soapActionPattern = httprio + u"/IHTTPRIOServiceManager/%operationName%"_s;
        // The last argument is the namespace of the result: the data-contract one for T_SALIDA,
        // the service's own for bytes and the integer.
        info.addOperation(u"DeleteFileByKey"_s, true, dc);
        info.addOperation(u"GetFileNameByKey"_s, true, dc);
        info.addOperation(u"GetFileUploadByKey"_s, true, httprio);
        info.addOperation(u"LoadInIntegrationServer"_s, true, dc);
        info.addOperation(u"GetInterfaceInstalledOnServer"_s, true, httprio);
        info.addOperation(u"GetURLDocumentViewerOnServer"_s, true, dc);
        soap::SoapRegistry::instance().registerInterface(std::move(info));
    });
}

std::unique_ptr<IHTTPRIOServiceManager>
GetIHTTPRIOServiceManager(bool useWsdl, const QString &address,
                          std::shared_ptr<soap::SoapTransport> transport, const QString &service,
                          const QString &port)
{
    registerHTTPRIOServiceManager();
    // The transport must exist before configure dereferences it, and it is moved into the proxy
    // only after that. A transport passed in by the caller is itself reconfigured, which shows to
    // everyone who shares it.
    if (!transport)
        transport = std::make_shared<soap::SoapTransport>();
    detail::configure(*transport, useWsdl, address, service, port, "IHTTPRIOServiceManager");
    return std::make_unique<HTTPRIOServiceManagerProxy>(std::move(transport));
}

} // namespace quorva::documents
