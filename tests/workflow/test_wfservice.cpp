/*
 * Checks the client side of a workflow SOAP service end to end: each call goes through a
 * generated-style proxy and a transport to a running reference service, and the effect is read
 * back from that service's database as text. One global environment registers the interface,
 * starts the shared service and seeds flow 7 before the first test. The tests share that database,
 * so each one opens cases under its own numbers, such as 101 or 102, and does not lean on rows
 * left by another. Service faults and transport errors arrive as exceptions, which the tests turn
 * into text to compare.
 */
#include "soaptestsupport.h"
#include "workflow/wfservice.h"

#ifdef QUORVA_WF_TEST_POSTGRES
#include "postgres/pgtestdatabase.h"
#endif

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace quorva;
using namespace quorva::workflow;
using namespace Qt::StringLiterals;
using soap::ESoapError;
using soap::ESoapFault;

namespace {

// One reference service per program: starting Python and spyne is the slow part.
soaptest::ReferenceService *service = nullptr;

// Owns the shared service for the whole run. The pointer is valid only between SetUp and TearDown,
// so it may be used in test bodies but not during static initialization.
class ServiceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Qt's networking and event handling need an application object, so it has to exist before
        // anything below makes a request.
        soaptest::ensureApplication();
        registerWfService();
#ifdef QUORVA_WF_TEST_POSTGRES
        // The same tests with the service reading and writing a PostgreSQL database.
        m_postgres = std::make_unique<test::PgTestDatabase>();
        // The database is created first because the service receives its URL when constructed.
        service = new soaptest::ReferenceService(soaptest::scratchFolder(), nullptr, m_postgres->url());
        // Without this check a service that had ended up on another engine could pass the tests
        // and say nothing about PostgreSQL.
        if (service->database().engine() != QLatin1String("postgresql"))
            throw std::runtime_error("the PostgreSQL variant runs on " +
                                     service->database().engine().toStdString());
#else
        service = new soaptest::ReferenceService(soaptest::scratchFolder());
#endif
        // The rows form one small flow: process 1 leads to 2 and 2 leads to 3. Only process 2 has
        // a document type, and only it has validations: 11 for event B and 12 for event A.
        // Validation 13 is defined but bound to no process. Later tests expect these codes and
        // texts literally.
        for (const char *sql : {
                 "INSERT INTO WF_NFLUJ (COD_FLUJ, NOM_FLUJ, REG_EXIS) VALUES (7, 'Asignaciones', 'N')",
                 "INSERT INTO WF_NPROC (COD_FLUJ, COD_PROC, NOM_PROC, COD_TDOC) VALUES (7, 1, 'Solicitud', "
                 "NULL)",
                 "INSERT INTO WF_NPROC (COD_FLUJ, COD_PROC, NOM_PROC, COD_TDOC) VALUES (7, 2, 'Revisión', 5)",
                 "INSERT INTO WF_NPROC (COD_FLUJ, COD_PROC, NOM_PROC, COD_TDOC) VALUES (7, 3, 'Aprobación', "
                 "NULL)",
                 "INSERT INTO WF_NTRAN (COD_FLUJ, COD_PROO, COD_PROD, TIP_TRAN, COD_ESTA) VALUES (7, 1, 2, "
                 "'I', 1)",
                 "INSERT INTO WF_NTRAN (COD_FLUJ, COD_PROO, COD_PROD, TIP_TRAN, COD_ESTA) VALUES (7, 2, 3, "
                 "'N', 2)",
                 "INSERT INTO WF_NVALI (COD_VALI, NOM_VALI, TIP_VALI) VALUES (11, 'Requeridos', 'R')",
                 "INSERT INTO WF_NVALI (COD_VALI, NOM_VALI, TIP_VALI) VALUES (12, 'Positivos', 'P')",
                 "INSERT INTO WF_NVALI (COD_VALI, NOM_VALI, TIP_VALI) VALUES (13, 'Fechas', 'D')",
                 "INSERT INTO WF_NPPVA (COD_FLUJ, COD_PROC, COD_VALI, MEN_VALI, EVE_VALI, PAR_VALI) "
                 "VALUES (7, 2, 11, 'Faltan datos', 'B', 'COD_EMPL,NRO_CONT')",
                 "INSERT INTO WF_NPPVA (COD_FLUJ, COD_PROC, COD_VALI, MEN_VALI, EVE_VALI, PAR_VALI) "
                 "VALUES (7, 2, 12, NULL, 'A', ':COD_EMPL')",
             })
            service->execute(QString::fromUtf8(sql));
    }
    void TearDown() override
    {
        // The service goes before the database it reads and writes; the reverse order would drop
        // the database under a running service.
        delete service;
        service = nullptr;
#ifdef QUORVA_WF_TEST_POSTGRES
        m_postgres.reset();
#endif
    }

