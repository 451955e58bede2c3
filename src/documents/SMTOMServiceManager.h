#pragma once

#include "platform/soap/soap.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

// Client contract of the document storage service: records of the data-contract namespace, the message
// wrappers, IMTOMServiceManager with its registration and proxy factory. Every record member is written
// only once assigned (soap::Member); members are in wire order.
namespace quorva::documents {

using soap::Member;

// The namespace WCF gives to the data contracts of the service's CLR namespace "MTOMServiceManager".
inline constexpr auto kDataContractNs = "http://schemas.datacontract.org/2004/07/MTOMServiceManager";
inline constexpr auto kMtomNs = "Norvik.MTOM.Documentation";

// Result of a service call: code and description, whose values are the service's.
class T_SALIDA2
{
public:
    Member<int> CODIGO_SALIDA;
    Member<QString> DESCRIPCION_SALIDA;

    void writeMembers(soap::SoapWriter &writer) const;
    void readMembers(const soap::XmlElement &element);
};

class T_KEY_HEADER_ATACHMENT2
{
public:
    Member<int> EMPRESA;
    Member<QString> GUID;

    void writeMembers(soap::SoapWriter &writer) const;
    void readMembers(const soap::XmlElement &element);
};

class T_KEY_DETAIL_ATACHMENT2
{
public:
    Member<int> DETAIL;
    Member<int> EMPRESA;
    Member<int> HEADER;

    void writeMembers(soap::SoapWriter &writer) const;
    void readMembers(const soap::XmlElement &element);
};

class T_KEY_FILE2
{
public:
    Member<int> CODIGO_EMPLEADO;
    Member<int> CODIGO_EMPRESA;
    Member<QString> CODIGO_PROGRAMA;
    Member<int> IDFLUJO;
    Member<int> REGISTRO;

    void writeMembers(soap::SoapWriter &writer) const;
    void readMembers(const soap::XmlElement &element);
};

class T_FILE_DATABASE2
{
public:
    Member<int> EMPRESA;
    Member<QString> FILE_; // travels as "FILE"
    Member<QString> GUID;
    Member<QString> LLAVE;
    Member<QString> PROGRAMA;
    Member<QString> TABLA;
    Member<int> Tipo;

    void writeMembers(soap::SoapWriter &writer) const;
    void readMembers(const soap::XmlElement &element);
};

class T_INFO_FILE2
{
public:
    Member<int> CODIGO_EMPRESA;
    Member<QString> CODIGO_MODULO;
    Member<QString> CODIGO_PROGRAMA;
    Member<QString> EXTENSION;
    Member<QString> FECHA_DIGITALIZACION;
    Member<QString> FECHA_PRODUCCION;
    Member<qint64> IDENTIFICACION_EMPLEADO;
    Member<QString> IP;
    Member<QString> MAQUINA;
    Member<QString> NOMBRE_ARCHIVO;
    Member<QString> NOMBRE_PRESENTACION;
    Member<int> NUMERO_FOLIOS;
    Member<int> REGISTRO;
    Member<int> TIPO_DOCUMENTO;
    Member<QString> USUARIO;

    void writeMembers(soap::SoapWriter &writer) const;
    void readMembers(const soap::XmlElement &element);
};

// The same records under their plain names, for top-level elements of those names.
class T_SALIDA : public T_SALIDA2
{
};
class T_KEY_HEADER_ATACHMENT : public T_KEY_HEADER_ATACHMENT2
{
};
class T_KEY_DETAIL_ATACHMENT : public T_KEY_DETAIL_ATACHMENT2
{
};
class T_KEY_FILE : public T_KEY_FILE2
{
};
class T_FILE_DATABASE : public T_FILE_DATABASE2
{
};
class T_INFO_FILE : public T_INFO_FILE2
{
};

enum class T_OPTIONS {
    SaveAll,
    SaveToData,
    SaveToDataFile,
    SaveToDataService,
    SaveToFile,
    SaveToFileService,
    SaveToService,
};
QString toXml(T_OPTIONS value);
T_OPTIONS optionsFromXml(const QString &text); // throws soap::ESoapError for an unknown name

// Message wrappers of the service namespace; each owns its nested records and byte array.
class ObjectFileMTOM
{
public:
    std::unique_ptr<T_FILE_DATABASE> InfoFile;
    std::unique_ptr<T_SALIDA> InfoMessage;
    Member<QByteArray> ObjectFile;

    void writeMembers(soap::SoapWriter &writer) const;
    void readMembers(const soap::XmlElement &element);
};

class ObjectFileSOAP
{
public:
    std::unique_ptr<T_INFO_FILE> InfoFile;
    std::unique_ptr<T_SALIDA> InfoMessage;
    Member<QByteArray> ObjectFile;
    Member<T_OPTIONS> OptionsFile;

