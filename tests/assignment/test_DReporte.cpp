// The report "Maestro de Asignación de Jefatura" of two assignments read through the real application
// server on each engine: the texts of the PDF (read back with pdftotext) and of the Word document (read
// back with python-docx) in band order, the company logo, the report's variables, the preview window,
// the print dialog and the page setup. Page images and the preview's screenshot are kept under
// $QUORVA_TEST_TMP/report for a person to look at.

#include "appserver/demo/demodatabase.h"
#include "appserver/demo/demologo.h"
#include "appserver/server/applicationserver.h"
#include "assignment/DReporte.h"
#include "assignmenttestsupport.h"
#include "context/modulecontext.h"
#include "platform/data/field.h"
#include "platform/report/reportpreview.h"
#include "support/toolrun.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QRegularExpression>
#include <QToolBar>

using namespace quorva;
using namespace quorva::test;

namespace {

// Falls back to the system's temporary directory when the variable is unset. mkpath also succeeds
// when the directory is already there, so each caller can ask for the path without preparing
// anything.
QString artefacts()
{
    const QString dir = qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath()) + QStringLiteral("/report");
    QDir().mkpath(dir);
    return dir;
}

// Reduces line breaks, page breaks and runs of blanks to single spaces, so a comparison depends on
// the words and their order and not on where the extracting tool broke a line.
QString normalised(QString text)
{
    text.replace(QLatin1Char('\f'), QLatin1Char(' '));
    return text.simplified();
}

// Where `expected` fails to appear in `text` in this order (each after the one before), or "" when all do.
QString missingInOrder(const QString &text, const QStringList &expected)
{
    // The search position moves past each match, so a label that occurs several times, such as
    // "Cargo", has to be found again further on. Text lying between two expected items is
    // tolerated; a missing or misplaced item is not.
    qsizetype from = 0;
    for (const QString &item : expected) {
        const qsizetype at = text.indexOf(normalised(item), from);
        // The answer names the first item not found and quotes up to 160 characters from where the
        // search stood, which is usually enough to see what was printed instead.
        if (at < 0)
            return item + QStringLiteral("  (buscado desde: \"") + text.mid(from, 160) +
                   QStringLiteral("\")");
        from = at + normalised(item).size();
    }
    return {};
}

DateTime day(int y, int m, int d)
{
    return DateTime::encodeDate(y, m, d);
}

// Each page as it must read: header, the record's band row by row (labels, then values, left to right),
// footer.
QStringList page(int number, const QStringList &record)
{
    // These values come from the fixture: the company name and NIT from the update of GN_EMPRE,
    // the date and hour from the fixed clock. Changing either in SetUp means changing it here.
    QStringList out{str("Compañía de Prueba S.A."),
                    QStringLiteral("NIt: 900123456"),
                    str("GESTIÓN ADMON. REC. HUMANOS - Proceso de Asignación de Jefatura"),
                    str("Maestro de Asignación de Jefatura"),
                    str("Página: %1").arg(number),
                    QStringLiteral("Fecha: 16/03/2026"),
                    QStringLiteral("Hora: 10:30:05")};
    out << record;
    out << QStringLiteral("Quorva: QNmEasig Usuario: ANA Formato Fecha : dd/mm/yyyy Norvik");
    return out;
}