private:
#ifdef QUORVA_WF_TEST_POSTGRES
    std::unique_ptr<test::PgTestDatabase> m_postgres;
#endif
};

// The variable exists to run the registration during static initialization, ahead of the test run.
// GoogleTest takes ownership of the environment and deletes it, so it must not be deleted here.
const auto *environment = ::testing::AddGlobalTestEnvironment(new ServiceEnvironment);

// Builds a new proxy for each caller, without reading the service description, so the address is
// passed in directly.
std::unique_ptr<ServiceSoap> proxy()
{
    return CrearProxyServicioWf(false, service->workflowUrl());
}

// Gives the stored task row of one case as text. Taking it before and after a call shows a change
// in any dumped column, not just in the one a test has in mind.
QString task(int caseNumber)
{
    return service->dump(u"WF_NTARE WHERE CAS_CONT = %1"_s.arg(caseNumber), u"CAS_CONT"_s);
}

// Turns the outcome of a call into text. A call that returns normally yields a marker, so a
// missing fault fails the comparison, and other SOAP errors get a prefix, so a transport error
// cannot pass for the expected service text.
template<typename Call>
QString faultOf(Call call)
{
    try {
        call();
    } catch (const ESoapFault &fault) {
        return fault.message();
    } catch (const ESoapError &error) {
        return u"not a fault: "_s + error.message();
    }
    return u"<no fault>"_s;
}

TEST(WfService, RegisteredWithSeventeenOperationsInOrder)
{
    const auto info = soap::SoapRegistry::instance().interface(u"ServiceSoap"_s);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->ns, u"http://tempuri.org/"_s);
    EXPECT_EQ(info->style, u"document"_s);
    EXPECT_EQ(info->use, u"literal"_s);
    EXPECT_EQ(info->encoding, u"UTF-8"_s);
    const QStringList expected{u"genNumeroDocumento"_s,     u"genDocumento"_s,
                               u"generarDocumento"_s,       u"existsDocumento"_s,
                               u"firmarDocumentoXML"_s,     u"firmarDocumento"_s,
                               u"newDocumento"_s,           u"newTarea"_s,
                               u"setTransicion"_s,          u"validarFuncion"_s,
                               u"getMisTareasPendientes"_s, u"getMisSolicitudesPendientes"_s,
                               u"getValidacionesProceso"_s, u"getSiguientesProcesosTarea"_s,
                               u"CalcularDatos"_s,          u"getValidacionesVesper"_s,
                               u"validarFuncionString"_s};
    // List equality also compares positions, so an operation registered out of order fails here
    // even when the set of names is right.
    EXPECT_EQ(info->operationOrder, expected);
    for (const QString &name : expected) {
        const soap::OperationInfo &operation = info->operations.at(name);
        EXPECT_EQ(operation.soapAction, u"http://tempuri.org/"_s + name);
        // Four operations return nothing: the prefix test covers both signing operations, and the
        // other two are named in full. For the rest, the result element must be the operation name
        // plus "Result", as in newTareaResult.
        const bool none = name == u"generarDocumento"_s || name.startsWith(u"firmarDocumento"_s) ||
                          name == u"newDocumento"_s;
        EXPECT_EQ(operation.hasResult, !none) << name.toStdString();
        if (!none) {
            EXPECT_EQ(operation.resultName, name + u"Result"_s);
        }
    }
    for (const char *type : {"ArrayOfAnyType", "ArrayOfString", "getMisTareasPendientesResult",
                             "getMisSolicitudesPendientesResult", "getValidacionesProcesoResult"})
        EXPECT_TRUE(soap::SoapRegistry::instance().type(QString::fromLatin1(type))) << type;
}

