/*
 * Converts the document service's records to and from SOAP XML and provides the proxy that calls
 * its operations. On the way out a method writes its parameters through the put helpers and the
 * records' writeMembers; on the way back the result element is turned into a record or bytes, with
 * nil and absent both meaning no value. Two namespaces are in play: record members use the
 * data-contract one, wrappers and plain parameters the contract's own. The registration describes
 * the same names, orders and namespaces to the registry, so a change to a record or operation has
 * to be made in both places. The factory registers first, then configures the transport and builds
 * the proxy.
 */
#include "documents/SMTOMServiceManager.h"

#include <mutex>

namespace quorva::documents {

using namespace Qt::StringLiterals;
using soap::SoapClient;
using soap::SoapWriter;
using soap::XmlElement;

namespace {

// Both namespaces are built during static initialisation, so registerMTOMServiceManager must not
// be called from a static initialiser in another source file.
const QString dc = QString::fromLatin1(kDataContractNs);
const QString mtom = QString::fromLatin1(kMtomNs);

// Members of the data-contract records: written in the data-contract namespace when assigned.
void put(SoapWriter &w, const QString &name, const Member<int> &member)
{
    // The test is on assignment, not on the value: an assigned 0 is written, an unassigned member
    // leaves no element at all.
    if (member.assigned())
        w.writeInt(dc, name, member.value());
}

void put(SoapWriter &w, const QString &name, const Member<qint64> &member)
{
    if (member.assigned())
        w.writeInt64(dc, name, member.value());
}

void put(SoapWriter &w, const QString &name, const Member<QString> &member)
{
    // An assigned empty text is still written, as an element without content.
    if (member.assigned())
        w.writeText(dc, name, member.value());
}

// Reading: a member that the reply leaves out or sends as nil stays unassigned.
const XmlElement *present(const XmlElement &parent, const QString &name, const QString &ns)
{
    const XmlElement *element = parent.child(name, ns);
    // Absent and nil give the same nullptr, so the callers need a single test.
    return element && !element->nil ? element : nullptr;
}

// The member is touched only when the element is there; nothing is cleared first. Reading into a
// record that already holds values would keep the old ones, which is why getRecord and
// salidaResult start from a new record.
void get(const XmlElement &parent, const QString &name, Member<int> &member, const QString &ns = dc)
{
    if (const XmlElement *element = present(parent, name, ns))
        member = soap::readInt(*element);
}

void get(const XmlElement &parent, const QString &name, Member<qint64> &member, const QString &ns = dc)
{
    if (const XmlElement *element = present(parent, name, ns))
        member = soap::readInt64(*element);
}

void get(const XmlElement &parent, const QString &name, Member<QString> &member, const QString &ns = dc)
{
    if (const XmlElement *element = present(parent, name, ns))
        member = element->text;
}

// A null record is left out of the message entirely. This differs from putKey, where null is sent
// as an explicit nil element.
template<typename Record>
void putRecord(SoapWriter &w, const QString &ns, const QString &name, const Record *record)
{
    if (!record)
        return;
    w.startElement(ns, name);
    record->writeMembers(w);
    w.endElement();
}

// Returns nullptr when the element is absent or nil. An element that is present but has no members
// gives a record with every member unassigned, so callers can tell the two cases apart.
template<typename Record>
std::unique_ptr<Record> getRecord(const XmlElement &parent, const QString &name, const QString &ns)
{
    const XmlElement *element = present(parent, name, ns);
    if (!element)
        return nullptr;
    auto record = std::make_unique<Record>();
    record->readMembers(*element);
    return record;
}

// A nillable record parameter in the data-contract namespace: null travels as nil.
template<typename Record>
void putKey(SoapWriter &w, const Record *key)
{
    // The element is called P_KEY_FILE whatever the type of the key, so header and detail keys
    // travel under this name too.
    if (key)
        putRecord(w, dc, u"P_KEY_FILE"_s, key);
    else
        w.writeNil(dc, u"P_KEY_FILE"_s);
}

// Null and empty differ here: QString() is sent as nil, while QString("") is sent as an element
// with empty text.
void putNillableText(SoapWriter &w, const QString &name, const QString &value)
{
    if (value.isNull())
        w.writeNil(mtom, name);
    else
        w.writeText(mtom, name, value);
}

// The position in this table is the numeric value of the T_OPTIONS enumerator. toXml indexes with
// it and optionsFromXml casts the index back, so a new option must take the same place here and in
// the enum. The registry receives its list of values from this table as well.
const char *const optionNames[] = {"SaveAll",    "SaveToData",        "SaveToDataFile", "SaveToDataService",
                                   "SaveToFile", "SaveToFileService", "SaveToService"};

} // namespace

// ----------------------------------------------------------------------------------------------------
// Records
// ----------------------------------------------------------------------------------------------------

void T_SALIDA2::writeMembers(SoapWriter &w) const
{
    // In this and the other records the members are written in the order in which
    // registerMTOMServiceManager lists them for the type; keep the two in step. Reading looks each
    // member up by name and does not depend on the order.
    put(w, u"CODIGO_SALIDA"_s, CODIGO_SALIDA);
    put(w, u"DESCRIPCION_SALIDA"_s, DESCRIPCION_SALIDA);
}

void T_SALIDA2::readMembers(const XmlElement &e)
{
    get(e, u"CODIGO_SALIDA"_s, CODIGO_SALIDA);
    get(e, u"DESCRIPCION_SALIDA"_s, DESCRIPCION_SALIDA);
}

void T_KEY_HEADER_ATACHMENT2::writeMembers(SoapWriter &w) const
{
    put(w, u"EMPRESA"_s, EMPRESA);
    // GUID goes out as the text the caller assigned; its form is not checked here.
    put(w, u"GUID"_s, GUID);
}

void T_KEY_HEADER_ATACHMENT2::readMembers(const XmlElement &e)
{
    get(e, u"EMPRESA"_s, EMPRESA);
    get(e, u"GUID"_s, GUID);
}

void T_KEY_DETAIL_ATACHMENT2::writeMembers(SoapWriter &w) const
{
    put(w, u"DETAIL"_s, DETAIL);
    put(w, u"EMPRESA"_s, EMPRESA);
    // HEADER comes after DETAIL and EMPRESA because the order is that of the registered list, not
    // that of importance.
    put(w, u"HEADER"_s, HEADER);
}

void T_KEY_DETAIL_ATACHMENT2::readMembers(const XmlElement &e)
{
    get(e, u"DETAIL"_s, DETAIL);
    get(e, u"EMPRESA"_s, EMPRESA);
    get(e, u"HEADER"_s, HEADER);
}

void T_KEY_FILE2::writeMembers(SoapWriter &w) const
{
    // Members that are not assigned are skipped, so a partly filled key sends just the parts that
    // were set.
    put(w, u"CODIGO_EMPLEADO"_s, CODIGO_EMPLEADO);
    put(w, u"CODIGO_EMPRESA"_s, CODIGO_EMPRESA);
    put(w, u"CODIGO_PROGRAMA"_s, CODIGO_PROGRAMA);
    put(w, u"IDFLUJO"_s, IDFLUJO);
    put(w, u"REGISTRO"_s, REGISTRO);
}

void T_KEY_FILE2::readMembers(const XmlElement &e)
{
    get(e, u"CODIGO_EMPLEADO"_s, CODIGO_EMPLEADO);
    get(e, u"CODIGO_EMPRESA"_s, CODIGO_EMPRESA);
    get(e, u"CODIGO_PROGRAMA"_s, CODIGO_PROGRAMA);
    get(e, u"IDFLUJO"_s, IDFLUJO);
    get(e, u"REGISTRO"_s, REGISTRO);
}

void T_FILE_DATABASE2::writeMembers(SoapWriter &w) const
{
    put(w, u"EMPRESA"_s, EMPRESA);
    // The XML name is FILE. The trailing underscore of the C++ member keeps it apart from the type
    // FILE of the C standard library.
    put(w, u"FILE"_s, FILE_);
    put(w, u"GUID"_s, GUID);
    put(w, u"LLAVE"_s, LLAVE);
    put(w, u"PROGRAMA"_s, PROGRAMA);
    put(w, u"TABLA"_s, TABLA);
    // XML names are case-sensitive, so the mixed case of Tipo has to stay as it is here, in
    // readMembers and in the registered list.
    put(w, u"Tipo"_s, Tipo);
}

void T_FILE_DATABASE2::readMembers(const XmlElement &e)
{
    get(e, u"EMPRESA"_s, EMPRESA);
    get(e, u"FILE"_s, FILE_);
    get(e, u"GUID"_s, GUID);
    get(e, u"LLAVE"_s, LLAVE);
    get(e, u"PROGRAMA"_s, PROGRAMA);
    get(e, u"TABLA"_s, TABLA);
    get(e, u"Tipo"_s, Tipo);
}

void T_INFO_FILE2::writeMembers(SoapWriter &w) const
{
    // Fifteen members are kept in three parallel places: here, in readMembers and in the
    // registration. A name that differs in readMembers raises no error; the member just stays
    // unassigned after reading.
    put(w, u"CODIGO_EMPRESA"_s, CODIGO_EMPRESA);
    put(w, u"CODIGO_MODULO"_s, CODIGO_MODULO);
    put(w, u"CODIGO_PROGRAMA"_s, CODIGO_PROGRAMA);
    put(w, u"EXTENSION"_s, EXTENSION);
    put(w, u"FECHA_DIGITALIZACION"_s, FECHA_DIGITALIZACION);
    put(w, u"FECHA_PRODUCCION"_s, FECHA_PRODUCCION);
    put(w, u"IDENTIFICACION_EMPLEADO"_s, IDENTIFICACION_EMPLEADO);
    put(w, u"IP"_s, IP);
    put(w, u"MAQUINA"_s, MAQUINA);
    put(w, u"NOMBRE_ARCHIVO"_s, NOMBRE_ARCHIVO);
    put(w, u"NOMBRE_PRESENTACION"_s, NOMBRE_PRESENTACION);
    put(w, u"NUMERO_FOLIOS"_s, NUMERO_FOLIOS);
    put(w, u"REGISTRO"_s, REGISTRO);
    put(w, u"TIPO_DOCUMENTO"_s, TIPO_DOCUMENTO);
    put(w, u"USUARIO"_s, USUARIO);
}

void T_INFO_FILE2::readMembers(const XmlElement &e)
{
    get(e, u"CODIGO_EMPRESA"_s, CODIGO_EMPRESA);
    get(e, u"CODIGO_MODULO"_s, CODIGO_MODULO);
    get(e, u"CODIGO_PROGRAMA"_s, CODIGO_PROGRAMA);
    get(e, u"EXTENSION"_s, EXTENSION);
    get(e, u"FECHA_DIGITALIZACION"_s, FECHA_DIGITALIZACION);
    get(e, u"FECHA_PRODUCCION"_s, FECHA_PRODUCCION);
    get(e, u"IDENTIFICACION_EMPLEADO"_s, IDENTIFICACION_EMPLEADO);
    get(e, u"IP"_s, IP);
    get(e, u"MAQUINA"_s, MAQUINA);
    get(e, u"NOMBRE_ARCHIVO"_s, NOMBRE_ARCHIVO);
    get(e, u"NOMBRE_PRESENTACION"_s, NOMBRE_PRESENTACION);
    get(e, u"NUMERO_FOLIOS"_s, NUMERO_FOLIOS);
    get(e, u"REGISTRO"_s, REGISTRO);
    get(e, u"TIPO_DOCUMENTO"_s, TIPO_DOCUMENTO);
    get(e, u"USUARIO"_s, USUARIO);
}

// The value indexes the table without a range check, so it must be one of the declared
// enumerators; 0, for example, gives "SaveAll".
QString toXml(T_OPTIONS value)
{
    return QString::fromLatin1(optionNames[static_cast<int>(value)]);
}

// Blanks around the text are ignored but case counts: " SaveToFile " gives the enumerator with
// value 4, while "savetofile" throws. An empty text throws too.
T_OPTIONS optionsFromXml(const QString &text)
{
    for (int i = 0; i < int(std::size(optionNames)); ++i)
        if (text.trimmed() == QLatin1String(optionNames[i]))
            return static_cast<T_OPTIONS>(i);
    // The message quotes at most the first 80 characters, which keeps a long unexpected text from
    // filling it.
    throw soap::ESoapError(QStringLiteral("Valor desconocido de T_OPTIONS: \"%1\"").arg(text.left(80)));
}

// The wrapper's direct children are in the contract namespace, whereas the members inside InfoFile
// and InfoMessage are written in the data-contract namespace by the records themselves. Null
// records and unassigned bytes are omitted.
void ObjectFileMTOM::writeMembers(SoapWriter &w) const
{
    putRecord(w, mtom, u"InfoFile"_s, InfoFile.get());
    putRecord(w, mtom, u"InfoMessage"_s, InfoMessage.get());
    if (ObjectFile.assigned())
        w.writeBytes(mtom, u"ObjectFile"_s, ObjectFile.value());
}

// Everything is replaced: a record missing from the element becomes null, and the bytes are
// cleared before they are read. Unlike the plain records, a wrapper can thus be read into twice
// without keeping old content.
void ObjectFileMTOM::readMembers(const XmlElement &e)
{
    InfoFile = getRecord<T_FILE_DATABASE>(e, u"InfoFile"_s, mtom);
    InfoMessage = getRecord<T_SALIDA>(e, u"InfoMessage"_s, mtom);
    ObjectFile.clear();
    if (const XmlElement *bytes = present(e, u"ObjectFile"_s, mtom))
        ObjectFile = soap::readBytes(*bytes);
}

void ObjectFileSOAP::writeMembers(SoapWriter &w) const
{
    putRecord(w, mtom, u"InfoFile"_s, InfoFile.get());
    putRecord(w, mtom, u"InfoMessage"_s, InfoMessage.get());
    if (ObjectFile.assigned())
        w.writeBytes(mtom, u"ObjectFile"_s, ObjectFile.value());
    // The option travels as its name from optionNames, not as a number.
    if (OptionsFile.assigned())
        w.writeText(mtom, u"OptionsFile"_s, toXml(OptionsFile.value()));
}

void ObjectFileSOAP::readMembers(const XmlElement &e)
{
    InfoFile = getRecord<T_INFO_FILE>(e, u"InfoFile"_s, mtom);
    InfoMessage = getRecord<T_SALIDA>(e, u"InfoMessage"_s, mtom);
    ObjectFile.clear();
    if (const XmlElement *bytes = present(e, u"ObjectFile"_s, mtom))
        ObjectFile = soap::readBytes(*bytes);
    // Cleared first, so an absent option ends up unassigned. An unknown option name throws only
    // after the other members have been replaced, leaving this object partly read;
    // LoadFileInServer therefore reads into a temporary.
    OptionsFile.clear();
    if (const XmlElement *options = present(e, u"OptionsFile"_s, mtom))
        OptionsFile = optionsFromXml(options->text);
}

// ----------------------------------------------------------------------------------------------------
// Shared helpers
// ----------------------------------------------------------------------------------------------------

namespace detail {

// Serves the operations of both document services. Absent and nil both give nullptr, so callers
// have to test the pointer before using the record.
std::unique_ptr<T_SALIDA> salidaResult(const XmlElement *element)
{
    if (!element || element->nil)
        return nullptr;
    auto record = std::make_unique<T_SALIDA>();
    record->readMembers(*element);
    return record;
}

// std::nullopt stands for no result element or a nil one; an element that is present is decoded,
// whatever its length.
std::optional<QByteArray> bytesResult(const XmlElement *element)
{
    if (!element || element->nil)
        return std::nullopt;
    return soap::readBytes(*element);
}

// The element is always written. No value gives nil, whereas a byte array that is set but empty
// goes through writeBytes.
void writeNillableBytes(SoapWriter &w, const QString &ns, const QString &name, const NillableBytes &value)
{
    if (value)
        w.writeBytes(ns, name, *value);
    else
        w.writeNil(ns, name);
}

// `contract` appears only in the error text. The address is trimmed before use and is either the
// location of the WSDL or the endpoint itself, depending on `useWsdl`.
void configure(soap::SoapTransport &transport, bool useWsdl, const QString &address, const QString &service,
               const QString &port, const char *contract)
{
    // Checked before any setter runs, so a blank address leaves the transport as it was.
    if (address.trimmed().isEmpty())
        throw soap::ESoapError(
            QStringLiteral("Falta la dirección del servicio %1").arg(QLatin1String(contract)));
    if (useWsdl) {
        transport.setWsdlLocation(address.trimmed());
        // Service and port matter only with a WSDL, where they select the endpoint; in the other
        // branch they are ignored.
        transport.setService(service);
        transport.setPort(port);
    } else {
        transport.setUrl(address.trimmed());
    }
}

} // namespace detail

// ----------------------------------------------------------------------------------------------------
// IMTOMServiceManager
// ----------------------------------------------------------------------------------------------------

namespace {

// Most methods are a single call to salida() or bytes(), chosen by the kind of result. The two
// Load operations that take a wrapper by reference are different: the wrapper is both the request
// and the reply, and they read it directly from the reply element.
class MTOMServiceManagerProxy : public IMTOMServiceManager
{
public:
    explicit MTOMServiceManagerProxy(std::shared_ptr<soap::SoapTransport> transport)
        : m_client(std::move(transport), u"IMTOMServiceManager"_s)
    {}

