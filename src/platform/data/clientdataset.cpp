/*
 * Keeps an editable cache of rows taken from a provider or a ready-made packet, logs the edits
 * made to it and sends them back as one batch. The log is the status, original values and sequence
 * number on each stored row, plus a separate list of deleted rows; writeRecord and removeRecord
 * maintain it. applyUpdates turns the log into an ordered list and then a delta with one row per
 * change, so a position in that list ties a server error to its change. Accepted changes leave the
 * log; refused ones go in turn to the reconcile handler, whose action settles them. Changes carry
 * row ids, because store indexes shift as rows come and go.
 */
#include "clientdataset.h"

#include "platform/core/exception.h"
#include "platform/data/datapacketxml.h"
#include "platform/data/field.h"
#include "platform/data/params.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

namespace quorva {

namespace {

// Compares by type as well as value, so replacing null with unassigned, or Int32 5 with Int64 5,
// counts as a change.
bool sameValues(const VariantList &a, const VariantList &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!a.at(i).isIdentical(b.at(i)))
            return false;
    }
    return true;
}

// Resets a flag however the scope is left, so an exception from the server or a handler never leaves
// the dataset believing it is still applying.
class ApplyScope
{
public:
    ApplyScope(bool &applying, const Delta *&delta)
        : m_applying(applying)
        , m_delta(delta)
    {}
    ~ApplyScope()
    {
        m_applying = false;
        m_delta = nullptr;
    }
    // A copy would clear the flag and the pointer when it was destroyed, while the original scope
    // was still running.
    ApplyScope(const ApplyScope &) = delete;
    ApplyScope &operator=(const ApplyScope &) = delete;

private:
    bool &m_applying;
    const Delta *&m_delta;
};

} // namespace

ClientDataSet::ClientDataSet(QObject *parent)
    : DataSet(parent)
{}

ClientDataSet::~ClientDataSet() = default;

// A different provider closes the dataset first; the same name leaves it open with its cached
// changes.
void ClientDataSet::setProviderName(const QString &name)
{
    if (name == m_providerName)
        return;
    close();
    m_providerName = name;
}

void ClientDataSet::setRemoteServer(IProviderServer *server)
{
    if (server == m_server)
        return;
    close();
    m_server = server;
}

// Closes the dataset even when the text is unchanged, unlike the provider and server setters, and
// builds the parameter list again each time.
void ClientDataSet::setCommandText(const QString &text)
{
    close();
    // A statement set again, or given back by the lines of a dataset with their final line break, names
    // what the current one names: its text need not be read again.
    if (!params::sameButAFinalLineBreak(m_commandText, text))
        m_commandNames = params::parseNames(text);
    m_commandText = text;
    m_params = params::fromNames(m_commandNames, m_params);
}

Param &ClientDataSet::paramByName(const QString &name)
{
    return params::byName(m_params, name);
}

// The provider's declaration decides which parameters exist; values already set are carried over
// by name. A known declared type wins, and the old type fills in only where the provider answers
// Unknown. A parameter the provider does not declare is dropped.
void ClientDataSet::fetchParams()
{
    ParamList declared = server().getParams(m_providerName, m_commandText);
    for (Param &p : declared) {
        if (const Param *old = params::find(m_params, p.name)) {
            p.value = old->value;
            if (p.dataType == FieldType::Unknown)
                p.dataType = old->dataType;
        }
    }
    m_params = declared;
}

// Every call to the provider goes through here, so a missing server or an empty provider name
// raises before anything is sent.
IProviderServer &ClientDataSet::server() const
{
    if (!m_server || m_providerName.isEmpty())
        databaseError(QStringLiteral("Falta el proveedor de datos o el paquete de datos"));
    return *m_server;
}

// Takes back just the values the server may have set. Plain input parameters keep the caller's
// value, and a returned name with no match in the list is ignored.
void ClientDataSet::copyOutputParams(const ParamList &returned)
{
    for (const Param &p : returned) {
        if (p.paramType != ParamType::Output && p.paramType != ParamType::InputOutput &&
            p.paramType != ParamType::Result)
            continue;
        if (Param *mine = params::find(m_params, p.name))
            mine->value = p.value;
    }
}