// Each string is one printed row as it reads after normalised(), and must agree with what SetUp
// stores. An empty field leaves no trace, so its neighbours close up within the row.
QStringList expectedTexts()
{
    // The date row has five values under six labels: no termination date is stored for this
    // assignment, so the last one, 01/02/2026, is the increment date from FEC_INCR.
    const QStringList first{
        str("Identificación Nro. Contrato Nombres Apellidos Cod. Interno"),
        QStringLiteral("1001 C-1001 Ana Ruiz A-1"),
        QStringLiteral("Cargo Nivel"),
        QStringLiteral("C100 Analista 05 Profesional"),
        str("Tipo Estado Genera Pago Vacancia Definitiva Separa Funciones Número Acto Fecha Acto"),
        // The record kind and state as printed, and nothing where GEN_PAGO is empty.
        QStringLiteral("Prorroga Terminada No Si RES-015 02/03/2026"),
        QStringLiteral("Fechas de Solicitud Fechas de Prorroga"),
        str("Fecha Desde Fecha Hasta Fecha desde Fecha Hasta Fecha Terminación Fecha Incremento"),
        QStringLiteral("05/01/2026 28/02/2026 01/03/2026 30/04/2026 01/02/2026"),
        str("Designación de Jefatura"),
        QStringLiteral("1 Jefatura Financiera"),
        QStringLiteral("Cargo"),
        str("J500 Jefe de División"),
        str("Cargo Relacionado Designación de Jefatura Sueldo Relacionado Valor"),
        str("J500 Jefe de División 2.000.000,00 3.500.000,00 1.500.000,00"),
        str("Cargo Relacionado Prima de Dirección Sueldo Relacionado Valor"),
        QStringLiteral("P900 Director 2.000.000,00 2.200.000,00 550.000,50"),
        QStringLiteral("Nivel Grado Rol"),
        str("05 Profesional 07 J500 Jefe de División"),
        str("Ubicación"),
        str("20 Dirección Financiera"),
        str("Observaciones Motivo Asignación"),
        QStringLiteral("Vacaciones del titular & otros <2> 01 Encargo temporal"),
    };
    // This assignment has no extension, termination or increment dates, so its date row holds the
    // two request dates alone. With no bonus values in between, the bonus labels run straight on
    // into "Nivel Grado Rol".
    const QStringList second{
        str("Identificación Nro. Contrato Nombres Apellidos Cod. Interno"),
        str("1004 C-1004 Darío Paz D-4"),
        QStringLiteral("Cargo Nivel"),
        str("C300 Auxiliar 03 Técnico"),
        str("Tipo Estado Genera Pago Vacancia Definitiva Separa Funciones Número Acto Fecha Acto"),
        QStringLiteral("Normal Aprobada Si Si No RES-020 10/03/2026"),
        QStringLiteral("Fechas de Solicitud Fechas de Prorroga"),
        str("Fecha Desde Fecha Hasta Fecha desde Fecha Hasta Fecha Terminación Fecha Incremento"),
        QStringLiteral("16/03/2026 30/06/2026"),
        str("Designación de Jefatura"),
        QStringLiteral("2 Jefatura Contable"),
        QStringLiteral("Cargo"),
        QStringLiteral("C100 Analista"),
        str("Cargo Relacionado Designación de Jefatura Sueldo Relacionado Valor"),
        QStringLiteral("C100 Analista 1.200.000,00 2.000.000,00 800.000,00"),
        // No bonus post: its names and amounts print nothing.
        str("Cargo Relacionado Prima de Dirección Sueldo Relacionado Valor Nivel Grado Rol"),
        str("03 Técnico 02 C100 Analista"),
        str("Ubicación"),
        QStringLiteral("30 Contabilidad"),
        str("Observaciones Motivo Asignación"),
        QStringLiteral("Licencia 02 Vacancia del titular"),
    };
    // One continuous list for both pages: since the search never goes back, all of page 1 must
    // come before page 2, header and footer included.
    return page(1, first) + page(2, second);
}

void ensureApplication()
{
    // Must be set before the application object is built, because Qt picks its platform plugin in
    // that constructor. With "offscreen" the windows need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv for as long as it lives, so they are static
    // and not locals that would vanish on return.
    static int argc = 1;
    static char name[] = "test_assignment_DReporte";
    static char *argv[] = {name, nullptr};
    if (!qApp)
        new QApplication(argc, argv);
}

