/*
 * Binds one control to one field of a DataSource and tracks whether the control holds a value not
 * yet written. Signals of the source arrive in the handlers, which look the field up again or drop
 * the pending mark and then signal the control. Writing runs the other way: commit(), or the
 * source's updateData, ends in updateRecord(), which has the control store its value and clears
 * the mark on success. A control must call edit() and then setModified(), because commit() and
 * onUpdateData() do nothing without the mark.
 */
#include "fielddatalink.h"

#include "platform/core/exception.h"
#include "platform/core/format.h"
#include "platform/data/dataset.h"
#include "platform/data/datasource.h"
#include "platform/data/field.h"
#include "platform/ui/dialogs.h"

#include <QWidget>

namespace quorva {

FieldDataLink::FieldDataLink(QWidget *control)
    : QObject(control)
    , m_control(control)
{}

FieldDataLink::~FieldDataLink()
{
    // Cut here while the members still exist; the base destructor would do it only after they are
    // gone.
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
}

void FieldDataLink::setDataSource(DataSource *source)
{
    if (m_source == source)
        return;
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_source = source;
    bindSource();
    // Runs for a null source too: the field becomes nullptr and a value pending for the old source
    // is dropped.
    onDataChanged();
    emit editingChanged();
}

void FieldDataLink::bindSource()
{
    if (!m_source)
        return;
    m_connections << connect(m_source, &DataSource::dataChanged, this, &FieldDataLink::onDataChanged)
                  << connect(m_source, &DataSource::recordChanged, this, &FieldDataLink::onRecordChanged)
                  << connect(m_source, &DataSource::stateChanged, this, &FieldDataLink::onStateChanged)
                  << connect(m_source, &DataSource::updateData, this, &FieldDataLink::onUpdateData)
                  << connect(m_source, &QObject::destroyed, this, [this] {
                         // The QPointer is already null when destroyed is emitted, so m_source
                         // needs no reset; the state drawn from it is cleared before the control
                         // is told.
                         m_connections.clear();
                         m_field = nullptr;
                         m_modified = false;
                         emit dataChanged();
                         emit editingChanged();
                     });
}

void FieldDataLink::setFieldName(const QString &name)
{
    if (m_fieldName == name)
        return;
    m_fieldName = name;
    onDataChanged();
    emit editingChanged();
}

DataSet *FieldDataLink::dataSet() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

void FieldDataLink::setReadOnly(bool readOnly)
{
    if (m_readOnly == readOnly)
        return;
    m_readOnly = readOnly;
    emit editingChanged();
}

void FieldDataLink::resolveField()
{
    // Looked up again on every change: opening the dataset may bring new field objects for the columns.
    DataSet *ds = dataSet();
    // A closed dataset or an empty name gives nullptr without a lookup.
    m_field = ds && ds->isActive() && !m_fieldName.isEmpty() ? ds->findField(m_fieldName) : nullptr;
}

bool FieldDataLink::isActive() const
{
    return m_source && m_source->state() != DataSetState::Inactive;
}

bool FieldDataLink::isEditing() const
{
    if (!m_source)
        return false;
    const DataSetState s = m_source->state();
    return s == DataSetState::Edit || s == DataSetState::Insert;
}

bool FieldDataLink::canModify() const
{
    return !m_readOnly && isActive() && m_field && m_field->canModify();
}

bool FieldDataLink::edit()
{
    // A true canModify() also guarantees a non-null m_source for the call below.
    if (!canModify())
        return false;
    try {
        return m_source->edit();
    } catch (const Exception &e) {
        showRefusal(e);
        return false;
    }
}

void FieldDataLink::reset()
{
    m_modified = false;
    emit dataChanged();
}

void FieldDataLink::updateRecord()
{
    const bool wasWriting = m_writing;
    m_writing = true;
    try {
        emit updateData();
    } catch (...) {
        m_writing = wasWriting;
        throw;
    }
    m_writing = wasWriting;
    // Reached only when no receiver threw, so a refused value stays pending and can be tried
    // again.
    m_modified = false;
}

bool FieldDataLink::commit()
{
    // The message box of a refusal takes the focus from the control; that is no second leaving.
    if (!m_modified || !m_field || m_committing)
        return true;
    m_committing = true;
    try {
        updateRecord();
        m_committing = false;
        return true;
    } catch (const Exception &e) {
        showRefusal(e);
    }
    m_committing = false;
    // The user's value stays in the control and the focus goes back to it once the focus change that
    // brought us here is over (taking it back inside that change would fight the widget gaining it).
    QPointer<QWidget> control = m_control;
    // The QPointer copy makes the queued call do nothing if the control is deleted first.
    QMetaObject::invokeMethod(
        m_control,
        [control] {
            if (control)
                control->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
    return false;
}

void FieldDataLink::onDataChanged()
{
    resolveField();
    m_modified = false;
    emit dataChanged();
}

void FieldDataLink::onRecordChanged(Field *field)
{
    // A calculated or lookup value may follow any field of the record.
    if (field && m_field && field != m_field && !m_field->isCalculated())
        return;
    // With a plain field A bound, a change of B has returned above; a null field, A itself or a
    // calculated A gets here.
    m_modified = false;
    emit dataChanged();
}

void FieldDataLink::onStateChanged()
{
    // m_modified is left alone, so going from browse to edit does not drop a pending value.
    resolveField();
    emit editingChanged();
}

void FieldDataLink::onUpdateData()
{
    if (m_modified && m_field)
        updateRecord();
}

void showRefusal(const std::exception &error)
{
    // Tested first, so an EAbort stays silent even where it also counts as an Exception.
    if (dynamic_cast<const EAbort *>(&error))
        return;
    if (const auto *e = dynamic_cast<const Exception *>(&error)) {
        dialogs().error(e->message());
        return;
    }
    dialogs().error(QString::fromLocal8Bit(error.what()));
}

bool fieldAcceptsCharacter(const Field *field, QChar ch)
{
    // Control characters such as Backspace pass, since they are not text for the field to refuse.
    if (!field || !ch.isPrint())
        return true;
    // Judges single characters, not their position: "1-2" passes for an Integer. "1e5" can be
    // typed for a Float but not for an Integer, where the "e" is refused.
    switch (field->dataType()) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
        return ch.isDigit() || ch == QLatin1Char('+') || ch == QLatin1Char('-');
    case FieldType::Float:
    case FieldType::Currency:
        return ch.isDigit() || ch == QLatin1Char('+') || ch == QLatin1Char('-') ||
               ch == FormatSettings::global().decimalSeparator || ch == QLatin1Char('e') ||
               ch == QLatin1Char('E');
    default:
        return true;
    }
}

} // namespace quorva