// Rows come from the packet left by setData if there is one, which needs no provider, and
// otherwise from a fetch.
void ClientDataSet::openData(QList<FieldDef> &defs, QList<VariantList> &rows)
{
    if (m_hasPending) {
        m_deleted.clear();
        m_changeSeq = 0;
        defs = std::move(m_pending.fields);
        rows = std::move(m_pending.rows);
        m_pending = DataPacket();
        // The packet serves one opening; the next one without a new packet asks the provider.
        m_hasPending = false;
        return;
    }
    // The call works on a copy, so m_params changes only after the fetch has succeeded, and then
    // only in its output values.
    ParamList sent = m_params;
    DataPacket packet = server().fetch(m_providerName, m_commandText, sent);
    copyOutputParams(sent);
    // A declared field keeps its own type, size and labels; what only the provider knows (the column
    // must have a value, it is part of the key) is taken over so the required check and the apply use it.
    for (const FieldDef &def : packet.fields) {
        Field *f = findField(def.name);
        if (!f || !f->isPersistent() || f->isCalculated())
            continue;
        // The flags are only ever switched on here: a provider that reports a column as optional
        // does not relax a field declared as required.
        if (def.required)
            f->setRequired(true);
        if (def.inKey) {
            ProviderFlags flags = f->providerFlags();
            flags.inKey = true;
            f->setProviderFlags(flags);
        }
    }
    // Cleared after the fetch rather than before it, so a fetch that raises leaves the log of
    // deletes alone.
    m_deleted.clear();
    m_changeSeq = 0;
    defs = std::move(packet.fields);
    rows = std::move(packet.rows);
}

void ClientDataSet::closeData()
{
    m_deleted.clear();
    m_changeSeq = 0;
}

// Stores the values through the base class and then moves the row to its new status. A row takes a
// sequence number when it first becomes a change and keeps it through later edits, so it is sent
// in the place of its first change.
void ClientDataSet::writeRecord(int storeIndex, bool inserting, const VariantList &values)
{
    if (inserting) {
        // The default puts the new row at the index bounded to the cache, as this does.
        const int at = std::clamp(storeIndex, 0, static_cast<int>(rows().size()));
        DataSet::writeRecord(at, true, values);
        Row &row = rows()[at];
        row.status = UpdateStatus::Inserted;
        row.original.clear();
        row.changeSeq = ++m_changeSeq;
        return;
    }
    // Status and values are taken before the base class overwrites the row; this copy is the only
    // source for the original values of a first edit.
    const UpdateStatus before = rows().at(storeIndex).status;
    const VariantList fetched = rows().at(storeIndex).values;
    DataSet::writeRecord(storeIndex, false, values);
    Row &row = rows()[storeIndex];
    switch (before) {
    case UpdateStatus::Unmodified:
        // Posting a record without altering it adds nothing to the log and uses no sequence
        // number.
        if (sameValues(row.values, fetched)) {
            row.status = UpdateStatus::Unmodified;
            break;
        }
        row.original = fetched;
        row.status = UpdateStatus::Modified;
        row.changeSeq = ++m_changeSeq;
        break;
    case UpdateStatus::Modified:
        // Edited back to what was fetched: there is nothing left to send.
        if (sameValues(row.values, row.original)) {
            row.status = UpdateStatus::Unmodified;
            row.original.clear();
            row.changeSeq = 0;
        } else {
            row.status = UpdateStatus::Modified;
        }
        break;
    // An inserted row stays an insert however often it is edited, and the delta carries its latest
    // values. It has no fetched values to compare with.
    case UpdateStatus::Inserted:
    case UpdateStatus::Deleted:
        row.status = before;
        break;
    }
}