// Stores two contrasting assignments, one with extension and bonus post and one without either,
// and opens them in a report with a fixed clock. The test parameter is the name of the database
// engine.
class ReportTest : public EngineTest
{
protected:
    // Runs once before the first test of the suite, so the application exists before a test
    // creates a preview window or a printer.
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        // The base class goes first: the database, the data module and the company builder used
        // below are its work.
        EngineTest::SetUp();
        // The program name is printed in the footer, where the expected text reads "Quorva:
        // QNmEasig".
        moduleContext().gStPrograma = QStringLiteral("QNmEasig");
        // The logo is PNG bytes, so it goes in as a bound parameter and not as part of the SQL
        // text.
        db->exec(str("UPDATE GN_EMPRE SET NOM_EMPR = 'Compañía de Prueba S.A.', NIT_EMPR = 900123456, "
                     "BMP_REPO = :LOGO WHERE COD_EMPR = 1"),
                 {Variant(appserver::demo::DemoLogo::png(QStringLiteral("CP"), 0x1F4E79, 0xFFFFFF))});
        // The reason's name is printed next to its code, as in "01 Encargo temporal", so both
        // codes used by the assignments get a name here.
        company().reason(QStringLiteral("01"), QStringLiteral("Encargo temporal"));
        company().reason(QStringLiteral("02"), QStringLiteral("Vacancia del titular"));
        CompanyBuilder::Assignment a;
        a.number = 1;
        a.employee = 1001;
        a.contract = QStringLiteral("C-1001");
        // Kind P and state T are stored as codes and must come out as the words "Prorroga" and
        // "Terminada".
        a.kind = QStringLiteral("P");
        a.state = QStringLiteral("T");
        a.from = day(2026, 1, 5);
        a.to = day(2026, 2, 28);
        a.extensionFrom = day(2026, 3, 1);
        a.extensionTo = day(2026, 4, 30);
        a.node = 20;
        a.headPost = 1;
        a.designatedPost = QStringLiteral("J500");
        a.headPostPost = QStringLiteral("J500");
        a.bonusPost = QStringLiteral("P900");
        a.headLevel = QStringLiteral("05");
        a.role = QStringLiteral("J500");
        a.reason = QStringLiteral("01");
        company().assignment(a);
        // Sets the columns not filled through the builder. SUE_VPRI is deliberately no difference
        // of the other two: 2.200.000 less 2.000.000 is 200.000, so a printed 550.000,50 can only
        // be the stored value. The & and <2> in the remarks must survive the Word document's XML
        // as plain text.
        db->exec(
            QStringLiteral("UPDATE NM_EASIG SET GEN_PAGO = NULL, VAC_DEFI = 'N', SEP_FUNC = 'S', "
                           "NRO_ACTO = 'RES-015', FEC_ACTO = :A, FEC_INCR = :I, CAR_GRAD = '07', "
                           "SUE_EJEF = 2000000, SUE_RJEF = 3500000, SUE_VJEF = 1500000, SUE_EPRI = 2000000, "
                           "SUE_RPRI = 2200000, SUE_VPRI = 550000.5, "
                           "OBS_ERVA = 'Vacaciones del titular & otros <2>' WHERE RMT_EASI = 1"),
            {day(2026, 3, 2), day(2026, 2, 1)});
        // Kind, state and bonus post are left at the builder's defaults; the expected page shows
        // them as "Normal", "Aprobada" and an empty bonus block.
        CompanyBuilder::Assignment b;
        b.number = 2;
        b.employee = 1004;
        b.contract = QStringLiteral("C-1004");
        b.post = QStringLiteral("C300");
        b.level = QStringLiteral("03");
        b.from = day(2026, 3, 16);
        b.to = day(2026, 6, 30);
        b.node = 30;
        b.headPost = 2;
        b.designatedPost = QStringLiteral("C100");
        b.headPostPost = QStringLiteral("C100");
        b.headLevel = QStringLiteral("03");
        b.role = QStringLiteral("C100");
        b.reason = QStringLiteral("02");
        // Prints as "Si", in contrast to the first assignment, whose GEN_PAGO is set to NULL and
        // prints nothing.
        b.generatesPayment = QStringLiteral("S");
        company().assignment(b);
        db->exec(QStringLiteral("UPDATE NM_EASIG SET VAC_DEFI = 'S', SEP_FUNC = 'N', NRO_ACTO = 'RES-020', "
                                "FEC_ACTO = :A, CAR_GRAD = '02', SUE_EJEF = 1200000, SUE_RJEF = 2000000, "
                                "SUE_VJEF = 800000, OBS_ERVA = 'Licencia' WHERE RMT_EASI = 2"),
                 {day(2026, 3, 10)});