    void LoadFileOnNativeStorage(ObjectFileMTOM &parameters) override
    {
        const XmlElement reply = m_client.call(u"LoadFileOnNativeStorage"_s, [&](SoapWriter &w) {
            putWrapper(w, u"ObjectFileMTOM"_s, parameters);
        });
        // The reply is read into a new object and moved over only when that has succeeded. If the
        // call or the reading throws, the caller's object keeps its content. After success it
        // holds just what the reply carried, so file bytes that the service does not send back are
        // gone.
        ObjectFileMTOM result;
        result.readMembers(reply);
        parameters = std::move(result);
    }

    std::unique_ptr<T_SALIDA> LoadFileOnNativeStorageVesper(const NillableBytes &P_ObjectFileSOAP) override
    {
        // Sent as nil when there is no value; the parameter element itself is always part of the
        // request.
        return salida(u"LoadFileOnNativeStorageVesper"_s, [&](SoapWriter &w) {
            detail::writeNillableBytes(w, mtom, u"P_ObjectFileSOAP"_s, P_ObjectFileSOAP);
        });
    }

    std::unique_ptr<T_SALIDA> MigrateFileOnNativeStorage(const NillableBytes &P_ObjectFileSOAP) override
    {
        return salida(u"MigrateFileOnNativeStorage"_s, [&](SoapWriter &w) {
            detail::writeNillableBytes(w, mtom, u"P_ObjectFileSOAP"_s, P_ObjectFileSOAP);
        });
    }