// A row inserted here and not yet applied vanishes without trace, as the server does not know it.
// Any other row moves to the deleted list with the values that were fetched, because those are
// what the server must find: a row fetched as "a", edited to "b" and then deleted is logged with
// "a".
void ClientDataSet::removeRecord(int storeIndex)
{
    const Row row = rows().at(storeIndex);
    if (row.status != UpdateStatus::Inserted) {
        DeletedRow deleted;
        deleted.row = row;
        if (row.status == UpdateStatus::Modified)
            deleted.row.values = row.original;
        deleted.row.original.clear();
        deleted.row.status = UpdateStatus::Deleted;
        // A delete takes a new number even if the row was already modified, and that earlier
        // modification is no longer sent.
        deleted.row.changeSeq = ++m_changeSeq;
        deleted.storeIndexHint = storeIndex;
        m_deleted.append(deleted);
    }
    DataSet::removeRecord(storeIndex);
}

// Counts changed records, not edits: a row edited three times counts once, and an insert deleted
// again counts nothing.
int ClientDataSet::changeCount() const
{
    int count = static_cast<int>(m_deleted.size());
    for (const Row &row : rows()) {
        if (row.status != UpdateStatus::Unmodified)
            ++count;
    }
    return count;
}

QList<ClientDataSet::Pending> ClientDataSet::pendingChanges() const
{
    QList<Pending> pending;
    for (const Row &row : rows()) {
        if (row.status == UpdateStatus::Modified)
            pending.append({UpdateKind::Modify, row.id, row.changeSeq});
        else if (row.status == UpdateStatus::Inserted)
            pending.append({UpdateKind::Insert, row.id, row.changeSeq});
    }
    for (const DeletedRow &d : m_deleted)
        pending.append({UpdateKind::Delete, d.row.id, d.row.changeSeq});
    // The server replays the changes in the order they were made: a record deleted and inserted again with
    // the same key must reach it as a delete first.
    std::stable_sort(pending.begin(), pending.end(),
                     [](const Pending &a, const Pending &b) { return a.seq < b.seq; });
    return pending;
}

// Adds one delta row per entry of pending, in the same order; applyUpdates relies on this to read
// an error's row number as an index into pending. The list must come from the current cache, since
// the lookups by row id are not checked for -1.
Delta ClientDataSet::buildDelta(const QList<Pending> &pending) const
{
    Delta delta;
    // Every apply describes the same columns by the same fields: they are matched by name once.
    const QList<Field *> &columnFields = this->columnFields();
    for (qsizetype c = 0; c < fieldDefs().size(); ++c) {
        const FieldDef &column = fieldDefs().at(c);
        FieldDef def = column;
        // A column without a field, or with a calculated one, keeps the provider's description.
        // Otherwise the field decides key and where use, while read-only and required hold if
        // either side says so.
        if (const Field *f = columnFields.at(c); f && !f->isCalculated()) {
            def.inKey = f->providerFlags().inKey;
            def.inWhere = f->providerFlags().inWhere;
            def.readOnly = column.readOnly || !f->providerFlags().inUpdate;
            def.required = column.required || f->isRequired();
        }
        delta.fields.append(def);
    }
    const int width = static_cast<int>(delta.fields.size());
    for (const Pending &change : pending) {
        DeltaRow out;
        out.kind = change.kind;
        if (change.kind == UpdateKind::Delete) {
            out.oldValues = m_deleted.at(deletedIndexOf(change.rowId)).row.values;
            out.changed = QList<bool>(width, false);
        } else {
            const Row &row = rows().at(storeIndexOf(change.rowId));
            out.newValues = row.values;
            out.changed.reserve(width);
            if (change.kind == UpdateKind::Modify) {
                out.oldValues = row.original;
                // Marks the columns that differ from the fetched row: original {1, "a", 10} and
                // values {1, "b", 10} give {false, true, false}.
                for (int i = 0; i < width; ++i)
                    out.changed.append(!row.values.at(i).isIdentical(row.original.at(i)));
            } else {
                // An insert marks the columns that hold something: {1, Null, "x"} gives {true,
                // false, true}.
                for (int i = 0; i < width; ++i)
                    out.changed.append(!row.values.at(i).isNullOrEmpty());
            }
        }
        delta.rows.append(out);
    }
    return delta;
}

