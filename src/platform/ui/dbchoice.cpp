/*
 * Ties a check box, a radio group and a combo box to a database field, each through its own
 * FieldDataLink. The link's dataChanged signal makes a control show the field, and updateData
 * makes it write its state back. Before a user's change is kept, the control asks the link's
 * edit() for permission, and a refusal leaves or restores the old display. Check box and radio
 * clicks are committed at once, whereas the combo box only marks the link modified and commits
 * when focus leaves.
 */
#include "dbchoice.h"

#include "platform/core/exception.h"
#include "platform/data/field.h"
#include "platform/ui/dbedit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QWheelEvent>
#include <algorithm>

namespace quorva {

namespace {

// An empty string still splits into one empty entry, so the list is never empty and writeField()
// can take constFirst() without a check.
QStringList alternatives(const QString &values)
{
    return values.split(QLatin1Char(';'));
}

bool isOneOf(const QString &text, const QString &values)
{
    const QStringList list = alternatives(values);
    return std::any_of(list.cbegin(), list.cend(),
                       [&](const QString &v) { return v.compare(text, Qt::CaseInsensitive) == 0; });
}

// Writes at once what a click chose: the rules of the field run now, and a refusal puts the control back.
void writeNow(FieldDataLink *link)
{
    link->setModified();
    if (!link->commit())
        link->reset();
}

} // namespace

// --- DbCheckBox

DbCheckBox::DbCheckBox(QWidget *parent)
    : DbCheckBox(QString(), parent)
{}

DbCheckBox::DbCheckBox(const QString &text, QWidget *parent)
    : QCheckBox(text, parent)
    , m_link(new FieldDataLink(this))
{
    connect(m_link, &FieldDataLink::dataChanged, this, &DbCheckBox::showField);
    connect(m_link, &FieldDataLink::updateData, this, &DbCheckBox::writeField);
}

void DbCheckBox::setValueChecked(const QString &value)
{
    // The field is shown again because the same text may now stand for another state.
    m_valueChecked = value;
    showField();
}

void DbCheckBox::setValueUnchecked(const QString &value)
{
    m_valueUnchecked = value;
    showField();
}

// Without a field the box is unchecked. A null Boolean, or a text found in neither list, shows as
// partial when grayed is allowed and as unchecked otherwise.
void DbCheckBox::showField()
{
    const Field *f = m_link->field();
    Qt::CheckState state = Qt::Unchecked;
    if (f) {
        if (f->dataType() == FieldType::Boolean) {
            state = f->isNull() ? (m_allowGrayed ? Qt::PartiallyChecked : Qt::Unchecked)
                                : (f->asBoolean() ? Qt::Checked : Qt::Unchecked);
        } else {
            // The checked list is tried first, so a text present in both lists shows as checked.
            // With "Y;1" as checked values, "y" and "1" both tick the box.
            const QString text = f->text();
            if (isOneOf(text, m_valueChecked))
                state = Qt::Checked;
            else if (isOneOf(text, m_valueUnchecked))
                state = Qt::Unchecked;
            else
                state = m_allowGrayed ? Qt::PartiallyChecked : Qt::Unchecked;
        }
    }
    // Tristate also governs clicking: when on, a click can step to the partial state, which
    // writeField() turns into a cleared field.
    setTristate(m_allowGrayed);
    setCheckState(state);
}

void DbCheckBox::writeField()
{
    Field *f = m_link->field();
    if (!f)
        return;
    const Qt::CheckState state = checkState();
    if (state == Qt::PartiallyChecked) {
        f->clear();
    } else if (f->dataType() == FieldType::Boolean) {
        f->setAsBoolean(state == Qt::Checked);
    } else {
        // Reading accepts each alternative, but writing uses the first: with "Y;1", a field that
        // held "1" gets "Y" once the box is ticked anew.
        const QString values = state == Qt::Checked ? m_valueChecked : m_valueUnchecked;
        f->setText(alternatives(values).constFirst());
    }
}

// Qt calls this on a click to advance the state. Permission comes first, so a refused click never
// flips the box.
void DbCheckBox::nextCheckState()
{
    if (!m_link->edit()) {
        QApplication::beep();
        return;
    }
    QCheckBox::nextCheckState();
    writeNow(m_link);
}

void DbCheckBox::focusOutEvent(QFocusEvent *event)
{
    QCheckBox::focusOutEvent(event);
    if (FieldDataLink::leaves(event->reason()))
        m_link->commit();
}

// --- DbRadioGroup

DbRadioGroup::DbRadioGroup(QWidget *parent)
    : QGroupBox(parent)
    , m_link(new FieldDataLink(this))
    , m_group(new QButtonGroup(this))
    , m_layout(new QGridLayout(this))
{
    m_layout->setContentsMargins(8, 4, 8, 4);
    m_layout->setVerticalSpacing(2);
    connect(m_link, &FieldDataLink::dataChanged, this, &DbRadioGroup::showField);
    connect(m_link, &FieldDataLink::updateData, this, [this] {
        if (Field *f = m_link->field()) {
            // No checked button means no value, so the field is cleared rather than given an empty
            // text.
            if (itemIndex() >= 0)
                f->setText(value());
            else
                f->clear();
        }
    });
    // idClicked comes from clicks and not from setChecked(), so showing a field does not write it
    // back.
    connect(m_group, &QButtonGroup::idClicked, this, &DbRadioGroup::buttonClicked);
    connect(this, &QObject::objectNameChanged, this, &DbRadioGroup::nameButtons);
}

void DbRadioGroup::setItems(const QStringList &items)
{
    m_items = items;
    rebuild();
}

void DbRadioGroup::setValues(const QStringList &values)
{
    m_values = values;
    showField();
}

void DbRadioGroup::setColumns(int columns)
{
    // At least one column, because rebuild() divides by this number.
    m_columns = qMax(1, columns);
    rebuild();
}

void DbRadioGroup::rebuild()
{
    // Deleting a button also takes it out of the group and the layout, which frees its id for the
    // new ones.
    qDeleteAll(m_buttons);
    m_buttons.clear();
    const int count = static_cast<int>(m_items.size());
    // Rounds up and fills column by column: 5 items in 2 columns give 3 rows, so item 3 lands in
    // row 0 of column 1.
    const int perColumn = (count + m_columns - 1) / m_columns;
    for (int i = 0; i < count; ++i) {
        auto *b = new QRadioButton(m_items.at(i), this);
        // The id equals the item's index, which lets itemIndex() return checkedId() directly, with
        // -1 for none.
        m_group->addButton(b, i);
        m_layout->addWidget(b, perColumn > 0 ? i % perColumn : 0, perColumn > 0 ? i / perColumn : 0);
        m_buttons << b;
    }
    nameButtons();
    // New buttons start unchecked, so the selection is taken from the field again.
    showField();
}

void DbRadioGroup::nameButtons()
{
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons.at(i)->setObjectName(objectName() + QLatin1Char('_') + QString::number(i));
}

QRadioButton *DbRadioGroup::button(int index) const
{
    return index >= 0 && index < m_buttons.size() ? m_buttons.at(index) : nullptr;
}

int DbRadioGroup::itemIndex() const
{
    return m_group->checkedId();
}

QString DbRadioGroup::value() const
{
    const int i = itemIndex();
    if (i < 0)
        return QString();
    // Items beyond the end of the values list stand for themselves: with items "Open", "Closed"
    // and the single value "A", index 1 gives "Closed".
    return i < m_values.size() ? m_values.at(i) : m_items.value(i);
}

void DbRadioGroup::setChecked(int index)
{
    m_shown = index;
    if (QRadioButton *b = button(index)) {
        b->setChecked(true);
        return;
    }
    // An exclusive group keeps one button checked; none is only possible with exclusivity off.
    m_group->setExclusive(false);
    for (QRadioButton *b : std::as_const(m_buttons))
        b->setChecked(false);
    m_group->setExclusive(true);
}

void DbRadioGroup::showField()
{
    int index = -1;
    if (const Field *f = m_link->field()) {
        const QString text = f->text();
        // Stops at the first match, so duplicates select the earlier button. Unlike the check box,
        // the comparison is case-sensitive.
        for (int i = 0; i < m_items.size() && index < 0; ++i) {
            if ((i < m_values.size() ? m_values.at(i) : m_items.at(i)) == text)
                index = i;
        }
    }
    setChecked(index);
}

void DbRadioGroup::buttonClicked(int index)
{
    // Clicking the button already shown changes nothing and starts no edit.
    if (index == m_shown)
        return;
    if (!m_link->edit()) {
        QApplication::beep();
        // Qt has already checked the clicked button by now, so the previous one must be put back.
        setChecked(m_shown);
        return;
    }
    m_link->setModified();
    if (!m_link->commit()) {
        m_link->reset();
        return;
    }
    // Reached only after a successful commit, so listeners do not hear of refused choices.
    emit itemClicked(index);
}

// --- DbComboBox

DbComboBox::DbComboBox(QWidget *parent)
    : QComboBox(parent)
    , m_link(new FieldDataLink(this))
{
    // Showing a field can emit editTextChanged; the loading flag keeps userChanged() from taking
    // that for typing.
    connect(m_link, &FieldDataLink::dataChanged, this, [this] { loading([this] { showField(); }); });
    connect(m_link, &FieldDataLink::editingChanged, this, &DbComboBox::updateEditing);
    connect(m_link, &FieldDataLink::updateData, this, &DbComboBox::writeField);
    connect(this, &QComboBox::activated, this, &DbComboBox::userChanged);
    connect(this, &QComboBox::editTextChanged, this, [this] {
        // Without focus in the line edit, a text change came from code and not from the user.
        if (isEditable() && lineEdit() && lineEdit()->hasFocus())
            userChanged();
    });
    loading([this] { setCurrentIndex(-1); });
}

void DbComboBox::loading(const std::function<void()> &fn)
{
    // Restoring the earlier value, rather than false, keeps the flag set when calls are nested.
    const bool was = m_loading;
    m_loading = true;
    fn();
    m_loading = was;
}

void DbComboBox::showField()
{
    const Field *f = m_link->field();
    const QString text = f ? f->text() : QString();
    const int index = f ? findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive) : -1;
    // The order matters: setCurrentIndex() replaces the edit text, so a field text missing from
    // the list must be set afterwards to stay visible.
    setCurrentIndex(index);
    if (isEditable())
        setEditText(text);
}

