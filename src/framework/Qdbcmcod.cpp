/*
 * Links a combo box's texts to codes by position: showField turns the field's text into an item,
 * and valueToWrite turns the selected item back into its code.
 */
#include "Qdbcmcod.h"

#include "platform/data/field.h"

namespace quorva {

TDBCmbCodigoBox::TDBCmbCodigoBox(QWidget *parent)
    : DbComboBox(parent)
{}

QStringList TDBCmbCodigoBox::Items() const
{
    QStringList items;
    for (int i = 0; i < count(); ++i)
        items << itemText(i);
    return items;
}

void TDBCmbCodigoBox::setItems(const QStringList &items)
{
    // clear() drops the selection, so the field's item is looked up again once the new texts are
    // in.
    loading([&] {
        clear();
        addItems(items);
        showField();
    });
}

void TDBCmbCodigoBox::setCodigos(const QStringList &codigos)
{
    m_codigos = codigos;
    loading([this] { showField(); });
}

QString TDBCmbCodigoBox::codigo() const
{
    const int i = currentIndex();
    return i >= 0 && i < m_codigos.size() ? m_codigos.at(i) : QString();
}

void TDBCmbCodigoBox::showField()
{
    const Field *f = field();
    const int index = f ? static_cast<int>(m_codigos.indexOf(f->displayText())) : -1;
    // A code without an item selects nothing.
    setCurrentIndex(index < count() ? index : -1);
}

QString TDBCmbCodigoBox::valueToWrite() const
{
    return codigo();
}

} // namespace quorva
