#include "memorydataset.h"

namespace quorva {

MemoryDataSet::MemoryDataSet(QObject *parent)
    : DataSet(parent)
{}

void MemoryDataSet::createDataSet()
{
    checkInactive();
    m_pending = DataPacket();
    m_hasPending = false;
    open();
}

void MemoryDataSet::setData(const DataPacket &packet)
{
    if (!isActive()) {
        m_pending = packet;
        m_hasPending = true;
        open();
        return;
    }
    if (isEditing())
        cancel();
    loadData(packet.fields, packet.rows);
}

DataPacket MemoryDataSet::data() const
{
    DataPacket packet;
    packet.fields = fieldDefs();
    packet.rows.reserve(rows().size());
    for (const Row &row : rows())
        packet.rows.append(row.values);
    return packet;
}

void MemoryDataSet::emptyDataSet()
{
    checkActive();
    if (isEditing())
        cancel();
    rows().clear();
    resync();
}

void MemoryDataSet::openData(QList<FieldDef> &defs, QList<VariantList> &rows)
{
    if (m_hasPending) {
        // Moved out, so the dataset is the only other holder of the packet's rows.
        defs = std::move(m_pending.fields);
        rows = std::move(m_pending.rows);
        m_pending = DataPacket();
        m_hasPending = false;
        return;
    }
    if (isActive()) {
        // A refresh: the memory is the only source, so the records read again are the ones held.
        defs = fieldDefs();
        rows.reserve(this->rows().size());
        for (const Row &row : this->rows())
            rows.append(row.values);
        return;
    }
    // The declared data fields are the columns.
    for (const Field *f : fields()) {
        if (f->fieldKind() == FieldKind::Data)
            defs.append(f->toFieldDef());
    }
}

void MemoryDataSet::closeData()
{
    m_pending = DataPacket();
    m_hasPending = false;
}

} // namespace quorva