        reporte = std::make_unique<TDtmReporte>();
        reporte->setDataModule(dm.get());
        // Without a fixed clock the "Fecha" and "Hora" texts of the header would differ on each
        // run. This one yields 16/03/2026 and 10:30:05.
        reporte->frxRNmEasig.setClock([] { return QDateTime(QDate(2026, 3, 16), QTime(10, 30, 5)); });
        // Comes last, after both rows and their updates are written, so that the opened query
        // holds the final values.
        openAssignments();
    }

    void TearDown() override
    {
        // The runners are set through free functions and outlive the test's body, while the
        // lambdas given to them capture its locals by reference. Clearing them keeps a later test
        // from calling into a finished one.
        report::setPrintDialogRunner(nullptr);
        report::setPageSetupDialogRunner(nullptr);
        // The report was handed a bare pointer to the data module, so it goes before the base
        // class takes its own objects down.
        reporte.reset();
        EngineTest::TearDown();
    }

    // The engine's name leads the file name, so the runs on different engines do not overwrite
    // each other's results.
    QString file(const QString &name) const
    {
        return artefacts() + QLatin1Char('/') + QString::fromStdString(GetParam()) + QLatin1Char('-') + name;
    }

    std::unique_ptr<TDtmReporte> reporte;
};

TEST_P(ReportTest, PdfHoldsEveryLabelAndValueInBandOrder)
{
    const QString pdf = file(QStringLiteral("maestro.pdf"));
    // A file left by an earlier run would otherwise pass for the result of this one. The other
    // tests remove their output first for the same reason.
    QFile::remove(pdf);
    // Starting from the last record shows two things: the report still begins at the first
    // assignment, and it brings the data set back to where it was.
    dm->QryNmEasig->last();
    reporte->exportPdf(pdf);
    // The screen stays on the record it showed.
    EXPECT_EQ(dm->QryNmEasigRMT_EASI->asInteger(), 2);

    // With -raw the text comes in the order it was drawn and not rearranged by position, which is
    // what makes the check of band order possible. The final "-" sends it to standard output.
    const ToolRun text =
        runProgram(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    // pdftotext ends each page with a form feed, so the count of form feeds is the count of pages.
    EXPECT_EQ(text.out.count(QLatin1Char('\f')), 2) << "one page per assignment";
    EXPECT_EQ(missingInOrder(normalised(text.out), expectedTexts()), QString()) << text.out.toStdString();

    // The logo is one image, drawn on both pages.
    const ToolRun images = runProgram(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    ASSERT_EQ(images.exitCode, 0);
    // The listing opens with a row of column titles and a ruled line; mid(2) drops both and leaves
    // one row per image drawn.
    const QStringList rows = images.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(rows.size(), 2) << images.out.toStdString();
    const QStringList one = rows.at(0).simplified().split(QLatin1Char(' '));
    const QStringList two = rows.at(1).simplified().split(QLatin1Char(' '));
    // Columns of the listing counted from 0: 3 is the width, 4 the height and 10 the object
    // number. Equal object numbers mean the image is stored once and referred to twice.
    EXPECT_EQ(one.at(3), QString::number(appserver::demo::DemoLogo::width));
    EXPECT_EQ(one.at(4), QString::number(appserver::demo::DemoLogo::height));
    EXPECT_EQ(one.at(10), two.at(10)) << "the same image object on both pages";

    // A page image for a person to compare with the layout.
    const ToolRun image = runProgram(QStringLiteral("pdftoppm"),
                                     {QStringLiteral("-r"), QStringLiteral("80"), QStringLiteral("-png"), pdf,
                                      file(QStringLiteral("maestro-page"))});
    EXPECT_EQ(image.exitCode, 0);
}

TEST_P(ReportTest, WordDocumentHoldsEveryLabelAndValueInBandOrder)
{
    const QString docx = file(QStringLiteral("maestro.docx"));
    QFile::remove(docx);
    reporte->exportDocx(docx);
    const ToolRun text =
        runProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QUORVA_DOCX_READER), docx});
    // The reader script's exit code is checked first, so that a failure there shows its own error
    // output and not a misleading missing text.
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    // Letter paper: 8.5 x 11 inches at 25.4 mm each is 215.9 x 279.4 mm. The reader puts this line
    // ahead of the texts.
    EXPECT_TRUE(text.out.startsWith(QStringLiteral("PAGE 215.9 x 279.4 mm"))) << text.out.toStdString();
    EXPECT_EQ(missingInOrder(normalised(text.out), expectedTexts()), QString()) << text.out.toStdString();
    // The logo goes in once and is shown on both pages.
    const ToolRun listing = runProgram(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, zipfile; print('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))"),
         docx});
    ASSERT_EQ(listing.exitCode, 0) << listing.err.toStdString();
    // A docx is a zip archive with its pictures under word/media/, so one such entry name means
    // one stored copy, however many pages show it.
    EXPECT_EQ(listing.out.count(QStringLiteral("word/media/")), 1) << listing.out.toStdString();
}