TEST(WfService, RegistrationAgreesWithTheWsdl)
{
    const auto info = soap::SoapRegistry::instance().interface(u"ServiceSoap"_s);
    ASSERT_TRUE(info);
    // Pairs of name and SOAP action in registration order, the same shape as the list read from
    // the WSDL, so a difference in name, action or order shows up.
    QList<std::pair<QString, QString>> registered;
    for (const QString &name : info->operationOrder)
        registered.append({name, info->operations.at(name).soapAction});
    EXPECT_EQ(soaptest::wsdlOperations(QStringLiteral(QUORVA_WFSERVICE_WSDL)), registered);
}

TEST(WfService, NewTaskAndTransitionsMoveTheCase)
{
    auto wf = proxy();
    // Case 0 stands for no existing case. The items are separated by commas; each starts with the
    // process code and the flow code and ends with the process name.
    EXPECT_EQ(wf->getSiguientesProcesosTarea(1, 5.5, 0, 7, 0), u"1|7|1|Solicitud,2|7|1|Revisión"_s);

    // The accents, ñ and angle brackets must survive both UTF-8 and XML escaping. The amount has
    // ten significant digits, which a default six-digit number format would cut to 1.23457e+06.
    EXPECT_TRUE(wf->newTarea(101, 5.5, 7, 1, 1, u"Inicio: año ñ <b>"_s, 1, 1234567.125, u"C-01"_s));
    EXPECT_EQ(service->dump(u"WF_NTARE WHERE CAS_CONT = 101"_s, u"CAS_CONT"_s).section(u'|', 3),
              u"101|7|1|5.5|Inicio: año ñ <b>|1|1|1234567.125|C-01|5.5"_s);
    // A case that exists already is not opened twice.
    const QString before = task(101);
    // An existing case gives false, not a fault. The arguments differ from the first call, so an
    // overwrite would show in the row.
    EXPECT_FALSE(wf->newTarea(101, 9, 7, 2, 1, u"otra"_s, 1, 1, u""_s));
    EXPECT_EQ(task(101), before);

    // From process 1 the seeded transition offers process 2, and an open case also gets a cancel
    // entry with the code A in place of a process number.
    EXPECT_EQ(wf->getSiguientesProcesosTarea(1, 5.5, 101, 7, 0), u"2|7|1|Revisión,A|7|0|Anular el caso"_s);
    EXPECT_TRUE(wf->setTransicion(101, 6, 2, 1, u"a revisión"_s));
    // The row takes the new process and text but keeps 5.5 from the opening call, although the
    // transition was made with 6.
    EXPECT_TRUE(task(101).contains(u"|101|7|2|5.5|a revisión|1|"_s)) << task(101).toStdString();
    // Process 1 does not follow process 2: refused, nothing moves.
    const QString atReview = task(101);
    EXPECT_FALSE(wf->setTransicion(101, 6, 1, 1, u"atrás"_s));
    EXPECT_EQ(task(101), atReview);
    // Process and state 0 close the case; a closed case offers no further step.
    EXPECT_TRUE(wf->setTransicion(101, 6, 0, 0, QString()));
    EXPECT_EQ(wf->getSiguientesProcesosTarea(1, 5.5, 101, 7, 0), QString());
    // A dump has no line break after its last row, as the exact comparisons show, so two breaks
    // mean three rows. That matches the three accepted calls: opening, move to process 2 and
    // closing. The refused calls left no history.
    EXPECT_EQ(service->dump(u"WF_NHTAR WHERE CAS_CONT = 101"_s, u"NUM_HTAR"_s).count(u'\n'), 2);
}

