/*
 * Draws a prepared report onto printers and into PDF files. paintPage draws one page in report
 * units through a scaled painter; paintReport works out that scale from the device, steps through
 * the pages and is shared by printReport and exportPdf. The device must already offer the whole
 * sheet without margins, since paintPage adds the report's own; setUpPrinter arranges that for a
 * printer and exportPdf for its writer.
 */
#include "platform/report/reportoutput.h"

#include "platform/core/exception.h"

#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <algorithm>

namespace quorva::report {

namespace {

int textFlags(const PreparedItem &item)
{
    int flags = Qt::AlignTop;
    switch (item.align) {
    case TextAlign::Left:
        flags |= Qt::AlignLeft;
        break;
    case TextAlign::Center:
        flags |= Qt::AlignHCenter;
        break;
    case TextAlign::Right:
        flags |= Qt::AlignRight;
        break;
    }
    if (item.wordWrap)
        flags |= Qt::TextWordWrap;
    return flags;
}

// A sheet wider than it is tall is the standard paper turned: the page size is named upright and the
// orientation says landscape, else a matched size would come out upright and the report be shrunk into it.
QPageSize paperOf(const PreparedReport &report)
{
    // A sheet of 279.4 by 215.9 mm becomes a size of 215.9 by 279.4, and orientationOf adds the
    // turn, so the two must be used together.
    return QPageSize(QSizeF(std::min(report.paperWidth, report.paperHeight),
                            std::max(report.paperWidth, report.paperHeight)),
                     QPageSize::Millimeter, QString(), QPageSize::FuzzyOrientationMatch);
}

QPageLayout::Orientation orientationOf(const PreparedReport &report)
{
    return report.paperWidth > report.paperHeight ? QPageLayout::Landscape : QPageLayout::Portrait;
}

} // namespace

void paintPage(QPainter &painter, const PreparedReport &report, int page, double pixelsPerUnit)
{
    if (page < 0 || page >= report.pages.size())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Scaling before translating keeps the margins and everything after them in report units: 10
    // mm are about 37.8 units, or 118 pixels at 3.125 pixels per unit.
    painter.scale(pixelsPerUnit, pixelsPerUnit);
    painter.translate(ReportLayout::toUnits(report.marginLeft), ReportLayout::toUnits(report.marginTop));
    for (const PreparedBand &band : report.pages.at(page).bands) {
        // Saved per band so that one band's top is undone before the next one is added.
        painter.save();
        painter.translate(0, band.top);
        for (const PreparedItem &item : band.items) {
            switch (item.kind) {
            case ObjectKind::Text:
                if (item.text.isEmpty())
                    break;
                painter.setPen(Qt::black);
                painter.setFont(item.font);
                // Not clipped: a value a little wider than its box still prints whole.
                painter.drawText(item.rect, textFlags(item), item.text);
                break;
            case ObjectKind::Line:
                painter.setPen(QPen(Qt::black, item.penWidth, Qt::SolidLine, Qt::FlatCap));
                painter.drawLine(item.line);
                break;
            case ObjectKind::Picture:
                painter.drawImage(item.rect, item.image);
                break;
            }
        }
        painter.restore();
    }
    painter.restore();
}

// A Letter sheet is 816 by 1056 units. On an A4 page of 2480 by 3508 pixels the ratios are about
// 3.04 and 3.32, so 3.04 is used and the height left over stays blank at the bottom.
void paintReport(const PreparedReport &report, QPagedPaintDevice &device, int fromPage, int toPage)
{
    const int first = std::max(1, fromPage);
    const int last = toPage <= 0 ? static_cast<int>(report.pages.size())
                                 : std::min(toPage, static_cast<int>(report.pages.size()));
    QPainter painter;
    if (!painter.begin(&device))
        throw Exception(QStringLiteral("No se pudo iniciar la impresión del reporte"));
    // The device's page in pixels against the report's sheet: the smaller ratio keeps the whole sheet.
    const double pixelsPerUnit =
        std::min(device.width() / report.pageWidthUnits(), device.height() / report.pageHeightUnits());
    for (int page = first; page <= last; ++page) {
        // The device starts with its first page open, so newPage is called before each page except
        // the first one drawn.
        if (page > first && !device.newPage())
            throw Exception(QStringLiteral("No se pudo pasar a la página %1 del reporte").arg(page));
        paintPage(painter, report, page - 1, pixelsPerUnit);
    }
    painter.end();
}

void setUpPrinter(QPrinter &printer, const PreparedReport &report)
{
    // Full page comes first: in that mode any margins are accepted, while otherwise zero margins
    // below the printer's minimum would be refused.
    printer.setFullPage(true);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    if (!printer.docName().size())
        printer.setDocName(report.title);
}

void setReportPaper(QPrinter &printer, const PreparedReport &report)
{
    printer.setPageSize(paperOf(report));
    printer.setPageOrientation(orientationOf(report));
}

void printReport(const PreparedReport &report, QPrinter &printer)
{
    setUpPrinter(printer, report);
    // Zeros mean the whole report; the printer's from and to pages are read only when it is set to
    // print a range.
    int from = 0, to = 0;
    if (printer.printRange() == QPrinter::PageRange) {
        from = printer.fromPage();
        to = printer.toPage();
    }
    paintReport(report, printer, from, to);
}

// When painting throws, commit is not reached and QSaveFile drops what was written, leaving an
// earlier file at path as it was. The inner scope ends the writer before commit, so nothing writes
// to the file after that.
void exportPdf(const PreparedReport &report, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("No se pudo crear el archivo %1: %2").arg(path, file.errorString()));
    {
        QPdfWriter writer(&file);
        writer.setResolution(300);
        writer.setTitle(report.title);
        writer.setCreator(QStringLiteral("Quorva"));
        writer.setPageLayout(QPageLayout(paperOf(report), orientationOf(report), QMarginsF(0, 0, 0, 0),
                                         QPageLayout::Millimeter));
        paintReport(report, writer);
    }
    if (!file.commit())
        throw Exception(
            QStringLiteral("No se pudo escribir el archivo %1: %2").arg(path, file.errorString()));
}

} // namespace quorva::report
