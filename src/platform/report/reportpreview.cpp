/*
 * Shows a prepared report in a dialog, with a toolbar to print, export, zoom, turn pages and
 * search. The view asks for its pages through paintRequested and gets them from paintReport, the
 * same drawing that printing and PDF export use. Page changes run both ways: the toolbar moves the
 * view, and the view's previewChanged brings the spin box and label up to date. Printing and page
 * setup go through functions that can replace the Qt dialogs.
 */
#include "platform/report/reportpreview.h"

#include "platform/core/exception.h"
#include "platform/report/docxexport.h"
#include "platform/report/reportoutput.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/icons.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

namespace quorva::report {

namespace {

// Holds the function that stands in for the print dialog, empty until setPrintDialogRunner sets
// one. The local static is returned by reference, so reading and setting reach the same
// process-wide object.
PrintDialogRunner &printRunner()
{
    static PrintDialogRunner runner;
    return runner;
}

PrintDialogRunner &pageSetupRunner()
{
    static PrintDialogRunner runner;
    return runner;
}

// A proposed file name from the report's title, without characters file systems refuse.
QString proposedName(const QString &title, const QString &suffix)
{
    // The title is cleaned before the folder is joined, so the separators of the home path stay.
    // The title "Ventas 01/02" with ".pdf" proposes "Ventas 01_02.pdf"; an empty title proposes
    // "Reporte.pdf".
    QString name = title.isEmpty() ? QStringLiteral("Reporte") : title;
    for (QChar &c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
            c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('"') ||
            c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('|'))
            c = QLatin1Char('_');
    return QDir::home().filePath(name + suffix);
}

} // namespace

// A runner, when set, replaces the dialog altogether and its answer is returned. True means go on
// with the settings now in printer; false means the user backed out.
bool runPrintDialog(QPrinter &printer, QWidget *parent)
{
    if (printRunner())
        return printRunner()(printer, parent);
    QPrintDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    return dialog.exec() == QDialog::Accepted;
}

void setPrintDialogRunner(PrintDialogRunner runner)
{
    printRunner() = std::move(runner);
}

bool runPageSetupDialog(QPrinter &printer, QWidget *parent)
{
    if (pageSetupRunner())
        return pageSetupRunner()(printer, parent);
    QPageSetupDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("PageSetupDialog"));
    return dialog.exec() == QDialog::Accepted;
}

void setPageSetupDialogRunner(PrintDialogRunner runner)
{
    pageSetupRunner() = std::move(runner);
}

