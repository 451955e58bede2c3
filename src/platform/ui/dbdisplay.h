#pragma once

#include "platform/ui/fielddatalink.h"

#include <QLabel>
#include <QPointer>

namespace quorva {

class DataSource;
class Field;

// The display text of one field, read-only, aligned as the field says.
class DbText : public QLabel
{
    Q_OBJECT

public:
    explicit DbText(QWidget *parent = nullptr);

    DataSource *dataSource() const { return m_link->dataSource(); }
    void setDataSource(DataSource *source) { m_link->setDataSource(source); }
    QString dataField() const { return m_link->fieldName(); }
    void setDataField(const QString &name) { m_link->setFieldName(name); }
    Field *field() const { return m_link->field(); }
    FieldDataLink *dataLink() const { return m_link; }

private:
    void showField();

    FieldDataLink *m_link;
};

// A caption for another control: its mnemonic ("&Nombre") and a click on it move the focus to the
// control it labels.
class DbLabel : public QLabel
{
    Q_OBJECT

public:
    explicit DbLabel(QWidget *parent = nullptr);
    DbLabel(const QString &text, QWidget *parent = nullptr);

    QWidget *focusControl() const { return m_focusControl; }
    void setFocusControl(QWidget *control);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QPointer<QWidget> m_focusControl;
};

// The picture a blob or graphic field holds (any format Qt reads), scaled into the control when stretch
// is on (keeping its proportions), centred otherwise. Ctrl+V pastes the clipboard's picture into the
// field (stored as PNG), Delete clears it; both put the dataset into edit state first and write at once.
class DbImage : public QLabel
{
    Q_OBJECT

public:
    explicit DbImage(QWidget *parent = nullptr);

    DataSource *dataSource() const { return m_link->dataSource(); }
    void setDataSource(DataSource *source) { m_link->setDataSource(source); }
    QString dataField() const { return m_link->fieldName(); }
    void setDataField(const QString &name) { m_link->setFieldName(name); }
    Field *field() const { return m_link->field(); }
    bool isReadOnly() const { return m_link->isReadOnly(); }
    void setReadOnly(bool readOnly) { m_link->setReadOnly(readOnly); }
    FieldDataLink *dataLink() const { return m_link; }
    bool stretch() const { return m_stretch; }
    void setStretch(bool stretch);
    // The picture shown; null when the field is empty or holds no picture Qt can read.
    const QImage &image() const { return m_image; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showField();
    void showImage();
    void store(const QByteArray &bytes);

    FieldDataLink *m_link;
    QImage m_image;
    QByteArray m_pending;
    bool m_stretch = true;
};

} // namespace quorva
