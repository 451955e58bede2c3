// The report engine on an in-memory dataset: pages and their bands, the expressions of texts, stretching
// texts that push what is below them, the layout file's errors, and the Word and PDF files when their
// folder cannot be written.

#include "platform/core/exception.h"
#include "platform/data/field.h"
#include "platform/data/memorydataset.h"
#include "platform/report/docxexport.h"
#include "platform/report/reportengine.h"
#include "platform/report/reportoutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <gtest/gtest.h>

using namespace quorva;
using namespace quorva::report;

namespace {

// The statics live until the process ends, which QGuiApplication needs because it keeps a
// reference to argc and the argv pointer. Later calls return the same object, since Qt allows one
// application per process.
QGuiApplication &app()
{
    static int argc = 1;
    static char name[] = "test_platform_reportengine";
    static char *argv[] = {name, nullptr};
    // Qt picks its platform plugin inside the constructor below, so the variable has to be set
    // first. With "offscreen", text can be laid out on a machine that has no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(argc, argv);
    return application;
}

// A header of 100, records of `bandHeight`, a footer at 900 on a printable page of 980.4 units.
ReportLayout layout(double bandHeight, const QString &extra = QString())
{
    // HEIGHT and EXTRA are placeholders filled in after the raw literal. The replacement is case
    // sensitive, so the "height" keys stay as they are. EXTRA stands directly behind the last
    // object's brace, so text passed in `extra` must begin with a comma.
    QString json = QStringLiteral(R"({
      "title": "Prueba",
      "styles": { "v": { "size": 12 } },
      "bands": [
        { "band": "pageHeader", "height": 100, "objects": [
            { "text": "Página [PAGE#] de [TOTALPAGES#]", "left": 0, "top": 0, "width": 200, "height": 17, "style": "v" } ] },
        { "band": "masterData", "dataset": "Datos", "height": HEIGHT, "stretch": true, "objects": [
            { "text": "[Datos.\"NOMBRE\"]", "left": 0, "top": 0, "width": 100, "height": 17, "style": "v",
              "wrap": true, "stretch": true },
            { "text": "[Datos.\"VALOR\"]", "left": 0, "top": 20, "width": 100, "height": 17, "format": "%2.2n" },
            { "text": "[Datos.\"VALOR\"]", "left": 200, "top": 20, "width": 100, "height": 17 },
            { "text": "[Datos.\"NOEXISTE\"][Otro.\"X\"][nombre]", "left": 400, "top": 0, "width": 100, "height": 17 }EXTRA ] },
        { "band": "pageFooter", "top": 900, "height": 30, "objects": [
            { "type": "line", "left": 0, "top": 0, "width": 740, "height": 0 } ] } ] })")
                       .replace(QStringLiteral("HEIGHT"), QString::number(bandHeight))
                       .replace(QStringLiteral("EXTRA"), extra);
    return ReportLayout::fromJson(json.toUtf8(), QStringLiteral("prueba"));
}

// run() hands the report a pointer to `data` and prepares it before returning. The Report and its
// callback are gone by the time a test looks at the pages, so the tests read the returned
// PreparedReport.
class ReportEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Fonts can't be measured without an application object, and the stretching texts depend
        // on measured lines.
        app();
        data.addField(QStringLiteral("NOMBRE"), FieldType::String, 200);
        data.addField(QStringLiteral("VALOR"), FieldType::Float);
        data.createDataSet();
    }
    void add(const QString &name, const Variant &value)
    {
        data.append();
        data.fieldByName(QStringLiteral("NOMBRE"))->setValue(name);
        // An empty value is not assigned, so VALOR stays as append() left it. The null case of the
        // format test depends on this.
        if (!value.isNullOrEmpty())
            data.fieldByName(QStringLiteral("VALOR"))->setValue(value);
        data.post();
    }
    PreparedReport run(double bandHeight, const QString &extra = QString())
    {
        Report report(layout(bandHeight, extra));
        report.addDataSet(QStringLiteral("Datos"), &data);
        // Answers the single name "nombre" and leaves `value` untouched for others, so anything
        // else that reaches the callback gets no text from it.
        report.setGetValue([](const QString &name, Variant &value) {
            if (name == QLatin1String("nombre"))
                value = QStringLiteral("<respuesta>");
        });
        return report.prepare();
    }
    MemoryDataSet data;
};

