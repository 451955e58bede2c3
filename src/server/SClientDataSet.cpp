#include "SClientDataSet.h"

#include "platform/core/exception.h"
#include "platform/ui/dialogs.h"

namespace quorva {

SClientDataSet::SClientDataSet(QObject *parent)
    : ClientDataSet(parent)
{
    m_sql.setOnChange([this] { sqlLinesChanged(); });
    setOnReconcileError(
        [this](ClientDataSet &dataSet, const ReconcileError &error, UpdateKind kind,
               ReconcileAction &action) { SevenReconcileError(dataSet, error, kind, action); });
}

SClientDataSet::~SClientDataSet()
{
    m_sql.setOnChange({});
}

void SClientDataSet::setCommandText(const QString &text)
{
    ClientDataSet::setCommandText(text);
    // The lines answer with their own text (every line ending in CR LF), which comes back here and then
    // equals them, so the round trip ends after one step.
    if (m_sql.text() != text)
        m_sql.setText(text);
}

void SClientDataSet::sqlLinesChanged()
{
    emit sqlChanged();
    setCommandText(m_sql.text());
}

void SClientDataSet::setSql(const QStringList &lines)
{
    if (StringList::joinLines(lines) == m_sql.text())
        return;
    close();
    m_sql.beginUpdate();
    m_sql.assign(lines);
    m_sql.endUpdate();
    if (commandText() != m_sql.text())
        setCommandText(m_sql.text());
}

void SClientDataSet::loaded()
{
    ClientDataSet::loaded();
    if (!commandText().isEmpty() && commandText() != m_sql.text())
        m_sql.setText(commandText());
}

void SClientDataSet::post()
{
    ClientDataSet::post();
    applyStep();
}

void SClientDataSet::deleteRecord()
{
    ClientDataSet::deleteRecord();
    applyStep();
}

void SClientDataSet::applyStep()
{
    // A post inside a reconcile handler only corrects the cache; the apply that runs goes on with it.
    if (!m_autoApply || isApplying() || changeCount() <= 0)
        return;
    try {
        applyUpdates(-1);
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &e) {
        throw EDatabaseError(name() + QStringLiteral(": ") + e.message());
    } catch (const std::exception &e) {
        // A failure from below the suite's own code (a socket closed under the transport, memory): the
        // user still has to learn which dataset's change did not reach the server.
        throw EDatabaseError(name() + QStringLiteral(": ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        throw EDatabaseError(name() + QStringLiteral(": Error desconocido al aplicar los cambios"));
    }
}

int SClientDataSet::applyUpdates(int maxErrors)
{
    m_editAfterApply = 0;
    int errors = 0;
    try {
        errors = ClientDataSet::applyUpdates(maxErrors);
    } catch (...) {
        m_editAfterApply = 0;
        throw;
    }
    // The edit state comes after the whole apply rather than inside the handler: the action still has
    // to be carried out on the change, and an edit buffer opened before would write the old values back.
    const quint64 id = m_editAfterApply;
    m_editAfterApply = 0;
    const int index = storeIndexOf(id);
    if (index >= 0 && state() == DataSetState::Browse) {
        if (index != currentStoreIndex())
            gotoStoreIndex(index);
        if (index == currentStoreIndex())
            edit();
    }
    return errors;
}

void SClientDataSet::SevenReconcileError(ClientDataSet &dataSet, const ReconcileError &error, UpdateKind kind,
                                         ReconcileAction &action)
{
    ReconcileRecord record = dataSet.reconcileRecord(error);
    record.kind = kind;
    action = dialogs().reconcileError(record);
    if (action == ReconcileAction::Cancel || &dataSet != this || kind == UpdateKind::Delete)
        return;
    const int index = currentStoreIndex();
    if (index >= 0)
        m_editAfterApply = rows().at(index).id;
}

void SClientDataSet::QuorvaReconcileError(ClientDataSet &, const ReconcileError &error, UpdateKind,
                                          ReconcileAction &)
{
    throw EDatabaseError(error.message);
}

} // namespace quorva
