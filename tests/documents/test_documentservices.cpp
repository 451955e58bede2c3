/*
 * Tests the MTOM and HTTPRIO document contracts through their client proxies, against a reference
 * SOAP service that lives as long as the test run. The environment registers both contracts and
 * creates the service, and the helpers mtom() and httprio() then build proxies on its addresses.
 * Two tests inspect only the registry, comparing it with literal names and with the WSDL files,
 * and one writes and reads records in memory. The others call the service and mostly compare its
 * description of the request with the expected text. The service keeps uploaded bytes between
 * calls, so the order of calls matters within the byte array test.
 */
#include "documents/SHTTPRIOServiceManager.h"
#include "documents/SMTOMServiceManager.h"
#include "soaptestsupport.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

using namespace quorva;
using namespace quorva::documents;
using namespace Qt::StringLiterals;

namespace {

// One reference service per program. Its document contracts answer with a description of the request
// body as they parsed it ("ns:element(ns:member=value ...)"), so a test sees the element names, their
// namespaces and which members were left out.
soaptest::ReferenceService *service = nullptr;

// GoogleTest calls SetUp before the first test and TearDown after the last one, so the service
// pointer is valid in test bodies but not during static initialisation.
class ServiceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Qt classes that depend on an event loop need an application object, so it is made before
        // the service.
        soaptest::ensureApplication();
        // The registry tests look both contracts up by name, so registration can't wait for a
        // proxy to be requested.
        registerMTOMServiceManager();
        registerHTTPRIOServiceManager();
        service = new soaptest::ReferenceService(soaptest::scratchFolder());
    }
    void TearDown() override
    {
        delete service;
        service = nullptr;
    }
};

// GoogleTest takes ownership of the environment and deletes it, so nothing here may do so. The
// variable exists to make the registration run during static initialisation, before the tests
// start.
const auto *environment = ::testing::AddGlobalTestEnvironment(new ServiceEnvironment);

// Passing false means the address is the endpoint itself rather than a service description. The
// caller owns the new proxy, and the service must already exist because its address is read here.
std::unique_ptr<IMTOMServiceManager> mtom()
{
    return GetIMTOMServiceManager(false, service->mtomUrl());
}

std::unique_ptr<IHTTPRIOServiceManager> httprio()
{
    return GetIHTTPRIOServiceManager(false, service->httprioUrl());
}

// A missing record and an unassigned text give the same marker, so a failed comparison prints
// readable text instead of dereferencing a null pointer.
QString description(const std::unique_ptr<T_SALIDA> &salida)
{
    return salida && salida->DESCRIPCION_SALIDA.assigned() ? salida->DESCRIPCION_SALIDA.value() : u"<none>"_s;
}

// The explicit length is required because the first byte is zero, where a plain C string would
// end. Zero, 0xff, the carriage return and the markup characters would not survive as raw XML
// text, so the bytes come back intact only if they are encoded.
const QByteArray binary("\x00\xff\x10\r\n<&>\x7f", 9);