TEST(WfService, DocumentOfACase)
{
    auto wf = proxy();
    // The answer follows the process definition: process 2 has document type 5, process 1 has
    // NULL, and flow 99 does not exist, which gives false and not a fault.
    EXPECT_TRUE(wf->genDocumento(7, 2));
    EXPECT_FALSE(wf->genDocumento(7, 1));
    EXPECT_FALSE(wf->genDocumento(99, 1));

    ASSERT_TRUE(wf->newTarea(102, 5, 7, 2, 1, u""_s, 1, 77, u""_s));
    EXPECT_FALSE(wf->existsDocumento(102));
    // A number can be generated only once the document exists, so the same call turns true after
    // newDocumento.
    EXPECT_FALSE(wf->genNumeroDocumento(102));
    wf->newDocumento(102, 5);
    EXPECT_TRUE(wf->existsDocumento(102));
    EXPECT_TRUE(wf->genNumeroDocumento(102));
    // This call and the two signing calls return nothing; a failure would surface as an exception
    // and end the test.
    wf->generarDocumento(102, 1, 5, 77);
    wf->firmarDocumento(102, 5, u"segunda"_s);
    wf->firmarDocumentoXML(u"c:\\firmas\\clave.epf"_s, 102, 5, u"segunda"_s);
    const QString document = service->dump(u"WF_NDOCU WHERE CAS_CONT = 102"_s, u"CAS_CONT"_s);
    // The values 1, 5 and 77 are the arguments of generarDocumento, and the two S marks are there
    // after both signing calls.
    EXPECT_TRUE(document.endsWith(u"|102|1|5|77|S|S"_s)) << document.toStdString();
    EXPECT_FALSE(document.contains(u"segunda"_s)); // the signing key is kept nowhere
}

TEST(WfService, FaultsCarryTheServiceTextAndChangeNothing)
{
    auto wf = proxy();
    ASSERT_TRUE(wf->newTarea(103, 5, 7, 1, 1, u""_s, 1, 77, u""_s));
    // Whole tables are kept, not single cases, so a stray row for case 104 or 999 would also be
    // noticed.
    const QString tasks = service->dump(u"WF_NTARE"_s, u"CAS_CONT"_s);
    const QString documents = service->dump(u"WF_NDOCU"_s, u"CAS_CONT"_s);

    EXPECT_EQ(faultOf([&] { wf->generarDocumento(999, 1, 5, 77); }), u"El caso 999 no existe"_s);
    EXPECT_EQ(faultOf([&] { wf->firmarDocumento(103, 5, u"clave"_s); }),
              u"El caso 103 no tiene documento generado"_s);
    // Case 103 still has no document, yet the fault names the missing key: the arguments are
    // checked before the document. The next call shows the same for the certificate path.
    EXPECT_EQ(faultOf([&] { wf->firmarDocumento(103, 5, QString()); }), u"Falta la segunda clave de firma"_s);
    EXPECT_EQ(faultOf([&] { wf->firmarDocumentoXML(QString(), 103, 5, u"clave"_s); }),
              u"Falta la ruta del certificado de firma"_s);
    // A process outside the flow is a fault, unlike a case that already exists, for which newTarea
    // returns false.
    EXPECT_EQ(faultOf([&] { wf->newTarea(104, 5, 7, 9, 1, u""_s, 1, 77, u""_s); }),
              u"El proceso 9 no pertenece al flujo 7"_s);
    EXPECT_EQ(faultOf([&] { wf->validarFuncionString(5, 99, {}); }),
              u"Validación 99 no definida en WF_NVALI"_s);
    EXPECT_EQ(faultOf([&] { wf->CalcularDatos(9, {}); }), u"Cálculo 9 no definido"_s);

    EXPECT_EQ(service->dump(u"WF_NTARE"_s, u"CAS_CONT"_s), tasks);
    EXPECT_EQ(service->dump(u"WF_NDOCU"_s, u"CAS_CONT"_s), documents);
}

