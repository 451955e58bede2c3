/*
 * Ties one dataset to its listeners, turning the dataset's calls to the send methods into signals
 * only while the source is enabled.
 */
#include "datasource.h"

namespace quorva {

DataSource::DataSource(QObject *parent)
    : QObject(parent)
{}

DataSource::~DataSource()
{
    if (m_dataSet)
        m_dataSet->detachDataSource(this);
}

void DataSource::setDataSet(DataSet *dataSet)
{
    if (m_dataSet == dataSet)
        return;
    // The old dataset lets go before m_dataSet changes, so no two datasets hold this source at
    // once.
    if (m_dataSet)
        m_dataSet->detachDataSource(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->attachDataSource(this);
    // Controls show whatever the new dataset holds, whatever state the old one was in.
    if (m_enabled) {
        emit stateChanged();
        emit dataChanged();
    }
}

void DataSource::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    // Emitted directly because sendStateChanged() would stay silent when disabling, and controls
    // must learn of that too.
    emit stateChanged();
    emit dataChanged();
}

DataSetState DataSource::state() const
{
    return m_dataSet && m_enabled ? m_dataSet->state() : DataSetState::Inactive;
}

bool DataSource::edit()
{
    if (!m_dataSet || !m_enabled)
        return false;
    if (m_autoEdit && m_dataSet->state() == DataSetState::Browse)
        m_dataSet->edit();
    // With autoEdit off this is still true for a dataset that is already editing.
    return m_dataSet->isEditing();
}

void DataSource::sendDataChanged()
{
    if (m_enabled)
        emit dataChanged();
}

void DataSource::sendRecordChanged(Field *field)
{
    if (m_enabled)
        emit recordChanged(field);
}

void DataSource::sendStateChanged()
{
    if (m_enabled)
        emit stateChanged();
}

void DataSource::sendUpdateData()
{
    if (m_enabled)
        emit updateData();
}

} // namespace quorva
