/*
 * Turns typed calls on the workflow service into SOAP requests and the replies into plain C++
 * values. CrearProxyServicioWf registers the interface, points a transport at the service and
 * returns a ServiceSoapProxy whose SoapClient sends through it. An operation passes the client its
 * name and a lambda that writes the parameters; boolResult, textResult or schemaResult then reads
 * the answer, while the void operations drop it. The names in the operations table, in the proxy's
 * calls and in the registered types have to agree, because they are matched as strings at run time
 * and the compiler cannot check them.
 */
#include "workflow/wfservice.h"

#include "platform/core/inifile.h"
#include "platform/core/paths.h"

#include <mutex>

namespace quorva::workflow {

using namespace Qt::StringLiterals;

using soap::SoapClient;
using soap::SoapWriter;
using soap::XmlElement;

namespace {

// Shared by the parameter elements, the registered types and the SOAP action, so that they cannot
// drift apart.
const QString ns = QString::fromLatin1(kWfServiceNs);

// Operations in declaration order, and whether each has a result element.
const std::pair<const char *, bool> operations[] = {
    {"genNumeroDocumento", true},     {"genDocumento", true},
    {"generarDocumento", false},      {"existsDocumento", true},
    {"firmarDocumentoXML", false},    {"firmarDocumento", false},
    {"newDocumento", false},          {"newTarea", true},
    {"setTransicion", true},          {"validarFuncion", true},
    {"getMisTareasPendientes", true}, {"getMisSolicitudesPendientes", true},
    {"getValidacionesProceso", true}, {"getSiguientesProcesosTarea", true},
    {"CalcularDatos", true},          {"getValidacionesVesper", true},
    {"validarFuncionString", true},
};

// The strings given to the writer are the element names on the wire. Renaming a C++ parameter is
// harmless, but changing a string or the order of the writes changes the request the server
// receives.
class ServiceSoapProxy : public ServiceSoap
{
public:
    // The interface name must equal info.name in registerWfService. The transport is held jointly
    // with a caller that kept its own pointer.
    explicit ServiceSoapProxy(std::shared_ptr<soap::SoapTransport> transport)
        : m_client(std::move(transport), QStringLiteral("ServiceSoap"))
    {}

    bool genNumeroDocumento(int CasCont) override
    {
        return boolResult(u"genNumeroDocumento"_s,
                          [&](SoapWriter &w) { w.writeInt(ns, u"CasCont"_s, CasCont); });
    }

    bool genDocumento(int CodFluj, int CodProc) override
    {
        return boolResult(u"genDocumento"_s, [&](SoapWriter &w) {
            w.writeInt(ns, u"CodFluj"_s, CodFluj);
            w.writeInt(ns, u"CodProc"_s, CodProc);
        });
    }

    // Nothing is read from the reply, as for the other void operations: a normal return means only
    // that the call raised no exception.
    void generarDocumento(int CasCont, int CodEmpr, double CodEmplLogin, double CodEmplSolicitante) override
    {
        m_client.call(u"generarDocumento"_s, [&](SoapWriter &w) {
            w.writeInt(ns, u"CasCont"_s, CasCont);
            w.writeInt(ns, u"CodEmpr"_s, CodEmpr);
            w.writeDouble(ns, u"CodEmplLogin"_s, CodEmplLogin);
            w.writeDouble(ns, u"CodEmplSolicitante"_s, CodEmplSolicitante);
        });
    }

    bool existsDocumento(int CasCont) override
    {
        return boolResult(u"existsDocumento"_s,
                          [&](SoapWriter &w) { w.writeInt(ns, u"CasCont"_s, CasCont); });
    }

    void firmarDocumentoXML(const QString &rutaEPF, int CasCont, double CodEmplLogin,
                            const QString &SegundaClave) override
    {
        m_client.call(u"firmarDocumentoXML"_s, [&](SoapWriter &w) {
            w.writeText(ns, u"rutaEPF"_s, rutaEPF);
            w.writeInt(ns, u"CasCont"_s, CasCont);
            w.writeDouble(ns, u"CodEmplLogin"_s, CodEmplLogin);
            w.writeText(ns, u"SegundaClave"_s, SegundaClave);
        });
    }