TEST_P(ReportTest, CompanyHeaderFollowsTheCurrentCompany)
{
    // Given a second company without logo and with assignments of its own, when the company changes,
    // the report's company query is opened again for it.
    db->company(2, QStringLiteral("Segunda Empresa"));
    // Only the master's company changes; nothing is reopened by hand, so prepare() itself has to
    // notice the change.
    master.company = 2;
    const report::PreparedReport prepared = reporte->prepare();
    EXPECT_EQ(reporte->QryEmpresaCOD_EMPR->asInteger(), 2);
    const QStringList texts = prepared.texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Segunda Empresa")));
    EXPECT_FALSE(texts.contains(str("Compañía de Prueba S.A.")));
    for (const report::PreparedItem &item : prepared.pages.at(0).bands.at(0).items)
        EXPECT_NE(item.kind, report::ObjectKind::Picture) << "no logo, no picture";

    // Going back to the first company must bring the logo back, which shows that the empty picture
    // of the second one is not kept.
    master.company = 1;
    const report::PreparedReport again = reporte->prepare();
    // Points into the prepared report `again`, which therefore has to stay alive until the last
    // check below.
    const report::PreparedItem *logo = nullptr;
    for (const report::PreparedItem &item : again.pages.at(0).bands.at(0).items)
        if (item.kind == report::ObjectKind::Picture)
            logo = &item;
    ASSERT_NE(logo, nullptr);
    // 176 x 64 in a box of 151 x 94: the whole width, centred in height.
    EXPECT_NEAR(logo->rect.width(), 151, 0.01);
    // The smaller scale governs: 151/176 is about 0.86 and 94/64 about 1.47, so the width fills
    // the box and the height becomes about 54.91. The 39.09 left over is split in two, which puts
    // the top at about 19.55.
    EXPECT_NEAR(logo->rect.height(), 151.0 * 64 / 176, 0.01);
    EXPECT_NEAR(logo->rect.top(), (94 - 151.0 * 64 / 176) / 2, 0.01);
}

