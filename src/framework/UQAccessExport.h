#pragma once

#include "platform/data/dataset.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace quorva {

// Writes the chosen fields of a dataset into a new desktop database file: a SQLite database with one
// table named after the dataset component, a column per field of Campos that is a data field of a type
// with a column definition, and one row per record.
//
// Column types: text VARCHAR (size), small integer SMALLINT, integer INTEGER, real number DOUBLE, date and
// date-time DATETIME (stored as the canonical ISO text "YYYY-MM-DD HH:MM:SS.mmm"), binary BLOB, memo TEXT.
// Fields of any other type (currency, large integers, Booleans, times) get no column. A date is written
// only when it is after the zero date; null and the zero date leave the cell empty.
//
// The file is asked for with a save dialog (a cancel writes nothing) and written beside the target, then
// renamed into place, so a failure leaves no half-written database under the chosen name. While it works
// the wait window shows; the dataset's controls are suspended and its calculated-fields and scroll
// handlers detached, and they are given back with the record it stood on, also after a failure.
class TQAccessExport : public QObject
{
    Q_OBJECT

public:
    explicit TQAccessExport(QObject *owner = nullptr);

    // The save dialog's filter, in the suite's "description|pattern" form, and its default extension.
    static QString saveFilter();
    static QString defaultExtension() { return QStringLiteral("sqlite"); }

    DataSet *Dataset() const { return m_dataset; }
    void setDataset(DataSet *dataSet) { m_dataset = dataSet; }
    QStringList &Campos() { return m_campos; }
    void setCampos(const QStringList &campos) { m_campos = campos; }

    // Performs the export; failures raise with the database's own text.
    void ExportarDataSet();
    // The file the last export wrote; empty when it wrote none.
    const QString &writtenFile() const { return m_written; }

    // The column definition of a field ("COD_EMPL INTEGER"); empty when its type has none.
    static QString columnDefinition(const Field &field);

private:
    void writeDatabase(const QString &file);

    QPointer<DataSet> m_dataset;
    QStringList m_campos;
    QString m_written;
};

} // namespace quorva