    void writeMembers(soap::SoapWriter &writer) const;
    void readMembers(const soap::XmlElement &element);
};

// A nillable byte-array parameter: std::nullopt travels as an explicit nil element.
using NillableBytes = std::optional<QByteArray>;

// Operations in declaration order. T_SALIDA results are nullptr and byte results std::nullopt when the
// reply leaves them out or sends nil. Faults and transport failures throw soap::ESoapError.
class IMTOMServiceManager
{
public:
    virtual ~IMTOMServiceManager() = default;

    virtual void LoadFileOnNativeStorage(ObjectFileMTOM &parameters) = 0; // the reply replaces it
    virtual std::unique_ptr<T_SALIDA>
    LoadFileOnNativeStorageVesper(const NillableBytes &P_ObjectFileSOAP) = 0;
    virtual std::unique_ptr<T_SALIDA> MigrateFileOnNativeStorage(const NillableBytes &P_ObjectFileSOAP) = 0;
    virtual std::unique_ptr<T_SALIDA> ViewListOfAttachments() = 0;
    virtual std::optional<QByteArray> GetFileFromNativeStorage() = 0;
    virtual std::unique_ptr<T_SALIDA> DropFileOnNativeStorage() = 0;
    virtual std::unique_ptr<T_SALIDA> DropAllFilesOnNativeStorage() = 0;
    virtual std::unique_ptr<T_SALIDA> CreateItemsAppSettings() = 0;
    // A null QString travels as nil.
    virtual std::unique_ptr<T_SALIDA> SetDBConnectionAppSettings(const QString &CONN,
                                                                 const QString &PROVIDER) = 0;
    virtual std::unique_ptr<T_SALIDA>
    SetImpersonationAppSettings(const QString &USER, const QString &PASSWORD, const QString &DOMAIN) = 0;
    virtual std::unique_ptr<T_SALIDA> IsServiceOnline() = 0;
    virtual void LoadFileInServer(ObjectFileSOAP &parameters) = 0; // the reply replaces it
    virtual std::optional<QByteArray> GetFileUploadFromDataBase() = 0;
    virtual std::unique_ptr<T_SALIDA> DeleteFileOnDataBase() = 0;
    virtual std::unique_ptr<T_SALIDA> DeleteAllFileOnDataBase() = 0;
    virtual std::unique_ptr<T_SALIDA> GetFileNameFromDataBase() = 0;
    // A null key travels as nil.
    virtual std::unique_ptr<T_SALIDA> GetFileNameFromGuidW(const T_KEY_HEADER_ATACHMENT *P_KEY_FILE) = 0;
    virtual std::unique_ptr<T_SALIDA> GetFileNameFromDataBaseW(const T_KEY_FILE *P_KEY_FILE) = 0;
    virtual std::optional<QByteArray> GetFileUploadFromDataBaseW(const T_KEY_FILE *P_KEY_FILE) = 0;
    virtual std::unique_ptr<T_SALIDA> DeleteFileOnDataBaseW(const T_KEY_FILE *P_KEY_FILE) = 0;
    virtual std::unique_ptr<T_SALIDA> DropFileOnNativeStorageW(const T_KEY_DETAIL_ATACHMENT *P_KEY_FILE) = 0;
    virtual std::optional<QByteArray> GetFileFromNativeStorageW(const T_KEY_DETAIL_ATACHMENT *P_KEY_FILE) = 0;
    virtual std::optional<QByteArray> GetFileFromStorageGUID(const T_KEY_HEADER_ATACHMENT *P_KEY_FILE) = 0;
    virtual std::unique_ptr<T_SALIDA> ViewListOfAttachmentsW(const T_KEY_HEADER_ATACHMENT *P_KEY_FILE) = 0;
};

// Registers the records of the data-contract namespace (both names of each), the wrappers and
// IMTOMServiceManager. Runs at module load; calling it again changes nothing.
void registerMTOMServiceManager();

// A proxy bound to an address: with useWsdl the address is the service description (service
// "MTOMServiceManager", port "BasicHttpBinding_IMTOMServiceManager" unless given), else the endpoint.
// The service's address is the service's: an empty one fails.
std::unique_ptr<IMTOMServiceManager>
GetIMTOMServiceManager(bool useWsdl, const QString &address,
                       std::shared_ptr<soap::SoapTransport> transport = {},
                       const QString &service = QStringLiteral("MTOMServiceManager"),
                       const QString &port = QStringLiteral("BasicHttpBinding_IMTOMServiceManager"));

namespace detail {
// Shared by both contracts: a T_SALIDA result element, nullptr when absent or nil.
std::unique_ptr<T_SALIDA> salidaResult(const soap::XmlElement *element);
std::optional<QByteArray> bytesResult(const soap::XmlElement *element);
void writeNillableBytes(soap::SoapWriter &writer, const QString &ns, const QString &name,
                        const NillableBytes &value);
void configure(soap::SoapTransport &transport, bool useWsdl, const QString &address, const QString &service,
               const QString &port, const char *contract);
} // namespace detail

} // namespace quorva::documents
