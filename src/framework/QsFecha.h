#pragma once

#include "platform/data/datasource.h"

#include <QPointer>
#include <QToolButton>

namespace quorva {

// The date button: opens the calendar (TQuorvaDate) on the bound field's date, or on the last date it
// gave, and writes the chosen date into the field. Handlers connected to clicked() run after the
// calendar closed and read Fecha().
//
// The date is written only when the user chose one, and only while the field's dataset may take it:
// a source that edits automatically puts the dataset into edit state first; with any other source the
// date is written only into a record being inserted. A refused value (the field's validation, a
// dataset that cannot edit) reaches the user through the dialogs service and leaves the field as it was.
class TQsFecha : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(QString Fecha READ Fecha WRITE setFecha)
    Q_PROPERTY(QString DatField READ DatField WRITE setDatField)

public:
    explicit TQsFecha(QWidget *parent = nullptr);

    // The last date text the calendar gave, "Unknown" after a cancel.
    QString Fecha() const { return m_fecha; }
    void setFecha(const QString &fecha) { m_fecha = fecha; }
    QString DatField() const { return m_datField; }
    void setDatField(const QString &name) { m_datField = name; }
    // The data source of the bound dataset; forgotten when the source is destroyed.
    DataSource *dataSource() const { return m_dataSource; }
    void setDataSource(DataSource *source) { m_dataSource = source; }

    // What a click does before the owner's handlers: calendar, Fecha, the bound field.
    void pickDate();

private:
    QString m_fecha;
    QString m_datField;
    QPointer<DataSource> m_dataSource;
};

} // namespace quorva