TEST(WfService, ValidationsAndTypedParameterArrays)
{
    auto wf = proxy();
    // Each result is the validation code, a semicolon and the parameter text exactly as seeded,
    // including the colon in the event A row.
    EXPECT_EQ(wf->getValidacionesVesper(7, 2, u"B"_s), u"11;COD_EMPL,NRO_CONT"_s);
    EXPECT_EQ(wf->getValidacionesVesper(7, 2, u"A"_s), u"12;:COD_EMPL"_s);
    EXPECT_EQ(wf->getValidacionesVesper(7, 1, u"B"_s), QString());

    // Each item is a type letter, a bar and the value. Validation 11 refuses an empty value, 12
    // refuses zero, so its limit is exclusive, and 13 wants dates written day, month, year in
    // ascending order: 01012024 before 15012024 passes, the reverse fails.
    const struct
    {
        int code;
        QStringList values;
        bool valid;
    } strings[] = {
        {11, {u"F|5"_s, u"S|C-01"_s}, true},
        {11, {u"F|"_s, u"S|C-01"_s}, false},
        {12, {u"F|3.5"_s, u"I|2"_s}, true},
        {12, {u"F|0"_s}, false},
        {13, {u"D|01012024"_s, u"D|15012024"_s}, true},
        {13, {u"D|15012024"_s, u"D|01012024"_s}, false},
    };
    for (const auto &c : strings)
        EXPECT_EQ(wf->validarFuncionString(5, c.code, c.values), c.valid)
            << c.code << c.values.join(u',').toStdString();

    // anyType items reach the service with their types: numbers stay numbers, null stays null.
    EXPECT_TRUE(wf->validarFuncion(12, {Variant(3), Variant(2.5), Variant(std::int64_t(1) << 40)}));
    EXPECT_FALSE(wf->validarFuncion(12, {Variant(3), Variant(-0.5)}));
    // For a required value only null counts as missing here; the next line shows that false is
    // accepted as present.
    EXPECT_FALSE(wf->validarFuncion(11, {Variant(u"x"_s), Variant::null()}));
    EXPECT_TRUE(wf->validarFuncion(11, {Variant(u"x"_s), Variant(false)}));
    // The text "1" is converted and added: 2 + 2.5 + 1 = 5.5. Calculation 2 gives 2 for three
    // items of which one is null, the number of items that are not null.
    EXPECT_EQ(wf->CalcularDatos(1, {Variant(2), Variant(2.5), Variant(u"1"_s)}), u"5.5"_s);
    EXPECT_EQ(wf->CalcularDatos(2, {Variant(1), Variant::null(), Variant(u"x"_s)}), u"2"_s);
}

