#pragma once

#include "platform/data/clientdataset.h"
#include "platform/data/stringlist.h"

#include <QString>
#include <QStringList>

namespace quorva {

// The client dataset every table of the module is reached through: bound by provider name to a
// provider of the application server, its statement kept in two synchronised forms, every post and
// delete written back to the server at once.
//
// Statement text. commandText() and the lines of sql() are kept equal:
//  - setCommandText stores the text and closes the dataset; when the lines' text differs, the lines
//    become the text's lines.
//  - any edit of the lines sets commandText to their text, in which every line ends with CR LF; so a
//    text set without a final line break ends with one afterwards.
//  - setSql assigns a whole list: nothing happens when its text is the current one; otherwise the dataset
//    closes, the lines are replaced in one batch (one change notification) and commandText follows.
//  - loaded(): a commandText that differs from the lines' text gives the lines.
// sqlChanged() is emitted once per change of the lines.
//
// Apply step: after post() and after deleteRecord(), when autoApply() is on and changes are pending,
// every pending change is applied with no limit on errors. Any failure of that apply, the suite's own
// errors and any other exception alike, raises EDatabaseError "<name>: <message of the failure>" and
// leaves the change pending; Abort() passes through silently. No apply starts while a reconcile handler runs.
//
// Refused changes go to SevenReconcileError, installed at construction: the standard reconcile-error
// dialog (through dialogs()) asks for the action; unless it is Cancel the refused record is put back
// into edit state when the apply ends, so the user can correct it (a refused delete has no record left
// to edit). A form may install QuorvaReconcileError instead: it raises EDatabaseError with the
// server's message and asks nothing.
//
// sMainTable (the one table the dataset updates), sAuditFields (the table carries ACT_USUA, ACT_HORA and
// ACT_ESTA, filled by the owning data module) and debugMode are stored only. company, criteria and
// sortCriteria are accepted and not kept: the statement is exactly what commandText or sql() say.
class SClientDataSet : public ClientDataSet
{
    Q_OBJECT

public:
    explicit SClientDataSet(QObject *parent = nullptr);
    ~SClientDataSet() override;

    void setCommandText(const QString &text) override;
    StringList &sql() { return m_sql; }
    const StringList &sql() const { return m_sql; }
    void setSql(const QStringList &lines);
    void loaded() override;

    bool autoApply() const { return m_autoApply; }
    void setAutoApply(bool on) { m_autoApply = on; }
    const QString &sMainTable() const { return m_sMainTable; }
    void setSMainTable(const QString &table) { m_sMainTable = table; }
    bool sAuditFields() const { return m_sAuditFields; }
    void setSAuditFields(bool on) { m_sAuditFields = on; }
    bool debugMode() const { return m_debugMode; }
    void setDebugMode(bool on) { m_debugMode = on; }

    int company() const { return 0; }
    void setCompany(int) {}
    QString criteria() const { return QString(); }
    void setCriteria(const QString &) {}
    QString sortCriteria() const { return QString(); }
    void setSortCriteria(const QString &) {}

    void post() override;
    void deleteRecord() override;
    int applyUpdates(int maxErrors) override;

    void SevenReconcileError(ClientDataSet &dataSet, const ReconcileError &error, UpdateKind kind,
                             ReconcileAction &action);
    static void QuorvaReconcileError(ClientDataSet &dataSet, const ReconcileError &error, UpdateKind kind,
                                     ReconcileAction &action);

signals:
    void sqlChanged();

private:
    void sqlLinesChanged();
    void applyStep();

    StringList m_sql;
    bool m_autoApply = true;
    QString m_sMainTable;
    bool m_sAuditFields = false;
    bool m_debugMode = false;
    quint64 m_editAfterApply = 0; // the refused record to put back into edit state
};

} // namespace quorva