int ClientDataSet::deletedIndexOf(quint64 rowId) const
{
    for (int i = 0; i < m_deleted.size(); ++i) {
        if (m_deleted.at(i).row.id == rowId)
            return i;
    }
    return -1;
}

// Returns the server's error count, which is not reduced by what the handler resolves. With
// nothing pending it returns 0 without calling the server.
int ClientDataSet::applyUpdates(int maxErrors)
{
    checkActive();
    // Raised when the reconcile handler itself calls applyUpdates.
    if (m_applying)
        databaseError(QStringLiteral("Ya se están aplicando los cambios"));
    // Settles an edit in progress before the changes are listed, so that it is part of this batch.
    checkBrowseMode();
    const QList<Pending> pending = pendingChanges();
    if (pending.isEmpty())
        return 0;
    const Delta delta = buildDelta(pending);
    // Nothing in the cache changes before the server answered, so a failed call leaves every change
    // pending exactly as it was.
    const ApplyResult result =
        server().applyUpdates(m_providerName, m_commandText, m_params, delta, maxErrors);

    m_applying = true;
    // Points to the local delta. The scope below is declared after the delta and so destroyed
    // before it, which clears the pointer while its target still exists.
    m_reconcileDelta = &delta;
    ApplyScope scope(m_applying, m_reconcileDelta);

    QList<bool> refused(pending.size(), false);
    for (const ReconcileError &error : result.errors) {
        if (error.row >= 0 && error.row < refused.size())
            refused[error.row] = true;
    }
    // The current record is remembered by id because its index may change; 0 stands for no record.
    const quint64 current = [this] {
        const int index = currentStoreIndex();
        return index >= 0 ? rows().at(index).id : 0;
    }();
    // After a rollback the server kept nothing, so even the changes it did not refuse must stay
    // pending.
    if (!result.rolledBack)
        mergeApplied(pending, refused);
    resync(current);

    for (const ReconcileError &error : result.errors) {
        if (error.row < 0 || error.row >= pending.size())
            continue;
        const Pending &change = pending.at(error.row);
        // Puts the cursor on the refused record so the handler can work on it through the fields.
        // A deleted record has no row in the store to go to.
        if (change.kind != UpdateKind::Delete) {
            const int index = storeIndexOf(change.rowId);
            if (index >= 0)
                gotoStoreIndex(index);
        }
        // Without a handler the change simply stays pending for the next apply.
        ReconcileAction action = ReconcileAction::Skip;
        if (m_onReconcileError)
            m_onReconcileError(*this, error, change.kind, action);
        // The handler corrects a record through the fields; what it left unposted goes into the cache
        // (nothing is applied while reconciling) before the action is carried out on the change.
        checkBrowseMode();
        // Leaves this change and the remaining refused ones pending; actions already carried out
        // stand.
        if (action == ReconcileAction::Abort)
            break;
        reconcileAction(change, error, action);
        resync(change.kind == UpdateKind::Delete ? 0 : change.rowId);
    }
    return result.errorCount;
}

void ClientDataSet::mergeApplied(const QList<Pending> &pending, const QList<bool> &refused)
{
    for (int i = 0; i < pending.size(); ++i) {
        if (refused.at(i))
            continue;
        const Pending &change = pending.at(i);
        if (change.kind == UpdateKind::Delete) {
            const int d = deletedIndexOf(change.rowId);
            if (d >= 0)
                m_deleted.removeAt(d);
            continue;
        }
        const int index = storeIndexOf(change.rowId);
        if (index < 0)
            continue;
        Row &row = rows()[index];
        row.status = UpdateStatus::Unmodified;
        row.original.clear();
        row.changeSeq = 0;
    }
}