    std::unique_ptr<T_SALIDA> ViewListOfAttachments() override
    {
        // The empty braces are an empty std::function: the operation has no parameters to write.
        return salida(u"ViewListOfAttachments"_s, {});
    }
    std::optional<QByteArray> GetFileFromNativeStorage() override
    {
        return bytes(u"GetFileFromNativeStorage"_s, {});
    }
    std::unique_ptr<T_SALIDA> DropFileOnNativeStorage() override
    {
        return salida(u"DropFileOnNativeStorage"_s, {});
    }
    std::unique_ptr<T_SALIDA> DropAllFilesOnNativeStorage() override
    {
        return salida(u"DropAllFilesOnNativeStorage"_s, {});
    }
    std::unique_ptr<T_SALIDA> CreateItemsAppSettings() override
    {
        return salida(u"CreateItemsAppSettings"_s, {});
    }

    std::unique_ptr<T_SALIDA> SetDBConnectionAppSettings(const QString &CONN,
                                                         const QString &PROVIDER) override
    {
        return salida(u"SetDBConnectionAppSettings"_s, [&](SoapWriter &w) {
            // Each text is independent: a null one goes out as nil and a non-null one as text, so
            // either can be left open by passing QString().
            putNillableText(w, u"CONN"_s, CONN);
            putNillableText(w, u"PROVIDER"_s, PROVIDER);
        });
    }

