#pragma once

#include "documents/SMTOMServiceManager.h"

// The document storage service reached through its plain HTTP SOAP binding: key-based access and the
// document viewer. Shares the records of the data-contract namespace with IMTOMServiceManager.
namespace quorva::documents {

inline constexpr auto kHttprioNs = "Norvik.HTTPRIO.Documentation";

// Operations in declaration order; results as in IMTOMServiceManager (nullptr / std::nullopt when the
// reply leaves them out or sends nil).
class IHTTPRIOServiceManager
{
public:
    virtual ~IHTTPRIOServiceManager() = default;

    virtual std::unique_ptr<T_SALIDA> DeleteFileByKey() = 0;
    virtual std::unique_ptr<T_SALIDA> GetFileNameByKey() = 0;
    virtual std::optional<QByteArray> GetFileUploadByKey() = 0;
    virtual std::unique_ptr<T_SALIDA> LoadInIntegrationServer(const NillableBytes &P_ObjectFileSOAP) = 0;
    virtual std::optional<int> GetInterfaceInstalledOnServer() = 0;
    virtual std::unique_ptr<T_SALIDA> GetURLDocumentViewerOnServer() = 0;
};

// Registers IHTTPRIOServiceManager (and the shared records). Runs at module load; idempotent.
void registerHTTPRIOServiceManager();

// A proxy bound to an address, as GetIMTOMServiceManager (default service "HTTPRIOServiceManager", port
// "BasicHttpBinding_IHTTPRIOServiceManager").
std::unique_ptr<IHTTPRIOServiceManager>
GetIHTTPRIOServiceManager(bool useWsdl, const QString &address,
                          std::shared_ptr<soap::SoapTransport> transport = {},
                          const QString &service = QStringLiteral("HTTPRIOServiceManager"),
                          const QString &port = QStringLiteral("BasicHttpBinding_IHTTPRIOServiceManager"));

} // namespace quorva::documents
