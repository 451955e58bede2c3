/*
 * Moves text between a field and a one-line or multi-line editor. In both, the link's dataChanged
 * signal loads the widget, a key that would change the text first asks the link for edit state,
 * the change is marked as modified, and updateData writes the text to the field. m_loading marks
 * text set by the code, so that it is not taken for typing. The one-line edit also switches
 * between display text and masked edit text as the focus comes and goes.
 */
#include "dbedit.h"

#include "platform/core/format.h"
#include "platform/data/field.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>

namespace quorva {

namespace {

// These characters have a meaning of their own in a QLineEdit mask, so a literal one needs a
// backslash before it.
bool isQtMaskCharacter(QChar c)
{
    return QStringLiteral("AaNnXx90Dd#HhBb><!\\[]{}").contains(c);
}

Qt::Alignment toQt(FieldAlignment a)
{
    switch (a) {
    case FieldAlignment::Right:
        return Qt::AlignRight | Qt::AlignVCenter;
    case FieldAlignment::Center:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    case FieldAlignment::Left:
        break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

} // namespace

// Reads the parts from the end, so a pattern may itself contain ';' once both options follow it.
// With '/' as date separator, "!99/99/0000;1;_" gives the Qt mask "00/00/9999;_" and marks
// positions 2 and 5 as literal. An empty mask gives an empty inputMask, which turns masking off in
// QLineEdit.
EditMask EditMask::parse(const QString &mask)
{
    EditMask m;
    if (mask.isEmpty())
        return m;
    QStringList parts = mask.split(QLatin1Char(';'));
    if (parts.size() >= 3) {
        const QString blank = parts.takeLast();
        if (!blank.isEmpty())
            m.blank = blank.at(0);
    }
    if (parts.size() >= 2)
        m.saveLiterals = parts.takeLast().trimmed() != QLatin1String("0");
    const QString pattern = parts.join(QLatin1Char(';'));
    const FormatSettings &fs = FormatSettings::global();
    // The escaping backslash goes into inputMask but adds no entry to literal, which counts
    // positions of the displayed text and not characters of the mask.
    auto literal = [&m](QChar c) {
        if (isQtMaskCharacter(c))
            m.inputMask += QLatin1Char('\\');
        m.inputMask += c;
        m.literal << true;
    };
    auto slot = [&m](char qt) {
        m.inputMask += QLatin1Char(qt);
        m.literal << false;
    };
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        switch (c.unicode()) {
        case '\\':
            if (i + 1 < pattern.size())
                literal(pattern.at(++i));
            break;
        case '!':
            break; // leading blanks are not stored: the value is trimmed anyway
        case '>':
            if (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('<')) {
                m.inputMask += QLatin1Char('!');
                ++i;
            } else {
                m.inputMask += QLatin1Char('>');
            }
            break;
        case '<':
            m.inputMask += QLatin1Char('<');
            break;
        case 'L':
            slot('A');
            break;
        case 'l':
            slot('a');
            break;
        case 'A':
            slot('N');
            break;
        case 'a':
            slot('n');
            break;
        case 'C':
            slot('X');
            break;
        case 'c':
            slot('x');
            break;
        // The two digits swap meaning: Qt's '9' requires a digit and its '0' leaves it optional.
        case '0':
            slot('9');
            break;
        case '9':
            slot('0');
            break;
        case '#':
            slot('#');
            break;
        case '/':
            literal(fs.dateSeparator);
            break;
        case ':':
            literal(fs.timeSeparator);
            break;
        case '_':
            literal(QLatin1Char(' '));
            break;
        default:
            literal(c);
            break;
        }
    }
    m.inputMask += QLatin1Char(';');
    m.inputMask += m.blank;
    return m;
}

// An unfilled position inside the text becomes a space, so later characters keep their place. With
// the mask 99/99/0000, "12/3_/____" gives "12/3 /" when literals are saved and "123" when they are
// not.
QString EditMask::value(const QString &displayed) const
{
    QString out;
    bool filled = false;
    for (qsizetype i = 0; i < displayed.size(); ++i) {
        const QChar ch = displayed.at(i);
        // Literals are tested before the blank, so a literal equal to the blank character is not
        // taken for an unfilled position.
        if (i < literal.size() && literal.at(i)) {
            if (saveLiterals)
                out += ch;
        } else if (ch == blank) {
            out += QLatin1Char(' ');
        } else {
            out += ch;
            filled = true;
        }
    }
    if (!filled)
        return QString();
    while (out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    return out;
}

// The shortcuts are tested first because most carry Ctrl, which the modifier test below turns
// down. Copying, arrows and Tab give false, so they start no edit.
bool isEditingKey(const QKeyEvent *key)
{
    if (key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Paste) ||
        key->matches(QKeySequence::Delete) || key->matches(QKeySequence::Undo) ||
        key->matches(QKeySequence::Redo) || key->matches(QKeySequence::DeleteEndOfWord) ||
        key->matches(QKeySequence::DeleteStartOfWord))
        return true;
    if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete)
        return true;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = key->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

// --- DbEdit

DbEdit::DbEdit(QWidget *parent)
    : QLineEdit(parent)
    , m_link(new FieldDataLink(this))
{
    connect(m_link, &FieldDataLink::dataChanged, this, &DbEdit::showField);
    connect(m_link, &FieldDataLink::editingChanged, this, &DbEdit::updateEditing);
    connect(m_link, &FieldDataLink::updateData, this, &DbEdit::writeField);
    connect(this, &QLineEdit::textEdited, this, &DbEdit::userEdited);
    updateEditing();
}

void DbEdit::showField()
{
    m_loading = true;
    const Field *f = m_link->field();
    // The mask applies only while the user edits: outside the edit the display format shows.
    const bool editText = f && hasFocus() && m_link->canModify();
    const QString mask = editText ? f->editMask() : QString();
    m_mask = EditMask::parse(mask);
    m_masked = !mask.isEmpty();
    // The mask goes in before the text, because setText fits the text to the mask in force.
    if (inputMask() != m_mask.inputMask)
        setInputMask(m_mask.inputMask);
    if (f) {
        setAlignment(toQt(f->alignment()));
        // A string field of size 20 stops typing at 20 characters. Otherwise QLineEdit's default
        // of 32767 is set again, so that no limit stays from a field shown before.
        const bool sized = !m_masked &&
                           (f->dataType() == FieldType::String || f->dataType() == FieldType::WideString) &&
                           f->size() > 0;
        setMaxLength(sized ? f->size() : 32767);
        setText(editText ? f->text() : f->displayText());
    } else {
        setText(QString());
    }
    m_loading = false;
}

void DbEdit::writeField()
{
    Field *f = m_link->field();
    if (!f)
        return;
    // displayText() keeps blanks and literals, so its positions match the mask's literal list;
    // text() would leave the blanks out and shift them.
    f->setText(m_masked ? m_mask.value(displayText()) : text());
}

void DbEdit::updateEditing()
{
    // The base class is named because this class's own setReadOnly changes the control's setting
    // in the link.
    QLineEdit::setReadOnly(!m_link->canModify());
}

void DbEdit::userEdited()
{
    if (m_loading)
        return;
    // Text that reached the edit some other way than a key (the context menu, a drop).
    if (!m_link->isEditing() && !m_link->edit()) {
        QApplication::beep();
        // The text has already changed at this point, so a refusal has to load the field's text
        // again.
        showField();
        return;
    }
    m_link->setModified();
}

void DbEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_link->isModified()) {
        m_link->reset();
        selectAll();
        event->accept();
        return;
    }
    if (isEditingKey(event) && m_link->field()) {
        // The characters are checked before edit() is called, so a refused one does not put the
        // dataset into edit state.
        const QString typed = event->text();
        for (const QChar c : typed) {
            if (!fieldAcceptsCharacter(m_link->field(), c)) {
                QApplication::beep();
                event->accept();
                return;
            }
        }
        // (Edit on an empty dataset inserts a record, which the edit shows before it takes the key.)
        if (!m_link->edit()) {
            QApplication::beep();
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void DbEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // Modified text is left alone, so a value that was refused can still be corrected. showField
    // replaces the text and drops the selection, hence selectAll afterwards when the user came by
    // Tab.
    if (!m_link->isModified() && m_link->canModify()) {
        showField();
        if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
            selectAll();
    }
}

void DbEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (!FieldDataLink::leaves(event->reason()))
        return;
    // The focus is gone by now, so showField picks the display format. After a failed commit the
    // typed text stays.
    if (m_link->commit())
        showField();
}

// --- DbMemo

DbMemo::DbMemo(QWidget *parent)
    : QPlainTextEdit(parent)
    , m_link(new FieldDataLink(this))
{
    connect(m_link, &FieldDataLink::dataChanged, this, &DbMemo::showField);
    connect(m_link, &FieldDataLink::editingChanged, this,
            [this] { QPlainTextEdit::setReadOnly(!m_link->canModify()); });
    connect(m_link, &FieldDataLink::updateData, this, &DbMemo::writeField);
    connect(this, &QPlainTextEdit::textChanged, this, &DbMemo::userEdited);
    QPlainTextEdit::setReadOnly(true);
}

void DbMemo::showField()
{
    // setPlainText emits textChanged, unlike QLineEdit's textEdited; without the flag, loading a
    // record would start an edit.
    m_loading = true;
    const Field *f = m_link->field();
    // The text itself, not the "(MEMO)" a memo field shows in a grid.
    setPlainText(f ? f->asString() : QString());
    m_loading = false;
}

void DbMemo::writeField()
{
    if (Field *f = m_link->field())
        f->setAsString(toPlainText());
}

void DbMemo::userEdited()
{
    if (m_loading)
        return;
    if (!m_link->isEditing() && !m_link->edit()) {
        showField();
        return;
    }
    m_link->setModified();
}

void DbMemo::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_link->isModified()) {
        m_link->reset();
        selectAll();
        event->accept();
        return;
    }
    // Return carries a control character and no printable text, so isEditingKey does not report
    // it.
    const bool newLine = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if ((isEditingKey(event) || newLine) && m_link->field()) {
        if (!m_link->edit()) {
            QApplication::beep();
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

// QPlainTextEdit sends both pasted and dropped content through here, so the edit state is
// requested before the text changes.
void DbMemo::insertFromMimeData(const QMimeData *source)
{
    if (!m_link->edit()) {
        QApplication::beep();
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

void DbMemo::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    if (FieldDataLink::leaves(event->reason()))
        m_link->commit();
}

} // namespace quorva