TEST_P(ReportTest, PreviewShowsThePagesAndPrintsAndExports)
{
    std::unique_ptr<report::ReportPreview> window = reporte->createPreview();
    window->show();
    QApplication::processEvents();
    EXPECT_EQ(window->pageCount(), 2);
    EXPECT_EQ(window->currentPage(), 1);
    EXPECT_DOUBLE_EQ(window->zoomFactor(), 1.0);
    // Finds an action by its object name, so renaming one in the window breaks these tests. EXPECT
    // is used because a gtest ASSERT cannot stand in a lambda that returns a value.
    auto action = [&](const char *name) {
        QAction *a = window->findChild<QAction *>(QLatin1String(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    };
    action("ActSiguiente")->trigger();
    EXPECT_EQ(window->currentPage(), 2);
    action("ActPrimera")->trigger();
    EXPECT_EQ(window->currentPage(), 1);
    action("ActAcercar")->trigger();
    EXPECT_GT(window->zoomFactor(), 1.0);
    action("ActZoom100")->trigger();
    EXPECT_DOUBLE_EQ(window->zoomFactor(), 1.0);
    // Find: the next page holding the text, round to the current one; a text on no page is told.
    EXPECT_TRUE(window->find(str("darío")));
    // The text searched is "darío" and the page holds "Darío Paz", so the search ignores case.
    EXPECT_EQ(window->currentPage(), 2);
    EXPECT_TRUE(window->find(QStringLiteral("Norvik")));
    // "Norvik" stands in the footer of both pages. The search starts after the current page, so
    // from page 2 it goes round to page 1 instead of staying.
    EXPECT_EQ(window->currentPage(), 1) << "from the last page round to the first";
    auto *findText = window->findChild<QLineEdit *>(QStringLiteral("EdtBuscar"));
    ASSERT_NE(findText, nullptr);
    findText->setText(QStringLiteral("no está en ninguna página"));
    action("ActBuscar")->trigger();
    // A failed search leaves the window on the page it was showing.
    EXPECT_EQ(window->currentPage(), 1);
    ASSERT_FALSE(dialogs.texts().isEmpty());
    EXPECT_EQ(dialogs.texts().last(), str("No se encontró \"no está en ninguna página\" en el reporte"));
    window->resize(1000, 800);
    QApplication::processEvents();
    EXPECT_TRUE(window->grab().save(file(QStringLiteral("preview.png"))));

    // Print: the dialog's answer decides; the printer here writes a PDF.
    const QString printed = file(QStringLiteral("printed.pdf"));
    QFile::remove(printed);
    // Counts the calls, and through them decides the answer: 1 > 1 is false, so the first call
    // cancels; 2 > 1 is true, so the second prints.
    int asked = 0;
    report::setPrintDialogRunner([&](QPrinter &printer, QWidget *) {
        ++asked;
        printer.setOutputFormat(QPrinter::PdfFormat);
        // The output file is named even when the answer will be a cancel, so the absence of that
        // file afterwards proves that nothing was printed.
        printer.setOutputFileName(printed);
        return asked > 1; // the first time the user cancels
    });
    action("ActImprimir")->trigger();
    EXPECT_FALSE(QFile::exists(printed));
    action("ActImprimir")->trigger();
    ASSERT_TRUE(QFile::exists(printed));
    const ToolRun text =
        runProgram(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), printed, QStringLiteral("-")});
    EXPECT_EQ(missingInOrder(normalised(text.out), expectedTexts()), QString()) << text.out.toStdString();

    // Export: to the file the user names; a file that cannot be written is told and the window stays.
    const QString exported = file(QStringLiteral("preview.docx"));
    QFile::remove(exported);
    // The answer has to be in place before the action is triggered, because the action asks for
    // the file name while it runs.
    dialogs.answerFile(exported);
    action("ActWord")->trigger();
    EXPECT_TRUE(QFile::exists(exported));
    // The directory does not exist, so the file cannot be created, which brings on the error
    // message checked below.
    dialogs.answerFile(QStringLiteral("/no/existe/reporte.pdf"));
    action("ActPdf")->trigger();
    ASSERT_FALSE(dialogs.texts().isEmpty());
    EXPECT_TRUE(dialogs.texts().last().startsWith(
        QStringLiteral("No se pudo crear el archivo /no/existe/reporte.pdf")))
        << dialogs.texts().last().toStdString();
    EXPECT_TRUE(window->isVisible());
}

TEST_P(ReportTest, PrintAndPageSetupGoThroughTheirDialogs)
{
    const QString printed = file(QStringLiteral("print-entry.pdf"));
    QFile::remove(printed);
    QStringList asked;
    // Both are captured by reference, so changing them between calls changes what the dialogs
    // answer next.
    bool printAnswer = true, setupAnswer = false;
    report::setPageSetupDialogRunner([&](QPrinter &, QWidget *) {
        asked << QStringLiteral("setup");
        return setupAnswer;
    });
    report::setPrintDialogRunner([&](QPrinter &printer, QWidget *) {
        // Notes the page range the printer carries when the dialog is reached, so the order of the
        // dialogs and the range offered are checked together.
        asked << QStringLiteral("print %1-%2").arg(printer.fromPage()).arg(printer.toPage());
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
        return printAnswer;
    });
    // A cancelled page setup prints nothing.
    EXPECT_FALSE(reporte->pageSetup());
    // The lone "setup" entry shows that the print dialog was not reached after the cancel.
    EXPECT_EQ(asked, QStringList{QStringLiteral("setup")});
    EXPECT_FALSE(QFile::exists(printed));
    // An accepted one goes on to the print dialog, offering both pages.
    setupAnswer = true;
    EXPECT_TRUE(reporte->pageSetup());
    // mid(1) skips the entry left by the cancelled attempt.
    EXPECT_EQ(asked.mid(1), (QStringList{QStringLiteral("setup"), QStringLiteral("print 1-2")}));
    EXPECT_TRUE(QFile::exists(printed));
    // Removes the file just printed; otherwise the check after the refused print would find it.
    QFile::remove(printed);
    printAnswer = false;
    EXPECT_FALSE(reporte->print());
    EXPECT_FALSE(QFile::exists(printed));
}

QUORVA_ASSIGNMENT_ENGINES(ReportTest);

// The demo organisation's assignments of its first company: a page each, under the demo company's name
// and logo, with the record's state in the printed words.
class DemoReport : public ::testing::TestWithParam<std::string>
{
};