TEST_F(ReportEngine, BandsThatDoNotFitAboveTheFooterStartANewPage)
{
    for (int i = 1; i <= 5; ++i)
        add(QStringLiteral("R%1").arg(i), i * 1000.5);
    // Record 3 is neither the first nor the last, so a cursor left at either end after preparing
    // would fail the check at the end of this test.
    data.setRecNo(3);
    // 800 units between header and footer: two bands of 350 per page.
    const PreparedReport report = run(350);
    ASSERT_EQ(report.pages.size(), 3);
    // Five records at two per page give 2, 2 and 1; the header and footer add two bands to each
    // page. A third band of 350 would end at 100 + 3 * 350 = 1150, well past the footer at 900.
    const QList<int> bandsPerPage{4, 4, 3}; // header, records, footer
    for (int p = 0; p < 3; ++p) {
        const PreparedPage &page = report.pages.at(p);
        ASSERT_EQ(page.bands.size(), bandsPerPage.at(p));
        EXPECT_EQ(page.bands.first().kind, BandKind::PageHeader);
        // Page 1 already has to show the total of 3, which is not known until the last record has
        // been placed.
        EXPECT_EQ(page.bands.first().items.first().text, QStringLiteral("Página %1 de 3").arg(p + 1));
        EXPECT_EQ(page.bands.last().kind, BandKind::PageFooter);
        EXPECT_DOUBLE_EQ(page.bands.last().top, 900);
        EXPECT_DOUBLE_EQ(page.bands.at(1).top, 100);
    }
    EXPECT_EQ(report.pages.at(2).bands.at(1).items.first().text, QStringLiteral("R5"));
    // The dataset is back on the record it was on.
    EXPECT_EQ(data.recNo(), 3);
}

TEST_F(ReportEngine, ExpressionsFormatsAndUnknownNames)
{
    add(QStringLiteral("Uno"), 1234567.891);
    add(QStringLiteral("Dos"), Variant());
    const PreparedReport report = run(300);
    // Band 0 is the header, so record n of the first page is band n. Items follow the order of the
    // layout: 0 is the name, 1 the formatted value, 2 the same value without a format, 3 the text
    // with three expressions.
    const QList<PreparedItem> &first = report.pages.at(0).bands.at(1).items;
    // "%2.2n" rounds 1234567.891 to two decimals and groups the thousands, with a dot for groups
    // and a comma for decimals.
    EXPECT_EQ(first.at(1).text, QStringLiteral("1.234.567,89"));
    // Two of the three expressions name a missing field and a dataset that was not added. They
    // contribute nothing, and the answer of the callback is what remains.
    EXPECT_EQ(first.at(3).text, QStringLiteral("<respuesta>")) << "unknown fields print nothing";
    const QList<PreparedItem> &second = report.pages.at(0).bands.at(2).items;
    EXPECT_EQ(second.at(1).text, QString()) << "a formatted null prints nothing";
    EXPECT_EQ(second.at(2).text, QString());
}