    void firmarDocumento(int CasCont, double CodEmplLogin, const QString &SegundaClave) override
    {
        m_client.call(u"firmarDocumento"_s, [&](SoapWriter &w) {
            w.writeInt(ns, u"CasCont"_s, CasCont);
            w.writeDouble(ns, u"CodEmplLogin"_s, CodEmplLogin);
            w.writeText(ns, u"SegundaClave"_s, SegundaClave);
        });
    }

    void newDocumento(int CasCont, double CodEmplLogin) override
    {
        m_client.call(u"newDocumento"_s, [&](SoapWriter &w) {
            w.writeInt(ns, u"CasCont"_s, CasCont);
            w.writeDouble(ns, u"CodEmplLogin"_s, CodEmplLogin);
        });
    }

    // CodFluj, CodProd and CodEsta are neighbouring ints, so the compiler accepts them in a wrong
    // order. The element is spelled CodProd here and in setTransicion, but CodProc in the
    // operations that read validations or next processes.
    bool newTarea(int CasCont, double CodEmplTransicion, int CodFluj, int CodProd, int CodEsta,
                  const QString &Observaciones, int CodEmpr, double CodEmpl, const QString &NroCont) override
    {
        return boolResult(u"newTarea"_s, [&](SoapWriter &w) {
            w.writeInt(ns, u"CasCont"_s, CasCont);
            w.writeDouble(ns, u"CodEmplTransicion"_s, CodEmplTransicion);
            w.writeInt(ns, u"CodFluj"_s, CodFluj);
            w.writeInt(ns, u"CodProd"_s, CodProd);
            w.writeInt(ns, u"CodEsta"_s, CodEsta);
            w.writeText(ns, u"Observaciones"_s, Observaciones);
            w.writeInt(ns, u"CodEmpr"_s, CodEmpr);
            w.writeDouble(ns, u"CodEmpl"_s, CodEmpl);
            w.writeText(ns, u"NroCont"_s, NroCont);
        });
    }

    bool setTransicion(int CasCont, double CodEmplTransicion, int CodProd, int CodEsta,
                       const QString &Observaciones) override
    {
        return boolResult(u"setTransicion"_s, [&](SoapWriter &w) {
            w.writeInt(ns, u"CasCont"_s, CasCont);
            w.writeDouble(ns, u"CodEmplTransicion"_s, CodEmplTransicion);
            w.writeInt(ns, u"CodProd"_s, CodProd);
            w.writeInt(ns, u"CodEsta"_s, CodEsta);
            w.writeText(ns, u"Observaciones"_s, Observaciones);
        });
    }

    // Takes typed values, where validarFuncionString takes text and also sends CodEmplTransicion.
    bool validarFuncion(int CodigoFuncion, const ArrayOfAnyType &ParametrosEntrada) override
    {
        return boolResult(u"validarFuncion"_s, [&](SoapWriter &w) {
            w.writeInt(ns, u"CodigoFuncion"_s, CodigoFuncion);
            writeAnyTypes(w, ParametrosEntrada);
        });
    }

    // The caller must test the pointer before reading schema, since schemaResult gives nullptr for
    // a missing or nil result.
    std::unique_ptr<getMisTareasPendientesResult> getMisTareasPendientes(double CodEmplTransicion,
                                                                         int pCodFluj) override
    {
        return schemaResult<getMisTareasPendientesResult>(u"getMisTareasPendientes"_s, [&](SoapWriter &w) {
            w.writeDouble(ns, u"CodEmplTransicion"_s, CodEmplTransicion);
            w.writeInt(ns, u"pCodFluj"_s, pCodFluj);
        });
    }

    std::unique_ptr<getMisSolicitudesPendientesResult> getMisSolicitudesPendientes(double CodEmplTransicion,
                                                                                   int pCodFluj) override
    {
        return schemaResult<getMisSolicitudesPendientesResult>(
            u"getMisSolicitudesPendientes"_s, [&](SoapWriter &w) {
                w.writeDouble(ns, u"CodEmplTransicion"_s, CodEmplTransicion);
                w.writeInt(ns, u"pCodFluj"_s, pCodFluj);
            });
    }

