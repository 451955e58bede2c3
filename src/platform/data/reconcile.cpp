/*
 * Turns a refused change into a field-by-field description that can be shown to a person, and
 * gives the texts for reconcile actions and update kinds. The delta's field list drives the
 * record: names, old and new values, changed marks and server values are all matched to it by
 * position. Nothing here applies or resolves a change; the delta and the error are only read.
 */
#include "reconcile.h"

namespace quorva {

QString reconcileActionName(ReconcileAction action)
{
    switch (action) {
    case ReconcileAction::Skip:
        return QStringLiteral("Skip");
    case ReconcileAction::Abort:
        return QStringLiteral("Abort");
    case ReconcileAction::Merge:
        return QStringLiteral("Merge");
    case ReconcileAction::Correct:
        return QStringLiteral("Correct");
    case ReconcileAction::Cancel:
        return QStringLiteral("Cancel");
    case ReconcileAction::Refresh:
        return QStringLiteral("Refresh");
    }
    // Reached only by a value outside the enumeration; with no default label, the compiler can
    // warn when a new action lacks a case.
    return QString();
}

QString updateKindText(UpdateKind kind)
{
    switch (kind) {
    case UpdateKind::Modify:
        return QStringLiteral("Modificación");
    case UpdateKind::Insert:
        return QStringLiteral("Inserción");
    case UpdateKind::Delete:
        return QStringLiteral("Eliminación");
    }
    return QString();
}

ReconcileRecord makeReconcileRecord(const QString &dataSetName, const Delta &delta,
                                    const ReconcileError &error,
                                    const std::function<QString(const QString &)> &labels)
{
    ReconcileRecord record;
    record.dataSetName = dataSetName;
    record.kind = error.kind;
    record.message = error.message;
    record.errorCode = error.errorCode;
    const int width = static_cast<int>(delta.fields.size());
    // Without the width test, a delta with no fields would match an empty server row (0 == 0) and
    // count as having server values.
    record.hasServerValues = error.serverValues.size() == width && width > 0;
    // With an index out of range, such as the default -1, the fields are still listed with labels
    // and server values, but without old or new ones.
    const DeltaRow *row =
        error.row >= 0 && error.row < delta.rows.size() ? &delta.rows.at(error.row) : nullptr;
    // The server's row lines up with the delta's fields; anything of another width is not shown rather than
    // shown against the wrong fields.
    auto at = [width](const VariantList &values, int i) {
        return values.size() == width ? values.at(i) : Variant();
    };
    for (int i = 0; i < width; ++i) {
        ReconcileFieldValue value;
        value.fieldName = delta.fields.at(i).name;
        value.displayLabel = labels ? labels(value.fieldName) : QString();
        if (value.displayLabel.isEmpty())
            value.displayLabel = value.fieldName;
        if (row) {
            value.modifiedValue = at(row->newValues, i);
            value.originalValue = at(row->oldValues, i);
            // A list of marks shorter than the fields reads as unchanged for the rest.
            value.changed = i < row->changed.size() && row->changed.at(i);
        }
        value.serverValue = at(error.serverValues, i);
        // An insert has no original to compare with. Otherwise original 10 against server 12 is a
        // conflict, even in a field the user left alone.
        if (record.hasServerValues && row && row->kind != UpdateKind::Insert)
            value.conflict = !(value.serverValue == value.originalValue);
        record.fields.append(value);
    }
    return record;
}

} // namespace quorva