QString DbComboBox::valueToWrite() const
{
    return currentText();
}

void DbComboBox::writeField()
{
    if (Field *f = m_link->field())
        f->setText(valueToWrite());
}

void DbComboBox::updateEditing()
{
    if (isEditable() && lineEdit())
        lineEdit()->setReadOnly(!m_link->canModify());
}

void DbComboBox::userChanged()
{
    if (m_loading)
        return;
    if (!m_link->isEditing() && !m_link->edit()) {
        // The box already displays the user's change, so a refused edit needs the field's text
        // shown again.
        loading([this] { showField(); });
        return;
    }
    m_link->setModified();
}

void DbComboBox::showPopup()
{
    // Opening the list only checks that a change is possible; the edit itself starts in
    // userChanged() once something is picked.
    if (!m_link->canModify()) {
        QApplication::beep();
        return;
    }
    QComboBox::showPopup();
}

void DbComboBox::keyPressEvent(QKeyEvent *event)
{
    // Escape is consumed only while there is a change to undo.
    if (event->key() == Qt::Key_Escape && m_link->isModified()) {
        m_link->reset();
        if (isEditable() && lineEdit())
            lineEdit()->selectAll();
        event->accept();
        return;
    }
    static const QList<int> moving{Qt::Key_Up,   Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown,
                                   Qt::Key_Home, Qt::Key_End,  Qt::Key_F4};
    // In an editable box Home and End just move the text cursor, so they must not start an edit.
    const bool moves = moving.contains(event->key()) &&
                       !(isEditable() && (event->key() == Qt::Key_Home || event->key() == Qt::Key_End));
    const bool types = isEditingKey(event);
    if (types && m_link->field()) {
        // One refused character drops the whole key event, before an edit is begun.
        for (const QChar c : event->text()) {
            if (!fieldAcceptsCharacter(m_link->field(), c)) {
                QApplication::beep();
                event->accept();
                return;
            }
        }
    }
    // QComboBox may change the selection while handling the key, so permission is obtained
    // beforehand.
    if ((moves || types) && !m_link->edit()) {
        QApplication::beep();
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void DbComboBox::wheelEvent(QWheelEvent *event)
{
    // The wheel would change the selection directly. Accepting a refused event keeps it from
    // reaching the parent.
    if (!m_link->edit()) {
        event->accept();
        return;
    }
    QComboBox::wheelEvent(event);
}

void DbComboBox::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    // Opening the popup can move focus away while the user is still choosing, so nothing is
    // committed while the list is visible.
    if (!FieldDataLink::leaves(event->reason()) || (view() && view()->isVisible()))
        return;
    m_link->commit();
}

} // namespace quorva
