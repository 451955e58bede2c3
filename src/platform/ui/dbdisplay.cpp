/*
 * Shows one field's content in a label, as text or as a picture, and offers a caption that hands
 * the focus to another control. The text and picture labels reload from the field when their
 * FieldDataLink signals dataChanged. The picture label also writes: a key puts new bytes in
 * m_pending, and the handler of the link's updateData signal copies them into the field.
 */
#include "dbdisplay.h"

#include "platform/data/field.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QPixmap>

namespace quorva {

// --- DbText

DbText::DbText(QWidget *parent)
    : QLabel(parent)
    , m_link(new FieldDataLink(this))
{
    // Without this QLabel would guess the format, and field data that looks like HTML would be
    // rendered instead of shown as written.
    setTextFormat(Qt::PlainText);
    connect(m_link, &FieldDataLink::dataChanged, this, &DbText::showField);
}

void DbText::showField()
{
    const Field *f = m_link->field();
    if (!f) {
        clear();
        return;
    }
    switch (f->alignment()) {
    case FieldAlignment::Right:
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case FieldAlignment::Center:
        setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        break;
    case FieldAlignment::Left:
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        break;
    }
    setText(f->displayText());
}

// --- DbLabel

DbLabel::DbLabel(QWidget *parent)
    : QLabel(parent)
{}

DbLabel::DbLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{}

void DbLabel::setFocusControl(QWidget *control)
{
    m_focusControl = control;
    setBuddy(control);
}

void DbLabel::mousePressEvent(QMouseEvent *event)
{
    QLabel::mousePressEvent(event);
    if (m_focusControl && m_focusControl->isEnabled() && m_focusControl->isVisible())
        m_focusControl->setFocus(Qt::MouseFocusReason);
}

// --- DbImage

DbImage::DbImage(QWidget *parent)
    : QLabel(parent)
    , m_link(new FieldDataLink(this))
{
    setAlignment(Qt::AlignCenter);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::StyledPanel);
    // An explicit minimum lets a layout shrink the label below the size of the picture, which
    // QLabel otherwise asks for.
    setMinimumSize(16, 16);
    connect(m_link, &FieldDataLink::dataChanged, this, &DbImage::showField);
    connect(m_link, &FieldDataLink::updateData, this, [this] {
        if (Field *f = m_link->field())
            f->setAsBytes(m_pending);
    });
}

void DbImage::setStretch(bool stretch)
{
    m_stretch = stretch;
    showImage();
}

void DbImage::showField()
{
    const Field *f = m_link->field();
    m_image = QImage();
    if (f && !f->isNull())
        m_image.loadFromData(f->asBytes());
    showImage();
}

void DbImage::showImage()
{
    if (m_image.isNull()) {
        clear();
        return;
    }
    QPixmap pixmap = QPixmap::fromImage(m_image);
    // Pictures are scaled down but not up: in a 200 by 100 area, 400 by 300 becomes 133 by 100 and
    // 40 by 30 stays. Scaling starts from m_image, so repeated resizing loses no detail.
    if (m_stretch && (pixmap.width() > contentsRect().width() || pixmap.height() > contentsRect().height()))
        pixmap = pixmap.scaled(contentsRect().size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    setPixmap(pixmap);
}

void DbImage::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    showImage();
}

void DbImage::store(const QByteArray &bytes)
{
    if (!m_link->edit()) {
        QApplication::beep();
        return;
    }
    // m_pending must be set before commit, as the updateData handler reads it. If the commit
    // fails, the link is reset to drop the change.
    m_pending = bytes;
    m_link->setModified();
    if (!m_link->commit())
        m_link->reset();
}

void DbImage::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste)) {
        const QImage pasted = QApplication::clipboard()->image();
        if (!pasted.isNull()) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            pasted.save(&buffer, "PNG");
            store(png);
        }
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Delete) {
        store(QByteArray());
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

} // namespace quorva
