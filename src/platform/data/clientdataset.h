#pragma once

#include "platform/data/dataset.h"
#include "platform/data/provider.h"
#include "platform/data/reconcile.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quorva {

// A cache of the rows a named provider of the application server returns for a command text and its
// parameters, with a log of the changes made since they were fetched.
//
// Opening fetches through remoteServer() (which must outlive the dataset): the provider runs
// commandText() (its own statement when empty) with params(). The provider's column metadata (type,
// size, required, key) gives the dynamic fields; a persistent field of the same name keeps what it
// declares and takes over the provider's required and key flags. Output parameters come back in
// params().
//
// The change log holds one entry per changed record: an insert, a modify (with the record's values as
// fetched, its original values) or a delete. Editing an inserted record keeps it an insert; deleting it
// drops it from the log; a modified record edited back to its original values leaves the log; deleting a
// modified record logs the delete of the record as fetched. changeCount() is the number of entries.
//
// applyUpdates(maxErrors) posts a pending edit, then sends the log as one Delta in the order the
// changes were made: every data column with the provider's key and where flags, for a modify the
// original and the current values with a flag for each field that changed. The changes the server
// accepted are merged (they leave the log, the values become the new original values); each refused
// change stays pending and goes to OnReconcileError, whose action decides what becomes of it (see
// ReconcileAction). When the server applied nothing (more errors than maxErrors, -1 meaning no limit)
// every change stays pending. A failure of the call itself (no connection, a server error) raises and
// leaves every change pending and the data as it was. The result is the number of refused changes.
//
// While a reconcile handler runs the cursor is on the refused record (inserts and modifies), the
// dataset applies nothing (a nested applyUpdates raises) and reconcileRecord() describes the change; a
// record the handler left in edit or insert state is posted into the cache when it returns.
//
// Closing the dataset drops its pending changes, as reopening does. refresh() refuses while changes are
// pending: fetching again would silently throw them away.
class ClientDataSet : public DataSet
{
    Q_OBJECT

public:
    explicit ClientDataSet(QObject *parent = nullptr);
    ~ClientDataSet() override;

    const QString &providerName() const { return m_providerName; }
    void setProviderName(const QString &name); // closes the dataset when the name changes
    IProviderServer *remoteServer() const { return m_server; }
    void setRemoteServer(IProviderServer *server); // closes the dataset when the server changes

    const QString &commandText() const { return m_commandText; }
    // Stores the text and closes the dataset; params() becomes the parameters the text names, those of
    // the same name keeping their type and value.
    virtual void setCommandText(const QString &text);

    ParamList &params() { return m_params; }
    const ParamList &params() const { return m_params; }
    void setParams(const ParamList &params) { m_params = params; }
    // Raises EDatabaseError "No se encontró el parámetro 'NAME'" when there is none.
    Param &paramByName(const QString &name);
    // Asks the server which parameters the statement declares; those already here keep their values.
    void fetchParams();

    // --- change log
    int changeCount() const;
    virtual int applyUpdates(int maxErrors);
    // Every pending change undone; a pending edit is cancelled first.
    void cancelUpdates();
    // The current record's pending change undone (a pending edit is cancelled first).
    void revertRecord();
    void refresh() override;
    bool isApplying() const { return m_applying; }

    // Runs the command text without a result set; output parameters come back in params().
    void execute();

    // --- data without the provider
    // The columns and records as they are now (store order, whatever the filter; pending changes
    // included as their current values).
    DataPacket data() const;
    // Takes the packet's columns and records as if fetched, without asking the provider: an inactive
    // dataset opens with them (with the open events), an active one is closed and opened again. The
    // change log starts empty.
    void setData(const DataPacket &packet);
    // The dataset's data as an XML file (platform/data/datapacketxml.h), and back. Saving writes the
    // whole file or raises, leaving no half-written file under the name; loading a file that is not a
    // data packet raises and leaves the dataset as it was.
    void saveToFile(const QString &fileName) const;
    void loadFromFile(const QString &fileName);

    const ReconcileErrorEvent &onReconcileError() const { return m_onReconcileError; }
    void setOnReconcileError(ReconcileErrorEvent handler) { m_onReconcileError = std::move(handler); }
    // The refused change being reconciled; only while a reconcile handler runs (raises otherwise).
    ReconcileRecord reconcileRecord(const ReconcileError &error) const;

protected:
    void openData(QList<FieldDef> &defs, QList<VariantList> &rows) override;
    void closeData() override;
    void writeRecord(int storeIndex, bool inserting, const VariantList &values) override;
    void removeRecord(int storeIndex) override;

private:
    // A deleted record that the server has not removed yet: the row as fetched, out of the cache.
    struct DeletedRow
    {
        Row row;
        int storeIndexHint = 0; // where it was, to put it back on cancel
    };
    // One entry of a delta, pointing back at the change it came from.
    struct Pending
    {
        UpdateKind kind = UpdateKind::Modify;
        quint64 rowId = 0;
        quint32 seq = 0;
    };

    IProviderServer &server() const;
    void copyOutputParams(const ParamList &returned);
    QList<Pending> pendingChanges() const;
    Delta buildDelta(const QList<Pending> &pending) const;
    void mergeApplied(const QList<Pending> &pending, const QList<bool> &refused);
    void reconcileAction(const Pending &change, const ReconcileError &error, ReconcileAction action);
    int deletedIndexOf(quint64 rowId) const;
    void restoreDeleted(int deletedIndex, const VariantList *values);
    void revertRow(int storeIndex);

    QString m_providerName;
    IProviderServer *m_server = nullptr;
    QString m_commandText;
    QStringList m_commandNames; // params::parseNames(m_commandText)
    ParamList m_params;
    QList<DeletedRow> m_deleted;
    quint32 m_changeSeq = 0;
    bool m_applying = false;
    const Delta *m_reconcileDelta = nullptr;
    ReconcileErrorEvent m_onReconcileError;
    DataPacket m_pending;
    bool m_hasPending = false;
};

} // namespace quorva
