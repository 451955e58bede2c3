// The report "Maestro de Asignación de Jefatura" of 1,000 assignments written to PDF by the report data
// module (company query, laying the bands out record by record with the report's variables, drawing,
// writing), against drawing the same texts, lines and logo straight onto a QPdfWriter with QPainter,
// both in the same run on a real application server on SQLite. The records are read and their
// calculated names looked up once before timing, as a screen that shows them has done.

#include "appserver/demo/demologo.h"
#include "assignment/DReporte.h"
#include "assignment/assignmenttestsupport.h"
#include "context/modulecontext.h"
#include "platform/data/field.h"
#include "platform/report/reportoutput.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cstdio>

using namespace quorva;
using namespace quorva::test;

namespace {

// Each assignment is expected to fill exactly one page, so main() compares this number with the
// prepared page count before it times anything.
constexpr int assignments = 1'000;

// The same texts, lines and image as the report's pages, drawn with no engine at all.
void drawStraight(const report::PreparedReport &pages, const QString &path)
{
    QPdfWriter writer(path);
    // Resolution and page layout come before the painter and the scale, because writer.width()
    // depends on both. With zero margins it spans the whole sheet: 215.9 mm is 8.5 inches, so 2550
    // pixels at 300 dpi.
    writer.setResolution(300);
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(215.9, 279.4), QPageSize::Millimeter),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    // Declared after the writer, so it is destroyed first: that ends the painting and completes
    // the PDF before the function returns, which keeps this work inside the caller's timing.
    QPainter painter(&writer);
    const double scale = writer.width() / pages.pageWidthUnits();
    // The margins are converted to report units because they are added to coordinates before the
    // painter's scale turns them into pixels.
    const double left = report::ReportLayout::toUnits(pages.marginLeft);
    const double top = report::ReportLayout::toUnits(pages.marginTop);
    bool first = true;
    for (const report::PreparedPage &page : pages.pages) {
        // A QPdfWriter starts on its first page, so newPage() is called only between pages;
        // calling it for the first one too would leave a blank sheet in front.
        if (!first)
            writer.newPage();
        first = false;
        // Scaling multiplies the current transform, so without this save and the restore below the
        // second page would be drawn at scale squared.
        painter.save();
        painter.scale(scale, scale);
        for (const report::PreparedBand &band : page.bands)
            for (const report::PreparedItem &item : band.items) {
                // Item positions are relative to their band, and band tops to the top margin, so
                // both offsets are added here.
                const QRectF r = item.rect.translated(left, top + band.top);
                if (item.kind == report::ObjectKind::Text) {
                    painter.setFont(item.font);
                    const int align = item.align == report::TextAlign::Right    ? Qt::AlignRight
                                      : item.align == report::TextAlign::Center ? Qt::AlignHCenter
                                                                                : Qt::AlignLeft;
                    painter.drawText(r, align | Qt::AlignTop | (item.wordWrap ? Qt::TextWordWrap : 0),
                                     item.text);
                } else if (item.kind == report::ObjectKind::Line) {
                    painter.drawLine(item.line.translated(left, top + band.top));
                } else {
                    // Any kind other than Text or Line ends up here and is drawn as an image
                    // stretched to its rectangle.
                    painter.drawImage(r, item.image);
                }
            }
        painter.restore();
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Qt chooses its platform plugin while QApplication is constructed, so this must be set first
    // for the run to need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dir = QDir::temp().filePath(QStringLiteral("quorva-bench-report"));
    // The directory name is fixed, so whatever an earlier run left, such as one that stopped at
    // the page check, is cleared before starting.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    qputenv("QUORVA_TEST_TMP", dir.toLocal8Bit());

    TestDatabase db(TestDatabase::freshUrl("sqlite"));
    CompanyBuilder company = db.company(1);
    buildStandardCompany(company);
    company.reason(QStringLiteral("01"), QStringLiteral("Encargo temporal"));
    db.exec(QStringLiteral("UPDATE GN_EMPRE SET NIT_EMPR = 900123456, BMP_REPO = :L WHERE COD_EMPR = 1"),
            {Variant(appserver::demo::DemoLogo::png(QStringLiteral("EU"), 0x1F4E79, 0xFFFFFF))});
    db.batch([&] {
        for (int i = 1; i <= assignments; ++i) {
            CompanyBuilder::Assignment a;
            a.number = i;
            // Employee and contract alternate together, while kind and state cycle through three
            // and four letters. Record 1 gets 1001, C-1001, kind P and state P; record 2 gets
            // 1004, C-1004, T and T.
            a.employee = i % 2 ? 1001 : 1004;
            a.contract = i % 2 ? QStringLiteral("C-1001") : QStringLiteral("C-1004");
            a.kind = QStringLiteral("NPT").at(i % 3);
            a.state = QStringLiteral("APTC").at(i % 4);
            // Every assignment spans 60 days, starting one day earlier than the one before: number
            // 60 ends today and number 1000 ended 940 days ago.
            a.from = daysFromToday(-i);
            a.to = daysFromToday(60 - i);
            a.node = 20;
            a.headPost = 1;
            a.designatedPost = QStringLiteral("J500");
            a.headPostPost = QStringLiteral("J500");
            a.bonusPost = QStringLiteral("P900");
            a.headLevel = QStringLiteral("05");
            a.role = QStringLiteral("J500");
            a.reason = QStringLiteral("01");
            // The number goes into two amounts and the remark, so no two records print the same:
            // record 1 has 2,000,001 and 1,499,999.
            a.extra = {
                {QStringLiteral("SUE_EJEF"), 2'000'000.0 + i},
                {QStringLiteral("SUE_RJEF"), 3'500'000.0},
                {QStringLiteral("SUE_VJEF"), 1'500'000.0 - i},
                {QStringLiteral("OBS_ERVA"), QStringLiteral("Encargo número %1 por vacaciones").arg(i)}};
            company.assignment(a);
        }
    });

    ModuleConnection connection(db);
    RecordingScreen screen;
    RecordingMaster master;
    // Declared after the screen and master whose addresses it receives, so it is destroyed before
    // them.
    TDtmNmEasig dm;
    dm.setConnection(connection);
    dm.setScreen(&screen);
    dm.setMaster(&master);
    moduleContext().gStPrograma = QStringLiteral("QNmEasig");
    dm.QryNmEasig->setCommandText(QStringLiteral("SELECT * FROM NM_EASIG ORDER BY RMT_EASI"));
    dm.QryNmEasig->open();
    TDtmReporte reporte;
    reporte.setDataModule(&dm);

    // Both sides draw the same things: the report's own pages are what the straight drawing draws.
    const report::PreparedReport pages = reporte.prepare();
    if (pages.pages.size() != assignments) {
        std::fprintf(stderr, "expected %d pages, the report has %lld\n", assignments,
                     static_cast<long long>(pages.pages.size()));
        return 2;
    }
    // Starting values far above any real time, so the first run replaces them; keeping the minimum
    // of three runs damps interference from other work on the machine.
    double best = 1e300, baseline = 1e300;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer t;
        t.start();
        // The pages were prepared outside the timer, so this side pays only for drawing and
        // writing.
        drawStraight(pages, dir + QStringLiteral("/straight.pdf"));
        baseline = std::min(baseline, t.nsecsElapsed() / 1e6);
        t.restart();
        reporte.exportPdf(dir + QStringLiteral("/report.pdf"));
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    const double ratio = best / baseline;
    std::fprintf(stderr, "report to PDF %.0f ms, straight drawing %.0f ms (%d pages)\n", best, baseline,
                 assignments);
    std::printf("bench: report_pdf_time ratio=%.2f target=1.5\n", ratio);
    QDir(dir).removeRecursively();
    // The unrounded ratio decides: 1.5 passes, but 1.504 prints as 1.50 and still returns 1. A
    // wrong page count returns 2 instead.
    return ratio <= 1.5 ? 0 : 1;
}
