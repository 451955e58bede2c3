#pragma once

#include "platform/data/dataset.h"

namespace quorva {

// A dataset whose records live only in memory: no provider, no change log. Its columns come either from
// the fields declared in code (addField, then createDataSet()) or from a provider packet (setData()).
// Closing it discards the records; opening it again without new data gives the declared columns and no
// records. refresh() reads back the records it holds (they get new bookmarks).
//
// Rows of a packet are taken as they are, sharing their storage with the packet: loading a large packet
// costs no copy of its values, and a value is copied only when it has to be converted to its column's
// type or when a record is edited.
class MemoryDataSet : public DataSet
{
    Q_OBJECT

public:
    explicit MemoryDataSet(QObject *parent = nullptr);

    // Opens the dataset with the declared data fields as its columns and no records.
    void createDataSet();
    // Replaces the columns and records with those of the packet; an inactive dataset opens (with the
    // open events), an active one drops a pending edit and shows the first record.
    void setData(const DataPacket &packet);
    void loadFromPacket(const DataPacket &packet) { setData(packet); }
    // The columns and the records as they are stored now, in store order (whatever the filter).
    DataPacket data() const;
    // Removes every record and keeps the columns.
    void emptyDataSet();

protected:
    void openData(QList<FieldDef> &defs, QList<VariantList> &rows) override;
    void closeData() override;

private:
    DataPacket m_pending;
    bool m_hasPending = false;
};

} // namespace quorva
