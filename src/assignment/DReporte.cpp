/*
 * Produces the printed assignment report by joining a company row, queried here, with the
 * assignment records the attached data module already holds. The constructor loads the layout,
 * registers the company dataset and hooks the callback that answers the layout's computed names.
 * Printing, preview and both exports go through prepare(), which reopens the company query and
 * then lays out the pages. One printer, made on first use, serves print, preview and page setup.
 * Attach the data module before producing output: without it the company is 0 and no assignment
 * dataset is registered.
 */
#include "assignment/DReporte.h"

#include "assignment/DNmEasig.h"
#include "context/modulecontext.h"
#include "platform/data/field.h"
#include "platform/report/docxexport.h"
#include "platform/report/reportoutput.h"
#include "platform/report/reportpreview.h"
#include "server/SDCOMConnection.h"

#include <QPrinter>

namespace quorva {

namespace {

// The layout's resource: the resource of a static library is registered by name once per process.
report::ReportLayout layoutResource()
{
    return report::ReportLayout::fromFile(QStringLiteral(":/assignment/frxRNmEasig.json"));
}

// "S"/"N" flags as printed: the word for a known letter, the field's own text for anything else (so an
// empty flag prints nothing).
QString yesNo(const Field *field)
{
    // A null field reads as empty text, so a closed or missing assignment dataset prints a blank
    // here.
    const QString value = field ? field->asString() : QString();
    if (value == QLatin1String("N"))
        return QStringLiteral("No");
    if (value == QLatin1String("S"))
        return QStringLiteral("Si");
    return value;
}

} // namespace

TDtmReporte::TDtmReporte(QObject *owner)
    : QObject(owner)
{
    setObjectName(QStringLiteral("DtmReporte"));
    QryEmpresa = new SClientDataSet(this);
    QryEmpresa->setObjectName(QStringLiteral("QryEmpresa"));
    QryEmpresa->setProviderName(QStringLiteral("DtsPEmpresa"));
    QryEmpresa->setCompany(0);
    QryEmpresa->setSAuditFields(true);
    QryEmpresa->setSql({QStringLiteral("SELECT COD_EMPR, NOM_EMPR, NIT_EMPR, BMP_REPO"),
                        QStringLiteral("FROM GN_EMPRE"), QStringLiteral("WHERE COD_EMPR = :P_COD_EMPR")});
    // Declared to match the 16-bit value that openCompany() assigns before each open.
    QryEmpresa->paramByName(QStringLiteral("P_COD_EMPR")).dataType = FieldType::SmallInt;
    QryEmpresaCOD_EMPR = QryEmpresa->addField(QStringLiteral("COD_EMPR"), FieldType::SmallInt);
    QryEmpresaCOD_EMPR->setRequired(true);
    QryEmpresaNOM_EMPR = QryEmpresa->addField(QStringLiteral("NOM_EMPR"), FieldType::String, 80);
    QryEmpresaNIT_EMPR = QryEmpresa->addField(QStringLiteral("NIT_EMPR"), FieldType::Float);
    QryEmpresaBMP_REPO = QryEmpresa->addField(QStringLiteral("BMP_REPO"), FieldType::Blob);

    frxRNmEasig.setLayout(layoutResource());
    // The report keeps a plain pointer to this dataset. As a member it is destroyed before QObject
    // deletes the child datasets, so the pointer stays valid for the report's whole life.
    frxRNmEasig.addDataSet(QStringLiteral("QryEmpresa"), QryEmpresa);
    frxRNmEasig.setGetValue(
        [this](const QString &name, Variant &value) { frxRNmEasigGetValue(name, value); });
    DataModuleCreate();
}

// Defined here, where QPrinter is a complete type; the header only forward-declares it, and the
// unique_ptr needs the full type to delete it.
TDtmReporte::~TDtmReporte() = default;

void TDtmReporte::DataModuleCreate()
{
    // This is a copy taken at construction, so a later change of the global settings reaches the
    // printed dates and currency only if this runs again.
    FFormatSettings = FormatSettings::global();
}

void TDtmReporte::setDataModule(TDtmNmEasig *dataModule)
{
    m_dataModule = dataModule;
    frxRNmEasig.addDataSet(QStringLiteral("QryNmEasig"), dataModule ? dataModule->QryNmEasig : nullptr);
    // With no connection of its own, this module borrows the data module's, so a new data module
    // can change the server QryEmpresa must use.
    attachConnection();
}

void TDtmReporte::setConnection(SDCOMConnection *connection)
{
    m_connection = connection;
    attachConnection();
}

SDCOMConnection *TDtmReporte::connection() const
{
    if (m_connection)
        return m_connection;
    return m_dataModule ? m_dataModule->connection() : nullptr;
}

void TDtmReporte::attachConnection()
{
    QryEmpresa->close();
    QryEmpresa->setRemoteServer(connection());
}

int TDtmReporte::company() const
{
    return m_dataModule ? m_dataModule->company() : 0;
}

void TDtmReporte::frxRNmEasigGetValue(const QString &VarName, Variant &Value)
{
    auto is = [&](const char *name) {
        return VarName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    // Takes a pointer to member so that each branch can name its field without touching the data
    // module first; a missing module or a closed dataset gives null.
    auto field = [this](Field *TDtmNmEasig::*member) -> Field * {
        if (!m_dataModule || !m_dataModule->QryNmEasig->isActive())
            return nullptr;
        return m_dataModule->*member;
    };
    if (is("gStDateFormat")) {
        Value = FFormatSettings.shortDateFormat;
    } else if (is("gSmCodEmpr")) {
        Value = company();
    } else if (is("gStCodUsua")) {
        Value = moduleContext().gStUsuario;
    } else if (is("gStNomProg")) {
        Value = moduleContext().gStPrograma;
    } else if (is("gStCurrency")) {
        Value = FFormatSettings.currencyString;
    } else if (is("gstTipRegi")) {
        // The printed words have no accents ("Prorroga"), unlike the screen's.
        const Field *f = field(&TDtmNmEasig::QryNmEasigTIP_REGI);
        const QString kind = f ? f->asString() : QString();
        if (kind == QLatin1String("N"))
            Value = QStringLiteral("Normal");
        else if (kind == QLatin1String("P"))
            Value = QStringLiteral("Prorroga");
        else if (kind == QLatin1String("T"))
            Value = QStringLiteral("Terminación Anticipada");
        else
            Value = QString();
    } else if (is("gstEstReg")) {
        const Field *f = field(&TDtmNmEasig::QryNmEasigEST_REGI);
        const QString state = f ? f->asString() : QString();
        if (state == QLatin1String("A"))
            Value = QStringLiteral("Aprobada");
        else if (state == QLatin1String("P"))
            Value = QStringLiteral("Pendiente");
        else if (state == QLatin1String("T"))
            Value = QStringLiteral("Terminada");
        else if (state == QLatin1String("C"))
            Value = QStringLiteral("Cancelada");
        else
            Value = QString();
    } else if (is("gstgenpag")) {
        Value = yesNo(field(&TDtmNmEasig::QryNmEasigGEN_PAGO));
    } else if (is("gstVacancia")) {
        Value = yesNo(field(&TDtmNmEasig::QryNmEasigVAC_DEFI));
    } else if (is("gstsepfun")) {
        Value = yesNo(field(&TDtmNmEasig::QryNmEasigSEP_FUNC));
    }
}

void TDtmReporte::openCompany()
{
    // Closed first so that the reopening fetches with the new company and connection instead of
    // keeping the old row.
    QryEmpresa->close();
    QryEmpresa->setRemoteServer(connection());
    QryEmpresa->paramByName(QStringLiteral("P_COD_EMPR")).value =
        Variant(static_cast<std::int16_t>(company()));
    QryEmpresa->open();
}

report::PreparedReport TDtmReporte::prepare()
{
    openCompany();
    return frxRNmEasig.prepare();
}

QPrinter &TDtmReporte::printer()
{
    // The layout's paper is applied only when the printer is created; doing it on each call would
    // overwrite what the user chose in page setup.
    if (!m_printer) {
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        report::PreparedReport paper;
        paper.paperWidth = frxRNmEasig.layout().paperWidth;
        paper.paperHeight = frxRNmEasig.layout().paperHeight;
        report::setReportPaper(*m_printer, paper);
    }
    return *m_printer;
}

std::unique_ptr<report::ReportPreview> TDtmReporte::createPreview(QWidget *parent)
{
    const report::PreparedReport prepared = prepare();
    return std::make_unique<report::ReportPreview>(prepared, printer(), parent);
}

void TDtmReporte::preview(QWidget *parent)
{
    std::unique_ptr<report::ReportPreview> window = createPreview(parent);
    window->exec();
}

bool TDtmReporte::print(QWidget *parent)
{
    const report::PreparedReport prepared = prepare();
    QPrinter &target = printer();
    report::setUpPrinter(target, prepared);
    // The printer is shared between runs, so the range is reset to this report's own pages, for
    // example 1 to 3 for three pages.
    target.setFromTo(1, static_cast<int>(prepared.pages.size()));
    if (!report::runPrintDialog(target, parent))
        return false;
    report::printReport(prepared, target);
    return true;
}

bool TDtmReporte::pageSetup(QWidget *parent)
{
    // The dialog edits the shared printer directly, so accepted settings remain even when the
    // print dialog that follows is cancelled.
    if (!report::runPageSetupDialog(printer(), parent))
        return false;
    return print(parent);
}

void TDtmReporte::exportPdf(const QString &path)
{
    report::exportPdf(prepare(), path);
}

void TDtmReporte::exportDocx(const QString &path)
{
    report::exportDocx(prepare(), path);
}

} // namespace quorva
