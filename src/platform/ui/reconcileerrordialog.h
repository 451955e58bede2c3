#pragma once

#include "platform/data/reconcile.h"

#include <QDialog>
#include <array>

class QCheckBox;
class QLabel;
class QRadioButton;
class QTableWidget;

namespace quorva {

// The standard dialog for a change the server refused: the kind of update and the server's message,
// a table of the record's fields with the modified, original and server value of each, and a choice of
// action (skip, abort, merge, correct, cancel, refresh; merge only when the server sent its row).
// "Aceptar" takes the chosen action, "Cancelar" (or closing the dialog) answers Abort. Two switches
// narrow the table to the fields in conflict with the server or to the fields the user changed.
//
// Child object names, for tests and style sheets: UpdateType, ErrorMessage, UpdateData, ConflictsOnly,
// ChangedOnly, and rbSkip, rbAbort, rbMerge, rbCorrect, rbCancel, rbRefresh.
class ReconcileErrorDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ReconcileErrorDialog(const ReconcileRecord &record, QWidget *parent = nullptr);

    ReconcileAction action() const;
    void setAction(ReconcileAction action); // ignored for an action that is not offered
    // Shows the dialog modally and answers the action taken (Abort when cancelled).
    static ReconcileAction choose(const ReconcileRecord &record, QWidget *parent = nullptr);

    // How a value is written in the table: "<Nulo>" for null, "" for a value the change has not got
    // (unassigned); the modified column shows "<Sin cambios>" for a field the user did not change.
    static QString valueText(const Variant &value);

private:
    void fillTable();

    ReconcileRecord m_record;
    QLabel *m_updateType = nullptr;
    QLabel *m_message = nullptr;
    QTableWidget *m_table = nullptr;
    QCheckBox *m_conflictsOnly = nullptr;
    QCheckBox *m_changedOnly = nullptr;
    std::array<QRadioButton *, 6> m_actions{};
};

} // namespace quorva