// Puts a deleted row back as unmodified, with its logged values or, if given, the ones passed in.
// The index hint is bounded because the store may have shrunk since the delete.
void ClientDataSet::restoreDeleted(int deletedIndex, const VariantList *values)
{
    DeletedRow deleted = m_deleted.takeAt(deletedIndex);
    Row row = deleted.row;
    if (values)
        row.values = *values;
    row.status = UpdateStatus::Unmodified;
    row.original.clear();
    row.calc.clear();
    row.changeSeq = 0;
    const int at = std::clamp(deleted.storeIndexHint, 0, static_cast<int>(rows().size()));
    rows().insert(at, row);
}

// Undoes one row's change in the store. An inserted row is removed, which shifts the rows after
// it, so callers must not reuse their indexes.
void ClientDataSet::revertRow(int storeIndex)
{
    Row &row = rows()[storeIndex];
    if (row.status == UpdateStatus::Inserted) {
        rows().removeAt(storeIndex);
        return;
    }
    if (row.status == UpdateStatus::Modified) {
        row.values = row.original;
        row.calc.clear(); // calculated from the values being dropped
    }
    row.status = UpdateStatus::Unmodified;
    row.original.clear();
    row.changeSeq = 0;
}

// Merge keeps the change but bases it on the server's row, Cancel returns to the values held as
// original, and Refresh takes the server's state. Any other action leaves the change as it is.
void ClientDataSet::reconcileAction(const Pending &change, const ReconcileError &error,
                                    ReconcileAction action)
{
    const int width = static_cast<int>(fieldDefs().size());
    // A server row whose width differs from the cache's is treated as no row at all.
    const bool hasServerRow = error.serverValues.size() == width && width > 0;
    // The server's row in the types the cache keeps, as fetched rows are.
    VariantList serverRow;
    if (hasServerRow) {
        QList<VariantList> one{error.serverValues};
        normalizeRows(one);
        serverRow = one.first();
    }
    if (change.kind == UpdateKind::Delete) {
        const int d = deletedIndexOf(change.rowId);
        if (d < 0)
            return;
        switch (action) {
        case ReconcileAction::Merge:
            // Deleting what the server holds now rather than what was fetched.
            if (hasServerRow)
                m_deleted[d].row.values = serverRow;
            break;
        case ReconcileAction::Cancel:
            restoreDeleted(d, nullptr);
            break;
        case ReconcileAction::Refresh:
            if (hasServerRow)
                restoreDeleted(d, &serverRow);
            else
                m_deleted.removeAt(d); // the server no longer has the row: nothing left to delete
            break;
        default:
            break;
        }
        return;
    }

    const int index = storeIndexOf(change.rowId);
    if (index < 0)
        return;
    Row &row = rows()[index];
    if (row.status == UpdateStatus::Unmodified)
        return; // the handler took the change back itself
    switch (action) {
    case ReconcileAction::Merge:
        if (!hasServerRow || row.status != UpdateStatus::Modified)
            break;
        // Columns the user left alone take the server's value and edited ones keep the user's.
        // With original {1, "a", 10}, values {1, "b", 10} and server {1, "c", 12}, the row becomes
        // {1, "b", 12} over original {1, "c", 12}, so the next apply sends only the second column.
        // The original must be replaced after this loop, which compares against it.
        for (int i = 0; i < width; ++i) {
            if (row.values.at(i).isIdentical(row.original.at(i)))
                row.values[i] = serverRow.at(i);
        }
        row.original = serverRow;
        row.calc.clear();
        if (sameValues(row.values, row.original)) {
            row.status = UpdateStatus::Unmodified;
            row.original.clear();
            row.changeSeq = 0;
        }
        break;
    case ReconcileAction::Cancel:
        revertRow(index);
        break;
    case ReconcileAction::Refresh:
        if (hasServerRow) {
            row.values = serverRow;
            row.calc.clear();
            row.status = UpdateStatus::Unmodified;
            row.original.clear();
            row.changeSeq = 0;
        } else {
            // No usable server row came with the error, so the record leaves the cache.
            rows().removeAt(index);
        }
        break;
    default:
        break;
    }
}