TEST(DocumentContracts, RegisteredWithTheirNamespacesAndActions)
{
    auto &registry = soap::SoapRegistry::instance();
    const auto mtomInfo = registry.interface(u"IMTOMServiceManager"_s);
    const auto httprioInfo = registry.interface(u"IHTTPRIOServiceManager"_s);
    // Both lookups are dereferenced from here on, so the test has to stop if either is missing.
    ASSERT_TRUE(mtomInfo && httprioInfo);
    EXPECT_EQ(mtomInfo->operationOrder.size(), 24);
    EXPECT_EQ(mtomInfo->operationOrder.first(), u"LoadFileOnNativeStorage"_s);
    EXPECT_EQ(mtomInfo->operationOrder.last(), u"ViewListOfAttachmentsW"_s);
    // The whole list is compared, so an added, missing or reordered operation fails.
    EXPECT_EQ(httprioInfo->operationOrder,
              (QStringList{u"DeleteFileByKey"_s, u"GetFileNameByKey"_s, u"GetFileUploadByKey"_s,
                           u"LoadInIntegrationServer"_s, u"GetInterfaceInstalledOnServer"_s,
                           u"GetURLDocumentViewerOnServer"_s}));
    const QString dc = QString::fromLatin1(kDataContractNs);
    // The result's namespace differs between operations: the record returned here is in the data
    // contract namespace, while the bytes of GetFileFromNativeStorage are in the contract's own.
    const auto &view = mtomInfo->operations.at(u"ViewListOfAttachments"_s);
    EXPECT_EQ(view.soapAction, u"Norvik.MTOM.Documentation/IMTOMServiceManager/ViewListOfAttachments"_s);
    EXPECT_EQ(view.resultName, u"ViewListOfAttachmentsResult"_s);
    EXPECT_EQ(view.resultNs, dc);
    EXPECT_EQ(mtomInfo->operations.at(u"GetFileFromNativeStorage"_s).resultNs,
              u"Norvik.MTOM.Documentation"_s);
    // A bare operation sends its message record directly as the body element, with no element
    // named after the operation. That is why the service describes a LoadFileInServer request as
    // mtom:ObjectFileSOAP(...).
    EXPECT_TRUE(mtomInfo->operations.at(u"LoadFileInServer"_s).bare);
    EXPECT_EQ(httprioInfo->operations.at(u"GetInterfaceInstalledOnServer"_s).soapAction,
              u"Norvik.HTTPRIO.Documentation/IHTTPRIOServiceManager/GetInterfaceInstalledOnServer"_s);
    EXPECT_EQ(httprioInfo->operations.at(u"GetInterfaceInstalledOnServer"_s).resultNs,
              u"Norvik.HTTPRIO.Documentation"_s);

    // These types are registered twice, under the plain name and with a 2 appended. The suffix
    // must not reach the wire: T_SALIDA2 still has T_SALIDA as its XML name.
    for (const char *name : {"T_SALIDA", "T_KEY_HEADER_ATACHMENT", "T_KEY_DETAIL_ATACHMENT", "T_KEY_FILE",
                             "T_FILE_DATABASE", "T_INFO_FILE"}) {
        const QString plain = QString::fromLatin1(name);
        const auto record = registry.type(plain + u'2');
        const auto element = registry.type(plain);
        ASSERT_TRUE(record && element) << name;
        EXPECT_EQ(record->xmlName, plain);
        EXPECT_EQ(record->ns, dc);
        EXPECT_EQ(element->ns, dc);
    }
    // The C++ field is FILE_, but the member is registered, and travels, as FILE. It comes second
    // in the member order.
    EXPECT_EQ(registry.type(u"T_FILE_DATABASE2"_s)->members.at(1), u"FILE"_s);
    EXPECT_EQ(registry.type(u"T_OPTIONS"_s)->members.size(), 7);
    EXPECT_EQ(registry.type(u"ObjectFileSOAP"_s)->ns, u"Norvik.MTOM.Documentation"_s);
}

TEST(DocumentContracts, RegistrationAgreesWithTheWsdl)
{
    // The paths come from macros that must expand to string literals, since QStringLiteral accepts
    // nothing else.
    for (const auto &[name, file] :
         {std::pair{u"IMTOMServiceManager"_s, QStringLiteral(QUORVA_MTOM_WSDL)},
          std::pair{u"IHTTPRIOServiceManager"_s, QStringLiteral(QUORVA_HTTPRIO_WSDL)}}) {
        const auto info = soap::SoapRegistry::instance().interface(name);
        ASSERT_TRUE(info);
        // Pairs are collected in registration order and compared as a list, so a changed action
        // fails and so does a changed order.
        QList<std::pair<QString, QString>> registered;
        for (const QString &operation : info->operationOrder)
            registered.append({operation, info->operations.at(operation).soapAction});
        EXPECT_EQ(soaptest::wsdlOperations(file), registered) << name.toStdString();
    }
}

// Writes a record as an element and reads it back into a fresh one, as a reply would deliver it.
template<typename Record>
Record roundTrip(const Record &record)
{
    QByteArray xml;
    QXmlStreamWriter stream(&xml);
    soap::SoapWriter writer(stream);
    // The members need an enclosing element because an XML document has exactly one root. Its name
    // plays no part in the comparison.
    writer.startElement(QString::fromLatin1(kDataContractNs), u"R"_s);
    record.writeMembers(writer);
    // The root must be closed before the bytes are parsed, or the document would be incomplete.
    writer.endElement();
    Record back;
    back.readMembers(soap::parseXml(xml));
    return back;
}