    std::unique_ptr<T_SALIDA> SetImpersonationAppSettings(const QString &USER, const QString &PASSWORD,
                                                          const QString &DOMAIN) override
    {
        // The three texts are written in the order of the parameters, and a null one keeps its
        // place as a nil element.
        return salida(u"SetImpersonationAppSettings"_s, [&](SoapWriter &w) {
            putNillableText(w, u"USER"_s, USER);
            putNillableText(w, u"PASSWORD"_s, PASSWORD);
            putNillableText(w, u"DOMAIN"_s, DOMAIN);
        });
    }

    std::unique_ptr<T_SALIDA> IsServiceOnline() override { return salida(u"IsServiceOnline"_s, {}); }

    void LoadFileInServer(ObjectFileSOAP &parameters) override
    {
        const XmlElement reply = m_client.call(
            u"LoadFileInServer"_s, [&](SoapWriter &w) { putWrapper(w, u"ObjectFileSOAP"_s, parameters); });
        // As in LoadFileOnNativeStorage, the temporary protects the caller's object, here also
        // against an unknown option name in the reply.
        ObjectFileSOAP result;
        result.readMembers(reply);
        parameters = std::move(result);
    }

    std::optional<QByteArray> GetFileUploadFromDataBase() override
    {
        return bytes(u"GetFileUploadFromDataBase"_s, {});
    }
    std::unique_ptr<T_SALIDA> DeleteFileOnDataBase() override
    {
        return salida(u"DeleteFileOnDataBase"_s, {});
    }
    std::unique_ptr<T_SALIDA> DeleteAllFileOnDataBase() override
    {
        return salida(u"DeleteAllFileOnDataBase"_s, {});
    }
    std::unique_ptr<T_SALIDA> GetFileNameFromDataBase() override
    {
        return salida(u"GetFileNameFromDataBase"_s, {});
    }