    std::unique_ptr<getValidacionesProcesoResult> getValidacionesProceso(int CodFluj, int CodProc,
                                                                         const QString &pEvento) override
    {
        return schemaResult<getValidacionesProcesoResult>(u"getValidacionesProceso"_s, [&](SoapWriter &w) {
            w.writeInt(ns, u"CodFluj"_s, CodFluj);
            w.writeInt(ns, u"CodProc"_s, CodProc);
            w.writeText(ns, u"pEvento"_s, pEvento);
        });
    }

    // The reply text is passed on unparsed; splitting it into destinations is the caller's work.
    // An empty string can mean that the result was missing, nil or really empty.
    QString getSiguientesProcesosTarea(int CodEmpr, double CodEmplUsuario, int CasCont, int CodFluj,
                                       int CodProc) override
    {
        return textResult(u"getSiguientesProcesosTarea"_s, [&](SoapWriter &w) {
            w.writeInt(ns, u"CodEmpr"_s, CodEmpr);
            w.writeDouble(ns, u"CodEmplUsuario"_s, CodEmplUsuario);
            w.writeInt(ns, u"CasCont"_s, CasCont);
            w.writeInt(ns, u"CodFluj"_s, CodFluj);
            w.writeInt(ns, u"CodProc"_s, CodProc);
        });
    }

    QString CalcularDatos(int CodigoCalculo, const ArrayOfAnyType &ParametrosEntrada) override
    {
        return textResult(u"CalcularDatos"_s, [&](SoapWriter &w) {
            w.writeInt(ns, u"CodigoCalculo"_s, CodigoCalculo);
            writeAnyTypes(w, ParametrosEntrada);
        });
    }

    QString getValidacionesVesper(int CodFluj, int CodProc, const QString &pEvento) override
    {
        return textResult(u"getValidacionesVesper"_s, [&](SoapWriter &w) {
            w.writeInt(ns, u"CodFluj"_s, CodFluj);
            w.writeInt(ns, u"CodProc"_s, CodProc);
            w.writeText(ns, u"pEvento"_s, pEvento);
        });
    }

    bool validarFuncionString(double CodEmplTransicion, int CodigoFuncion,
                              const ArrayOfString &ParametrosEntrada) override
    {
        return boolResult(u"validarFuncionString"_s, [&](SoapWriter &w) {
            w.writeDouble(ns, u"CodEmplTransicion"_s, CodEmplTransicion);
            w.writeInt(ns, u"CodigoFuncion"_s, CodigoFuncion);
            // The wrapper is written even for an empty list, so the server gets an empty array and
            // not an absent parameter. A list of "5" and "A" becomes two "string" elements inside
            // it, in that order.
            w.startElement(ns, u"ParametrosEntrada"_s);
            for (const QString &item : ParametrosEntrada)
                w.writeText(ns, u"string"_s, item);
            w.endElement();
        });
    }

private:
    using Writer = std::function<void(SoapWriter &)>;

    // Writes the array parameter that validarFuncion and CalcularDatos have in common. Items keep
    // the order of the list, and an empty list still produces the wrapper element.
    static void writeAnyTypes(SoapWriter &w, const ArrayOfAnyType &items)
    {
        w.startElement(ns, u"ParametrosEntrada"_s);
        for (const Variant &item : items)
            w.writeAnyType(ns, u"anyType"_s, item);
        w.endElement();
    }

    // Asks for the result through requiredResult, unlike the two helpers below, because a bool has
    // no spare value with which to report a missing answer.
    bool boolResult(const QString &operation, const Writer &write)
    {
        const XmlElement response = m_client.call(operation, write);
        return soap::readBool(m_client.requiredResult(response, operation));
    }

    // The operation name is used twice: to send the call, and to find the registered description
    // that tells where the result sits in the reply.
    QString textResult(const QString &operation, const Writer &write)
    {
        // Has to stay alive while result is in use, since that is a pointer obtained from it. The
        // text is copied into the returned string before the reply is destroyed.
        const XmlElement response = m_client.call(operation, write);
        const XmlElement *result = SoapClient::result(response, m_client.operation(operation));
        return result && !result->nil ? result->text : QString();
    }