void ClientDataSet::cancelUpdates()
{
    if (!isActive())
        return;
    if (isEditing())
        cancel();
    const quint64 current = [this] {
        const int index = currentStoreIndex();
        return index >= 0 ? rows().at(index).id : 0;
    }();
    // Runs backwards because reverting an insert removes its row and would make a forward loop
    // skip the next one.
    for (int i = static_cast<int>(rows().size()) - 1; i >= 0; --i) {
        if (rows().at(i).status != UpdateStatus::Unmodified)
            revertRow(i);
    }
    // The latest delete first, so every hint still points where its row was.
    while (!m_deleted.isEmpty())
        restoreDeleted(static_cast<int>(m_deleted.size()) - 1, nullptr);
    m_changeSeq = 0;
    resync(current);
}

void ClientDataSet::revertRecord()
{
    checkActive();
    if (isEditing())
        cancel();
    const int index = currentStoreIndex();
    if (index < 0 || rows().at(index).status == UpdateStatus::Unmodified)
        return;
    const quint64 id = rows().at(index).id;
    revertRow(index);
    resync(id);
}

// The edit in progress is settled before the count, so it too blocks the refresh, which would
// otherwise discard it.
void ClientDataSet::refresh()
{
    checkActive();
    checkBrowseMode();
    if (changeCount() > 0)
        databaseError(QStringLiteral("Debe aplicar o cancelar los cambios antes de refrescar los datos"));
    DataSet::refresh();
}

void ClientDataSet::execute()
{
    ParamList sent = m_params;
    server().execute(m_providerName, m_commandText, sent);
    copyOutputParams(sent);
}

// Holds the current values only: deleted rows, original values and change status are left out, so
// a saved file does not carry the pending changes.
DataPacket ClientDataSet::data() const
{
    DataPacket packet;
    packet.fields = fieldDefs();
    packet.rows.reserve(rows().size());
    for (const Row &row : rows())
        packet.rows.append(row.values);
    return packet;
}

void ClientDataSet::setData(const DataPacket &packet)
{
    if (isActive())
        close();
    m_pending = packet;
    m_hasPending = true;
    try {
        open();
    } catch (...) {
        m_pending = DataPacket();
        m_hasPending = false;
        throw;
    }
}

void ClientDataSet::saveToFile(const QString &fileName) const
{
    const QByteArray xml = dataPacketToXml(data());
    const QFileInfo info(fileName);
    auto failed = [&](const QString &reason) {
        throw EDatabaseError(QStringLiteral("No se pudo escribir el archivo %1: %2").arg(fileName, reason));
    };
    if (info.exists() && !info.isFile()) {
        // A device or a pipe cannot be replaced: it is written in place, every write checked.
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size() || !file.flush())
            failed(file.errorString());
        file.close();
        if (file.error() != QFileDevice::NoError)
            failed(file.errorString());
        return;
    }
    // Written beside the target and renamed into place: a failure leaves what the name held before.
    QSaveFile file(fileName);
    // If no temporary file can be created beside the target, saving fails instead of writing over
    // the target directly.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size() || !file.commit())
        failed(file.errorString());
}

void ClientDataSet::loadFromFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EDatabaseError(
            QStringLiteral("No se pudo leer el archivo %1: %2").arg(fileName, file.errorString()));
    setData(dataPacketFromXml(file.readAll()));
}

// Valid only while applyUpdates is reconciling, in practice from within the handler, because it
// reads the delta that was sent.
ReconcileRecord ClientDataSet::reconcileRecord(const ReconcileError &error) const
{
    if (!m_reconcileDelta)
        databaseError(QStringLiteral("No hay ningún cambio en conciliación"));
    return makeReconcileRecord(name(), *m_reconcileDelta, error, [this](const QString &fieldName) {
        const Field *f = findField(fieldName);
        return f ? f->displayLabel() : QString();
    });
}

} // namespace quorva
