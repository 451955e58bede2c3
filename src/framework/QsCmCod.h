#pragma once

#include <QComboBox>
#include <QStringList>

namespace quorva {

// A combo box that shows texts and stands for codes: the code of item i is Codigos()[i].
class TQsCmbCodigo : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(QStringList Codigos READ Codigos WRITE setCodigos)

public:
    explicit TQsCmbCodigo(QWidget *parent = nullptr);

    QStringList &Codigos() { return m_codigos; }
    const QStringList &Codigos() const { return m_codigos; }
    // Copies the list.
    void setCodigos(const QStringList &codigos) { m_codigos = codigos; }

    // The code of the selected item; empty when nothing is selected or the item has no code.
    QString codigo() const;
    // Selects the item whose code is given; nothing is selected when no item has it. False then.
    bool setCodigo(const QString &codigo);

private:
    QStringList m_codigos;
};

} // namespace quorva
