#pragma once

#include "platform/data/dataset.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <memory>

namespace quorva {

class ClientDataSet;

// The audit trail of one dataset: every edited record that is posted ("E") and every record that is
// deleted ("D") leaves one row in GN_LOGBO; inserted records leave none. The row is written by column
// position through a writer dataset opened on "SELECT * FROM GN_LOGBO WHERE 1 = 0":
//   0 the letter, 1 Usuario, 2 the application server's date and time, 3 the audited table,
//   4 the description (one line per field, CR LF after each), 5 the workstation's IPv4 addresses (one per
//   line), 6 the workstation's name, 7 the record's COD_EMPL as a number (0 without that field).
//
// Setting DataSet creates the writer of the audited dataset's family (a server-backed dataset gets a
// server-backed writer with automatic apply, a plain client dataset a plain one, a direct query a query)
// and installs the component's handlers for before-edit, before-post and before-delete. A handler the
// dataset already had is kept and runs first, whether logging is on or not; the component never keeps
// its own handler as a previous one, so binding the same dataset twice installs it once. Binding another
// dataset, clearing DataSet or destroying the component gives the previous dataset its handlers back.
//
// Before each row the component checks its configuration, and a failure ends the user's post or delete
// with the message (nothing is written, the record stays as the user left it):
//   - a dataset of another class: "El componente <class> no tiene programación";
//   - a read-only dataset (a direct query always is): "La consulta para las pistas de Auditoría debe ser
//     modificable y de una sola tabla";
//   - a server-backed dataset without SMainTable, or a plain client dataset whose statement names no
//     table after FROM: "La consulta no tiene asignada la tabla principal";
//   - an empty Usuario: "No se ha asignado el campo usuario para las pistas de Auditoria".
// The table name and the key fields are found on first use and kept until DataSet changes.
//
// The audit row is written before the user's change goes to the server. When the row cannot be stored
// (the server refuses it, the connection fails) the user's post or delete fails too, with
// "No se pudo grabar la pista de Auditoría: " and the reason, and the record stays in edit state with
// the user's values (or is not deleted), so the change can be saved again once the log can be written:
// an edit never reaches the database without its audit row.
//
// Every row written restarts the idle timer (interval CloseTime); it stops itself at its first tick after
// more than CloseTime milliseconds without a new row, and does nothing else.
class TQDatasetLog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(quorva::DataSet *DataSet READ dataSet WRITE setDataSet)
    Q_PROPERTY(bool Enabled READ enabled WRITE setEnabled)
    Q_PROPERTY(int CloseTime READ closeTime WRITE setCloseTime)
    Q_PROPERTY(QString FieldsToReportOnEdit READ fieldsToReportOnEdit WRITE setFieldsToReportOnEdit)
    Q_PROPERTY(QString Usuario READ usuario WRITE setUsuario)

public:
    explicit TQDatasetLog(QObject *owner = nullptr);
    ~TQDatasetLog() override;

    quorva::DataSet *dataSet() const { return FDataSet; }
    void setDataSet(quorva::DataSet *dataSet);
    bool enabled() const { return FEnabled; }
    void setEnabled(bool enabled) { FEnabled = enabled; }
    int closeTime() const { return FCloseTime; }
    void setCloseTime(int ms);
    // Field names, any separator: their values are written on every edit even when unchanged.
    const QString &fieldsToReportOnEdit() const { return FFieldsToReportOnEdit; }
    void setFieldsToReportOnEdit(const QString &names) { FFieldsToReportOnEdit = names; }
    const QString &usuario() const { return FUsuario; }
    void setUsuario(const QString &user) { FUsuario = user; }

    // The writer dataset (owned by the component); null until DataSet is set.
    quorva::DataSet *writer() const { return FCds.get(); }
    bool idleTimerActive() const { return FTimer.isActive(); }

    // What the workstation columns hold: IPv4 addresses of the network interfaces that are up (loopback
    // left out), one per line, and the host name.
    static QString workstationAddresses();
    static QString workstationName();

private:
    struct Hook;

    void beforeEdit(quorva::DataSet &dataSet);
    void beforePost(quorva::DataSet &dataSet);
    void beforeDelete(quorva::DataSet &dataSet);
    void install(quorva::DataSet &dataSet);
    void uninstall();
    void createWriter(quorva::DataSet &dataSet);
    void prepare(quorva::DataSet &dataSet, bool editing);
    QString deleteText(quorva::DataSet &dataSet);
    QString editText(quorva::DataSet &dataSet);
    void writeRow(quorva::DataSet &dataSet, const QString &letter, const QString &description);
    void idleTick();

    QPointer<quorva::DataSet> FDataSet;
    bool FEnabled = true;
    int FCloseTime = 60000;
    QString FFieldsToReportOnEdit;
    QString FUsuario;

    std::unique_ptr<quorva::DataSet> FCds;
    QString FTableName;
    QString FFieldsPrimaryKey;
    bool FFieldsPrimaryKeyVerified = false;
    QStringList FFieldsValuesBeforeEdit;
    double FEmpleado = 0;
    QString FDipMachine;
    QString FNmbMachine;
    DataSetNotifyEvent FDatasetBeforeDelete;
    DataSetNotifyEvent FDatasetBeforeEdit;
    DataSetNotifyEvent FDatasetBeforePost;
    QTimer FTimer;
    std::chrono::steady_clock::time_point FLastTimePosted;
};

} // namespace quorva