TEST_F(ReportEngine, StretchingTextPushesWhatIsBelowItAndGrowsTheBand)
{
    add(QStringLiteral("Un nombre bastante largo que no cabe en una sola línea de cien unidades"), 1.0);
    const PreparedReport report = run(60);
    const PreparedBand &band = report.pages.at(0).bands.at(1);
    const double grown = band.items.at(0).rect.height();
    EXPECT_GT(grown, 40) << "three or more lines";
    // The push equals the growth over the designed height of 17, not the whole new height: a text
    // grown to 51 moves this one by 34, from 20 to 54.
    EXPECT_DOUBLE_EQ(band.items.at(1).rect.top(), 20 + grown - 17) << "below it: moved down";
    EXPECT_DOUBLE_EQ(band.items.at(2).rect.top(), 20) << "beside it: stays";
    // With more than 40 units of growth in the first text, the pushed one ends below the designed
    // band height of 60, so the band has to grow to hold it.
    EXPECT_GE(band.height, band.items.at(1).rect.bottom());
}

TEST(ReportLayoutFile, ErrorsNameTheFileAndThePlace)
{
    struct Case
    {
        const char *json;
        const char *message;
    };
    // Each row pairs a layout with a fragment of the message it must cause. Positions in the
    // messages count from 1, and an object that has a name shows it in brackets, as "(T)".
    const Case cases[] = {
        {"{", "Diseño de reporte f.json: JSON inválido"},
        {R"({"bands":[{"band":"resumen","height":1}]})", "tipo de banda desconocido \"resumen\""},
        {R"({"bands":[{"band":"masterData","height":1}]})", "no nombra su \"dataset\""},
        {R"({"bands":[{"band":"pageHeader","objects":[]}]})", "falta \"height\""},
        {R"({"bands":[{"band":"pageHeader","height":1,"objects":[{"type":"círculo","left":0,"top":0}]}]})",
         "tipo de objeto desconocido \"círculo\" en band 1, objeto 1"},
        {R"({"bands":[{"band":"pageHeader","height":1,"objects":[{"name":"T","left":0,"top":0,"width":"a","height":1}]}]})",
         "\"width\" de band 1, objeto 1 (T) no es un número"},
        {R"({"bands":[{"band":"pageHeader","height":1,"objects":[{"left":0,"top":0,"width":1,"height":1,"style":"x"}]}]})",
         "estilo desconocido \"x\""},
    };
    for (const Case &c : cases) {
        try {
            ReportLayout::fromJson(QByteArray(c.json), QStringLiteral("f.json"));
            // Reached when fromJson() accepts the layout. It records a failure without leaving the
            // loop, so the remaining rows still run.
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const Exception &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << e.message().toStdString();
        }
    }
}

TEST_F(ReportEngine, WordTextIsEscapedAndFilesThatCannotBeWrittenAreRefusedWhole)
{
    // The percent signs matter as much as the markup: a document put together with chained
    // QString::arg() calls would take %1 and %2 in the data for its own placeholders.
    add(QStringLiteral("A & B <c> \"%2\" %1"), 1.0);
    const PreparedReport report = run(300);
    const QString xml = QString::fromUtf8(docxDocumentXml(report));
    EXPECT_TRUE(xml.contains(QStringLiteral("A &amp; B &lt;c&gt; &quot;%2&quot; %1")))
        << xml.left(4000).toStdString();

    const QString dir =
        qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath()) + QStringLiteral("/reportengine");
    // Leftovers of an earlier run would spoil the count of files below.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    // A name that is taken by a folder: refused, and nothing is left behind.
    const QString taken = dir + QStringLiteral("/tomado");
    QDir().mkpath(taken);
    EXPECT_THROW(exportDocx(report, taken), Exception);
    EXPECT_THROW(exportPdf(report, taken), Exception);
    EXPECT_TRUE(QFileInfo(taken).isDir());
    // Hidden files are listed too, so a temporary file with a dot name would be noticed. The
    // folder "tomado" is not counted because only files are asked for.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 0);
    try {
        // Here the parent folder is missing. Only the start of the message is compared, which
        // leaves the exporter free to add the system's reason after the path.
        exportPdf(report, QStringLiteral("/no/existe/r.pdf"));
        ADD_FAILURE();
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("No se pudo crear el archivo /no/existe/r.pdf")));
    }
}

} // namespace