// The printer is held by reference, as a QPrinter cannot be copied. It must therefore outlive the
// dialog, and what is set here or in the print and page setup dialogs stays on the caller's
// printer.
ReportPreview::ReportPreview(const PreparedReport &report, QPrinter &printer, QWidget *parent)
    : QDialog(parent)
    , m_report(report)
    , m_printer(printer)
{
    setObjectName(QStringLiteral("ReportPreview"));
    setWindowTitle(QStringLiteral("Vista Preliminar - %1").arg(report.title));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setUpPrinter(m_printer, m_report);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("ReportToolBar"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    layout->addWidget(m_toolBar);
    m_view = new QPrintPreviewWidget(&m_printer, this);
    m_view->setObjectName(QStringLiteral("ReportPages"));
    layout->addWidget(m_view, 1);
    // Runs for each rebuild of the preview. No page range is passed, so the preview shows the
    // whole report even after only part of it has been printed.
    connect(m_view, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter *target) {
        // Only this report's pages: the preview's printer is the report's, set up for it.
        paintReport(m_report, *target);
    });
    connect(m_view, &QPrintPreviewWidget::previewChanged, this, [this] { updatePageControls(); });

    addAction(QStringLiteral("ActImprimir"), QStringLiteral("Imprimir"), QStringLiteral("printer"),
              [this] { printWithDialog(); });
    addAction(QStringLiteral("ActPdf"), QStringLiteral("Exportar a PDF"), QStringLiteral("ReportePdf"),
              [this] { exportToPdf(); });
    addAction(QStringLiteral("ActWord"), QStringLiteral("Exportar a Word"), QStringLiteral("ReporteWord"),
              [this] { exportToDocx(); });
    addAction(QStringLiteral("ActPagina"), QStringLiteral("Preparar Página"), QStringLiteral("confprint"),
              [this] { pageSetup(); });
    m_toolBar->addSeparator();
    addAction(QStringLiteral("ActAcercar"), QStringLiteral("Acercar"), QStringLiteral("ReporteAcercar"),
              [this] { m_view->zoomIn(); });
    addAction(QStringLiteral("ActAlejar"), QStringLiteral("Alejar"), QStringLiteral("ReporteAlejar"),
              [this] { m_view->zoomOut(); });
    addAction(QStringLiteral("ActZoom100"), QStringLiteral("Tamaño real (100 %)"),
              QStringLiteral("Reporte100"), [this] {
                  m_view->setZoomMode(QPrintPreviewWidget::CustomZoom);
                  m_view->setZoomFactor(1.0);
              });
    addAction(QStringLiteral("ActPaginaEntera"), QStringLiteral("Página entera"),
              QStringLiteral("ReporteAjustar"), [this] { m_view->fitInView(); });
    addAction(QStringLiteral("ActAnchoPagina"), QStringLiteral("Ancho de página"),
              QStringLiteral("ReporteAncho"), [this] { m_view->fitToWidth(); });
    m_toolBar->addSeparator();
    addAction(QStringLiteral("ActPrimera"), QStringLiteral("Primera página"), QStringLiteral("dbn_PRIMERO"),
              [this] { m_view->setCurrentPage(1); });
    addAction(QStringLiteral("ActAnterior"), QStringLiteral("Página anterior"),
              QStringLiteral("dbn_ANTERIOR"),
              [this] { m_view->setCurrentPage(std::max(1, m_view->currentPage() - 1)); });
    m_page = new QSpinBox(this);
    m_page->setObjectName(QStringLiteral("EdtPagina"));
    m_page->setMinimum(1);
    m_page->setToolTip(QStringLiteral("Página"));
    m_toolBar->addWidget(m_page);
    m_pages = new QLabel(this);
    m_pages->setObjectName(QStringLiteral("LblPaginas"));
    m_toolBar->addWidget(m_pages);
    // updatePageControls sets this spin box too and so can trigger this slot; the comparison ends
    // the round trip, as the view is already on that page.
    connect(m_page, &QSpinBox::valueChanged, this, [this](int page) {
        if (page != m_view->currentPage())
            m_view->setCurrentPage(page);
    });
    addAction(QStringLiteral("ActSiguiente"), QStringLiteral("Página siguiente"),
              QStringLiteral("dbn_PROXIMO"),
              [this] { m_view->setCurrentPage(std::min(m_view->pageCount(), m_view->currentPage() + 1)); });
    addAction(QStringLiteral("ActUltima"), QStringLiteral("Última página"), QStringLiteral("dbn_ULTIMO"),
              [this] { m_view->setCurrentPage(m_view->pageCount()); });
    m_toolBar->addSeparator();
    m_find = new QLineEdit(this);
    m_find->setObjectName(QStringLiteral("EdtBuscar"));
    m_find->setPlaceholderText(QStringLiteral("Buscar"));
    m_find->setClearButtonEnabled(true);
    m_find->setMaximumWidth(180);
    m_toolBar->addWidget(m_find);
    // Shared by the Enter key and the button. Blank input is dropped here because find would match
    // an empty text on the first page that holds a text item.
    auto findNext = [this] {
        const QString text = m_find->text().trimmed();
        if (!text.isEmpty() && !find(text))
            dialogs().information(QStringLiteral("No se encontró \"%1\" en el reporte").arg(text));
    };
    connect(m_find, &QLineEdit::returnPressed, this, findNext);
    addAction(QStringLiteral("ActBuscar"), QStringLiteral("Buscar"), QStringLiteral("QPFIELD"), findNext);
    m_toolBar->addSeparator();
    addAction(QStringLiteral("ActCerrar"), QStringLiteral("Cerrar"), QStringLiteral("ReporteCerrar"),
              [this] { accept(); });

    // From here on the view may report changes, and updatePageControls uses m_page and m_pages, so
    // both have to exist by now.
    m_view->setZoomMode(QPrintPreviewWidget::CustomZoom);
    m_view->setZoomFactor(1.0);
    resize(980, 760);
    m_view->updatePreview();
    updatePageControls();
}