TEST(DocumentContracts, KeyRecordsReadBackOnlyWhatWasAssigned)
{
    T_KEY_HEADER_ATACHMENT header;
    // A negative number shows that the sign survives, while GUID is left alone to check that it
    // stays unassigned.
    header.EMPRESA = -3;
    const T_KEY_HEADER_ATACHMENT header2 = roundTrip(header);
    EXPECT_EQ(header2.EMPRESA.value(), -3);
    EXPECT_FALSE(header2.GUID.assigned());

    T_KEY_DETAIL_ATACHMENT detail;
    detail.EMPRESA = 0;
    const T_KEY_DETAIL_ATACHMENT detail2 = roundTrip(detail);
    EXPECT_TRUE(detail2.EMPRESA.assigned()); // zero is a value, not "unassigned"
    EXPECT_FALSE(detail2.DETAIL.assigned());
    EXPECT_FALSE(detail2.HEADER.assigned());

    T_KEY_FILE file;
    file.CODIGO_PROGRAMA = QString(); // an assigned empty text travels as an empty element
    // The largest signed 32-bit value, to catch any narrowing on the way.
    file.IDFLUJO = 2147483647;
    const T_KEY_FILE file2 = roundTrip(file);
    EXPECT_TRUE(file2.CODIGO_PROGRAMA.assigned());
    // Null and empty QStrings compare equal, so this line alone couldn't tell an empty element
    // from a missing one; the assigned() check before it does.
    EXPECT_EQ(file2.CODIGO_PROGRAMA.value(), QString());
    EXPECT_EQ(file2.IDFLUJO.value(), 2147483647);
    EXPECT_FALSE(file2.REGISTRO.assigned());

    T_FILE_DATABASE database;
    database.FILE_ = u"a.pdf"_s;
    EXPECT_EQ(roundTrip(database).FILE_.value(), u"a.pdf"_s);
    EXPECT_FALSE(roundTrip(database).Tipo.assigned());
    EXPECT_FALSE(roundTrip(T_SALIDA()).CODIGO_SALIDA.assigned());
    // An unknown option name is an error and doesn't fall back to a default value.
    EXPECT_THROW(optionsFromXml(u"SaveNowhere"_s), soap::ESoapError);
    EXPECT_EQ(optionsFromXml(toXml(T_OPTIONS::SaveToService)), T_OPTIONS::SaveToService);
}

