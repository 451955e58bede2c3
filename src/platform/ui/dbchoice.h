#pragma once

#include "platform/ui/fielddatalink.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QStringList>
#include <functional>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

namespace quorva {

class DataSource;
class Field;

// A check box of one field. A Boolean field is checked when true; any other field when its text is one of
// valueChecked (several may be given, separated by ';', compared without regard to case; the first is the
// one written), unchecked when it is one of valueUnchecked, and grey or unchecked (allowGrayed) for any
// other text. Clicking writes at once (the rules of the field run while the user still sees the click);
// the click is refused when the dataset cannot be edited, and a value the field refuses is shown and the
// box goes back to the field's value.
class DbCheckBox : public QCheckBox
{
    Q_OBJECT

public:
    explicit DbCheckBox(QWidget *parent = nullptr);
    DbCheckBox(const QString &text, QWidget *parent = nullptr);

    DataSource *dataSource() const { return m_link->dataSource(); }
    void setDataSource(DataSource *source) { m_link->setDataSource(source); }
    QString dataField() const { return m_link->fieldName(); }
    void setDataField(const QString &name) { m_link->setFieldName(name); }
    Field *field() const { return m_link->field(); }
    bool isReadOnly() const { return m_link->isReadOnly(); }
    void setReadOnly(bool readOnly) { m_link->setReadOnly(readOnly); }
    FieldDataLink *dataLink() const { return m_link; }

    const QString &valueChecked() const { return m_valueChecked; }
    void setValueChecked(const QString &value);
    const QString &valueUnchecked() const { return m_valueUnchecked; }
    void setValueUnchecked(const QString &value);
    bool allowGrayed() const { return m_allowGrayed; }
    void setAllowGrayed(bool allow) { m_allowGrayed = allow; }

protected:
    void nextCheckState() override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void showField();
    void writeField();

    FieldDataLink *m_link;
    QString m_valueChecked = QStringLiteral("True");
    QString m_valueUnchecked = QStringLiteral("False");
    bool m_allowGrayed = false;
};

// A group of radio buttons, one per item, laid out in columns (items fill a column before the next).
// The field holds the value of the checked item: values[i] for item i, the item's own text where values
// has no entry. A field value that is no item's leaves every button unchecked. Clicking writes at once,
// as DbCheckBox does, then emits itemClicked. Each button is named after the group, "_" and its index.
class DbRadioGroup : public QGroupBox
{
    Q_OBJECT

public:
    explicit DbRadioGroup(QWidget *parent = nullptr);

    DataSource *dataSource() const { return m_link->dataSource(); }
    void setDataSource(DataSource *source) { m_link->setDataSource(source); }
    QString dataField() const { return m_link->fieldName(); }
    void setDataField(const QString &name) { m_link->setFieldName(name); }
    Field *field() const { return m_link->field(); }
    bool isReadOnly() const { return m_link->isReadOnly(); }
    void setReadOnly(bool readOnly) { m_link->setReadOnly(readOnly); }
    FieldDataLink *dataLink() const { return m_link; }

    const QStringList &items() const { return m_items; }
    void setItems(const QStringList &items);
    const QStringList &values() const { return m_values; }
    void setValues(const QStringList &values);
    int columns() const { return m_columns; }
    void setColumns(int columns);
    int itemIndex() const;
    QRadioButton *button(int index) const;
    QString value() const;

signals:
    void itemClicked(int index);

private:
    void rebuild();
    void nameButtons();
    void showField();
    void buttonClicked(int index);
    void setChecked(int index);

    FieldDataLink *m_link;
    QButtonGroup *m_group;
    QGridLayout *m_layout;
    QList<QRadioButton *> m_buttons;
    QStringList m_items;
    QStringList m_values;
    int m_columns = 1;
    int m_shown = -1;
};

// A combo box of one field: a drop-down list (not editable) or an edit with a list. The field's text
// selects the item of the same text (none when no item has it); the user's choice puts the dataset into
// edit state and is written when the control is left or the record posted. Moving through the list, by
// key or wheel, is refused when the dataset cannot be edited; Escape goes back to the field's value.
// Subclasses that show one thing and store another override showField() and valueToWrite().
class DbComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit DbComboBox(QWidget *parent = nullptr);

    DataSource *dataSource() const { return m_link->dataSource(); }
    void setDataSource(DataSource *source) { m_link->setDataSource(source); }
    QString dataField() const { return m_link->fieldName(); }
    void setDataField(const QString &name) { m_link->setFieldName(name); }
    Field *field() const { return m_link->field(); }
    bool isReadOnly() const { return m_link->isReadOnly(); }
    void setReadOnly(bool readOnly) { m_link->setReadOnly(readOnly); }
    FieldDataLink *dataLink() const { return m_link; }

    // The text shown: the selected item's, or in an editable box what is typed.
    QString text() const { return currentText(); }

    void showPopup() override;

protected:
    virtual void showField();
    virtual QString valueToWrite() const;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

    bool isLoading() const { return m_loading; }
    // Runs fn with the user-change handlers off (programmatic selection).
    void loading(const std::function<void()> &fn);

private:
    void writeField();
    void userChanged();
    void updateEditing();

    FieldDataLink *m_link;
    bool m_loading = false;
};

} // namespace quorva