ReportPreview::~ReportPreview() = default;

QAction *ReportPreview::addAction(const QString &name, const QString &text, const QString &icon,
                                  const std::function<void()> &slot)
{
    QAction *action = m_toolBar->addAction(icons::icon(icon), text);
    action->setObjectName(name);
    action->setToolTip(text);
    connect(action, &QAction::triggered, this, slot);
    return action;
}

int ReportPreview::pageCount() const
{
    return m_view->pageCount();
}

int ReportPreview::currentPage() const
{
    return m_view->currentPage();
}

double ReportPreview::zoomFactor() const
{
    return m_view->zoomFactor();
}

// The maximum goes first, since a spin box clamps its value: with a maximum of 99, page 120 would
// become 99 and send the view there. The maximum is held at 1 or more, while the label shows the
// view's own count, even 0.
void ReportPreview::updatePageControls()
{
    const int count = std::max(1, m_view->pageCount());
    m_page->setMaximum(count);
    if (m_page->value() != m_view->currentPage())
        m_page->setValue(std::max(1, m_view->currentPage()));
    m_pages->setText(QStringLiteral(" de %1 ").arg(m_view->pageCount()));
}

// Offers pages 1 to the last as the range before the dialog opens. An Exception from printReport
// ends here as a message, since exceptions must not travel through Qt's event loop.
void ReportPreview::printWithDialog()
{
    try {
        m_printer.setFromTo(1, static_cast<int>(m_report.pages.size()));
        if (!runPrintDialog(m_printer, this))
            return;
        printReport(m_report, m_printer);
    } catch (const Exception &error) {
        dialogs().error(error.message());
    }
}

// An empty path means the user cancelled. The file is made from m_report with the report's own
// paper, so a page setup or zoom chosen in the preview has no effect on it.
void ReportPreview::exportToPdf()
{
    const QString path = dialogs().saveFileName(QStringLiteral("Exportar a PDF"),
                                                proposedName(m_report.title, QStringLiteral(".pdf")),
                                                QStringLiteral("Archivo PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    try {
        report::exportPdf(m_report, path);
    } catch (const Exception &error) {
        dialogs().error(error.message());
    }
}

void ReportPreview::exportToDocx()
{
    const QString path = dialogs().saveFileName(QStringLiteral("Exportar a Word"),
                                                proposedName(m_report.title, QStringLiteral(".docx")),
                                                QStringLiteral("Documento de Word (*.docx)"));
    if (path.isEmpty())
        return;
    try {
        report::exportDocx(m_report, path);
    } catch (const Exception &error) {
        dialogs().error(error.message());
    }
}

// Starts on the page after the current one, wraps round and stops at the first page with a match.
// With 5 pages and page 4 shown it tries 5, 1, 2, 3 and last 4. Each text item is searched by
// itself, so a phrase split over two items is not found. With no pages the loop does not run, so
// the remainder by count never divides by zero.
bool ReportPreview::find(const QString &text)
{
    const int count = static_cast<int>(m_report.pages.size());
    const int current = std::max(1, m_view->currentPage());
    for (int step = 1; step <= count; ++step) {
        const int page = (current - 1 + step) % count; // 0-based, the current page last
        for (const PreparedBand &band : m_report.pages.at(page).bands)
            for (const PreparedItem &item : band.items)
                if (item.kind == ObjectKind::Text && item.text.contains(text, Qt::CaseInsensitive)) {
                    m_view->setCurrentPage(page + 1);
                    updatePageControls();
                    return true;
                }
    }
    return false;
}

// The dialog may set margins, so setUpPrinter puts the whole sheet back. The chosen paper and
// orientation stay, and paintReport scales the report to them when the preview is rebuilt.
void ReportPreview::pageSetup()
{
    if (runPageSetupDialog(m_printer, this)) {
        setUpPrinter(m_printer, m_report);
        m_view->updatePreview();
    }
}

} // namespace quorva::report