TEST(DocumentContracts, KeyRecordsWriteOnlyAssignedMembers)
{
    auto proxy = mtom();
    T_KEY_FILE file;
    file.CODIGO_EMPRESA = 1;
    // Assigned before CODIGO_PROGRAMA but expected after it below: members are written in their
    // registered order, not in the order of assignment.
    file.REGISTRO = -5;
    file.CODIGO_PROGRAMA = u"NMEASIG ñ"_s;
    T_KEY_FILE full;
    full.CODIGO_EMPLEADO = 2147483647;
    full.CODIGO_EMPRESA = 3;
    // Assigned but empty, so it must appear in the request as a member without text, whereas an
    // unassigned one would be left out.
    full.CODIGO_PROGRAMA = QString();
    full.IDFLUJO = 7;
    full.REGISTRO = 9;
    T_KEY_HEADER_ATACHMENT header;
    header.GUID = u"{A1B2}"_s;
    T_KEY_DETAIL_ATACHMENT detail;
    detail.DETAIL = 4;
    detail.HEADER = 8;

    // The first case sets three members of T_KEY_FILE, and just those three appear. A null record
    // pointer isn't left out but sent as a nil P_KEY_FILE. Empty text depends on where it stands:
    // as an assigned member it is an empty element, while as the PROVIDER argument it is nil.
    const struct
    {
        // The calls are deferred until the loop below and capture the proxy and records by
        // reference, so these must stay alive and unchanged until then.
        std::function<std::unique_ptr<T_SALIDA>()> call;
        // The ñ makes this UTF-8 text, which is why the loop decodes it with fromUtf8 and not
        // fromLatin1.
        const char *expected;
    } cases[] = {
        {[&] { return proxy->GetFileNameFromDataBaseW(&file); },
         "mtom:GetFileNameFromDataBaseW(dc:P_KEY_FILE(dc:CODIGO_EMPRESA=1 dc:CODIGO_PROGRAMA=NMEASIG ñ "
         "dc:REGISTRO=-5))"},
        {[&] { return proxy->DeleteFileOnDataBaseW(&full); },
         "mtom:DeleteFileOnDataBaseW(dc:P_KEY_FILE(dc:CODIGO_EMPLEADO=2147483647 dc:CODIGO_EMPRESA=3 "
         "dc:CODIGO_PROGRAMA= dc:IDFLUJO=7 dc:REGISTRO=9))"},
        {[&] { return proxy->GetFileNameFromGuidW(&header); },
         "mtom:GetFileNameFromGuidW(dc:P_KEY_FILE(dc:GUID={A1B2}))"},
        {[&] { return proxy->ViewListOfAttachmentsW(&header); },
         "mtom:ViewListOfAttachmentsW(dc:P_KEY_FILE(dc:GUID={A1B2}))"},
        {[&] { return proxy->DropFileOnNativeStorageW(&detail); },
         "mtom:DropFileOnNativeStorageW(dc:P_KEY_FILE(dc:DETAIL=4 dc:HEADER=8))"},
        {[&] { return proxy->GetFileNameFromDataBaseW(nullptr); },
         "mtom:GetFileNameFromDataBaseW(dc:P_KEY_FILE=nil)"},
        {[&] { return proxy->DeleteFileOnDataBase(); }, "mtom:DeleteFileOnDataBase="},
        {[&] { return proxy->SetDBConnectionAppSettings(u"Server=db"_s, QString()); },
         "mtom:SetDBConnectionAppSettings(mtom:CONN=Server=db mtom:PROVIDER=nil)"},
    };
    for (const auto &c : cases) {
        const auto salida = c.call();
        // Ends the test before the unguarded access to CODIGO_SALIDA below.
        ASSERT_TRUE(salida);
        EXPECT_EQ(description(salida), QString::fromUtf8(c.expected));
        EXPECT_TRUE(salida->CODIGO_SALIDA.assigned());
    }

    // Byte results carry the request back: key records of the byte operations travel the same way.
    EXPECT_EQ(proxy->GetFileFromNativeStorageW(&detail),
              QByteArray("mtom:GetFileFromNativeStorageW(dc:P_KEY_FILE(dc:DETAIL=4 dc:HEADER=8))"));
    // Only the beginning is compared, up to the first member; the full text for this record is
    // checked in the table above.
    EXPECT_TRUE(proxy->GetFileUploadFromDataBaseW(&file)->startsWith(
        "mtom:GetFileUploadFromDataBaseW(dc:P_KEY_FILE(dc:CODIGO_EMPRESA=1 "));
    EXPECT_EQ(proxy->GetFileFromStorageGUID(&header),
              QByteArray("mtom:GetFileFromStorageGUID(dc:P_KEY_FILE(dc:GUID={A1B2}))"));
    EXPECT_EQ(proxy->GetFileFromStorageGUID(nullptr), std::nullopt); // a nil result
}