    std::unique_ptr<T_SALIDA> GetFileNameFromGuidW(const T_KEY_HEADER_ATACHMENT *key) override
    {
        // In the operations that take a key, the key is only read and stays the caller's property.
        // A null key is allowed and is sent as nil by putKey.
        return salida(u"GetFileNameFromGuidW"_s, [&](SoapWriter &w) { putKey(w, key); });
    }
    std::unique_ptr<T_SALIDA> GetFileNameFromDataBaseW(const T_KEY_FILE *key) override
    {
        return salida(u"GetFileNameFromDataBaseW"_s, [&](SoapWriter &w) { putKey(w, key); });
    }
    std::optional<QByteArray> GetFileUploadFromDataBaseW(const T_KEY_FILE *key) override
    {
        return bytes(u"GetFileUploadFromDataBaseW"_s, [&](SoapWriter &w) { putKey(w, key); });
    }
    std::unique_ptr<T_SALIDA> DeleteFileOnDataBaseW(const T_KEY_FILE *key) override
    {
        return salida(u"DeleteFileOnDataBaseW"_s, [&](SoapWriter &w) { putKey(w, key); });
    }
    std::unique_ptr<T_SALIDA> DropFileOnNativeStorageW(const T_KEY_DETAIL_ATACHMENT *key) override
    {
        return salida(u"DropFileOnNativeStorageW"_s, [&](SoapWriter &w) { putKey(w, key); });
    }
    std::optional<QByteArray> GetFileFromNativeStorageW(const T_KEY_DETAIL_ATACHMENT *key) override
    {
        return bytes(u"GetFileFromNativeStorageW"_s, [&](SoapWriter &w) { putKey(w, key); });
    }
    std::optional<QByteArray> GetFileFromStorageGUID(const T_KEY_HEADER_ATACHMENT *key) override
    {
        return bytes(u"GetFileFromStorageGUID"_s, [&](SoapWriter &w) { putKey(w, key); });
    }
    std::unique_ptr<T_SALIDA> ViewListOfAttachmentsW(const T_KEY_HEADER_ATACHMENT *key) override
    {
        return salida(u"ViewListOfAttachmentsW"_s, [&](SoapWriter &w) { putKey(w, key); });
    }

private:
    using Writer = std::function<void(SoapWriter &)>;

