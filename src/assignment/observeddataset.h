#pragma once

#include "server/SClientDataSet.h"

#include <functional>

namespace quorva {

// A server-backed dataset that shows its owner every set of rows it reads (open and refresh), before
// they become records: the owner can prepare what the records will need, such as the keys their
// calculated fields will look up.
class ObservedClientDataSet : public SClientDataSet
{
    Q_OBJECT

public:
    using DataReadEvent = std::function<void(const QList<FieldDef> &defs, const QList<VariantList> &rows)>;

    explicit ObservedClientDataSet(QObject *parent = nullptr)
        : SClientDataSet(parent)
    {}

    void setOnDataRead(DataReadEvent handler) { m_onDataRead = std::move(handler); }

protected:
    void openData(QList<FieldDef> &defs, QList<VariantList> &rows) override
    {
        SClientDataSet::openData(defs, rows);
        if (m_onDataRead)
            m_onDataRead(defs, rows);
    }

private:
    DataReadEvent m_onDataRead;
};

} // namespace quorva
