/*
 * Translates by position between the current item of a combo box and a parallel list of codes.
 */
#include "QsCmCod.h"

namespace quorva {

TQsCmbCodigo::TQsCmbCodigo(QWidget *parent)
    : QComboBox(parent)
{}

QString TQsCmbCodigo::codigo() const
{
    const int index = currentIndex();
    return index >= 0 && index < m_codigos.size() ? m_codigos.at(index) : QString();
}

bool TQsCmbCodigo::setCodigo(const QString &codigo)
{
    const int index = static_cast<int>(m_codigos.indexOf(codigo));
    // A code beyond the last item clears the selection.
    setCurrentIndex(index < count() ? index : -1);
    return currentIndex() >= 0;
}

} // namespace quorva
