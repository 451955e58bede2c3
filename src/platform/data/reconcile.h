#pragma once

#include "platform/core/variant.h"
#include "platform/data/provider.h"

#include <QList>
#include <QString>
#include <functional>

namespace quorva {

class ClientDataSet;

// What becomes of a change the server refused, as the reconcile-error handler decides it:
//   Skip     the change stays pending as it is
//   Abort    stop reconciling: this and every later refused change stay pending, no handler is asked
//   Merge    the server's row becomes the change's original values and the fields the user changed are
//            laid over it, so the next apply writes the user's fields onto what the server holds now
//   Correct  the change stays pending with the record's values as the handler left them (a handler
//            corrects the record through the fields: the cursor is on it while the handler runs)
//   Cancel   the change is undone: the record is back as it was fetched (an insert disappears, a
//            delete comes back)
//   Refresh  the change is dropped and the record takes the server's values (it disappears when the
//            server has no such row any more)
enum class ReconcileAction { Skip, Abort, Merge, Correct, Cancel, Refresh };

QString reconcileActionName(ReconcileAction action); // "Skip", "Abort" …
// How a person is told the kind of an update: "Modificación", "Inserción", "Eliminación".
QString updateKindText(UpdateKind kind);

// The handler of OnReconcileError. kind is the kind of the change that was sent; action comes in as
// Skip and the handler may change it.
using ReconcileErrorEvent = std::function<void(ClientDataSet &dataSet, const ReconcileError &error,
                                               UpdateKind kind, ReconcileAction &action)>;

// One field of a refused change as a reconcile dialog shows it. Missing values are unassigned: an insert
// has no original value, a delete no modified one, and a row the server no longer has no server value.
struct ReconcileFieldValue
{
    QString fieldName;
    QString displayLabel;
    Variant modifiedValue;
    Variant originalValue;
    Variant serverValue;
    bool changed = false;  // the user changed this field
    bool conflict = false; // the server holds something else than the change's original value
};

// A refused change, field by field, with the server's message.
struct ReconcileRecord
{
    QString dataSetName;
    UpdateKind kind = UpdateKind::Modify;
    QString message;
    int errorCode = 0;
    bool hasServerValues = false;
    QList<ReconcileFieldValue> fields;
};

// Describes error (one of the errors of applying delta). labels gives the display label of a field by
// name; an empty label falls back to the field name.
ReconcileRecord makeReconcileRecord(const QString &dataSetName, const Delta &delta,
                                    const ReconcileError &error,
                                    const std::function<QString(const QString &)> &labels = {});

} // namespace quorva