TEST(WfService, DataSetResultsAreKeptAsRawXml)
{
    auto wf = proxy();
    // The numbers 41 and 4242 are used by no other test, so the queries below can expect exactly
    // this case: tasks are found by 4242 and requests by 41.
    ASSERT_TRUE(wf->newTarea(105, 41, 7, 1, 1, u"pendiente"_s, 1, 4242, u""_s));

    const auto tasks = wf->getMisTareasPendientes(4242, 7);
    ASSERT_TRUE(tasks);
    const soap::XmlElement dataSet = soap::parseXml(tasks->schema.toUtf8());
    EXPECT_EQ(dataSet.name, u"NewDataSet"_s);
    // Stops the test on a wrong count, since the lines below index the first row.
    ASSERT_EQ(dataSet.children.size(), 1u);
    EXPECT_EQ(dataSet.children[0].child(u"CAS_CONT"_s)->text, u"105"_s);
    EXPECT_EQ(dataSet.children[0].child(u"OBS_ERVA"_s)->text, u"pendiente"_s);

    const auto requests = wf->getMisSolicitudesPendientes(41, 0);
    ASSERT_TRUE(requests);
    EXPECT_TRUE(requests->schema.contains(u"<CAS_CONT>105</CAS_CONT>"_s)) << requests->schema.toStdString();
    // A number without requests yields a result object holding an empty data set, not a null
    // result.
    const auto none = wf->getMisSolicitudesPendientes(424242, 0);
    ASSERT_TRUE(none);
    EXPECT_EQ(soap::parseXml(none->schema.toUtf8()).children.size(), 0u);

    const auto validations = wf->getValidacionesProceso(7, 2, u"B"_s);
    ASSERT_TRUE(validations);
    EXPECT_TRUE(validations->schema.contains(u"<MEN_VALI>Faltan datos</MEN_VALI>"_s));
}

TEST(WfService, ProxyWithDescriptionAndDefaultHost)
{
    // With the description the endpoint comes from the service's own WSDL.
    auto described = CrearProxyServicioWf(true, service->workflowUrl() + u"?WSDL"_s);
    EXPECT_TRUE(described->genDocumento(7, 2));

    // An empty address uses the installation's default host with the fixed path.
    const QString home = soaptest::scratchFolder();
    QDir(home).mkpath(u"Version"_s);
    QFile settings(home + u"/Version/textos.ini"_s);
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    // The host is written with a trailing slash, while the expected value below has none, so the
    // reader has to strip it or the fixed path would follow a double slash.
    settings.write(u"[WorkFlow]\nServidor=%1/\n"_s.arg(service->baseUrl()).toUtf8());
    // Closing flushes the text to disk before the settings are read through the changed
    // environment variable.
    settings.close();
    // The environment belongs to the whole process, so the old value is put back at the end for
    // later tests.
    const QByteArray previous = qgetenv("QUORVA_HOME");
    qputenv("QUORVA_HOME", home.toUtf8());
    EXPECT_EQ(defaultWfHost(), service->baseUrl());
    // The transport is passed in so that the test can read back the address the factory chose.
    auto transport = std::make_shared<soap::SoapTransport>();
    auto plain = CrearProxyServicioWf(false, QString(), transport);
    EXPECT_EQ(transport->url(), service->baseUrl() + u"/WSWF/Service.asmx"_s);
    EXPECT_TRUE(plain->genDocumento(7, 2));
    // An address of blanks must count as empty; the call below can succeed only if the default
    // host was used.
    auto defaultDescribed = CrearProxyServicioWf(true, u"  "_s);
    EXPECT_TRUE(defaultDescribed->genDocumento(7, 2));
    qputenv("QUORVA_HOME", previous);
}

TEST(WfService, ServerRefusesAWrongSoapAction)
{
    // The reference service checks the header against the body, so every call above proves our action.
    soap::InterfaceInfo wrong;
    wrong.name = u"ServiceSoapWrongAction"_s;
    wrong.ns = QString::fromLatin1(kWfServiceNs);
    wrong.soapActionPattern = u"http://tempuri.org/Service/%operationName%"_s;
    wrong.addOperation(u"existsDocumento"_s, true);
    soap::SoapRegistry::instance().registerInterface(wrong);
    auto transport = std::make_shared<soap::SoapTransport>();
    transport->setUrl(service->workflowUrl());
    soap::SoapClient client(transport, u"ServiceSoapWrongAction"_s);
    const QString fault = faultOf([&] {
        // The body itself is well formed for this operation, so the action header is the only
        // thing the service can object to.
        client.call(u"existsDocumento"_s,
                    [](soap::SoapWriter &w) { w.writeInt(u"http://tempuri.org/"_s, u"CasCont"_s, 1); });
    });
    EXPECT_TRUE(
        fault.startsWith(u"Acción SOAP \"http://tempuri.org/Service/existsDocumento\" no corresponde"_s))
        << fault.toStdString();
}

