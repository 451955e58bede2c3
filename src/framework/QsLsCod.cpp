/*
 * Translates between the rows of a list box and a parallel list of codes, for the current row or
 * for the whole selection.
 */
#include "QsLsCod.h"

namespace quorva {

TQsListCodigo::TQsListCodigo(QWidget *parent)
    : QListWidget(parent)
{}

QString TQsListCodigo::codigo() const
{
    const int index = currentRow();
    return index >= 0 && index < m_codigos.size() ? m_codigos.at(index) : QString();
}

QStringList TQsListCodigo::codigosSeleccionados() const
{
    QStringList codes;
    // Stops at the shorter of the two lists, so a selected item without a code is left out.
    for (int i = 0; i < count() && i < m_codigos.size(); ++i) {
        if (item(i)->isSelected())
            codes.append(m_codigos.at(i));
    }
    return codes;
}

bool TQsListCodigo::setCodigo(const QString &codigo)
{
    const int index = static_cast<int>(m_codigos.indexOf(codigo));
    setCurrentRow(index < count() ? index : -1);
    return currentRow() >= 0;
}

} // namespace quorva
