#pragma once

#include "platform/report/reportengine.h"

#include <QDialog>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QPrinter;
class QPrintPreviewWidget;
class QSpinBox;
class QToolBar;

namespace quorva::report {

// The preview window of a prepared report: the pages as they print, with a toolbar to print (through the
// print dialog), export to PDF or Word (the file chosen through dialogs()), set the page up, zoom (in,
// out, 100 %, whole page, page width), find a text (the next page that holds it, from the page after the
// current one round to it) and move between pages (first, previous, a page number, next, last). It opens
// at 100 %. Failures of printing or exporting are shown through dialogs() and leave the
// window open. The report is not edited here.
//
// Printing and the page setup use the printer given (the report's printer, whose settings outlive the
// window); the print dialog is run through the replaceable `printDialog` runner, which tests and scripts
// use to answer it.
class ReportPreview : public QDialog
{
    Q_OBJECT

public:
    ReportPreview(const PreparedReport &report, QPrinter &printer, QWidget *parent = nullptr);
    ~ReportPreview() override;

    QPrintPreviewWidget *view() const { return m_view; }
    QToolBar *toolBar() const { return m_toolBar; }
    int pageCount() const;
    int currentPage() const;
    double zoomFactor() const;

    void printWithDialog();
    void exportToPdf();
    void exportToDocx();
    void pageSetup();
    // Goes to the next page, after the current one and round to it, whose texts hold `text` (without
    // regard to case); false, and the page unchanged, when none does.
    bool find(const QString &text);

private:
    void updatePageControls();
    QAction *addAction(const QString &name, const QString &text, const QString &icon,
                       const std::function<void()> &slot);

    PreparedReport m_report;
    QPrinter &m_printer;
    QPrintPreviewWidget *m_view = nullptr;
    QToolBar *m_toolBar = nullptr;
    QSpinBox *m_page = nullptr;
    QLabel *m_pages = nullptr;
    QLineEdit *m_find = nullptr;
};

// Runs the print dialog for a printer and answers whether the user chose to print. The default runs
// QPrintDialog modally; setPrintDialogRunner replaces it (nullptr restores the default).
using PrintDialogRunner = std::function<bool(QPrinter &printer, QWidget *parent)>;
bool runPrintDialog(QPrinter &printer, QWidget *parent);
void setPrintDialogRunner(PrintDialogRunner runner);
// The same for the page setup dialog.
bool runPageSetupDialog(QPrinter &printer, QWidget *parent);
void setPageSetupDialogRunner(PrintDialogRunner runner);

} // namespace quorva::report