TEST(WfService, MalformedRequestsGetFaultsAndTheServiceGoesOn)
{
    // The bare transport sends bodies the proxy would not build, and hands back the status and
    // reply instead of raising the fault.
    soap::SoapTransport transport;
    // In turn: a cut-off envelope, nested entities that would expand to 7 × 10 = 70 letters where
    // a number belongs, a word in place of a number, and an empty body.
    const QByteArray requests[] = {
        "<soap:Envelope",
        "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
        "\"&a;&a;&a;&a;&a;&a;&a;\">]>"
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<existsDocumento xmlns=\"http://tempuri.org/\"><CasCont>&b;</CasCont></existsDocumento>"
        "</soap:Body></soap:Envelope>",
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<existsDocumento xmlns=\"http://tempuri.org/\"><CasCont>uno</CasCont></existsDocumento>"
        "</soap:Body></soap:Envelope>",
        QByteArray(),
    };
    for (const QByteArray &body : requests) {
        const auto reply =
            transport.exchange(service->workflowUrl(), &body, u"http://tempuri.org/existsDocumento"_s);
        EXPECT_EQ(reply.status, 500) << body.constData();
        EXPECT_TRUE(reply.body.contains("faultstring")) << reply.body.constData();
    }
    // A normal call afterwards shows that none of the bodies brought the service down.
    EXPECT_TRUE(proxy()->genDocumento(7, 2));
}

TEST(WfService, UnknownCertificateAuthorityAndSilentServerChangeNothing)
{
    const QString folder = soaptest::scratchFolder();
    const soaptest::Certificate certificate = soaptest::makeThrowawayCertificate(folder);
    soaptest::ReferenceService tls(folder, &certificate);
    // The seed rows went only to the shared service, so this second one needs process 1 of flow 7
    // before newTarea can accept it.
    tls.execute(u"INSERT INTO WF_NPROC (COD_FLUJ, COD_PROC, NOM_PROC) VALUES (7, 1, 'Solicitud')"_s);

    auto untrusted = CrearProxyServicioWf(false, tls.workflowUrl());
    try {
        untrusted->newTarea(201, 5, 7, 1, 1, u""_s, 1, 1, u""_s);
        FAIL() << "an unknown authority was accepted";
    } catch (const ESoapError &error) {
        EXPECT_TRUE(error.message().startsWith(u"No se pudo comunicar con el servicio https://127.0.0.1"_s))
            << error.message().toStdString();
    }
    // An empty table shows that the connection was refused before the request could open a case.
    EXPECT_EQ(tls.dump(u"WF_NTARE"_s, u"CAS_CONT"_s), QString());

    auto transport = std::make_shared<soap::SoapTransport>();
    // The authority is added to this transport only. The same call now succeeds, so the earlier
    // refusal came from the certificate and not from the arguments.
    transport->addCaCertificates(certificate.certificates);
    EXPECT_TRUE(CrearProxyServicioWf(false, tls.workflowUrl(), transport)
                    ->newTarea(201, 5, 7, 1, 1, u""_s, 1, 1, u""_s));

    // Port 0 lets the system pick a free port. The system completes the connection for a listening
    // socket, but nothing here ever answers, so the client connects and then waits.
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost, 0);
    auto slow = std::make_shared<soap::SoapTransport>();
    // A short limit keeps the test quick; the same 500 must appear in the error text below.
    slow->setTimeout(500);
    auto wf = CrearProxyServicioWf(false, u"http://127.0.0.1:%1/WSWF/Service.asmx"_s.arg(silent.serverPort()),
                                   slow);
    try {
        wf->existsDocumento(1);
        FAIL() << "no time-out";
    } catch (const ESoapError &error) {
        EXPECT_TRUE(error.message().contains(u"no respondió en 500 ms"_s)) << error.message().toStdString();
    }
}

} // namespace
