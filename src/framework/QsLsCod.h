#pragma once

#include <QListWidget>
#include <QStringList>

namespace quorva {

// A list box that shows texts and stands for codes: the code of item i is Codigos()[i].
class TQsListCodigo : public QListWidget
{
    Q_OBJECT
    Q_PROPERTY(QStringList Codigos READ Codigos WRITE setCodigos)

public:
    explicit TQsListCodigo(QWidget *parent = nullptr);

    QStringList &Codigos() { return m_codigos; }
    const QStringList &Codigos() const { return m_codigos; }
    // Copies the list.
    void setCodigos(const QStringList &codigos) { m_codigos = codigos; }

    // The code of the current item; empty when there is none or it has no code.
    QString codigo() const;
    // The codes of the selected items, in list order.
    QStringList codigosSeleccionados() const;
    // Makes the item whose code is given current; none when no item has it. False then.
    bool setCodigo(const QString &codigo);

private:
    QStringList m_codigos;
};

} // namespace quorva
