#pragma once

#include "platform/data/dataset.h"

#include <QObject>

namespace quorva {

class Field;

// The link between one dataset and the data-aware controls that show it. Controls never talk to the
// dataset's notifications directly: they connect to a data source, which can be switched to another
// dataset or disabled without touching the controls.
//
// Signals, while the source is enabled and has a dataset:
//  - dataChanged: the record shown, the records around it or the whole data changed (scroll, open,
//    close, post, cancel, delete, refresh, a filter change). Controls read their fields again.
//  - recordChanged(field): one field of the active record changed.
//  - stateChanged: the dataset's state changed (browse, edit, insert, inactive).
//  - updateData: the dataset is about to post (or to leave an edit); controls write their pending edits
//    into their fields now.
// While the dataset's controls are disabled the first three are collected and sent once when they are
// enabled again; updateData is always sent.
//
// A disabled source reports the state Inactive and sends nothing; enabling it sends stateChanged and
// dataChanged so controls show the dataset as it is then. Destroying either side unlinks them.
class DataSource : public QObject
{
    Q_OBJECT

public:
    explicit DataSource(QObject *parent = nullptr);
    ~DataSource() override;

    DataSet *dataSet() const { return m_dataSet; }
    void setDataSet(DataSet *dataSet);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // Whether a control that the user starts typing into may put the dataset into edit state.
    bool autoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool autoEdit) { m_autoEdit = autoEdit; }

    // The dataset's state; Inactive without a dataset or while the source is disabled.
    DataSetState state() const;

    // A control asks to change the record: with autoEdit on, a dataset in browse state goes into edit
    // state (its BeforeEdit may refuse, and the exception propagates). True when the dataset is editing
    // or inserting afterwards.
    bool edit();

signals:
    void dataChanged();
    void recordChanged(quorva::Field *field);
    void stateChanged();
    void updateData();

private:
    friend class DataSet;

    void sendDataChanged();
    void sendRecordChanged(Field *field);
    void sendStateChanged();
    void sendUpdateData();

    DataSet *m_dataSet = nullptr;
    bool m_enabled = true;
    bool m_autoEdit = true;
};

} // namespace quorva