    // Works for a Record that can be default constructed and has a schema member that accepts the
    // XML text; the three result structs meet this.
    template<typename Record>
    std::unique_ptr<Record> schemaResult(const QString &operation, const Writer &write)
    {
        const XmlElement response = m_client.call(operation, write);
        const XmlElement *result = SoapClient::result(response, m_client.operation(operation));
        // Absent and nil both end as nullptr. An element that is present but has no content still
        // yields a record, so a non-null pointer does not promise that there are rows.
        if (!result || result->nil)
            return nullptr;
        auto record = std::make_unique<Record>();
        record->schema = result->innerXml();
        return record;
    }

    SoapClient m_client;
};

} // namespace

// Each proxy creation calls this, possibly from several threads. call_once makes later callers
// wait for the first one to finish, and if the registration throws, the next call tries again.
void registerWfService()
{
    static std::once_flag once;
    std::call_once(once, [] {
        soap::InterfaceInfo info;
        info.name = QStringLiteral("ServiceSoap");
        info.ns = ns;
        // The placeholder stands for the operation's name: the action of newTarea is the namespace
        // followed directly by "newTarea".
        info.soapActionPattern = ns + QStringLiteral("%operationName%");
        // The flag has to match the proxy's method: false for the four void operations, true for
        // those that read a result. A new operation needs its row in the table as well as its
        // override.
        for (const auto &[name, hasResult] : operations)
            info.addOperation(QString::fromLatin1(name), hasResult);
        // info is moved from here, so anything else to be set on it must come before this line.
        soap::SoapRegistry::instance().registerInterface(std::move(info));

        auto &registry = soap::SoapRegistry::instance();
        // The last member names the item elements. "anyType" here and "string" below are the same
        // names that writeAnyTypes and validarFuncionString write.
        registry.registerType({QStringLiteral("ArrayOfAnyType"),
                               QStringLiteral("ArrayOfAnyType"),
                               ns,
                               {QStringLiteral("anyType")}});
        registry.registerType({QStringLiteral("ArrayOfString"),
                               QStringLiteral("ArrayOfString"),
                               ns,
                               {QStringLiteral("string")}});
        // The three records have the same shape, a single "schema" member, and differ only in
        // name.
        for (const char *record : {"getMisTareasPendientesResult", "getMisSolicitudesPendientesResult",
                                   "getValidacionesProcesoResult"})
            registry.registerType(
                {QString::fromLatin1(record), QString::fromLatin1(record), ns, {QStringLiteral("schema")}});
    });
}

// Reads the file again on each call, so a changed setting reaches the next proxy created without
// an address, while existing proxies keep theirs.
QString defaultWfHost()
{
    const IniFile settings(Paths::fromSuitePath(QStringLiteral("c:\\Quorva\\Version\\textos.ini")));
    QString host = settings.readString(QStringLiteral("WorkFlow"), QStringLiteral("Servidor")).trimmed();
    if (host.isEmpty())
        host = QStringLiteral("http://localhost");
    // The service paths begin with "/", so trailing slashes are removed to avoid doubling them:
    // "srv//" becomes "srv" and then "srv/WSWF/Service.asmx".
    while (host.endsWith(u'/'))
        host.chop(1);
    return host;
}

std::unique_ptr<ServiceSoap> CrearProxyServicioWf(bool useWsdl, const QString &address,
                                                  std::shared_ptr<soap::SoapTransport> transport)
{
    // Comes before the proxy is built, because its SoapClient refers to the interface by its
    // registered name.
    registerWfService();
    if (!transport)
        transport = std::make_shared<soap::SoapTransport>();
    // An address made only of blanks counts as empty. Any other address is used whole: no service
    // path is added, so it must already contain one.
    QString location = address.trimmed();
    if (location.isEmpty())
        location = defaultWfHost() + QLatin1String(useWsdl ? kWfServicePathWsdl : kWfServicePath);
    // Service and port names are needed only here, to pick the endpoint out of the description.
    // Both branches modify the transport that was passed in, so one transport should not be shared
    // by proxies meant for different addresses.
    if (useWsdl) {
        transport->setWsdlLocation(location);
        transport->setService(QStringLiteral("Service"));
        transport->setPort(QStringLiteral("ServiceSoap"));
    } else {
        transport->setUrl(location);
    }
    return std::make_unique<ServiceSoapProxy>(std::move(transport));
}

} // namespace quorva::workflow