TEST_P(DemoReport, OnePagePerAssignmentUnderTheCompanyHeader)
{
    // This suite has no set-up of its own, so the application is created here, before the report
    // is prepared. The call does nothing if one already exists.
    ensureApplication();
    TestDatabase db(TestDatabase::freshUrl(GetParam()));
    appserver::demo::DemoOptions demo;
    demo.employees = 100;
    demo.credential = QStringLiteral("clave-demo");
    demo.credentialFile = artefacts() + QStringLiteral("/demo-credentials");
    // A fixed day, so the seeded data does not depend on when the test runs.
    demo.today = QDate(2026, 3, 16);
    demo.strength = appserver::CredentialStrength::minimum();
    appserver::demo::seedDemo(db.server().database(), demo);
    // The order of these declarations matters: locals are destroyed in reverse, so the data module
    // goes before the screen, master and connection it was given, and the report declared later
    // goes before the data module.
    ModuleConnection connection(db);
    RecordingScreen screen;
    RecordingMaster master;
    TDtmNmEasig dm;
    dm.setConnection(connection);
    dm.setScreen(&screen);
    dm.setMaster(&master);
    // The ORDER BY settles the sequence of the records, which the loop below relies on when it
    // matches pages to records one by one.
    dm.QryNmEasig->setCommandText(
        QStringLiteral("SELECT * FROM NM_EASIG WHERE COD_EMPR = 1 ORDER BY RMT_EASI"));
    dm.QryNmEasig->open();
    // Guards against a seed that yields few or no assignments, with which the loop would prove
    // next to nothing.
    ASSERT_GT(dm.QryNmEasig->recordCount(), 10);
    TDtmReporte reporte;
    reporte.setDataModule(&dm);
    const report::PreparedReport prepared = reporte.prepare();
    ASSERT_EQ(prepared.pages.size(), dm.QryNmEasig->recordCount());
    const QString name =
        db.value(QStringLiteral("GN_EMPRE"), QStringLiteral("NOM_EMPR"), QStringLiteral("COD_EMPR = 1"))
            .toString()
            .trimmed();
    // The leading blank is part of the printed item's text. The items are compared whole, so
    // without it none would match.
    const QStringList states{QStringLiteral(" Aprobada"), QStringLiteral(" Pendiente"),
                             QStringLiteral(" Terminada"), QStringLiteral(" Cancelada")};
    // Puts the data set on the first record to go with the first page; the next() at the end of
    // the loop keeps the two in step.
    dm.QryNmEasig->first();
    for (const report::PreparedPage &page : prepared.pages) {
        // Header, record and footer. This must hold before the bands are taken by position.
        ASSERT_EQ(page.bands.size(), 3);
        const QList<report::PreparedItem> &header = page.bands.at(0).items;
        EXPECT_EQ(header.at(0).kind, report::ObjectKind::Picture) << "the demo company's logo";
        EXPECT_EQ(header.at(1).text.trimmed(), name);
        const QList<report::PreparedItem> &band = page.bands.at(1).items;
        // The row's five labels take places 0 to 4, so the values start at 5: identification,
        // contract and then names at 7. A change in the layout's order of objects shifts these
        // numbers.
        EXPECT_EQ(band.at(5).text, dm.QryNmEasigCOD_EMPL->displayText());
        EXPECT_EQ(band.at(7).text, dm.DtfNmbEmple->displayText());
        // Two empty texts would also be equal, so the name must be shown to hold something.
        EXPECT_FALSE(band.at(7).text.isEmpty());
        QString state;
        for (const report::PreparedItem &item : band)
            if (states.contains(item.text))
                state = item.text;
        EXPECT_FALSE(state.isEmpty()) << "record " << dm.QryNmEasigRMT_EASI->asInteger();
        dm.QryNmEasig->next();
    }
    reporte.exportPdf(artefacts() + QStringLiteral("/") + QString::fromStdString(GetParam()) +
                      QStringLiteral("-demo.pdf"));
}

QUORVA_ASSIGNMENT_ENGINES(DemoReport);

// The report's variables for the record in hand: a record is inserted with the values of the case (rules
// off, as when a record is copied) and the handler asked for the name.
struct VariableCase
{
    // Becomes part of the gtest name, so it must be unique and made of letters and digits.
    const char *name;
    const char *variable;
    const char *field; // "" for none
    const char *value;
    const char *expected;
};

