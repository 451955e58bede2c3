#pragma once

#include "platform/report/reportengine.h"

#include <QString>

class QPainter;
class QPagedPaintDevice;
class QPrinter;

namespace quorva::report {

// Draws page `page` (0-based) of a prepared report with `painter`, whose coordinates are device pixels
// and whose page starts at (0, 0) with `pixelsPerUnit` device pixels to a report unit.
void paintPage(QPainter &painter, const PreparedReport &report, int page, double pixelsPerUnit);

// Draws the pages onto a paged device (a printer, a PDF writer) whose page is the whole sheet; the
// report is scaled to fit the device's page when its paper differs. `fromPage`/`toPage` are 1-based,
// both inclusive; 0 means the first or the last page.
void paintReport(const PreparedReport &report, QPagedPaintDevice &device, int fromPage = 0, int toPage = 0);

// Sets a printer up for the report: the whole sheet as page (the layout has its own margins) and the
// document's name. Keeps the printer's other settings (the printer chosen, copies, the paper).
void setUpPrinter(QPrinter &printer, const PreparedReport &report);
// Gives a printer the report's paper, turned when it is wider than tall (once, when the printer is made for
// the report; a page setup the user makes later stays).
void setReportPaper(QPrinter &printer, const PreparedReport &report);
// Prints on a printer set up by the print dialog, honouring the page range the user chose.
void printReport(const PreparedReport &report, QPrinter &printer);

// Writes the report as PDF (QPdfWriter, 300 dots to the inch, the texts as text with the fonts embedded,
// each picture once). The file appears whole or not at all: it is written beside `path` and renamed over
// it at the end. Throws quorva::Exception with the reason when the file cannot be written.
void exportPdf(const PreparedReport &report, const QString &path);

} // namespace quorva::report
