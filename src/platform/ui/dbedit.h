#pragma once

#include "platform/ui/fielddatalink.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace quorva {

class DataSource;
class Field;

// The suite's edit masks ("!99/99/0000;1;_": the pattern, whether literal characters are stored, the
// blank character) read by Qt's line edit. Pattern characters: 0 digit, 9 optional digit, # digit or
// sign, L letter, l optional letter, A letter or digit, a optional, C any character, c optional, > and
// < upper and lower case, \ a literal, / and : the date and time separators of the format settings.
struct EditMask
{
    QString inputMask;        // for QLineEdit::setInputMask
    bool saveLiterals = true; // whether the text written to the field keeps the literal characters
    QChar blank = QLatin1Char('_');
    QList<bool> literal; // per position of the displayed text: a literal of the pattern

    static EditMask parse(const QString &mask);
    // The value to write for the text a masked edit shows (blanks included): empty when the user filled
    // no position, else the filled positions, with the literals when they are saved, trailing blanks cut.
    QString value(const QString &displayed) const;
};

// A one-line edit of one field. Shows the field's display text (display format) while it does not have
// the focus and its edit text (edit format, edit mask) while it has; typing puts the dataset into edit
// state when the data source edits automatically and is refused with a beep otherwise, as are
// characters the field cannot hold; Escape drops what was typed; leaving the edit and posting the record
// write the text into the field. A value the field refuses is shown as a message, and the edit keeps the
// text and the focus.
//
// setReadOnly is the control's own setting; isReadOnly() answers whether the user can type now (the
// field, the dataset and the control all allow it).
class DbEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit DbEdit(QWidget *parent = nullptr);

    DataSource *dataSource() const { return m_link->dataSource(); }
    void setDataSource(DataSource *source) { m_link->setDataSource(source); }
    QString dataField() const { return m_link->fieldName(); }
    void setDataField(const QString &name) { m_link->setFieldName(name); }
    Field *field() const { return m_link->field(); }
    void setReadOnly(bool readOnly) { m_link->setReadOnly(readOnly); }
    FieldDataLink *dataLink() const { return m_link; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void showField();
    void writeField();
    void updateEditing();
    void userEdited();

    FieldDataLink *m_link;
    EditMask m_mask;
    bool m_masked = false;
    bool m_loading = false;
};

// A multi-line edit of a text or memo field; the rules of DbEdit, without formats and masks. Return
// starts a new line.
class DbMemo : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit DbMemo(QWidget *parent = nullptr);

    DataSource *dataSource() const { return m_link->dataSource(); }
    void setDataSource(DataSource *source) { m_link->setDataSource(source); }
    QString dataField() const { return m_link->fieldName(); }
    void setDataField(const QString &name) { m_link->setFieldName(name); }
    Field *field() const { return m_link->field(); }
    void setReadOnly(bool readOnly) { m_link->setReadOnly(readOnly); }
    FieldDataLink *dataLink() const { return m_link; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void showField();
    void writeField();
    void userEdited();

    FieldDataLink *m_link;
    bool m_loading = false;
};

// Whether key changes the text of an editor (so that the dataset must be editing first).
bool isEditingKey(const QKeyEvent *key);

} // namespace quorva