TEST(DocumentContracts, WrapperRecordsTravelWholeAndTheReplyReplacesThem)
{
    auto proxy = mtom();
    ObjectFileMTOM message;
    message.InfoFile = std::make_unique<T_FILE_DATABASE>();
    message.InfoFile->EMPRESA = 1;
    message.InfoFile->FILE_ = u"acta.pdf"_s;
    message.InfoFile->Tipo = 2;
    message.ObjectFile = binary;
    // The message is both request and reply: it goes by reference, and its members are replaced by
    // what the service returns.
    proxy->LoadFileOnNativeStorage(message);
    ASSERT_TRUE(message.InfoMessage);
    // The service reports the number of bytes it received, here 9, which shows that the leading
    // zero didn't cut the content short.
    EXPECT_EQ(message.InfoMessage->CODIGO_SALIDA.value(), binary.size());
    EXPECT_EQ(
        description(message.InfoMessage),
        u"mtom:ObjectFileMTOM(mtom:InfoFile(dc:EMPRESA=1 dc:FILE=acta.pdf dc:Tipo=2) mtom:ObjectFile=%1)"_s
            .arg(QString::fromLatin1(binary.toBase64())));
    ASSERT_TRUE(message.InfoFile);
    EXPECT_EQ(message.InfoFile->FILE_.value(), u"acta.pdf"_s);
    EXPECT_FALSE(message.InfoFile->GUID.assigned());
    // The service returns the content reversed, so a match proves that ObjectFile came from the
    // reply and isn't the value left over from the request.
    QByteArray reversed = binary;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(message.ObjectFile.value(), reversed);

    ObjectFileSOAP soapMessage;
    soapMessage.InfoFile = std::make_unique<T_INFO_FILE>();
    soapMessage.InfoFile->CODIGO_EMPRESA = 1;
    soapMessage.InfoFile->CODIGO_MODULO = u"WF"_s;
    // The cast comes before the shift because shifting a 32-bit int by 40 is undefined. The
    // result, 1099511627776, needs more than 32 bits and so tests the wide member.
    soapMessage.InfoFile->IDENTIFICACION_EMPLEADO = qint64(1) << 40;
    soapMessage.InfoFile->NOMBRE_ARCHIVO = u"hoja de vida.pdf"_s;
    soapMessage.InfoFile->NUMERO_FOLIOS = 12;
    soapMessage.InfoFile->USUARIO = u"ANA"_s;
    soapMessage.InfoMessage = std::make_unique<T_SALIDA>();
    // Sent as 0 and expected back as -1, so a reply that failed to replace the record would be
    // noticed.
    soapMessage.InfoMessage->CODIGO_SALIDA = 0;
    // Options travel by name, so the request shows SaveToFileService and not a number.
    soapMessage.OptionsFile = T_OPTIONS::SaveToFileService;
    proxy->LoadFileInServer(soapMessage);
    ASSERT_TRUE(soapMessage.InfoMessage);
    EXPECT_EQ(soapMessage.InfoMessage->CODIGO_SALIDA.value(), -1); // no bytes were sent
    EXPECT_EQ(
        description(soapMessage.InfoMessage),
        u"mtom:ObjectFileSOAP(mtom:InfoFile(dc:CODIGO_EMPRESA=1 dc:CODIGO_MODULO=WF "
        "dc:IDENTIFICACION_EMPLEADO=1099511627776 dc:NOMBRE_ARCHIVO=hoja de vida.pdf dc:NUMERO_FOLIOS=12 "
        "dc:USUARIO=ANA) mtom:InfoMessage(dc:CODIGO_SALIDA=0) mtom:OptionsFile=SaveToFileService)"_s);
    ASSERT_TRUE(soapMessage.InfoFile);
    EXPECT_EQ(soapMessage.InfoFile->IDENTIFICACION_EMPLEADO.value(), qint64(1) << 40);
    EXPECT_FALSE(soapMessage.InfoFile->IP.assigned());
    // ObjectFile was never assigned: it is absent from the description above and must not turn
    // into an empty array on return.
    EXPECT_FALSE(soapMessage.ObjectFile.assigned());
    EXPECT_EQ(soapMessage.OptionsFile.value(), T_OPTIONS::SaveToFileService);
}

TEST(DocumentContracts, ByteArraysRoundTripAsBase64)
{
    auto proxy = mtom();
    // 300009 bytes in all. The distinctive nine stand at the end, so a truncated transfer loses
    // them and changes both length and hash.
    const QByteArray large = QByteArray(300000, '\0') + binary;
    const auto stored = proxy->LoadFileOnNativeStorageVesper(large);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->CODIGO_SALIDA.value(), large.size());
    // For this upload the service answers with the first 16 hexadecimal digits of the SHA-256,
    // which checks the content without echoing it.
    EXPECT_EQ(
        description(stored),
        QString::fromLatin1(QCryptographicHash::hash(large, QCryptographicHash::Sha256).toHex().left(16)));
    // These reads return what was uploaded just above, so they must follow it. The HTTPRIO
    // contract sees the same stored file as the MTOM one.
    EXPECT_EQ(proxy->GetFileFromNativeStorage(), large);
    EXPECT_EQ(proxy->GetFileUploadFromDataBase(), large);
    EXPECT_EQ(httprio()->GetFileUploadByKey(), large);

    EXPECT_EQ(proxy->MigrateFileOnNativeStorage(std::nullopt)->CODIGO_SALIDA.value(), -1); // sent as nil
    EXPECT_EQ(description(proxy->DropFileOnNativeStorage()), u"mtom:DropFileOnNativeStorage="_s);
    // The same read returned the large array before the drop; now the service answers nil, which
    // becomes an empty optional and not an empty array.
    EXPECT_EQ(proxy->GetFileFromNativeStorage(), std::nullopt);
    EXPECT_EQ(proxy->ViewListOfAttachments()->CODIGO_SALIDA.value(), 0);
}