    // The counterpart of putRecord for the wrappers: it takes a reference, so the element is
    // always written, even with nothing inside. The name must equal the bareElement registered for
    // the operation.
    template<typename Wrapper>
    static void putWrapper(SoapWriter &w, const QString &name, const Wrapper &wrapper)
    {
        w.startElement(mtom, name);
        wrapper.writeMembers(w);
        w.endElement();
    }

    // The operation name is used twice: to send the call and to fetch the registered description
    // that tells result() what to look for. The reply is held in a local until the record has been
    // filled from it.
    std::unique_ptr<T_SALIDA> salida(const QString &operation, const Writer &write)
    {
        const XmlElement reply = m_client.call(operation, write);
        return detail::salidaResult(SoapClient::result(reply, m_client.operation(operation)));
    }

    // The same path as salida() for operations that answer with file content; only the final
    // conversion differs.
    std::optional<QByteArray> bytes(const QString &operation, const Writer &write)
    {
        const XmlElement reply = m_client.call(operation, write);
        return detail::bytesResult(SoapClient::result(reply, m_client.operation(operation)));
    }

    SoapClient m_client;
};

} // namespace

void registerMTOMServiceManager()
{
    // The flag makes repeated and concurrent calls register once. Should the block throw, the next
    // call runs it again.
    static std::once_flag once;
    std::call_once(once, [] {
        auto &registry = soap::SoapRegistry::instance();
        const std::pair<const char *, QStringList> records[] = {
            {"T_SALIDA", {u"CODIGO_SALIDA"_s, u"DESCRIPCION_SALIDA"_s}},
            {"T_KEY_HEADER_ATACHMENT", {u"EMPRESA"_s, u"GUID"_s}},
            {"T_KEY_DETAIL_ATACHMENT", {u"DETAIL"_s, u"EMPRESA"_s, u"HEADER"_s}},
            {"T_KEY_FILE",
             {u"CODIGO_EMPLEADO"_s, u"CODIGO_EMPRESA"_s, u"CODIGO_PROGRAMA"_s, u"IDFLUJO"_s, u"REGISTRO"_s}},
            {"T_FILE_DATABASE",
             {u"EMPRESA"_s, u"FILE"_s, u"GUID"_s, u"LLAVE"_s, u"PROGRAMA"_s, u"TABLA"_s, u"Tipo"_s}},
            {"T_INFO_FILE",
             {u"CODIGO_EMPRESA"_s, u"CODIGO_MODULO"_s, u"CODIGO_PROGRAMA"_s, u"EXTENSION"_s,
              u"FECHA_DIGITALIZACION"_s, u"FECHA_PRODUCCION"_s, u"IDENTIFICACION_EMPLEADO"_s, u"IP"_s,
              u"MAQUINA"_s, u"NOMBRE_ARCHIVO"_s, u"NOMBRE_PRESENTACION"_s, u"NUMERO_FOLIOS"_s, u"REGISTRO"_s,
              u"TIPO_DOCUMENTO"_s, u"USUARIO"_s}},
        };
        // T_KEY_FILE, for example, is registered as "T_KEY_FILE2" and as "T_KEY_FILE", both with
        // the XML name T_KEY_FILE and the same members.
        for (const auto &[name, members] : records) {
            const QString xmlName = QString::fromLatin1(name);
            // The record type maps to the XML type without the trailing "2"; the plain name serves the
            // top-level elements of the same name.
            registry.registerType({xmlName + u'2', xmlName, dc, members});
            registry.registerType({xmlName, xmlName, dc, members});
        }
        QStringList options;
        for (const char *option : optionNames)
            options.append(QString::fromLatin1(option));
        // For this type the list holds the permitted values instead of member names.
        registry.registerType({u"T_OPTIONS"_s, u"T_OPTIONS"_s, dc, options});
        // The wrappers belong to the contract namespace and are registered under one name only,
        // unlike the records above.
        registry.registerType({u"ObjectFileMTOM"_s,
                               u"ObjectFileMTOM"_s,
                               mtom,
                               {u"InfoFile"_s, u"InfoMessage"_s, u"ObjectFile"_s}});
        registry.registerType({u"ObjectFileSOAP"_s,
                               u"ObjectFileSOAP"_s,
                               mtom,
                               {u"InfoFile"_s, u"InfoMessage"_s, u"ObjectFile"_s, u"OptionsFile"_s}});

        soap::InterfaceInfo info;
        info.name = u"IMTOMServiceManager"_s;
        info.ns = mtom;
        info.soapActionPattern = mtom + u"/IMTOMServiceManager/%operationName%"_s;
        // Operations, whether they return T_SALIDA (data-contract namespace) or bytes (contract namespace).
        enum Result { None, Salida, Bytes };
        // The second entry decides the result's namespace and whether there is a result at all. It
        // has to agree with the proxy method: Salida for those that use salida(), Bytes for those
        // that use bytes(), None for the two that read the wrapper.
        const std::pair<const char *, Result> operations[] = {
            {"LoadFileOnNativeStorage", None},
            {"LoadFileOnNativeStorageVesper", Salida},
            {"MigrateFileOnNativeStorage", Salida},
            {"ViewListOfAttachments", Salida},
            {"GetFileFromNativeStorage", Bytes},
            {"DropFileOnNativeStorage", Salida},
            {"DropAllFilesOnNativeStorage", Salida},
            {"CreateItemsAppSettings", Salida},
            {"SetDBConnectionAppSettings", Salida},
            {"SetImpersonationAppSettings", Salida},
            {"IsServiceOnline", Salida},
            {"LoadFileInServer", None},
            {"GetFileUploadFromDataBase", Bytes},
            {"DeleteFileOnDataBase", Salida},
            {"DeleteAllFileOnDataBase", Salida},
            {"GetFileNameFromDataBase", Salida},
            {"GetFileNameFromGuidW", Salida},
            {"GetFileNameFromDataBaseW", Salida},
            {"GetFileUploadFromDataBaseW", Bytes},
            {"DeleteFileOnDataBaseW", Salida},
            {"DropFileOnNativeStorageW", Salida},
            {"GetFileFromNativeStorageW", Bytes},
            {"GetFileFromStorageGUID", Bytes},
            {"ViewListOfAttachmentsW", Salida},
        };
        for (const auto &[name, result] : operations) {
            // IsServiceOnline is added with a result in dc, GetFileFromNativeStorage with one in
            // mtom, and LoadFileInServer without a result. The reference is used only within this
            // pass, before the next operation is added.
            soap::OperationInfo &operation =
                info.addOperation(QString::fromLatin1(name), result != None, result == Salida ? dc : mtom);
            if (result == None) {
                // The wrapper itself is the request and the reply.
                operation.bare = true;
                // Every None operation other than LoadFileInServer gets ObjectFileMTOM, so a
                // further one with another wrapper needs its own case here.
                operation.bareElement = QString::fromLatin1(name) == u"LoadFileInServer"_s
                                            ? u"ObjectFileSOAP"_s
                                            : u"ObjectFileMTOM"_s;
            }
        }
        // Comes last because `info` is moved away and must hold all operations by then.
        registry.registerInterface(std::move(info));
    });
}

std::unique_ptr<IMTOMServiceManager> GetIMTOMServiceManager(bool useWsdl, const QString &address,
                                                            std::shared_ptr<soap::SoapTransport> transport,
                                                            const QString &service, const QString &port)
{
    // Comes before the proxy is built, because its methods look up their operations by name in
    // what is registered here.
    registerMTOMServiceManager();
    // Without a transport the proxy gets one of its own. One that is passed in is shared, and the
    // configuration below changes it for its other users too.
    if (!transport)
        transport = std::make_shared<soap::SoapTransport>();
    // Throws for a blank address, in which case no proxy is created. It must precede the
    // std::move, after which this pointer is empty.
    detail::configure(*transport, useWsdl, address, service, port, "IMTOMServiceManager");
    return std::make_unique<MTOMServiceManagerProxy>(std::move(transport));
}

} // namespace quorva::documents
