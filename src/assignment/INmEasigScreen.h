#pragma once

#include <QString>

namespace quorva {

// The record inputs that the assignment data module locks and opens as the record changes.
enum class NmEasigInputGroup {
    HeadPost,       // the head-post edit and its lookup button
    Dependency,     // tree, tree identifier and dependency edits, and the dependency picker
    DesignatedHead, // designated head and contract edits, their name displays and their lookup button
    Reason,         // the reason memo
    StartDate,      // the start-date edit and its calendar button
};

// How one input group is to be shown. "Locked" is read-only, out of the tab order and in the button-face
// colour; "open" is writable, in the tab order and in the window colour.
struct NmEasigInputState
{
    bool enabled = true; // false: the edits and their button do not take the user at all
    bool readOnly = false;
    bool tabStop = true;
    bool windowColour = true;  // false: button-face colour
    bool buttonEnabled = true; // the group's lookup, picker or calendar button

    bool operator==(const NmEasigInputState &) const = default;
    static NmEasigInputState locked() { return {true, true, false, false, false}; }
    static NmEasigInputState open() { return {true, false, true, true, true}; }
    static NmEasigInputState disabled() { return {false, false, true, true, false}; }
};

// What the assignment data module needs of the assignment screen. The screen implements it; while no
// screen is attached the data module applies no control state at all.
class INmEasigScreen
{
public:
    virtual ~INmEasigScreen() = default;

    // The user code the screen keeps (a copy of the logged-in user).
    virtual QString gStCodUsua() const = 0;
    // The record kind ("N", "P", "T") chosen in the screen's record-kind radio group; empty when none.
    virtual QString chosenRecordKind() const = 0;
    // Arranges the date blocks of the screen for a record kind.
    virtual void DataAsigControls(const QString &pStTipRegi) = 0;

    virtual void setInputGroup(NmEasigInputGroup group, const NmEasigInputState &state) = 0;
    // Start and end date edits: writable in the window colour, or read-only in the button-face colour.
    virtual void setAssignmentDatesWritable(bool writable) = 0;
    // The end-date edit and its calendar button.
    virtual void setEndDateEnabled(bool enabled) = 0;
    // The "Genera Pagos" and "Vacancia Definitiva" check boxes.
    virtual void setGeneratesPaymentsEnabled(bool enabled) = 0;
    virtual void setDefinitiveVacancyEnabled(bool enabled) = 0;
};

} // namespace quorva