TEST(DocumentContracts, RemainingOperationsOfBothContracts)
{
    auto proxy = mtom();
    EXPECT_EQ(description(proxy->IsServiceOnline()), u"En línea"_s);
    // An operation without arguments sends an empty element, described as its name and an equals
    // sign with nothing after it.
    EXPECT_EQ(description(proxy->CreateItemsAppSettings()), u"mtom:CreateItemsAppSettings="_s);
    EXPECT_EQ(description(proxy->DropAllFilesOnNativeStorage()), u"mtom:DropAllFilesOnNativeStorage="_s);
    EXPECT_EQ(description(proxy->DeleteAllFileOnDataBase()), u"mtom:DeleteAllFileOnDataBase="_s);
    EXPECT_EQ(description(proxy->GetFileNameFromDataBase()), u"mtom:GetFileNameFromDataBase="_s);
    // The answer only says that a password was set, without repeating it, and the null domain
    // reaches the service as None.
    EXPECT_EQ(description(proxy->SetImpersonationAppSettings(u"ana"_s, u"secreto"_s, QString())),
              u"USER=ana PASSWORD=set DOMAIN=None"_s);

    auto http = httprio();
    EXPECT_EQ(description(http->DeleteFileByKey()), u"httprio:DeleteFileByKey="_s);
    EXPECT_EQ(description(http->GetFileNameByKey()), u"httprio:GetFileNameByKey="_s);
    EXPECT_EQ(http->GetInterfaceInstalledOnServer(), 2);
    EXPECT_EQ(description(http->GetURLDocumentViewerOnServer()), u"/Documentos/Visor.aspx"_s);
    EXPECT_EQ(http->LoadInIntegrationServer(binary)->CODIGO_SALIDA.value(), binary.size());
}

TEST(DocumentContracts, AddressesAndDescriptions)
{
    // An address of blanks counts as missing. Both factories refuse it when the proxy is
    // requested, whether it would be an endpoint or a description.
    EXPECT_THROW(GetIMTOMServiceManager(false, u" "_s), soap::ESoapError);
    EXPECT_THROW(GetIHTTPRIOServiceManager(true, QString()), soap::ESoapError);

    // Through the service description: spyne names its service after the contract's class.
    auto described = GetIHTTPRIOServiceManager(true, service->httprioUrl() + u"?wsdl"_s, {},
                                               u"HTTPRIOServiceManager"_s, u"IHTTPRIOServiceManager"_s);
    EXPECT_EQ(described->GetInterfaceInstalledOnServer(), 2);
    // Obtaining the proxy succeeds even with an unknown port; the error appears only at the first
    // call, so the factory stays outside EXPECT_THROW.
    auto wrongPort = GetIMTOMServiceManager(true, service->mtomUrl() + u"?wsdl"_s, {},
                                            u"MTOMServiceManager"_s, u"NoSuchPort"_s);
    EXPECT_THROW(wrongPort->IsServiceOnline(), soap::ESoapError);

    // A contract sent to the other contract's endpoint is refused by its SOAP action.
    auto crossed = GetIHTTPRIOServiceManager(false, service->mtomUrl());
    // The refusal comes from the service as a SOAP fault, so the proxy can be built without
    // complaint and fails only when it is used.
    EXPECT_THROW(crossed->DeleteFileByKey(), soap::ESoapFault);
}

} // namespace
