#pragma once

#include "platform/data/datasource.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace quorva {

class DataSet;
class DataSource;
class Field;

// The plumbing every data-aware control shares: the control names a data source and a field; the link
// finds the field (again after every open, since fields may be replaced), follows the dataset, and tells
// the control when to show the value again and when to write its pending value.
//
//  - dataChanged: the active record, or the control's field in it, changed. The control shows the field's
//    value again and forgets what the user typed (the pending value belongs to the record that was shown).
//  - editingChanged: whether the control may change the field now changed (state of the dataset, read-only
//    flags). The control adjusts its look.
//  - updateData: the control writes its pending value into the field now. It is sent when the dataset is
//    about to post and when the control commits (leaving it); a refusal of the field (OnValidate, a
//    conversion) propagates out of the write as an exception and the pending value stays.
//
// The user starts changing the value: the control calls edit() first; false means it must drop the
// change (read-only, the source does not edit automatically and the dataset is in browse state, or a
// BeforeEdit refused, in which case the message has been shown). Then it calls setModified().
class FieldDataLink : public QObject
{
    Q_OBJECT

public:
    explicit FieldDataLink(QWidget *control);
    ~FieldDataLink() override;

    QWidget *control() const { return m_control; }
    DataSource *dataSource() const { return m_source; }
    void setDataSource(DataSource *source);
    const QString &fieldName() const { return m_fieldName; }
    void setFieldName(const QString &name);
    // The bound field, nullptr when the source has no active dataset or no field of that name.
    Field *field() const { return m_field; }
    DataSet *dataSet() const;

    // The control's own read-only setting; the field and the dataset have theirs too (canModify).
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);

    bool isActive() const; // the dataset is open
    // The dataset is editing or inserting the record the control shows.
    bool isEditing() const;
    // The user may change the value: a field that can be modified, a control that is not read-only.
    bool canModify() const;

    // The user starts changing the value. True when the dataset is editing afterwards; a refusal of the
    // dataset is shown through the dialogs service and answers false.
    bool edit();
    bool isModified() const { return m_modified; }
    void setModified() { m_modified = true; }
    // Escape: the pending value is dropped and the control shows the field again.
    void reset();
    // Writes the pending value now (updateData), whether or not it was changed. A refusal propagates.
    void updateRecord();
    // Whether a focus change with reason is the user leaving the control: not a popup (the context menu,
    // the list of a combo box) nor another window (a message box) taking the focus for a while.
    static bool leaves(Qt::FocusReason reason)
    {
        return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
    }
    // What leaving the control does: writes a pending value; a refusal is shown through the dialogs
    // service, the control keeps the user's value and gets the focus back, and the answer is false.
    bool commit();

signals:
    void dataChanged();
    void editingChanged();
    void updateData();

private:
    void bindSource();
    void resolveField();
    void onDataChanged();
    void onRecordChanged(Field *field);
    void onStateChanged();
    void onUpdateData();

    QWidget *m_control;
    QPointer<DataSource> m_source;
    QString m_fieldName;
    Field *m_field = nullptr;
    bool m_readOnly = false;
    bool m_modified = false;
    bool m_writing = false;
    bool m_committing = false;
    bool m_editing = false;
    QList<QMetaObject::Connection> m_connections;
};

// Shows the message of a refusal (nothing for the silent Abort) through the dialogs service. For
// controls that catch what an operation of the dataset raised.
void showRefusal(const std::exception &error);

// Whether the user may type ch into a control bound to field: digits and signs for numbers, anything
// for text. Controls beep and drop a character that the field would refuse anyway.
bool fieldAcceptsCharacter(const Field *field, QChar ch);

} // namespace quorva
