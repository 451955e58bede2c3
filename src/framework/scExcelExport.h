#pragma once

#include "platform/core/exception.h"
#include "platform/data/dataset.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace quorva {

// A spreadsheet column beyond the last one a sheet has.
class EMaxColumnsReached : public Exception
{
public:
    using Exception::Exception;
};

// Writes the records of a dataset, from the first to the last, into a spreadsheet workbook (.xlsx): one
// sheet, a header row of the fields' display names, then one row per record, one column per field of
// Campos in list order.
//
// Each column gets the number format of its field: text for text and memo fields; for real-number fields
// the currency pattern (currency fields), the field's display format or "#,##0." with the regional
// currency decimals; for integers and identification fields (COD_EMPL, COD_RESP, COD_FREP, or a label
// naming "IDENTIFICACIÓN") the display format or "0", so an identification never shows thousands
// separators; dates and times their display format or the regional short formats. Cells hold real
// numbers and date serials, not texts; texts are trimmed and a memo keeps its first 30,000 characters.
// Text fields longer than 30 get their size as column width.
//
// The workbook is streamed row by row (the writer's constant-memory mode), so memory does not grow with
// the number of records, and it is written beside the target and renamed into place only when complete:
// a failure leaves no half-written file under the chosen name. Without FileName the user is asked for
// one; with ShowExcelAfterExport the file is then opened with the desktop's spreadsheet application.
//
// While it works the wait window shows and the other windows keep painting. The dataset's controls are
// suspended and its scroll handlers detached meanwhile; both, and the current record, are given back
// afterwards, also after a failure.
class TscExcelExport : public QObject
{
    Q_OBJECT

public:
    explicit TscExcelExport(QObject *owner = nullptr);

    // The sheet's limits: the workbook format's own.
    static constexpr int maxRows = 1048576;
    static constexpr int maxColumns = 16384;

    DataSet *Dataset() const { return m_dataset; }
    void setDataset(DataSet *dataSet) { m_dataset = dataSet; }
    QStringList &Campos() { return m_campos; }
    void setCampos(const QStringList &campos) { m_campos = campos; }
    // There is no automated application to show while filling: kept for the forms that set it.
    bool ExcelVisible() const { return m_excelVisible; }
    void setExcelVisible(bool visible) { m_excelVisible = visible; }
    const QString &FileName() const { return m_fileName; }
    void setFileName(const QString &fileName) { m_fileName = fileName; }
    const QString &WorkSheetTitle() const { return m_title; }
    void setWorkSheetTitle(const QString &title) { m_title = title; }
    bool ShowExcelAfterExport() const { return m_showAfter; }
    void setShowExcelAfterExport(bool show) { m_showAfter = show; }

    // Performs the export. Rule failures raise with the suite's texts; a failure while writing raises
    // "Se produjo un error durante la exportación: " and its text. A cancelled file dialog writes nothing.
    void ExportDataSet();

    // The file the last export wrote; empty when it wrote none.
    const QString &writtenFile() const { return m_written; }

    // The sheet's name: WorkSheetTitle, else "Quorva - " and the dataset's name, made a valid sheet name
    // (at most 31 characters, none of []:*?/\).
    QString sheetTitle() const;
    // Column letters of a 1-based column: 1 "A", 26 "Z", 27 "AA".
    static QString columnLetters(int column);
    // The workbook number format of a field's column, empty for none. hasTime: whether the current
    // record's date-time has a time of day.
    static QString numberFormat(const Field &field, bool hasTime);
    // A date or time pattern of the suite ("dd/mm/yyyy hh:nn ampm") in the workbook's letters
    // ("dd/mm/yyyy hh:mm AM/PM").
    static QString dateTimePattern(const QString &pattern);
    // A number pattern of the suite in the workbook's form (quoted literals in double quotes).
    static QString numberPattern(const QString &pattern);
    static bool isIdentification(const Field &field);

    // Opens a written file with the desktop's default application; false when none took it. Tests
    // replace it so that nothing is launched.
    using FileOpener = std::function<bool(const QString &file)>;
    static FileOpener &fileOpener();

private:
    void writeWorkbook(const QString &file);

    QPointer<DataSet> m_dataset;
    QStringList m_campos;
    bool m_excelVisible = false;
    QString m_fileName;
    QString m_title;
    bool m_showAfter = true;
    QString m_written;
};

// Suspends a dataset's controls and detaches the given handlers for a scope; the handlers, the controls
// and the record the dataset stood on are given back when the scope ends, whatever ended it.
class DataSetPause
{
public:
    DataSetPause(DataSet &dataSet, std::initializer_list<DataSetEvent> detached);
    ~DataSetPause();
    DataSetPause(const DataSetPause &) = delete;
    DataSetPause &operator=(const DataSetPause &) = delete;

private:
    DataSet &m_dataSet;
    QList<QPair<DataSetEvent, DataSetNotifyEvent>> m_saved;
    Bookmark m_position;
};

} // namespace quorva