// An unknown code is not treated alike everywhere: TIP_REGI "X" gives an empty text, while the
// yes/no fields pass it through, as GEN_PAGO "X" gives "X" and VAC_DEFI "Z" gives "Z". The last
// row asks for a name the report does not know, whose value must stay as it was.
const VariableCase variableCases[] = {
    {"TipoNormal", "gstTipRegi", "TIP_REGI", "N", "Normal"},
    {"TipoProrrogaSinTilde", "gstTipRegi", "TIP_REGI", "P", "Prorroga"},
    {"TipoTerminacion", "gstTipRegi", "TIP_REGI", "T", "Terminación Anticipada"},
    {"TipoOtro", "gstTipRegi", "TIP_REGI", "X", ""},
    {"EstadoAprobada", "gstEstReg", "EST_REGI", "A", "Aprobada"},
    {"EstadoPendiente", "gstEstReg", "EST_REGI", "P", "Pendiente"},
    {"EstadoTerminada", "gstEstReg", "EST_REGI", "T", "Terminada"},
    {"EstadoCancelada", "gstEstReg", "EST_REGI", "C", "Cancelada"},
    {"GeneraPagoSi", "gstgenpag", "GEN_PAGO", "S", "Si"},
    {"GeneraPagoNo", "gstgenpag", "GEN_PAGO", "N", "No"},
    {"GeneraPagoVacio", "gstgenpag", "GEN_PAGO", "", ""},
    {"GeneraPagoOtro", "gstgenpag", "GEN_PAGO", "X", "X"},
    {"VacanciaSi", "gstVacancia", "VAC_DEFI", "S", "Si"},
    {"VacanciaOtro", "gstVacancia", "VAC_DEFI", "Z", "Z"},
    {"SeparaNo", "gstsepfun", "SEP_FUNC", "N", "No"},
    {"SeparaVacio", "gstsepfun", "SEP_FUNC", "", ""},
    {"FormatoFecha", "gStDateFormat", "", "", "dd/mm/yyyy"},
    {"Empresa", "gSmCodEmpr", "", "", "1"},
    {"Usuario", "gStCodUsua", "", "", "ANA"},
    {"Programa", "gStNomProg", "", "", "QNmEasig"},
    {"Moneda", "gStCurrency", "", "", "$"},
    {"OtroNombreIntacto", "NoEsDelReporte", "", "", "<sin tocar>"},
};

// Needs just one engine, since the handler's answers are worked out from the record in hand. The
// module is started and stopped by hand around each case.
class ReportVariables : public ::testing::TestWithParam<VariableCase>, protected ModuleFixture
{
protected:
    void SetUp() override
    {
        startModule("sqlite");
        moduleContext().gStPrograma = QStringLiteral("QNmEasig");
    }
    void TearDown() override { stopModule(); }
};

TEST_P(ReportVariables, AnswerForTheCurrentRecord)
{
    const VariableCase &c = GetParam();
    TDtmReporte reporte;
    reporte.setDataModule(dm.get());
    // The condition matches no row, so the record inserted next is the only one in the data set.
    openAssignments(QStringLiteral("1 = 0"));
    insertWithEmployee(1001);
    if (*c.field) {
        // The checks are off for this one assignment and on again before the handler is asked, so
        // codes such as "X" can be tried.
        dm->FValidate = false;
        dm->QryNmEasig->fieldByName(QLatin1String(c.field))->setValue(str(c.value));
        dm->FValidate = true;
    }
    // The marker stays in place for the unknown name alone, where finding it untouched is the
    // expected result. The other cases start from a null value, so the marker cannot be mistaken
    // for an answer.
    Variant value(QStringLiteral("<sin tocar>"));
    if (QLatin1String(c.variable) != QLatin1String("NoEsDelReporte"))
        value = Variant();
    reporte.frxRNmEasigGetValue(QLatin1String(c.variable), value);
    EXPECT_EQ(value.toString(), str(c.expected));
    // Drops the inserted record without posting it.
    dm->QryNmEasig->cancel();
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportVariables, ::testing::ValuesIn(variableCases),
                         [](const auto &row) { return std::string(row.param.name); });

} // namespace
