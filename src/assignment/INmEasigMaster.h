#pragma once

#include "platform/core/variant.h"

namespace quorva {

// What the assignment data module needs of the master form that hosts the assignment screen.
class INmEasigMaster
{
public:
    virtual ~INmEasigMaster() = default;

    // The company chosen in the master form; every statement of the data module is scoped by it.
    virtual int currentCompany() const = 0;
    // The workflow case number the workflow panel shows.
    virtual void setCasCont(const Variant &casCont) = 0;
    // The workflow employee of the host's initial filter: unassigned or null when the filter names none.
    virtual Variant FWFCodEmpl() const = 0;
    // True when the host's initial filter names a workflow case (CAS_CONT).
    virtual bool filterHasWorkflowCase() const = 0;
    // True when the user may mark assignments as generating payments (worked out at company selection).
    virtual bool gBoGeneraPago() const = 0;
};

} // namespace quorva
