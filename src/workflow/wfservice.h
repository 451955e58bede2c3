#pragma once

#include "platform/core/variant.h"
#include "platform/soap/soap.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// Client contract of the suite's workflow web service ("Service", port "ServiceSoap"): the operations the
// workflow panel calls, their result records, the registration with the SOAP runtime and the proxy factory.
namespace quorva::workflow {

// The namespace ASP.NET web services use when none is declared; it is also the SOAP action prefix.
inline constexpr auto kWfServiceNs = "http://tempuri.org/";

using ArrayOfAnyType = VariantList; // items travel as "anyType" elements with their xsi:type
using ArrayOfString = QStringList;  // items travel as "string" elements

// A data-set document the service returns, kept as the raw XML of the result element's content.
struct getMisTareasPendientesResult
{
    QString schema;
};
struct getMisSolicitudesPendientesResult
{
    QString schema;
};
struct getValidacionesProcesoResult
{
    QString schema;
};

// The service's operations in declaration order. Faults and transport failures throw soap::ESoapError
// (soap::ESoapFault for a fault) carrying the runtime's text. An optional text result reads as empty
// when the reply leaves it out; an optional record result as nullptr.
class ServiceSoap
{
public:
    virtual ~ServiceSoap() = default;

    virtual bool genNumeroDocumento(int CasCont) = 0;
    virtual bool genDocumento(int CodFluj, int CodProc) = 0;
    virtual void generarDocumento(int CasCont, int CodEmpr, double CodEmplLogin,
                                  double CodEmplSolicitante) = 0;
    virtual bool existsDocumento(int CasCont) = 0;
    virtual void firmarDocumentoXML(const QString &rutaEPF, int CasCont, double CodEmplLogin,
                                    const QString &SegundaClave) = 0;
    virtual void firmarDocumento(int CasCont, double CodEmplLogin, const QString &SegundaClave) = 0;
    virtual void newDocumento(int CasCont, double CodEmplLogin) = 0;
    virtual bool newTarea(int CasCont, double CodEmplTransicion, int CodFluj, int CodProd, int CodEsta,
                          const QString &Observaciones, int CodEmpr, double CodEmpl,
                          const QString &NroCont) = 0;
    virtual bool setTransicion(int CasCont, double CodEmplTransicion, int CodProd, int CodEsta,
                               const QString &Observaciones) = 0;
    virtual bool validarFuncion(int CodigoFuncion, const ArrayOfAnyType &ParametrosEntrada) = 0;
    virtual std::unique_ptr<getMisTareasPendientesResult> getMisTareasPendientes(double CodEmplTransicion,
                                                                                 int pCodFluj) = 0;
    virtual std::unique_ptr<getMisSolicitudesPendientesResult>
    getMisSolicitudesPendientes(double CodEmplTransicion, int pCodFluj) = 0;
    virtual std::unique_ptr<getValidacionesProcesoResult> getValidacionesProceso(int CodFluj, int CodProc,
                                                                                 const QString &pEvento) = 0;
    virtual QString getSiguientesProcesosTarea(int CodEmpr, double CodEmplUsuario, int CasCont, int CodFluj,
                                               int CodProc) = 0;
    virtual QString CalcularDatos(int CodigoCalculo, const ArrayOfAnyType &ParametrosEntrada) = 0;
    virtual QString getValidacionesVesper(int CodFluj, int CodProc, const QString &pEvento) = 0;
    virtual bool validarFuncionString(double CodEmplTransicion, int CodigoFuncion,
                                      const ArrayOfString &ParametrosEntrada) = 0;
};

// Registers ServiceSoap, its records and arrays with the SOAP runtime. Runs at module load; calling it
// again changes nothing.
void registerWfService();

// The workflow server's paths on the default host.
inline constexpr auto kWfServicePathWsdl = "/WSWF/Service.asmx?WSDL";
inline constexpr auto kWfServicePath = "/WSWF/Service.asmx";

// The suite's default workflow host, a setting of the installation: "[WorkFlow] Servidor" of
// "c:\Quorva\Version\textos.ini" ("http://localhost" when unset).
QString defaultWfHost();

// A proxy bound to an address. With useWsdl the address is the service description's location (service
// "Service", port "ServiceSoap") and the endpoint is read from it on the first call; without, it is the
// endpoint itself. An empty address means the default host with the path above. Without a transport a new
// one is created for the proxy.
std::unique_ptr<ServiceSoap> CrearProxyServicioWf(bool useWsdl, const QString &address = QString(),
                                                  std::shared_ptr<soap::SoapTransport> transport = {});

} // namespace quorva::workflow
